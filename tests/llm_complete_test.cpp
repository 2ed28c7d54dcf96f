// chat_complete: argument handling, the Command Code road, and the failure
// wording of the shared send path as the learner meets it.
#include <gtest/gtest.h>

#include <filesystem>

#include "fakes/ai_services.hpp"
#include "fakes/ledger.hpp"
#include "http.hpp"
#include "llm.hpp"

namespace {

using fakes::Answer;
using fakes::Json;
using llm::ChatMessage;
using namespace std::chrono_literals;

const std::vector<ChatMessage> kChat = {{"system", "你是老師"}, {"user", "こんにちは"}};

// Sets only the key and leaves chatProvider at its default, so the tests built on this also pin
// Command Code as the provider used when none is chosen.
config::Config command_code() {
  config::Config c;
  c.commandCodeKey = "cc-key";
  return c;
}

// With this model and no thinking level the request carries no reasoning key, so there is nothing
// to drop and retry. Each call then sends one request, which the ledger counts further down rely
// on.
config::Config openrouter() {
  config::Config c;
  c.chatProvider = "openrouter";
  c.openrouterKey = "or-key";
  c.openrouterModel = "vendor/model";
  return c;
}

TEST(ChatComplete, RejectsBeforeAnythingIsSent) {
  fakes::FakeCommandCode cc;
  auto state = config::ConfigState::load(std::filesystem::temp_directory_path() / "tavelo-none" / "secrets.json");
  // Nothing here writes a secrets file at that path, so the complaint about missing messages must
  // not depend on a saved key.
  EXPECT_EQ(llm::chat_complete(state, {}, false, {}, {}, {}, {}).error(), "沒有訊息");
  // Levels are matched by exact case: "low" is a level, "Low" is not. The key is present, so the
  // level is the only thing left to refuse.
  EXPECT_EQ(llm::complete_with(command_code(), kChat, false, {}, {}, std::string("Low"), {}).error(), "未知的思考等級");
  EXPECT_EQ(llm::complete_with(config::Config{}, kChat, false, {}, {}, {}, {}).error(), "尚未設定 Command Code 金鑰");
  // Checked after the three refusals together: a request sent by one of them before its check
  // would show up here.
  EXPECT_TRUE(cc.received().empty());
}

// Keys come out in alphabetical order because the JSON object type sorts them. The empty options
// show the defaults: 1200 tokens, temperature 0.7, and no reasoning_effort or response_format key
// at all.
TEST(ChatComplete, CommandCodeRequestByteForByte) {
  fakes::FakeCommandCode cc;
  fakes::LedgerDelta ledger;
  auto r = llm::complete_with(command_code(), kChat, false, {}, {}, {}, {});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "你好");
  auto got = cc.last();
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.path, fakes::FakeCommandCode::chat);
  EXPECT_EQ(got.header("Authorization"), "Bearer cc-key");
  EXPECT_EQ(got.body,
            R"({"max_tokens":1200,"messages":[{"content":"你是老師","role":"system"},{"content":"こんにちは","role":"user"}],)"
            R"("model":"deepseek/deepseek-v4.1-flash","temperature":0.7})");
  // The token numbers are the usage reported in the fake's standard reply, so they show that usage
  // is read from the reply and booked under this provider and kind.
  auto row = ledger.row("command-code", "chat");
  EXPECT_EQ(row.calls, 1);
  EXPECT_EQ(row.tokensIn, 11);
  EXPECT_EQ(row.tokensOut, 7);
}

