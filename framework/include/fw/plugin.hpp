#pragma once
// Plug-ins: optional services added to the builder in order. Each is
// initialised in that order when the application is built and sees every
// window and run event after the application's own hooks. Commands
// "plugin:<name>|<command>" go to the plug-in of that name once access
// control has allowed them.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fw/handle.hpp"
#include "fw/ipc.hpp"
#include "fw/json.hpp"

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
};

namespace plugins {

// Remembers window geometry in ".window-state.json" in the app config folder;
// windows whose label is in `deny` are not recorded.
class WindowState : public Plugin {
 public:
  explicit WindowState(std::vector<std::string> deny) : deny_(std::move(deny)) {}
  std::string name() const override { return "window-state"; }
  const std::vector<std::string>& deny() const { return deny_; }
  static constexpr const char* kFileName = ".window-state.json";

 private:
  std::vector<std::string> deny_;
};

// System-wide keyboard shortcuts; created empty, shortcuts come later.
class GlobalShortcut : public Plugin {
 public:
  std::string name() const override { return "global-shortcut"; }
};

class Notification : public Plugin {
 public:
  std::string name() const override { return "notification"; }
};

// Reads "endpoints" and "pubkey" from its settings.
class Updater : public Plugin {
 public:
  std::string name() const override { return "updater"; }
  std::optional<std::string> init(AppHandle& app, const json& settings) override;
  const std::vector<std::string>& endpoints() const { return endpoints_; }
  const std::string& pubkey() const { return pubkey_; }

 private:
  std::vector<std::string> endpoints_;
  std::string pubkey_;
};

// "restart": ends the loop and starts the program again; "exit" ends it.
class Process : public Plugin {
 public:
  std::string name() const override { return "process"; }
  bool handle(const std::string& command, Invoke& call) override;
};

}  // namespace plugins
}  // namespace fw
