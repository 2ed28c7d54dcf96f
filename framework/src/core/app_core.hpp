#pragma once
// What the public handles point at, and the seam between the backend-neutral
// core and the two backends.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fw/app.hpp"
#include "fw/runtime.hpp"

namespace fw::detail {

// One window of a backend. Main thread only.
class WindowImpl {
 public:
  virtual ~WindowImpl() = default;
  virtual bool show() = 0;
  virtual bool hide() = 0;
  virtual bool unminimize() = 0;
  virtual bool set_focus() = 0;
  virtual bool request_close() = 0;  // runs the close-request hooks
  virtual bool set_zoom(double level) = 0;
  virtual bool start_dragging() = 0;
  virtual bool toggle_maximize() = 0;
  virtual std::optional<bool> is_visible() = 0;
  virtual std::optional<bool> is_focused() = 0;
  virtual std::optional<bool> is_minimized() = 0;
  virtual std::optional<double> zoom() = 0;
  virtual std::string url() = 0;
  // Hands an event to the page's listeners `ids`.
  virtual void deliver(const std::string& event, const json& payload,
                       const std::vector<std::uint64_t>& ids) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual Result<void> init(AppCore& core) = 0;
  // Runs the loop; calls core.ready() once it runs, and ends with the code of
  // quit() or the fatal error of ready().
  virtual Result<int> run(AppCore& core) = 0;
  // Queues fn for the main thread; any thread, also after the loop ended
  // (then it may never run).
  virtual void post(Task fn) = 0;
  virtual Result<void> create_window(AppCore& core, const WindowConfig& config) = 0;
  virtual WindowImpl* find_window(const std::string& label) = 0;
  virtual std::vector<std::string> window_labels() = 0;
  virtual void quit(int code) = 0;  // main thread
  virtual void restart() {}         // after the loop, when asked for
};

// An incoming call as a backend hands it over.
struct IncomingCall {
  std::string command;
  InvokeBody body;
  std::map<std::string, std::string> headers;
  std::string window;
  bool local = false;
  std::string url;
  std::size_t body_size = 0;  // bytes of the body as it came in
  std::function<void(Reply)> deliver;  // main thread, at most once
};

// Bodies above this size are parsed, and let go of, away from the main thread.
inline constexpr std::size_t kLargeBody = std::size_t{256} << 10;

// A call's body as its command takes it: the bytes, the JSON text (a command
// that reads its own body) or the parsed value; else the refusal's text.
std::optional<std::string> read_call_body(std::string text, bool raw, bool as_text, InvokeBody& body);

struct PendingCall {
  std::string command;
  std::function<void(Reply)> deliver;
  std::weak_ptr<AppCore> core;
  std::thread::id main_thread;
  std::atomic<bool> answered{false};
};

struct Listener {
  std::string event;
  std::string target;  // "" for any
};

struct AppCore : std::enable_shared_from_this<AppCore> {
  Context ctx;
  std::unique_ptr<StateRegistry> state;
  std::vector<std::unique_ptr<Plugin>> plugins;
  SetupHook setup;
  std::vector<WindowEventHook> window_hooks;
  InvokeHandler invoke;
  std::vector<std::string> text_bodies;  // commands that read their own JSON text
  bool reads_text(std::string_view command) const {
    for (const auto& n : text_bodies)
      if (n == command) return true;
    return false;
  }
  RunEventHook run_hook;
  std::unique_ptr<Backend> backend;
  std::thread::id main_thread;
  std::optional<std::filesystem::path> dir_root;  // stands in for the XDG folders
  std::atomic<bool> restart{false};
  std::atomic<bool> exit_posted{false};
  bool ready_done = false;
  // Page listeners per window label (main thread only).
  std::map<std::string, std::map<std::uint64_t, Listener>> listeners;
  // Sees every emit (headless capture); any thread.
  std::function<void(const std::string& target, const std::string& event, const json& payload)> on_emit;

  bool on_main() const { return std::this_thread::get_id() == main_thread; }
  void post(Task fn);

  // Main thread. Creates the windows marked for start and runs the setup hook;
  // returns the setup error.
  std::optional<std::string> ready();
  void dispatch(IncomingCall call);
  // Runs the hooks; true when a close request may go ahead.
  bool window_event(const std::string& label, WindowEvent& event);
  void run_event(RunEvent& event);
  void page_reset(const std::string& label);  // a page (re)loaded or its window went away
  // An event sent by the page of `window`: the plug-ins see it.
  void page_event(const std::string& window, const std::string& event, const json& payload);
  // Labels of the windows whose page listens to `event`.
  std::vector<std::string> listening(const std::string& event);
  void emit(const std::string& target, const std::string& event, const json& payload);
  void request_exit(int code);
  Result<std::filesystem::path> app_dir(AppDir kind) const;

 private:
  void dispatch_now(IncomingCall call);
  bool core_command(const std::string& group, const std::string& name, Invoke& call);
  void deliver_now(const std::string& target, const std::string& event, const json& payload);
};

// Fatal programming errors: message to stderr, then abort.
[[noreturn]] void fatal(const std::string& message);

// Builder::build() is defined by each backend library, so linking one picks it.

}  // namespace fw::detail