TEST(ChatComplete, CommandCodeOptions) {
  fakes::FakeCommandCode cc;
  struct Case {
    bool json;
    std::optional<float> temperature;
    std::optional<std::uint32_t> max_tokens;
    std::optional<std::string> reasoning;
    Json want;  // members that must be in the body
    std::vector<std::string> absent;
  };
  // A request for 5000 tokens is cut to 4000, while 4000 itself passes. Zero is a real value and
  // is sent as 0, not replaced by the default 1200. An explicit "off" is sent as reasoning_effort,
  // but an unset level leaves the key out.
  const Case cases[] = {
      {true, 0.2f, 5000, std::string("off"),
       {{"response_format", {{"type", "json_object"}}}, {"reasoning_effort", "off"}, {"max_tokens", 4000},
        {"temperature", 0.2}},
       {}},
      {false, 1.1f, 4000, std::string("high"), {{"reasoning_effort", "high"}, {"max_tokens", 4000}}, {"response_format"}},
      {false, {}, 0, {}, {{"max_tokens", 0}, {"temperature", 0.7}}, {"reasoning_effort", "response_format"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(llm::complete_with(command_code(), kChat, c.json, c.temperature, c.max_tokens, c.reasoning, {}));
    Json body = cc.last().json();
    // Only the listed members are compared. For temperature, 0.2 matches because the body holds
    // the short text 0.2; 0.2f widened to a double would read about 0.200000003 and differ.
    for (const auto& [k, v] : c.want.items()) EXPECT_EQ(body[k], v) << k;
    for (const auto& k : c.absent) EXPECT_FALSE(body.contains(k)) << k;
  }
  // Shortest decimal of the 32-bit value, never its widened double.
  ASSERT_TRUE(llm::complete_with(command_code(), kChat, false, 0.7f, {}, {}, {}));
  // The closing brace is part of the search, so extra digits after 0.7 would fail. It works
  // because temperature sorts last among the keys sent here.
  EXPECT_NE(cc.last().body.find(R"("temperature":0.7})"), std::string::npos) << cc.last().body;
}

// The three queued replies are used up in order, one per call, so the calls below must keep the
// same order. An empty string counts as an answer on this road, whereas null content and a reply
// that is not an object are errors.
TEST(ChatComplete, CommandCodeContent) {
  fakes::FakeCommandCode cc;
  cc.then(fakes::FakeCommandCode::chat, Answer::json(fakes::openai_reply("")));
  cc.then(fakes::FakeCommandCode::chat, Answer::json(fakes::openai_reply(nullptr)));
  cc.then(fakes::FakeCommandCode::chat, Answer::json(Json::array()));
  auto empty = llm::complete_with(command_code(), kChat, false, {}, {}, {}, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
  EXPECT_EQ(llm::complete_with(command_code(), kChat, false, {}, {}, {}, {}).error(), "Command Code 沒有回傳文字");
  EXPECT_EQ(llm::complete_with(command_code(), kChat, false, {}, {}, {}, {}).error(), "Command Code 沒有回傳文字");
}

// The flag alone picks the provider: true goes to carefulProvider with carefulModel, false to the
// ordinary chat provider, using the same settings object.
TEST(ChatComplete, CarefulUsesTheCarefulProvider) {
  fakes::FakeCommandCode cc;
  fakes::FakeClaude claude;
  config::Config c = command_code();
  c.claudeKey = "sk-ant";
  c.carefulProvider = "claude";
  c.carefulModel = "claude-sonnet-5";
  ASSERT_TRUE(llm::complete_with(c, kChat, false, {}, {}, {}, true));
  EXPECT_EQ(claude.last().json()["model"], "claude-sonnet-5");
  ASSERT_TRUE(llm::complete_with(c, kChat, false, {}, {}, {}, false));
  // One request proves two things: the careful call did not also reach Command Code, and the
  // ordinary call did.
  EXPECT_EQ(cc.received().size(), 1u);
}

// The learner's view of every kind of failure, through one provider.
class ChatFailures : public ::testing::Test {
 protected:
  fakes::FakeOpenRouter fake;
  fakes::LedgerDelta ledger;
  // The time scale is global to the process. Restoring it here, not at the end of a test body,
  // also covers a test that stops early on a failed assertion.
  void TearDown() override { http::testing::set_time_scale(1.0); }
  // Queues one answer, makes one call and returns the sentence the learner would read. An
  // unexpected success comes back with "ok: " in front, so it can't match an expected error and
  // the mismatch shows the text.
  std::string fail_with(Answer a) {
    fake.then(fakes::FakeOpenRouter::chat, std::move(a));
    auto r = llm::complete_with(openrouter(), kChat, true, {}, {}, {}, {});
    return r ? "ok: " + *r : r.error();
  }
};

TEST_F(ChatFailures, StatusesAndBodies) {
  struct Case {
    Answer answer;
    std::string want;
  };
  const std::string long_message(300, 'x');
  // Each of these characters takes three bytes in UTF-8. The service's message is cut at 200
  // characters, so 600 bytes are expected; a cut at 200 bytes would keep 66 characters and split
  // the next one.
  std::string hundreds;
  for (int i = 0; i < 300; ++i) hundreds += "錯";
  // An HTML body is left out of the sentence, and a redirect is reported as HTTP 302 instead of
  // being followed. The last reply holds only a space, a newline and an ideographic space, which
  // counts as blank.
  const Case cases[] = {
      {Answer::json({{"error", {{"message", "No auth credentials found"}}}}, 401),
       "OpenRouter 金鑰無效或沒有權限（HTTP 401）：No auth credentials found"},
      {Answer::text(429, ""), "OpenRouter 請求太頻繁或額度用完（HTTP 429）"},
      {Answer::json({{"error", {{"message", hundreds}}}}, 500),
       "OpenRouter 請求失敗（HTTP 500）：" + hundreds.substr(0, 200 * 3)},
      {Answer::text(503, "<html><h1>Service Unavailable</h1></html>", "text/html"), "OpenRouter 請求失敗（HTTP 503）"},
      {Answer::redirect("http://127.0.0.1:1/elsewhere"), "OpenRouter 請求失敗（HTTP 302）"},
      {Answer::text(200, ""), "OpenRouter 沒有回傳文字"},
      {Answer::json(fakes::openai_reply(" \n\u3000 ")), "OpenRouter 沒有回傳文字"},
  };
  for (const auto& c : cases) EXPECT_EQ(fail_with(c.answer), c.want);

  auto row = ledger.row("openrouter", "chat");
  EXPECT_EQ(row.calls, 7);
  // The five answers with a status other than 200 count as failed. The two 200 replies without
  // text are errors to the learner, but not failed calls in the ledger.
  EXPECT_EQ(row.failed, 5);
  EXPECT_EQ(row.limited, 1);
  EXPECT_EQ(row.tokensIn, 11);  // only the blank reply carried usage
  EXPECT_EQ(row.unpriced, 2);
}

TEST_F(ChatFailures, NoReplyAtAll) {
  {
    // Points the provider at an address that accepts no connection. The inner block ends the
    // override before the next step, which has to reach the fake again.
    fakes::ScopedEnv closed("TAVELO_OPENROUTER_URL", fakes::closed_origin());
    EXPECT_EQ(llm::complete_with(openrouter(), kChat, false, {}, {}, {}, {}).error(), "連不上 OpenRouter，請確認網路");
  }
  // Shrinks the waiting times so that the timeout comes quickly: at 0.005 a wait of 100 seconds
  // would take half a second.
  http::testing::set_time_scale(0.005);
  EXPECT_EQ(fail_with(Answer::held()), "OpenRouter 逾時沒有回應");
  // Must come after the timeout was read. Released earlier, the answer could arrive in time and
  // the call would not time out.
  fake.release();
  auto row = ledger.row("openrouter", "chat");
  EXPECT_EQ(row.calls, 2);
  // A refused connection and a timeout are both booked as failed calls, though neither brought a
  // status or token counts.
  EXPECT_EQ(row.failed, 2);
  EXPECT_EQ(row.tokensIn + row.tokensOut, 0);
}

// Unknown keys are ignored on reading and do not come back on writing. Role and content are both
// required, and content must be a string: a number is not converted, it throws.
TEST(ChatMessageJson, ReadsRoleAndContentOnly) {
  auto m = Json{{"role", "user"}, {"content", "hi"}, {"extra", 1}}.get<ChatMessage>();
  EXPECT_EQ(m.role, "user");
  EXPECT_EQ(m.content, "hi");
  EXPECT_EQ(Json(m).dump(), R"({"content":"hi","role":"user"})");
  const Json missing = {{"role", "user"}};
  const Json wrong = {{"role", "user"}, {"content", 3}};
  EXPECT_ANY_THROW((void)missing.get<ChatMessage>());
  EXPECT_ANY_THROW((void)wrong.get<ChatMessage>());
}

}  // namespace
