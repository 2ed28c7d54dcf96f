// The window-state plug-in's eyes and hands on GTK windows.
#include <cstdio>

#include "../core/app_core.hpp"
#include "desktop_gtk.hpp"

namespace fw::gtk {
namespace {

// Finds the plug-in by its type; the first match wins, and null means the app runs without it,
// which both callers take as nothing to do.
plugins::WindowState* plugin_of(detail::AppCore& core) {
  for (auto& p : core.plugins)
    if (auto* ws = dynamic_cast<plugins::WindowState*>(p.get())) return ws;
  return nullptr;
}

// One per tracked window, handed to the window as object data and deleted with it. A pending idle
// call still points here, so the destructor has to cancel it.
struct Tracker {
  std::weak_ptr<detail::AppCore> core;
  std::string label;
  GtkWindow* window = nullptr;
  // Carried from one snapshot to the next, so the size and place from before a maximize stay on
  // record.
  WindowGeometry last;
  guint idle = 0;
  ~Tracker() {
    if (idle) g_source_remove(idle);
  }
};

void take_snapshot(Tracker* t) {
  auto core = t->core.lock();
  if (!core) return;
  auto* ws = plugin_of(*core);
  if (!ws) return;
  GtkWindow* w = t->window;
  // Null until the window is realized; the state then reads as zero and the kept size and place
  // stay as they are.
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
  GdkWindowState st = gw ? gdk_window_get_state(gw) : GdkWindowState(0);
  t->last.maximized = (st & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  t->last.fullscreen = (st & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  bool tiled = (st & GDK_WINDOW_STATE_TILED) != 0;
  // Keep the size and place the window has when it is not maximized, so
  // un-maximizing after a restart lands where the learner left it.
  if (gw && gtk_widget_get_mapped(GTK_WIDGET(w)) && !t->last.maximized && !t->last.fullscreen && !tiled) {
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(w, &width, &height);
    gtk_window_get_position(w, &x, &y);
    if (width > 0 && height > 0) {
      t->last.width = width;
      t->last.height = height;
    }
    t->last.x = x;
    t->last.y = y;
  }
  t->last.visible = gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE;
  t->last.decorated = gtk_window_get_decorated(w) != FALSE;
  ws->record(t->label, t->last);
}

// Changes come in bursts while the learner drags a corner: one look when
// they settle.
void schedule(Tracker* t) {
  // The pending call reads the newest state when it runs, so ten events before then still give one
  // snapshot.
  if (t->idle) return;
  t->idle = g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* t = static_cast<Tracker*>(data);
        // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first; otherwise
        // later changes would never be scheduled and the destructor would remove a source that is
        // gone.
        t->idle = 0;
        try {
          take_snapshot(t);
        } catch (...) {
          std::fprintf(stderr, "fw: could not read a window's state\n");
        }
        return G_SOURCE_REMOVE;
      },
      t);
}

// A saved place on a monitor that is gone would put the window out of reach.
bool on_some_monitor(GtkWindow* w, int x, int y, int width, int height) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  int n = display ? gdk_display_get_n_monitors(display) : 0;
  // Overlap needed in both directions. On a monitor spanning 0 to 1920, a wide window at x 1900
  // shows 20 and fails, while one at x 1872 shows 48 and passes.
  constexpr int kVisible = 48;
  for (int i = 0; i < n; ++i) {
    GdkRectangle m;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &m);
    int left = std::max(x, m.x), right = std::min(x + width, m.x + m.width);
    int top = std::max(y, m.y), bottom = std::min(y + height, m.y + m.height);
    if (right - left >= kVisible && bottom - top >= kVisible) return true;
  }
  return false;
}

}  // namespace

void track_window_state(detail::AppCore& core, const WindowConfig& config, GtkWindow* window) {
  auto* ws = plugin_of(core);
  if (!ws || !ws->records(config.label)) return;
  auto* t = new Tracker;
  t->core = core.weak_from_this();
  t->label = config.label;
  t->window = window;
  t->last.width = config.width;
  t->last.height = config.height;
  t->last.visible = config.visible;
  t->last.decorated = config.decorations;
  g_object_set_data_full(G_OBJECT(window), "fw-window-state", t,
                         +[](gpointer data) { delete static_cast<Tracker*>(data); });

  if (auto g = ws->restore(config.label, config.visible)) {
    t->last = *g;
    gtk_window_set_default_size(window, g->width, g->height);
    // A place is used only when both coordinates were kept and enough of the window would show;
    // otherwise it is dropped and the window is not moved.
    if (g->x && g->y && on_some_monitor(window, *g->x, *g->y, g->width, g->height))
      gtk_window_move(window, *g->x, *g->y);
    else
      t->last.x = t->last.y = std::nullopt;
    // The negations reduce gboolean and bool to plain truth values before they are compared.
    if (!g->decorated != !gtk_window_get_decorated(window)) gtk_window_set_decorated(window, g->decorated);
    if (g->maximized) gtk_window_maximize(window);
    if (g->fullscreen) gtk_window_fullscreen(window);
    if (g->visible && !config.visible) gtk_widget_show(GTK_WIDGET(window));
  }

  auto changed = +[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
    schedule(static_cast<Tracker*>(data));
    // FALSE lets GTK's own handling of the event go on.
    return FALSE;
  };
  g_signal_connect(window, "configure-event", G_CALLBACK(changed), t);
  g_signal_connect(window, "window-state-event", G_CALLBACK(changed), t);
  g_signal_connect(window, "notify::visible", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                     schedule(static_cast<Tracker*>(data));
                   }),
                   t);
}

}  // namespace fw::gtk
