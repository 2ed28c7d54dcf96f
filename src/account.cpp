#include "account.hpp"

#include <cstdio>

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

std::string encode_session(const Session& s) {
  nlohmann::ordered_json j{
      {"refresh_token", s.refresh_token},
      {"identity",
       {{"sub", s.identity.sub}, {"name", s.identity.name}, {"email", s.identity.email}, {"roles", s.identity.roles}}},
  };
  return j.dump();
}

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
