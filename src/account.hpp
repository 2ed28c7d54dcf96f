#pragma once
// The account: the signed-in session, where it is kept, and what the page sees.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "result.hpp"

namespace account {

// The user as the ID token described them.
struct Identity {
  std::string sub;
  std::string name;
  std::string email;
  std::vector<std::string> roles;

  bool operator==(const Identity&) const = default;
};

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
  bool loaded = false;
};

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

}  // namespace account
