/*
 * Runs the account code end to end against a fake identity provider, a fake API and a fake
 * browser. The fixture holds one state over a session file in a temporary folder; a test flips
 * switches on the fakes, calls the state, then reads what the fakes received and what the file
 * holds. Replacing the state while the file stays stands for a restart of the program. Sign-in
 * blocks until the browser comes back, so tests that interrupt it run it on a second thread.
 * Limits and time scale are process-wide, so the fixture puts them back after each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <sstream>

#include "account.hpp"
#include "fakes/account_api.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/oidc_provider.hpp"
#include "fw/headless.hpp"
#include "http.hpp"
#include "invoke_handler.hpp"
#include "session_file.hpp"
#include "testing/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

using testing_files::read_file;
using testing_files::TempDir;

const std::string kAgain = "登入沒有完成，請再試一次";
const std::string kUnavailable = "登入服務暫時無法使用，請稍後再試";
const std::string kSignInFirst = "請先登入 oskerra 帳號";

// True if something accepts a connection on the port. After a sign-in it has to be false, which
// shows that the listener was closed.
bool port_open(int port) {
  int fd = fakes::connect_loopback(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The page the loopback listener answers with.
std::string page(const std::string& sentence) {
  // Compared byte for byte with the listener's reply, so a change to the page must be made in both
  // places.
  return "<!DOCTYPE html><html lang=\"zh-Hant\"><meta charset=\"utf-8\"><meta name=\"viewport\" "
         "content=\"width=device-width\"><title>Tavelo</title><p style=\"font:16px sans-serif;margin:3em;"
         "text-align:center\">" +
         sentence + "</p></html>";
}

std::string head(const std::string& status, std::size_t length) {
  // length is the body size in bytes, not characters: each Chinese character of the page takes
  // three in UTF-8.
  return "HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(length) + "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n";
}

// session.json whose saves fail while `fail` is set.
class FlakyStore : public account::SessionStore {
 public:
  // The flag is shared with the fixture, which can switch it after the store has moved into the
  // state.
  FlakyStore(fs::path path, std::shared_ptr<std::atomic<bool>> fail) : file_(std::move(path)), fail_(std::move(fail)) {}
  tavelo::Result<std::optional<std::string>> load() override { return file_.load(); }
  tavelo::Status save(std::string_view bytes) override {
    // Fails before the file is touched, so the previous session stays on disk.
    if (*fail_) return tavelo::err("無法保存登入資料：No space left on device");
    return file_.save(bytes);
  }
  tavelo::Status clear() override { return file_.clear(); }

 private:
  session_file::SessionFile file_;
  std::shared_ptr<std::atomic<bool>> fail_;
};

class AccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // First the whole wait for the redirect, then the time a silent connection may take. Short
    // enough to end a hanging test, long enough for the fakes.
    account::testing::set_sign_in_limits(60s, 5s);
    fresh_state();
  }
  void TearDown() override {
    // Ends a sign-in that a failed test may have left waiting.
    account::account_login_cancel();
    account::testing::set_sign_in_limits(900s, 5s);
    http::testing::set_time_scale(1);
  }

  // A new process's state: nothing loaded, nothing cached.
  void fresh_state() {
    // The session file is not removed, so a session kept earlier is there to be loaded by the new
    // state.
    state = std::make_unique<account::AccountState>(std::make_unique<FlakyStore>(file(), fail_saves));
  }
  fs::path file() const { return dir.path() / "session.json"; }

  // Signed in as the provider's user without the browser.
  std::string seed_session(std::vector<std::string> roles = {"user"}, std::string rt = "") {
    // A caller may pass a refresh token the provider never issued, to have it refused later; by
    // default the provider issues one that works.
    if (rt.empty()) rt = provider.issue_refresh_token();
    auto g = state->lock();
    // Loaded first, so that the one read of the store is done before the session is put in place.
    state->load(*g);
    EXPECT_TRUE(state->keep(g->session, account::Session{rt, {"user-1", "小林", "kobayashi@example.com", roles}}));
    return rt;
  }
  std::string stored_refresh_token() const {
    auto s = account::decode_session(read_file(file()));
    return s ? s->refresh_token : "";
  }
  std::string live_refresh_token() {
    auto g = state->lock();
    return g->session ? g->session->refresh_token : "";
  }
  void reset_provider() {
    provider.set([](fakes::FakeProvider::Switches& s) { s = fakes::FakeProvider::Switches(); });
  }

  TempDir dir;
  fakes::FakeProvider provider;
  // Asks the provider for the roles behind a token. Members are destroyed in reverse order, so the
  // provider outlives the API that calls into it.
  fakes::FakeApi api{[this](const std::string& token) { return provider.roles_of(token); }};
  std::shared_ptr<std::atomic<bool>> fail_saves = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<account::AccountState> state;
};

class SignIn : public AccountTest {};
class AccessToken : public AccountTest {};
class AccountRequest : public AccountTest {};
class SignOut : public AccountTest {};
class AccountCommands : public AccountTest {};

}  // namespace

// ---- sign-in ------------------------------------------------------------------------

TEST_F(SignIn, HappyPathStoresTheSessionAndAnswersTheBrowser) {
  fakes::FakeBrowser browser;
  auto r = account::sign_in(*state, browser.opener());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (account::Account{"小林", "kobayashi@example.com", false}));

  auto auths = provider.authorizations();
  ASSERT_EQ(auths.size(), 1u);
  std::vector<std::string> names;
  for (const auto& [k, v] : auths[0]) names.push_back(k);
  // The order counts too, not just the set of parameters.
  EXPECT_EQ(names, (std::vector<std::string>{"client_id", "response_type", "scope", "redirect_uri", "state", "nonce",
                                             "code_challenge", "code_challenge_method", "prompt", "resource"}));
  auto q = fakes::form_map(browser.opened().at(0).substr(browser.opened().at(0).find('?') + 1));
  const int port = browser.loopback_port();
  EXPECT_EQ(q["client_id"], "tavelo");
  EXPECT_EQ(q["response_type"], "code");
  EXPECT_EQ(q["scope"], "openid email profile roles offline_access tavelo");
  EXPECT_EQ(q["redirect_uri"], "http://127.0.0.1:" + std::to_string(port) + "/callback");
  // 43 characters are what 32 bytes give in base64url without padding: 256 bits at 6 per
  // character, rounded up.
  EXPECT_EQ(q["state"].size(), 43u);
  EXPECT_EQ(q["nonce"].size(), 43u);
  EXPECT_EQ(q["code_challenge_method"], "S256");
  EXPECT_EQ(q["prompt"], "consent");
  EXPECT_EQ(q["resource"], api.origin());

  auto forms = provider.token_forms();
  ASSERT_EQ(forms.size(), 1u);
  std::map<std::string, std::string> f(forms[0].begin(), forms[0].end());
  EXPECT_EQ(f["grant_type"], "authorization_code");
  EXPECT_EQ(f["redirect_uri"], q["redirect_uri"]);
  EXPECT_EQ(f["resource"], api.origin());
  EXPECT_EQ(f["code_verifier"].size(), 43u);
  // PKCE with S256: the challenge sent through the browser is the hash of the verifier that only
  // the token request reveals.
  EXPECT_EQ(fakes::sha256_b64url(f["code_verifier"]), q["code_challenge"]);

  // The sign-in can return before the browser has read its page, so the pages are looked at only
  // after this wait.
  ASSERT_TRUE(browser.wait_done());
  auto pages = browser.pages();
  ASSERT_EQ(pages.size(), 1u);
  const std::string body = page("已收到登入結果，可以回到 Tavelo。");
  EXPECT_EQ(pages[0].reply.head, head("200 OK", body.size()));
  EXPECT_EQ(pages[0].reply.body, body);
  EXPECT_FALSE(port_open(port));

  const std::string rt = stored_refresh_token();
  EXPECT_TRUE(provider.refresh_valid(rt));
  // Only the refresh token varies from run to run; the rest of the file is compared literally.
  EXPECT_EQ(read_file(file()), R"({"refresh_token":")" + rt +
                                   R"(","identity":{"sub":"user-1","name":"小林","email":"kobayashi@example.com","roles":["user"]}})");
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // Owner read and write only, since the file holds the refresh token.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The access token of the sign-in is used as it is.
  auto save = state->request("GET", "/tavelo/save/", std::nullopt);
  ASSERT_TRUE(save) << save.error();
  EXPECT_EQ(save->status, 200);
  EXPECT_EQ(provider.grants("refresh_token"), 0);
}

TEST_F(SignIn, StrayVisitsGet404AndTheRealRedirectStillCompletes) {
  fakes::FakeBrowser browser;
  // Three visits before the real one: an icon request, a redirect with a foreign state and a POST.
  // None may end the wait, or a stray page could break off the sign-in.
  browser.before = {fakes::FakeBrowser::Visit::Favicon, fakes::FakeBrowser::Visit::WrongState,
                    fakes::FakeBrowser::Visit::Post};
  auto r = account::sign_in(*state, browser.opener());
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(browser.wait_done());
  auto pages = browser.pages();
  ASSERT_EQ(pages.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pages[i].reply.head, head("404 Not Found", page("").size())) << pages[i].target;
    EXPECT_EQ(pages[i].reply.body, page("")) << pages[i].target;
  }
  EXPECT_EQ(pages[3].reply.status, 200);
}

TEST_F(SignIn, ASilentConnectionIsDroppedWithoutAnAnswer) {
  // Only the limit for a silent connection is shortened. The sign-in's own 60 s stay, so the wait
  // goes on after the drop.
  account::testing::set_sign_in_limits(60s, 300ms);
  fakes::FakeBrowser browser;
  browser.before = {fakes::FakeBrowser::Visit::Silent};
  auto r = account::sign_in(*state, browser.opener());
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(browser.wait_done());
  auto pages = browser.pages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].target, "(silent)");
  EXPECT_FALSE(pages[0].reply.answered);
  EXPECT_EQ(pages[1].reply.status, 200);
}

TEST_F(SignIn, CancelEndsTheWaitAndClosesThePort) {
  fakes::FakeBrowser browser;
  browser.follow = false;
  // sign_in blocks until the browser returns, and this browser never follows the address, so it
  // runs on another thread.
  auto waiting = std::async(std::launch::async, [&] { return account::sign_in(*state, browser.opener()); });
  // Cancelling before the sign-in has begun would find nothing to cancel; the opened browser shows
  // that the attempt is under way.
  ASSERT_TRUE(browser.wait_opened());
  const int port = browser.loopback_port();
  account::account_login_cancel();
  auto r = waiting.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "已取消登入");
  EXPECT_FALSE(port_open(port));
  EXPECT_FALSE(fs::exists(file()));
  account::account_login_cancel();  // nothing waits: nothing happens
}

TEST_F(SignIn, ASecondSignInCancelsTheFirst) {
  fakes::FakeBrowser first;
  first.follow = false;
  auto waiting = std::async(std::launch::async, [&] { return account::sign_in(*state, first.opener()); });
  ASSERT_TRUE(first.wait_opened());
  fakes::FakeBrowser second;
  // Starting here is what ends the first attempt; its thread returns the same error as an explicit
  // cancel.
  auto r2 = account::sign_in(*state, second.opener());
  ASSERT_TRUE(r2) << r2.error();
  auto r1 = waiting.get();
  ASSERT_FALSE(r1);
  EXPECT_EQ(r1.error(), "已取消登入");
  EXPECT_NE(first.loopback_port(), second.loopback_port());
}

TEST_F(SignIn, NobodyComingBackTimesOut) {
  account::testing::set_sign_in_limits(200ms, 5s);
  fakes::FakeBrowser browser;
  browser.follow = false;
  auto r = account::sign_in(*state, browser.opener());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "等待登入逾時，請再試一次");
  EXPECT_FALSE(port_open(browser.loopback_port()));
}

TEST_F(SignIn, RedirectOutcomes) {
  using Sw = fakes::FakeProvider::Switches;
  using Iss = fakes::FakeProvider::Iss;
  struct Case {
    const char* what;
    std::function<void(Sw&)> change;
    std::optional<std::string> error;  // none: signed in
    std::string sentence;
  };
  // The page reflects only what the redirect itself says: an error or a missing code gets a
  // failure sentence. The issuer is judged apart from that, so with a wrong one the browser still
  // reads that the result arrived while sign_in reports a failure. A missing issuer is refused
  // only if the provider announced it would send one.
  const std::vector<Case> cases = {
      {"consent refused", [](Sw& s) { s.authorize_error = "access_denied"; }, "登入已取消",
       "登入已取消，可以回到 Tavelo。"},
      {"another error", [](Sw& s) { s.authorize_error = "server_error"; }, kAgain,
       "登入沒有完成，請回到 Tavelo 再試一次。"},
      {"no code", [](Sw& s) { s.omit_code = true; }, kAgain, "登入沒有完成，請回到 Tavelo 再試一次。"},
      {"announced iss missing", [](Sw& s) { s.iss = Iss::Omit; }, kAgain, "已收到登入結果，可以回到 Tavelo。"},
      {"iss of another server", [](Sw& s) { s.iss = Iss::Wrong; }, kAgain, "已收到登入結果，可以回到 Tavelo。"},
      {"no iss and none announced",
       [](Sw& s) {
         s.iss = Iss::Omit;
         s.announce_iss = false;
       },
       std::nullopt, "已收到登入結果，可以回到 Tavelo。"},
  };
  for (const auto& c : cases) {
    reset_provider();
    provider.set(c.change);
    fresh_state();  // the discovery document is cached per process
    // The provider's counters run on through all cases, so only the difference tells.
    const int grants_before = provider.grants("authorization_code");
    fakes::FakeBrowser browser;
    auto r = account::sign_in(*state, browser.opener());
    if (c.error) {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error(), *c.error) << c.what;
      // A refused redirect must not spend its code at the token endpoint.
      EXPECT_EQ(provider.grants("authorization_code"), grants_before) << c.what;
    } else {
      EXPECT_TRUE(r) << c.what << ": " << r.error();
    }
    ASSERT_TRUE(browser.wait_done());
    ASSERT_EQ(browser.pages().size(), 1u) << c.what;
    EXPECT_EQ(browser.pages()[0].reply.body, page(c.sentence)) << c.what;
  }
}

TEST_F(SignIn, TokenAndIdTokenFailuresStoreNothing) {
  using Sw = fakes::FakeProvider::Switches;
  const auto now = fakes::unix_now();
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string error;
  };
  // These build the arrange step of a case: the provider is changed when the case runs, not while
  // the table is filled. The values are captured by copy because the parameters are gone by then.
  auto patch = [&](json p) { return [this, p] { provider.set([&](Sw& s) { s.token_patch = p; }); }; };
  auto claims = [&](json p) { return [this, p] { provider.set([&](Sw& s) { s.id_claims = p; }); }; };
  auto once = [&](fakes::Answer a) { return [this, a] { provider.token_answer_once(a); }; };
  const std::vector<Case> cases = {
      {"token endpoint 503", once(fakes::Answer::text(503, "busy")), kUnavailable},
      {"token endpoint refuses", once(fakes::Answer::json({{"error", "invalid_grant"}}, 400)), kAgain},
      {"answer not JSON", once(fakes::Answer::text(200, "<html>", "text/html")), kAgain},
      {"fractional lifetime", patch({{"expires_in", 3600.5}}), kAgain},
      {"no ID token", patch({{"id_token", nullptr}}), kAgain},
      {"no refresh token", patch({{"refresh_token", nullptr}}), kAgain},
      {"ID token for another attempt", claims({{"nonce", "someone-else"}}), kAgain},
      {"ID token for another client", claims({{"aud", "other-app"}}), kAgain},
      {"ID token expired 31 s ago", claims({{"exp", now - 31}}), kAgain},
      {"ID token of another issuer", claims({{"iss", "https://auth.oskerra.com"}}), kAgain},
      {"ID token without a subject", claims({{"sub", ""}}), kAgain},
      {"token endpoint too slow",
       [this] {
         http::testing::set_time_scale(0.01);  // 90 s becomes 0.9 s
         provider.set([](Sw& s) { s.token_delay = 3s; });
       },
       kUnavailable},
  };
  for (const auto& c : cases) {
    reset_provider();
    // The slow case changes the time scale, and reset_provider does not undo that.
    http::testing::set_time_scale(1);
    c.arrange();
    fakes::FakeBrowser browser;
    auto r = account::sign_in(*state, browser.opener());
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
    // Neither the file nor the memory may hold a session after a failure, whichever step failed.
    EXPECT_FALSE(fs::exists(file())) << c.what;
    EXPECT_FALSE(state->current()) << c.what;
  }
}

TEST_F(SignIn, FailuresBeforeTheBrowserOpens) {
  const std::string iss = provider.issuer();
  // A discovery document with just the three fields the cases vary.
  auto doc = [&](const std::string& issuer, const std::string& authorize, const std::string& token) {
    return json{{"issuer", issuer}, {"authorization_endpoint", authorize}, {"token_endpoint", token}}.dump();
  };
  struct Case {
    const char* what;
    int status;
    std::optional<std::string> body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"discovery 404", 404, std::nullopt, kUnavailable},
      {"issuer with a trailing slash", 200, doc(iss + "/", iss + "/authorize", iss + "/token"), kAgain},
      {"token endpoint without TLS", 200, doc(iss, iss + "/authorize", "http://tokens.example/token"), kAgain},
      {"authorization endpoint not an address", 200, doc(iss, "https://exa mple.com/authorize", iss + "/token"),
       "無法建立登入網址"},
  };
  // All cases use one state, so a failed discovery must not be remembered: after the 404, the
  // second case gets its own error only if the document is fetched again.
  for (const auto& c : cases) {
    provider.set([&](auto& s) {
      s.discovery_status = c.status;
      s.discovery_body = c.body;
    });
    fakes::FakeBrowser browser;
    auto r = account::sign_in(*state, browser.opener());
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
    EXPECT_TRUE(browser.opened().empty()) << c.what;
  }
  reset_provider();
  // Drops a document cached from the cases, so that this attempt starts from the provider's normal
  // one and gets as far as the opener.
  fresh_state();
  auto no_browser = account::sign_in(*state, [](const std::string&) { return tavelo::err("無法開啟瀏覽器"); });
  ASSERT_FALSE(no_browser);
  EXPECT_EQ(no_browser.error(), "無法開啟瀏覽器");
}

TEST_F(SignIn, SigningInAgainReplacesTheSessionAndRevokesTheOldToken) {
  fakes::FakeBrowser first;
  ASSERT_TRUE(account::sign_in(*state, first.opener()));
  const std::string old_rt = stored_refresh_token();
  // Name and role change between the sign-ins, so that the result shows the new session and not
  // the old.
  provider.set([](auto& s) {
    s.user.name = "大林";
    s.user.roles = {"admin"};
  });
  fakes::FakeBrowser second;
  auto r = account::sign_in(*state, second.opener());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (account::Account{"大林", "kobayashi@example.com", true}));
  EXPECT_NE(stored_refresh_token(), old_rt);
  auto revoked = provider.revocations();
  ASSERT_EQ(revoked.size(), 1u);
  // The whole form is compared: the old refresh token, its kind and the client, nothing else.
  EXPECT_EQ(revoked[0], (std::map<std::string, std::string>{
                            {"token", old_rt}, {"token_type_hint", "refresh_token"}, {"client_id", "tavelo"}}));
  EXPECT_EQ(state->current(), r.value());
}

TEST_F(SignIn, AFailedSaveKeepsThePreviousSessionAndRevokesTheNewToken) {
  fakes::FakeBrowser first;
  ASSERT_TRUE(account::sign_in(*state, first.opener()));
  const std::string before = read_file(file());
  const std::string old_rt = stored_refresh_token();

  provider.set([](auto& s) { s.user.name = "大林"; });
  *fail_saves = true;
  fakes::FakeBrowser second;
  auto r = account::sign_in(*state, second.opener());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "無法保存登入資料：No space left on device");

  EXPECT_EQ(read_file(file()), before);
  EXPECT_EQ(state->current()->name, "小林");
  EXPECT_EQ(live_refresh_token(), old_rt);
  auto revoked = provider.revocations();
  ASSERT_EQ(revoked.size(), 1u);
  // The token from the second sign-in was not kept, so it is the one revoked, and the old one
  // keeps working.
  EXPECT_NE(revoked[0]["token"], old_rt);
  EXPECT_TRUE(provider.refresh_valid(old_rt));

  *fail_saves = false;
  auto save = state->request("GET", "/tavelo/save/", std::nullopt);
  ASSERT_TRUE(save) << save.error();
  EXPECT_EQ(save->status, 200);
}

// ---- access tokens --------------------------------------------------------------------

TEST_F(AccessToken, CachedTokenIsUsedWhileMoreThanAMinuteRemains) {
  seed_session();
  struct Case {
    std::chrono::seconds left;
    bool force;
    bool renewed;
  };
  // 61 s and 59 s lie on either side of the 60 s margin, with one second to spare for the call
  // itself. The last case has an hour left and is renewed only because force is set.
  for (const Case& c : {Case{61s, false, false}, Case{59s, false, true}, Case{3600s, true, true}}) {
    {
      auto g = state->lock();
      g->access = account::AccessToken{"cached-token", std::chrono::steady_clock::now() + c.left};
    }
    const int before = provider.grants("refresh_token");
    auto got = state->access_token(c.force);
    ASSERT_TRUE(std::holds_alternative<std::string>(got)) << c.left.count();
    EXPECT_EQ(std::get<std::string>(got) != "cached-token", c.renewed) << c.left.count();
    EXPECT_EQ(provider.grants("refresh_token") - before, c.renewed ? 1 : 0) << c.left.count();
  }
}

TEST_F(AccessToken, LifetimesFromTheAnswer) {
  seed_session();
  struct Case {
    // A json value and not a number, because null and the largest 64-bit values have to be sent as
    // they are.
    json expires_in;
    bool reused;
  };
  // A lifetime inside the margin is renewed at once; a missing one lasts 600 s;
  // an absurd one must neither overflow nor be read as already expired.
  for (const Case& c : {Case{30, false}, Case{nullptr, true}, Case{3600, true}, Case{18446744073709551615ull, true},
                        Case{9223372036854775807ll, true}}) {
    provider.set([&](auto& s) { s.refresh_patch = {{"expires_in", c.expires_in}}; });
    // Forced, to obtain a token whose lifetime comes from the patched answer.
    auto first = state->access_token(true);
    ASSERT_TRUE(std::holds_alternative<std::string>(first)) << c.expires_in;
    // Counted after the forced refresh, so the difference is what the unforced call adds: 1 for a
    // lifetime of 30 s, 0 for the others.
    const int before = provider.grants("refresh_token");
    auto second = state->access_token(false);
    ASSERT_TRUE(std::holds_alternative<std::string>(second)) << c.expires_in;
    EXPECT_EQ(std::get<std::string>(second) == std::get<std::string>(first), c.reused) << c.expires_in;
    EXPECT_EQ(provider.grants("refresh_token") - before, c.reused ? 0 : 1) << c.expires_in;
  }
}

TEST_F(AccessToken, ParallelRequestsCauseOneRefresh) {
  seed_session();
  // Keeps the first refresh open long enough for the second request to arrive while it runs;
  // without the delay the two could simply follow each other.
  provider.set([](auto& s) { s.token_delay = 300ms; });
  auto a = std::async(std::launch::async, [&] { return state->request("GET", "/tavelo/save/", std::nullopt); });
  auto b = std::async(std::launch::async, [&] { return state->request("GET", "/tavelo/save/", std::nullopt); });
  auto ra = a.get();
  auto rb = b.get();
  ASSERT_TRUE(ra) << ra.error();
  ASSERT_TRUE(rb) << rb.error();
  EXPECT_EQ(ra->status, 200);
  EXPECT_EQ(rb->status, 200);
  // The request that comes second has to use the token of the refresh already running. With
  // rotation, a refresh of its own could present a token that was just replaced.
  EXPECT_EQ(provider.grants("refresh_token"), 1);
}

TEST_F(AccessToken, WhatARefreshAnswerChanges) {
  // No new refresh token: the stored one stays.
  std::string rt = seed_session();
  provider.set([](auto& s) { s.rotate = false; });
  ASSERT_TRUE(std::holds_alternative<std::string>(state->access_token(true)));
  EXPECT_EQ(stored_refresh_token(), rt);

  // Roles in a JWT access token replace the stored ones; an opaque one leaves them.
  provider.set([](auto& s) { s.access_roles = std::vector<std::string>{"user"}; });
  // Starts from admin, while the provider's token names only user, so a loss of the role is
  // visible.
  seed_session({"admin"});
  ASSERT_TRUE(std::holds_alternative<std::string>(state->access_token(true)));
  EXPECT_FALSE(state->status()->isAdmin);
  provider.set([](auto& s) { s.access_roles = std::vector<std::string>{"user", "admin"}; });
  ASSERT_TRUE(std::holds_alternative<std::string>(state->access_token(true)));
  EXPECT_TRUE(state->status()->isAdmin);
  provider.set([](auto& s) { s.access_roles.reset(); });
  ASSERT_TRUE(std::holds_alternative<std::string>(state->access_token(true)));
  EXPECT_TRUE(state->status()->isAdmin);

  // A refreshed ID token updates the identity of the same user.
  provider.set([](auto& s) {
    s.refresh_id_token = true;
    s.refresh_id_claims = {{"name", "小林 花子"}, {"roles", {"user"}}};
  });
  ASSERT_TRUE(std::holds_alternative<std::string>(state->access_token(true)));
  EXPECT_EQ(state->current()->name, "小林 花子");
  EXPECT_EQ(account::decode_session(read_file(file()))->identity.name, "小林 花子");

  // One for another user is refused and changes nothing.
  provider.set([](auto& s) { s.refresh_id_claims = {{"sub", "user-2"}, {"name", "別人"}}; });
  // Read after the switch but before the refresh, as the text the refused answer must leave in
  // place.
  const std::string stored = read_file(file());
  auto other = state->access_token(true);
  ASSERT_TRUE(std::holds_alternative<account::NoAccess>(other));
  EXPECT_EQ(account::no_access_message(std::get<account::NoAccess>(other)), kAgain);
  EXPECT_EQ(state->current()->name, "小林 花子");
  EXPECT_EQ(read_file(file()), stored);
}

TEST_F(AccessToken, ARefusedRefreshSignsOutAndRemovesTheFile) {
  // The provider never issued this token, so its refresh is refused for good rather than failing
  // for the moment.
  seed_session({"user"}, "rt-the-server-forgot");
  auto r = state->request("GET", "/tavelo/save/", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kSignInFirst);
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FALSE(state->status());
  // The refusal comes before the API is called at all.
  EXPECT_TRUE(api.received().empty());
}

TEST_F(AccessToken, OtherRefreshFailuresKeepTheSession) {
  seed_session();
  struct Case {
    fakes::Answer answer;
    std::string error;
  };
  for (const auto& c : {Case{fakes::Answer::text(503, "busy"), kUnavailable},
                        Case{fakes::Answer::text(200, "<html>", "text/html"), kAgain}}) {
    provider.token_answer_once(c.answer);
    auto r = state->request("GET", "/tavelo/save/", std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_TRUE(fs::exists(file()));
    // One set answer serves one token request, so it is set again before status(), which must name
    // the account even if renewal fails.
    provider.token_answer_once(c.answer);
    EXPECT_EQ(state->status(), (account::Account{"小林", "kobayashi@example.com", false}));
  }
}

TEST_F(AccessToken, ARotatedTokenThatCannotBeSavedIsUsedAndSavedLater) {
  const std::string rt = seed_session();
  *fail_saves = true;
  ::testing::internal::CaptureStderr();
  // No access token is cached yet, so this request refreshes first, and the provider replaces the
  // refresh token while saving fails.
  auto r = state->request("GET", "/tavelo/save/", std::nullopt);
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  // The server has moved on; only memory holds the token that still works.
  EXPECT_FALSE(provider.refresh_valid(rt));
  const std::string rotated = live_refresh_token();
  EXPECT_TRUE(provider.refresh_valid(rotated));
  EXPECT_EQ(stored_refresh_token(), rt);
  EXPECT_NE(log.find("account: session kept in memory"), std::string::npos) << log;
  // The tokens of the fakes start with rt- and at-; neither kind may reach the log.
  EXPECT_EQ(log.find("rt-"), std::string::npos) << log;
  EXPECT_EQ(log.find("at-"), std::string::npos) << log;

  *fail_saves = false;
  ASSERT_TRUE(state->request("GET", "/tavelo/save/", std::nullopt));
  // The file now holds exactly the token that was in memory: the later save did not need another
  // refresh, which would have rotated it again.
  EXPECT_EQ(stored_refresh_token(), rotated);
}

// ---- proxied requests -------------------------------------------------------------------

TEST(AllowList, RefusesBypassesOnTheDecodedPath) {
  // The groups are: the public list with anything added, other routes, dot segments plain and
  // encoded once or more, encoded separators, doubled slashes, control characters, fragments,
  // broken escapes and foreign hosts. The string built with a length of 16 is needed for its zero
  // byte, at which a plain literal would end.
  const std::vector<std::string> refused = {
      "",
      "dict/vocabulary/words",
      "/dict/vocabulary/words/",
      "/dict/vocabulary/words?x=1",
      "/dict/vocabulary/words#top",
      "/dict/vocabulary",
      "/dict/admin/words",
      "/tavelo/save",
      "/tavelo/saves/",
      "/tavelo/updates/latest.json",
      "/tavelo/save/../../admin",
      "/tavelo/save/a/../b",
      "/tavelo/save/..",
      "/tavelo/save/%2e%2e/x",
      "/tavelo/save/%2E%2E/x",
      "/tavelo/save/.%2e/x",
      "/tavelo/save/%2e./x",
      "/tavelo/save/%252e%252e/x",
      "/tavelo/save/./x",
      "/tavelo/save/%2e/x",
      "/tavelo/save/x%2f..%2fy",
      "/tavelo/save/x%2Fy",
      "/dict/admin/words/a%5c..%5cb",
      "/dict/admin/words/a\\b",
      "/dict/admin/words/%5C",
      "/tavelo/save//x",
      "//tavelo/save/",
      "//evil.example/tavelo/save/",
      "/tavelo/save/%2f%2fx",
      "/tavelo/save/x%00",
      "/tavelo/save/x%0d%0aHost:%20evil",
      "/tavelo/save/x\r\nHost: evil",
      std::string("/tavelo/save/x\0y", 16),
      "/tavelo/save/x\ty",
      "/tavelo/save/a b",
      "/tavelo/save/#frag",
      "/tavelo/save/?a=b#c",
      "/tavelo/save/?a b",
      "/tavelo/save/%zz",
      "/tavelo/save/%4",
      "/tavelo/save/?x=%zz",
      "https://evil.example/tavelo/save/",
      "http:/tavelo/save/",
      "@evil.example/tavelo/save/",
      "/tavelo/save/@evil.example",
      "/tavelo/save/x:y",
      "/tavelo/save/日本",
      "/tavelo/save/%25252e%25252e/x",
      "/Dict/vocabulary/words",
      "/dict/admin/words/?q=<script>",
  };
  EXPECT_GE(refused.size(), 40u);
  for (const auto& p : refused) EXPECT_FALSE(account::route_of(p)) << p;

  using account::Route;
  // Counterparts of the refusals: valid escapes, a dot inside a name, and a query on a single word
  // pass. The public list is the only one here that needs no sign-in.
  const std::vector<std::pair<std::string, Route>> allowed = {
      {"/dict/vocabulary/words", Route::PublicList},
      {"/dict/admin/words/", Route::SignedIn},
      {"/dict/admin/words/w-1", Route::SignedIn},
      {"/dict/admin/words/%E6%97%A5%E6%9C%AC", Route::SignedIn},
      {"/dict/admin/words/a%20b", Route::SignedIn},
      {"/dict/admin/words/it's(1)!", Route::SignedIn},
      {"/dict/admin/words/w-1?revision=3", Route::SignedIn},
      {"/dict/admin/words/w-1?revision=2024-01-01T00:00:00Z", Route::SignedIn},
      {"/dict/admin/words/w.1", Route::SignedIn},
      {"/tavelo/save/", Route::SignedIn},
  };
  for (const auto& [p, want] : allowed) {
    auto got = account::route_of(p);
    ASSERT_TRUE(got) << p;
    EXPECT_EQ(*got, want) << p;
  }
}

TEST_F(AccountRequest, RefusalsSendNothing) {
  seed_session();
  struct Case {
    const char* method;
    const char* path;
    std::string error;
  };
  // The last row is wrong in both ways and expects the path error, so the path is checked before
  // the method. Methods are compared with their case: get is not GET.
  for (const auto& c : std::vector<Case>{
           {"GET", "/tavelo/save/%2e%2e/%2e%2e/dict/admin/words/x", "不允許的路徑"},
           {"GET", "/dict/vocabulary/words?page=2", "不允許的路徑"},
           {"get", "/tavelo/save/", "不允許的方法"},
           {"PATCH", "/tavelo/save/", "不允許的方法"},
           {"get", "/etc/passwd", "不允許的路徑"},
       }) {
    auto r = state->request(c.method, c.path, std::nullopt);
    ASSERT_FALSE(r) << c.method << " " << c.path;
    EXPECT_EQ(r.error(), c.error) << c.method << " " << c.path;
  }
  EXPECT_TRUE(api.received().empty());
  EXPECT_EQ(provider.grants("refresh_token"), 0);
}

TEST_F(AccountRequest, EveryEndpointIsReachedExactlyAsAsked) {
  provider.set([](auto& s) { s.user.roles = {"user", "admin"}; });
  seed_session({"user", "admin"});
  api.add_word("日本", 3);
  struct Case {
    const char* method;
    std::string path;
    std::optional<json> body;
    int status;
    json reply;
    bool token;
  };
  // The order matters, since the fake API keeps its state. The word starts at revision 3, the
  // first PUT makes it 4, the second still says 3 and conflicts, and the DELETE names 4. The save
  // goes from 0 to 1 in the same way, and the next PUT with 0 conflicts.
  const std::vector<Case> cases = {
      {"GET", "/dict/vocabulary/words", std::nullopt, 200, nullptr, false},
      {"POST", "/dict/admin/words/", json{{"_id", "水"}, {"forms", json::array()}}, 201, {{"revision", 1}}, true},
      {"PUT", "/dict/admin/words/%E6%97%A5%E6%9C%AC", json{{"revision", 3}, {"forms", json::array()}}, 200,
       {{"revision", 4}}, true},
      {"PUT", "/dict/admin/words/%E6%97%A5%E6%9C%AC", json{{"revision", 3}}, 409, {{"currentRevision", 4}}, true},
      {"DELETE", "/dict/admin/words/%E6%97%A5%E6%9C%AC?revision=4", json(nullptr), 200, {{"ok", true}}, true},
      {"GET", "/tavelo/save/", std::nullopt, 200, {{"revision", 0}, {"data", nullptr}}, true},
      {"PUT", "/tavelo/save/", json{{"revision", 0}, {"data", {{"v", 1}}}}, 200, {{"revision", 1}}, true},
      {"PUT", "/tavelo/save/", json{{"revision", 0}, {"data", {{"v", 2}}}}, 409, {{"error", "conflict"}}, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    auto r = state->request(c.method, c.path, c.body);
    ASSERT_TRUE(r) << c.path << ": " << r.error();
    EXPECT_EQ(r->status, c.status) << c.method << " " << c.path;
    // A null reply in the table means the body is not compared.
    if (!c.reply.is_null()) {
      EXPECT_EQ(r->body, c.reply) << c.method << " " << c.path;
    }
    auto got = api.received();
    // One entry per case so far, so none was sent twice and entry i belongs to case i.
    ASSERT_EQ(got.size(), i + 1);
    EXPECT_EQ(got[i].method, c.method);
    // The percent escapes arrive as written, not decoded and encoded anew.
    EXPECT_EQ(got[i].target, c.path);
    // The public list goes without a token even though a session exists.
    EXPECT_EQ(got[i].header("Authorization").rfind("Bearer ", 0) == 0, c.token) << c.path;
    // A JSON null counts as no body, as in the DELETE row.
    const bool has_body = c.body && !c.body->is_null();
    EXPECT_EQ(got[i].header("Content-Type") == "application/json", has_body) << c.path;
    if (has_body) {
      EXPECT_EQ(got[i].json(), *c.body) << c.path;
    }
  }
  auto words = state->request("GET", "/dict/vocabulary/words", std::nullopt);
  EXPECT_EQ(words->body["words"].size(), 2u);
}

TEST_F(AccountRequest, SignedOutOnlyThePublicListGoes) {
  fakes::FakeServer server;
  // A 401 from the public list is an answer like any other: no refresh and no second attempt, as
  // the single received request shows below.
  server.on("/dict/vocabulary/words", fakes::Answer::json({{"error", "nope"}}, 401));
  // Set before fresh_state() so that the new state is built with this address.
  fakes::ScopedEnv env("TAVELO_API_URL", server.origin());
  fresh_state();
  auto list = state->request("GET", "/dict/vocabulary/words", std::nullopt);
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->status, 401);
  EXPECT_EQ(list->body, (json{{"error", "nope"}}));
  auto save = state->request("GET", "/tavelo/save/", std::nullopt);
  ASSERT_FALSE(save);
  EXPECT_EQ(save.error(), kSignInFirst);
  ASSERT_EQ(server.received().size(), 1u);
  EXPECT_FALSE(server.received()[0].has_header("Authorization"));
  EXPECT_EQ(provider.grants("refresh_token"), 0);
}

TEST_F(AccountRequest, OneRetryAfterA401) {
  seed_session();
  api.unauthorized_next(1);
  auto once = state->request("GET", "/tavelo/save/", std::nullopt);
  ASSERT_TRUE(once) << once.error();
  EXPECT_EQ(once->status, 200);
  auto got = api.received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0].header("Authorization"), got[1].header("Authorization"));
  EXPECT_EQ(provider.grants("refresh_token"), 2);  // the first token, then a forced one

  // The token from the first part is still cached, so these are one request with it, one forced
  // refresh and one retry. That adds two requests and one grant, and the second 401 goes to the
  // caller.
  api.unauthorized_next(2);
  auto twice = state->request("GET", "/tavelo/save/", std::nullopt);
  ASSERT_TRUE(twice) << twice.error();
  EXPECT_EQ(twice->status, 401);
  EXPECT_EQ(api.received().size(), 4u);
  EXPECT_EQ(provider.grants("refresh_token"), 3);
}

TEST_F(AccountRequest, OfflineWithAStoredSession) {
  seed_session();
  // Both addresses now refuse connections. The session comes from the file, so the account can be
  // named without either.
  fakes::ScopedEnv auth("TAVELO_AUTH_URL", fakes::closed_origin());
  fakes::ScopedEnv api_env("TAVELO_API_URL", fakes::closed_origin());
  fresh_state();
  EXPECT_EQ(state->status(), (account::Account{"小林", "kobayashi@example.com", false}));
  // The new state has no access token and stops at the provider, which gives the sign-in service's
  // message.
  auto due = state->request("GET", "/tavelo/save/", std::nullopt);
  ASSERT_FALSE(due);
  EXPECT_EQ(due.error(), kUnavailable);
  {
    // With an hour-long token in place no refresh is due, and the request gets as far as the
    // unreachable API.
    auto g = state->lock();
    g->access = account::AccessToken{"still-good", std::chrono::steady_clock::now() + 1h};
  }
  auto unreachable = state->request("GET", "/tavelo/save/", std::nullopt);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(), "連不上 oskerra 伺服器，請確認網路");
  // Signing out has to work here even though the token cannot be revoked.
  state->sign_out();
  EXPECT_FALSE(state->status());
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(AccountRequest, ASlowServerTimesOut) {
  seed_session();
  // Gets the token at normal speed, so that only the API request below runs into the shortened
  // limit.
  ASSERT_TRUE(std::holds_alternative<std::string>(state->access_token(false)));
  http::testing::set_time_scale(0.01);
  api.delay(3s);
  auto r = state->request("GET", "/tavelo/save/", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "連線逾時，請再試一次");
}

// ---- sign-out ------------------------------------------------------------------------------

TEST_F(SignOut, SignsOutHereThenRevokes) {
  seed_session();
  ASSERT_TRUE(state->request("GET", "/tavelo/save/", std::nullopt));
  const std::string rt = live_refresh_token();  // rotated by the first refresh
  state->sign_out();
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FALSE(state->status());
  auto revoked = provider.revocations();
  ASSERT_EQ(revoked.size(), 1u);
  EXPECT_EQ(revoked[0]["token"], rt);
  EXPECT_FALSE(provider.refresh_valid(rt));
  auto after = state->request("GET", "/tavelo/save/", std::nullopt);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), kSignInFirst);
  state->sign_out();  // signed out already: nothing more is sent
  EXPECT_EQ(provider.revocations().size(), 1u);
  // Refresh and revocation share one fetched discovery document.
  EXPECT_EQ(provider.received("/.well-known/openid-configuration").size(), 1u);
}

// ---- the commands ---------------------------------------------------------------------------

TEST_F(AccountCommands, ThroughTheDispatcher) {
  fakes::FakeBrowser browser;
  // The login command takes no opener, so one is set for the whole process and taken back at the
  // end. browser is declared first and outlives the harness.
  account::set_browser(browser.opener());
  fw::headless::Harness h([&](fw::Builder& b) {
    b.manage(account::AccountState(std::make_unique<session_file::SessionFile>(dir.path() / "cmd" / "session.json")));
    b.invoke_handler(tavelo::invoke_handler);
  });
  fw::WindowConfig quick;
  // A second window leaves main without the focus, so that the login can be seen to bring it back.
  quick.label = "quick";
  ASSERT_TRUE(h.app().create_window(quick));
  ASSERT_FALSE(h.window("main")->focused);

  auto status = h.invoke("main", "account_status");
  ASSERT_TRUE(status.ok) << status.error;
  EXPECT_TRUE(status.value.is_null());

  auto login = h.invoke("main", "account_login");
  ASSERT_TRUE(login.ok) << login.error;
  const std::string account_text = R"({"name":"小林","email":"kobayashi@example.com","isAdmin":false})";
  // Text is compared here, which fixes the order of the keys; the comparison of value further down
  // ignores it.
  EXPECT_EQ(login.text, account_text);
  EXPECT_TRUE(h.window("main")->focused);

  status = h.invoke("main", "account_status");
  EXPECT_EQ(status.text, account_text);

  auto list = h.invoke("main", "account_request", {{"method", "GET"}, {"path", "/dict/vocabulary/words"}});
  ASSERT_TRUE(list.ok) << list.error;
  EXPECT_EQ(list.text.rfind(R"({"status":200,"body":{"words":[)", 0), 0u) << list.text;
  auto save = h.invoke("main", "account_request", {{"method", "GET"}, {"path", "/tavelo/save/"}, {"body", nullptr}});
  ASSERT_TRUE(save.ok) << save.error;
  EXPECT_EQ(save.value, (json{{"status", 200}, {"body", {{"data", nullptr}, {"revision", 0}}}}));
  auto bad = h.invoke("main", "account_request", {{"method", "GET"}, {"path", "/../secrets"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error, "不允許的路徑");

  // No login is waiting, and the command still succeeds with null.
  auto cancel = h.invoke("main", "account_login_cancel");
  ASSERT_TRUE(cancel.ok);
  EXPECT_TRUE(cancel.value.is_null());
  auto logout = h.invoke("main", "account_logout");
  ASSERT_TRUE(logout.ok);
  EXPECT_TRUE(logout.value.is_null());
  EXPECT_TRUE(h.invoke("main", "account_status").value.is_null());

  // An empty opener stands for no browser: login reports an error instead of calling it.
  account::set_browser({});
  auto no_browser = h.invoke("main", "account_login");
  EXPECT_FALSE(no_browser.ok);
  EXPECT_EQ(no_browser.error, "無法開啟瀏覽器");
}
