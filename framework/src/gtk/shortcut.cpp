// System-wide shortcuts through keybinder (X11 key grabs on the root window).
#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <keybinder.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "../core/app_core.hpp"
#include "desktop_gtk.hpp"

namespace fw {
namespace gtk {
namespace {
guint32 g_activation_time = GDK_CURRENT_TIME;
bool g_in_handler = false;
::Window g_focus_at_press = None;
::Window g_active_at_press = None;

// The window manager's active window (what the learner sees as focused), or
// None without a window manager that keeps one.
::Window active_window(GdkDisplay* display) {
  GdkScreen* screen = gdk_display_get_default_screen(display);
  if (!gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW")))
    return None;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  ::Window active = None;
  gdk_x11_display_error_trap_push(display);
  if (XGetWindowProperty(x, GDK_ROOT_WINDOW(), gdk_x11_get_xatom_by_name_for_display(display, "_NET_ACTIVE_WINDOW"),
                         0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      type == XA_WINDOW && format == 32 && count == 1 && data)
    active = *reinterpret_cast<::Window*>(data);
  if (data) XFree(data);
  gdk_x11_display_error_trap_pop_ignored(display);
  return active;
}

// The handler's view of the moment the chord was pressed.
class PressScope {
 public:
  PressScope()
      : time_(g_activation_time), in_(g_in_handler), focus_(g_focus_at_press), active_(g_active_at_press) {
    g_activation_time = keybinder_get_current_event_time();
    g_in_handler = true;
    g_focus_at_press = None;
    g_active_at_press = None;
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display)) {
      int revert = 0;
      XGetInputFocus(GDK_DISPLAY_XDISPLAY(display), &g_focus_at_press, &revert);
      g_active_at_press = active_window(display);
    }
  }
  ~PressScope() {
    g_activation_time = time_;
    g_in_handler = in_;
    g_focus_at_press = focus_;
    g_active_at_press = active_;
  }
  PressScope(const PressScope&) = delete;
  PressScope& operator=(const PressScope&) = delete;

 private:
  guint32 time_;
  bool in_;
  ::Window focus_;
  ::Window active_;
};

}  // namespace

guint32 activation_time() { return g_activation_time; }

std::optional<bool> focus_before_grab(GtkWindow* window) {
  if (!g_in_handler) return std::nullopt;
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gw || !GDK_IS_X11_WINDOW(gw) || !gtk_widget_get_visible(GTK_WIDGET(window))) return false;
  ::Window top = GDK_WINDOW_XID(gw);
  // A window manager's active window is what the learner sees focused; the
  // X focus need not agree with it, so the manager's word wins.
  if (g_active_at_press != None) return g_active_at_press == top;
  // Without one, the focus sits on the window or on a child of it (GDK's
  // focus window).
  GdkDisplay* display = gdk_window_get_display(gw);
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  ::Window cur = g_focus_at_press;
  bool found = false;
  gdk_x11_display_error_trap_push(display);
  for (int depth = 0; depth < 64 && cur != None && cur != PointerRoot; ++depth) {
    if (cur == top) {
      found = true;
      break;
    }
    ::Window root = None, parent = None, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(x, cur, &root, &parent, &children, &n)) break;
    if (children) XFree(children);
    if (parent == root) break;
    cur = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return found;
}
}  // namespace gtk

namespace plugins {
namespace {

struct Binding {
  std::weak_ptr<detail::AppCore> core;
  Accelerator shortcut;
  ShortcutHandler handler;
};

// Grabs last as long as the process; keybinder keeps pointers to these.
std::vector<std::unique_ptr<Binding>>& bindings() {
  static std::vector<std::unique_ptr<Binding>> all;
  return all;
}

void on_key(const char*, void* data) {
  try {
    auto* b = static_cast<Binding*>(data);
    auto core = b->core.lock();
    if (!core || !b->handler) return;
    AppHandle app(core);
    gtk::PressScope scope;
    b->handler(app, ShortcutEvent{b->shortcut, ShortcutState::Pressed});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fw: shortcut handler failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "fw: shortcut handler failed\n");
  }
}

}  // namespace

Result<void> GlobalShortcut::register_shortcut(const AppHandle& app, const std::string& accelerator,
                                               ShortcutHandler handler) {
  auto a = parse_accelerator(accelerator);
  if (!a) return error(a.error());
  if (!app.on_main_thread()) return error("shortcuts are registered on the main thread");
  if (!gdk_display_get_default()) return error("there is no display");
  if (!keybinder_supported()) return error("system-wide shortcuts need an X11 display");
  static bool ready = false;
  if (!ready) {
    keybinder_init();
    ready = true;
  }
  auto b = std::make_unique<Binding>(Binding{app.core(), *a, std::move(handler)});
  // keybinder reports only pressed chords, so handlers never see a release.
  if (!keybinder_bind_full(a->toolkit().c_str(), on_key, b.get(), nullptr))
    return error(a->text() + " is held by another program or cannot be grabbed");
  bindings().push_back(std::move(b));
  return {};
}

}  // namespace plugins
}  // namespace fw
