/*
 * Signs a user in through the browser, keeps the session in a store and sends API requests on the
 * user's behalf. The shared state is one Live value reached through AccountState::lock(); load and
 * discovery take it from a caller that already holds the guard. access_token reads the stored
 * session once, renews the access token when it is forced or close to expiry, and stores the
 * refresh token that comes back. request checks path, method and host before it asks for a token.
 * sign_in waits on a loopback listener without the guard, then takes it again to put the new
 * session in place.
 */
#include "account.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <utility>

#include <curl/curl.h>

#include "native.hpp"
#include "service_base.hpp"

namespace account {

namespace {
constexpr std::string_view issuer_address = "https://auth.oskerra.com";
constexpr std::string_view api_address = "https://api.oskerra.com";
}  // namespace

void to_json(nlohmann::ordered_json& j, const Account& a) {
  j = nlohmann::ordered_json{{"name", a.name}, {"email", a.email}, {"isAdmin", a.isAdmin}};
}

Account account_of(const Identity& identity) {
  Account a;
  if (!identity.name.empty()) {
    a.name = identity.name;
  } else {
    a.name = identity.email.substr(0, identity.email.find('@'));
  }
  a.email = identity.email;
  for (const auto& role : identity.roles) {
    if (role == "admin") a.isAdmin = true;
  }
  return a;
}

// decode_session reads this same shape back, so a key changed here must change there too, or
// stored sessions stop loading. dump() throws on text that is not UTF-8; keep catches that.
std::string encode_session(const Session& s) {
  nlohmann::ordered_json j{
      {"refresh_token", s.refresh_token},
      {"identity",
       {{"sub", s.identity.sub}, {"name", s.identity.name}, {"email", s.identity.email}, {"roles", s.identity.roles}}},
  };
  return j.dump();
}

// All or nothing: a missing key, a value of another type or a role that is not a string gives
// nullopt, not a half-filled session. Parsing runs with exceptions off, so bad JSON shows up as a
// discarded value.
std::optional<Session> decode_session(std::string_view text) {
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto str = [](const nlohmann::json& o, const char* key, std::string& out) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  Session s;
  if (!str(j, "refresh_token", s.refresh_token)) return std::nullopt;
  auto id = j.find("identity");
  if (id == j.end() || !id->is_object()) return std::nullopt;
  if (!str(*id, "sub", s.identity.sub) || !str(*id, "name", s.identity.name) ||
      !str(*id, "email", s.identity.email)) {
    return std::nullopt;
  }
  auto roles = id->find("roles");
  if (roles == id->end() || !roles->is_array()) return std::nullopt;
  for (const auto& r : *roles) {
    if (!r.is_string()) return std::nullopt;
    s.identity.roles.push_back(r.get<std::string>());
  }
  return s;
}

// Ticket lock: callers get in strictly in the order they took their numbers. With serving_ at 4,
// tickets 5 and 6 wait; unlock makes it 5 and only that caller goes on. It is not recursive: a
// holder that locks again waits forever.
void LiveMutex::lock() {
  std::unique_lock lk(m_);
  uint64_t ticket = next_++;
  cv_.wait(lk, [&] { return serving_ == ticket; });
}

void LiveMutex::unlock() {
  {
    std::lock_guard lk(m_);
    ++serving_;
  }
  // All waiters wake because each waits for its own number; notify_one could wake the wrong one
  // and leave the right one asleep.
  cv_.notify_all();
}

AccountState::AccountState(std::unique_ptr<SessionStore> store)
    : issuer_(tavelo::service_base("TAVELO_AUTH_URL", issuer_address)),
      api_(tavelo::service_base("TAVELO_API_URL", api_address)),
      store_(std::move(store)),
      shared_(std::make_unique<Shared>()) {}
AccountState::AccountState(AccountState&&) noexcept = default;
AccountState& AccountState::operator=(AccountState&&) noexcept = default;
AccountState::~AccountState() = default;

AccountState::Guard AccountState::lock() { return Guard(shared_->mutex, shared_->live); }

void AccountState::load(Live& live) {
  if (live.loaded) return;
  // Set first, so a failed read is not retried until the next start.
  live.loaded = true;
  auto stored = store_->load();
  if (!stored) {
    std::fprintf(stderr, "session store: %s\n", stored.error().c_str());
    return;
  }
  if (!stored.value()) return;
  if (auto session = decode_session(*stored.value())) {
    live.session = std::move(*session);
  } else {
    // A broken document would only fail again next time.
    (void)store_->clear();
  }
}

// Writes first and touches slot only after the write succeeded, so on an error the caller still
// has the old session. session comes by value, which lets save_again pass the contents of slot
// itself.
tavelo::Status AccountState::keep(std::optional<Session>& slot, Session session) {
  std::string bytes;
  try {
    bytes = encode_session(session);
  } catch (const std::exception&) {
    return tavelo::err("無法保存登入資料：invalid text in the session");
  }
  if (auto saved = store_->save(bytes); !saved) return saved;
  slot = std::move(session);
  return {};
}

}  // namespace account

