#pragma once
// Key chords for menus and system-wide shortcuts, in text form:
// "Alt+Space", "Ctrl+Q", "Ctrl+Shift+F1". Modifiers: Alt (or Option), Ctrl
// (or Control; Cmd, Command and CmdOrCtrl mean Ctrl on this desktop), Shift,
// Super (or Meta). Keys: a letter, a digit, Space, Enter, Escape, Tab,
// Backspace, Delete, F1 to F24.
#include <functional>
#include <string>
#include <string_view>

#include "fw/result.hpp"

namespace fw {

class AppHandle;

struct Accelerator {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  std::string key;  // lower-case letter or digit, or a name: "space", "Return", "F1"

  // The toolkit's form: "<Alt>space", "<Control>q".
  std::string toolkit() const;
  // For people: "Alt+Space", "Ctrl+Q".
  std::string text() const;
  bool operator==(const Accelerator&) const = default;
};

// Fails with a text naming the part that does not parse.
Result<Accelerator> parse_accelerator(std::string_view text);

enum class ShortcutState { Pressed, Released };

struct ShortcutEvent {
  Accelerator shortcut;
  ShortcutState state = ShortcutState::Pressed;
};

// Called on the main thread.
using ShortcutHandler = std::function<void(AppHandle&, const ShortcutEvent&)>;

}  // namespace fw
