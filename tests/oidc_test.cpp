/*
 * Tests the OpenID Connect sign-in client, first its pure helpers and then its network calls
 * against fake servers. The helper tests follow the course of a sign-in: encodings, fresh random
 * values, discovery document, redirect, token answer, and the claims inside the tokens. Tables of
 * cases drive much of it, and the text streamed into an assertion names the case that failed.
 * Expected encodings and hashes come from fixed strings or from the fakes, so the client is not
 * compared with itself. The server tests share a fixture that restores the HTTP time scale, which
 * would otherwise carry over into later tests.
 */
#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "fakes/fake_server.hpp"
#include "fakes/raw_http.hpp"
#include "fakes/oidc_provider.hpp"
#include "http.hpp"
#include "oidc.hpp"

using nlohmann::json;
using oidc::OidcError;

namespace {

// Puts the issuer and the three endpoints under one origin, so that a fake server listening there
// receives both token and revocation requests. The final false means that the issuer does not
// announce an iss parameter on its redirects; IssuerParameter switches it on for one of its two
// documents.
oidc::Discovery discovery_at(const std::string& origin) {
  return {origin, origin + "/authorize", origin + "/token", origin + "/revoke", false};
}

std::string id_token(json claims) { return fakes::jwt(claims); }

json good_claims(std::int64_t now) {
  return {{"iss", "https://auth.example"}, {"aud", "tavelo"}, {"sub", "u-1"}, {"exp", now + 600},
          {"nonce", "n-1"},                {"name", "小林"},   {"email", "k@example.com"},
          {"roles", {"user", 7, "admin"}}};
}

}  // namespace

TEST(Encodings, Base64urlAndTheChallenge) {
  // Lengths 0 to 6 cover each remainder modulo 3, so full groups are encoded as well as the two-
  // and three-character tails. The last entry has bytes above 0x7F and encodes to __79, which
  // needs the URL alphabet.
  for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar", "\xff\xfe\xfd"}) {
    auto back = oidc::base64url_decode(oidc::base64url(s));
    ASSERT_TRUE(back) << s;
    EXPECT_EQ(*back, s);
    EXPECT_EQ(oidc::base64url(s), fakes::b64url(s));
  }
  // The bits of 0xFB 0xFF split into 111110, 111111 and 1111, the last filled up with zeros to
  // 111100. That gives the indices 62, 63 and 60; standard Base64 would write +/8= here.
  EXPECT_EQ(oidc::base64url("\xfb\xff"), "-_8");
  // The verifier and challenge of the PKCE specification's own example.
  EXPECT_EQ(oidc::code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // Decoding is strict: padding is refused even where standard Base64 calls for it, and so are +
  // and / and a space in the middle. In abcde the fifth character carries only 6 bits, too few for
  // another byte.
  for (const char* bad : {"Zm9v=", "Zm9vYg==", "a+b/", "abcde", "Zm 9v"}) {
    EXPECT_FALSE(oidc::base64url_decode(bad)) << bad;
  }
  // The characters : / ? = and & are escaped inside a value, so the query nested in the redirect
  // address cannot be mistaken for further fields of the form.
  EXPECT_EQ(oidc::form_encode({{"scope", "openid email"}, {"r", "http://127.0.0.1:5/cb?a=b&c"}}),
            "scope=openid+email&r=http%3A%2F%2F127.0.0.1%3A5%2Fcb%3Fa%3Db%26c");
}

TEST(SignInValues, FreshRandomValuesAndTheRedirectAddress) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    auto s = oidc::SignIn::create(49152);
    ASSERT_TRUE(s) << s.error();
    for (const std::string* v : {&s->state, &s->nonce, &s->code_verifier}) {
      // At 6 bits a character, 43 characters are what 32 bytes (256 bits) need without padding. It
      // is also the shortest verifier that PKCE accepts.
      EXPECT_EQ(v->size(), 43u);
      EXPECT_EQ(v->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                std::string::npos);
      // insert reports false for a value already in the set. The set spans the 20 rounds, so the
      // 60 values must differ between rounds and also between state, nonce and verifier.
      EXPECT_TRUE(seen.insert(*v).second);
    }
    EXPECT_EQ(s->redirect_uri, "http://127.0.0.1:49152/callback");
  }
}

