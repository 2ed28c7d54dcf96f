#pragma once
// Plug-ins: optional services added to the builder in order. Each is
// initialised in that order when the application is built and sees every
// window and run event after the application's own hooks. Commands
// "plugin:<name>|<command>" go to the plug-in of that name once access
// control has allowed them.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fw/handle.hpp"
#include "fw/ipc.hpp"
#include "fw/json.hpp"
#include "fw/shortcut.hpp"
#include "fw/window_state.hpp"

namespace fw {

struct RunEvent;

class Plugin {
 public:
  virtual ~Plugin() = default;
  // Permission-list name and command group: "updater", "process", ...
  virtual std::string name() const = 0;
  // `settings`: the context's plug-in settings under name() (null if none).
  // An error text fails the build of the application.
  virtual std::optional<std::string> init(AppHandle& app, const json& settings) {
    (void)app;
    (void)settings;
    return std::nullopt;
  }
  // `command` is the part after "|". Return false for unknown commands.
  virtual bool handle(const std::string& command, Invoke& call) {
    (void)command;
    (void)call;
    return false;
  }
  virtual void on_window_event(Window& window, WindowEvent& event) {
    (void)window;
    (void)event;
  }
  virtual void on_run_event(AppHandle& app, RunEvent& event) {
    (void)app;
    (void)event;
  }
  // An event a page sent ("plugin:event|emit" or "emit_to"); main thread.
  // `window` is the sending window's label.
  virtual void on_page_event(AppHandle& app, const std::string& window, const std::string& event,
                             const json& payload) {
    (void)app;
    (void)window;
    (void)event;
    (void)payload;
  }
};

namespace plugins {

// Remembers window geometry in ".window-state.json" in the app config folder;
// windows whose label is in `deny` are not recorded. The backend hands each
// new window's state in (record) and applies restore() before first showing
// it; the file is written when the application exits.
class WindowState : public Plugin {
 public:
  explicit WindowState(std::vector<std::string> deny) : deny_(std::move(deny)) {}
  std::string name() const override { return "window-state"; }
  const std::vector<std::string>& deny() const { return deny_; }
  static constexpr const char* kFileName = ".window-state.json";

  std::optional<std::string> init(AppHandle& app, const json& settings) override;
  void on_run_event(AppHandle& app, RunEvent& event) override;

  bool records(const std::string& label) const;
  // What to apply to a new window: the saved geometry, with `visible` never
  // weaker than the window's own setting (restoring may show, never hide).
  std::optional<WindowGeometry> restore(const std::string& label, bool visible_by_config) const;
  void record(const std::string& label, const WindowGeometry& geometry);
  // Writes the file (temp file and rename); entries of windows not seen in
  // this run are kept.
  Result<void> save() const;

 private:
  // The file is found and read on first use, when the app's folders are
  // settled.
  void load() const;
  std::vector<std::string> deny_;
  std::weak_ptr<detail::AppCore> core_;
  mutable bool loaded_ = false;
  mutable std::optional<std::filesystem::path> file_;
  mutable WindowStates saved_;
  WindowStates seen_;
};

// System-wide keyboard shortcuts; created empty, shortcuts come later.
class GlobalShortcut : public Plugin {
 public:
  std::string name() const override { return "global-shortcut"; }
  // Main thread. Fails when the text does not parse, when the desktop offers
  // no global keys, or when another program holds the chord.
  Result<void> register_shortcut(const AppHandle& app, const std::string& accelerator, ShortcutHandler handler);
};

// Desktop notifications (freedesktop notifications on Linux).
class Notification : public Plugin {
 public:
  std::string name() const override { return "notification"; }
  std::optional<std::string> init(AppHandle& app, const json& settings) override;
  // A title and a body, nothing else. Fails with the notification service's
  // own text (no service running, or it refused).
  Result<void> show(const AppHandle& app, const std::string& title, const std::string& body);
};

// Updates from a signed manifest: "check" and "download_and_install". See
// fw/updater.hpp for the manifest, the events and the install.
struct UpdaterOptions {
  // The file an update replaces; empty: the running program.
  std::filesystem::path target;
};

class Updater : public Plugin {
 public:
  explicit Updater(UpdaterOptions options = {});
  ~Updater() override;
  std::string name() const override { return "updater"; }
  // Reads "endpoints" (https addresses; http only on this machine) and
  // "pubkey" (base64 of the minisign public-key record).
  std::optional<std::string> init(AppHandle& app, const json& settings) override;
  bool handle(const std::string& command, Invoke& call) override;
  const std::vector<std::string>& endpoints() const;
  const std::string& pubkey() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// "restart": asks every page that listens to "process:before-restart" to get
// ready, waits for their "process:restart-ready" (bounded), then ends the
// loop and starts the program again. "exit" ends it.
struct ProcessOptions {
  std::chrono::milliseconds ready_limit{3000};
};

class Process : public Plugin {
 public:
  explicit Process(ProcessOptions options = {});
  ~Process() override;
  std::string name() const override { return "process"; }
  std::optional<std::string> init(AppHandle& app, const json& settings) override;
  bool handle(const std::string& command, Invoke& call) override;
  void on_page_event(AppHandle& app, const std::string& window, const std::string& event,
                     const json& payload) override;
  void on_window_event(Window& window, WindowEvent& event) override;

  static constexpr const char* kBeforeRestart = "process:before-restart";
  static constexpr const char* kRestartReady = "process:restart-ready";

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace plugins
}  // namespace fw
