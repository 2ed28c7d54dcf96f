/*
 * Runs an OpenID Connect authorization-code sign-in with PKCE, from the issuer's document to the
 * claims in the returned tokens. discover yields the Discovery that the later network steps take
 * their endpoints from. SignIn::create draws the values that tie one attempt together, so the same
 * SignIn has to survive from authorization_url to the end: its state is compared in read_callback,
 * its code_verifier and redirect_uri go out in exchange_code, and its nonce is compared in
 * identity_from_id_token. read_callback returns iss unchecked, which makes issuer_matches a
 * separate call that belongs before the code is exchanged.
 */
#include "oidc.hpp"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <memory>
#include <set>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "fw/paths.hpp"
#include "http.hpp"
#include "service_base.hpp"

namespace oidc {

using Json = nlohmann::json;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Rejected and Invalid share the second sentence, so the learner sees a difference only between a
// service to try later and a sign-in to start again.
std::string message(OidcError e) {
  if (e == OidcError::Unavailable) return "登入服務暫時無法使用，請稍後再試";
  return "登入沒有完成，請再試一次";
}

// ---- encodings ----------------------------------------------------------------

namespace {

// A character's position is its 6-bit value; sextet is the inverse and must change together with
// this order.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The padding sign "=" also gives -1, which is how base64url_decode comes to refuse padded text.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// Returns -1 for a non-digit, so form_decode can test both characters before it combines them.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form decoding: "+" is a space, %XX a byte; a broken escape stays as it is.
std::string form_decode(std::string_view s) {
  // "a%20b+c" becomes "a b c", while "100%" and "%zz" come through unchanged. The bound i + 2 <
  // s.size() keeps both digit reads inside the view.
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      // Steps over the two digits; the loop's own ++i steps over the percent sign.
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Owns one libcurl URL handle for a scope. curl_url() can return null when memory runs out, so
// users test h before setting anything. The destructor frees the handle, so keep it a local and do
// not copy it.
struct UrlHandle {
  CURLU* h = curl_url();
  ~UrlHandle() { curl_url_cleanup(h); }
  // An absent part, such as an address without a query, is an error code in libcurl and becomes
  // nullopt here. The text is copied out first because libcurl allocated it and it must go back
  // through curl_free.
  std::optional<std::string> get(CURLUPart part) const {
    char* v = nullptr;
    if (curl_url_get(h, part, &v, 0) != CURLUE_OK || v == nullptr) return std::nullopt;
    std::string out(v);
    curl_free(v);
    return out;
  }
};

}  // namespace

std::string base64url(std::string_view bytes) {
  std::string out;
  // Exact unpadded length: 1 byte gives 2 characters, 2 give 3, 3 give 4, and a 32-byte value
  // gives 43.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  // The cast to unsigned char stops bytes of 0x80 and above from being sign-extended and flooding
  // the higher bits of v.
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // Zero, one or two bytes are left. They are placed at the top of the 24-bit group and only the
  // characters that carry their bits are written: "M" gives "TQ" and "Ma" gives "TWE".
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    std::uint32_t v = at(i) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (rest == 2) {
    std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
  // A lone character after full groups of four carries 6 bits, too few for a byte, so no encoder
  // produces that length.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  // acc collects 6 bits per character and bits counts those not yet written out. For "TWE" the
  // second character brings 12 bits, of which 8 give "M" and 4 stay; the third makes 10, giving
  // "a" and leaving 2, which are dropped. Old bits shifted off the top of acc were already
  // written, so the wrap is harmless.
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = sextet(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

std::string form_encode(const Pairs& pairs) {
  auto enc = [](std::string_view s, std::string& out) {
    // Iterating as unsigned char keeps UTF-8 bytes in 0 to 255, so {:02X} prints exactly two
    // digits: "é" becomes %C3%A9.
    for (unsigned char c : s) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
          c == '_' || c == '*') {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += fmt::format("%{:02X}", c);
      }
    }
  };
  std::string out;
  for (const auto& [k, v] : pairs) {
    if (!out.empty()) out += '&';
    enc(k, out);
    out += '=';
    enc(v, out);
  }
  return out;
}

// ---- discovery --------------------------------------------------------------------

std::optional<Discovery> parse_discovery(std::string_view body) {
  // The reader keeps the last of repeated keys; a document that says two
  // things about one key is not trusted at all.
  std::vector<std::set<std::string>> keys;
  // keys is a stack with one set for each object currently open, so the same key in two different
  // objects is no repeat, while {"issuer":"a","issuer":"b"} sets the flag. The callback returns
  // true throughout, so it observes the parse without filtering it.
  bool repeated = false;
  Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) {
      keys.emplace_back();
    } else if (event == Json::parse_event_t::object_end) {
      if (!keys.empty()) keys.pop_back();
    } else if (event == Json::parse_event_t::key && !keys.empty() && parsed.is_string()) {
      if (!keys.back().insert(parsed.get<std::string>()).second) repeated = true;
    }
    return true;
  };
  // With exceptions off, malformed JSON comes back as a discarded value, which the next line turns
  // into nullopt.
  Json j = Json::parse(body, watch, false);
  if (repeated || j.is_discarded() || !j.is_object()) return std::nullopt;

