#pragma once
// Windows, addressed by label. A Window is a cheap handle: every call looks
// the window up again, so a handle to a closed window just fails. Window
// calls belong on the main thread; elsewhere they fail (use run_on_main).
// Failures are returned, never thrown.
#include <memory>
#include <optional>
#include <string>

#include "fw/json.hpp"

namespace fw {

namespace detail {
struct AppCore;
}

enum class TitleBarStyle {
  Visible,  // the desktop's usual title bar
  Overlay,  // an empty, transparent title bar over the page; window buttons float top left
};

struct WindowConfig {
  std::string label;
  // App page below app://localhost/, with query or fragment: "index.html#/quick".
  std::string url = "index.html";
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;  // 0: no minimum
  int min_height = 0;
  bool create_at_start = true;  // only for the context's windows
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool focused = true;
  bool decorations = true;
  bool always_on_top = false;
  bool center = false;
  bool hidden_title = false;
  TitleBarStyle title_bar = TitleBarStyle::Visible;
  // With an overlay title bar: the page draws the window buttons itself
  // (elements marked data-window-control), so no native ones go over it.
  bool page_window_buttons = false;
  bool drag_drop = true;
  bool zoom_hotkeys = false;
};

class Window {
 public:
  Window(std::shared_ptr<detail::AppCore> core, std::string label)
      : core_(std::move(core)), label_(std::move(label)) {}

  const std::string& label() const { return label_; }

  bool show() const;
  bool hide() const;
  bool unminimize() const;
  bool set_focus() const;
  bool close() const;  // a close request: window-event hooks may prevent it
  bool set_zoom(double level) const;
  std::optional<bool> is_visible() const;
  std::optional<bool> is_focused() const;
  std::optional<bool> is_minimized() const;
  std::optional<double> zoom() const;
  std::optional<std::string> url() const;
  // Sends an event to this window's listeners; callable from any thread.
  void emit(const std::string& event, const json& payload) const;

 private:
  std::shared_ptr<detail::AppCore> core_;
  std::string label_;
};

struct WindowEvent {
  enum class Kind {
    CloseRequested,  // the user or close() asked; prevent_close() keeps the window
    Destroyed,
    Focused,
    Blurred,
  };
  Kind kind;
  void prevent_close() { close_prevented = true; }
  bool close_prevented = false;
};

}  // namespace fw