// ---- replies and sentences ---------------------------------------------------------

namespace account {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view kSignInAgain = "登入沒有完成，請再試一次";
// A token with this much life or less counts as expired, so it does not run out on the way to the
// server.
constexpr auto kMargin = 60s;
constexpr std::uint64_t kDefaultLife = 600;
// A server may promise any lifetime; a year is more than any token lives and
// keeps the expiry far from the clock's limits.
constexpr std::uint64_t kLongestLife = 365ull * 24 * 3600;

Clock::time_point expiry_after(std::optional<std::uint64_t> expires_in) {
  // Without a stated lifetime 600 s is assumed; with the 60 s margin such a token is reused for
  // 540 s. A huge value is cut to a year before it becomes seconds, which keeps the addition from
  // overflowing.
  return Clock::now() + std::chrono::seconds(std::min(expires_in.value_or(kDefaultLife), kLongestLife));
}

std::int64_t unix_now() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return std::max<std::int64_t>(s.count(), 0);
}

// The system's part of a store message, for a diagnostic line.
std::string reason_of(const std::string& message) {
  // A message like the one in keep has a label, a full-width colon and then the cause. What
  // follows the first colon is returned, or the whole message if there is none. The colon takes
  // several bytes, hence its size() below.
  auto colon = message.find("：");
  return colon == std::string::npos ? message : message.substr(colon + std::string_view("：").size());
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const ApiResponse& r) {
  j = nlohmann::ordered_json{{"status", r.status}, {"body", nlohmann::ordered_json(r.body)}};
}

std::string no_access_message(const NoAccess& no) {
  if (no.why == NoAccess::Why::SignedOut) return "請先登入 oskerra 帳號";
  return no.message;
}

std::string network_error(const http::Raw& raw) {
  if (raw.fault == http::Raw::Fault::timeout) return "連線逾時，請再試一次";
  return "連不上 oskerra 伺服器，請確認網路";
}

// ---- the allow-list ------------------------------------------------------------------

namespace {

bool ascii_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// What encodeURIComponent leaves as it is; everything else must come encoded.
bool plain(unsigned char c) {
  return ascii_alnum(c) || std::string_view("-._~!*'()").find(static_cast<char>(c)) != std::string_view::npos;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" without two hex digits after it does not count: "100%" gives false, "%2e" gives true.
bool has_escape(std::string_view s) {
  for (std::size_t i = 0; i + 2 < s.size(); ++i) {
    if (s[i] == '%' && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) return true;
  }
  return false;
}

// Percent-decodes; nothing for a "%" that does not start two hex digits.
std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size() || hex_digit(s[i + 1]) < 0 || hex_digit(s[i + 2]) < 0) return std::nullopt;
    out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
    i += 2;
  }
  return out;
}

