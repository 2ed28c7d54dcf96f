// The tool-calling step across providers, and the model lists.
#include <gtest/gtest.h>

#include "claude_chat.hpp"
#include "fakes/ai_services.hpp"
#include "fakes/ledger.hpp"
#include "llm.hpp"

namespace {

using fakes::Answer;
using fakes::Json;

// One tool in the OpenAI function shape. OpenRouter and Command Code must receive it unchanged,
// while for Claude the tests expect name and description lifted out of "function" and "parameters"
// renamed to "input_schema". Expectations are built from this constant, so a change here reaches
// several tests.
const Json kTools = Json::array({{{"type", "function"},
                                  {"function",
                                   {{"name", "find_word"},
                                    {"description", "查字"},
                                    {"parameters", {{"type", "object"}, {"properties", {{"q", {{"type", "string"}}}}}}}}}}});

// Fills in the keys of all four chat services at once, so the provider name alone decides which
// service a test reaches. It leaves the Vertex settings, the voice provider and the model names at
// their defaults; the Gemini tests depend on that.
config::Config with(const std::string& provider) {
  config::Config c;
  c.chatProvider = provider;
  c.claudeKey = "sk-ant";
  c.openrouterKey = "sk-or";
  c.commandCodeKey = "cc";
  c.aiStudioKey = "AIza";
  return c;
}

TEST(ChatTools, ArgumentChecks) {
  // The tools are valid here, so only the empty conversation can cause the error. The two calls
  // below turn this round: a good conversation with tools that are an object instead of an array,
  // then with a function that lacks its name.
  EXPECT_EQ(llm::tools_with(with("claude"), {}, kTools, {}, {}, {}).error(), "沒有訊息");
  EXPECT_EQ(llm::tools_with(with("claude"), {Json{{"role", "user"}, {"content", "x"}}}, Json::object(), {}, {}, {}).error(),
            "工具定義格式錯誤");
  EXPECT_EQ(llm::tools_with(with("claude"), {Json{{"role", "user"}, {"content", "x"}}},
                            Json::array({{{"function", {{"description", "no name"}}}}}), {}, {}, {})
                .error(),
            "工具定義缺少名稱");
}

TEST(ChatTools, ClaudeStepAndReplay) {
  fakes::FakeClaude fake;
  // The same blocks serve three times: as the fake's reply, as the content kept in
  // reasoning_details, and as what the next request must send back.
  const Json blocks = Json::array({{{"type", "thinking"}, {"thinking", "想"}, {"signature", "s1"}},
                                   {{"type", "text"}, {"text", "我查"}},
                                   {{"type", "tool_use"}, {"id", "toolu_9"}, {"name", "find_word"}, {"input", {{"q", "猫"}}}}});
  // An answer given with then() serves one call. The second call below gets the fake's default
  // reply instead, the text 你好 with finish "stop".
  fake.then(fakes::FakeClaude::messages, Answer::json(fakes::claude_reply(blocks, "tool_use")));
  std::vector<Json> conv = {{{"role", "user"}, {"content", "猫是什麼"}}};
  auto step = llm::tools_with(with("claude"), conv, kTools, 0.9f, 10000, {});
  ASSERT_TRUE(step) << step.error();
  Json sent = fake.last().json();
  // The 10000 asked for is first cut to 8000 and 8192 is then added, giving 16192. With no limit
  // asked for, the second call starts from 4000 and sends 12192.
  EXPECT_EQ(sent["max_tokens"], 8000 + 8192);
  EXPECT_EQ(sent["cache_control"], (Json{{"type", "ephemeral"}}));
  EXPECT_EQ(sent["tools"], Json::array({{{"name", "find_word"},
                                         {"description", "查字"},
                                         {"input_schema", kTools[0]["function"]["parameters"]}}}));
  // A temperature of 0.9 was passed in above, yet none may reach Claude.
  EXPECT_FALSE(sent.contains("temperature"));
  EXPECT_FALSE(sent.contains("output_config"));

  // The reply translated to the OpenAI shape: the text block becomes content, and the tool_use
  // block becomes a call whose input object is now a JSON string. The untouched blocks travel
  // along under reasoning_details with type "claude", because the thinking block and its signature
  // have no place in the other fields.
  const Json want_message{{"role", "assistant"},
                          {"content", "我查"},
                          {"tool_calls", Json::array({{{"id", "toolu_9"},
                                                       {"type", "function"},
                                                       {"function", {{"name", "find_word"}, {"arguments", R"({"q":"猫"})"}}}}})},
                          {"reasoning_details", Json::array({{{"type", "claude"}, {"content", blocks}}})}};
  EXPECT_EQ(*step, (Json{{"finish", "tool_calls"}, {"message", want_message}}));

  // The page appends the message and the tool result and calls again.
  conv.push_back((*step)["message"]);
  // The result names its call by tool_call_id. For Claude it has to turn into a tool_result block
  // whose tool_use_id is that same toolu_9.
  conv.push_back({{"role", "tool"}, {"tool_call_id", "toolu_9"}, {"content", "貓"}});
  auto next = llm::tools_with(with("claude"), conv, kTools, {}, {}, {});
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, (Json{{"finish", "stop"}, {"message", {{"role", "assistant"}, {"content", "你好"}}}}));
  sent = fake.last().json();
  EXPECT_EQ(sent["max_tokens"], 4000 + 8192);
  // The assistant turn is taken from the blocks kept in reasoning_details, not rebuilt from
  // content and tool_calls. A rebuilt turn would lose the thinking block and its signature "s1",
  // which Claude expects back unchanged when a tool result follows.
  EXPECT_EQ(sent["messages"][1], (Json{{"role", "assistant"}, {"content", blocks}}));
  EXPECT_EQ(sent["messages"][2]["content"][0],
            (Json{{"type", "tool_result"}, {"tool_use_id", "toolu_9"}, {"content", "貓"}}));

