// Gemini: conversion of the OpenAI-shape conversation, thinking settings and
// their learned fallbacks, and the reading of replies.
#include <gtest/gtest.h>

#include "fakes/ai_services.hpp"
#include "fakes/ledger.hpp"
#include "llm.hpp"

namespace {

using fakes::Answer;
using fakes::FakeGemini;
using fakes::Json;

// Builds a body with temperature fixed at 0.5. A failure is recorded but does not stop the test;
// the caller then gets a null value.
Json body_or_die(std::string_view model, const Json& messages, std::uint32_t max_tokens = 1000,
                 std::string_view level = "off") {
  auto b = llm::gemini_body(model, messages, max_tokens, level, 0.5f);
  EXPECT_TRUE(b) << b.error();
  return b ? *b : Json();
}

const Json kUser = Json::array({{{"role", "user"}, {"content", "hi"}}});

// The expected output limit is the requested 1000 tokens plus an allowance for thinking that
// depends on level and model family, so thinking does not eat into the room for the answer.
TEST(GeminiBody, ThinkingByLevelAndFamily) {
  struct Case {
    std::string model;
    std::string level;
    Json thinking;  // null: none sent
    int max_output;
  };
  // The 2.5 models take a token budget, the other names here a named level. Outside 2.5, a name
  // containing "pro" has medium raised to high, with the allowance of high: 1000 + 12000. "off"
  // sends no thinking setting but still adds 8192, giving 9192.
  const Case cases[] = {
      {"gemini-2.5-flash", "off", nullptr, 1000 + 8192},
      {"gemini-3.8-flash", "off", nullptr, 1000 + 8192},
      {"gemini-2.5-flash", "low", {{"thinkingBudget", 1024}}, 1000 + 1024},
      {"gemini-2.5-pro", "medium", {{"thinkingBudget", 4096}}, 1000 + 4096},
      {"gemini-2.5-flash", "high", {{"thinkingBudget", 12000}}, 1000 + 12000},
      {"gemini-3.8-flash", "low", {{"thinkingLevel", "low"}}, 1000 + 2048},
      {"gemini-3.8-flash", "medium", {{"thinkingLevel", "medium"}}, 1000 + 6000},
      {"gemini-3.8-pro", "medium", {{"thinkingLevel", "high"}}, 1000 + 12000},
      {"my-pro-model", "medium", {{"thinkingLevel", "high"}}, 1000 + 12000},
      {"gemini-3.8-flash", "high", {{"thinkingLevel", "high"}}, 1000 + 12000},
      {"gemini-", "low", {{"thinkingLevel", "low"}}, 1000 + 2048},
  };
  for (const auto& c : cases) {
    Json b = body_or_die(c.model, kUser, 1000, c.level);
    const Json& gen = b["generationConfig"];
    EXPECT_EQ(gen["maxOutputTokens"], c.max_output) << c.model << " " << c.level;
    // A missing thinkingConfig reads as null here, which is how the table marks that none is sent.
    EXPECT_EQ(gen.value("thinkingConfig", Json()), c.thinking) << c.model << " " << c.level;
    EXPECT_EQ(gen["temperature"].dump(), "0.5");
  }
}

TEST(GeminiBody, ConvertsAToolConversation) {
  // Eight messages become one system instruction and three turns. The empty system message and the
  // final empty assistant message vanish, and the assistant's empty content adds no text part
  // beside its calls. The second call has arguments that are not JSON on purpose.
  Json messages = Json::array({
      {{"role", "system"}, {"content", "規則"}},
      {{"role", "system"}, {"content", ""}},
      {{"role", "user"}, {"content", "查字"}},
      {{"role", "assistant"},
       {"content", ""},
       {"tool_calls", Json::array({{{"id", "a"},
                                    {"type", "function"},
                                    {"function", {{"name", "find"}, {"arguments", R"({"q":"猫"})"}}},
                                    {"extra_content", {{"google", {{"thought_signature", "sig"}}}}}},
                                   {{"id", "b"},
                                    {"type", "function"},
                                    {"function", {{"name", "list"}, {"arguments", "not json"}}}}})}},
      {{"role", "tool"}, {"tool_call_id", "a"}, {"content", R"({"a":1})"}},
      {{"role", "tool"}, {"tool_call_id", "b"}, {"content", "ok"}},
      {{"role", "user"}, {"content", "謝謝"}},
      {{"role", "assistant"}, {"content", ""}},
  });
  Json b = body_or_die("gemini-3.8-flash", messages);
  EXPECT_EQ(b["systemInstruction"], (Json{{"parts", Json::array({{{"text", "規則"}}})}}));
  // The tool results and the user message after them are merged into one user turn. A result names
  // its function, not its call id, so "a" and "b" are looked up among the earlier calls to give
  // "find" and "list". Unreadable arguments become an empty object, and the signature moves from
  // extra_content to thoughtSignature beside its call.
  const Json want = Json::array({
      {{"role", "user"}, {"parts", Json::array({{{"text", "查字"}}})}},
      {{"role", "model"},
       {"parts", Json::array({{{"functionCall", {{"name", "find"}, {"args", {{"q", "猫"}}}}}, {"thoughtSignature", "sig"}},
                              {{"functionCall", {{"name", "list"}, {"args", Json::object()}}}}})}},
      {{"role", "user"},
       {"parts", Json::array({{{"functionResponse", {{"name", "find"}, {"response", {{"a", 1}}}}}},
                              {{"functionResponse", {{"name", "list"}, {"response", {{"result", "ok"}}}}}},
                              {{"text", "謝謝"}}})}},
  });
  EXPECT_EQ(b["contents"], want);
}

TEST(GeminiBody, ToolResultShapesAndFailures) {
  // Pairs one call with one result, so contents[0] is the model's turn and contents[1] holds the
  // result. The call has no arguments key, which must be tolerated as well.
  auto result_of = [](const std::string& content) {
    Json m = Json::array({{{"role", "assistant"}, {"tool_calls", Json::array({{{"id", "x"}, {"function", {{"name", "f"}}}}})}},
                          {{"role", "tool"}, {"tool_call_id", "x"}, {"content", content}}});
    return body_or_die("gemini-3.8-flash", m)["contents"][1]["parts"][0]["functionResponse"]["response"];
  };
  // The response is an object in each case: a JSON object passes as it is, while plain text and a
  // JSON array are wrapped under "result".
  EXPECT_EQ(result_of("ok"), (Json{{"result", "ok"}}));
  EXPECT_EQ(result_of("[1,2]"), (Json{{"result", {1, 2}}}));
  EXPECT_EQ(result_of(R"({"a":1})"), (Json{{"a", 1}}));

  auto fails = [](const Json& m) { return llm::gemini_body("gemini-3.8-flash", m, 10, "off", 0.7f).error(); };
  // A system message goes into systemInstruction and makes no turn, so a conversation of system
  // messages alone counts as empty.
  EXPECT_EQ(fails(Json::array({{{"role", "system"}, {"content", "only"}}})), "沒有訊息");
  EXPECT_EQ(fails(Json::array({{{"role", "narrator"}, {"content", "x"}}})), "未知的訊息角色");
  // A message without a role, or one that is not an object at all, gets the same error as an
  // unknown role instead of throwing.
  EXPECT_EQ(fails(Json::array({{{"content", "x"}}})), "未知的訊息角色");
  EXPECT_EQ(fails(Json::array({1})), "未知的訊息角色");
  // Without an earlier call of that id there is no function name to answer to, so the conversation
  // is refused before sending.
  EXPECT_EQ(fails(Json::array({{{"role", "tool"}, {"tool_call_id", "zz"}, {"content", "x"}}})), "工具結果找不到對應的呼叫");
}

TEST(GeminiTools, Declarations) {
  Json tools = Json::array({{{"type", "function"},
                             {"function", {{"name", "find"}, {"description", "d"}, {"parameters", {{"type", "object"}}}}}},
                            {{"type", "function"}, {"function", {{"name", "bare"}}}}});
  // The functions are gathered in one tool object, and parameters is renamed parametersJsonSchema.
  // A missing description becomes an empty string, while missing parameters leave their key out.
  EXPECT_EQ(*llm::gemini_tools(tools),
            Json::array({{{"functionDeclarations",
                           Json::array({{{"name", "find"}, {"description", "d"}, {"parametersJsonSchema", {{"type", "object"}}}},
                                        {{"name", "bare"}, {"description", ""}}})}}}));
  // An empty tool list still gives one tool object with no declarations, not an empty array.
  EXPECT_EQ(*llm::gemini_tools(Json::array()), Json::array({{{"functionDeclarations", Json::array()}}}));
  EXPECT_EQ(llm::gemini_tools(Json::array({{{"function", {{"name", 3}}}}})).error(), "工具定義缺少名稱");
}

TEST(GeminiReply, ReadsTextToolCallsAndFinish) {
  // Mixes a thought, text split over two parts, a call with signature and arguments, and a call
  // with neither.
  Json reply = fakes::gemini_reply(Json::array({{{"text", "想一想"}, {"thought", true}},
                                                {{"text", "答"}},
                                                {{"text", "案"}},
                                                {{"functionCall", {{"name", "find"}, {"args", {{"q", 1}}}}}, {"thoughtSignature", "s"}},
                                                {{"functionCall", {{"name", "none"}}}}}));
  auto r = llm::gemini_reply(reply);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "答案");
  // Thoughts are skipped and the text parts joined without a separator. Ids are made up by
  // counting calls, not parts: the fourth and fifth parts become call_0 and call_1. Arguments turn
  // into JSON text, "{}" when absent, and the signature returns to extra_content, where the
  // request conversion above looks for it.
  EXPECT_EQ(r->into_openai(),
            (Json{{"finish", "tool_calls"},
                  {"message",
                   {{"role", "assistant"},
                    {"content", "答案"},
                    {"tool_calls",
                     Json::array({{{"id", "call_0"},
                                   {"type", "function"},
                                   {"function", {{"name", "find"}, {"arguments", R"({"q":1})"}}},
                                   {"extra_content", {{"google", {{"thought_signature", "s"}}}}}},
                                  {{"id", "call_1"}, {"type", "function"}, {"function", {{"name", "none"}, {"arguments", "{}"}}}}})}}}}));

