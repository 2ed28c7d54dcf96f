#pragma once
// What OpenRouter and Command Code report of the learner's remaining
// allowance. Not metered: the ledger records AI work, not these lookups.
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "config.hpp"
#include "result.hpp"

namespace usage {

struct OrUsage {
  std::optional<double> limit;
  std::optional<double> remaining;
  std::string reset;
  double daily = 0;
  double weekly = 0;
  double monthly = 0;
};

// A rolling limit window.
struct Window {
  double used = 0;
  double cap = 0;
  std::int64_t resetAt = 0;
};

struct CcUsage {
  std::string plan;
  std::string renewsAt;
  double monthly = 0;
  double purchased = 0;
  double free = 0;
  std::optional<Window> fiveHour;
  std::optional<Window> weekly;
  double periodCost = 0;
  std::int64_t periodCalls = 0;
  std::int64_t periodTokens = 0;
};

void to_json(nlohmann::ordered_json& j, const OrUsage& u);
void to_json(nlohmann::ordered_json& j, const Window& w);
void to_json(nlohmann::ordered_json& j, const CcUsage& u);

// Command bodies (no arguments besides the settings).
tavelo::Result<OrUsage> or_usage(const config::ConfigState& config);
tavelo::Result<CcUsage> cc_usage(const config::ConfigState& config);

// Readers of the replies; none of them fails.
OrUsage parse_or(const nlohmann::json& reply);
CcUsage parse_cc(const nlohmann::json& credits, const nlohmann::json* subscriptions, const nlohmann::json* summary);
std::optional<Window> window(const nlohmann::json* value);

// The same commands over a settings copy.
tavelo::Result<OrUsage> or_usage_with(const config::Config& settings);
tavelo::Result<CcUsage> cc_usage_with(const config::Config& settings);

}  // namespace usage