  Discovery d;
  auto text = [&](const char* key, std::string& out) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  if (!text("issuer", d.issuer) || !text("authorization_endpoint", d.authorization_endpoint) ||
      !text("token_endpoint", d.token_endpoint)) {
    return std::nullopt;
  }
  // An explicit null counts as absent here, and revoke then sends nothing. The boolean below is
  // stricter: a null there rejects the document.
  if (auto it = j.find("revocation_endpoint"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    d.revocation_endpoint = it->get<std::string>();
  }
  if (auto it = j.find("authorization_response_iss_parameter_supported"); it != j.end()) {
    if (!it->is_boolean()) return std::nullopt;
    d.authorization_response_iss_parameter_supported = it->get<bool>();
  }
  return d;
}

bool endpoint_allowed(std::string_view url, std::string_view issuer) {
  // The ID token's signature is not checked, which is sound only when every
  // answer comes over verified TLS.
  if (url.size() > 8 && strncasecmp(url.data(), "https://", 8) == 0) return true;
  // Both sides must be loopback, so an issuer on a public host cannot direct codes or tokens to
  // plain http on this machine.
  return tavelo::loopback_origin(issuer) && fw::is_loopback_url(url);
}

Outcome<Discovery> discover(const std::string& issuer) {
  http::Raw raw = http::perform(http::get(http::client(), issuer + "/.well-known/openid-configuration"));
  // Any status outside 200 to 299, a 404 included, counts as Unavailable; Invalid is kept for a
  // reply that arrived but failed a check.
  if (!raw.replied() || raw.status < 200 || raw.status > 299) return OidcError::Unavailable;
  if (raw.body_failed) return OidcError::Invalid;
  auto d = parse_discovery(raw.body);
  // The issuer must match character for character, so even a trailing slash on one side fails.
  // Later checks compare iss claims with this same text.
  if (!d || d->issuer != issuer) return OidcError::Invalid;
  if (!endpoint_allowed(d->authorization_endpoint, issuer) || !endpoint_allowed(d->token_endpoint, issuer) ||
      (d->revocation_endpoint && !endpoint_allowed(*d->revocation_endpoint, issuer))) {
    std::fputs("oidc: discovery names an endpoint that is not https\n", stderr);
    return OidcError::Invalid;
  }
  return std::move(*d);
}

// ---- one attempt ----------------------------------------------------------------------

tavelo::Result<SignIn> SignIn::create(std::uint16_t port) {
  auto draw = [](std::string& out) {
    // 32 random bytes encode to 43 characters, which is also the shortest code verifier PKCE
    // permits.
    std::array<unsigned char, 32> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return false;
    out = base64url(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return true;
  };
  SignIn s;
  // If one draw fails the whole attempt is abandoned, so no SignIn leaves here with an empty
  // state, nonce or verifier.
  if (!draw(s.state) || !draw(s.nonce) || !draw(s.code_verifier)) return tavelo::err("無法產生登入用的隨機值");
  // The path must stay equal to the one read_callback accepts, and exchange_code sends this string
  // again because the server compares it with the one in the authorization request.
  s.redirect_uri = fmt::format("http://127.0.0.1:{}/callback", port);
  return s;
}

// Hashes the 43-character text, not the 32 bytes behind it, because the server repeats the
// calculation on the code_verifier string it receives.
std::string code_challenge(std::string_view verifier) {
  std::array<unsigned char, 32> digest{};
  unsigned int len = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest.data(), &len, EVP_sha256(), nullptr);
  return base64url(std::string_view(reinterpret_cast<const char*>(digest.data()), len));
}

tavelo::Result<std::string> SignIn::authorization_url(const Discovery& discovery,
                                                      std::string_view resource) const {
  const auto fail = tavelo::err("無法建立登入網址");
  UrlHandle u;
  if (!u.h || curl_url_set(u.h, CURLUPART_URL, discovery.authorization_endpoint.c_str(), 0) != CURLUE_OK) {
    return fail;
  }
  // Setting the query below replaces the old one, so the endpoint's own parameters are joined in
  // first: "tenant=a" becomes "tenant=a&client_id=tavelo&...".
  std::string query = u.get(CURLUPART_QUERY).value_or("");
  if (!query.empty() && query.back() != '&') query += '&';
  query += form_encode({
      {"client_id", std::string(client_id)},
      {"response_type", "code"},
      {"scope", std::string(scope)},
      {"redirect_uri", redirect_uri},
      {"state", state},
      {"nonce", nonce},
      {"code_challenge", code_challenge(code_verifier)},
      {"code_challenge_method", "S256"},
      {"prompt", "consent"},
      {"resource", std::string(resource)},
  });
  // Flags of 0 leave the text as given; form_encode has already escaped it, and asking libcurl to
  // encode as well would escape the percent signs twice.
  if (curl_url_set(u.h, CURLUPART_QUERY, query.c_str(), 0) != CURLUE_OK) return fail;
  auto url = u.get(CURLUPART_URL);
  if (!url) return fail;
  return std::move(*url);
}

std::optional<Callback> read_callback(std::string_view request, std::string_view expected_state) {
  // Only the request line matters. "GET /callback?code=abc&state=xyz HTTP/1.1" is cut down to
  // "/callback?code=abc&state=xyz"; headers are ignored.
  std::string_view line = request.substr(0, request.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (!line.starts_with("GET ")) return std::nullopt;
  std::string_view target = line.substr(4);
  target = target.substr(0, target.find(' '));
  if (target.empty()) return std::nullopt;

  UrlHandle u;
  // The target is just a path and query, so a fixed host is put before it to let libcurl parse it
  // as a full address.
  std::string address = "http://127.0.0.1" + std::string(target);
  if (!u.h || curl_url_set(u.h, CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return std::nullopt;
  if (u.get(CURLUPART_PATH) != "/callback") return std::nullopt;

  std::optional<std::string> state, error, code, iss;
  std::string query = u.get(CURLUPART_QUERY).value_or("");
  std::string_view rest = query;
  while (!rest.empty()) {
    std::string_view pair = rest.substr(0, rest.find('&'));
    // The extra 1 skips the "&". The last pair has none after it, and min keeps the removal within
    // the view.
    rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    std::string name = form_decode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? "" : form_decode(pair.substr(eq + 1));
    // The first of repeated names counts.
    auto take = [&](const char* key, std::optional<std::string>& slot) {
      if (name == key && !slot) slot = value;
    };
    take("state", state);
    take("error", error);
    take("code", code);
    take("iss", iss);
  }
  // State is compared before error or code is looked at, so a stray request to the port, even one
  // carrying an error, yields nothing instead of ending the attempt.
  if (!state || *state != expected_state) return std::nullopt;
  if (error) return CallbackError{*error};
  if (!code || code->empty()) return CallbackError{"no_code"};
  return Code{*code, iss};
}

// An iss that is present must match even if the document never announced it; a missing one passes
// only when the document does not promise to send it.
bool issuer_matches(const Discovery& discovery, const std::optional<std::string>& iss) {
  if (iss) return *iss == discovery.issuer;
  return !discovery.authorization_response_iss_parameter_supported;
}

// ---- the token endpoint -------------------------------------------------------------------

std::optional<Tokens> parse_tokens(const Json& body) {
  if (!body.is_object()) return std::nullopt;
  Tokens t;
  auto access = body.find("access_token");
  if (access == body.end() || !access->is_string()) return std::nullopt;
  t.access_token = access->get<std::string>();
  if (auto it = body.find("expires_in"); it != body.end() && !it->is_null()) {
    // Parsed JSON stores non-negative integers as unsigned; the signed branch serves values built
    // in code. A negative number, a fraction or the text "3600" rejects the whole answer.
    if (it->is_number_unsigned()) {
      t.expires_in = it->get<std::uint64_t>();
    } else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
      t.expires_in = static_cast<std::uint64_t>(it->get<std::int64_t>());
    } else {
      return std::nullopt;
    }
  }
  // Absent and null both leave the field empty and succeed; only a value of another type fails.
  auto text = [&](const char* key, std::optional<std::string>& out) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  if (!text("refresh_token", t.refresh_token) || !text("id_token", t.id_token)) return std::nullopt;
  return t;
}

Outcome<Tokens> token_request(const std::string& token_endpoint, const Pairs& pairs) {
  http::Request req = http::post(http::client(), token_endpoint);
  req.body = form_encode(pairs);
  req.header("Content-Type", "application/x-www-form-urlencoded");
  http::Raw raw = http::perform(std::move(req));
  // Server errors are sorted out before the body is parsed, so a 503 reads as Unavailable, while a
  // 400 for a spent code falls to Rejected below.
  if (!raw.replied() || (raw.status >= 500 && raw.status <= 599)) return OidcError::Unavailable;
  Json body = http::body_json(raw);
  if (raw.status < 200 || raw.status > 299) return OidcError::Rejected;
  auto tokens = parse_tokens(body);
  if (!tokens) return OidcError::Invalid;
  return std::move(*tokens);
}

// code_verifier is what proves that the client redeeming the code is the one that sent the
// challenge.
Outcome<Tokens> exchange_code(const Discovery& discovery, const SignIn& sign_in, const std::string& code,
                              const std::string& resource) {
  return token_request(discovery.token_endpoint, {
                                                     {"grant_type", "authorization_code"},
                                                     {"client_id", std::string(client_id)},
                                                     {"code", code},
                                                     {"redirect_uri", sign_in.redirect_uri},
                                                     {"code_verifier", sign_in.code_verifier},
                                                     {"resource", resource},
                                                 });
}

// The answer may omit refresh_token, leaving that field empty; nothing here copies the old token
// into it.
Outcome<Tokens> refresh(const Discovery& discovery, const std::string& refresh_token,
                        const std::string& resource) {
  return token_request(discovery.token_endpoint, {
                                                     {"grant_type", "refresh_token"},
                                                     {"client_id", std::string(client_id)},
                                                     {"refresh_token", refresh_token},
                                                     {"resource", resource},
                                                 });
}

void revoke(const Discovery& discovery, const std::string& refresh_token) {
  if (!discovery.revocation_endpoint) return;
  http::Request req = http::post(http::client(), *discovery.revocation_endpoint);
  req.body = form_encode({
      {"token", refresh_token},
      {"token_type_hint", "refresh_token"},
      {"client_id", std::string(client_id)},
  });
  req.header("Content-Type", "application/x-www-form-urlencoded");
  (void)http::perform(std::move(req));
}

// ---- token claims ------------------------------------------------------------------------

std::optional<Json> jwt_payload(std::string_view token) {
  auto dot = token.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  // Takes the text between the first and second dots. With no second dot the remainder is used,
  // and an empty segment decodes to nothing and then fails as JSON.
  std::string_view segment = token.substr(dot + 1);
  segment = segment.substr(0, segment.find('.'));
  auto bytes = base64url_decode(segment);
  if (!bytes) return std::nullopt;
  Json j = Json::parse(*bytes, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

Outcome<Identity> identity_from_id_token(std::string_view id_token, std::string_view issuer,
                                         const std::optional<std::string>& nonce, std::int64_t now) {
  auto payload = jwt_payload(id_token);
  if (!payload || !payload->is_object()) return OidcError::Invalid;
  const Json& p = *payload;
  // Returns a pointer into payload, valid until this function returns, or null when the claim is
  // missing or not text.
  auto str = [&](const char* key) -> const std::string* {
    auto it = p.find(key);
    return it != p.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };

  const std::string* iss = str("iss");
  if (!iss || *iss != issuer) return OidcError::Invalid;

  auto aud = p.find("aud");
  // aud may be one string or an array; a single element equal to client_id is enough, and non-text
  // elements are passed over.
  bool audience = false;
  if (aud != p.end() && aud->is_string()) {
    audience = aud->get_ref<const std::string&>() == client_id;
  } else if (aud != p.end() && aud->is_array()) {
    for (const auto& a : *aud) audience = audience || (a.is_string() && a.get_ref<const std::string&>() == client_id);
  }
  if (!audience) return OidcError::Invalid;

  auto exp_it = p.find("exp");
  if (exp_it == p.end()) return OidcError::Invalid;
  std::int64_t exp = 0;
  if (exp_it->is_number_unsigned()) {
    auto v = exp_it->get<std::uint64_t>();
    // A value above the signed maximum would turn negative in the cast, so it is refused first.
    // With now at 1000, the expiry test below accepts 970 and refuses 969.
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return OidcError::Invalid;
    exp = static_cast<std::int64_t>(v);
  } else if (exp_it->is_number_integer()) {
    exp = exp_it->get<std::int64_t>();
  } else {
    return OidcError::Invalid;
  }
  // 30 s of clock leeway, written so that no value of exp or now can overflow.
  if (exp < std::max<std::int64_t>(now, 0) - 30) return OidcError::Invalid;

  if (nonce) {
    const std::string* n = str("nonce");
    if (!n || *n != *nonce) return OidcError::Invalid;
  }

  // sub is the one identity field that must be present and non-empty; name, email and roles stay
  // empty when missing or of another type.
  const std::string* sub = str("sub");
  if (!sub || sub->empty()) return OidcError::Invalid;

  Identity id;
  id.sub = *sub;
  if (const std::string* name = str("name")) id.name = *name;
  if (const std::string* email = str("email")) id.email = *email;
  if (auto roles = p.find("roles"); roles != p.end() && roles->is_array()) {
    for (const auto& r : *roles)
      if (r.is_string()) id.roles.push_back(r.get<std::string>());
  }
  return id;
}

std::optional<std::vector<std::string>> roles_in_access_token(std::string_view access_token) {
  // The two empty results differ: nullopt means the payload could not be read as JSON, an empty
  // list means it was read but held no text roles.
  auto payload = jwt_payload(access_token);
  if (!payload) return std::nullopt;
  std::vector<std::string> roles;
  if (payload->is_object()) {
    if (auto it = payload->find("roles"); it != payload->end() && it->is_array()) {
      for (const auto& r : *it)
        if (r.is_string()) roles.push_back(r.get<std::string>());
    }
  }
  return roles;
}

}  // namespace oidc