TEST(SignInValues, AuthorizationAddressKeepsTheEndpointQueryThenTheTenParameters) {
  auto s = oidc::SignIn::create(8123);
  ASSERT_TRUE(s);
  oidc::Discovery d = discovery_at("https://auth.example");
  // This endpoint brings its own query with an escaped space. It has to survive byte for byte and
  // be continued with &, since a second ? would end up inside the tenant value.
  d.authorization_endpoint = "https://auth.example/oauth/authorize?tenant=a%20b";
  auto url = s->authorization_url(d, "https://api.example");
  ASSERT_TRUE(url) << url.error();
  const std::string prefix = "https://auth.example/oauth/authorize?tenant=a%20b&";
  ASSERT_EQ(url->rfind(prefix, 0), 0u) << *url;
  // Checked on the raw text, because the pairs compared below are already decoded and cannot show
  // whether a space went out as + or as %20.
  EXPECT_NE(url->find("scope=openid+email+profile+roles+offline_access+tavelo&"), std::string::npos);
  auto pairs = fakes::form_pairs(url->substr(prefix.size()));
  // Vectors compare in order, so the parameters must come in exactly this sequence. The expected
  // challenge is hashed here from the verifier, the value that exchange_code later presents at the
  // token endpoint.
  std::vector<std::pair<std::string, std::string>> want = {
      {"client_id", "tavelo"},
      {"response_type", "code"},
      {"scope", "openid email profile roles offline_access tavelo"},
      {"redirect_uri", "http://127.0.0.1:8123/callback"},
      {"state", s->state},
      {"nonce", s->nonce},
      {"code_challenge", fakes::sha256_b64url(s->code_verifier)},
      {"code_challenge_method", "S256"},
      {"prompt", "consent"},
      {"resource", "https://api.example"},
  };
  EXPECT_EQ(pairs, want);

  // An empty, a relative and a malformed address, then one with a space in the host. Each must
  // produce the error and no half-built address that a browser could be sent to.
  for (const char* bad : {"", "/authorize", "not an address", "https://exa mple.com/a"}) {
    d.authorization_endpoint = bad;
    auto r = s->authorization_url(d, "https://api.example");
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "無法建立登入網址");
  }
}