  auto thought_only = llm::gemini_reply(fakes::gemini_reply(Json::array({{{"text", "x"}, {"thought", true}}}), "MAX_TOKENS"));
  EXPECT_EQ(thought_only->text, "");
  // MAX_TOKENS is translated to "length". With no text left the content is null, not an empty
  // string, and there is no tool_calls key.
  EXPECT_EQ(thought_only->into_openai(), (Json{{"finish", "length"}, {"message", {{"role", "assistant"}, {"content", nullptr}}}}));

  // Without a usable candidate the reply is an error that quotes the block reason, or a general
  // wording if there is none. Null and a candidates value that is not an array take the second
  // way.
  EXPECT_EQ(llm::gemini_reply(Json{{"promptFeedback", {{"blockReason", "SAFETY"}}}}).error(), "Gemini 沒有回答（SAFETY）");
  EXPECT_EQ(llm::gemini_reply(nullptr).error(), "Gemini 沒有回答（沒有回答）");
  EXPECT_EQ(llm::gemini_reply(Json{{"candidates", "html"}}).error(), "Gemini 沒有回答（沒有回答）");
  // A candidate with unreadable parts is still a reply, only without text. Turning blank text into
  // an error is left to the chat call, as BlankTextByFinishReason shows.
  auto odd = llm::gemini_reply(Json{{"candidates", Json::array({{{"content", {{"parts", 5}}}}})}});
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->text, "");
}

