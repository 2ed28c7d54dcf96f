#pragma once
// AppHandle: the running application as hooks and commands see it. Copyable
// and cheap; keep it anywhere, use it from any thread unless a call says
// otherwise.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fw/json.hpp"
#include "fw/paths.hpp"
#include "fw/result.hpp"
#include "fw/runtime.hpp"
#include "fw/state.hpp"
#include "fw/window.hpp"

namespace fw {

struct Context;
class Plugin;

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

  // Managed state of type T, or nullptr when none is registered.
  template <class T>
  T* state() const {
    return registry().get<T>();
  }
  // Registers state at run time (the setup step): the first value of a type
  // is kept; a later one is dropped and false returned.
  template <class T>
  bool manage(T value) const {
    return registry().manage<T>(std::move(value));
  }
  template <class T, class... Args>
  bool emplace(Args&&... args) const {
    return registry().emplace<T>(std::forward<Args>(args)...);
  }
  // Takes over state that was built elsewhere and cannot move (it holds a
  // mutex, say); the first value of a type is kept, as with manage().
  template <class T>
  bool adopt(std::unique_ptr<T> value) const {
    return registry().insert(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value)));
  }

  // The first added plug-in of type P, or nullptr.
  template <class P>
  P* plugin() const {
    for (Plugin* p : plugins())
      if (auto* q = dynamic_cast<P*>(p)) return q;
    return nullptr;
  }

  const Context& context() const;

  // Windows (main thread).
  std::optional<Window> window(const std::string& label) const;
  std::vector<Window> windows() const;
  Result<Window> create_window(const WindowConfig& config) const;

  // Events to the pages: to every window, or to one; any thread. Payloads are
  // delivered in order per window. Never fails the caller.
  void emit(const std::string& event, const json& payload) const;
  void emit_to(const std::string& label, const std::string& event, const json& payload) const;
  // Labels of the windows whose page listens to `event` now (main thread;
  // elsewhere empty).
  std::vector<std::string> listening(const std::string& event) const;

  // Runs fn on the main thread, later (never inline); any thread.
  void run_on_main(Task fn) const;
  bool on_main_thread() const;
  // Runs fn on the async run time: a pool of one worker per processor core,
  // started on first use. Exceptions escaping fn are caught and logged.
  void spawn(Task fn) const;

  // Folders named by the identifier; nothing is created (see ensure_private_dir).
  Result<std::filesystem::path> app_config_dir() const;
  Result<std::filesystem::path> app_data_dir() const;
  Result<std::filesystem::path> app_cache_dir() const;

  // Ends the event loop with `code` after the exit event; any thread.
  void exit(int code) const;
  // After the loop ends the process starts itself again.
  void request_restart() const;

  const std::shared_ptr<detail::AppCore>& core() const { return core_; }

 private:
  StateRegistry& registry() const;
  std::vector<Plugin*> plugins() const;
  std::shared_ptr<detail::AppCore> core_;
};

}  // namespace fw
