// OpenRouter: reasoning effort and allowance, the one-way retry without
// reasoning, errors inside successful replies, and how blank answers read.
#include <gtest/gtest.h>

#include "fakes/ai_services.hpp"
#include "fakes/ledger.hpp"
#include "llm.hpp"

namespace {

using fakes::Answer;
using fakes::FakeOpenRouter;
using fakes::Json;

TEST(OpenRouterBody, EffortAndAllowance) {
  struct Case {
    std::string model;
    std::string level;
    Json reasoning;  // null: no key
    int max_tokens;
  };
  // "off" sends effort "none" only for names that start with "deepseek/" once leading "~" signs
  // are passed over, and then adds no allowance. The slash is needed: "deepseek-chat" gets no
  // reasoning key and 1000 + 8192 tokens. The other levels name their effort for any vendor in the
  // table and add 2048, 6000 or 12000.
  const Case cases[] = {
      {"~~deepseek/deepseek-v4.1-flash", "off", {{"effort", "none"}}, 1000},
      {"deepseek/", "off", {{"effort", "none"}}, 1000},
      {"deepseek", "off", nullptr, 1000 + 8192},
      {"deepseek-chat", "off", nullptr, 1000 + 8192},
      {"vendor/model", "off", nullptr, 1000 + 8192},
      {"deepseek/x", "low", {{"effort", "low"}}, 1000 + 2048},
      {"vendor/model", "medium", {{"effort", "medium"}}, 1000 + 6000},
      {"vendor/model", "high", {{"effort", "high"}}, 1000 + 12000},
  };
  // The extra key shows that messages are passed on untouched; this builder does not reduce them
  // to role and content.
  const Json msgs = Json::array({{{"role", "user"}, {"content", "x"}, {"extra", true}}});
  for (const auto& c : cases) {
    Json b = llm::openrouter_body(c.model, msgs, 1000, c.level, 0.9f);
    EXPECT_EQ(b.value("reasoning", Json()), c.reasoning) << c.model << " " << c.level;
    EXPECT_EQ(b["max_tokens"], c.max_tokens) << c.model << " " << c.level;
    EXPECT_EQ(b["messages"], msgs);
    // The leading "~" signs matter only for the choice above; the model name itself is sent
    // unchanged.
    EXPECT_EQ(b["model"], c.model);
    EXPECT_EQ(b["temperature"].dump(), "0.9");
  }
}

// The return value says whether there was a reasoning key to remove, and so whether a retry makes
// sense.
TEST(OpenRouterBody, DropReasoning) {
  Json none{{"reasoning", {{"effort", "none"}}}, {"max_tokens", 1200}};
  EXPECT_TRUE(llm::drop_reasoning(none));
  // Effort "none" had reserved no room for thinking. Once the key is gone the model may think
  // after all, so the allowance is added now: 1200 + 8192 = 9392.
  EXPECT_EQ(none, (Json{{"max_tokens", 9392}}));
  Json low{{"reasoning", {{"effort", "low"}}}, {"max_tokens", 1200}};
  EXPECT_TRUE(llm::drop_reasoning(low));
  // For the other efforts the limit already included an allowance when the body was built, so it
  // stays as it is.
  EXPECT_EQ(low, (Json{{"max_tokens", 1200}}));
  Json odd{{"reasoning", {{"effort", "none"}}}, {"max_tokens", "x"}};
  EXPECT_TRUE(llm::drop_reasoning(odd));
  // A limit that is not a number counts as 0, which leaves just the allowance.
  EXPECT_EQ(odd["max_tokens"], 8192);
  Json bare{{"max_tokens", 5}};
  // Without a reasoning key the body must stay exactly as it was, limit included.
  EXPECT_FALSE(llm::drop_reasoning(bare));
  EXPECT_EQ(bare, (Json{{"max_tokens", 5}}));
}

TEST(OpenRouterCheck, ErrorsInsideASuccess) {
  EXPECT_EQ(llm::openrouter_check(Json{{"error", {{"message", "x"}}}}).error(), "OpenRouter 請求失敗：x");
  // An error without a readable message, whether an object lacking it or plain text, still fails,
  // with a fixed sentence in its place.
  EXPECT_EQ(llm::openrouter_check(Json{{"error", {{"code", 1}}}}).error(), "OpenRouter 請求失敗：模型沒有回應");
  EXPECT_EQ(llm::openrouter_check(Json{{"error", "text"}}).error(), "OpenRouter 請求失敗：模型沒有回應");
  // The error may also sit inside a choice instead of at the top of the reply.
  Json choice_error{{"choices", Json::array({{{"error", {{"message", "upstream"}}}}})}};
  EXPECT_EQ(llm::openrouter_check(choice_error).error(), "OpenRouter 請求失敗：upstream");
  Json fine = fakes::openai_reply("ok");
  // An error key that is null does not count as an error, so the check looks at the value and not
  // just at whether the key exists.
  fine["error"] = nullptr;
  EXPECT_TRUE(llm::openrouter_check(fine));
  EXPECT_TRUE(llm::openrouter_check(Json::array()));
  // The same limit of 200 characters applies here as for messages that come with a failing status.
  std::string long_message(300, 'y');
  EXPECT_EQ(llm::openrouter_check(Json{{"error", {{"message", long_message}}}}).error(),
            "OpenRouter 請求失敗：" + std::string(200, 'y'));
}

class OpenRouterChat : public ::testing::Test {
 protected:
  FakeOpenRouter fake;
  // Leaves the model at its default, a "deepseek/" name, so requests carry effort "none" even when
  // no level is given. The retry test needs that key to have something to drop.
  config::Config settings() {
    config::Config c;
    c.chatProvider = "openrouter";
    c.openrouterKey = "sk-or-1";
    return c;
  }
  const std::vector<llm::ChatMessage> chat = {{"user", "U"}};
};

TEST_F(OpenRouterChat, RequestByteForByte) {
  auto r = llm::complete_with(settings(), chat, true, {}, {}, {}, {});
  ASSERT_TRUE(r) << r.error();
  auto got = fake.last();
  EXPECT_EQ(got.path, FakeOpenRouter::chat);
  EXPECT_EQ(got.header("Authorization"), "Bearer sk-or-1");
  // The limit is the plain 1200, because effort "none" adds no allowance.
  EXPECT_EQ(got.body,
            R"({"max_tokens":1200,"messages":[{"content":"U","role":"user"}],"model":"deepseek/deepseek-v4.1-flash",)"
            R"("reasoning":{"effort":"none"},"response_format":{"type":"json_object"},"temperature":0.7})");
}

TEST_F(OpenRouterChat, RetriesOnceWithoutReasoning) {
  fakes::LedgerDelta ledger;
  const Answer refusal = Answer::json({{"error", {{"message", "Reasoning is mandatory for this endpoint"}}}}, 400);
  // Queued once, so the repeat within the same call gets the fake's normal reply.
  fake.then(FakeOpenRouter::chat, refusal);
  ASSERT_TRUE(llm::complete_with(settings(), chat, false, {}, {}, {}, {}));
  auto got = fake.received(FakeOpenRouter::chat);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].json()["reasoning"], (Json{{"effort", "none"}}));
  EXPECT_FALSE(got[1].json().contains("reasoning"));
  // Dropping effort "none" raises the limit from 1200 to 9392, as drop_reasoning does above.
  EXPECT_EQ(got[1].json()["max_tokens"], 9392);
  EXPECT_EQ(ledger.row("openrouter", "chat").calls, 2);

  // A second refusal comes back as it came.
  fake.then(FakeOpenRouter::chat, refusal);
  fake.then(FakeOpenRouter::chat, refusal);
  EXPECT_EQ(llm::complete_with(settings(), chat, false, {}, {}, {}, {}).error(),
            "OpenRouter 請求失敗（HTTP 400）：Reasoning is mandatory for this endpoint");
  // Two more requests, so this call began with the reasoning key again. Unlike the Gemini road,
  // the earlier refusal was not remembered; otherwise the count would be 3.
  EXPECT_EQ(fake.received(FakeOpenRouter::chat).size(), 4u);

  // Nothing to drop: no retry.
  config::Config other = settings();
  other.openrouterModel = "vendor/model";
  fake.then(FakeOpenRouter::chat, refusal);
  EXPECT_FALSE(llm::complete_with(other, chat, false, {}, {}, {}, {}));
  // A single request was added: for this model "off" sends no reasoning key, so the refusal is
  // returned at once.
  EXPECT_EQ(fake.received(FakeOpenRouter::chat).size(), 5u);
}

