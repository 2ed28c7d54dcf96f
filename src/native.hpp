#pragma once
// The desktop shell: the tray icon with its menu and due count, the Alt+Space
// shortcut, the main and quick-ask windows, notifications and opening links.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fw/handle.hpp"
#include "fw/shortcut.hpp"
#include "fw/tray.hpp"
#include "result.hpp"

namespace tavelo::native {

// The tray icon, shared by the setup step and set_due_count.
struct TrayState {
  explicit TrayState(std::unique_ptr<fw::TrayIcon> icon = nullptr) : icon(std::move(icon)) {}
  std::mutex mu;
  std::unique_ptr<fw::TrayIcon> icon;
};

// Tray icon, its menu, TrayState and the Alt+Space shortcut; the last step of
// the setup step. A shortcut that cannot be registered only prints a line.
Status setup(fw::AppHandle& app);

// The label beside the tray icon and its tooltip for n words due today.
std::optional<std::string> due_title(std::uint32_t n);
std::string due_tooltip(std::uint32_t n);
Status set_due_count(TrayState& state, std::uint32_t n);

// The tray menu and picture as setup builds them.
Result<std::vector<fw::MenuEntry>> tray_menu();
fw::Icon tray_image();  // 44 x 44, black drawn with alpha
// What the tray menu and the shortcut do.
void on_tray_menu(fw::AppHandle& app, const std::string& id);
void on_quick_shortcut(fw::AppHandle& app, const fw::ShortcutEvent& event);

// Window operations never fail their caller.
void show_main(const fw::AppHandle& app);
void toggle_quick(const fw::AppHandle& app);
void hide_quick(const fw::AppHandle& app);
// Shows main; with a path (also ""), main's page is asked to open it.
void open_main(const fw::AppHandle& app, const std::optional<std::string>& path);
fw::WindowConfig quick_window_config();

Status notify(const fw::AppHandle& app, const std::string& title, const std::string& body);

// Opens an http or https address in the default browser. The opener is
// awaited, but never longer than `limit`: some desktops keep it running for
// as long as the browser. Its exit status is not examined.
inline constexpr std::chrono::milliseconds kOpenerWait{5000};
Status open_url(const std::string& url, std::chrono::milliseconds limit = kOpenerWait);

}  // namespace tavelo::native
