// The GTK 3 + WebKitGTK backend: one GtkApplication (single instance by
// identifier), windows by label on one persistent web context, the app://
// scheme for assets and calls, and the automation hooks WebKitWebDriver uses.
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "../core/app_core.hpp"
#include "fw/program.hpp"
#include "bridge_js.hpp"
#include "deflate.hpp"
#include "desktop_gtk.hpp"
#include "gref.hpp"

namespace fw::gtk {
namespace {

constexpr std::string_view kOrigin = "app://localhost";
constexpr std::string_view kPagePrefix = "app://localhost/";
constexpr std::string_view kIpcPrefix = "/__ipc/";

// Each argument in this file ends in a NUL, so "app\0--automation\0" becomes two entries and an
// empty argument survives as an empty string. The list serves init, which looks for options, and
// restart, which passes it on unchanged.
std::vector<std::string> process_args() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::string cur;
  for (char c : all) {
    if (c == '\0') {
      args.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) args.push_back(cur);
  return args;
}

// Runs a callback body so that no exception reaches GTK or WebKit.
template <class F>
void guarded(const char* where, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fw: %s failed: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "fw: %s failed\n", where);
  }
}

// The bridge's mark on an answer sent as raw deflate.
constexpr const char* kPackedHeader = "X-Fw-Packed";

void respond(WebKitURISchemeRequest* request, int status, const char* content_type, std::string body,
             bool no_store, bool packed = false) {
  // The body moves to the heap because WebKit reads the stream after this function has returned.
  // The GBytes points straight into the string and deletes it when its last reference goes; the
  // stream holds its own reference, so the unrefs at the end drop only ours.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(resp, status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // With headers set, the content type must be among them.
  soup_message_headers_append(headers, "Content-Type", content_type);
  if (no_store) soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (packed) soup_message_headers_append(headers, kPackedHeader, "deflate-raw");
  webkit_uri_scheme_response_set_http_headers(resp, headers);
  webkit_uri_scheme_request_finish_with_response(request, resp);
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Turns a command's outcome into an HTTP answer. A failure becomes status 400 with its message as
// plain text, and none of these answers may be cached, since the same call can give another result
// next time.
void respond_reply(WebKitURISchemeRequest* request, detail::Reply reply) {
  switch (reply.kind) {
    case detail::Reply::Kind::Json:
      respond(request, 200, "application/json", std::move(reply.data), true);
      break;
    case detail::Reply::Kind::Bytes:
      respond(request, 200, "application/octet-stream", std::move(reply.data), true);
      break;
    case detail::Reply::Kind::Error:
      respond(request, 400, "text/plain; charset=utf-8", std::move(reply.data), true);
      break;
  }
}

class GtkBackend;

// Main-loop watch of FW_LOOP_WATCH, in microseconds.
struct LoopWatch {
  // last is the monotonic time of the previous tick, longest the greatest delay seen so far, and
  // threshold the delay from which a line is printed.
  gint64 threshold = 0, last = 0, longest = 0;
  gint64 last_cpu = 0;  // the main thread's own processor time: a block it spent working, not waiting for a core
};

// Grows only while the calling thread is running on a processor, so it has to be read on the
// thread being measured. Two seconds and 500000 ns give 2000500.
gint64 thread_cpu_us() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<gint64>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
constexpr gint64 kWatchTickUs = 5000;

// One window as the core sees it. The object belongs to the backend's windows_ map while GTK owns
// the widgets; the "destroy" handler joins the two lifetimes by erasing the map entry. Its methods
// call GTK directly and so belong on the main thread.
struct GtkWin final : detail::WindowImpl {
  GtkBackend* owner = nullptr;
  std::string label;
  GtkWidget* window = nullptr;  // owned by GTK's toplevel list
  WebKitWebView* view = nullptr;
  // Both flags are written by the window-state-event handler, not by the methods that ask for a
  // change. After toggle_maximize the old value therefore stands until GTK reports the new state.
  bool minimized = false;
  bool maximized = false;
  bool maximizable = true;

  bool show() override {
    gtk_widget_show(window);
    return true;
  }
  bool hide() override {
    gtk_widget_hide(window);
    return true;
  }
  bool unminimize() override {
    gtk_window_deiconify(GTK_WINDOW(window));
    return true;
  }
  bool set_focus() override {
    // Presenting a hidden window would also show it, so a request for focus is refused instead.
    if (!gtk_widget_get_visible(window)) return false;
    gtk_window_present_with_time(GTK_WINDOW(window), activation_time());
    return true;
  }
  bool request_close() override;
  bool set_zoom(double level) override {
    webkit_web_view_set_zoom_level(view, level);
    return true;
  }
  bool start_dragging() override {
    // There is no GdkWindow until the widget has been realized, so a window that was never shown
    // cannot be dragged.
    GdkWindow* gw = gtk_widget_get_window(window);
    if (!gw) return false;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gw));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return false;
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // No button event is available here, so the move starts from the pointer's present position on
    // the screen, as if button 1 had been pressed there.
    gtk_window_begin_move_drag(GTK_WINDOW(window), 1, x, y, GDK_CURRENT_TIME);
    return true;
  }
  bool toggle_maximize() override {
    if (!maximizable || !gtk_window_get_resizable(GTK_WINDOW(window))) return false;
    if (maximized)
      gtk_window_unmaximize(GTK_WINDOW(window));
    else
      gtk_window_maximize(GTK_WINDOW(window));
    return true;
  }
  std::optional<bool> is_visible() override { return gtk_widget_get_visible(window) != FALSE; }
  std::optional<bool> is_focused() override {
    // An answer from focus_before_grab goes before GTK's own active flag, which is asked only when
    // there is none.
    if (auto before = focus_before_grab(GTK_WINDOW(window))) return *before;
    return gtk_window_is_active(GTK_WINDOW(window)) != FALSE;
  }
  std::optional<bool> is_minimized() override { return minimized; }
  std::optional<double> zoom() override { return webkit_web_view_get_zoom_level(view); }
  std::string url() override {
    // The address is null before anything has been loaded. The empty string returned then fails
    // each check against kPagePrefix, so such a view is not taken for one of our pages.
    const char* u = webkit_web_view_get_uri(view);
    return u ? u : "";
  }
  // Runs the bridge's _dispatch in the page with the event name, the payload and the listener ids.
  // The leading test on window.__fw makes the script do nothing in a document without the bridge,
  // and invalid UTF-8 in the payload is replaced rather than thrown on. No callback is given, so
  // the outcome of the script is not seen here.
  void deliver(const std::string& event, const json& payload, const std::vector<std::uint64_t>& ids) override {
    // ASCII-only JSON is also a valid script literal.
    std::string script = "window.__fw&&window.__fw._dispatch(" + json(event).dump(-1, ' ', true) + "," +
                         payload.dump(-1, ' ', true, json::error_handler_t::replace) + "," +
                         json(ids).dump() + ")";
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
};

