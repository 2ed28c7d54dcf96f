// What the authentication server answers: the discovery document, the token
// response and the tokens inside it, each from the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "oidc.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)oidc::parse_discovery(text);
  nlohmann::json body = nlohmann::json::parse(text, nullptr, false);
  if (!body.is_discarded()) (void)oidc::parse_tokens(body);

  (void)oidc::jwt_payload(text);
  (void)oidc::roles_in_access_token(text);
  (void)oidc::identity_from_id_token(text, "http://127.0.0.1:1", std::string("n-0"), 1700000000);
  (void)oidc::identity_from_id_token(text, "http://127.0.0.1:1", std::nullopt, 1700000000);

  // What decodes must encode back to the same text.
  if (auto bytes = oidc::base64url_decode(text)) {
    auto again = oidc::base64url_decode(oidc::base64url(*bytes));
    if (!again || *again != *bytes) std::abort();
  }
  return 0;
}