  // Cut while asking for tools: no calls.
  fake.then(fakes::FakeClaude::messages, Answer::json(fakes::claude_reply(blocks, "max_tokens")));
  auto cut = llm::tools_with(with("claude"), {conv[0]}, kTools, {}, {}, {});
  // Claude's stop reasons are renamed on the way out: "tool_use" gave "tool_calls" above, and
  // "max_tokens" gives "length" here. The reply still contains the tool_use block, so the missing
  // tool_calls show that the stop reason decides, not the blocks.
  EXPECT_EQ((*cut)["finish"], "length");
  EXPECT_FALSE((*cut)["message"].contains("tool_calls"));
}

TEST(ChatTools, OtherServicesNeverSeeClaudeBlocks) {
  fakes::FakeOpenRouter openrouter;
  fakes::FakeCommandCode cc;
  const Json own_detail{{"type", "reasoning.text"}, {"text", "r"}};
  // A conversation that began with Claude and goes on elsewhere. The first assistant message mixes
  // a Claude detail with a foreign one, and the second has a Claude detail only, so filtering
  // leaves it with nothing.
  std::vector<Json> conv = {
      {{"role", "user"}, {"content", "q"}},
      {{"role", "assistant"},
       {"content", nullptr},
       {"tool_calls", Json::array({{{"id", "t"}, {"type", "function"}, {"function", {{"name", "find_word"}, {"arguments", "{}"}}}}})},
       {"reasoning_details", Json::array({{{"type", "claude"}, {"content", Json::array()}}, own_detail})}},
      {{"role", "assistant"}, {"content", "x"}, {"reasoning_details", Json::array({{{"type", "claude"}, {"content", Json::array()}}})}},
      {{"role", "tool"}, {"tool_call_id", "t"}, {"content", "r"}}};

  Json reply = fakes::openai_reply(nullptr, "tool_calls");
  // This call has no "function" member, which shows that the service's message is handed back as
  // it came, without being checked or rebuilt.
  reply["choices"][0]["message"]["tool_calls"] = Json::array({{{"id", "c1"}, {"type", "function"}}});
  openrouter.then(fakes::FakeOpenRouter::chat, Answer::json(reply));
  auto step = llm::tools_with(with("openrouter"), conv, kTools, {}, {}, {});
  ASSERT_TRUE(step) << step.error();
  EXPECT_EQ(*step, (Json{{"finish", "tool_calls"}, {"message", reply["choices"][0]["message"]}}));
  Json sent = openrouter.last().json();
  EXPECT_EQ(sent["messages"][1]["reasoning_details"], Json::array({own_detail}));
  // When the filter empties the list, the whole key has to go; an empty array must not be sent.
  EXPECT_FALSE(sent["messages"][2].contains("reasoning_details"));
  EXPECT_EQ(sent["tools"], kTools);
  EXPECT_EQ(sent["reasoning"], (Json{{"effort", "none"}}));
  // The default temperature, compared as text. The parameter takes a float, and 0.3f widened to
  // double would print as 0.30000001192092896, so the number has to be cleaned up before it is
  // sent.
  EXPECT_EQ(sent["temperature"].dump(), "0.3");

  ASSERT_TRUE(llm::tools_with(with("commandcode"), conv, kTools, {}, 9000, {}));
  sent = cc.last().json();
  // Command Code is stricter than OpenRouter: even the foreign detail that OpenRouter received is
  // removed here.
  for (const auto& m : sent["messages"]) EXPECT_FALSE(m.contains("reasoning_details"));
  EXPECT_EQ(sent["reasoning_effort"], "off");
  // The same cut to 8000 as for Claude, here from 9000, but without the extra 8192.
  EXPECT_EQ(sent["max_tokens"], 8000);
  EXPECT_EQ(sent["tools"], kTools);
  EXPECT_FALSE(sent.contains("response_format"));

  openrouter.then(fakes::FakeOpenRouter::chat, Answer::json(Json{{"choices", Json::array()}}));
  EXPECT_EQ(llm::tools_with(with("openrouter"), conv, kTools, {}, {}, {}).error(), "OpenRouter 沒有回傳訊息");
  // An empty choices list is an error, as just shown for OpenRouter. A choice that exists but has
  // a null message counts as a reply: the null is passed on, and the absent finish reason becomes
  // an empty string.
  cc.then(fakes::FakeCommandCode::chat, Answer::json(Json{{"choices", Json::array({{{"message", nullptr}}})}}));
  auto null_message = llm::tools_with(with("commandcode"), conv, kTools, {}, {}, {});
  ASSERT_TRUE(null_message);
  EXPECT_EQ(*null_message, (Json{{"finish", ""}, {"message", nullptr}}));
}