class GeminiChat : public ::testing::Test {
 protected:
  // Learned fallbacks outlive a single call and are shared across the process. Without clearing
  // them, a test's first request could already lack the thinking setting because of an earlier
  // test.
  void SetUp() override { llm::thinking_fixes::clear(); }
  FakeGemini fake;
  // No model is set, so the default applies. It has to agree with the model in path below, or the
  // queued answers would not be the ones served.
  config::Config studio() {
    config::Config c;
    c.chatProvider = "gemini";
    c.aiStudioKey = "AIza-key";
    return c;
  }
  const std::vector<llm::ChatMessage> chat = {{"system", "S"}, {"user", "U"}};
  const std::string path = FakeGemini::studio_path("gemini-3.8-flash");
};

TEST_F(GeminiChat, PlainAndJsonRequests) {
  fakes::LedgerDelta ledger;
  fake.on(path, Answer::json(fakes::gemini_text(" 答え\n")));
  auto r = llm::complete_with(studio(), chat, false, {}, {}, {}, {});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, " 答え\n");  // untrimmed
  auto got = fake.last();
  EXPECT_EQ(got.path, path);
  // The key travels in a header; the empty query shows that it is not put into the address.
  EXPECT_EQ(got.query, "");
  EXPECT_EQ(got.header("x-goog-api-key"), "AIza-key");
  // The limit is the default 1200 plus the 8192 allowance of an unset level, 9392 together. The
  // system message has left the turns for systemInstruction.
  EXPECT_EQ(got.body,
            R"({"contents":[{"parts":[{"text":"U"}],"role":"user"}],)"
            R"("generationConfig":{"maxOutputTokens":9392,"temperature":0.7},"systemInstruction":{"parts":[{"text":"S"}]}})");

  ASSERT_TRUE(llm::complete_with(studio(), chat, true, 0.3f, 10, std::string("medium"), {}));
  // 10 requested tokens plus 6000 for medium give 6010. JSON mode shows up as responseMimeType.
  EXPECT_EQ(fake.last().json()["generationConfig"],
            (Json{{"maxOutputTokens", 6010}, {"temperature", 0.3}, {"responseMimeType", "application/json"},
                  {"thinkingConfig", {{"thinkingLevel", "medium"}}}}));
  auto row = ledger.row("aistudio", "chat");
  EXPECT_EQ(row.calls, 2);
  // Two calls at 12 input tokens each, the usage in the fake's replies.
  EXPECT_EQ(row.tokensIn, 24);
}

