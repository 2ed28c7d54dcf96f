#pragma once
// A backend without a display, for command tests. Windows are records; calls
// go in-process through the same access control and handlers as real pages;
// events are captured. The test thread is the main thread: invoke() pumps the
// main queue until the answer arrives, so synchronous commands run on "main"
// and answers from workers come back through it.
//
//   fw::headless::Options o;
//   o.context = tavelo::build_context(tavelo::embedded_assets());
//   o.on_run_event = tavelo::on_run_event;
//   fw::headless::Harness h(tavelo::configure, std::move(o));
//   auto r = h.invoke("main", "open_main", {{"path", "/talk"}});
//   EXPECT_TRUE(r.ok) << r.error;
//   EXPECT_EQ(h.emitted().back().event, "open-path");
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fw/app.hpp"
#include "fw/ipc.hpp"

namespace fw::headless {

struct WindowRecord {
  std::string label;
  std::string url;
  std::string title;
  bool visible = true;
  bool focused = false;
  bool minimized = false;
  bool maximized = false;
  double zoom = 1.0;
  int drags = 0;  // start_dragging calls
};

struct Emitted {
  std::string target;  // window label, or "" for all windows
  std::string event;
  json payload;
};

struct Answer {
  bool ok = false;
  bool is_bytes = false;
  json value;         // ok && !is_bytes
  std::string text;   // ok && !is_bytes: the JSON text as sent, key order kept
  std::string bytes;  // ok && is_bytes
  std::string error;  // !ok: the rejection text
};

struct Options {
  // Folder under which config/, data/ and cache/ stand in for the XDG ones;
  // empty: a fresh temporary folder, removed with the harness.
  std::filesystem::path root;
  // Context to build; empty: a small default ("Test", identifier
  // "com.example.fwtest", window "main", default_authority()).
  std::optional<Context> context;
  // What App::run would be given.
  RunEventHook on_run_event;
  bool run_setup = true;  // create the context's windows and run the setup hook
  std::chrono::milliseconds timeout{10000};
};

class Harness {
 public:
  explicit Harness(const std::function<void(Builder&)>& configure, Options options = {});
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // The setup hook's error, if it failed (or the build's).
  const std::optional<std::string>& start_error() const { return start_error_; }
  AppHandle& app() { return *app_; }

  // Calls `command` as the page in window `label` would. `local` false plays a
  // page of some other origin.
  Answer invoke(const std::string& label, const std::string& command, const json& args = json::object(),
                const std::map<std::string, std::string>& headers = {}, bool local = true);
  Answer invoke_bytes(const std::string& label, const std::string& command, std::string bytes,
                      const std::map<std::string, std::string>& headers = {}, bool local = true);
  // With the JSON body as the page's text, read as the transport reads it.
  Answer invoke_text(const std::string& label, const std::string& command, std::string text);

  // A call left in flight, so a test can have several at once; `wait` pumps
  // the main queue until it is answered (or the timeout passes).
  class Call {
   public:
    bool answered() const;

   private:
    friend class Harness;
    std::shared_ptr<std::optional<detail::Reply>> reply_;
  };
  Call send(const std::string& label, const std::string& command, const json& args = json::object());
  Answer wait(const Call& call);

  // Runs queued main-thread work until `done` holds or the timeout passes.
  bool pump_until(const std::function<bool()>& done);
  void pump();  // what is queued now

  std::optional<WindowRecord> window(const std::string& label) const;
  // Plays the user closing a window (close button, Ctrl+W).
  void request_close(const std::string& label);
  // Plays a second launch of the program.
  void reopen();

  // Events sent by native code or pages, in order; and those a window's page
  // received through its listeners.
  std::vector<Emitted> emitted() const;
  std::vector<Emitted> received(const std::string& label) const;
  void clear_events();

  std::optional<int> exit_code() const;
  bool restart_requested() const;
  const std::filesystem::path& root() const { return root_; }

 private:
  Answer call(const std::string& label, const std::string& command, InvokeBody body,
              const std::map<std::string, std::string>& headers, bool local);
  Call start(const std::string& label, const std::string& command, InvokeBody body,
             const std::map<std::string, std::string>& headers, bool local);
  std::filesystem::path root_;
  bool own_root_ = false;
  std::chrono::milliseconds timeout_;
  std::optional<std::string> start_error_;
  std::optional<App> app_obj_;
  std::optional<AppHandle> app_;
  class Impl;
  Impl* impl_ = nullptr;  // owned by the app core
};

}  // namespace fw::headless
