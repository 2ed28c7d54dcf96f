/*
 * Checks for a newer release, downloads it, verifies its signature and swaps it in for the program
 * file. Updater::init reads the endpoints and the public key and has to run before handle. A
 * "check" fetches a manifest, turns it into an Offer and stores that under a number;
 * "download_and_install" takes the number, streams the file through a running hash and replaces
 * the target once the signature holds. Both work on threads of their own and share one State,
 * whose mutex guards the offers and the installing flag.
 */
#include "fw/updater.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "fw/app.hpp"
#include "fw/minisign.hpp"
#include "fw/paths.hpp"
#include "fw/plugin.hpp"
#include "fw/program.hpp"

namespace fw::updater {
namespace {

// ---- semantic versions ------------------------------------------------------

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  // Views into the text given to parse, so a SemVer must not outlive that text.
  std::vector<std::string_view> pre;  // dot-separated identifiers
};

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Refuses leading zeros, so "0" passes and "01" does not.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since v * 10 + d would wrap around silently.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// `numeric_rule` forbids leading zeros in all-digit identifiers. It holds for pre-releases but not
// for build data: "1.0.0-01" is refused and "1.0.0+01" accepted.
bool identifiers_ok(std::string_view s, std::vector<std::string_view>* out, bool numeric_rule) {
  if (s.empty()) return false;
  while (true) {
    size_t dot = s.find('.');
    std::string_view id = s.substr(0, dot);
    if (id.empty()) return false;
    for (char c : id)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
    if (out) out->push_back(id);
    if (dot == std::string_view::npos) return true;
    s.remove_prefix(dot + 1);
  }
}

std::optional<SemVer> parse(std::string_view v) {
  SemVer out;
  // Build data goes first because it may itself contain "-": in "1.0.0+a-b" nothing is a
  // pre-release. It is checked and then dropped, so it has no say in comparisons.
  if (size_t plus = v.find('+'); plus != std::string_view::npos) {
    if (!identifiers_ok(v.substr(plus + 1), nullptr, false)) return std::nullopt;
    v = v.substr(0, plus);
  }
  if (size_t dash = v.find('-'); dash != std::string_view::npos) {
    if (!identifiers_ok(v.substr(dash + 1), &out.pre, true)) return std::nullopt;
    v = v.substr(0, dash);
  }
  std::uint64_t* parts[] = {&out.major, &out.minor, &out.patch};
  for (int i = 0; i < 3; ++i) {
    size_t dot = v.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = number(v.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    v = dot == std::string_view::npos ? std::string_view() : v.substr(dot + 1);
  }
  return out;
}

int cmp(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// ---- fetching -----------------------------------------------------------------

void curl_once() {
  // curl's global set-up has to come before its other calls and is not safe on several threads at
  // once in every build, while fetch runs on whichever thread asks.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

bool is_loopback_http(std::string_view url) { return url.starts_with("http://") && fw::is_loopback_url(url); }

struct Transfer {
  CURLcode code = CURLE_OK;
  // Stays 0 when no reply came, which lets callers tell an HTTP error from a failed connection.
  long status = 0;
  // Left empty when an on_data hook takes the bytes.
  std::string body;
};

// One GET, redirects never followed, TLS checks on. `on_head` runs once the
// head of a reply arrived; `on_data` for each piece of a 2xx body. Either
// returning false stops the transfer.
struct Hooks {
  std::function<bool(long status, curl_off_t length)> on_head;
  std::function<bool(const char*, size_t)> on_data;
};

// Handed to both callbacks as their user pointer. It lives on fetch's stack, which is enough
// because curl_easy_perform blocks until the transfer ends.
struct HookState {
  CURL* curl = nullptr;
  Hooks* hooks = nullptr;
  Transfer* out = nullptr;
  bool head_done = false;
  // Set by header_cb at the end of the head and read by write_cb, so the body of an error page
  // never reaches a hook.
  bool body_ok = false;
};

size_t header_cb(char* data, size_t size, size_t n, void* user) {
  auto* st = static_cast<HookState*>(user);
  size_t len = size * n;
  std::string_view line(data, len);
  // curl passes one header line per call, and a blank line closes the head.
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(st->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return len;  // an interim head; the real one follows
    st->head_done = true;
    st->out->status = status;
    st->body_ok = status >= 200 && status < 300;
    if (st->body_ok && st->hooks && st->hooks->on_head) {
      // Stays -1 when the server names no length.
      curl_off_t length = -1;
      curl_easy_getinfo(st->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      // Returning a count other than len makes curl abort the transfer with a write error;
      // write_cb uses the same signal.
      if (!st->hooks->on_head(status, length)) return 0;
    }
  }
  return len;
}

size_t write_cb(char* data, size_t size, size_t n, void* user) {
  auto* st = static_cast<HookState*>(user);
  size_t len = size * n;
  if (!st->body_ok) return len;  // an error page: read and dropped
  if (st->hooks && st->hooks->on_data) return st->hooks->on_data(data, len) ? len : 0;
  st->out->body.append(data, len);
  return len;
}

// A `limit` of zero sets no overall time limit; the connect and stall limits below still apply.
// `hooks` may be null, and the body is then collected in the result.
Transfer fetch(const std::string& url, bool loopback, std::chrono::milliseconds limit, Hooks* hooks) {
  curl_once();
  Transfer out;
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) {
    out.code = CURLE_FAILED_INIT;
    return out;
  }
  CURL* c = curl.get();
  HookState st{c, hooks, &out};
  // Plain http needs both the caller's flag and a loopback address. In other cases curl is held to
  // https and fails on an http address.
  bool plain = loopback && is_loopback_http(url);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, plain ? "http" : "https");
  // A redirect therefore ends as a 3xx status, which callers report as an error.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps curl from using signals for its timeouts, which would disturb a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 10'000L);
  if (limit.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
  // A transfer that stalls ends instead of holding the learner's button forever.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Under one byte a second for 60 seconds ends with CURLE_OPERATION_TIMEDOUT, so a stall is shown
  // to the page as a timeout.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, header_cb);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &st);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_cb);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &st);
  out.code = curl_easy_perform(c);
  // header_cb stores the status when a head is complete; otherwise curl is asked for whatever it
  // saw, 0 if nothing.
  if (!st.head_done) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  return out;
}

bool timed_out(CURLcode code) { return code == CURLE_OPERATION_TIMEDOUT; }

// A machine without a network: the check's sentence says it all, and a line
// at every start of an offline machine would say nothing new.
bool offline(CURLcode code) {
  return code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY ||
         code == CURLE_COULDNT_CONNECT || timed_out(code);
}

// ---- sentences the page shows -------------------------------------------------

constexpr const char* kNoSource = "沒有設定更新來源";
constexpr const char* kCheckTimeout = "更新伺服器逾時沒有回應";
constexpr const char* kCheckUnreachable = "連不上更新伺服器，請確認網路";
constexpr const char* kBadManifest = "更新資訊的格式不對";
constexpr const char* kUnknownUpdate = "找不到這個更新，請重新檢查更新";
constexpr const char* kBusy = "已經在安裝更新";
constexpr const char* kNoKey = "沒有設定驗證更新的公鑰，無法安裝";
constexpr const char* kBadSignatureFile = "更新檔的簽章讀不懂，沒有安裝";
constexpr const char* kSignatureMismatch = "更新檔的簽章不符，沒有安裝";
constexpr const char* kNoProgram = "找不到程式的位置，無法安裝更新";
constexpr const char* kDownloadTimeout = "下載更新逾時，請再試一次";
constexpr const char* kDownloadIncomplete = "下載更新沒有完成，請再試一次";
constexpr const char* kDownloadUnreachable = "下載更新失敗，請確認網路";

std::string status_sentence(const char* what, long status) {
  return std::string(what) + "（HTTP " + std::to_string(status) + "）";
}

}  // namespace

// This is the key read_manifest looks up under "platforms". It is fixed when compiling: a 32-bit
// x86 build asks for "linux-i686" on a 64-bit machine too.
std::string platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#else
  return "linux-unknown";
#endif
}

// Negative, zero or positive as `a` is older than, equal to or newer than `b`; empty when either
// is not a semantic version.
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto x = parse(a), y = parse(b);
  if (!x || !y) return std::nullopt;
  if (int c = cmp(x->major, y->major)) return c;
  if (int c = cmp(x->minor, y->minor)) return c;
  if (int c = cmp(x->patch, y->patch)) return c;
  // A release ranks above its pre-releases.
  if (x->pre.empty() != y->pre.empty()) return x->pre.empty() ? 1 : -1;
  for (size_t i = 0; i < x->pre.size() && i < y->pre.size(); ++i) {
    std::string_view p = x->pre[i], q = y->pre[i];
    bool pn = all_digits(p), qn = all_digits(q);
    if (pn && qn) {
      // Without leading zeros the longer number is the larger, so 9 ranks below 10 by length alone
      // and no conversion can overflow. Equal lengths compare correctly as text.
      if (p.size() != q.size()) return p.size() < q.size() ? -1 : 1;
      if (int c = p.compare(q)) return c < 0 ? -1 : 1;
    } else if (pn != qn) {
      return pn ? -1 : 1;  // numeric identifiers rank lower
    } else if (int c = p.compare(q)) {
      return c < 0 ? -1 : 1;
    }
  }
  // When all shared identifiers match, the longer list ranks higher: "1.0.0-a" comes before
  // "1.0.0-a.1".
  return cmp(x->pre.size(), y->pre.size());
}

bool allowed_url(std::string_view url, bool loopback) {
  if (url.starts_with("https://")) return url.size() > 8 && url[8] != '/';
  return loopback && is_loopback_http(url);
}

// Three outcomes: an error for a malformed manifest, an empty optional when there is nothing to
// install, or the offer.
Result<std::optional<Offer>> read_manifest(const json& manifest, std::string_view current,
                                           std::string_view platform, bool loopback) {
  if (!manifest.is_object()) return error("the manifest is not an object");
  auto string_at = [&](const json& obj, const char* key) -> const json* {
    // Returns the value whatever its type, or null when the key is absent; callers test the type
    // themselves.
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
  };
  const json* version = string_at(manifest, "version");
  if (!version || !version->is_string()) return error("the manifest has no version");
  Offer offer;
  offer.version = version->get<std::string>();
  auto newer = compare_versions(offer.version, current);
  if (!newer) return error("the manifest's version is not a semantic version");
  // Decided before the other fields are looked at, so a manifest that offers nothing newer is not
  // faulted for the rest of its content. An older version is no offer either.
  if (*newer <= 0) return std::optional<Offer>();
  for (auto [key, field] : {std::pair{"notes", &offer.body}, std::pair{"pub_date", &offer.date}}) {
    // Both fields are optional: absent or null leaves the text empty.
    const json* v = string_at(manifest, key);
    if (v && !v->is_null()) {
      if (!v->is_string()) return error(std::string("the manifest's ") + key + " is not text");
      *field = v->get<std::string>();
    }
  }
  const json* platforms = string_at(manifest, "platforms");
  if (!platforms || !platforms->is_object()) return error("the manifest has no platforms");
  const json* entry = string_at(*platforms, std::string(platform).c_str());
  if (!entry) return std::optional<Offer>();  // nothing for this platform yet
  if (!entry->is_object()) return error("the platform entry is not an object");
  const json* url = string_at(*entry, "url");
  const json* sig = string_at(*entry, "signature");
  if (!url || !url->is_string() || !allowed_url(url->get<std::string>(), loopback))
    return error("the platform entry has no usable url");
  if (!sig || !sig->is_string() || sig->get<std::string>().empty())
    return error("the platform entry has no signature");
  offer.url = url->get<std::string>();
  // Only known to be non-empty text at this point; decoding waits until the install command.
  offer.signature = sig->get<std::string>();
  return std::optional<Offer>(std::move(offer));
}

// Writes the bytes to a temporary file beside the target and renames it over the old one. Being in
// the same folder keeps both on one file system, where rename is atomic: whoever opens the target
// finds the whole old file or the whole new one.
Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes) {
  auto sys = [](const char* what) { return error(std::string(what) + ": " + std::strerror(errno)); };
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::string tmpl = (dir / ("." + target.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return sys("could not create the new file");
  auto fail = [&](const char* what) {
    // The message is built first, because close and unlink may overwrite errno.
    Error e = sys(what);
    ::close(fd);
    ::unlink(tmpl.c_str());
    return e;
  };
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    // An interrupted write is repeated, and a short one moves `off` on by what was written.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("could not write the new file");
    off += static_cast<size_t>(n);
  }
  struct stat old{};
  // mkstemp creates the file with mode 0600, which would leave the program not executable. The old
  // file's mode is carried over, or 0755 is used if there is none.
  mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0755;
  if (::fchmod(fd, mode) != 0) return fail("could not set the new file's mode");
  // The content must reach the disk before the rename does; otherwise a power cut could leave the
  // target's name on an incomplete file.
  if (::fsync(fd) != 0) return fail("could not flush the new file");
  if (::close(fd) != 0) {
    // `fail` is not used from here on, as it would close the descriptor a second time.
    Error e = sys("could not close the new file");
    ::unlink(tmpl.c_str());
    return e;
  }
  if (::rename(tmpl.c_str(), target.c_str()) != 0) {
    Error e = sys("could not put the new file in place");
    ::unlink(tmpl.c_str());
    return e;
  }
  // The rename itself must survive a power cut too.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Errors are ignored here: the new file is already in place, and reporting failure would be
  // wrong.
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace fw::updater

// ---- the plug-in ------------------------------------------------------------------

namespace fw::plugins {

using updater::Offer;

// The mutex guards offers, next_rid and installing. The fields above it are filled by the
// constructor and init and read without a lock afterwards, so they must not change once commands
// arrive.
struct Updater::State {
  UpdaterOptions options;
  std::vector<std::string> endpoints;
  std::string pubkey;
  // Empty when no pubkey is configured; checks still work then, but installing is refused.
  std::optional<minisign::PublicKey> key;
  bool loopback = false;  // every endpoint on this machine: a test set-up
  std::string current;
  // Empty when the program's path could not be found, which also refuses the install.
  std::filesystem::path target;

  std::mutex m;
  // The page gets only the number, so the address and signature used for an install come from the
  // manifest and not from the page. Entries stay after use, and a failed install can be tried
  // again with the same number.
  std::map<std::uint64_t, Offer> offers;
  std::uint64_t next_rid = 1;
  bool installing = false;
};

namespace {

// A detached thread: updates are rare and a download may take minutes, which
// must not hold a worker of the shared pool.
template <class F>
void run_apart(Responder responder, F&& body) {
  // The thread owns the responder and the body. Bodies hold the State through a shared_ptr, so it
  // outlives the plug-in object if need be.
  std::thread([r = std::move(responder), body = std::forward<F>(body)]() mutable {
    try {
      body(r);
    } catch (const std::exception& e) {
      // The exception's text goes to stderr, and the page gets a general sentence.
      std::fprintf(stderr, "updater: %s\n", e.what());
      r.reject("更新失敗");
    } catch (...) {
      r.reject("更新失敗");
    }
  }).detach();
}

using namespace fw::updater;

// The manifest's offer, or the sentence for why there is none to be had.
Result<std::optional<Offer>> check_now(Updater::State& st, std::chrono::milliseconds limit) {
  // Endpoints are tried in order and the first readable manifest decides, even if it offers
  // nothing. `limit` counts per endpoint, so three silent ones can take three times as long. If
  // all fail, the page sees the reason of the last.
  if (st.endpoints.empty()) return error(kNoSource);
  std::string last = kCheckUnreachable;
  for (const auto& url : st.endpoints) {
    auto t = updater::fetch(url, st.loopback, limit, nullptr);
    if (t.code != CURLE_OK) {
      last = updater::timed_out(t.code) ? kCheckTimeout : kCheckUnreachable;
      if (!updater::offline(t.code))
        std::fprintf(stderr, "updater: could not fetch the manifest: %s\n", curl_easy_strerror(t.code));
      continue;
    }
    if (t.status < 200 || t.status > 299) {
      last = updater::status_sentence("更新伺服器回應錯誤", t.status);
      continue;
    }
    // Text that is not JSON gives a discarded value; read_manifest refuses it as not an object, so
    // no separate test is needed.
    json manifest = json::parse(t.body, nullptr, false);
    auto offer = updater::read_manifest(manifest, st.current, updater::platform_key(), st.loopback);
    if (!offer) {
      std::fprintf(stderr, "updater: %s\n", offer.error().c_str());
      last = kBadManifest;
      continue;
    }
    return std::move(*offer);
  }
  return error(last);
}

}  // namespace

Updater::Updater(UpdaterOptions options) : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
}

Updater::~Updater() = default;

const std::vector<std::string>& Updater::endpoints() const { return state_->endpoints; }
const std::string& Updater::pubkey() const { return state_->pubkey; }

std::optional<std::string> Updater::init(AppHandle& app, const json& settings) {
  State& st = *state_;
  st.current = app.context().config.version;
  // A target from the options wins over the running program's path. Failing to find either is no
  // error here, because checking works without one.
  if (!st.options.target.empty()) {
    st.target = st.options.target;
  } else if (auto p = program_path()) {
    st.target = *p;
  }
  // Without settings there are no endpoints, and a check answers with kNoSource.
  if (settings.is_null()) return std::nullopt;
  if (!settings.is_object()) return "settings must be an object";
  if (auto it = settings.find("endpoints"); it != settings.end()) {
    if (!it->is_array()) return "endpoints must be a list";
    // An empty list does not count as loopback.
    bool all_loopback = !it->empty();
    for (const auto& e : *it) {
      if (!e.is_string()) return "endpoints must be strings";
      std::string url = e.get<std::string>();
      bool local = updater::is_loopback_http(url);
      if (!local && !updater::allowed_url(url, false)) return "endpoint " + url + " is not an https address";
      // One https endpoint turns the flag off for the whole list, after which fetch refuses plain
      // http for the local ones as well.
      all_loopback = all_loopback && local;
      st.endpoints.push_back(std::move(url));
    }
    st.loopback = all_loopback;
  }
  if (auto it = settings.find("pubkey"); it != settings.end()) {
    if (!it->is_string()) return "pubkey must be a string";
    st.pubkey = it->get<std::string>();
    // The setting is the base64 of the whole key file, so two decodings take place: the file's
    // text here, its key line in read_public_key.
    auto text = minisign::base64_decode(st.pubkey);
    if (!text) return "pubkey is not base64";
    auto key = minisign::read_public_key(*text);
    if (!key) return "pubkey: " + key.error();
    st.key = *key;
  }
  return std::nullopt;
}

bool Updater::handle(const std::string& command, Invoke& call) {
  const json& args = call.body.value;
  // A raw body, a body that is no object, a missing key and an explicit null all count as "not
  // given".
  auto arg = [&](const char* key) -> const json* {
    if (call.body.raw || !args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() || it->is_null() ? nullptr : &*it;
  };
  // A copy of the shared pointer for the threads below to capture.
  auto st = state_;

  if (command == "check") {
    // Milliseconds: 30 seconds unless the page says otherwise, and one hour at most.
    std::chrono::milliseconds limit{30'000};
    if (const json* t = arg("timeout")) {
      if (!t->is_number() || t->get<double>() <= 0 || t->get<double>() > 3'600'000)
        return call.responder.reject("invalid args for command " + call.command + ": timeout must be a positive number"),
               true;
      limit = std::chrono::milliseconds(static_cast<long long>(t->get<double>()));
    }
    run_apart(std::move(call.responder), [st, limit](Responder& r) {
      auto done = check_now(*st, limit);
      if (!done) return r.reject(done.error());
      const std::optional<Offer>& found = *done;
      // Null tells the page that there is nothing to install.
      if (!found) return r.resolve(nullptr);
      std::uint64_t rid;
      {
        std::lock_guard lock(st->m);
        // Each successful find gets a fresh number, even when the same version is found twice.
        rid = st->next_rid++;
        st->offers[rid] = *found;
      }
      nlohmann::ordered_json record{{"rid", rid},
                                    {"currentVersion", st->current},
                                    {"version", found->version},
                                    {"date", found->date.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(found->date)},
                                    {"body", found->body}};
      // dump throws on invalid UTF-8 by default; with `replace` the bad bytes become replacement
      // characters and the page still gets its answer.
      r.resolve_json_text(record.dump(-1, ' ', false, json::error_handler_t::replace));
    });
    return true;
  }

  if (command == "download_and_install") {
    const json* rid_arg = arg("rid");
    // The sign is tested before the conversion below, which would turn -1 into a huge unsigned
    // number.
    if (!rid_arg || !rid_arg->is_number_integer() || rid_arg->get<std::int64_t>() < 0)
      return call.responder.reject("invalid args for command " + call.command + ": rid must be an unsigned integer"),
             true;
    std::uint64_t rid = rid_arg->get<std::uint64_t>();
    Offer offer;
    {
      std::lock_guard lock(st->m);
      auto it = st->offers.find(rid);
      if (it == st->offers.end()) return call.responder.reject(kUnknownUpdate), true;
      // An early answer only; the flag is tested again where it is set.
      if (st->installing) return call.responder.reject(kBusy), true;
      // Copied so that the download does not need the lock or the map.
      offer = it->second;
    }
    if (!st->key) return call.responder.reject(kNoKey), true;
    // Everything that can be refused without the download is refused first.
    auto sig_text = minisign::base64_decode(offer.signature);
    auto sig = sig_text ? minisign::read_signature(*sig_text) : Result<minisign::Signature>(error("not base64"));
    if (!sig) {
      std::fprintf(stderr, "updater: %s\n", sig.error().c_str());
      return call.responder.reject(kBadSignatureFile), true;
    }
    if (st->target.empty()) return call.responder.reject(kNoProgram), true;
    std::filesystem::path dir = st->target.parent_path();
    // rename needs write permission on the folder, not on the program file itself.
    if (::access(dir.c_str(), W_OK) != 0)
      return call.responder.reject("程式所在的資料夾（" + dir.string() +
                                   "）無法寫入，請用當初安裝 Tavelo 的方式更新"),
             true;
    {
      std::lock_guard lock(st->m);
      // The lock was released since the first test, so two calls may both get this far. Testing
      // and setting under one lock lets just one of them through.
      if (st->installing) return call.responder.reject(kBusy), true;
      st->installing = true;
    }
    run_apart(std::move(call.responder), [st, app = call.app, window = call.window, rid, offer,
                                          sig = std::move(*sig)](Responder& r) {
      // Runs on each return and on an exception alike. Without it one failed download would leave
      // later installs answered with kBusy.
      struct Clear {
        State* s;
        ~Clear() {
          std::lock_guard lock(s->m);
          s->installing = false;
        }
      } clear{st.get()};
      // Events go to the window that asked and carry the rid, so the page can match them to its
      // request.
      auto send = [&](const char* event, json data) {
        app.emit_to(window, updater::kProgressEvent, {{"rid", rid}, {"event", event}, {"data", std::move(data)}});
      };
      std::string bytes;
      minisign::Prehash hash;
      // Progress at most every 50 ms: a large download would otherwise send
      // thousands of events.
      size_t unsent = 0;
      auto last = std::chrono::steady_clock::now();
      updater::Hooks hooks;
      hooks.on_head = [&](long, curl_off_t length) {
        send("Started", {{"contentLength", length >= 0 ? json(length) : json(nullptr)}});
        return true;
      };
      hooks.on_data = [&](const char* p, size_t n) {
        // The download stays in memory, so nothing reaches the disk before the signature is
        // checked. The hash gets the same pieces in the same order and thus covers exactly the
        // bytes that are installed.
        bytes.append(p, n);
        hash.update(p, n);
        unsent += n;
        auto now = std::chrono::steady_clock::now();
        if (now - last >= std::chrono::milliseconds(50)) {
          send("Progress", {{"chunkLength", unsent}});
          unsent = 0;
          last = now;
        }
        return true;
      };
      // No overall limit, since a large file on a slow line may take long; the stall rule in fetch
      // still ends a dead transfer.
      auto t = updater::fetch(offer.url, st->loopback, std::chrono::milliseconds(0), &hooks);
      // Reports what the 50 ms rule held back, so the chunk lengths add up to the bytes received.
      if (unsent) send("Progress", {{"chunkLength", unsent}});
      // The status comes before curl's code because an HTTP error is the more telling reason; 0
      // means no reply and falls through.
      if (t.status && (t.status < 200 || t.status > 299))
        return r.reject(updater::status_sentence("下載更新失敗", t.status));
      if (t.code != CURLE_OK) {
        std::fprintf(stderr, "updater: download failed: %s\n", curl_easy_strerror(t.code));
        // These two mean that the connection broke off midway, as opposed to never being made.
        if (t.code == CURLE_PARTIAL_FILE || t.code == CURLE_RECV_ERROR) return r.reject(kDownloadIncomplete);
        return r.reject(updater::timed_out(t.code) ? kDownloadTimeout : kDownloadUnreachable);
      }
      // Marks the end of the download, not of the install, which can still fail below.
      send("Finished", json::object());
      minisign::Digest512 digest{};
      if (!hash.finish(digest)) return r.reject(kSignatureMismatch);
      // Must stay ahead of replace_file: this check is what keeps unverified bytes away from the
      // target.
      if (auto ok = minisign::verify(*st->key, sig, digest); !ok) {
        std::fprintf(stderr, "updater: %s\n", ok.error().c_str());
        return r.reject(kSignatureMismatch);
      }
      if (auto ok = updater::replace_file(st->target, bytes); !ok) {
        std::fprintf(stderr, "updater: %s\n", ok.error().c_str());
        return r.reject("無法安裝更新：" + ok.error());
      }
      // The running process keeps the old program; the new file counts from the next start.
      r.resolve(nullptr);
    });
    return true;
  }
  return false;
}

}  // namespace fw::plugins