// Drives the program through one GtkApplication. After init, run enters the main loop; "startup"
// builds the shared web context, then the first "activate" calls the core's ready, and windows
// need that context to exist. Page requests come in through on_scheme_request and leave as assets,
// window actions or calls to the core. Widgets, windows and call bookkeeping belong to the main
// thread; post is the way in for other threads, and its queue has a lock for that.
class GtkBackend final : public detail::Backend {
 public:
  Result<void> init(detail::AppCore& core) override {
    core_ = &core;
    args_ = process_args();
    for (size_t i = 1; i < args_.size(); ++i)
      if (args_[i] == "--automation") automation_ = true;
    const std::string& id = core.ctx.config.identifier;
    // Checked up front because the identifier is also the application's name on the session bus,
    // and GApplication does not accept a malformed one.
    if (!g_application_id_is_valid(id.c_str())) return error("invalid application identifier \"" + id + "\"");
    // The windows' class is the identifier, the name of the desktop entry, so
    // the desktop groups them under its icon. (GTK's start-up sets a class of
    // its own: ours goes after it.)
    g_set_prgname(id.c_str());
    // GTK's own start-up would end the process at once without a display.
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* name = gdk_get_display_arg_name();
      if (!name) name = g_getenv("DISPLAY");
      if (name && *name) return error(std::string("could not open the display ") + name);
      return error("there is no display to open (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    }
    gdk_set_program_class(id.c_str());
    app_ = GRef<GtkApplication>::adopt(gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    if (!app_) return error("could not create the application");
    g_signal_connect(app_.get(), "startup", G_CALLBACK(+[](GApplication*, gpointer self) {
                       guarded("start-up", [&] { static_cast<GtkBackend*>(self)->on_startup(); });
                     }),
                     this);
    // When a second process starts with the same identifier, its activation is forwarded to the
    // first one. That is why on_activate can run more than once here, while "startup" comes once
    // and only in the process that holds the name.
    g_signal_connect(app_.get(), "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                       guarded("activation", [&] { static_cast<GtkBackend*>(self)->on_activate(); });
                     }),
                     this);
    return {};
  }

  // Returns after the loop has ended. A message in fatal_ wins over an exit code, and the code
  // given to quit is used only if this process started up, because g_application_quit carries no
  // code of its own.
  Result<int> run(detail::AppCore&) override {
    // GApplication sees only the program name: our options are read above.
    char* argv0 = const_cast<char*>(args_.empty() ? "fw" : args_[0].c_str());
    char* argv[] = {argv0, nullptr};
    int status = g_application_run(G_APPLICATION(app_.get()), 1, argv);
    if (watch_) std::fprintf(stderr, "fw: longest main-loop block %lld ms\n", static_cast<long long>(watch_->longest / 1000));
    // Done while app_ and core_ are still there, because destroying the windows sends Destroyed
    // events to the core.
    if (started_) shut_down_web();
    if (fatal_) return error(*fatal_);
    if (!started_) return status;  // a second launch: the running instance took it over
    return exit_code_;
  }

  // Queues work for the main thread, in order. drain_scheduled_ is read and set under the same
  // lock as the queue, so three posts made before the loop turns share one idle source and run as
  // one batch.
  void post(Task fn) override {
    std::lock_guard lock(queue_mu_);
    queue_.push_back(std::move(fn));
    if (drain_scheduled_) return;
    drain_scheduled_ = true;
    // Idle sources normally get a lower priority than redrawing. At the default priority, posted
    // tasks and call answers do not have to wait until the windows have finished painting.
    g_idle_add_full(G_PRIORITY_DEFAULT, &GtkBackend::drain, this, nullptr);
  }

  Result<void> create_window(detail::AppCore&, const WindowConfig& c) override;

  // The pointer is borrowed and lasts only until the window is destroyed. Work that runs later
  // should keep the label and look the window up again, as handle_window_control does.
  detail::WindowImpl* find_window(const std::string& label) override {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }

  std::vector<std::string> window_labels() override {
    std::vector<std::string> out;
    for (auto& [l, w] : windows_) out.push_back(l);
    return out;
  }

  void quit(int code) override {
    exit_code_ = code;
    // Clearing held_ makes a second quit harmless to the hold count, which must be released
    // exactly as often as it was taken.
    if (held_) {
      held_ = false;
      g_application_release(G_APPLICATION(app_.get()));
    }
    g_application_quit(G_APPLICATION(app_.get()));
  }

