#pragma once
// A fake OpenID Connect provider on loopback (discovery, authorization that
// redirects to the app's loopback address, token and refresh grants with PKCE
// checked, revocation) with switches for each failure the sign-in must survive,
// and a fake browser that follows the authorization redirect the way a real one
// would. The provider points TAVELO_AUTH_URL at itself while it lives.
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_server.hpp"
#include "fakes/raw_http.hpp"
#include "result.hpp"

namespace fakes {

inline std::string b64url(std::string_view bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += abc[(acc >> bits) & 63];
    }
  }
  if (bits > 0) out += abc[(acc << (6 - bits)) & 63];
  return out;
}

inline std::string sha256_b64url(std::string_view text) {
  unsigned char d[32];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), d, &n, EVP_sha256(), nullptr);
  return b64url(std::string_view(reinterpret_cast<const char*>(d), n));
}

// A JWT-shaped token; nothing checks its signature.
inline std::string jwt(const nlohmann::json& claims) {
  return b64url(R"({"alg":"RS256","typ":"JWT"})") + "." + b64url(claims.dump()) + ".c2lnbmF0dXJl";
}

inline std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct User {
  std::string sub = "user-1";
  std::string name = "小林";
  std::string email = "kobayashi@example.com";
  std::vector<std::string> roles = {"user"};
};

class FakeProvider {
 public:
  enum class Iss { Right, Omit, Wrong };

  // Everything a test may change; read under the provider's lock.
  struct Switches {
    User user;
    int discovery_status = 200;
    std::optional<std::string> discovery_body;  // replaces the document as it is
    bool announce_iss = true;
    bool revocation = true;
    Iss iss = Iss::Right;
    std::string authorize_error;  // redirect with this error instead of a code
    bool omit_code = false;
    nlohmann::json id_claims = nlohmann::json::object();    // merged into the sign-in ID token
    nlohmann::json token_patch = nlohmann::json::object();  // merged into the code answer (null removes)
    bool refresh_id_token = false;                          // refresh answers carry an ID token
    nlohmann::json refresh_id_claims = nlohmann::json::object();
    nlohmann::json refresh_patch = nlohmann::json::object();
    bool rotate = true;  // every refresh issues a new refresh token
    // Roles written into JWT access tokens; none: opaque access tokens.
    std::optional<std::vector<std::string>> access_roles;
    std::chrono::milliseconds token_delay{0};
  };

  FakeProvider()
      : server_([this](const Received& r) { return answer(r); }), env_("TAVELO_AUTH_URL", server_.origin()) {}

  std::string issuer() const { return server_.origin(); }
  int port() const { return server_.port(); }

  void set(const std::function<void(Switches&)>& change) {
    std::lock_guard lock(m_);
    change(sw_);
  }
  // A raw answer for the next token request, before the provider's own logic.
  void token_answer_once(Answer r) {
    std::lock_guard lock(m_);
    token_once_.push_back(std::move(r));
  }

  // A refresh token the provider will honour, as if a sign-in had happened.
  std::string issue_refresh_token() {
    std::lock_guard lock(m_);
    return new_refresh();
  }

  std::vector<std::vector<std::pair<std::string, std::string>>> authorizations() const {
    std::lock_guard lock(m_);
    return authorizations_;
  }
  std::vector<std::vector<std::pair<std::string, std::string>>> token_forms() const {
    std::lock_guard lock(m_);
    return token_forms_;
  }
  int grants(const std::string& type) const {
    std::lock_guard lock(m_);
    int n = 0;
    for (const auto& f : token_forms_)
      for (const auto& [k, v] : f) n += k == "grant_type" && v == type;
    return n;
  }
  std::vector<std::map<std::string, std::string>> revocations() const {
    std::lock_guard lock(m_);
    return revocations_;
  }
  bool refresh_valid(const std::string& token) const {
    std::lock_guard lock(m_);
    return refresh_.count(token) > 0;
  }
  // The roles of a live access token; nothing for a token it never issued.
  std::optional<std::vector<std::string>> roles_of(const std::string& access) const {
    std::lock_guard lock(m_);
    auto it = access_.find(access);
    if (it == access_.end()) return std::nullopt;
    return it->second;
  }
  // Makes every access token issued so far unknown, as after a server restart.
  void forget_access_tokens() {
    std::lock_guard lock(m_);
    access_.clear();
  }
  std::vector<Received> received(const std::string& path) const { return server_.received(path); }

 private:
  struct Grant {
    std::string redirect_uri, challenge, nonce;
  };

