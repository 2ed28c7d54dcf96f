#pragma once
// Whether this copy is too old to be used: the update manifest names the lowest
// version still allowed. The check fails open: whatever goes wrong on the way,
// the answer is "not outdated", and it never fails.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace min_version {

struct VersionCheck {
  std::string current;
  std::optional<std::string> required;  // as the manifest writes it
  bool outdated = false;

  bool operator==(const VersionCheck&) const = default;
};

// {"current", "required" (null when absent), "outdated"}, in that order.
void to_json(nlohmann::ordered_json& j, const VersionCheck& v);

// The numbers of a version text, or nothing when it cannot be read: white
// space around it and leading lower-case "v"s are dropped, a "-" or "+" suffix
// is ignored, and every "."-separated piece must be digits within 64 bits.
std::optional<std::vector<std::uint64_t>> parts(std::string_view version);

// Compares against the manifest's "minVersion" -> "macos" (the key the server
// publishes the minimum under).
VersionCheck check(std::string_view current, const std::optional<nlohmann::json>& manifest);

inline constexpr std::chrono::milliseconds kTimeLimit{15'000};

// The manifest's address on the API server.
std::string manifest_url();

// Gets the manifest: the parsed document, or nothing for any failure.
using Fetch = std::function<std::optional<nlohmann::json>(const std::string& url, std::chrono::milliseconds limit)>;

// Through the shared HTTP client; blocks up to `limit`.
std::optional<nlohmann::json> fetch_manifest(const std::string& url, std::chrono::milliseconds limit);

// Body of the command `app_version_check`: `package_version` is the
// application's own version. Blocks up to the time limit; nothing is cached.
VersionCheck app_version_check(std::string_view package_version, const Fetch& fetch = fetch_manifest);

}  // namespace min_version