  void restart() override {
    // Let go of the single-instance name first, or the new process would
    // just hand itself over to this one.
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_.get())))
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
    // execv wants an array of plain pointers closed by a null. The pointers refer to the strings
    // in args_, which must stay unchanged until the call.
    std::vector<char*> argv;
    for (auto& a : args_) argv.push_back(a.data());
    argv.push_back(nullptr);
    // By name, not through /proc/self/exe: after an update that link points
    // at the replaced, deleted copy.
    auto program = fw::program_path();
    std::string path = program ? program->string() : std::string("/proc/self/exe");
    ::execv(path.c_str(), argv.data());
    // Reached only if execv failed; on success the process image has been replaced and nothing
    // after the call runs.
    std::fprintf(stderr, "fw: could not restart: %s\n", std::strerror(errno));
  }

  // Closing the views and the context in order lets the web processes write
  // out what they still hold (local storage) before the process ends.
  void shut_down_web() {
    // The widgets are copied out first because destroying one runs window_destroyed, which erases
    // its entry from windows_; looping over the map itself would leave the iterator dangling.
    std::vector<GtkWidget*> toplevels;
    for (auto& [l, w] : windows_) toplevels.push_back(w->window);
    for (GtkWidget* t : toplevels) gtk_widget_destroy(t);
    content_.reset();
    web_context_.reset();
    // The loop is kept turning for the full 300 ms, since there is no signal here that tells when
    // the web processes are done. Iterations do not block, and the 5 ms sleep keeps an idle loop
    // from using a whole core.
    gint64 until = g_get_monotonic_time() + 300 * 1000;
    while (g_get_monotonic_time() < until) {
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
    }
  }

  void window_destroyed(GtkWin* w) {
    // A copy, because w and its label die with the map entry below, and the event still needs the
    // name.
    std::string label = w->label;
    // Handlers carry w as their data. They are removed while w is still valid, so later signals
    // from the dying widgets cannot reach a freed object.
    g_signal_handlers_disconnect_by_data(w->view, w);
    g_signal_handlers_disconnect_by_data(w->window, w);
    WindowEvent gone{WindowEvent::Kind::Destroyed};
    windows_.erase(label);  // w is gone from here on
    core_->window_event(label, gone);
    // Under automation the driver's session ends with its view.
    if (automation_ && label == "main") core_->request_exit(0);
  }

  // Puts the question to the core and returns its verdict: true lets the window go, false keeps it
  // open. Both the "delete-event" handler and GtkWin::request_close ask through here.
  bool close_requested(GtkWin* w) {
    WindowEvent ev{WindowEvent::Kind::CloseRequested};
    return core_->window_event(w->label, ev);
  }

  // For start-up measurements: with FW_REPORT_FIRST_PAINT set, one line on
  // standard error once the first page has been painted.
  void report_first_paint(WebKitWebView* view) {
    if (paint_reported_ || !std::getenv("FW_REPORT_FIRST_PAINT")) return;
    paint_reported_ = true;
    // An animation callback runs before its frame is painted. Asking for a second one inside the
    // first means that a frame has gone by when the promise resolves. The -1 says that the script
    // ends at its NUL.
    webkit_web_view_call_async_javascript_function(
        view, "return new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))", -1,
        nullptr, nullptr, nullptr, nullptr,
        +[](GObject* src, GAsyncResult* res, gpointer) {
          JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, nullptr);
          if (v) g_object_unref(v);
          std::fprintf(stderr, "fw: first paint\n");
          std::fflush(stderr);
        },
        nullptr);
  }

  // Hands a call whose body is in to the dispatcher once every call that
  // arrived before it has been handed over or answered; nullopt: the call
  // with this ticket was answered already (an unreadable body).
  void admit(std::uint64_t ticket, std::optional<detail::IncomingCall> call);

  detail::AppCore* core_ = nullptr;

 private:
  bool paint_reported_ = false;
  // Tickets number the calls in order of arrival, from 0. next_admitted_ is the ticket whose turn
  // it is; a call with a higher one waits even if its body came in sooner.
  std::uint64_t next_ticket_ = 0;
  std::uint64_t next_admitted_ = 0;
  // Calls that are ready but may still be waiting for an earlier ticket. An empty value marks a
  // call that was already answered and only has to give up its place.
  std::map<std::uint64_t, std::optional<detail::IncomingCall>> admitted_;
  // True while admit's loop runs, so that an admit reached from inside a dispatch only adds its
  // entry and leaves the handing over to the outer loop.
  bool admitting_ = false;
  static gboolean drain(gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    std::deque<Task> batch;
    {
      // The lock covers only the swap. Tasks run without it, so they may call post themselves; the
      // flag is already cleared by then, and what they add gets a new idle source.
      std::lock_guard lock(self->queue_mu_);
      batch.swap(self->queue_);
      self->drain_scheduled_ = false;
    }
    // Each task is guarded separately, so one that throws does not take the rest of the batch with
    // it.
    for (auto& fn : batch) guarded("main-thread task", fn);
    return G_SOURCE_REMOVE;
  }

  void on_startup();
  void on_activate();

  // With FW_LOOP_WATCH=N set, a line on standard error for every stretch of
  // N ms or more (default 50) in which the main loop ran nothing else, and
  // the longest such stretch at the end: for soak runs and measurements.
  void watch_main_loop() {
    const char* v = std::getenv("FW_LOOP_WATCH");
    if (!v) return;
    watch_.emplace();
    long ms = std::strtol(v, nullptr, 10);
    // Text that is not a number, zero and negative values fall back to 50 ms. FW_LOOP_WATCH=20
    // gives 20000 microseconds.
    watch_->threshold = (ms > 0 ? ms : 50) * 1000;
    watch_->last = g_get_monotonic_time();
    watch_->last_cpu = thread_cpu_us();
    // High priority makes the tick run as soon as the loop turns again, ahead of other waiting
    // sources, so its delay shows the block and not the queue behind it.
    g_timeout_add_full(G_PRIORITY_HIGH, kWatchTickUs / 1000, +[](gpointer data) -> gboolean {
      auto& w = *static_cast<LoopWatch*>(data);
      gint64 now = g_get_monotonic_time();
      gint64 cpu = thread_cpu_us();
      // Only the time beyond the expected tick counts. If 65 ms pass between two ticks, late is
      // 65000 - 5000 = 60000, which is reported as a block of 60 ms at the default threshold.
      gint64 late = now - w.last - kWatchTickUs;
      gint64 busy = cpu - w.last_cpu;
      w.last = now;
      w.last_cpu = cpu;
      if (late > w.longest) w.longest = late;
      if (late >= w.threshold) {
        // The monotonic clock in seconds, to line blocks up with what a test did.
        std::fprintf(stderr, "fw: main loop blocked for %lld ms (until %.3f, %lld ms of it working)\n",
                     static_cast<long long>(late / 1000), static_cast<double>(now) / 1e6,
                     static_cast<long long>(busy / 1000));
        std::fflush(stderr);
      }
      return G_SOURCE_CONTINUE;
    }, &*watch_, nullptr);
  }
  std::optional<LoopWatch> watch_;
  void setup_colour_scheme();
  // The desktop setting and the portal both end here, so whichever reported last decides.
  void apply_dark(bool dark) {
    if (GtkSettings* s = gtk_settings_get_default())
      g_object_set(s, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
  }
  // An exception must not pass through WebKit's C frames, and a request left unfinished would keep
  // the page waiting. Both are avoided by answering with status 500.
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    try {
      b->handle_request(request);
    } catch (const std::exception& e) {
      respond(request, 500, "text/plain; charset=utf-8", std::string("internal error: ") + e.what(), true);
    } catch (...) {
      respond(request, 500, "text/plain; charset=utf-8", "internal error", true);
    }
  }
  void handle_request(WebKitURISchemeRequest* request);
  void handle_ipc(WebKitURISchemeRequest* request, const std::string& path);
  void handle_window_control(WebKitURISchemeRequest* request, const std::string& path);
  // Finds the window a request came from. A null result means that the view is not one in
  // windows_, and the callers refuse such requests.
  GtkWin* window_of(WebKitWebView* view) {
    for (auto& [l, w] : windows_)
      if (w->view == view) return w.get();
    return nullptr;
  }
  WebKitWebView* automation_view();

  GRef<GtkApplication> app_;
  GRef<WebKitWebContext> web_context_;
  GRef<WebKitUserContentManager> content_;
  GRef<GSettings> interface_settings_;
  std::vector<std::string> args_;
  bool automation_ = false;
  // started_ separates the instance that owns the name from a second launch, activated_ the first
  // activation from later ones, and held_ tells quit whether a hold is still to be released.
  bool started_ = false;
  bool activated_ = false;
  bool held_ = false;
  // The reason why start-up failed, if it did. on_activate sets it and run returns it as its
  // error.
  std::optional<std::string> fatal_;
  int exit_code_ = 0;
  // Owns the windows by label. A label is present from the end of create_window until
  // window_destroyed.
  std::map<std::string, std::unique_ptr<GtkWin>> windows_;
  // Guards queue_ and drain_scheduled_, the two members that post changes from other threads.
  std::mutex queue_mu_;
  std::deque<Task> queue_;
  bool drain_scheduled_ = false;
};

bool GtkWin::request_close() {
  // Returning true says that the request was dealt with, not that the window closed: the core may
  // have decided to keep it.
  if (!owner->close_requested(this)) return true;
  // This does not raise "delete-event", so the core is asked only once. It does raise "destroy",
  // whose handler erases this object, so no member may be used after this call.
  gtk_widget_destroy(window);
  return true;
}

