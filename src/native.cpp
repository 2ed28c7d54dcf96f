/*
 * Connects the app to the desktop: tray icon, quick window, global shortcut, notifications and web
 * links. setup draws the icon, builds the menu, creates the tray and stores it as the TrayState
 * that set_due_count later changes under its mutex. Menu choices and the shortcut end in the
 * window functions, which look their window up by label on each call, so a window that is absent
 * is handled there. Failures go back as a Status or Result, except that window calls ignore theirs
 * and shortcut or quick-window creation errors go to stderr.
 */
#include "native.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <thread>

#include "fw/app.hpp"
#include "fw/plugin.hpp"

extern char** environ;

namespace tavelo::native {
namespace {

constexpr const char* kOpenUrlFailed = "無法開啟瀏覽器";

// ---- the tray picture ------------------------------------------------------

struct Pt {
  double x, y;
};

// Clamps the point to the rectangle of corner centres and measures the distance left over. For the
// bubble (2,3)-(42,33) with r = 9, the corner (2,3) clamps to (11,12); 81 + 81 exceeds 81, so it
// is outside. r must not exceed half of either side, or clamp would get reversed bounds.
bool in_round_rect(Pt p, double x0, double y0, double x1, double y1, double r) {
  if (p.x < x0 || p.x > x1 || p.y < y0 || p.y > y1) return false;
  double cx = std::clamp(p.x, x0 + r, x1 - r), cy = std::clamp(p.y, y0 + r, y1 - r);
  return (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy) <= r * r;
}

bool in_rect(Pt p, double x0, double y0, double x1, double y1) {
  return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1;
}

// The sign tells on which side of the line a-b the point lies; the size is twice the area of the
// triangle a, b, p.
double cross(Pt a, Pt b, Pt p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }

// Twice the area divided by the base length gives the height. a and b must differ, or this divides
// by zero.
double distance_to_line(Pt a, Pt b, Pt p) { return std::abs(cross(a, b, p)) / std::hypot(b.x - a.x, b.y - a.y); }

// Outside only when the signs are mixed, so either winding order works and points on an edge count
// as inside.
bool in_triangle(Pt a, Pt b, Pt c, Pt p) {
  double d1 = cross(a, b, p), d2 = cross(b, c, p), d3 = cross(c, a, p);
  return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0));
}

// A speech bubble outline with its tail at the lower left, around 日.
bool inked(Pt p) {
  constexpr double kStroke = 3;
  const Pt a{9, 29}, b{20, 29}, c{6, 42};  // the tail: its base inside the bubble's edge, its tip
  bool outer = in_round_rect(p, 2, 3, 42, 33, 9) || in_triangle(a, b, c, p);
  // The same shape shrunk by the stroke width; outer minus inner leaves the outline. The tail's
  // base a-b has no distance test and lies at y = 29, above the inner bubble's bottom at 30, so no
  // line separates tail from bubble.
  bool inner = in_round_rect(p, 2 + kStroke, 3 + kStroke, 42 - kStroke, 33 - kStroke, 9 - kStroke) ||
               (in_triangle(a, b, c, p) && distance_to_line(a, c, p) >= kStroke &&
                distance_to_line(b, c, p) >= kStroke);
  if (outer && !inner) return true;
  // 日: a box and its middle bar
  constexpr double kGlyph = 2.5;
  bool box = in_rect(p, 15, 9, 29, 27) && !in_rect(p, 15 + kGlyph, 9 + kGlyph, 29 - kGlyph, 27 - kGlyph);
  // Centred in the box: 16.75 + 1.25 = 18, midway between 9 and 27.
  bool bar = in_rect(p, 15, 16.75, 29, 16.75 + kGlyph);
  return box || bar;
}

// ---- the opener --------------------------------------------------------------

bool is_web_address(std::string_view url) {
  // Only the address is lower-cased, so prefixes passed here must already be lower case.
  auto starts = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
    return true;
  };
  return starts("https://") || starts("http://");
}

}  // namespace

