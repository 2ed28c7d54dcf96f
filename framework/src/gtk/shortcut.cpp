// System-wide shortcuts through keybinder (X11 key grabs on the root window).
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
}
guint32 activation_time() { return g_activation_time; }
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
    guint32 before = gtk::g_activation_time;
    gtk::g_activation_time = keybinder_get_current_event_time();
    try {
      b->handler(app, ShortcutEvent{b->shortcut, ShortcutState::Pressed});
    } catch (...) {
      gtk::g_activation_time = before;
      throw;
    }
    gtk::g_activation_time = before;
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
