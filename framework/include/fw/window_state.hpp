#pragma once
// What the window-state plug-in remembers of one window between runs.
#include <map>
#include <optional>
#include <string>

#include "fw/json.hpp"

namespace fw {

struct WindowGeometry {
  int width = 0;  // logical pixels, the size the window has when not maximized
  int height = 0;
  std::optional<int> x;  // position, when known
  std::optional<int> y;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
  bool operator==(const WindowGeometry&) const = default;
};

using WindowStates = std::map<std::string, WindowGeometry>;

// The file's form: an object by window label. Entries that do not read as a
// window are skipped; text that is not JSON gives nothing.
WindowStates parse_window_states(std::string_view text);
json window_states_json(const WindowStates& states);

}  // namespace fw