  std::string discovery_document() const {
    if (sw_.discovery_body) return *sw_.discovery_body;
    nlohmann::json d = {
        {"issuer", issuer()},
        {"authorization_endpoint", issuer() + "/authorize"},
        {"token_endpoint", issuer() + "/token"},
        {"authorization_response_iss_parameter_supported", sw_.announce_iss},
        {"response_types_supported", {"code"}},
    };
    if (sw_.revocation) d["revocation_endpoint"] = issuer() + "/revoke";
    return d.dump();
  }

  std::string new_refresh() {
    std::string t = "rt-" + std::to_string(++serial_);
    refresh_.insert(t);
    return t;
  }

  std::string new_access() {
    ++serial_;
    std::string t = sw_.access_roles
                        ? jwt({{"sub", sw_.user.sub}, {"roles", *sw_.access_roles}, {"jti", serial_}})
                        : "at-" + std::to_string(serial_);
    access_[t] = sw_.access_roles.value_or(sw_.user.roles);
    return t;
  }

  nlohmann::json id_token_claims() const {
    auto now = unix_now();
    return {{"iss", issuer()},       {"aud", "tavelo"},         {"sub", sw_.user.sub},
            {"name", sw_.user.name}, {"email", sw_.user.email}, {"roles", sw_.user.roles},
            {"iat", now},            {"exp", now + 3600}};
  }

  static Answer refused(const char* error) { return Answer::json({{"error", error}}, 400); }

  Answer answer(const Received& r) {
    std::lock_guard lock(m_);
    if (r.path == "/.well-known/openid-configuration" && r.method == "GET") {
      Answer a = Answer::text(sw_.discovery_status, discovery_document(), "application/json");
      return a;
    }
    if (r.path == "/authorize" && r.method == "GET") return authorize(r);
    if (r.path == "/token" && r.method == "POST") {
      auto form = form_pairs(r.body);
      token_forms_.push_back(form);
      Answer a = token(form_map(r.body));
      a.delay = sw_.token_delay;
      return a;
    }
    if (r.path == "/revoke" && r.method == "POST") {
      auto form = form_map(r.body);
      revocations_.push_back(form);
      refresh_.erase(form["token"]);
      return Answer::text(200, "");
    }
    return Answer::text(404, "not found");
  }

  Answer authorize(const Received& r) {
    auto pairs = form_pairs(r.query);
    authorizations_.push_back(pairs);
    auto q = form_map(r.query);
    const std::string& redirect = q["redirect_uri"];
    if (q["client_id"] != "tavelo" || q["response_type"] != "code" || q["code_challenge_method"] != "S256" ||
        redirect.rfind("http://127.0.0.1:", 0) != 0 || q["state"].empty()) {
      return Answer::text(400, "bad authorization request");
    }
    std::vector<std::pair<std::string, std::string>> back;
    if (!sw_.authorize_error.empty()) {
      back.emplace_back("error", sw_.authorize_error);
    } else if (!sw_.omit_code) {
      std::string code = "code-" + std::to_string(++serial_);
      grants_[code] = Grant{redirect, q["code_challenge"], q["nonce"]};
      back.emplace_back("code", code);
    }
    back.emplace_back("state", q["state"]);
    if (sw_.iss == Iss::Right) back.emplace_back("iss", issuer());
    if (sw_.iss == Iss::Wrong) back.emplace_back("iss", "http://127.0.0.1:1");
    std::string query;
    for (const auto& [k, v] : back) {
      if (!query.empty()) query += '&';
      query += k + "=" + percent(v);
    }
    return Answer::redirect(redirect + "?" + query, "text/html");
  }

  static std::string percent(const std::string& v) {
    std::string out;
    for (unsigned char c : v) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
        out += static_cast<char>(c);
      } else {
        char b[4];
        std::snprintf(b, sizeof b, "%%%02X", c);
        out += b;
      }
    }
    return out;
  }

  Answer token(std::map<std::string, std::string> f) {
    if (!token_once_.empty()) {
      Answer a = std::move(token_once_.front());
      token_once_.erase(token_once_.begin());
      return a;
    }
    if (f["client_id"] != "tavelo") return refused("invalid_client");
    if (f["grant_type"] == "authorization_code") {
      auto it = grants_.find(f["code"]);
      if (it == grants_.end()) return refused("invalid_grant");
      Grant g = it->second;
      grants_.erase(it);  // a code is good once
      if (f["redirect_uri"] != g.redirect_uri || sha256_b64url(f["code_verifier"]) != g.challenge) {
        return refused("invalid_grant");
      }
      nlohmann::json claims = id_token_claims();
      claims["nonce"] = g.nonce;
      claims.merge_patch(sw_.id_claims);
      nlohmann::json out = {{"access_token", new_access()},
                            {"token_type", "Bearer"},
                            {"expires_in", 3600},
                            {"refresh_token", new_refresh()},
                            {"id_token", jwt(claims)}};
      out.merge_patch(sw_.token_patch);
      return Answer::json(out);
    }
    if (f["grant_type"] == "refresh_token") {
      if (!refresh_.count(f["refresh_token"])) return refused("invalid_grant");
      nlohmann::json out = {{"access_token", new_access()}, {"token_type", "Bearer"}, {"expires_in", 3600}};
      if (sw_.rotate) {
        refresh_.erase(f["refresh_token"]);
        out["refresh_token"] = new_refresh();
      }
      if (sw_.refresh_id_token) {
        nlohmann::json claims = id_token_claims();
        claims.merge_patch(sw_.refresh_id_claims);
        out["id_token"] = jwt(claims);
      }
      out.merge_patch(sw_.refresh_patch);
      return Answer::json(out);
    }
    return refused("unsupported_grant_type");
  }

  mutable std::mutex m_;
  Switches sw_;
  std::vector<Answer> token_once_;
  std::map<std::string, Grant> grants_;
  std::set<std::string> refresh_;
  std::map<std::string, std::vector<std::string>> access_;
  std::vector<std::vector<std::pair<std::string, std::string>>> authorizations_;
  std::vector<std::vector<std::pair<std::string, std::string>>> token_forms_;
  std::vector<std::map<std::string, std::string>> revocations_;
  long serial_ = 0;
  HandlerServer server_;
  ScopedEnv env_;
};