// ---- tray ------------------------------------------------------------------------

std::optional<std::string> due_title(std::uint32_t n) {
  if (n == 0) return std::nullopt;
  return std::to_string(n);
}

std::string due_tooltip(std::uint32_t n) {
  if (n == 0) return "Tavelo";
  return "Tavelo・今天 " + std::to_string(n) + " 個字到期";
}

// The lock spans both calls, so two updates at once cannot leave the title of one count beside the
// tooltip of another. Having no icon counts as success; if the title fails, the tooltip is not
// touched.
Status set_due_count(TrayState& state, std::uint32_t n) {
  std::lock_guard lock(state.mu);
  if (!state.icon) return {};
  if (auto r = state.icon->set_title(due_title(n)); !r) return err(r.error());
  if (auto r = state.icon->set_tooltip(due_tooltip(n)); !r) return err(r.error());
  return {};
}

// The first argument of each item is the id on_tray_menu compares against, so the two must change
// together. The first item that fails ends the build with its error.
Result<std::vector<fw::MenuEntry>> tray_menu() {
  // Items first, in this order, then the separator, then the menu itself.
  auto review = fw::menu_item("review", "開始複習", true, "");
  if (!review) return err(review.error());
  auto ask = fw::menu_item("ask", "隨手問", true, "Alt+Space");
  if (!ask) return err(ask.error());
  auto show = fw::menu_item("show", "打開 Tavelo", true, "");
  if (!show) return err(show.error());
  auto quit = fw::menu_item("quit", "結束", true, "Ctrl+Q");
  if (!quit) return err(quit.error());
  fw::MenuEntry separator = fw::menu_separator();
  return std::vector<fw::MenuEntry>{*review, *ask, separator, *show, *quit};
}

// Takes 4 x 4 samples in each pixel and stores the share that hit ink as alpha, which smooths the
// edges. 8 hits of 16 give 127.5, rounded to 128. Red, green and blue stay 0.
fw::Icon tray_image() {
  constexpr int kSize = 44, kSamples = 4;
  fw::Icon icon{kSize, kSize, std::vector<std::uint8_t>(kSize * kSize * 4, 0)};
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      int hits = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx)
          hits += inked({x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples});
      // Four bytes per pixel, row by row; + 3 selects alpha.
      icon.rgba[(y * kSize + x) * 4 + 3] =
          static_cast<std::uint8_t>(std::lround(255.0 * hits / (kSamples * kSamples)));
    }
  return icon;
}

// Ids not listed here do nothing.
void on_tray_menu(fw::AppHandle& app, const std::string& id) {
  if (id == "review") {
    show_main(app);
    app.emit_to("main", "tray-review", nullptr);
  } else if (id == "ask") {
    toggle_quick(app);
  } else if (id == "show") {
    show_main(app);
  } else if (id == "quit") {
    app.exit(0);
  }
}

void on_quick_shortcut(fw::AppHandle& app, const fw::ShortcutEvent& event) {
  // Reacts to the press alone; acting on the release too would undo the toggle.
  if (event.state == fw::ShortcutState::Pressed) toggle_quick(app);
}

// A menu or tray error ends the setup, but a shortcut that cannot be registered is only logged,
// since the quick window can still be reached from the tray menu.
Status setup(fw::AppHandle& app) {
  auto menu = tray_menu();
  if (!menu) return err(menu.error());
  fw::TrayOptions options;
  options.id = "main";
  options.icon = tray_image();
  options.icon_as_template = true;
  options.tooltip = "Tavelo";
  options.menu = std::move(*menu);
  options.menu_on_left_click = true;
  options.on_menu_event = on_tray_menu;
  auto tray = fw::create_tray(app, std::move(options));
  if (!tray) return err(tray.error());
  app.emplace<TrayState>(std::move(*tray));

  auto* shortcuts = app.plugin<fw::plugins::GlobalShortcut>();
  // A missing plug-in is turned into the same error type, so one check below covers both cases.
  auto registered = shortcuts ? shortcuts->register_shortcut(app, "Alt+Space", on_quick_shortcut)
                              : fw::Result<void>(fw::error("the global-shortcut plug-in is not installed"));
  if (!registered) std::fprintf(stderr, "could not register ⌥Space: %s\n", registered.error().c_str());
  return {};
}

