#pragma once
// The desktop services of the headless backend, as tests see them: trays,
// shortcuts and notifications are records, and tests play the user.
//
//   auto tray = fw::headless::tray(h.app(), "main");
//   fw::headless::click_tray_item(h.app(), "main", "review");
//   fw::headless::press_shortcut(h.app(), "Alt+Space", fw::ShortcutState::Pressed);
#include <optional>
#include <string>
#include <vector>

#include "fw/app.hpp"
#include "fw/shortcut.hpp"
#include "fw/tray.hpp"

namespace fw::headless {

struct TrayRecord {
  std::string id;
  Icon icon;
  bool icon_as_template = false;
  std::string tooltip;
  std::optional<std::string> title;
  std::vector<MenuEntry> menu;
  bool menu_on_left_click = true;
};

std::optional<TrayRecord> tray(const AppHandle& app, const std::string& id);
// Plays the user choosing `item_id` (any text) in the tray's menu; false when
// there is no such tray.
bool click_tray_item(AppHandle& app, const std::string& tray_id, const std::string& item_id);

// Registered chords, in the text form ("Alt+Space").
std::vector<std::string> shortcuts(const AppHandle& app);
// Plays the user pressing or releasing a registered chord; false when none.
bool press_shortcut(AppHandle& app, const std::string& accelerator, ShortcutState state);

// Another program holding a chord, for as long as this lives: registering it
// fails, in every application of the process.
class HeldShortcut {
 public:
  explicit HeldShortcut(const std::string& accelerator);
  ~HeldShortcut();
  HeldShortcut(const HeldShortcut&) = delete;
  HeldShortcut& operator=(const HeldShortcut&) = delete;

 private:
  std::string key_;
};

struct NotificationRecord {
  std::string title;
  std::string body;
};
std::vector<NotificationRecord> notifications(const AppHandle& app);
// From now on show() fails with `error` (nullopt: succeeds again).
void fail_notifications(const AppHandle& app, std::optional<std::string> error);

}  // namespace fw::headless