// The learner's browser: asks the provider's authorization page, then follows
// its redirect to the app's loopback address, optionally after visits of its
// own to that address (a favicon, a stale tab, a silent connection).
class FakeBrowser {
 public:
  enum class Visit {
    Favicon,     // GET /favicon.ico
    WrongState,  // the redirect with another attempt's state
    Post,        // the real redirect's query, sent with POST
    Silent,      // a connection that sends nothing
  };

  struct Page {
    std::string target;
    RawReply reply;
  };

  std::vector<Visit> before;  // set before the sign-in starts
  bool follow = true;         // false: the page is opened and nobody comes back

  ~FakeBrowser() {
    for (auto& t : threads_) t.join();
  }

  // What the sign-in is given to open the page.
  std::function<tavelo::Status(const std::string&)> opener() {
    return [this](const std::string& url) { return open(url); };
  }

  bool wait_opened(std::size_t n = 1, std::chrono::milliseconds limit = 20s) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, limit, [&] { return opened_.size() >= n; });
  }
  bool wait_done(std::chrono::milliseconds limit = 20s) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, limit, [&] { return running_ == 0; });
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(m_);
    return opened_;
  }
  std::vector<Page> pages() const {
    std::lock_guard lock(m_);
    return pages_;
  }
  // The loopback port named by the n-th opened address.
  int loopback_port(std::size_t n = 0) const {
    std::lock_guard lock(m_);
    auto q = opened_.at(n).find('?');
    auto pairs = form_map(opened_.at(n).substr(q + 1));
    return split_loopback(pairs["redirect_uri"]).first;
  }

 private:
  tavelo::Status open(const std::string& url) {
    std::lock_guard lock(m_);
    opened_.push_back(url);
    cv_.notify_all();
    if (!follow) return {};
    ++running_;
    threads_.emplace_back([this, url] {
      visit(url);
      std::lock_guard l(m_);
      --running_;
      cv_.notify_all();
    });
    return {};
  }

  void note(const std::string& target, RawReply reply) {
    std::lock_guard lock(m_);
    pages_.push_back(Page{target, std::move(reply)});
  }

  void visit(const std::string& url) {
    RawReply auth = raw_get(url);
    std::string location = auth.header("Location");
    auto [port, target] = split_loopback(location);
    if (auth.status != 302 || port == 0) return;
    auto q = target.find('?');
    std::string query = q == std::string::npos ? "" : target.substr(q + 1);
    for (Visit v : before) {
      switch (v) {
        case Visit::Favicon:
          note("/favicon.ico", raw_get("http://127.0.0.1:" + std::to_string(port) + "/favicon.ico"));
          break;
        case Visit::WrongState:
          note("/callback?state=stale", raw_get("http://127.0.0.1:" + std::to_string(port) +
                                                 "/callback?code=old&state=stale"));
          break;
        case Visit::Post:
          note("POST " + target, send_raw(port, "POST " + target +
                                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n"
                                                    "Connection: close\r\n\r\nabc"));
          break;
        case Visit::Silent: {
          int fd = connect_loopback(port);
          RawReply r = read_reply(fd, 30s);  // ends when the app drops the connection
          ::close(fd);
          note("(silent)", std::move(r));
          break;
        }
      }
    }
    note(target, raw_get(location));
  }

  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> opened_;
  std::vector<Page> pages_;
  std::vector<std::thread> threads_;
  int running_ = 0;
};

}  // namespace fakes
