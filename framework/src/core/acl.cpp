/*
 * Decides whether a page's command may run. An authority holds a set of command names and a list
 * of window labels, and a request passes only if it is local, comes from a listed window and names
 * a listed command. The default authority joins the bridge commands below with the windows "main"
 * and "quick".
 */
#include "fw/acl.hpp"

#include <algorithm>
#include <unordered_set>

namespace fw {

namespace {
class AllowList final : public Authority {
 public:
  AllowList(std::vector<std::string> commands, std::vector<std::string> windows)
      : commands_(commands.begin(), commands.end()), windows_(std::move(windows)) {}

  bool allows(const AccessRequest& r) const override {
    if (!r.local) return false;
    // Labels and commands must match in full, case included, so an empty list of either kind
    // refuses every request.
    if (std::find(windows_.begin(), windows_.end(), r.window) == windows_.end()) return false;
    return commands_.count(r.command) > 0;
  }

 private:
  std::unordered_set<std::string> commands_;
  std::vector<std::string> windows_;
};
}  // namespace

std::shared_ptr<const Authority> allow_list(std::vector<std::string> commands,
                                            std::vector<std::string> windows) {
  return std::make_shared<AllowList>(std::move(commands), std::move(windows));
}

const std::vector<std::string>& bridge_commands() {
  static const std::vector<std::string> kCommands = {
      "plugin:app|identifier",
      "plugin:app|name",
      "plugin:app|version",
      "plugin:event|emit",
      "plugin:event|emit_to",
      "plugin:event|listen",
      "plugin:event|unlisten",
      "plugin:webview|set_webview_zoom",
      "plugin:window|hide",
      "plugin:window|internal_toggle_maximize",
      "plugin:window|is_focused",
      "plugin:window|is_minimized",
      "plugin:window|is_visible",
      "plugin:window|set_focus",
      "plugin:window|show",
      "plugin:window|start_dragging",
  };
  return kCommands;
}

std::shared_ptr<const Authority> default_authority() {
  // Built on the first call and shared afterwards; C++ initialises a static local once even when
  // threads race to get here.
  static const auto kDefault = allow_list(bridge_commands(), {"main", "quick"});
  return kDefault;
}

std::string not_allowed_message(const std::string& command) {
  return "Command " + command + " not allowed by ACL";
}

}  // namespace fw
