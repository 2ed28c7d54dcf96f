#pragma once
// Provider-neutral chat: the chat completion command, the tool-calling step and
// the model lists, with the Gemini, OpenRouter and Command Code adapters (the
// Claude one is in claude_chat.hpp). Every failure is one sentence.
//
// The command bodies block their thread until the services answer (a Claude
// call may take 300 s); run them on the framework's async run time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config.hpp"
#include "result.hpp"

namespace llm {

using tavelo::Result;
using tavelo::Status;

// One message of the neutral list; other keys of the object are ignored.
struct ChatMessage {
  std::string role;
  std::string content;
};

// Throws nlohmann's exceptions for a missing or non-string field, like any
// other argument reader.
void from_json(const nlohmann::json& j, ChatMessage& m);
void to_json(nlohmann::json& j, const ChatMessage& m);

// ---- command bodies -------------------------------------------------------------

Result<std::string> chat_complete(const config::ConfigState& config, const std::vector<ChatMessage>& messages,
                                  bool json, std::optional<float> temperature,
                                  std::optional<std::uint32_t> maxTokens, std::optional<std::string> reasoning,
                                  std::optional<bool> careful);

// One step of a tool-calling conversation in the OpenAI chat shape; answers
// {"finish", "message"}.
Result<nlohmann::json> chat_tools(const config::ConfigState& config, const std::vector<nlohmann::json>& messages,
                                  const nlohmann::json& tools, std::optional<float> temperature,
                                  std::optional<std::uint32_t> maxTokens, std::optional<bool> careful);

Result<std::vector<std::string>> chat_models(const config::ConfigState& config, const std::string& provider);

// The same over a settings copy.
Result<std::string> complete_with(config::Config settings, const std::vector<ChatMessage>& messages, bool json,
                                  std::optional<float> temperature, std::optional<std::uint32_t> maxTokens,
                                  std::optional<std::string> reasoning, std::optional<bool> careful);
Result<nlohmann::json> tools_with(config::Config settings, const std::vector<nlohmann::json>& messages,
                                  const nlohmann::json& tools, std::optional<float> temperature,
                                  std::optional<std::uint32_t> maxTokens, std::optional<bool> careful);
Result<std::vector<std::string>> models_with(config::Config settings, const std::string& provider);

// ---- shared helpers -----------------------------------------------------------

Status check_reasoning(std::string_view level);

// A 32-bit temperature as the shortest decimal that reads back as the same
// float (0.7, not 0.699999988079071).
nlohmann::json temperature_json(float t);

// True when the text holds nothing but white space (Unicode spaces included).
bool blank(std::string_view text);

// Service bases ("…/api/v1/", "…/provider/v1/"), loopback overrides allowed.
std::string openrouter_base();
std::string command_code_base();
std::string command_code_origin();

// The Command Code key, or the sentence for a missing one.
Result<std::string> cc_key(const config::Config& settings);

// The OpenAI-shape tool step of a reply: {"finish", "message"}.
Result<nlohmann::json> openai_step(std::string_view label, const nlohmann::json& reply);

// ---- Gemini ---------------------------------------------------------------------

struct GeminiReply {
  std::string text;
  std::vector<nlohmann::json> tool_calls;
  std::string finish;

  nlohmann::json into_openai() const;
};

Result<nlohmann::json> gemini_body(std::string_view model, const nlohmann::json& messages, std::uint32_t maxTokens,
                                   std::string_view reasoning, float temperature);
Result<nlohmann::json> gemini_tools(const nlohmann::json& tools);
void set_thinking(nlohmann::json& body, const nlohmann::json& value);
bool refused_thinking(std::string_view sentence);
// Next configuration to try: a value (null means "send none"), or nothing.
std::optional<nlohmann::json> thinking_fallback(const nlohmann::json* thinking_config);
Result<nlohmann::json> gemini_call(const config::Config& settings, nlohmann::json body);
Result<GeminiReply> gemini_reply(const nlohmann::json& reply);

namespace thinking_fixes {
// Forgets what was learned (tests only).
void clear();
}  // namespace thinking_fixes

// ---- OpenRouter -----------------------------------------------------------------

nlohmann::json openrouter_body(std::string_view model, const nlohmann::json& messages, std::uint32_t maxTokens,
                               std::string_view reasoning, float temperature);
Result<nlohmann::json> openrouter_call(const config::Config& settings, nlohmann::json body);
Result<nlohmann::json> openrouter_check(nlohmann::json reply);
bool refused_reasoning(std::string_view sentence);
bool drop_reasoning(nlohmann::json& body);

// ---- model lists ----------------------------------------------------------------

std::vector<std::string> openrouter_models(const nlohmann::json& data);
std::vector<std::string> gemini_text_models(const nlohmann::json& models);

}  // namespace llm