void GtkBackend::setup_colour_scheme() {
  // GNOME's setting first (cheap and synchronous), then the desktop portal,
  // which other desktops answer, when it replies.
  if (GSettingsSchemaSource* src = g_settings_schema_source_get_default()) {
    // g_settings_new ends the program if the schema is not installed, and reading a key that is
    // missing does too. Both are looked up first, so desktops without them simply skip this
    // source.
    if (GSettingsSchema* schema = g_settings_schema_source_lookup(src, "org.gnome.desktop.interface", TRUE)) {
      if (g_settings_schema_has_key(schema, "color-scheme")) {
        interface_settings_ = GRef<GSettings>::adopt(g_settings_new("org.gnome.desktop.interface"));
        auto read = +[](GSettings* s, const gchar*, gpointer self) {
          guarded("colour scheme", [&] {
            gchar* v = g_settings_get_string(s, "color-scheme");
            static_cast<GtkBackend*>(self)->apply_dark(v && std::strcmp(v, "prefer-dark") == 0);
            g_free(v);
          });
        };
        g_signal_connect(interface_settings_.get(), "changed::color-scheme", G_CALLBACK(read), this);
        // The change handler is called once by hand to apply the present value; the signal reports
        // only later changes.
        read(interface_settings_.get(), nullptr, this);
      }
      g_settings_schema_unref(schema);
    }
  }
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_.get()));
  // Without a session bus there is no portal to ask, and only the setting above has a say.
  if (!bus) return;
  g_dbus_connection_call(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
      "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr,
      +[](GObject* src, GAsyncResult* res, gpointer data) {
        guarded("colour scheme", [&] {
          auto* self = static_cast<GtkBackend*>(data);
          GVariant* out = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, nullptr);
          if (!out) return;
          GVariant* v = nullptr;
          g_variant_get(out, "(v)", &v);
          g_variant_unref(out);
          // The reply's value can come wrapped in one more variant. Each turn takes one layer off
          // and releases the outer one, so v is the only reference left to free at the end.
          while (v && g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
            GVariant* inner = g_variant_get_variant(v);
            g_variant_unref(v);
            v = inner;
          }
          // In the portal's colour scheme the value 1 means that dark is preferred; 0 and 2 both
          // leave the light theme.
          if (v && g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) self->apply_dark(g_variant_get_uint32(v) == 1);
          if (v) g_variant_unref(v);
        });
      },
      this);
  g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Settings", "SettingChanged",
      "/org/freedesktop/portal/desktop", "org.freedesktop.appearance", G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer data) {
        guarded("colour scheme", [&] {
          const gchar *ns = nullptr, *key = nullptr;
          GVariant* v = nullptr;
          // The two strings are borrowed from params and must not be freed; only v comes with a
          // reference of its own.
          g_variant_get(params, "(&s&sv)", &ns, &key, &v);
          if (key && std::strcmp(key, "color-scheme") == 0 && v && g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32))
            static_cast<GtkBackend*>(data)->apply_dark(g_variant_get_uint32(v) == 1);
          if (v) g_variant_unref(v);
        });
      },
      this, nullptr);
}

// Builds what all windows share: storage, web context, scheme handler, page scripts, icon, styles
// and shortcuts. It has to finish before the first activation, because that calls ready and
// create_window refuses to work without web_context_.
void GtkBackend::on_startup() {
  started_ = true;
  watch_main_loop();
  // The application stays up while its windows are hidden; only exit ends it.
  g_application_hold(G_APPLICATION(app_.get()));
  held_ = true;

  // Web storage lives under the app's data and cache folders. Without them
  // the pages still run, on storage that does not persist, so the setup step
  // can end start-up with its own message about the folder.
  WebKitWebsiteDataManager* manager = nullptr;
  auto data = core_->app_dir(AppDir::Data);
  auto cache = core_->app_dir(AppDir::Cache);
  std::string problem;
  if (!data || !cache) {
    problem = !data ? data.error() : cache.error();
  } else {
    auto web_data = *data / "webview";
    auto web_cache = *cache / "webview";
    auto made = ensure_private_dir(web_data);
    if (made) made = ensure_private_dir(web_cache);
    if (!made) {
      problem = made.error();
    } else {
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      manager = webkit_website_data_manager_new("base-data-directory", web_data.c_str(), "base-cache-directory",
                                                web_cache.c_str(), nullptr);
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
  }
  // Still null exactly when a folder is missing or could not be made, and then problem holds the
  // reason.
  if (!manager) {
    std::fprintf(stderr, "fw: web storage will not persist: %s\n", problem.c_str());
    manager = webkit_website_data_manager_new_ephemeral();
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  web_context_ = GRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager));
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(manager);
  webkit_web_context_register_uri_scheme(web_context_.get(), "app", &GtkBackend::on_scheme_request, this, nullptr);
  // Marks the scheme as secure, so that pages loaded from it count as a secure context and can use
  // the web features that browsers reserve for those.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web_context_.get()),
                                                        "app");
  // The driver's session begins with "automation-started", where the program introduces itself by
  // name. The session then asks for a view through "create-web-view" and is given the existing
  // main window's one instead of a new one.
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    g_signal_connect(web_context_.get(), "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                       guarded("automation", [&] {
                         auto* self = static_cast<GtkBackend*>(data);
                         WebKitApplicationInfo* info = webkit_application_info_new();
                         webkit_application_info_set_name(info, self->core_->ctx.config.product_name.c_str());
                         webkit_automation_session_set_application_info(session, info);
                         webkit_application_info_unref(info);
                         g_signal_connect(session, "create-web-view",
                                          G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                                            WebKitWebView* v = nullptr;
                                            guarded("automation", [&] {
                                              v = static_cast<GtkBackend*>(d)->automation_view();
                                            });
                                            return v;
                                          }),
                                          self);
                       });
                     }),
                     this);
  }

  content_ = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // Injected when a document starts, so window.__fw is there before the page's own scripts run.
  // Only the top frame gets it; embedded frames have no bridge.
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_.get(), script);
  webkit_user_script_unref(script);
  add_window_control_script(content_.get());

  if (const auto& icon = core_->ctx.default_window_icon;
      icon && icon->width > 0 && icon->rgba.size() == static_cast<size_t>(icon->width * icon->height * 4)) {
    // The size test above matters because the pixbuf trusts the dimensions: a 32 by 32 icon must
    // have exactly 4096 bytes. g_bytes_new copies the pixels, so the pixbuf does not depend on the
    // context's icon afterwards.
    GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
    GdkPixbuf* pix = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon->width, icon->height,
                                               icon->width * 4);
    gtk_window_set_default_icon(pix);
    g_object_unref(pix);
    g_bytes_unref(bytes);
  }

  // Styles the floating button bar that create_window makes for overlay title bars. The class name
  // limits the rule to it, although the provider applies to the whole screen.
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css,
                                  "headerbar.fw-overlay-titlebar { background: none; border: none; box-shadow: none;"
                                  " min-height: 0; padding: 6px 8px; margin: 0; }",
                                  -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  // Ctrl+Q quits; Ctrl+W asks the focused window to close.
  GSimpleAction* quit_action = g_simple_action_new("quit", nullptr);
  g_signal_connect(quit_action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                     guarded("quit", [&] { static_cast<GtkBackend*>(data)->core_->request_exit(0); });
                   }),
                   this);
  g_action_map_add_action(G_ACTION_MAP(app_.get()), G_ACTION(quit_action));
  g_object_unref(quit_action);
  GSimpleAction* close_action = g_simple_action_new("close-window", nullptr);
  g_signal_connect(close_action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                     guarded("close", [&] {
                       auto* self = static_cast<GtkBackend*>(data);
                       GtkWindow* active = gtk_application_get_active_window(self->app_.get());
                       for (auto& [l, w] : self->windows_)
                         if (GTK_WINDOW(w->window) == active) {
                           // Closing may erase this entry from windows_ and with it the iterator
                           // of the loop, so the loop has to be left right afterwards.
                           w->request_close();
                           break;
                         }
                     });
                   }),
                   this);
  g_action_map_add_action(G_ACTION_MAP(app_.get()), G_ACTION(close_action));
  g_object_unref(close_action);
  const char* quit_keys[] = {"<Primary>q", nullptr};
  const char* close_keys[] = {"<Primary>w", nullptr};
  // The "app." prefix refers to actions in the application's own map, so the names must match
  // those given above. Each list of keys ends with a null.
  gtk_application_set_accels_for_action(app_.get(), "app.quit", quit_keys);
  gtk_application_set_accels_for_action(app_.get(), "app.close-window", close_keys);

  // GLib calls this from the main loop and not from within the signal handler, so it may use the
  // core like any other callback. Returning CONTINUE keeps it installed for the next signal.
  auto on_signal = +[](gpointer data) -> gboolean {
    guarded("signal", [&] { static_cast<GtkBackend*>(data)->core_->request_exit(0); });
    return G_SOURCE_CONTINUE;
  };
  g_unix_signal_add(SIGTERM, on_signal, this);
  g_unix_signal_add(SIGINT, on_signal, this);

  setup_colour_scheme();
}