// With a Vertex key and project and no AI Studio key, the same provider setting takes the Vertex
// path. The label in the error and the ledger row must follow that choice, so the AI Studio row
// stays at zero.
TEST_F(GeminiChat, VertexIsLabelledAndMeteredApart) {
  fakes::LedgerDelta ledger;
  config::Config c;
  c.chatProvider = "gemini";
  c.vertexApiKey = "vx-key";
  c.vertexProject = "proj-1";
  const std::string vpath = FakeGemini::vertex_path("proj-1", "gemini-3.8-flash");
  fake.on(vpath, Answer::json({{"error", {{"message", "denied"}}}}, 403));
  EXPECT_EQ(llm::complete_with(c, chat, false, {}, {}, {}, {}).error(), "Vertex 金鑰無效或沒有權限（HTTP 403）：denied");
  EXPECT_EQ(fake.last().header("x-goog-api-key"), "vx-key");
  EXPECT_EQ(ledger.row("vertex", "chat").calls, 1);
  EXPECT_EQ(ledger.row("aistudio", "chat").calls, 0);

  // With neither kind of key, the learner is asked for the AI Studio one.
  config::Config none;
  none.chatProvider = "gemini";
  EXPECT_EQ(llm::complete_with(none, chat, false, {}, {}, {}, {}).error(),
            "尚未設定 AI Studio 金鑰");
}

