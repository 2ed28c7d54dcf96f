/*
 * Decides whether a command may run from a given window, using two compile-time tables: the
 * granted command keys and the granted window labels. A request enters through the authority
 * object, whose check passes command, window and origin to the decision function, which answers
 * with nothing for a grant or with the rejection text. Static assertions guard the key table's
 * size and order, because the lookup is a binary search that could miss keys in an unsorted table.
 * The tables are constant and the authority has no fields, so calls may come in any order.
 */
#include "acl.hpp"

#include <algorithm>
#include <array>

namespace tavelo::acl {
namespace {

using namespace std::string_view_literals;

// Sorted so the lookup is a binary search over whole, case-sensitive keys.
constexpr std::array kAllowed = std::to_array<std::string_view>({
    "plugin:app|bundle_type"sv,
    "plugin:app|framework_version"sv,
    "plugin:app|identifier"sv,
    "plugin:app|name"sv,
    "plugin:app|register_listener"sv,
    "plugin:app|remove_listener"sv,
    "plugin:app|supports_multiple_windows"sv,
    "plugin:app|version"sv,
    "plugin:event|emit"sv,
    "plugin:event|emit_to"sv,
    "plugin:event|listen"sv,
    "plugin:event|unlisten"sv,
    "plugin:image|from_bytes"sv,
    "plugin:image|from_path"sv,
    "plugin:image|new"sv,
    "plugin:image|rgba"sv,
    "plugin:image|size"sv,
    "plugin:menu|append"sv,
    "plugin:menu|create_default"sv,
    "plugin:menu|get"sv,
    "plugin:menu|insert"sv,
    "plugin:menu|is_checked"sv,
    "plugin:menu|is_enabled"sv,
    "plugin:menu|items"sv,
    "plugin:menu|new"sv,
    "plugin:menu|popup"sv,
    "plugin:menu|prepend"sv,
    "plugin:menu|remove"sv,
    "plugin:menu|remove_at"sv,
    "plugin:menu|set_accelerator"sv,
    "plugin:menu|set_as_app_menu"sv,
    "plugin:menu|set_as_help_menu_for_nsapp"sv,
    "plugin:menu|set_as_window_menu"sv,
    "plugin:menu|set_as_windows_menu_for_nsapp"sv,
    "plugin:menu|set_checked"sv,
    "plugin:menu|set_enabled"sv,
    "plugin:menu|set_icon"sv,
    "plugin:menu|set_text"sv,
    "plugin:menu|text"sv,
    "plugin:path|basename"sv,
    "plugin:path|dirname"sv,
    "plugin:path|extname"sv,
    "plugin:path|is_absolute"sv,
    "plugin:path|join"sv,
    "plugin:path|normalize"sv,
    "plugin:path|resolve"sv,
    "plugin:path|resolve_directory"sv,
    "plugin:process|restart"sv,
    "plugin:resources|close"sv,
    "plugin:tray|get_by_id"sv,
    "plugin:tray|new"sv,
    "plugin:tray|remove_by_id"sv,
    "plugin:tray|set_icon"sv,
    "plugin:tray|set_icon_as_template"sv,
    "plugin:tray|set_icon_with_as_template"sv,
    "plugin:tray|set_menu"sv,
    "plugin:tray|set_show_menu_on_left_click"sv,
    "plugin:tray|set_temp_dir_path"sv,
    "plugin:tray|set_title"sv,
    "plugin:tray|set_tooltip"sv,
    "plugin:tray|set_visible"sv,
    "plugin:updater|check"sv,
    "plugin:updater|download"sv,
    "plugin:updater|download_and_install"sv,
    "plugin:updater|install"sv,
    "plugin:webview|get_all_webviews"sv,
    "plugin:webview|internal_toggle_devtools"sv,
    "plugin:webview|set_webview_zoom"sv,
    "plugin:webview|webview_position"sv,
    "plugin:webview|webview_size"sv,
    "plugin:window|activity_name"sv,
    "plugin:window|available_monitors"sv,
    "plugin:window|current_monitor"sv,
    "plugin:window|cursor_position"sv,
    "plugin:window|get_all_windows"sv,
    "plugin:window|hide"sv,
    "plugin:window|inner_position"sv,
    "plugin:window|inner_size"sv,
    "plugin:window|internal_toggle_maximize"sv,
    "plugin:window|is_always_on_top"sv,
    "plugin:window|is_closable"sv,
    "plugin:window|is_decorated"sv,
    "plugin:window|is_enabled"sv,
    "plugin:window|is_focused"sv,
    "plugin:window|is_fullscreen"sv,
    "plugin:window|is_maximizable"sv,
    "plugin:window|is_maximized"sv,
    "plugin:window|is_minimizable"sv,
    "plugin:window|is_minimized"sv,
    "plugin:window|is_resizable"sv,
    "plugin:window|is_visible"sv,
    "plugin:window|monitor_from_point"sv,
    "plugin:window|outer_position"sv,
    "plugin:window|outer_size"sv,
    "plugin:window|primary_monitor"sv,
    "plugin:window|scale_factor"sv,
    "plugin:window|scene_identifier"sv,
    "plugin:window|set_focus"sv,
    "plugin:window|show"sv,
    "plugin:window|start_dragging"sv,
    "plugin:window|theme"sv,
    "plugin:window|title"sv,
});

// Window labels that may use the granted framework commands. A new window gets none of them until
// its label is added here.
constexpr std::array kWindows = std::to_array<std::string_view>({"main"sv, "quick"sv});

// Adding or removing a key breaks the build until this count is changed too, so a grant can't slip
// in or drop out unnoticed.
static_assert(kAllowed.size() == 102);

// Compares each key with its predecessor using a strict less-than, so a duplicate fails as well as
// a misplaced key. Order is by byte: "set_as_window_menu" comes before
// "set_as_windows_menu_for_nsapp" because '_' (0x5F) sorts below 's' (0x73).
constexpr bool sorted() {
  for (size_t i = 1; i < kAllowed.size(); ++i)
    if (!(kAllowed[i - 1] < kAllowed[i])) return false;
  return true;
}
static_assert(sorted(), "allowed keys must stay in byte order");

// Matches the whole label and is case-sensitive, so "Main" or "quick2" is refused.
bool window_granted(std::string_view label) {
  return std::find(kWindows.begin(), kWindows.end(), label) != kWindows.end();
}

}  // namespace

// The span points at static constant data, so callers may keep it for the life of the program.
std::span<const std::string_view> allowed_keys() { return kAllowed; }

// Returning nothing means permission, so a caller must not read an empty result as a failure. From
// "main" with local content, "plugin:app|name" passes, while "plugin:app|nam" gets the text
// because only whole keys match. With a non-local origin both passing branches are closed, so
// application commands are rejected too.
std::optional<std::string> decide(std::string_view key, std::string_view window_label,
                                  bool local_origin) {
  // The prefix alone selects the rule: without it, a local command passes whatever its window
  // label, even one missing from the window table.
  bool framework = key.starts_with("plugin:");
  if (!framework && local_origin) return std::nullopt;
  // Every grant is for local content in the two windows; the denied table is empty.
  if (framework && local_origin && window_granted(window_label) &&
      std::binary_search(kAllowed.begin(), kAllowed.end(), key))
    return std::nullopt;
  return "Command " + std::string(key) + " not allowed by ACL";
}

namespace {
// Adapter from the framework's interface to the decision function; it holds no state of its own.
class Tables final : public fw::Authority {
 public:
  // Inverts the optional: a rejection text present means false. The text itself is dropped here,
  // so code that needs it must call the decision function directly.
  bool allows(const fw::AccessRequest& r) const override {
    return !decide(r.command, r.window, r.local).has_value();
  }
};
}  // namespace

// Each call makes a new object, but all of them read the same constant tables and so answer alike.
std::shared_ptr<const fw::Authority> authority() { return std::make_shared<Tables>(); }

}  // namespace tavelo::acl