// A path the server reads the way we do: no dot segments, no empty segments,
// no slashes or backslashes that decoding would add, no control characters.
bool sound_path(std::string_view p, std::size_t slashes) {
  if (p.find("..") != std::string_view::npos || p.find("//") != std::string_view::npos) return false;
  // slashes is the count in the raw path, so a slash that came out of an escape shows: "/a%2Fb"
  // has one slash raw and two decoded.
  if (std::count(p.begin(), p.end(), '/') != static_cast<std::ptrdiff_t>(slashes)) return false;
  for (unsigned char c : p) {
    if (c < 0x20 || c == 0x7f || c == '\\') return false;
  }
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    if (p.substr(start, end - start) == ".") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

// Decides whether a path may be sent and whether it needs a token; whatever matches no route at
// the end is refused. The checks run on the raw text and then on each decoded form, while the
// route is picked from the form decoded once.
std::optional<Route> route_of(std::string_view path) {
  if (path.find("..") != std::string_view::npos) return std::nullopt;
  if (!path.starts_with('/') || path.starts_with("//")) return std::nullopt;
  auto q = path.find('?');
  std::string_view raw = path.substr(0, q);
  for (unsigned char c : raw) {
    if (!plain(c) && c != '/' && c != '%') return std::nullopt;
  }
  std::size_t slashes = static_cast<std::size_t>(std::count(raw.begin(), raw.end(), '/'));
  if (!sound_path(raw, slashes)) return std::nullopt;

  // Decode until nothing changes, so a server that decodes twice still finds
  // no dot segment or slash we did not see.
  std::optional<std::string> decoded = percent_decode(raw);
  if (!decoded || !sound_path(*decoded, slashes)) return std::nullopt;
  std::string first = *decoded;
  // Allows at most three more rounds. "%25252e" was decoded to "%252e" above; here it becomes
  // "%2e" and then ".", with sound_path run after each step.
  for (int level = 0; has_escape(*decoded); ++level) {
    if (level == 3) return std::nullopt;
    decoded = percent_decode(*decoded);
    if (!decoded || !sound_path(*decoded, slashes)) return std::nullopt;
  }

  if (q != std::string_view::npos) {
    std::string_view query = path.substr(q + 1);
    for (unsigned char c : query) {
      if (!plain(c) && std::string_view("%=&+,:").find(static_cast<char>(c)) == std::string_view::npos) {
        return std::nullopt;
      }
    }
    if (!percent_decode(query)) return std::nullopt;
  }

  if (first == "/dict/vocabulary/words") {
    if (q != std::string_view::npos) return std::nullopt;
    return Route::PublicList;
  }
  if (first.starts_with("/dict/admin/words/") || first.starts_with("/tavelo/save/")) return Route::SignedIn;
  return std::nullopt;
}

namespace {

// The address can only name the account server: same scheme, host and port.
bool stays_on(const std::string& url, const std::string& base) {
  auto parts = [](const std::string& u) -> std::optional<std::array<std::string, 3>> {
    CURLU* h = curl_url();
    if (!h) return std::nullopt;
    std::optional<std::array<std::string, 3>> out;
    if (curl_url_set(h, CURLUPART_URL, u.c_str(), 0) == CURLUE_OK) {
      std::array<std::string, 3> got;
      bool ok = true;
      const CURLUPart which[3] = {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT};
      for (int i = 0; i < 3; ++i) {
        char* v = nullptr;
        // CURLU_DEFAULT_PORT fills in the scheme's own port, so an https address that spells out
        // 443 equals one that leaves it out.
        if (curl_url_get(h, which[i], &v, CURLU_DEFAULT_PORT) != CURLUE_OK || !v) {
          ok = false;
          break;
        }
        got[i] = v;
        curl_free(v);
      }
      if (ok) out = got;
    }
    curl_url_cleanup(h);
    return out;
  };
  auto a = parts(url);
  auto b = parts(base);
  return a && b && *a == *b;
}

}  // namespace

// ---- tokens, requests, status, sign-out ------------------------------------------------

oidc::Outcome<oidc::Discovery> AccountState::discovery(Live& live) {
  // Fetched once and kept in live; a failure is not kept, so the next call tries again.
  if (live.discovery) return *live.discovery;
  auto d = oidc::discover(issuer_);
  if (!d) return d.error();
  live.discovery = *d;
  return std::move(d).value();
}

namespace {

// A session that could not be written is kept in memory and written again at
// the next chance, so a rotated refresh token is never lost to a full disk.
void keep_or_hold(AccountState& state, Live& live, Session next) {
  if (auto saved = state.keep(live.session, next); saved) {
    live.unsaved = false;
    return;
  } else {
    std::fprintf(stderr, "account: session kept in memory, saving failed: %s\n", reason_of(saved.error()).c_str());
  }
  live.session = std::move(next);
  live.unsaved = true;
}

void save_again(AccountState& state, Live& live) {
  if (!live.unsaved || !live.session) return;
  if (state.keep(live.session, *live.session)) live.unsaved = false;
}

}  // namespace

// The guard is held through the renewal, so callers queue behind it; one that arrives meanwhile
// finds the new token and, unless it forces, need not renew again. force skips the expiry test,
// for a token the server has refused.
Access AccountState::access_token(bool force) {
  auto guard = lock();
  Live& live = *guard;
  load(live);
  save_again(*this, live);
  if (!live.session) return NoAccess{};
  if (!force && live.access && live.access->expires - Clock::now() > kMargin) return live.access->token;

  auto disc = discovery(live);
  if (!disc) return NoAccess{NoAccess::Why::Failed, oidc::message(disc.error())};
  auto tokens = oidc::refresh(*disc, live.session->refresh_token, api_);
  if (!tokens) {
    // Only a rejected refresh token ends the session, in memory and in the store; any other
    // failure keeps it for a later try.
    if (tokens.error() == oidc::OidcError::Rejected) {
      live.access.reset();
      (void)store_->clear();
      live.session.reset();
      live.unsaved = false;
      return NoAccess{};
    }
    return NoAccess{NoAccess::Why::Failed, oidc::message(tokens.error())};
  }

  Identity identity = live.session->identity;
  if (tokens->id_token) {
    auto checked = oidc::identity_from_id_token(*tokens->id_token, disc->issuer, std::nullopt, unix_now());
    if (checked) {
      // A renewal speaks for the same user or for nobody.
      if (checked->sub != identity.sub) return NoAccess{NoAccess::Why::Failed, std::string(kSignInAgain)};
      identity = std::move(*checked);
    }
  }
  // When the access token yields a list of roles, it replaces the one in the identity.
  if (auto roles = oidc::roles_in_access_token(tokens->access_token)) identity.roles = std::move(*roles);

  // The server may leave out the refresh token; the current one then goes on being used.
  Session next{tokens->refresh_token.value_or(live.session->refresh_token), std::move(identity)};
  keep_or_hold(*this, live, std::move(next));
  live.access = AccessToken{tokens->access_token, expiry_after(tokens->expires_in)};
  return tokens->access_token;
}

// Refuses a path, method or host before any token is fetched, so a bad call costs no network
// traffic.
tavelo::Result<ApiResponse> AccountState::request(std::string_view method, std::string_view path,
                                                  const std::optional<nlohmann::json>& body) {
  auto route = route_of(path);
  if (!route) return tavelo::err("不允許的路徑");
  if (method != "GET" && method != "POST" && method != "PUT" && method != "DELETE") {
    return tavelo::err("不允許的方法");
  }
  std::string url = api_ + std::string(path);
  // The path is joined on as text, so the finished address is parsed as a whole and compared with
  // the base.
  if (!stays_on(url, api_)) return tavelo::err("不允許的路徑");

  const bool with_token = *route == Route::SignedIn;
  std::string token;
  if (with_token) {
    Access got = access_token(false);
    if (auto* no = std::get_if<NoAccess>(&got)) return tavelo::err(no_access_message(*no));
    token = std::get<std::string>(got);
  }

  auto send = [&](const std::string& bearer) {
    http::Request req;
    req.on = &http::client();
    req.method = std::string(method);
    req.url = url;
    if (!bearer.empty()) req.bearer(bearer);
    if (body && !body->is_null()) req.json(*body);
    return http::perform(std::move(req));
  };

  http::Raw raw = send(token);
  if (!raw.replied()) return tavelo::err(network_error(raw));
  // One retry only: a 401 can come before the expected expiry, so a fresh token is forced. A
  // second 401 goes back to the caller as an ordinary response.
  if (with_token && raw.status == 401) {
    Access again = access_token(true);
    if (auto* no = std::get_if<NoAccess>(&again)) return tavelo::err(no_access_message(*no));
    raw = send(std::get<std::string>(again));
    if (!raw.replied()) return tavelo::err(network_error(raw));
  }
  return ApiResponse{raw.status, http::body_json(raw)};
}

std::optional<Account> AccountState::status() {
  Access got = access_token(false);
  // Only a signed-out result hides the account. When the renewal merely failed, the stored
  // identity is still shown, so being offline does not look like being signed out.
  if (auto* no = std::get_if<NoAccess>(&got); no && no->why == NoAccess::Why::SignedOut) return std::nullopt;
  return current();
}

std::optional<Account> AccountState::current() {
  auto guard = lock();
  load(*guard);
  if (!guard->session) return std::nullopt;
  return account_of(guard->session->identity);
}

// Local state goes first, so the user is signed out here even if the server cannot be reached;
// revoking is a last attempt whose result is not used.
void AccountState::sign_out() {
  auto guard = lock();
  Live& live = *guard;
  load(live);
  live.access.reset();
  if (auto cleared = store_->clear(); !cleared) {
    std::fprintf(stderr, "session store: %s\n", cleared.error().c_str());
  }
  // Moved out because the refresh token is still needed for the revocation after live.session is
  // empty.
  std::optional<Session> session = std::move(live.session);
  live.session.reset();
  live.unsaved = false;
  if (!session) return;
  auto disc = discovery(live);
  if (!disc) return;
  oidc::revoke(*disc, session->refresh_token);
}

// ---- the browser sign-in --------------------------------------------------------------------

namespace {

// By default 15 minutes for the user to finish in the browser, and 5 seconds for one connection to
// send its request.
std::atomic<std::int64_t> g_wait_ms{900'000};
std::atomic<std::int64_t> g_read_ms{5'000};

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// The cancel handle of one attempt: fired by a cancel, or by a newer attempt.
class Cancel {
 public:
  Cancel() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  bool usable() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }
  void fire() {
    // The flag is set before the write, so a poll woken by the descriptor already sees fired()
    // true. Nobody reads the eventfd, so it stays readable and later polls return at once as well.
    if (fired_.exchange(true)) return;
    std::uint64_t one = 1;
    (void)!::write(fd_.get(), &one, sizeof one);
  }
  bool fired() const { return fired_.load(); }

 private:
  Fd fd_;
  std::atomic<bool> fired_{false};
};

std::mutex g_pending_m;
std::shared_ptr<Cancel> g_pending;

std::mutex g_browser_m;
Opener g_browser = [](const std::string& url) { return tavelo::native::open_url(url); };

// Milliseconds to wait in poll(): at least 1, at most INT_MAX.
int poll_ms(Clock::time_point until) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX));
}