TEST(ChatTools, GeminiStep) {
  fakes::FakeGemini fake;
  // Cleared first so that the request checked below does not depend on what earlier tests left
  // behind.
  llm::thinking_fixes::clear();
  // The settings name no model, so this path must match the default Gemini model. If the default
  // changes, the answer registered here is no longer the one fetched.
  const std::string path = fakes::FakeGemini::studio_path("gemini-3.8-flash");
  fake.on(path, Answer::json(fakes::gemini_reply(
                    Json::array({{{"functionCall", {{"name", "find_word"}, {"args", {{"q", "猫"}}}}}, {"thoughtSignature", "sg"}}}))));
  auto step = llm::tools_with(with("gemini"), {Json{{"role", "user"}, {"content", "q"}}}, Json::array(), {}, {}, {});
  ASSERT_TRUE(step) << step.error();
  EXPECT_EQ((*step)["finish"], "tool_calls");
  // Gemini puts the signature beside the functionCall in the same part. It is moved onto the tool
  // call itself, so a page that sends the message back also returns the signature.
  EXPECT_EQ((*step)["message"]["tool_calls"][0]["extra_content"], (Json{{"google", {{"thought_signature", "sg"}}}}));
  Json sent = fake.last().json();
  // An empty tools array is accepted and still yields one entry with an empty declaration list.
  EXPECT_EQ(sent["tools"], Json::array({{{"functionDeclarations", Json::array()}}}));
  EXPECT_EQ(sent["generationConfig"]["maxOutputTokens"], 4000 + 8192);
  EXPECT_FALSE(sent["generationConfig"].contains("thinkingConfig"));
}