void GtkBackend::on_activate() {
  if (fatal_) return;
  // Another launch of the same program, or any later activation, reaches the running instance
  // here. The core gets a Reopen event and start-up is not repeated.
  if (activated_) {
    RunEvent ev{RunEvent::Kind::Reopen};
    core_->run_event(ev);
    return;
  }
  // Set before ready is called, so an activation that arrives while it is still working counts as
  // a reopening.
  activated_ = true;
  if (auto err = core_->ready()) {
    // Leaves the message for run, which returns it once quit has ended the loop.
    fatal_ = *err;
    quit(1);
  }
}

// The main window is shown even if its configuration keeps it hidden, so that the driver works on
// a visible page. Without a main window the result is null.
WebKitWebView* GtkBackend::automation_view() {
  auto it = windows_.find("main");
  if (it == windows_.end()) return nullptr;
  gtk_widget_show(it->second->window);
  return it->second->view;
}

// Refuses a missing context or a label in use before any widget exists. It then builds the window,
// connects its signals, starts loading the page, registers the window under its label and shows it
// last, if it is to be visible.
Result<void> GtkBackend::create_window(detail::AppCore&, const WindowConfig& c) {
  if (!web_context_) return error("the web context is not ready");
  if (windows_.count(c.label)) return error("a window labelled \"" + c.label + "\" already exists");
  auto w = std::make_unique<GtkWin>();
  w->owner = this;
  w->label = c.label;
  w->maximizable = c.maximizable;

  // GTK owns this widget through its list of toplevels; GtkWin only borrows the pointer, and
  // destroying the widget is what ends both.
  GtkWidget* window = gtk_application_window_new(app_.get());
  w->window = window;
  gtk_window_set_title(GTK_WINDOW(window), c.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), c.width, c.height);
  gtk_window_set_resizable(GTK_WINDOW(window), c.resizable);
  gtk_window_set_deletable(GTK_WINDOW(window), c.closable);
  gtk_window_set_keep_above(GTK_WINDOW(window), c.always_on_top);
  gtk_window_set_decorated(GTK_WINDOW(window), c.decorations);
  if (c.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  WebKitSettings* settings = webkit_settings_new();
  // Being set is enough for these two switches; the value is not read, so FW_DEVTOOLS=0 turns the
  // inspector on as well.
  if (std::getenv("FW_WEB_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  if (std::getenv("FW_DEVTOOLS")) webkit_settings_set_enable_developer_extras(settings, TRUE);
  // Under automation every view is the driver's, so tests can switch to later windows too.
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                         "user-content-manager", content_.get(), "website-policies", policies,
                                         "settings", settings, "is-controlled-by-automation",
                                         automation_, nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  GtkWidget* view = GTK_WIDGET(w->view);

  GtkWidget* content = view;
  // Three layouts follow: an overlay frame with or without floating buttons, a normal header bar,
  // or no bar at all for undecorated windows. content is whatever ends up directly inside the
  // window: the view, or the overlay around it.
  if (c.decorations && c.title_bar == TitleBarStyle::Overlay) {
    // An empty title bar keeps the desktop's client-side frame; the window
    // buttons float over the page's top-left corner, unless the page draws
    // its own there: then nothing of ours lies over the page.
    GtkWidget* empty = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_window_set_titlebar(GTK_WINDOW(window), empty);
    // Makes the show_all call on the title bar further down pass over this box.
    gtk_widget_set_no_show_all(empty, TRUE);
    if (!c.page_window_buttons) {
      GtkWidget* overlay = gtk_overlay_new();
      gtk_container_add(GTK_CONTAINER(overlay), view);
      GtkWidget* buttons = gtk_header_bar_new();
      gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(buttons), TRUE);
      gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(buttons), "close,minimize,maximize:");
      // The empty box takes the place of the title text, which the header bar would otherwise draw
      // over the page.
      gtk_header_bar_set_custom_title(GTK_HEADER_BAR(buttons), gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
      gtk_style_context_add_class(gtk_widget_get_style_context(buttons), "fw-overlay-titlebar");
      // Aligned to the start both ways, the bar keeps to its own size in the corner instead of
      // stretching across the page.
      gtk_widget_set_halign(buttons, GTK_ALIGN_START);
      gtk_widget_set_valign(buttons, GTK_ALIGN_START);
      gtk_overlay_add_overlay(GTK_OVERLAY(overlay), buttons);
      content = overlay;
    }
  } else if (c.decorations) {
    GtkWidget* bar = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
    // Only the text in the bar goes. The window keeps the title set above, which the desktop can
    // still use in its lists.
    if (c.hidden_title)
      gtk_header_bar_set_custom_title(GTK_HEADER_BAR(bar), gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    else
      gtk_header_bar_set_title(GTK_HEADER_BAR(bar), c.title.c_str());
    gtk_window_set_titlebar(GTK_WINDOW(window), bar);
  }
  // Requested for the content and not the window, so the minimum applies to the page area, without
  // the height of a title bar.
  if (c.min_width > 0 || c.min_height > 0) gtk_widget_set_size_request(content, c.min_width, c.min_height);
  gtk_container_add(GTK_CONTAINER(window), content);
  // Only the inside is shown here. The window itself stays hidden until the end, where c.visible
  // decides.
  gtk_widget_show_all(content);
  if (GtkWidget* bar = gtk_window_get_titlebar(GTK_WINDOW(window))) gtk_widget_show_all(bar);

  // The handlers keep this plain pointer, because w itself is moved into windows_ later. It stays
  // valid until window_destroyed, which disconnects them before it erases the object.
  GtkWin* raw = w.get();
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     // TRUE stops GTK from destroying the window. It is the starting value so that
                     // an exception in the core leaves the window open.
                     gboolean keep = TRUE;
                     guarded("close request", [&] {
                       auto* win = static_cast<GtkWin*>(data);
                       keep = win->owner->close_requested(win) ? FALSE : TRUE;
                     });
                     return keep;
                   }),
                   raw);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     guarded("window destruction", [&] {
                       auto* win = static_cast<GtkWin*>(data);
                       win->owner->window_destroyed(win);
                     });
                   }),
                   raw);
  g_signal_connect(window, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer data) -> gboolean {
                     auto* win = static_cast<GtkWin*>(data);
                     win->minimized = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
                     win->maximized = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
                     return FALSE;
                   }),
                   raw);
  auto focus_cb = +[](GtkWidget*, GdkEventFocus* e, gpointer data) -> gboolean {
    guarded("focus", [&] {
      auto* win = static_cast<GtkWin*>(data);
      WindowEvent ev{e->in ? WindowEvent::Kind::Focused : WindowEvent::Kind::Blurred};
      win->owner->core_->window_event(win->label, ev);
    });
    // FALSE lets GTK's own focus handling run as well.
    return FALSE;
  };
  g_signal_connect(window, "focus-in-event", G_CALLBACK(focus_cb), raw);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(focus_cb), raw);

  // Pages stay on the app scheme: other navigations and new windows are refused.
  g_signal_connect(w->view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer)
                                  -> gboolean {
                     // This has to come first: a response decision is not a navigation decision,
                     // so the cast below would not hold for it. FALSE leaves it to WebKit's
                     // default.
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     WebKitNavigationAction* action =
                         webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
                     WebKitURIRequest* req = action ? webkit_navigation_action_get_request(action) : nullptr;
                     const char* uri = req ? webkit_uri_request_get_uri(req) : nullptr;
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri &&
                         std::string_view(uri).starts_with(kPagePrefix))
                       return FALSE;
                     webkit_policy_decision_ignore(d);
                     return TRUE;
                   }),
                   raw);
  g_signal_connect(w->view, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                   raw);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent ev, gpointer data) {
                     guarded("page load", [&] {
                       auto* win = static_cast<GtkWin*>(data);
                       // At the commit the old document has been replaced, so the core is told to
                       // reset what it holds for the page of this label. Doing it at the finish
                       // would come after the new page's scripts had already run.
                       if (ev == WEBKIT_LOAD_COMMITTED) win->owner->core_->page_reset(win->label);
                       if (ev == WEBKIT_LOAD_FINISHED) win->owner->report_first_paint(v);
                     });
                   }),
                   raw);
  g_signal_connect(w->view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason reason, gpointer data) {
                     guarded("web process", [&] {
                       auto* win = static_cast<GtkWin*>(data);
                       std::fprintf(stderr, "fw: the page of window %s ended (%d); reloading\n", win->label.c_str(),
                                    static_cast<int>(reason));
                       // The dead page cannot answer any more, so the core hears of it at once;
                       // the commit of the reload then resets the label again, as any load does.
                       win->owner->core_->page_reset(win->label);
                       webkit_web_view_reload(v);
                     });
                   }),
                   raw);
  // Raised when a page closes itself by script. The window goes directly, without the
  // CloseRequested event that the window button and Ctrl+W send.
  g_signal_connect(w->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     guarded("view close", [&] {
                       auto* win = static_cast<GtkWin*>(data);
                       gtk_widget_destroy(win->window);
                     });
                   }),
                   raw);

  std::string url = std::string(kPagePrefix) + c.url;
  webkit_web_view_load_uri(w->view, url.c_str());
  // Loading has only been started; its requests are served from the main loop after this function
  // returns, and by then window_of finds the view. w is empty from here on, so the lines below use
  // window.
  windows_[c.label] = std::move(w);
  track_window_state(*core_, c, GTK_WINDOW(window));
  if (c.visible) {
    gtk_widget_show(window);
    if (c.focused) gtk_window_present_with_time(GTK_WINDOW(window), activation_time());
  }
  return {};
}