TEST_F(OpenRouterChat, RepliesThatSayNothing) {
  struct Case {
    Json reply;
    std::string want;
  };
  // This reply has both usable text and an error. The error must win, or the learner would be
  // given "x" as if the call had succeeded.
  Json embedded = fakes::openai_reply("x");
  embedded["error"] = {{"message", "Provider returned error"}};
  // A blank answer is explained by its finish reason: "length" and "content_filter" have their own
  // wording, "stop" or a missing list of choices gets the general one. Here an empty string is an
  // error, unlike on the Command Code road.
  const Case cases[] = {
      {fakes::openai_reply("", "length"), "OpenRouter 的回答太長被截斷了"},
      {fakes::openai_reply(nullptr, "content_filter"), "OpenRouter 沒有回傳文字（內容被模型擋下）"},
      {fakes::openai_reply("\n\n", "stop"), "OpenRouter 沒有回傳文字"},
      {Json{{"choices", nullptr}}, "OpenRouter 沒有回傳文字"},
      {embedded, "OpenRouter 請求失敗：Provider returned error"},
  };
  for (const auto& c : cases) {
    fake.then(FakeOpenRouter::chat, Answer::json(c.reply));
    EXPECT_EQ(llm::complete_with(settings(), chat, false, {}, {}, {}, {}).error(), c.want);
  }
  config::Config no_key;
  no_key.chatProvider = "openrouter";
  EXPECT_EQ(llm::complete_with(no_key, chat, false, {}, {}, {}, {}).error(), "尚未設定 OpenRouter 金鑰");
  config::Config bad_key = settings();
  // A line break can't be part of a header value, so the key is refused by name before a request
  // is built.
  bad_key.openrouterKey = "sk\nx";
  EXPECT_EQ(llm::complete_with(bad_key, chat, false, {}, {}, {}, {}).error(), "OpenRouter 金鑰含有不允許的字元");
  // Five requests for the five replies above; the calls with a missing or unusable key sent
  // nothing.
  EXPECT_EQ(fake.received().size(), 5u);
}

}  // namespace