TEST(DiscoveryDocument, RequiredKeysTypesAndRepeatedKeys) {
  // Left without its braces so that a case can append keys before closing the object. The last bad
  // case leaves the closing brace off to get a document cut short.
  const std::string base =
      R"("issuer":"https://a","authorization_endpoint":"https://a/auth","token_endpoint":"https://a/token")";
  auto full = oidc::parse_discovery(
      "{" + base +
      R"(,"revocation_endpoint":"https://a/rev","authorization_response_iss_parameter_supported":true,"x":[1,{"y":2}]})");
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, (oidc::Discovery{"https://a", "https://a/auth", "https://a/token", "https://a/rev", true}));
  // Only the three keys of base are required. An absent revocation endpoint reads as no value, and
  // an absent iss flag as false.
  auto minimal = oidc::parse_discovery("{" + base + "}");
  ASSERT_TRUE(minimal);
  EXPECT_FALSE(minimal->revocation_endpoint);
  EXPECT_FALSE(minimal->authorization_response_iss_parameter_supported);

  // Optional keys may be absent but not of the wrong type. The JSON library by default keeps just
  // one value of a repeated key without complaint, so repeats have to be caught while parsing, and
  // also inside nested objects such as jwks.
  for (std::string bad : {
           std::string(R"({"issuer":"https://a","authorization_endpoint":"https://a/auth"})"),
           std::string(R"({"issuer":1,"authorization_endpoint":"https://a/auth","token_endpoint":"t"})"),
           "{" + base + R"(,"revocation_endpoint":5})",
           "{" + base + R"(,"authorization_response_iss_parameter_supported":"yes"})",
           "{" + base + R"(,"issuer":"https://evil"})",
           "{" + base + R"(,"jwks":{"k":1,"k":2}})",
           std::string("[1]"),
           std::string("{" + base),
       }) {
    EXPECT_FALSE(oidc::parse_discovery(bad)) << bad;
  }
}

TEST(DiscoveryDocument, EndpointsMustBeHttpsUnlessTheIssuerIsALoopbackFake) {
  struct Case {
    const char* url;
    const char* issuer;
    bool allowed;
  };
  for (const Case& c : std::vector<Case>{
           {"https://auth.oskerra.com/token", "https://auth.oskerra.com", true},
           {"HTTPS://auth.oskerra.com/token", "https://auth.oskerra.com", true},
           {"http://auth.oskerra.com/token", "https://auth.oskerra.com", false},
           {"http://127.0.0.1:9/token", "https://auth.oskerra.com", false},
           {"http://127.0.0.1:9/token", "http://127.0.0.1:8", true},
           {"http://evil.example/token", "http://127.0.0.1:8", false},
           {"http://127.0.0.1:9@evil.example/token", "http://127.0.0.1:8", false},
           {"javascript:alert(1)", "http://127.0.0.1:8", false},
           {"https://", "https://auth.oskerra.com", false},
       }) {
    EXPECT_EQ(oidc::endpoint_allowed(c.url, c.issuer), c.allowed) << c.url << " for " << c.issuer;
  }
}

TEST(Redirect, ReadCallbackCases) {
  const std::string s = "S-123";
  using oidc::CallbackError;
  using oidc::Code;
  struct Case {
    std::string request;
    // No value means that the request is not the awaited redirect, which is different from a
    // CallbackError, where the redirect did arrive but brought no usable code.
    std::optional<oidc::Callback> want;
  };
  auto code = [](std::string c, std::optional<std::string> iss = std::nullopt) {
    return std::optional<oidc::Callback>(Code{std::move(c), std::move(iss)});
  };
  auto error = [](std::string e) { return std::optional<oidc::Callback>(CallbackError{std::move(e)}); };
  // A wrong or missing state outweighs the rest of the query: even an error then gives no value.
  // With the right state, error beats code, and an absent or empty code becomes no_code. The first
  // of two equal names counts, so code=first&code=second yields first. Method and path must match
  // exactly, while the HTTP version may be missing.
  const std::vector<Case> cases = {
      {"GET /callback?code=abc&state=S-123 HTTP/1.1\r\nHost: x\r\n\r\n", code("abc")},
      {"GET /callback?state=S-123&code=a%2Bb+c&iss=https%3A%2F%2Fauth HTTP/1.1\r\n", code("a+b c", "https://auth")},
      {"GET /callback?code=first&code=second&state=S-123&state=other HTTP/1.1", code("first")},
      {"GET /callback?code=abc&state=S-123", code("abc")},
      {"GET /callback?state=S-123&error=access_denied&code=abc HTTP/1.1\r\n", error("access_denied")},
      {"GET /callback?state=S-123 HTTP/1.1\r\n", error("no_code")},
      {"GET /callback?state=S-123&code= HTTP/1.1\r\n", error("no_code")},
      {"POST /callback?code=abc&state=S-123 HTTP/1.1\r\n", std::nullopt},
      {"GET /callback/?code=abc&state=S-123 HTTP/1.1\r\n", std::nullopt},
      {"GET /favicon.ico HTTP/1.1\r\n", std::nullopt},
      {"GET /callback?code=abc&state=S-12 HTTP/1.1\r\n", std::nullopt},
      {"GET /callback?code=abc HTTP/1.1\r\n", std::nullopt},
      {"GET /callback?error=access_denied&state=wrong HTTP/1.1\r\n", std::nullopt},
      {"get /callback?code=abc&state=S-123 HTTP/1.1\r\n", std::nullopt},
      {"GET  /callback?code=abc&state=S-123 HTTP/1.1\r\n", std::nullopt},
      {"GET", std::nullopt},
      {"", std::nullopt},
      {"\r\nGET /callback?code=abc&state=S-123 HTTP/1.1\r\n", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = oidc::read_callback(c.request, s);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.request;
    if (!got) continue;
    // Comparing the kinds first keeps the std::get calls below from throwing bad_variant_access
    // when a code came back in place of an error, or the other way round.
    ASSERT_EQ(got->index(), c.want->index()) << c.request;
    if (auto* g = std::get_if<Code>(&*got)) {
      EXPECT_EQ(g->code, std::get<Code>(*c.want).code) << c.request;
      EXPECT_EQ(g->iss, std::get<Code>(*c.want).iss) << c.request;
    } else {
      EXPECT_EQ(std::get<CallbackError>(*got).error, std::get<CallbackError>(*c.want).error) << c.request;
    }
  }
}

TEST(Redirect, IssuerParameter) {
  // The issuer is compared as exact text, so one trailing slash is a mismatch. An issuer that
  // announced the parameter must send it; a silent one may leave it out, but a different value
  // still fails.
  oidc::Discovery announced = discovery_at("https://auth.example");
  announced.authorization_response_iss_parameter_supported = true;
  oidc::Discovery silent = discovery_at("https://auth.example");
  EXPECT_TRUE(oidc::issuer_matches(announced, std::string("https://auth.example")));
  EXPECT_FALSE(oidc::issuer_matches(announced, std::string("https://auth.example/")));
  EXPECT_FALSE(oidc::issuer_matches(announced, std::nullopt));
  EXPECT_TRUE(oidc::issuer_matches(silent, std::nullopt));
  EXPECT_FALSE(oidc::issuer_matches(silent, std::string("https://other")));
}

TEST(TokenAnswer, OptionalFieldsAndStrictTypes) {
  auto ok = oidc::parse_tokens(json{{"access_token", "a"}});
  ASSERT_TRUE(ok);
  EXPECT_FALSE(ok->expires_in || ok->refresh_token || ok->id_token);
  auto full = oidc::parse_tokens(json{{"access_token", "a"}, {"expires_in", 3600}, {"refresh_token", "r"},
                                      {"id_token", "i"}, {"scope", "x"}});
  ASSERT_TRUE(full);
  EXPECT_EQ(full->expires_in, 3600u);
  // Null in an optional field is accepted, unlike a value of the wrong type such as the id_token
  // of 5 below.
  EXPECT_TRUE(oidc::parse_tokens(json{{"access_token", "a"}, {"refresh_token", nullptr}}));
  // This is 2^64 - 1, so the lifetime has to stay an unsigned 64-bit number all the way. Code that
  // adds it to a time must allow for overflow.
  EXPECT_EQ(oidc::parse_tokens(json{{"access_token", "a"}, {"expires_in", 18446744073709551615ull}})->expires_in,
            18446744073709551615ull);
  // Nothing is converted to fit: a fractional, negative or quoted lifetime fails the whole answer,
  // even though the access token beside it is fine.
  for (const json& bad : {json(nullptr), json("a"), json{{"access_token", 1}}, json{{"token", "a"}},
                          json{{"access_token", "a"}, {"expires_in", 3600.5}},
                          json{{"access_token", "a"}, {"expires_in", -1}},
                          json{{"access_token", "a"}, {"expires_in", "3600"}},
                          json{{"access_token", "a"}, {"id_token", 5}}}) {
    EXPECT_FALSE(oidc::parse_tokens(bad)) << bad;
  }
}

TEST(TokenClaims, JwtPayloadSegments) {
  std::string payload = fakes::b64url(R"({"a":1})");
  // Only the middle segment is decoded: a lone h is not valid base64url, yet it does no harm as a
  // header. The signature may be absent altogether, and the payload may be an array as well as an
  // object, so callers must check the shape themselves.
  EXPECT_EQ(oidc::jwt_payload("h." + payload + ".s"), json({{"a", 1}}));
  EXPECT_EQ(oidc::jwt_payload("h." + payload), json({{"a", 1}}));
  EXPECT_EQ(oidc::jwt_payload("." + fakes::b64url("[1,2]") + "."), json({1, 2}));
  // In turn: no dots at all, a padded payload, characters outside the alphabet, valid base64url
  // around broken JSON, and an empty payload.
  for (const std::string& bad : std::vector<std::string>{"opaque-token", "h." + payload + "=.s", "h.%%%.s",
                                                         "h." + fakes::b64url("{x") + ".s", "h..s"}) {
    EXPECT_FALSE(oidc::jwt_payload(bad)) << bad;
  }
}

TEST(TokenClaims, IdTokenChecks) {
  const std::int64_t now = 1'700'000'000;
  const std::string iss = "https://auth.example";
  // In a merge patch null removes a key, so {"exp", nullptr} tests a missing claim and not a null
  // one. An array replaces the old value as a whole.
  auto with = [&](json patch) {
    json c = good_claims(now);
    c.merge_patch(patch);
    return id_token(c);
  };
  auto good = oidc::identity_from_id_token(with(json::object()), iss, std::string("n-1"), now);
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, (oidc::Identity{"u-1", "小林", "k@example.com", {"user", "admin"}}));

  struct Case {
    const char* what;
    json patch;
    // No value switches the nonce check off, as for tokens that come from a refresh. With a value
    // given, a token without a nonce claim fails.
    std::optional<std::string> nonce;
    bool passes;
  };
  // The leeway is 30 seconds and includes its end: exp = now - 30 still passes, now - 31 does not.
  // 9223372036854775808 is one more than a signed 64-bit number holds and must be refused, not
  // wrapped to a negative time. The audience may be a string or an array that contains tavelo.
  const std::vector<Case> cases = {
      {"expired 29 s ago", {{"exp", now - 29}}, "n-1", true},
      {"expired 30 s ago", {{"exp", now - 30}}, "n-1", true},
      {"expired 31 s ago", {{"exp", now - 31}}, "n-1", false},
      {"exp at the 64-bit limit", {{"exp", LLONG_MAX}}, "n-1", true},
      {"exp past the 64-bit limit", {{"exp", 9223372036854775808ull}}, "n-1", false},
      {"exp far in the past", {{"exp", LLONG_MIN}}, "n-1", false},
      {"exp with a fraction", {{"exp", static_cast<double>(now) + 0.5}}, "n-1", false},
      {"exp as text", {{"exp", std::to_string(now + 60)}}, "n-1", false},
      {"no exp", {{"exp", nullptr}}, "n-1", false},
      {"aud among others", {{"aud", {"other", "tavelo"}}}, "n-1", true},
      {"aud of someone else", {{"aud", "other"}}, "n-1", false},
      {"aud array without us", {{"aud", {"other", 1}}}, "n-1", false},
      {"issuer with a trailing slash", {{"iss", iss + "/"}}, "n-1", false},
      {"no issuer", {{"iss", nullptr}}, "n-1", false},
      {"another nonce", {{"nonce", "n-2"}}, "n-1", false},
      {"no nonce claim", {{"nonce", nullptr}}, "n-1", false},
      {"nonce not looked at on refresh", {{"nonce", "whatever"}}, std::nullopt, true},
      {"empty sub", {{"sub", ""}}, "n-1", false},
      {"sub not text", {{"sub", 42}}, "n-1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(oidc::identity_from_id_token(with(c.patch), iss, c.nonce, now).ok(), c.passes) << c.what;
  }
  // Near the clock's own limit the leeway arithmetic must not wrap.
  EXPECT_FALSE(oidc::identity_from_id_token(with({{"exp", LLONG_MIN}}), iss, std::string("n-1"), LLONG_MAX));
  EXPECT_TRUE(oidc::identity_from_id_token(with({{"exp", LLONG_MAX}}), iss, std::string("n-1"), LLONG_MAX));

  // Claims that only describe the user never fail the sign-in: a name or email of the wrong type,
  // or a missing one, becomes empty. A bare "admin" is not taken for a list of one role, so it
  // grants nothing.
  auto odd = oidc::identity_from_id_token(with({{"name", 5}, {"email", nullptr}, {"roles", "admin"}}), iss,
                                          std::string("n-1"), now);
  ASSERT_TRUE(odd);
  EXPECT_EQ(*odd, (oidc::Identity{"u-1", "", "", {}}));
  EXPECT_FALSE(oidc::identity_from_id_token("not-a-jwt", iss, std::nullopt, now));
}

TEST(TokenClaims, RolesOfAccessTokens) {
  // A token that cannot be read gives no value, while a readable one without roles gives an empty
  // list. Callers can therefore tell unknown roles from none.
  EXPECT_FALSE(oidc::roles_in_access_token("opaque-at-1"));
  EXPECT_EQ(oidc::roles_in_access_token(fakes::jwt({{"sub", "u"}})), std::vector<std::string>{});
  EXPECT_EQ(oidc::roles_in_access_token(fakes::jwt({{"roles", {"admin", 1, "user"}}})),
            (std::vector<std::string>{"admin", "user"}));
}

// ---- against servers ---------------------------------------------------------------

class OidcServer : public ::testing::Test {
 protected:
  // A failed ASSERT leaves the test body at once, skipping a reset written further down. TearDown
  // still runs, so the scale is back at 1 for the next test.
  void TearDown() override { http::testing::set_time_scale(1); }
};

TEST_F(OidcServer, DiscoveryOutcomes) {
  fakes::FakeProvider provider;
  auto good = oidc::discover(provider.issuer());
  ASSERT_TRUE(good);
  EXPECT_EQ(good->token_endpoint, provider.issuer() + "/token");
  EXPECT_TRUE(good->authorization_response_iss_parameter_supported);

  struct Case {
    const char* what;
    int status;
    std::optional<std::string> body;
    OidcError want;
  };
  const std::string iss = provider.issuer();
  // Varies only the issuer and the token endpoint and keeps the rest acceptable, so that a refusal
  // has a single cause.
  auto doc = [&](const std::string& issuer, const std::string& token) {
    return json{{"issuer", issuer}, {"authorization_endpoint", iss + "/authorize"}, {"token_endpoint", token}}
        .dump();
  };
  // An error status means Unavailable here, even 404, whereas the token endpoint's 4xx answers
  // count as Rejected. A document that arrives but cannot be accepted is Invalid; its issuer must
  // equal the requested one to the character.
  const std::vector<Case> cases = {
      {"404", 404, std::nullopt, OidcError::Unavailable},
      {"503", 503, std::nullopt, OidcError::Unavailable},
      {"issuer with a trailing slash", 200, doc(iss + "/", iss + "/token"), OidcError::Invalid},
      {"another issuer", 200, doc("https://auth.oskerra.com", iss + "/token"), OidcError::Invalid},
      {"token endpoint over plain http elsewhere", 200, doc(iss, "http://tokens.example/token"), OidcError::Invalid},
      {"repeated key", 200, R"({"issuer":")" + iss + R"(","issuer":")" + iss + R"(","authorization_endpoint":"a","token_endpoint":"t"})",
       OidcError::Invalid},
      {"not JSON", 200, std::string("<html>"), OidcError::Invalid},
  };
  for (const auto& c : cases) {
    provider.set([&](auto& s) {
      s.discovery_status = c.status;
      s.discovery_body = c.body;
    });
    auto got = oidc::discover(provider.issuer());
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error(), c.want) << c.what;
  }
  auto nobody = oidc::discover(fakes::closed_origin());
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.error(), OidcError::Unavailable);
  // Rejected and Invalid share one message, so the user sees only whether the service was out of
  // reach or the sign-in did not complete.
  EXPECT_EQ(oidc::message(OidcError::Unavailable), "登入服務暫時無法使用，請稍後再試");
  EXPECT_EQ(oidc::message(OidcError::Rejected), "登入沒有完成，請再試一次");
  EXPECT_EQ(oidc::message(OidcError::Invalid), "登入沒有完成，請再試一次");
}

TEST_F(OidcServer, TokenEndpointFailureClasses) {
  fakes::FakeServer server;
  auto d = discovery_at(server.origin());
  struct Case {
    const char* what;
    fakes::Answer answer;
    std::optional<OidcError> want;
  };
  // The status decides first: 3xx and 4xx are Rejected and 5xx is Unavailable, whatever the body
  // holds. Only a 200 has its body judged, and an unusable or truncated one is Invalid. Following
  // the redirect would hand the refresh token to another address.
  std::vector<Case> cases = {
      {"success", fakes::Answer::json({{"access_token", "a"}, {"expires_in", 60}}), std::nullopt},
      {"400 with an error code", fakes::Answer::json({{"error", "invalid_grant"}}, 400), OidcError::Rejected},
      {"401", fakes::Answer::text(401, ""), OidcError::Rejected},
      {"302 is not followed", fakes::Answer::redirect("https://elsewhere"), OidcError::Rejected},
      {"500", fakes::Answer::json({{"error", "x"}}, 500), OidcError::Unavailable},
      {"503 with HTML", fakes::Answer::text(503, "<html>busy</html>", "text/html"), OidcError::Unavailable},
      {"200 that is not JSON", fakes::Answer::text(200, "<html>", "text/html"), OidcError::Invalid},
      {"200 with a fractional lifetime", fakes::Answer::json({{"access_token", "a"}, {"expires_in", 3600.5}}),
       OidcError::Invalid},
      {"200 cut short", fakes::Answer::cut(200), OidcError::Invalid},
  };
  for (auto& c : cases) {
    server.then("/token", c.answer);
    auto got = oidc::refresh(d, "rt", "https://api.example");
    if (!c.want) {
      EXPECT_TRUE(got) << c.what;
      continue;
    }
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error(), *c.want) << c.what;
  }

  http::testing::set_time_scale(0.01);  // 90 s becomes 0.9 s
  // The answer comes after 3 s, well past the shortened limit of 0.9 s, so the request has to end
  // by timing out. That counts as Unavailable, like a server that cannot be reached.
  server.then("/token", fakes::Answer::json({{"access_token", "a"}}).after(std::chrono::seconds(3)));
  auto slow = oidc::refresh(d, "rt", "https://api.example");
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(), OidcError::Unavailable);
  // Put back here and not left to TearDown, so that the connection failure below is not judged
  // under the shortened limit.
  http::testing::set_time_scale(1);

  auto nobody = oidc::refresh(discovery_at(fakes::closed_origin()), "rt", "https://api.example");
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.error(), OidcError::Unavailable);
}