// Sorts requests by path: calls first, then the page-drawn window buttons, and the rest is looked
// up among the assets. A missing path counts as "/".
void GtkBackend::handle_request(WebKitURISchemeRequest* request) {
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path ? raw_path : "/";
  if (path.starts_with(kIpcPrefix)) {
    handle_ipc(request, path);
    return;
  }
  if (path.starts_with(kWindowControlPath)) {
    handle_window_control(request, path);
    return;
  }
  auto asset = core_->ctx.assets.serve(path);
  if (!asset) {
    respond(request, 404, "text/plain; charset=utf-8", "not found", false);
    return;
  }
  std::string type = asset->mime;
  // Names the encoding for text, so "text/html" becomes "text/html; charset=utf-8", while
  // "image/png" stays as it is.
  if (type.starts_with("text/") || type == "application/json") type += "; charset=utf-8";
  respond(request, 200, type.c_str(), std::move(asset->bytes), false);
}

// One call's body on its way in: read from WebKit's stream, parsed (away from
// the main thread when large), then admitted in the order the calls arrived.
struct BodyRead {
  // A job is made in handle_ipc and passed as a plain pointer from one asynchronous step to the
  // next. abandon and complete take it over and free it, so whoever calls either must not touch
  // the job afterwards.
  GtkBackend* backend;
  // The call's place in the order of arrival. It has to be given to admit exactly once, even for a
  // failed call, or the calls behind it would wait for good.
  std::uint64_t ticket;
  GRef<WebKitURISchemeRequest> request;
  GRef<GInputStream> stream;
  detail::IncomingCall call;
  bool raw = false;
  bool text = false;  // the command reads its own JSON text
  std::string data;  // what came in at once
  // What came in later, kept as WebKit handed it: joined once, off the main
  // thread when large, rather than copied again at every growth of `data`.
  std::vector<std::shared_ptr<GBytes>> chunks;
  // Bytes received so far in data and chunks together. fits keeps it within kMaxRequestBody.
  std::size_t size = 0;
};

// Puts the body together in order of arrival, head first. Reserving the full size at once means
// that the appends need not move what is already there. It works only on its arguments, so a
// worker can run it without the job.
std::string joined(std::string head, const std::vector<std::shared_ptr<GBytes>>& chunks, std::size_t size) {
  head.reserve(size);
  for (const auto& c : chunks) {
    gsize n = 0;
    const char* p = static_cast<const char*>(g_bytes_get_data(c.get(), &n));
    head.append(p, n);
  }
  return head;
}

// Answers the request with an error and lets later calls through.
void abandon(BodyRead* job, int status, const std::string& message) {
  // Takes the job over and frees it on return, even if answering throws.
  std::unique_ptr<BodyRead> owned(job);
  respond(job->request.get(), status, "text/plain; charset=utf-8", message, true);
  // The empty call gives up the place. If ticket 4 is abandoned while 5 is waiting, this moves the
  // turn on to 5, which is dispatched before admit returns.
  job->backend->admit(job->ticket, std::nullopt);
}

using SharedRequest = std::shared_ptr<GRef<WebKitURISchemeRequest>>;

// WebKit carries an answer into the page 8 KiB at a time, at a cost per piece
// that no stream of ours changes: 45 MB of JSON take over half a second. Raw
// deflate, made by several workers at once and inflated by the bridge, shrinks
// that several times over for a few tens of milliseconds.
constexpr std::size_t kPackFrom = 1 << 20;
constexpr std::size_t kPackPiece = 2 << 20;

