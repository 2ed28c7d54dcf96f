#pragma once
// The account: the signed-in session, where it is kept, and what the page sees.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "http.hpp"
#include "oidc.hpp"
#include "result.hpp"

namespace account {

// The user as the ID token described them.
using Identity = oidc::Identity;

// The stored sign-in. The refresh token is a credential: never print it.
struct Session {
  std::string refresh_token;
  Identity identity;

  bool operator==(const Session&) const = default;
};

// The signed-in user as the page sees it.
struct Account {
  std::string name;
  std::string email;
  bool isAdmin = false;

  bool operator==(const Account&) const = default;
};

void to_json(nlohmann::ordered_json& j, const Account& a);

Account account_of(const Identity& identity);

// The session.json document: compact, keys in protocol order.
std::string encode_session(const Session& session);
// Nothing unless all six keys are there with their types; other keys are ignored.
std::optional<Session> decode_session(std::string_view text);

// Where the session document is kept.
class SessionStore {
 public:
  virtual ~SessionStore() = default;
  // The stored document, nothing when none is stored, or a message.
  virtual tavelo::Result<std::optional<std::string>> load() = 0;
  // Replaces the stored document as a whole.
  virtual tavelo::Status save(std::string_view bytes) = 0;
  // Afterwards nothing is stored; clearing an empty store succeeds.
  virtual tavelo::Status clear() = 0;
};

struct AccessToken {
  std::string token;  // memory only, never stored or printed
  std::chrono::steady_clock::time_point expires;
};

// The in-memory account state; only touched with the live lock held.
struct Live {
  std::optional<Session> session;
  std::optional<AccessToken> access;
  std::optional<oidc::Discovery> discovery;  // kept for the rest of the process once fetched
  bool loaded = false;
  bool unsaved = false;  // the session in memory is newer than the stored one
};

// Why no access token can be given.
struct NoAccess {
  enum class Why { SignedOut, Failed } why = Why::SignedOut;
  std::string message;  // for Failed
};
std::string no_access_message(const NoAccess& no);

// An access token, or why there is none.
using Access = std::variant<std::string, NoAccess>;

// The proxied reply: the status and the body as JSON (null when empty or not JSON).
struct ApiResponse {
  std::uint16_t status = 0;
  nlohmann::json body;
};
void to_json(nlohmann::ordered_json& j, const ApiResponse& r);

// The learner's sentence for a transfer to the account server that got no reply.
std::string network_error(const http::Raw& raw);

// Which paths of the account server a page may reach, checked on the decoded,
// normalised path: the public word list (sent without a token) or the signed-in
// families. Nothing for any other path.
enum class Route { PublicList, SignedIn };
std::optional<Route> route_of(std::string_view path);

// Opens the sign-in page in the learner's browser; a message when it cannot.
using Opener = std::function<tavelo::Status(const std::string& url)>;

// A lock whose waiters get it in arrival order; it may be held across network
// calls, so a waiting request sees the outcome of the one before it.
class LiveMutex {
 public:
  void lock();
  void unlock();

 private:
  std::mutex m_;
  std::condition_variable cv_;
  uint64_t next_ = 0;
  uint64_t serving_ = 0;
};

class AccountState {
 public:
  // The two service addresses, the store, and an empty, not yet loaded live state.
  // Reads nothing and cannot fail.
  explicit AccountState(std::unique_ptr<SessionStore> store);
  AccountState(AccountState&&) noexcept;
  AccountState& operator=(AccountState&&) noexcept;
  ~AccountState();

  // Base addresses without a trailing slash.
  const std::string& issuer() const { return issuer_; }
  const std::string& api() const { return api_; }
  SessionStore& store() { return *store_; }

  // Holds the live lock for as long as it lives.
  class Guard {
   public:
    Live& operator*() const { return *live_; }
    Live* operator->() const { return live_; }

   private:
    friend class AccountState;
    Guard(LiveMutex& m, Live& live) : lock_(m), live_(&live) {}
    std::unique_lock<LiveMutex> lock_;
    Live* live_;
  };
  Guard lock();

  // With the lock held: reads the stored session the first time, never again.
  void load(Live& live);
  // With the lock held: stores `session` and, only when that worked, installs it.
  tavelo::Status keep(std::optional<Session>& slot, Session session);

  // With the lock held: the cached discovery document, fetched the first time.
  oidc::Outcome<oidc::Discovery> discovery(Live& live);

  // A token with more than 60 s of life left, renewed when needed or forced.
  // Holds the lock across the renewal, so concurrent callers cause one.
  Access access_token(bool force);

  // The account_request command: the allow-list, the token, one retry after 401.
  tavelo::Result<ApiResponse> request(std::string_view method, std::string_view path,
                                      const std::optional<nlohmann::json>& body);

  // The account_status command; renews a due token and tolerates being offline.
  std::optional<Account> status();
  // Who is signed in, without any request.
  std::optional<Account> current();

  // The account_logout command: signs out here first, then revokes the token.
  void sign_out();

 private:
  struct Shared {
    LiveMutex mutex;
    Live live;
  };
  std::string issuer_;
  std::string api_;
  std::unique_ptr<SessionStore> store_;
  std::unique_ptr<Shared> shared_;
};

// The account_login command: the browser sign-in, from listener to stored session.
tavelo::Result<Account> sign_in(AccountState& state, const Opener& open);

// The account_login_cancel command: ends the sign-in that is waiting, if any.
void account_login_cancel();

// How the application opens the sign-in page: the desktop's opener unless
// replaced (tests put a fake browser here; an empty one means no browser).
Opener browser();
void set_browser(Opener open);

namespace testing {
// Waiting for the browser (900 s) and reading one request (5 s), for tests.
void set_sign_in_limits(std::chrono::milliseconds wait, std::chrono::milliseconds read);
}  // namespace testing

}  // namespace account
