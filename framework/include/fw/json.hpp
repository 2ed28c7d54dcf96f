#pragma once
#include <nlohmann/json.hpp>

namespace fw {
// Generic values (sorted keys) and records with declared field order.
using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;
}  // namespace fw