std::optional<std::pair<Fd, std::uint16_t>> open_listener() {
  // Non-blocking, so accept4 returns EAGAIN instead of hanging when a connection goes away between
  // poll and accept.
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return std::nullopt;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // Loopback only, so other machines cannot connect. Port 0 lets the kernel pick a free one, which
  // getsockname reads back below.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd.get(), 16) != 0) {
    return std::nullopt;
  }
  socklen_t len = sizeof a;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) return std::nullopt;
  return std::make_pair(std::move(fd), ntohs(a.sin_port));
}

// Invalid UTF-8 becomes U+FFFD, one per bad byte.
std::string utf8_lossy(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    auto c = static_cast<unsigned char>(in[i]);
    // The lead byte gives the length: 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4; a stray
    // continuation byte gives 0 and is replaced.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len > 0 && i + len <= in.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(in[i + k]) & 0xC0) == 0x80;
    if (ok && len > 1) {
      // The mask strips the length bits. In hex, C3 A9 gives C3 & 1F = 3, then (3 << 6) | 29 = E9.
      std::uint32_t cp = c & (0xFF >> (len + 1));
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
      // Smallest code point that needs each length. In hex, C0 AF would decode to 2F, below 80, so
      // this overlong form is refused and becomes two U+FFFD.
      const std::uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= least[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (ok) {
      out.append(in.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string answer_page(const std::optional<oidc::Callback>& cb) {
  std::string status = "200 OK";
  std::string sentence;
  if (!cb) {
    // A request that is no callback, such as one for a page icon, gets a 404 page without a
    // sentence.
    status = "404 Not Found";
  } else if (const auto* e = std::get_if<oidc::CallbackError>(&*cb)) {
    sentence = e->error == "access_denied" ? "登入已取消，可以回到 Tavelo。" : "登入沒有完成，請回到 Tavelo 再試一次。";
  } else {
    sentence = "已收到登入結果，可以回到 Tavelo。";
  }
  std::string body =
      "<!DOCTYPE html><html lang=\"zh-Hant\"><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width\"><title>Tavelo</title>"
      "<p style=\"font:16px sans-serif;margin:3em;text-align:center\">" +
      sentence + "</p></html>";
  return "HTTP/1.1 " + status +
         "\r\n"
         "Content-Type: text/html; charset=utf-8\r\n"
         "Content-Length: " +
         std::to_string(body.size()) +
         "\r\n"
         "Cache-Control: no-store\r\n"
         "Referrer-Policy: no-referrer\r\n"
         "Connection: close\r\n"
         "\r\n" +
         body;
}

// Neither field set means the connection brought nothing of use, and wait_for_code goes on to the
// next one.
struct Served {
  std::optional<oidc::Callback> callback;
  bool cancelled = false;
};

// Reads one request from one connection, answers it and closes it.
Served answer_callback(Fd conn, std::string_view state, const Cancel& cancel, Clock::time_point until) {
  Served out;
  for (;;) {
    pollfd fds[2] = {{conn.get(), POLLIN, 0}, {cancel.fd(), POLLIN, 0}};
    int n = ::poll(fds, 2, poll_ms(until));
    if (n < 0 && errno == EINTR) continue;
    // Tested before n, so a cancel wins over both a time-out and data that arrived with it.
    if (cancel.fired()) {
      out.cancelled = true;
      return out;
    }
    if (n <= 0) return out;  // silent for too long: dropped without an answer
    if (fds[0].revents != 0) break;
  }
  char buf[8192] = {};
  ssize_t got = ::recv(conn.get(), buf, sizeof buf, 0);
  if (got < 0) return out;
  out.callback = oidc::read_callback(utf8_lossy(std::string_view(buf, static_cast<std::size_t>(got))), state);

  // A blocked send gives up after 5 seconds, so a browser that stops reading cannot hold up the
  // sign-in for long.
  timeval limit{5, 0};
  ::setsockopt(conn.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  std::string reply = answer_page(out.callback);
  std::size_t sent = 0;
  while (sent < reply.size()) {
    ssize_t w = ::send(conn.get(), reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    sent += static_cast<std::size_t>(w);
  }
  ::shutdown(conn.get(), SHUT_WR);
  // Unread bytes at close would reset the connection and could cost the
  // browser its page.
  while (::recv(conn.get(), buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
  return out;
}

enum class Stop { Cancelled, TimedOut, Broken };

// Serves connections one at a time until one carries a callback; other requests are answered and
// the wait goes on.
std::variant<oidc::Callback, Stop> wait_for_code(const Fd& listener, const oidc::SignIn& attempt,
                                                 const Cancel& cancel, Clock::time_point deadline) {
  for (;;) {
    if (cancel.fired()) return Stop::Cancelled;
    if (Clock::now() >= deadline) return Stop::TimedOut;
    pollfd fds[2] = {{listener.get(), POLLIN, 0}, {cancel.fd(), POLLIN, 0}};
    int n = ::poll(fds, 2, poll_ms(deadline));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Stop::Broken;
    }
    if (n == 0 || cancel.fired()) continue;
    if (fds[0].revents & (POLLERR | POLLNVAL)) return Stop::Broken;
    int c = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      // These concern a single connection that has vanished or a call cut short, not the listener,
      // so the wait goes on.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED || errno == EPROTO) {
        continue;
      }
      return Stop::Broken;
    }
    // A connection that sends nothing holds up the loop for this read limit at most, and not past
    // the deadline of the whole attempt.
    auto read_until = std::min(deadline, Clock::now() + std::chrono::milliseconds(g_read_ms.load()));
    Served served = answer_callback(Fd(c), attempt.state, cancel, read_until);
    if (served.cancelled) return Stop::Cancelled;
    if (served.callback) return std::move(*served.callback);
  }
}

}  // namespace

tavelo::Result<Account> sign_in(AccountState& state, const Opener& open) {
  // Opened first because the attempt is created with the port number the kernel picked.
  auto listener = open_listener();
  if (!listener) return tavelo::err("無法開始登入");
  auto attempt = oidc::SignIn::create(listener->second);
  if (!attempt) return tavelo::err(attempt.error());

  oidc::Discovery disc;
  {
    // The guard ends with this block: the browser step can take minutes, and other account calls
    // must not wait for it.
    auto guard = state.lock();
    auto d = state.discovery(*guard);
    if (!d) return tavelo::err(oidc::message(d.error()));
    disc = std::move(d).value();
  }
  auto url = attempt->authorization_url(disc, state.api());
  if (!url) return tavelo::err(url.error());

  auto cancel = std::make_shared<Cancel>();
  if (!cancel->usable()) return tavelo::err("無法開始登入");
  {
    std::lock_guard lock(g_pending_m);
    // An older attempt still waiting ends as cancelled.
    if (g_pending) g_pending->fire();
    g_pending = cancel;
  }

  if (!open) return tavelo::err("無法開啟瀏覽器");
  if (auto opened = open(*url); !opened) return tavelo::err(opened.error());

  auto deadline = Clock::now() + std::chrono::milliseconds(g_wait_ms.load());
  auto waited = wait_for_code(listener->first, *attempt, *cancel, deadline);
  listener->first.reset();
  if (auto* stop = std::get_if<Stop>(&waited)) {
    if (*stop == Stop::Cancelled) return tavelo::err("已取消登入");
    if (*stop == Stop::TimedOut) return tavelo::err("等待登入逾時，請再試一次");
    return tavelo::err("無法接收登入結果");
  }
  const auto& callback = std::get<oidc::Callback>(waited);
  if (const auto* e = std::get_if<oidc::CallbackError>(&callback)) {
    if (e->error == "access_denied") return tavelo::err("登入已取消");
    return tavelo::err(std::string(kSignInAgain));
  }
  const auto& code = std::get<oidc::Code>(callback);
  // Checked before the exchange, so a code whose issuer does not match is not sent to the token
  // endpoint.
  if (!oidc::issuer_matches(disc, code.iss)) return tavelo::err(std::string(kSignInAgain));

  auto tokens = oidc::exchange_code(disc, *attempt, code.code, state.api());
  if (!tokens) return tavelo::err(oidc::message(tokens.error()));
  if (!tokens->id_token) return tavelo::err(std::string(kSignInAgain));
  // The nonce of this attempt is passed along, which ties the ID token to this sign-in;
  // access_token passes none for a renewal.
  auto identity = oidc::identity_from_id_token(*tokens->id_token, disc.issuer, attempt->nonce, unix_now());
  if (!identity) return tavelo::err(std::string(kSignInAgain));
  if (!tokens->refresh_token) return tavelo::err(std::string(kSignInAgain));
  Account account = account_of(*identity);

  Session fresh{*tokens->refresh_token, std::move(*identity)};
  std::optional<Session> previous;
  std::optional<std::string> not_saved;
  {
    auto guard = state.lock();
    Live& live = *guard;
    state.load(live);
    previous = live.session;
    if (auto saved = state.keep(live.session, fresh); saved) {
      live.unsaved = false;
      // The token from the exchange is kept for use right away, which saves the first request a
      // renewal.
      live.access = AccessToken{tokens->access_token, expiry_after(tokens->expires_in)};
    } else {
      not_saved = saved.error();
    }
  }
  if (not_saved) {
    // The previous session stays, in memory and on disk; the new refresh
    // token would otherwise stay valid at the server with nobody holding it.
    oidc::revoke(disc, fresh.refresh_token);
    return tavelo::err(*not_saved);
  }
  // Comes last, once the new session is stored and the guard is released. If the server issued the
  // same refresh token again, revoking it would end the new session, hence the comparison.
  if (previous && previous->refresh_token != fresh.refresh_token) oidc::revoke(disc, previous->refresh_token);
  return account;
}

void account_login_cancel() {
  std::shared_ptr<Cancel> pending;
  {
    std::lock_guard lock(g_pending_m);
    // Taken out under the lock and fired after it; the shared pointer keeps the eventfd open even
    // if sign_in returns meanwhile. With no attempt pending nothing happens.
    pending = std::move(g_pending);
    g_pending.reset();
  }
  if (pending) pending->fire();
}

Opener browser() {
  std::lock_guard lock(g_browser_m);
  // Returns a copy, so the opener can run without the lock and set_browser can replace it
  // meanwhile.
  return g_browser;
}

void set_browser(Opener open) {
  std::lock_guard lock(g_browser_m);
  g_browser = std::move(open);
}

namespace testing {
void set_sign_in_limits(std::chrono::milliseconds wait, std::chrono::milliseconds read) {
  g_wait_ms.store(wait.count());
  g_read_ms.store(read.count());
}
}  // namespace testing

}  // namespace account
