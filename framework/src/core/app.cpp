/*
 * Runs the backend-neutral half of the framework: calls from pages, events, window access and
 * shutdown. Builder::build_with moves all it has collected into one shared AppCore, and App::run
 * hands that core to the backend's loop. A page's call enters at dispatch, passes the access check
 * where one applies, goes to the built-in commands and plug-ins or to the application's handler,
 * and is answered once through its Responder. Listeners and windows belong to the main thread;
 * emits, exit requests and answers from other threads get there through the backend's queue.
 */
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app_core.hpp"
#include "fw/runtime.hpp"

namespace fw {
namespace detail {

void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  // abort need not flush open streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

void AppCore::post(Task fn) { backend->post(std::move(fn)); }

// With dir_root set, all folders land below it: the root /tmp/t and the identifier demo give
// /tmp/t/config/demo for AppDir::Config. Without it the platform lookup decides and may return an
// error.
Result<std::filesystem::path> AppCore::app_dir(AppDir kind) const {
  if (dir_root) {
    const char* sub = kind == AppDir::Config ? "config" : kind == AppDir::Data ? "data" : "cache";
    return *dir_root / sub / ctx.config.identifier;
  }
  return resolve_app_dir(kind, ctx.config.identifier);
}

// The order matters: the start windows are created before the setup hook runs, and the Ready event
// goes out only after setup succeeded. The first failure returns its text at once, which leaves
// ready_done false and sends no Ready event.
std::optional<std::string> AppCore::ready() {
  for (const auto& w : ctx.config.windows) {
    if (!w.create_at_start) continue;
    auto r = backend->create_window(*this, w);
    if (!r) return "could not create the window \"" + w.label + "\": " + r.error();
  }
  if (setup) {
    AppHandle app(shared_from_this());
    std::optional<std::string> err;
    // A throwing hook ends up as the same kind of error text as one that returns an error, so
    // nothing unwinds into the backend's loop.
    try {
      err = setup(app);
    } catch (const std::exception& e) {
      err = std::string("setup failed: ") + e.what();
    } catch (...) {
      err = "setup failed";
    }
    if (err) return err;
  }
  ready_done = true;
  RunEvent ev{RunEvent::Kind::Ready};
  run_event(ev);
  return std::nullopt;
}

// All hooks and then all plug-ins are handed the same event object, and one that throws is logged
// without skipping the rest. The result is false only for a CloseRequested event whose
// close_prevented was set on the way.
bool AppCore::window_event(const std::string& label, WindowEvent& event) {
  Window w(shared_from_this(), label);
  for (auto& hook : window_hooks) {
    try {
      hook(w, event);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "fw: window-event hook failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "fw: window-event hook failed\n");
    }
  }
  for (auto& p : plugins) {
    try {
      p->on_window_event(w, event);
    } catch (...) {
      std::fprintf(stderr, "fw: plug-in %s failed on a window event\n", p->name().c_str());
    }
  }
  // Comes after the hooks and plug-ins, so they still run with the destroyed window's listeners in
  // place.
  if (event.kind == WindowEvent::Kind::Destroyed) page_reset(label);
  return !(event.kind == WindowEvent::Kind::CloseRequested && event.close_prevented);
}

// The application's hook goes first, then the plug-ins in the order they were registered. The
// event is passed by reference because request_exit reads exit_prevented back from it.
void AppCore::run_event(RunEvent& event) {
  AppHandle app(shared_from_this());
  if (run_hook) {
    try {
      run_hook(app, event);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "fw: run-event hook failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "fw: run-event hook failed\n");
    }
  }
  for (auto& p : plugins) {
    try {
      p->on_run_event(app, event);
    } catch (...) {
      std::fprintf(stderr, "fw: plug-in %s failed on a run event\n", p->name().c_str());
    }
  }
}

// Queues the whole sequence, so the caller may be on any thread and returns without waiting for
// the hooks. The task holds a strong pointer, which keeps the core alive until it has run.
void AppCore::request_exit(int code) {
  auto self = shared_from_this();
  post([self, code] {
    RunEvent asked{RunEvent::Kind::ExitRequested, code};
    self->run_event(asked);
    if (asked.exit_prevented) return;
    // The flag is set only after the veto check. A prevented request leaves it false, so a later
    // one can still succeed, while a second request that is not prevented stops here and sends no
    // second Exit event or quit.
    if (self->exit_posted.exchange(true)) return;
    RunEvent ending{RunEvent::Kind::Exit, code};
    self->run_event(ending);
    self->backend->quit(code);
  });
}

void AppCore::page_reset(const std::string& label) { listeners.erase(label); }

void AppCore::page_event(const std::string& window, const std::string& event, const json& payload) {
  AppHandle app(shared_from_this());
  for (auto& p : plugins) {
    try {
      p->on_page_event(app, window, event, payload);
    } catch (...) {
      std::fprintf(stderr, "fw: plug-in %s failed on a page event\n", p->name().c_str());
    }
  }
}

// Reads the listener map without a lock, so it must run on the main thread; AppHandle::listening
// checks that. The break adds a label once even if its page has several matching listeners.
std::vector<std::string> AppCore::listening(const std::string& event) {
  std::vector<std::string> out;
  for (const auto& label : backend->window_labels()) {
    auto it = listeners.find(label);
    if (it == listeners.end()) continue;
    for (const auto& [id, l] : it->second) {
      if (l.event == event) {
        out.push_back(label);
        break;
      }
    }
  }
  return out;
}

void AppCore::emit(const std::string& target, const std::string& event, const json& payload) {
  // Runs on the sending thread before the event is queued, and also sees events that no page
  // listens to.
  if (on_emit) on_emit(target, event, payload);
  // Always through the queue, so events keep their order whichever thread sent them.
  std::weak_ptr<AppCore> weak = weak_from_this();
  // The weak pointer keeps a queued event from holding the core alive; if the core is gone when
  // the task runs, the event is dropped.
  post([weak, target, event, payload] {
    if (auto self = weak.lock()) self->deliver_now(target, event, payload);
  });
}

void AppCore::deliver_now(const std::string& target, const std::string& event, const json& payload) {
  for (const auto& label : backend->window_labels()) {
    auto it = listeners.find(label);
    if (it == listeners.end()) continue;
    // The ids are gathered first, so the listener map is not being walked while deliver runs.
    std::vector<std::uint64_t> ids;
    for (const auto& [id, l] : it->second) {
      if (l.event != event) continue;
      // With the target "quick", all of that window's listeners for the event match, and so does a
      // listener in "main" that registered with the target "quick"; one in "main" with the target
      // "" is skipped. An empty target reaches listeners whatever their own target is.
      if (!target.empty() && label != target && l.target != target) continue;
      ids.push_back(id);
    }
    if (ids.empty()) continue;
    if (WindowImpl* w = backend->find_window(label)) {
      try {
        w->deliver(event, payload, ids);
      } catch (...) {
        std::fprintf(stderr, "fw: could not deliver event %s\n", event.c_str());
      }
    }
  }
}

namespace {

bool valid_event_name(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}

// The pointer leads into the call's own body and is valid only until that body is moved or
// changed. A raw body, a body that is no object, a missing key and an explicit null all give
// nullptr, so callers cannot tell null from absent.
const json* arg(const Invoke& call, const char* key) {
  if (call.body.raw || !call.body.value.is_object()) return nullptr;
  auto it = call.body.value.find(key);
  if (it == call.body.value.end() || it->is_null()) return nullptr;
  return &*it;
}

// The JSON library stores integers as signed or unsigned depending on how the value was made, so
// both forms are accepted. 7 gives 7, while -1, 7.0 and "7" give nullopt.
std::optional<std::uint64_t> arg_id(const Invoke& call, const char* key) {
  const json* v = arg(call, key);
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return std::nullopt;
}

std::string arg_string(const Invoke& call, const char* key) {
  const json* v = arg(call, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// A listen target: a label, or {kind: "Window"|"Webview"|..., label}; "Any" is "".
std::string target_label(const json* t) {
  if (!t) return "";
  if (t->is_string()) return t->get<std::string>();
  if (t->is_object()) {
    // An object without a kind counts as "Any". A kind or label that is not a string makes value()
    // throw, which dispatch_now turns into a rejection.
    auto kind = t->value("kind", std::string("Any"));
    if (kind == "Any") return "";
    return t->value("label", std::string());
  }
  return "";
}

}  // namespace

// Returns true once the call has been answered, refusals included, and false for a name it does
// not know. On false the call is still open, and dispatch_now offers it to plug-ins named like the
// group.
bool AppCore::core_command(const std::string& group, const std::string& name, Invoke& call) {
  auto bad = [&](const std::string& why) {
    call.responder.reject("invalid args for command " + call.command + ": " + why);
    return true;
  };
  if (group == "event") {
    if (name == "listen") {
      std::string event = arg_string(call, "event");
      auto id = arg_id(call, "handler");
      if (!valid_event_name(event)) return bad("invalid event name");
      if (!id) return bad("handler must be an unsigned integer");
      // The page's handler id is the key within its window, so listening again with an id in use
      // replaces the earlier listener. The same id is the answer, and unlisten expects it back as
      // eventId.
      listeners[call.window][*id] = Listener{event, target_label(arg(call, "target"))};
      call.responder.resolve(*id);
      return true;
    }
    if (name == "unlisten") {
      auto id = arg_id(call, "eventId");
      if (!id) return bad("eventId must be an unsigned integer");
      auto it = listeners.find(call.window);
      // Removing an unknown id, or one from a window without listeners, is no error; the call
      // resolves all the same.
      if (it != listeners.end()) it->second.erase(*id);
      call.responder.resolve(nullptr);
      return true;
    }
    if (name == "emit" || name == "emit_to") {
      std::string event = arg_string(call, "event");
      if (!valid_event_name(event)) return bad("invalid event name");
      std::string target;
      if (name == "emit_to") {
        target = target_label(arg(call, "target"));
        // deliver_now reads an empty target as everyone, so emit_to has to refuse it. A target of
        // kind "Any" is turned down here as well.
        if (target.empty()) return bad("target must name a window");
      }
      const json* payload = arg(call, "payload");
      json value = payload ? *payload : json(nullptr);
      emit(target, event, value);
      // emit only queues the event, so the plug-ins see it here before any page receives it.
      // Events sent through AppHandle or Window do not take this step.
      page_event(call.window, event, value);
      call.responder.resolve(nullptr);
      return true;
    }
    return false;
  }
  if (group == "window" || group == "webview") {
    std::string label = arg_string(call, "label");
    // Without a label the command acts on the calling window; a label may also name a different
    // one.
    if (label.empty()) label = call.window;
    WindowImpl* w = backend->find_window(label);
    // A window that was not found gives ok = false through the w && ... tests below, so the page
    // gets a rejection and not silence.
    auto done = [&](bool ok) {
      if (ok)
        call.responder.resolve(nullptr);
      else
        call.responder.reject("window " + label + " could not do " + name);
      return true;
    };
    // Only nullopt, from a missing window or a state the backend cannot tell, is rejected; false
    // is a regular answer.
    auto query = [&](std::optional<bool> v) {
      if (v)
        call.responder.resolve(*v);
      else
        call.responder.reject("window " + label + " could not answer " + name);
      return true;
    };
    if (group == "webview") {
      if (name != "set_webview_zoom") return false;
      const json* v = arg(call, "value");
      if (!v || !v->is_number() || !std::isfinite(v->get<double>()) || v->get<double>() <= 0)
        return bad("value must be a positive number");
      return done(w && w->set_zoom(v->get<double>()));
    }
    if (name == "start_dragging") return done(w && w->start_dragging());
    if (name == "internal_toggle_maximize") return done(w && w->toggle_maximize());
    if (name == "show") return done(w && w->show());
    if (name == "hide") return done(w && w->hide());
    if (name == "set_focus") return done(w && w->set_focus());
    if (name == "is_visible") return query(w ? w->is_visible() : std::nullopt);
    if (name == "is_focused") return query(w ? w->is_focused() : std::nullopt);
    if (name == "is_minimized") return query(w ? w->is_minimized() : std::nullopt);
    return false;
  }
  if (group == "app") {
    // resolve returns nothing, so the comma operator supplies the true that marks the call as
    // handled.
    if (name == "version") return call.responder.resolve(ctx.config.version), true;
    if (name == "name") return call.responder.resolve(ctx.config.product_name), true;
    if (name == "identifier") return call.responder.resolve(ctx.config.identifier), true;
    return false;
  }
  return false;
}

namespace {
// FW_LOOP_WATCH=N also names every call whose handler ran N ms or more on the
// main thread (the backend reports the loop's own blocks).
long slow_call_ms() {
  // Read once, on the first call, so later changes to the variable have no effect. Unset gives 0,
  // which turns timing off; zero, a negative number or text that does not start with a number
  // gives 50.
  static const long ms = [] {
    const char* v = std::getenv("FW_LOOP_WATCH");
    if (!v) return 0L;
    long n = std::strtol(v, nullptr, 10);
    return n > 0 ? n : 50L;
  }();
  return ms;
}
}  // namespace

void AppCore::dispatch(IncomingCall in) {
  if (slow_call_ms() > 0) {
    auto started = std::chrono::steady_clock::now();
    // Name and size are taken before the call is moved away, and the name is cut to 80 bytes for
    // the log line.
    std::string name = in.command.substr(0, 80);
    std::size_t size = in.body_size;
    dispatch_now(std::move(in));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    if (ms >= slow_call_ms()) std::fprintf(stderr, "fw: call %s (%zu bytes) took %lld ms on the main thread\n", name.c_str(), size, static_cast<long long>(ms));
    return;
  }
  dispatch_now(std::move(in));
}

// The PendingCall made here is what ties the answer to the page. A handler may answer at once or
// move the Responder away and answer later; if it claims the call and then drops the Responder,
// the destructor sends an error.
void AppCore::dispatch_now(IncomingCall in) {
  auto pending = std::make_shared<PendingCall>();
  pending->command = in.command;
  pending->deliver = std::move(in.deliver);
  pending->core = weak_from_this();
  pending->main_thread = main_thread;

  Invoke call{in.command, std::move(in.body), std::move(in.headers), in.window, in.local,
              AppHandle(shared_from_this()), Responder(pending)};
  const std::string command = call.command;  // a handler may move the call away
  if (command.empty()) {
    call.responder.reject("invalid request: no command");
    return;
  }
  try {
    constexpr std::string_view kPrefix = "plugin:";
    bool framework = command.starts_with(kPrefix);
    // Framework commands are checked for every page. The application's own commands are checked
    // only when the page is not local, so a local page reaches the invoke handler without asking
    // the authority.
    if (framework || !call.local) {
      AccessRequest req{command, call.window, call.window, call.local, in.url};
      const Authority* authority = ctx.authority ? ctx.authority.get() : default_authority().get();
      if (!authority->allows(req)) {
        call.responder.reject(not_allowed_message(command));
        return;
      }
    }
    bool handled = false;
    if (framework) {
      // "plugin:window|show" leaves "window|show", which splits into the group "window" and the
      // name "show". Only the first bar counts, and without one nothing is tried and the call ends
      // as not found.
      std::string rest = command.substr(kPrefix.size());
      auto bar = rest.find('|');
      if (bar != std::string::npos) {
        std::string group = rest.substr(0, bar), name = rest.substr(bar + 1);
        handled = core_command(group, name, call);
        // The built-in commands had the first chance, so a plug-in named "window" gets only the
        // names core_command does not know. Plug-ins sharing a name are asked in order until one
        // takes the call.
        for (size_t i = 0; !handled && i < plugins.size(); ++i)
          if (plugins[i]->name() == group) handled = plugins[i]->handle(name, call);
      }
    } else if (invoke) {
      handled = invoke(call);
    }
    // If the handler moved the Responder away or has already answered, pending() is false and no
    // second answer is tried.
    if (!handled && call.responder.pending()) call.responder.reject("Command " + command + " not found");
  } catch (const std::exception& e) {
    if (call.responder.pending()) call.responder.reject("command " + command + " failed: " + e.what());
  } catch (...) {
    if (call.responder.pending()) call.responder.reject("command " + command + " failed");
  }
  // Freeing a large parsed body node by node can take longer than a frame:
  // what the handler left behind goes on a worker.
  if (in.body_size > kLargeBody && on_main()) spawn_task([body = std::move(call.body)] {});
}

}  // namespace detail

// ---- Responder ----------------------------------------------------------------

Responder& Responder::operator=(Responder&& other) noexcept {
  // The call held so far would be dropped unanswered, so it gets an error before the new one moves
  // in. Assigning an object to itself must not trigger that.
  if (this != &other) {
    if (pending()) finish({detail::Reply::Kind::Error, "command was not answered"});
    call_ = std::move(other.call_);
  }
  return *this;
}

Responder::~Responder() {
  // Spares the page an endless wait when a handler lets go of its call. The text is built before
  // finish empties call_, so the command name can still be read.
  if (pending()) finish({detail::Reply::Kind::Error, "Command " + call_->command + " did not answer"});
}

bool Responder::pending() const { return call_ && !call_->answered.load(); }

void Responder::resolve(const json& value) {
  std::string text;
  try {
    // The replace handler swaps invalid UTF-8 for U+FFFD where the default would throw, so one bad
    // byte does not cost the whole answer.
    text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (const std::exception& e) {
    finish({detail::Reply::Kind::Error, std::string("could not encode the answer: ") + e.what()});
    return;
  }
  finish({detail::Reply::Kind::Json, std::move(text)});
}

// The text goes out as it stands, neither parsed nor checked, so the caller must pass valid JSON.
void Responder::resolve_json_text(std::string text) {
  finish({detail::Reply::Kind::Json, std::move(text)});
}

void Responder::resolve_bytes(std::string bytes) { finish({detail::Reply::Kind::Bytes, std::move(bytes)}); }

void Responder::reject(const std::string& message) { finish({detail::Reply::Kind::Error, message}); }

// Moving call_ out empties this Responder, and the exchange on answered lets a single reply
// through, so further resolve or reject calls do nothing. On the main thread deliver runs before
// this returns; from another thread the reply is posted and arrives later.
void Responder::finish(detail::Reply reply) {
  auto call = std::move(call_);
  if (!call || call->answered.exchange(true)) return;
  if (std::this_thread::get_id() == call->main_thread) {
    if (call->deliver) call->deliver(std::move(reply));
    return;
  }
  auto core = call->core.lock();
  if (!core) return;  // the application is gone; nobody is waiting
  core->post([call, reply = std::move(reply)]() mutable {
    if (call->deliver) call->deliver(std::move(reply));
  });
}

// ---- AppHandle ----------------------------------------------------------------------

StateRegistry& AppHandle::registry() const { return *core_->state; }

std::vector<Plugin*> AppHandle::plugins() const {
  std::vector<Plugin*> out;
  for (auto& p : core_->plugins) out.push_back(p.get());
  return out;
}

const Context& AppHandle::context() const { return core_->ctx; }

std::optional<Window> AppHandle::window(const std::string& label) const {
  // Off the main thread the result is nullopt, just as for an unknown label. The Window returned
  // stores only the core and the label, and looks the real window up again on each use, so it may
  // outlive that window.
  if (!core_->on_main() || !core_->backend->find_window(label)) return std::nullopt;
  return Window(core_, label);
}

std::vector<Window> AppHandle::windows() const {
  std::vector<Window> out;
  if (!core_->on_main()) return out;
  for (auto& l : core_->backend->window_labels()) out.emplace_back(core_, l);
  return out;
}

Result<Window> AppHandle::create_window(const WindowConfig& config) const {
  if (!core_->on_main()) return error("windows can only be created on the main thread");
  // The label is the key for lookup, listeners and event targets, so it must be present and
  // unique. An empty one would mean everyone when used as a target.
  if (config.label.empty()) return error("a window needs a label");
  if (core_->backend->find_window(config.label))
    return error("a window labelled \"" + config.label + "\" already exists");
  auto r = core_->backend->create_window(*core_, config);
  if (!r) return error(r.error());
  return Window(core_, config.label);
}

std::vector<std::string> AppHandle::listening(const std::string& event) const {
  if (!core_->on_main()) return {};
  return core_->listening(event);
}

void AppHandle::emit(const std::string& event, const json& payload) const { core_->emit("", event, payload); }

// An empty label has the same effect as emit: the event goes to all of its listeners.
void AppHandle::emit_to(const std::string& label, const std::string& event, const json& payload) const {
  core_->emit(label, event, payload);
}

void AppHandle::run_on_main(Task fn) const { core_->post(std::move(fn)); }

bool AppHandle::on_main_thread() const { return core_->on_main(); }

void AppHandle::spawn(Task fn) const { spawn_task(std::move(fn)); }

Result<std::filesystem::path> AppHandle::app_config_dir() const { return core_->app_dir(AppDir::Config); }
Result<std::filesystem::path> AppHandle::app_data_dir() const { return core_->app_dir(AppDir::Data); }
Result<std::filesystem::path> AppHandle::app_cache_dir() const { return core_->app_dir(AppDir::Cache); }

void AppHandle::exit(int code) const { core_->request_exit(code); }

// Sets a flag and nothing more. The loop goes on until it is ended some other way, and App::run
// looks at the flag afterwards.
void AppHandle::request_restart() const { core_->restart = true; }

// ---- Window -------------------------------------------------------------------------

namespace {
// Folds each obstacle into R{}: a missing core, the wrong thread, an unknown label or an exception
// gives false for actions and nullopt for queries. It does not switch threads, so code running
// elsewhere has to go through run_on_main.
template <class F>
auto with_window(const std::shared_ptr<detail::AppCore>& core, const std::string& label, F&& f)
    -> decltype(f(std::declval<detail::WindowImpl&>())) {
  using R = decltype(f(std::declval<detail::WindowImpl&>()));
  if (!core || !core->on_main()) return R{};
  detail::WindowImpl* w = core->backend->find_window(label);
  if (!w) return R{};
  try {
    return f(*w);
  } catch (...) {
    return R{};
  }
}
}  // namespace

bool Window::show() const { return with_window(core_, label_, [](auto& w) { return w.show(); }); }
bool Window::hide() const { return with_window(core_, label_, [](auto& w) { return w.hide(); }); }
bool Window::unminimize() const { return with_window(core_, label_, [](auto& w) { return w.unminimize(); }); }
bool Window::set_focus() const { return with_window(core_, label_, [](auto& w) { return w.set_focus(); }); }
bool Window::close() const { return with_window(core_, label_, [](auto& w) { return w.request_close(); }); }
bool Window::set_zoom(double level) const {
  // Stops NaN, infinity, zero and negative levels before they reach the backend, the same limits
  // set_webview_zoom applies.
  if (!std::isfinite(level) || level <= 0) return false;
  return with_window(core_, label_, [&](auto& w) { return w.set_zoom(level); });
}
std::optional<bool> Window::is_visible() const {
  return with_window(core_, label_, [](auto& w) { return w.is_visible(); });
}
std::optional<bool> Window::is_focused() const {
  return with_window(core_, label_, [](auto& w) { return w.is_focused(); });
}
std::optional<bool> Window::is_minimized() const {
  return with_window(core_, label_, [](auto& w) { return w.is_minimized(); });
}
std::optional<double> Window::zoom() const { return with_window(core_, label_, [](auto& w) { return w.zoom(); }); }
std::optional<std::string> Window::url() const {
  // Wrapped in an optional so that a failed lookup gives nullopt and cannot be mistaken for an
  // empty address.
  return with_window(core_, label_, [](auto& w) { return std::optional<std::string>(w.url()); });
}
void Window::emit(const std::string& event, const json& payload) const {
  if (core_) core_->emit(label_, event, payload);
}

// ---- Builder and App -----------------------------------------------------------------

Builder::Builder() : state_(std::make_unique<StateRegistry>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

void Builder::duplicate_state(const char* type) {
  detail::fatal(std::string("state for type ") + type + " is already managed");
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
// Plug-ins add up, and their order here is the order of init and of events; a null pointer is
// ignored. Window hooks add up too, while setup, invoke_handler and text_body_commands keep only
// the last value given.
Builder& Builder::plugin(std::unique_ptr<Plugin> p) {
  if (p) plugins_.push_back(std::move(p));
  return *this;
}
Builder& Builder::on_window_event(WindowEventHook hook) {
  window_hooks_.push_back(std::move(hook));
  return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_ = std::move(handler);
  return *this;
}
Builder& Builder::text_body_commands(std::vector<std::string> names) {
  text_bodies_ = std::move(names);
  return *this;
}

Result<App> Builder::build_with(Context context, std::unique_ptr<detail::Backend> backend) {
  if (!backend) return error("no backend");
  auto core = std::make_shared<detail::AppCore>();
  core->ctx = std::move(context);
  if (!core->ctx.authority) core->ctx.authority = default_authority();
  core->state = std::move(state_);
  // The old registry now belongs to the core, so the builder gets a fresh one and is not left with
  // a null pointer.
  state_ = std::make_unique<StateRegistry>();
  core->plugins = std::move(plugins_);
  core->setup = std::move(setup_);
  core->window_hooks = std::move(window_hooks_);
  core->invoke = std::move(invoke_);
  core->text_bodies = std::move(text_bodies_);
  core->backend = std::move(backend);
  // Set before the backend and the plug-ins initialise, so on_main() already holds for their work
  // on this thread.
  core->main_thread = std::this_thread::get_id();
  if (auto r = core->backend->init(*core); !r) return error(r.error());
  AppHandle app(core);
  for (auto& p : core->plugins) {
    const json& all = core->ctx.config.plugins;
    // A plug-in without a section under its name gets null, as do all of them when the plug-in
    // config is not an object.
    json settings = all.is_object() && all.contains(p->name()) ? all[p->name()] : json(nullptr);
    std::optional<std::string> err;
    try {
      err = p->init(app, settings);
    } catch (const std::exception& e) {
      err = e.what();
    }
    // The first failure ends the build; the plug-ins after it are not initialised.
    if (err) return error("plug-in " + p->name() + " failed to initialise: " + *err);
  }
  return App(core);
}

App::App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

AppHandle App::handle() const { return AppHandle(core_); }

Result<int> App::run(RunEventHook on_run_event) {
  core_->run_hook = std::move(on_run_event);
  // run may be called on a different thread than build_with, so the main thread is recorded anew
  // before the loop starts.
  core_->main_thread = std::this_thread::get_id();
  auto r = core_->backend->run(*core_);
  settle_serial_queues(std::chrono::seconds(10));
  // Needs a loop that ended with a code, not an error, and the flag from request_restart. It comes
  // last, after the serial queues have had up to ten seconds to settle.
  if (r && core_->restart) core_->backend->restart();
  return r;
}

}  // namespace fw