TEST(ChatModels, ListsAndFilters) {
  fakes::FakeOpenRouter openrouter;
  fakes::FakeClaude claude;
  fakes::FakeCommandCode cc;
  fakes::FakeGemini gemini;
  fakes::LedgerDelta ledger;
  // Only "z/tools" and "B/Upper" may survive. The others fail for one reason each: no "tools"
  // among the parameters, an id ending in ":batch", and an id that is a number.
  openrouter.on(fakes::FakeOpenRouter::models,
                Answer::json({{"data", Json::array({{{"id", "z/tools"}, {"supported_parameters", {"tools", "temperature"}}},
                                                    {{"id", "a/no-tools"}, {"supported_parameters", {"temperature"}}},
                                                    {{"id", "b/batch:batch"}, {"supported_parameters", {"tools"}}},
                                                    {{"id", 7}, {"supported_parameters", {"tools"}}},
                                                    {{"id", "B/Upper"}, {"supported_parameters", {"tools"}}}})}}));
  // The entry without an id is skipped instead of failing the whole list.
  claude.on(fakes::FakeClaude::models,
            Answer::json({{"data", Json::array({{{"id", "claude-sonnet-5"}}, {{"id", "claude-haiku-4-5"}}, {{"name", "x"}}})}}));
  cc.on(fakes::FakeCommandCode::models, Answer::json({{"data", Json::array({{{"id", "b"}}, {{"id", "a"}}, {{"id", "a"}}})}}));
  // A name needs the "models/" prefix, then "gemini-", and the generateContent method; speech and
  // live models are dropped even when they have all three. Only the flash and pro entries pass,
  // and they are returned without the prefix.
  gemini.on(fakes::FakeGemini::models,
            Answer::json({{"models", Json::array({
                                         {{"name", "models/gemini-3.8-flash"}, {"supportedGenerationMethods", {"generateContent"}}},
                                         {{"name", "models/gemini-2.5-flash-preview-tts"}, {"supportedGenerationMethods", {"generateContent"}}},
                                         {{"name", "models/text-embedding-004"}, {"supportedGenerationMethods", {"embedContent"}}},
                                         {{"name", "models/gemini-live-2"}, {"supportedGenerationMethods", {"generateContent"}}},
                                         {{"name", "gemini-bare"}, {"supportedGenerationMethods", {"generateContent"}}},
                                         {{"name", "models/gemma-3"}, {"supportedGenerationMethods", {"generateContent"}}},
                                         {{"name", "models/gemini-2.5-pro"}, {"supportedGenerationMethods", {"generateContent", "countTokens"}}},
                                     })}}));
  config::Config c = with("");
  using V = std::vector<std::string>;
  EXPECT_EQ(*llm::models_with(c, "openrouter"), (V{"B/Upper", "z/tools"}));
  // The OpenRouter key is set, but its model list is requested without it.
  EXPECT_FALSE(openrouter.last().has_header("Authorization"));
  EXPECT_EQ(*llm::models_with(c, "claude"), (V{"claude-haiku-4-5", "claude-sonnet-5"}));
  EXPECT_EQ(claude.last().query, "limit=1000");
  EXPECT_EQ(claude.last().header("x-api-key"), "sk-ant");
  EXPECT_EQ(claude.last().header("anthropic-version"), "2026-10-21");
  // Lists are sorted but duplicates stay, so b, a, a comes back as a, a, b.
  EXPECT_EQ(*llm::models_with(c, "commandcode"), (V{"a", "a", "b"}));
  EXPECT_EQ(cc.last().header("Authorization"), "Bearer cc");
  EXPECT_EQ(*llm::models_with(c, "gemini"), (V{"gemini-2.5-pro", "gemini-3.8-flash"}));
  EXPECT_EQ(gemini.last().query, "pageSize=1000");
  EXPECT_EQ(gemini.last().header("x-goog-api-key"), "AIza");
  // Four lists have been fetched by now, and none of them may count as a call in the ledger.
  EXPECT_EQ(ledger.calls(), 0);

  claude.on(fakes::FakeClaude::models, Answer::json({{"error", {{"message", "invalid x-api-key"}}}}, 401));
  EXPECT_EQ(llm::models_with(c, "claude").error(), "Claude 金鑰無效或沒有權限（HTTP 401）：invalid x-api-key");
  // A 200 reply that is not JSON gives an empty list and no error, unlike the 401 above, whose
  // status and message are put into the error text.
  openrouter.on(fakes::FakeOpenRouter::models, Answer::text(200, "<html></html>", "text/html"));
  EXPECT_EQ(*llm::models_with(c, "openrouter"), V{});
}

TEST(ChatModels, GeminiNeedsAnAiStudioKey) {
  struct Case {
    std::string voice, studio, vertex_key, project, want;
  };
  const std::string vertex = "Vertex 不提供模型清單，請直接輸入模型名稱";
  // Each row ends in an error. "vertex" wins even over a present AI Studio key, and "aistudio"
  // ignores the Vertex settings. With no voice provider, a Vertex key together with a project
  // selects Vertex; the last row lacks the project and so asks for the AI Studio key.
  const Case cases[] = {
      {"vertex", "AIza", "vk", "p", vertex},
      {"vertex", "AIza", "", "", vertex},
      {"aistudio", "", "vk", "p", "尚未設定 AI Studio 金鑰"},
      {"", "", "vk", "p", vertex},
      {"", "", "vk", "", "尚未設定 AI Studio 金鑰"},
  };
  for (const auto& k : cases) {
    config::Config c;
    c.voiceProvider = k.voice;
    c.aiStudioKey = k.studio;
    c.vertexApiKey = k.vertex_key;
    c.vertexProject = k.project;
    EXPECT_EQ(llm::models_with(c, "gemini").error(), k.want) << k.voice << "/" << k.studio;
  }
  EXPECT_EQ(llm::models_with(config::Config{}, "claude").error(), "尚未設定 Claude API 金鑰");
  EXPECT_EQ(llm::models_with(config::Config{}, "commandcode").error(), "尚未設定 Command Code 金鑰");
  // An unknown name falls back as the settings decide: nothing set means Command Code.
  EXPECT_EQ(llm::models_with(config::Config{}, "Gemini").error(), "尚未設定 Command Code 金鑰");
}

}  // namespace