// ---- windows -------------------------------------------------------------------

void show_main(const fw::AppHandle& app) {
  auto w = app.window("main");
  if (!w) return;
  (void)w->show();
  (void)w->unminimize();
  (void)w->set_focus();
}

fw::WindowConfig quick_window_config() {
  fw::WindowConfig c;
  c.label = "quick";
  c.url = "index.html#/quick";
  c.title = "隨手問";
  c.width = 560;
  c.height = 440;
  c.min_width = 440;
  c.min_height = 320;
  // Left out at start; toggle_quick creates it the first time it is wanted.
  c.create_at_start = false;
  c.title_bar = fw::TitleBarStyle::Overlay;
  c.hidden_title = true;
  c.always_on_top = true;
  c.center = true;
  return c;
}

// Hides the window only when it is both visible and focused; one that is hidden or behind others
// is shown and focused instead. A failed query counts as "no", so the doubtful case shows the
// window. If none exists, it is created.
void toggle_quick(const fw::AppHandle& app) {
  if (auto w = app.window("quick")) {
    auto visible = w->is_visible();
    if (visible && *visible) {
      auto focused = w->is_focused();
      if (focused && *focused) {
        (void)w->hide();
        return;
      }
    }
    (void)w->show();
    (void)w->set_focus();
    return;
  }
  auto created = app.create_window(quick_window_config());
  if (!created) std::fprintf(stderr, "could not open the quick-ask window: %s\n", created.error().c_str());
}

void hide_quick(const fw::AppHandle& app) {
  if (auto w = app.window("quick")) (void)w->hide();
}

void open_main(const fw::AppHandle& app, const std::optional<std::string>& path) {
  show_main(app);
  if (path) app.emit_to("main", "open-path", *path);
}

// ---- notifications and links ----------------------------------------------------

Status notify(const fw::AppHandle& app, const std::string& title, const std::string& body) {
  auto* plugin = app.plugin<fw::plugins::Notification>();
  if (!plugin) return err("the notification plug-in is not installed");
  if (auto r = plugin->show(app, title, body); !r) return err(r.error());
  return {};
}

// Starts the opener and waits up to limit for it to end. Both an opener that has ended, whatever
// its exit status, and one still running at the limit count as success; errors cover a refused
// address, a failed start and a failed wait.
Status open_url(const std::string& url, std::chrono::milliseconds limit) {
  // Only web addresses: a path, a file: URL or a .desktop file handed to the
  // opener would run or open something on this machine.
  if (!is_web_address(url)) return err(kOpenUrlFailed);

  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return err(kOpenUrlFailed);
  // The opener starts with default signal handling, whatever this process set.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // These two signals cannot have their handling changed, so they are taken out of the set to be
  // reset.
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // argv needs writable char pointers, hence the local copies. No shell is involved, so the
  // address arrives as one argument whatever characters it holds.
  std::string opener = "xdg-open", address = url;
  char* argv[] = {opener.data(), address.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, opener.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return err(kOpenUrlFailed);

  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    int status = 0;
    // WNOHANG returns 0 while the child runs, which falls through to the deadline test and a 20 ms
    // sleep.
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return {};
    // An interrupted call is simply tried again on the next round.
    if (done < 0 && errno != EINTR) return err(kOpenUrlFailed);
    // Tested after waitpid, so even a zero limit polls once.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Still running: the browser is most likely up. Reap it whenever it ends.
  std::thread([pid] {
    int status = 0;
    // Blocks on a detached thread until the child ends; without this wait, the finished opener
    // would stay a zombie for as long as this process lives.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace tavelo::native