TEST_F(OidcServer, FormsAreSentInOrderWithSpacesAsPlus) {
  fakes::FakeServer server;
  server.on("/token", fakes::Answer::json({{"access_token", "a"}}));
  server.on("/revoke", fakes::Answer::text(200, ""));
  auto d = discovery_at(server.origin());
  // The fields are state, nonce, verifier and redirect address. The space in the verifier could
  // not occur in a real one; it is there to show up as + in the body.
  oidc::SignIn s{"st", "no", "ver ifier", "http://127.0.0.1:5/callback"};
  ASSERT_TRUE(oidc::exchange_code(d, s, "c/1", "https://api.example"));
  ASSERT_TRUE(oidc::refresh(d, "r t", "https://api.example"));
  oidc::revoke(d, "r t");
  // Without a revocation endpoint revoke must send nothing, which is why three requests are
  // expected below after four calls and not a fourth to some guessed address.
  d.revocation_endpoint.reset();
  oidc::revoke(d, "never sent");

  auto got = server.received();
  ASSERT_EQ(got.size(), 3u);
  // Bodies are compared as raw text, which fixes the order of the fields as well as their
  // escaping: c/1 has to arrive as c%2F1.
  EXPECT_EQ(got[0].body,
            "grant_type=authorization_code&client_id=tavelo&code=c%2F1&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%"
            "2Fcallback&code_verifier=ver+ifier&resource=https%3A%2F%2Fapi.example");
  EXPECT_EQ(got[1].body, "grant_type=refresh_token&client_id=tavelo&refresh_token=r+t&resource=https%3A%2F%2Fapi.example");
  EXPECT_EQ(got[2].path, "/revoke");
  // Revocation names the client and the kind of token but carries no resource, unlike the two
  // token requests.
  EXPECT_EQ(got[2].body, "token=r+t&token_type_hint=refresh_token&client_id=tavelo");
  for (const auto& r : got) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
  }
}
