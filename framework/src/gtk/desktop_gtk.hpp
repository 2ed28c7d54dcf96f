#pragma once
// Seams between the GTK backend's windows and its desktop services.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string_view>

namespace fw {
struct WindowConfig;
namespace detail {
struct AppCore;
}
}  // namespace fw

namespace fw::gtk {

// The X server time of the shortcut press being handled, else
// GDK_CURRENT_TIME. Window managers hand the focus to a window presented
// with the time of the user's key press; with no time they may refuse.
guint32 activation_time();

// While a shortcut's handler runs, its key grab has taken the keyboard focus
// from every window in GTK's eyes. This tells whether `window` held the X
// input focus when the chord was pressed; nullopt outside such a handler.
std::optional<bool> focus_before_grab(GtkWindow* window);

// Before a new window is first shown: applies what the window-state plug-in
// kept (this may show the window, never hide it) and reports later changes
// of size, position and state back to it.
void track_window_state(detail::AppCore& core, const WindowConfig& config, GtkWindow* window);

// Window buttons drawn by the pages: a real click on an element marked
// data-window-control="minimize|maximize|close" asks for that action. The
// watching script runs in a script world of its own, which the pages'
// scripts cannot reach, and signs its request with a per-process token.
enum class WindowControl { Minimize, Maximize, Close };
inline constexpr std::string_view kWindowControlPath = "/__fw/window-control/";
void add_window_control_script(WebKitUserContentManager* content);
// The action a request asks for, if it carries the token and names one.
std::optional<WindowControl> window_control_of(WebKitURISchemeRequest* request, std::string_view path);

}  // namespace fw::gtk
