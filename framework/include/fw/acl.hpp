#pragma once
// Access control for the framework's own commands ("plugin:group|name").
// The bridge asks the context's authority before any such command runs; a
// refusal answers "Command <key> not allowed by ACL" and nothing runs.
// Application commands (no "plugin:" prefix) skip it from local pages and are
// asked about like the others from any other origin.
#include <memory>
#include <string>
#include <vector>

namespace fw {

struct AccessRequest {
  std::string command;  // the whole key, e.g. "plugin:window|start_dragging"
  std::string window;   // label of the invoking window
  std::string webview;  // label of its webview (the window's label here)
  bool local = false;   // page served from the app scheme
  std::string url;      // the page's address
};

class Authority {
 public:
  virtual ~Authority() = default;
  virtual bool allows(const AccessRequest& request) const = 0;
};

// Allows exactly `commands` (compared whole, case-sensitively) for windows
// whose label is one of `windows`, from local pages only.
std::shared_ptr<const Authority> allow_list(std::vector<std::string> commands,
                                            std::vector<std::string> windows);

// The framework commands the bridge script itself relies on (events, drag
// regions, zoom), for the windows "main" and "quick".
std::shared_ptr<const Authority> default_authority();
const std::vector<std::string>& bridge_commands();

std::string not_allowed_message(const std::string& command);

}  // namespace fw
