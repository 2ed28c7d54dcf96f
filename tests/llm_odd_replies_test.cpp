// Whatever a service sends back, every command answers a sentence or a value:
// no reply shape may throw or crash a worker.
#include <gtest/gtest.h>

#include "fakes/ai_services.hpp"
#include "llm.hpp"
#include "usage_quota.hpp"

namespace {

using fakes::Answer;
using fakes::Json;

// What a command answers when something threw; never expected here.
const std::string kUnexpected = "AI 回覆無法處理，請再試一次";

// Built once on first use and then shared by reference. The shapes of the different services are
// mixed on purpose: each body is sent to each provider, so a reader also meets replies written in
// another service's form.
const std::vector<Answer>& odd_answers() {
  static const std::vector<Answer> answers = [] {
    std::vector<Answer> v;
    // The bodies are valid JSON with the wrong type at growing depth: first the whole reply, then
    // the list, its entries, and the fields inside them. A reader that checks only the outer level
    // fails on the deeper ones.
    for (const char* body : {"null", "[]", "5", "\"text\"", "true", "{}", R"({"choices":5})", R"({"choices":[7]})",
                             R"({"choices":[{"message":7,"finish_reason":3}]})", R"({"choices":[{"message":{"content":[1]}}]})",
                             R"({"candidates":[5]})", R"({"candidates":[{"content":{"parts":[1,null,{"text":3}]}}]})",
                             R"({"candidates":[{"content":{"parts":[{"functionCall":"x"}]}}]})",
                             R"({"content":7,"stop_reason":5})", R"({"content":[{"type":"tool_use"}]})",
                             R"({"content":[{"type":"text","text":null}],"stop_reason":"refusal","stop_details":3})",
                             R"({"error":7})", R"({"error":{"message":["x"]}})", R"({"data":5,"models":"x"})",
                             R"({"data":[5,{"id":null,"supported_parameters":"tools"}],"models":[{"name":5}]})",
                             R"({"usage":{"input_tokens":"x"},"usageMetadata":[]})"}) {
      // Status 200 matters: an error status would end the call before the reply reader saw the
      // body.
      v.push_back(Answer::text(200, body, "application/json"));
    }
    v.push_back(Answer::text(200, "<html><body>gateway</body></html>", "text/html"));
    v.push_back(Answer::text(200, ""));
    // The reverse case: the failing status is clear, but the message that would be quoted is null.
    v.push_back(Answer::text(500, "{\"error\":{\"message\":null}}"));
    v.push_back(Answer::cut());
    return v;
  }();
  return answers;
}

class OddReplies : public ::testing::Test {
 protected:
  fakes::FakeOpenRouter openrouter;
  fakes::FakeCommandCode cc;
  fakes::FakeClaude claude;
  fakes::FakeGemini gemini;

  // Sets a standing answer, not a queued one, on the chat, model list and usage paths. The test
  // can then send several requests per answer, repeats included, and each gets the same reply
  // until the next answer replaces it.
  void answer_everything(const Answer& a) {
    for (const char* p : {fakes::FakeOpenRouter::chat, fakes::FakeOpenRouter::models, fakes::FakeOpenRouter::key}) {
      openrouter.on(p, a);
    }
    for (const char* p : {fakes::FakeCommandCode::chat, fakes::FakeCommandCode::models, fakes::FakeCommandCode::credits,
                          fakes::FakeCommandCode::subscriptions, fakes::FakeCommandCode::summary}) {
      cc.on(p, a);
    }
    claude.on(fakes::FakeClaude::messages, a);
    claude.on(fakes::FakeClaude::models, a);
    gemini.on(fakes::FakeGemini::studio_path("gemini-3.8-flash"), a);
    gemini.on(fakes::FakeGemini::models, a);
  }
};

TEST_F(OddReplies, EveryCommandAnswers) {
  const std::vector<llm::ChatMessage> chat = {{"user", "x"}};
  const std::vector<Json> conv = {{{"role", "user"}, {"content", "x"}}};
  const Json tools = Json::array({{{"type", "function"}, {"function", {{"name", "f"}}}}});
  // 25 answers through 4 providers, with two chats, one tool step and one model list each, make
  // 400 command runs.
  for (const auto& a : odd_answers()) {
    answer_everything(a);
    for (const char* provider : {"commandcode", "openrouter", "claude", "gemini"}) {
      config::Config c;
      c.chatProvider = provider;
      // Fills in the four keys at once, so no provider stops at its missing-key check before a
      // request is sent.
      c.commandCodeKey = c.openrouterKey = c.claudeKey = c.aiStudioKey = "k";
      // Adds the provider and the body to a failure message; otherwise a failure in this loop
      // would not say which pair caused it.
      SCOPED_TRACE(std::string(provider) + " <- " + a.body);
      for (bool json : {false, true}) {
        auto r = llm::complete_with(c, chat, json, {}, {}, {}, {});
        // Success and failure are both allowed, since a shape can be odd for one provider and
        // harmless for another. What counts is that a failure has a sentence of its own and not
        // the general one for something thrown.
        if (!r) {
          EXPECT_FALSE(r.error().empty());
          EXPECT_NE(r.error(), kUnexpected);
        }
      }
      auto step = llm::tools_with(c, conv, tools, {}, {}, {});
      if (step) {
        EXPECT_TRUE(step->contains("message"));
        // Writing the step as text is part of the check, because serializing throws on strings
        // that are not valid UTF-8.
        EXPECT_NO_THROW((void)step->dump());
      } else {
        EXPECT_NE(step.error(), kUnexpected);
      }
      // The provider is passed by name here, beside the settings that hold its key.
      auto models = llm::models_with(c, provider);
      if (!models) {
        EXPECT_FALSE(models.error().empty());
        EXPECT_NE(models.error(), kUnexpected);
      }
    }
    config::Config keys;
    keys.openrouterKey = keys.commandCodeKey = "k";
    // Each usage query runs once to see whether it succeeded and, if not, a second time for its
    // error text. The standing answers make both runs see the same reply. Success becomes an empty
    // string, which passes the comparison below.
    for (auto r : {usage::or_usage_with(keys).ok() ? std::string() : usage::or_usage_with(keys).error(),
                   usage::cc_usage_with(keys).ok() ? std::string() : usage::cc_usage_with(keys).error()}) {
      EXPECT_NE(r, "用量資料無法處理，請再試一次");
    }
  }
}

}  // namespace