// Cuts the text into pieces, has each one deflated by a task, and lets the task that finishes last
// join them and post the answer to the main thread. Tasks write only to their own slot in pieces,
// so the slots need no lock. If any step throws, the plain text is sent instead.
void respond_packed(std::weak_ptr<detail::AppCore> core, SharedRequest req, std::string text) {
  struct Packing {
    SharedRequest req;  // held by no worker, so it is let go on the main thread
    std::string text;
    std::vector<std::string> pieces;
    std::string packed;
    std::atomic<std::size_t> left{0};
    std::atomic<bool> failed{false};
  };
  // hardware_concurrency may return 0 when the number is unknown; the outer max turns that into
  // one worker.
  unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  // One piece per full 2 MiB, but at least one and no more than the workers. With eight, 45 MiB
  // give 22 and are held to 8, 5 MiB give 2, and 1 MiB gives 0, raised to 1.
  std::size_t n = std::clamp<std::size_t>(text.size() / kPackPiece, 1, cores);
  auto p = std::make_shared<Packing>();
  p->req = std::move(req);
  p->text = std::move(text);
  p->pieces.resize(n);
  // Must be in place before the first task starts, or an early finisher could take the count for
  // complete.
  p->left = n;
  for (std::size_t i = 0; i < n; ++i) {
    spawn_task([core, p, i, n] {
      // The last piece takes what the division leaves over: 10 bytes in 3 pieces are cut as 0 to
      // 3, 3 to 6 and 6 to 10.
      std::size_t size = p->text.size(), from = size / n * i, to = i + 1 == n ? size : size / n * (i + 1);
      try {
        p->pieces[i] = deflate_piece(std::string_view(p->text).substr(from, to - from), i + 1 == n);
      } catch (...) {
        p->failed = true;
      }
      // The decrement is atomic, so exactly one task sees zero. By then the others have written
      // their pieces, and this one can read them all.
      if (--p->left) return;
      if (!p->failed) {
        try {
          std::size_t total = 0;
          for (const auto& piece : p->pieces) total += piece.size();
          p->packed.reserve(total);
          for (auto& piece : p->pieces) {
            p->packed += piece;
            // Swapping with an empty string gives the memory back at once, where clear could keep
            // it. This way the pieces shrink away while the joined answer grows.
            std::string().swap(piece);
          }
          // Dropped only after the join has succeeded, because the fallback needs the whole text.
          std::string().swap(p->text);
        } catch (...) {
          p->failed = true;  // out of memory: the text goes as it is
        }
      }
      auto app = core.lock();
      if (!app) return;  // the program is going; nobody waits for the answer
      // The request moves out of the shared state into the posted task, so its last reference is
      // dropped on the main thread even if a worker still holds p.
      app->post([req = std::move(p->req), p] {
        if (p->failed) return respond(req->get(), 200, "application/json", std::move(p->text), true);
        respond(req->get(), 200, "application/json", std::move(p->packed), true, true);
      });
    });
  }
}

// The successful end of a job: fills in the call, gives it the function that will answer the page,
// and admits it under its ticket. The job is freed on return, whether the call was dispatched or
// is still waiting.
void complete(BodyRead* job, InvokeBody body, std::size_t size) {
  std::unique_ptr<BodyRead> owned(job);
  job->call.body = std::move(body);
  job->call.body_size = size;
  // The answer may come long after the job is gone, so the function keeps its own reference to the
  // request.
  auto req = GRef<WebKitURISchemeRequest>::retain(job->request.get());
  auto shared_req = std::make_shared<GRef<WebKitURISchemeRequest>>(std::move(req));
  // Held weakly, so that a pending answer does not keep the core alive when the program ends.
  std::weak_ptr<detail::AppCore> core = job->backend->core_->weak_from_this();
  // Only a page that says it can inflate gets a packed answer.
  auto accept = job->call.headers.find("x-fw-accept-packed");
  bool may_pack = accept != job->call.headers.end() && accept->second == "deflate-raw";
  job->call.deliver = [shared_req, core, may_pack](detail::Reply reply) {
    // Only JSON of 1048576 bytes or more is packed. Shorter answers, raw bytes and errors go out
    // as they are.
    if (may_pack && reply.kind == detail::Reply::Kind::Json && reply.data.size() >= kPackFrom)
      return respond_packed(core, shared_req, std::move(reply.data));
    respond_reply(shared_req->get(), std::move(reply));
  };
  job->backend->admit(job->ticket, std::move(job->call));
}

void finish_body(BodyRead* job);

// False when the body has grown past the limit (the call is then answered).
bool fits(BodyRead* job, std::size_t n) {
  // Counts the bytes before they are stored. A body of exactly the limit still fits; one byte more
  // is answered with 413 and the job is freed, so a caller that gets false must return without
  // using it.
  if (job->size + n <= kMaxRequestBody) {
    job->size += n;
    return true;
  }
  abandon(job, 413, kRequestTooLarge);
  return false;
}

bool take(BodyRead* job, const char* p, std::size_t n) {
  // The job no longer exists if this fails, so false is passed on for the caller to stop as well.
  if (!fits(job, n)) return false;
  job->data.append(p, n);
  return true;
}

// Asks for up to 1 MiB without blocking and returns. The callback stores the chunk and calls this
// again, so the loop can do other work between the steps; the end of the stream, an error or the
// size limit ends the chain.
void read_more(BodyRead* job) {
  g_input_stream_read_bytes_async(
      job->stream.get(), 1024 * 1024, G_PRIORITY_DEFAULT, nullptr,
      +[](GObject* src, GAsyncResult* res, gpointer data) {
        auto* job = static_cast<BodyRead*>(data);
        try {
          GError* err = nullptr;
          GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(src), res, &err);
          if (!bytes) {
            std::string msg = std::string("invalid request body: ") + (err ? err->message : "unreadable");
            if (err) g_error_free(err);
            abandon(job, 400, msg);
            return;
          }
          gsize n = g_bytes_get_size(bytes);
          // An empty result that is not an error marks the end of the stream, so the body is
          // complete.
          if (n == 0) {
            g_bytes_unref(bytes);
            finish_body(job);
            return;
          }
          // Wrapped before the size check, so the chunk is released on the early return too.
          std::shared_ptr<GBytes> chunk(bytes, g_bytes_unref);
          if (!fits(job, n)) return;
          job->chunks.push_back(std::move(chunk));
          read_more(job);
        } catch (...) {
          abandon(job, 500, "internal error");
        }
      },
      job);
}

// Turns the collected bytes into the call's body. Up to kLargeBody this happens on the spot;
// beyond it a worker does it, and the result comes back to the main thread through post.
void finish_body(BodyRead* job) {
  std::size_t size = job->size;
  if (size <= detail::kLargeBody) {
    InvokeBody body;
    // read_call_body returns a message when it refuses the text and fills body otherwise.
    if (auto problem = detail::read_call_body(joined(std::move(job->data), job->chunks, size), job->raw, job->text, body))
      return abandon(job, 400, *problem);
    return complete(job, std::move(body), size);
  }
  // Joining and parsing tens of megabytes takes longer than a frame: a worker
  // does it, and the call waits its turn on the main thread afterwards.
  std::weak_ptr<detail::AppCore> core = job->backend->core_->weak_from_this();
  // The worker carries the job's address but does not look inside: what it needs is copied or
  // moved out here. The job holds references to WebKit objects and is used and freed on the main
  // thread only.
  spawn_task([core, job, size, raw = job->raw, as_text = job->text, head = std::move(job->data),
              chunks = std::move(job->chunks)]() mutable {
    auto body = std::make_shared<InvokeBody>();
    auto problem = std::make_shared<std::string>();
    try {
      std::string text = joined(std::move(head), chunks, size);
      // The chunks have been copied into text; letting them go now avoids holding the body twice
      // while it is parsed.
      chunks.clear();
      if (auto refused = detail::read_call_body(std::move(text), raw, as_text, *body)) *problem = std::move(*refused);
    } catch (...) {
      *problem = "invalid request body: not JSON";  // out of memory: refused like any unreadable body
    }
    auto app = core.lock();
    if (!app) return;  // the program is going; nobody waits for the answer
    // Back on the main thread, an empty problem stands for success.
    app->post([job, body, problem, size] {
      if (!problem->empty()) return abandon(job, 400, *problem);
      complete(job, std::move(*body), size);
    });
  });
}

