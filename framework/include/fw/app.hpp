#pragma once
// The application: a Context describes it, a Builder assembles it, App runs
// the event loop. The backend (GTK or headless) is chosen by which backend
// library the program links (fw_gtk or fw_headless).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fw/acl.hpp"
#include "fw/assets.hpp"
#include "fw/handle.hpp"
#include "fw/ipc.hpp"
#include "fw/json.hpp"
#include "fw/plugin.hpp"
#include "fw/result.hpp"
#include "fw/window.hpp"

namespace fw {

struct Icon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;  // names the GApplication and the app folders
  std::vector<WindowConfig> windows;
  std::string frontend_dist;
  std::string dev_url;
  std::vector<std::string> bundle_icons;
  json plugins = json::object();  // settings by plug-in name
  std::optional<std::string> csp;  // none: pages get no policy
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Context {
  Config config;
  PackageInfo package;
  AssetTable assets;
  std::optional<Icon> default_window_icon;
  std::optional<Icon> app_icon;
  std::shared_ptr<const Authority> authority;  // null: default_authority()
};

struct RunEvent {
  enum class Kind {
    Ready,          // windows created and the setup hook done
    Reopen,         // the program was launched again while running
    ExitRequested,  // prevent_exit() keeps the loop running
    Exit,           // the loop is ending
  };
  Kind kind;
  int exit_code = 0;
  void prevent_exit() { exit_prevented = true; }
  bool exit_prevented = false;
};

using SetupHook = std::function<std::optional<std::string>(AppHandle&)>;  // error text
using WindowEventHook = std::function<void(Window&, WindowEvent&)>;
using RunEventHook = std::function<void(AppHandle&, RunEvent&)>;

namespace detail {
class Backend;
}

class App {
 public:
  App(App&&) noexcept;
  App& operator=(App&&) noexcept;
  ~App();

  AppHandle handle() const;
  // Runs the event loop on the calling thread (the main thread) until exit.
  // Returns the exit code, or the fatal error that ended start-up (a failed
  // setup hook carries its text unchanged).
  Result<int> run(RunEventHook on_run_event);

 private:
  friend class Builder;
  explicit App(std::shared_ptr<detail::AppCore> core);
  std::shared_ptr<detail::AppCore> core_;
};

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;

  Builder& setup(SetupHook hook);
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& on_window_event(WindowEventHook hook);
  Builder& invoke_handler(InvokeHandler handler);
  // Commands whose JSON bodies reach the handler as text (InvokeBody::text)
  // instead of parsed: for a handler that reads a large body in one pass of
  // its own. It must refuse a body that is not JSON with kBodyNotJson.
  Builder& text_body_commands(std::vector<std::string> names);
  // Registering a type twice on the builder is a programming error: fatal.
  template <class T>
  Builder& manage(T value) {
    if (!state_->manage<T>(std::move(value))) duplicate_state(typeid(T).name());
    return *this;
  }
  template <class T, class... Args>
  Builder& emplace(Args&&... args) {
    if (!state_->emplace<T>(std::forward<Args>(args)...)) duplicate_state(typeid(T).name());
    return *this;
  }

  // Initialises the backend and the plug-ins (in the order added).
  Result<App> build(Context context);
  // The same with a given backend (the headless harness uses this).
  Result<App> build_with(Context context, std::unique_ptr<detail::Backend> backend);

 private:
  [[noreturn]] static void duplicate_state(const char* type);
  std::unique_ptr<StateRegistry> state_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_;
  std::vector<WindowEventHook> window_hooks_;
  InvokeHandler invoke_;
  std::vector<std::string> text_bodies_;
};

}  // namespace fw
