#pragma once
// The sign-in protocol: the issuer's discovery document, one attempt's random
// values, the authorization address, the loopback redirect request, the token
// and revocation forms, and the claims of ID and access tokens.
//
// Every call here is either pure or one request on the shared HTTP client; it
// keeps no state. Failures are classes, never protocol text for the learner.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "result.hpp"

namespace oidc {

inline constexpr std::string_view client_id = "tavelo";
inline constexpr std::string_view scope = "openid email profile roles offline_access tavelo";

// The user as the ID token described them.
struct Identity {
  std::string sub;
  std::string name;
  std::string email;
  std::vector<std::string> roles;

  bool operator==(const Identity&) const = default;
};

struct Discovery {
  std::string issuer;
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::optional<std::string> revocation_endpoint;
  bool authorization_response_iss_parameter_supported = false;

  bool operator==(const Discovery&) const = default;
};

enum class OidcError {
  Unavailable,  // unreachable, or a server error
  Rejected,     // the server refused the request
  Invalid,      // the answer or the redirect failed a check
};

// The learner's sentence for a class.
std::string message(OidcError e);

// A value or a failure class.
template <class T>
class Outcome {
 public:
  Outcome(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Outcome(OidcError e) : v_(std::in_place_index<1>, e) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  OidcError error() const { return std::get<1>(v_); }

 private:
  std::variant<T, OidcError> v_;
};

// ---- encodings ------------------------------------------------------------

// RFC 4648 §5 alphabet, no padding.
std::string base64url(std::string_view bytes);
// Nothing for padding, a character outside the alphabet or an impossible length.
std::optional<std::string> base64url_decode(std::string_view text);
// application/x-www-form-urlencoded, a space as "+".
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);

// ---- discovery --------------------------------------------------------------

// Nothing when a required key is missing, a key has the wrong type, or any
// object in the document repeats a key.
std::optional<Discovery> parse_discovery(std::string_view body);

// An endpoint the client may send codes and tokens to: https, or, only while
// the issuer itself is a loopback test address, plain http on loopback.
bool endpoint_allowed(std::string_view url, std::string_view issuer);

// Fetches and checks the issuer's document; nothing is cached here.
Outcome<Discovery> discover(const std::string& issuer);

// ---- one attempt ------------------------------------------------------------

struct SignIn {
  std::string state;
  std::string nonce;
  std::string code_verifier;
  std::string redirect_uri;

  // Three fresh 32-byte values for the listener's port, or
  // "無法產生登入用的隨機值".
  static tavelo::Result<SignIn> create(std::uint16_t port);

  // The endpoint with its own query kept and the ten parameters after it, or
  // "無法建立登入網址".
  tavelo::Result<std::string> authorization_url(const Discovery& discovery, std::string_view resource) const;
};

// base64url of the SHA-256 of the verifier text.
std::string code_challenge(std::string_view verifier);

struct Code {
  std::string code;
  std::optional<std::string> iss;
};
struct CallbackError {
  std::string error;  // the "error" parameter, or "no_code"
};
using Callback = std::variant<Code, CallbackError>;

// Reads what one read of a loopback connection returned; nothing when it is
// not this attempt's redirect.
std::optional<Callback> read_callback(std::string_view request, std::string_view expected_state);

bool issuer_matches(const Discovery& discovery, const std::optional<std::string>& iss);

// ---- the token endpoint -------------------------------------------------------

struct Tokens {
  std::string access_token;
  std::optional<std::uint64_t> expires_in;
  std::optional<std::string> refresh_token;
  std::optional<std::string> id_token;
};

// Nothing unless `access_token` is text and `expires_in`, when given, is an
// unsigned integer.
std::optional<Tokens> parse_tokens(const nlohmann::json& body);

Outcome<Tokens> token_request(const std::string& token_endpoint,
                              const std::vector<std::pair<std::string, std::string>>& pairs);
Outcome<Tokens> exchange_code(const Discovery& discovery, const SignIn& sign_in, const std::string& code,
                              const std::string& resource);
Outcome<Tokens> refresh(const Discovery& discovery, const std::string& refresh_token,
                        const std::string& resource);
// Sent only when the document names the endpoint; the outcome is never looked at.
void revoke(const Discovery& discovery, const std::string& refresh_token);

// ---- token claims ---------------------------------------------------------------

// The payload segment decoded and parsed; the signature is not examined (the
// token came straight from the token endpoint over verified TLS).
std::optional<nlohmann::json> jwt_payload(std::string_view token);

// `now` in whole seconds since 1970. No nonce: a refresh, the claim is not read.
Outcome<Identity> identity_from_id_token(std::string_view id_token, std::string_view issuer,
                                         const std::optional<std::string>& nonce, std::int64_t now);

// Nothing for an opaque token; otherwise the string elements of "roles".
std::optional<std::vector<std::string>> roles_in_access_token(std::string_view access_token);

}  // namespace oidc
