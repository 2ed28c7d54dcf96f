/*
 * Checks the HTTP layer from the wording of errors up to recorded usage, mostly against a fake
 * server on this machine. Requests are built from a client, sent through http::send, http::json or
 * http::tracked, and compared with what the server says it received. A reply with an error status
 * is still a success for send, while json and tracked turn it into an error text; a failure in
 * transport is an error for all of them. The time scale is shared by the whole process, so the
 * fixture resets it after each of its tests.
 */
#include "http.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_server.hpp"
#include "fakes/ledger.hpp"

namespace {

using fakes::Answer;
using fakes::FakeServer;
using Json = nlohmann::json;
using namespace std::chrono_literals;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(HttpCheck, WordsEachStatus) {
  struct Case {
    std::uint16_t status;
    Json body;
    std::string want;
  };
  // The service's own message is added only when error.message is a string. A number, an object, a
  // plain string under error or an array as the body leaves just the status wording, without the
  // colon.
  const Case cases[] = {
      {401, {{"error", {{"message", "bad key"}}}}, "OpenRouter 金鑰無效或沒有權限（HTTP 401）：bad key"},
      {402, nullptr, "OpenRouter 額度用完，請到服務的帳單頁儲值（HTTP 402）"},
      {403, nullptr, "OpenRouter 金鑰無效或沒有權限（HTTP 403）"},
      {404, nullptr, "OpenRouter 找不到模型或專案（HTTP 404）"},
      {429, nullptr, "OpenRouter 請求太頻繁或額度用完（HTTP 429）"},
      {500, {{"error", {{"message", 12}}}}, "OpenRouter 請求失敗（HTTP 500）"},
      {502, {{"error", {{"message", {{"a", 1}}}}}}, "OpenRouter 請求失敗（HTTP 502）"},
      {418, {{"error", "plain"}}, "OpenRouter 請求失敗（HTTP 418）"},
      {400, Json::array({1, 2}), "OpenRouter 請求失敗（HTTP 400）"},
  };
  for (const auto& c : cases) {
    auto r = http::check("OpenRouter", c.status, c.body);
    ASSERT_FALSE(r) << c.status;
    EXPECT_EQ(r.error(), c.want);
  }
  for (std::uint16_t ok : {200, 204, 299}) {
    auto r = http::check("X", ok, Json{{"a", 1}});
    ASSERT_TRUE(r);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(*r, (Json{{"a", 1}}));
  }
}

TEST(HttpCheck, CutsTheServiceMessageByCharacters) {
  // The character takes three bytes in UTF-8, so 300 of them are 900 bytes and the cut leaves 200
  // characters in 600 bytes. A cut at 200 bytes would end inside the 67th character, and dump()
  // throws on such text.
  auto r = http::check("Claude", 500, {{"error", {{"message", repeat("錯", 300)}}}});
  EXPECT_EQ(r.error(), "Claude 請求失敗（HTTP 500）：" + repeat("錯", 200));
  // The result must stay valid UTF-8: it travels to the page as JSON.
  EXPECT_NO_THROW((void)Json(r.error()).dump());

  // A message of exactly 200 characters is at the limit and stays whole.
  auto exact = http::check("Claude", 500, {{"error", {{"message", repeat("中", 200)}}}});
  EXPECT_EQ(exact.error(), "Claude 請求失敗（HTTP 500）：" + repeat("中", 200));

  // The four characters kept take 1, 2, 3 and 4 bytes, so a limit of 4 yields ten bytes.
  EXPECT_EQ(http::first_chars("aé中😀b", 4), "aé中😀");
  EXPECT_EQ(http::first_chars("abc", 0), "");
  EXPECT_EQ(http::first_chars("abc", 10), "abc");
}

class HttpSend : public ::testing::Test {
 protected:
  FakeServer fake;
  // TearDown also runs after a failed ASSERT, so a shortened time limit can't leak into later
  // tests.
  void TearDown() override { http::testing::set_time_scale(1.0); }
};

TEST_F(HttpSend, ReadsStatusAndBodyAndKeepsHeadersOutOfTheUrl) {
  fake.on("/x", Answer::json({{"ok", true}}));
  auto r = http::send("Svc", http::post(http::client(), fake.origin() + "/x?q=1")
                                 .bearer("sk-secret")
                                 .json(Json{{"b", 2}, {"a", 1}}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, (Json{{"ok", true}}));
  auto got = fake.last();
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.query, "q=1");
  // The keys come out sorted although b was given first, because nlohmann::json stores objects in
  // key order.
  EXPECT_EQ(got.body, R"({"a":1,"b":2})");
  EXPECT_EQ(got.header("Authorization"), "Bearer sk-secret");
  EXPECT_EQ(got.header("Content-Type"), "application/json");
  // An Expect: 100-continue header would let the client hold back the body until the server agrees
  // to take it.
  EXPECT_FALSE(got.has_header("Expect"));
}

TEST_F(HttpSend, BodiesThatAreNotJsonReadAsNull) {
  fake.then("/x", Answer::text(200, ""));
  fake.then("/x", Answer::text(503, "<html><body>down</body></html>", "text/html"));
  fake.then("/x", Answer::cut());
  // The queued answers are used up in order. The third one, cut off in mid-transfer, still reports
  // its status of 200, so a null body alone does not tell an empty reply from a broken one.
  for (std::uint16_t want : {200, 503, 200}) {
    auto r = http::send("Svc", http::get(http::client(), fake.origin() + "/x"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, want);
    EXPECT_TRUE(r->body.is_null());
  }
}

TEST_F(HttpSend, RedirectsAreAnsweredNotFollowed) {
  fake.on("/from", Answer::redirect(fake.origin() + "/to"));
  fake.on("/to", Answer::json({{"followed", true}}));
  // The 302 reaches the status check like any other reply outside 200 to 299 and becomes an error;
  // the empty list for /to proves that no second request went out.
  auto r = http::json("AI Studio", http::get(http::client(), fake.origin() + "/from"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "AI Studio 請求失敗（HTTP 302）");
  EXPECT_TRUE(fake.received("/to").empty());
}

TEST_F(HttpSend, TransportFailuresNameTheService) {
  auto closed = http::send("Claude", http::get(http::client(), fakes::closed_origin() + "/x"));
  EXPECT_EQ(closed.error(), "連不上 Claude，請確認網路");

  fakes::ClosingServer hangup;
  auto dropped = http::send("Claude", http::get(http::client(), hangup.origin() + "/x"));
  EXPECT_EQ(dropped.error(), "連不上 Claude，請確認網路");

  http::testing::set_time_scale(0.005);  // 90 s -> 450 ms
  fake.on("/slow", Answer::held());
  auto slow = http::send("Vertex", http::get(http::client(), fake.origin() + "/slow"));
  EXPECT_EQ(slow.error(), "Vertex 逾時沒有回應");
  fake.release();
}

TEST_F(HttpSend, PerRequestLimitReplacesTheDefault) {
  http::testing::set_time_scale(0.01);
  // The delay is real time and is not scaled. It has to lie between the two scaled limits, 900 ms
  // and 3 s, with room for a slow machine on both sides.
  fake.on("/slow", Answer::json(Json::object()).after(2000ms));
  // Default 90 s scales to 900 ms: too short; 300 s scales to 3 s: enough.
  auto short_limit = http::send("Claude", http::get(http::client(), fake.origin() + "/slow"));
  EXPECT_EQ(short_limit.error(), "Claude 逾時沒有回應");
  auto long_limit =
      http::send("Claude", http::get(http::client(), fake.origin() + "/slow").time_limit(std::chrono::seconds(300)));
  EXPECT_TRUE(long_limit) << long_limit.error();
}

TEST_F(HttpSend, HeaderValuesWithLineBreaksAreNeverSent) {
  fake.on("/x", Answer::json({}));
  // A line break would end this header and begin another one. The request fails before anything is
  // sent, with the same text as a lost connection.
  auto r = http::send("OpenRouter",
                      http::get(http::client(), fake.origin() + "/x").header("x-api-key", "k\r\nX-Evil: 1", true));
  EXPECT_EQ(r.error(), "連不上 OpenRouter，請確認網路");
  EXPECT_TRUE(fake.received().empty());
}

TEST_F(HttpSend, SharedClientReusesConnectionsFreshOneDoesNot) {
  fake.on("/x", Answer::json({}));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(http::send("S", http::get(http::client(), fake.origin() + "/x")));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(http::send("S", http::get(http::fresh(), fake.origin() + "/x")));
  auto got = fake.received();
  ASSERT_EQ(got.size(), 4u);
  // The port is the client's end as the server sees it, so equal ports mean one reused connection.
  // The first two requests share theirs, and each fresh client opens its own.
  EXPECT_EQ(got[0].remote_port, got[1].remote_port);
  EXPECT_NE(got[2].remote_port, got[3].remote_port);
  EXPECT_NE(got[1].remote_port, got[2].remote_port);
}

TEST_F(HttpSend, DroppedTransferIsAbandoned) {
  fake.on("/hold", Answer::held());
  auto t = http::start(http::get(http::fresh(), fake.origin() + "/hold"));
  // Waiting until the server has the request makes sure that cancel() meets a transfer under way,
  // not one that has yet to start.
  ASSERT_TRUE(fake.wait_for_requests(1));
  EXPECT_FALSE(t.done());
  t.cancel();
  // wait() has to return although the server is still holding its answer; release() comes only
  // afterwards.
  http::Raw raw = t.wait();
  EXPECT_TRUE(raw.cancelled);
  EXPECT_FALSE(raw.replied());
  fake.release();
}

TEST_F(HttpSend, TrackedWritesTheRowBeforeAnswering) {
  fakes::LedgerDelta ledger;
  fake.then("/g", Answer::json({{"usageMetadata", {{"promptTokenCount", 120}, {"candidatesTokenCount", 40},
                                                   {"thoughtsTokenCount", 300}}}}));
  fake.then("/g", Answer::text(429, ""));
  fake.then("/g", Answer::text(503, "<html>busy</html>", "text/html"));
  fake.then("/g", Answer::text(200, ""));

  auto ok = http::tracked("AI Studio", "aistudio", "tts", http::post(http::client(), fake.origin() + "/g"));
  ASSERT_TRUE(ok);
  // The row is read straight after the call with no waiting, so it must have been written before
  // tracked returned.
  auto row = ledger.row("aistudio", "tts");
  EXPECT_EQ(row.calls, 1);
  EXPECT_EQ(row.tokensIn, 120);
  // Thinking tokens count as output: 40 + 300 = 340.
  EXPECT_EQ(row.tokensOut, 340);

  EXPECT_EQ(http::tracked("AI Studio", "aistudio", "tts", http::post(http::client(), fake.origin() + "/g")).error(),
            "AI Studio 請求太頻繁或額度用完（HTTP 429）");
  EXPECT_EQ(http::tracked("AI Studio", "aistudio", "tts", http::post(http::client(), fake.origin() + "/g")).error(),
            "AI Studio 請求失敗（HTTP 503）");
  auto empty = http::tracked("AI Studio", "aistudio", "tts", http::post(http::client(), fake.origin() + "/g"));
  // An empty body with status 200 is a success with a null value, so it adds to calls but not to
  // failed.
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->is_null());
  EXPECT_EQ(http::tracked("AI Studio", "aistudio", "tts", http::post(http::client(), fakes::closed_origin())).error(),
            "連不上 AI Studio，請確認網路");

  row = ledger.row("aistudio", "tts");
  EXPECT_EQ(row.calls, 5);
  EXPECT_EQ(row.failed, 3);  // 429, 503 and the closed port (status 0)
  EXPECT_EQ(row.limited, 1);
  EXPECT_EQ(row.tokensIn, 120);  // failures and the empty body add nothing
  EXPECT_EQ(row.tokensOut, 340);
}

TEST(HttpForm, EncodesPairsInOrder) {
  auto r = http::post(http::client(), "http://127.0.0.1:1/").form({{"grant_type", "refresh_token"}, {"a b", "x/y+z"}});
  // Form encoding turns the space into a plus sign, so a real plus must become %2B and the slash
  // %2F. Nothing is sent here; only the built request is looked at.
  EXPECT_EQ(r.body, "grant_type=refresh_token&a+b=x%2Fy%2Bz");
  EXPECT_EQ(r.headers.back().value, "application/x-www-form-urlencoded");
}

}  // namespace
