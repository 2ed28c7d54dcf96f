#pragma once
// Which framework commands ("plugin:group|name") the pages may invoke.
// Both windows get the same fixed grants, from local app content only.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fw/acl.hpp"

namespace tavelo::acl {

// The allowed-command keys in byte order (102 of them).
std::span<const std::string_view> allowed_keys();

// The decision for a command key from a window: nullopt when it may run,
// otherwise the rejection text. Application commands (no "plugin:" prefix)
// pass from local pages without a lookup.
std::optional<std::string> decide(std::string_view key, std::string_view window_label,
                                  bool local_origin);

// The tables as the framework's authority, handed over with the context.
std::shared_ptr<const fw::Authority> authority();

}  // namespace tavelo::acl
