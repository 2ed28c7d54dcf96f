#pragma once
// A status icon in the desktop's panel with a menu, a short label beside the
// icon ("title") and a tooltip. On Linux it is a StatusNotifierItem; a panel
// without a tray host simply shows nothing.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fw/app.hpp"
#include "fw/shortcut.hpp"

namespace fw {

struct MenuEntry {
  std::string id;  // empty for a separator
  std::string text;
  bool enabled = true;
  std::optional<Accelerator> accelerator;  // shown beside the text

  bool separator() const { return id.empty(); }
};

// An item; `accelerator` is parsed here ("" for none), so a bad one fails.
Result<MenuEntry> menu_item(std::string id, std::string text, bool enabled, std::string_view accelerator);
MenuEntry menu_separator();

// Called on the main thread with the chosen item's id.
using TrayMenuHandler = std::function<void(AppHandle&, const std::string& id)>;

struct TrayOptions {
  std::string id;
  Icon icon;                      // RGBA pixels, written out as a PNG icon file
  bool icon_as_template = false;  // a single-colour picture meant for recolouring
  std::string tooltip;
  std::optional<std::string> title;
  std::vector<MenuEntry> menu;
  bool menu_on_left_click = true;
  TrayMenuHandler on_menu_event;
};

// Main thread only; calls elsewhere fail.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // nullopt (or "") removes the label beside the icon.
  virtual Result<void> set_title(const std::optional<std::string>& title) = 0;
  virtual Result<void> set_tooltip(const std::string& tooltip) = 0;
};

// Main thread. The icon stays until the returned handle is destroyed.
Result<std::unique_ptr<TrayIcon>> create_tray(const AppHandle& app, TrayOptions options);

}  // namespace fw
