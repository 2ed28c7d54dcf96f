#pragma once
// Claude chat adapter: OpenAI-shape conversations to Messages API requests and
// back. A tool step keeps Claude's own content blocks inside the returned
// assistant message ("reasoning_details"), and the next request replays them.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config.hpp"
#include "result.hpp"

namespace claude {

inline constexpr std::string_view api_version = "2026-10-21";

// "…/v1/" of the Messages API, loopback override allowed.
std::string api_base();

tavelo::Result<nlohmann::json> body(std::string_view model, const nlohmann::json& messages, std::uint32_t maxTokens,
                                    std::string_view reasoning);
tavelo::Result<nlohmann::json> claude_tools(const nlohmann::json& tools);
tavelo::Result<nlohmann::json> call(const config::Config& settings, nlohmann::json body);
tavelo::Status check_refusal(const nlohmann::json& reply);
std::string text_of(const nlohmann::json& reply);
std::string json_object(const std::string& text);
nlohmann::json into_openai(const nlohmann::json& reply);
bool drop_thinking(nlohmann::json& body);
void forget_blocks(nlohmann::json& messages);

}  // namespace claude
