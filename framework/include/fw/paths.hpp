#pragma once
// The application's config, data and cache folders: the XDG base directories
// ($XDG_CONFIG_HOME, $XDG_DATA_HOME, $XDG_CACHE_HOME, or their defaults under
// $HOME) joined with the identifier.
#include <filesystem>
#include <string>
#include <string_view>

#include "fw/result.hpp"

namespace fw {

enum class AppDir { Config, Data, Cache };

// Resolves one folder for `identifier`; fails with "unknown path" text when
// neither the XDG variable (absolute) nor $HOME is usable. Creates nothing.
Result<std::filesystem::path> resolve_app_dir(AppDir kind, std::string_view identifier);

// Creates `dir` and any missing parents with mode 0700 (existing folders keep
// their mode). Fails with the system's message.
Result<void> ensure_private_dir(const std::filesystem::path& dir);

// An override from the environment for a service address, accepted only when
// it points at this machine: "http://127.0.0.1:PORT" or "http://[::1]:PORT",
// optionally followed by a path. Anything else (unset, another host, https,
// user info, no port) gives `default_url`.
std::string loopback_override(const char* env_var, std::string_view default_url);
// The same check on a given value (empty optional: not acceptable).
bool is_loopback_url(std::string_view url);

}  // namespace fw