// A page-drawn window button, for our own windows showing our own pages. The
// action runs after the answer: closing may take the asking view with it.
void GtkBackend::handle_window_control(WebKitURISchemeRequest* request, const std::string& path) {
  auto control = window_control_of(request, path);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  GtkWin* win = view ? window_of(view) : nullptr;
  // An unknown control, a view that is not ours and a window showing some other address all get
  // the same 403.
  if (!control || !win || !std::string_view(win->url()).starts_with(kPagePrefix)) {
    respond(request, 403, "text/plain; charset=utf-8", "refused", true);
    return;
  }
  respond(request, 200, "application/json", "null", true);
  // The label is kept and not the pointer, because the window may be gone before the task runs; in
  // that case nothing is done.
  post([this, label = win->label, kind = *control] {
    GtkWin* w = static_cast<GtkWin*>(find_window(label));
    if (!w) return;
    switch (kind) {
      case WindowControl::Minimize:
        gtk_window_iconify(GTK_WINDOW(w->window));
        break;
      case WindowControl::Maximize:
        w->toggle_maximize();
        break;
      case WindowControl::Close:
        w->request_close();
        break;
    }
  });
}

// Checks where a request comes from, gathers the call's details and then reads its body, at once
// as far as possible and otherwise in steps. The answer is sent later through the call's deliver
// function, unless the request is refused on the way.
void GtkBackend::handle_ipc(WebKitURISchemeRequest* request, const std::string& path) {
  auto fail = [&](const std::string& msg) { respond(request, 400, "text/plain; charset=utf-8", msg, true); };
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  GtkWin* win = view ? window_of(view) : nullptr;
  if (!win) return fail("invalid request: not from an application window");
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::strcmp(method, "POST") != 0) return fail("invalid request: calls are POST requests");

  detail::IncomingCall call;
  // What follows the prefix is the command name, with its escapes undone: "/__ipc/a%3Ab" calls
  // "a:b".
  call.command = percent_decode(std::string_view(path).substr(kIpcPrefix.size()));
  call.window = win->label;
  call.url = win->url();
  call.local = std::string_view(call.url).starts_with(kPagePrefix);
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        h,
        +[](const char* name, const char* value, gpointer data) {
          std::string key(name);
          // Header names may come in any case; lower case lets the lookups here and in complete
          // find them. The cast is needed because tolower is undefined for negative char values.
          for (auto& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
          (*static_cast<std::map<std::string, std::string>*>(data))[key] = value;
        },
        &call.headers);
  }
  // A page of another origin could only reach us cross-origin: treat it as remote.
  if (auto it = call.headers.find("origin"); it != call.headers.end() && it->second != kOrigin) call.local = false;
  bool raw = false;
  if (auto it = call.headers.find("content-type"); it != call.headers.end())
    raw = std::string_view(it->second).starts_with("application/octet-stream");

  // A body that says it is too large is refused before it is read.
  if (auto it = call.headers.find("content-length"); it != call.headers.end()) {
    std::uint64_t length = 0;
    // A number too big for 64 bits leaves length at 0, so that error is tested separately and
    // counts as too large. A header that is no number is passed over here, and fits still applies
    // the limit to the bytes that arrive.
    auto [end, ec] = std::from_chars(it->second.data(), it->second.data() + it->second.size(), length);
    if ((ec == std::errc() && length > kMaxRequestBody) || ec == std::errc::result_out_of_range)
      return respond(request, 413, "text/plain; charset=utf-8", kRequestTooLarge, true);
  }

  // Asked before the call, and the command name with it, is moved into the job.
  bool as_text = core_->reads_text(call.command);
  // The ticket is drawn only now. The refusals above return without a job, and a ticket taken for
  // them would never be admitted and would hold up all later calls.
  auto* job = new BodyRead{this, next_ticket_++, GRef<WebKitURISchemeRequest>::retain(request), {}, std::move(call),
                           raw, as_text, {}, {}, 0};
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) {
    finish_body(job);
    return;
  }
  job->stream = GRef<GInputStream>::adopt(stream);
  // Bodies mostly sit in memory already: take what is there without a trip
  // through the main loop, and wait only when the stream says so. A large
  // body goes on in steps, so copying it never holds the loop for long.
  if (G_IS_POLLABLE_INPUT_STREAM(stream) && g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(stream))) {
    char buf[64 * 1024];
    // Stops at kLargeBody, so what is copied in this one go stays bounded; the rest of a larger
    // body comes through read_more.
    while (job->size < detail::kLargeBody) {
      GError* err = nullptr;
      gssize n = g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(stream), buf, sizeof buf, nullptr,
                                                          &err);
      if (n > 0) {
        // A false result means the call has been answered and the job freed.
        if (!take(job, buf, static_cast<size_t>(n))) return;
        continue;
      }
      if (n == 0) {
        finish_body(job);
        return;
      }
      bool would_block = g_error_matches(err, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
      std::string msg = err ? err->message : "unreadable";
      if (err) g_error_free(err);
      // What was read so far stays in data, and read_more collects the rest in chunks, which
      // joined puts after it.
      if (would_block) break;
      return abandon(job, 400, "invalid request body: " + msg);
    }
  }
  read_more(job);
}

// Dispatches calls strictly in the order of their tickets. If ticket 1 is ready first, it is only
// stored; when 0 arrives, the loop hands over 0 and then 1, and stops at 2 until that one is in.
void GtkBackend::admit(std::uint64_t ticket, std::optional<detail::IncomingCall> call) {
  admitted_.emplace(ticket, std::move(call));
  if (admitting_) return;  // the loop below takes it
  admitting_ = true;
  for (auto it = admitted_.begin(); it != admitted_.end() && it->first == next_admitted_;
       it = admitted_.begin()) {
    auto next = std::move(it->second);
    // The entry is removed and the turn moved on before the dispatch, since that may lead back
    // into admit and change the map. The loop then starts again from the beginning of the map.
    admitted_.erase(it);
    ++next_admitted_;
    // An exception escaping from here would leave admitting_ set and stop all later calls, so each
    // dispatch is guarded.
    if (next) guarded("call", [&] { core_->dispatch(std::move(*next)); });
  }
  admitting_ = false;
}

}  // namespace
}  // namespace fw::gtk

namespace fw {
// Joins the general builder to this backend; the rest of the program reaches GTK through the
// Backend interface.
Result<App> Builder::build(Context context) {
  return build_with(std::move(context), std::make_unique<gtk::GtkBackend>());
}
}  // namespace fw