TEST_F(GeminiChat, BlankTextByFinishReason) {
  struct Case {
    Json reply;
    std::string want;
  };
  // Blank text is explained by the finish reason: MAX_TOKENS has its own sentence, another reason
  // such as SAFETY is quoted, and a missing one adds nothing. The last reply has no candidate at
  // all, so it fails earlier with the different wording for a blocked prompt.
  const Case cases[] = {
      {fakes::gemini_text("  \n "), "Gemini 沒有回傳文字"},
      {fakes::gemini_reply(Json::array(), "MAX_TOKENS"), "Gemini 的回答太長被截斷了"},
      {fakes::gemini_reply(Json::array(), "SAFETY"), "Gemini 沒有回傳文字（SAFETY）"},
      {Json{{"candidates", Json::array({Json::object()})}}, "Gemini 沒有回傳文字"},
      {Json{{"promptFeedback", {{"blockReason", "OTHER"}}}}, "Gemini 沒有回答（OTHER）"},
  };
  for (const auto& c : cases) {
    fake.then(path, Answer::json(c.reply));
    EXPECT_EQ(llm::complete_with(studio(), chat, false, {}, {}, {}, {}).error(), c.want);
  }
}

TEST_F(GeminiChat, LearnsThatAModelRefusesThinking) {
  fakes::LedgerDelta ledger;
  // The queued refusal is served once, then the standing answer takes over, so a second request
  // within the same call succeeds.
  fake.then(path, Answer::json({{"error", {{"message", "Thinking level is not supported for this model."}}}}, 400));
  fake.on(path, Answer::json(fakes::gemini_text("ok")));
  ASSERT_TRUE(llm::complete_with(studio(), chat, false, {}, {}, std::string("high"), {}));
  auto got = fake.received(path);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].json()["generationConfig"]["thinkingConfig"], (Json{{"thinkingLevel", "high"}}));
  EXPECT_FALSE(got[1].json()["generationConfig"].contains("thinkingConfig"));
  // Both the refused request and its repeat are booked, since each one really went out.
  EXPECT_EQ(ledger.row("aistudio", "chat").calls, 2);

  // The next call for the same model and level starts without it.
  ASSERT_TRUE(llm::complete_with(studio(), chat, false, {}, {}, std::string("high"), {}));
  got = fake.received(path);
  // Only one request was added: the refusal is remembered, so this call does not first run into it
  // again.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_FALSE(got[2].json()["generationConfig"].contains("thinkingConfig"));
  // Another level is not affected.
  ASSERT_TRUE(llm::complete_with(studio(), chat, false, {}, {}, std::string("low"), {}));
  EXPECT_EQ(fake.last().json()["generationConfig"]["thinkingConfig"], (Json{{"thinkingLevel", "low"}}));
}

// The status and wording match a refusal of thinking, but an unset level sends no thinking
// setting. There is nothing to take away, so the error is passed on after a single request.
TEST_F(GeminiChat, RefusalWithoutThinkingIsNotRetried) {
  fake.on(path, Answer::json({{"error", {{"message", "thinking is broken"}}}}, 400));
  EXPECT_EQ(llm::complete_with(studio(), chat, false, {}, {}, {}, {}).error(),
            "AI Studio 請求失敗（HTTP 400）：thinking is broken");
  EXPECT_EQ(fake.received(path).size(), 1u);
}

// Two kinds of nothing must be kept apart. A null value means try again without a thinking
// setting; an empty optional means there is no further step. "minimal" goes to "low" first, "high"
// straight to null.
TEST(GeminiFallback, Chain) {
  Json minimal{{"thinkingLevel", "minimal"}};
  Json high{{"thinkingLevel", "high"}};
  EXPECT_EQ(llm::thinking_fallback(&minimal), (Json{{"thinkingLevel", "low"}}));
  EXPECT_EQ(llm::thinking_fallback(&high), Json(nullptr));
  EXPECT_FALSE(llm::thinking_fallback(nullptr));
  // The decision is made on the finished error sentence: it needs both HTTP 400 and the word
  // "thinking" in either case. Rewording that sentence elsewhere could therefore switch the
  // fallback off.
  EXPECT_TRUE(llm::refused_thinking("AI Studio 請求失敗（HTTP 400）：THINKING budget"));
  EXPECT_FALSE(llm::refused_thinking("AI Studio 請求失敗（HTTP 500）：thinking"));
  EXPECT_FALSE(llm::refused_thinking("AI Studio 請求失敗（HTTP 400）：budget"));
}

}  // namespace
