// The headless backend: windows are records, the main queue is drained by
// whoever drives the harness (the test thread).
#include "fw/headless.hpp"

#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <random>

#include "../core/app_core.hpp"

namespace fw::headless {

// Backend whose windows are plain records and whose main loop is run_one. mu_ guards queue_,
// emitted_ and received_; windows_ and exit_code_ are used without it, so they belong to the
// thread that drains the queue.
class HeadlessBackend : public detail::Backend {
 public:
  class Win final : public detail::WindowImpl {
   public:
    Win(HeadlessBackend& owner, WindowRecord rec) : owner_(owner), rec(std::move(rec)) {}
    bool show() override { return rec.visible = true; }
    bool hide() override {
      rec.visible = false;
      rec.focused = false;
      return true;
    }
    bool unminimize() override {
      rec.minimized = false;
      return true;
    }
    bool set_focus() override {
      // Every window loses the focus first, so at most one has it. A hidden window cannot take it:
      // focusing one leaves no window focused.
      for (auto& [l, w] : owner_.windows_) w->rec.focused = false;
      rec.focused = rec.visible;
      return true;
    }
    bool request_close() override {
      owner_.close_window(rec.label);
      return true;
    }
    bool set_zoom(double level) override {
      rec.zoom = level;
      return true;
    }
    bool start_dragging() override {
      ++rec.drags;
      return true;
    }
    bool toggle_maximize() override {
      rec.maximized = !rec.maximized;
      return true;
    }
    std::optional<bool> is_visible() override { return rec.visible; }
    std::optional<bool> is_focused() override { return rec.focused; }
    std::optional<bool> is_minimized() override { return rec.minimized; }
    std::optional<double> zoom() override { return rec.zoom; }
    std::string url() override { return rec.url; }
    void deliver(const std::string& event, const json& payload, const std::vector<std::uint64_t>&) override {
      // Stored in the owner by label, not in the window, so events stay readable after the window
      // is closed.
      std::lock_guard lock(owner_.mu_);
      owner_.received_[rec.label].push_back({rec.label, event, payload});
    }

   private:
    HeadlessBackend& owner_;

   public:
    WindowRecord rec;
  };

  Result<void> init(detail::AppCore& core) override {
    core_ = &core;
    return {};
  }
  // No loop of its own: tasks run only when somebody calls run_one, as Harness::pump and
  // pump_until do.
  Result<int> run(detail::AppCore&) override { return error("the headless backend has no event loop"); }

  void post(Task fn) override {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(fn));
    // Wakes a run_one that is waiting on the empty queue, so post may come from another thread.
    cv_.notify_all();
  }

  Result<void> create_window(detail::AppCore&, const WindowConfig& c) override {
    if (windows_.count(c.label)) return error("a window labelled \"" + c.label + "\" already exists");
    WindowRecord r;
    r.label = c.label;
    r.url = "app://localhost/" + c.url;
    r.title = c.title;
    r.visible = c.visible;
    // Goes into the map before set_focus, which walks windows_ to take the focus from the others.
    windows_[c.label] = std::make_unique<Win>(*this, r);
    if (c.visible && c.focused) windows_[c.label]->set_focus();
    return {};
  }

  detail::WindowImpl* find_window(const std::string& label) override {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }

  std::vector<std::string> window_labels() override {
    std::vector<std::string> out;
    for (auto& [l, w] : windows_) out.push_back(l);
    return out;
  }

  // Only notes the code for Harness::exit_code; queued tasks still run.
  void quit(int code) override { exit_code_ = code; }

  void close_window(const std::string& label) {
    WindowEvent ev{WindowEvent::Kind::CloseRequested};
    // A false answer vetoes the close, and the window stays in the map.
    if (!core_->window_event(label, ev)) return;
    windows_.erase(label);
    WindowEvent gone{WindowEvent::Kind::Destroyed};
    core_->window_event(label, gone);
  }

  // Runs what is queued; waits up to `wait` for something when the queue is empty.
  bool run_one(std::chrono::milliseconds wait) {
    Task fn;
    {
      // The lock covers only the wait and the pop; the task runs without it, because a task may
      // call post, which takes mu_ again. A zero wait just tests the queue.
      std::unique_lock lock(mu_);
      if (!cv_.wait_for(lock, wait, [&] { return !queue_.empty(); })) return false;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    // A throwing task is reported and still counts as run, so the caller's loop goes on with the
    // next one.
    try {
      fn();
    } catch (...) {
      std::fprintf(stderr, "fw: a main-thread task failed\n");
    }
    return true;
  }

  detail::AppCore* core_ = nullptr;
  std::map<std::string, std::unique_ptr<Win>> windows_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Task> queue_;
  std::vector<Emitted> emitted_;
  std::map<std::string, std::vector<Emitted>> received_;
  std::optional<int> exit_code_;
};

class Harness::Impl final : public HeadlessBackend {};

namespace {
Context default_context() {
  Context c;
  c.config.product_name = "Test";
  c.config.version = "0.0.1";
  c.config.identifier = "com.example.fwtest";
  WindowConfig main;
  main.label = "main";
  main.title = "Test";
  c.config.windows.push_back(main);
  return c;
}

std::filesystem::path make_temp_root() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "fw-harness-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in tmpl itself, so the string returned below is
  // the real folder.
  if (!::mkdtemp(tmpl.data())) detail::fatal("fw: could not create a temporary folder");
  return tmpl;
}
}  // namespace

Harness::Harness(const std::function<void(Builder&)>& configure, Options options)
    : timeout_(options.timeout) {
  root_ = options.root;
  if (root_.empty()) {
    root_ = make_temp_root();
    own_root_ = true;
  }
  Builder b;
  configure(b);
  auto backend = std::make_unique<Impl>();
  // Borrowed pointer: the backend itself moves into the application below. Null after construction
  // means the application did not start.
  impl_ = backend.get();
  auto app = b.build_with(options.context ? std::move(*options.context) : default_context(), std::move(backend));
  if (!app) {
    // The backend was handed to the failed build, so the pointer may not be used again.
    impl_ = nullptr;
    start_error_ = app.error();
    return;
  }
  app_obj_.emplace(std::move(*app));
  app_.emplace(app_obj_->handle());
  auto core = app_->core();
  core->dir_root = root_;
  core->run_hook = std::move(options.on_run_event);
  // Captures this, so the Harness has to stay at its address while the hook is installed.
  core->on_emit = [this](const std::string& target, const std::string& event, const json& payload) {
    std::lock_guard lock(impl_->mu_);
    impl_->emitted_.push_back({target, event, payload});
  };
  if (options.run_setup) start_error_ = core->ready();
}

// Order matters: remaining tasks run first, while the application still exists, then the handle
// goes, then the application, and last the folder, if the constructor made it.
Harness::~Harness() {
  if (app_) {
    pump();
    // Break the core's cycle through the capture hook before it goes.
    app_->core()->on_emit = nullptr;
  }
  app_.reset();
  app_obj_.reset();
  if (own_root_) {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
}

void Harness::pump() {
  if (!impl_) return;
  // Also runs tasks that these tasks post, until the queue is empty; it does not wait for new
  // ones.
  while (impl_->run_one(std::chrono::milliseconds(0))) {
  }
}

// Runs tasks until done() holds or timeout_ has passed. done() is tested before the clock, so a
// condition that already holds succeeds even with a zero time-out.
bool Harness::pump_until(const std::function<bool()>& done) {
  if (!impl_) return false;
  auto deadline = std::chrono::steady_clock::now() + timeout_;
  while (!done()) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Waits in slices of at most 50 ms, so that done() is asked again even if it changes without a
    // task being posted: with 120 ms left the waits are at most 50, 50 and 20 ms.
    impl_->run_one(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                            std::chrono::milliseconds(50)));
  }
  return true;
}

// Two levels: reply_ is null when the application did not start, and points to an empty optional
// until the answer arrives.
bool Harness::Call::answered() const { return reply_ && reply_->has_value(); }

// Queues the call and returns at once; nothing is dispatched until somebody pumps.
Harness::Call Harness::start(const std::string& label, const std::string& command, InvokeBody body,
                             const std::map<std::string, std::string>& headers, bool local) {
  Call c;
  if (!impl_ || !app_) return c;
  c.reply_ = std::make_shared<std::optional<detail::Reply>>();
  detail::IncomingCall in;
  in.command = command;
  // As the page would send it: the transport hands such a command its text.
  if (!body.raw && !body.text && app_->core()->reads_text(command)) {
    try {
      // dump() throws on invalid UTF-8 before bytes is assigned, so the catch leaves body as it
      // came.
      body.bytes = body.value.dump();
      body.text = true;
      body.value = nullptr;
    } catch (const std::exception&) {
      // Not UTF-8: only a native test can build this; the value goes as it is.
    }
  }
  in.body = std::move(body);
  for (auto& [k, v] : headers) {
    std::string lower;
    // Names are lowered, so two that differ only in case collapse into one: the map yields "X-Id"
    // before "x-id", and the later value wins. The unsigned char cast keeps tolower defined for
    // bytes above 127.
    for (char ch : k) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    in.headers[lower] = v;
  }
  in.window = label;
  in.local = local;
  in.url = local ? "app://localhost/index.html" : "https://example.com/";
  // Shares ownership of the reply slot, so an answer that comes after wait gave up still has
  // somewhere to go.
  in.deliver = [got = c.reply_](detail::Reply r) { *got = std::move(r); };
  impl_->post([core = app_->core(), in = std::move(in)]() mutable { core->dispatch(std::move(in)); });
  return c;
}

// Drives the queue itself until this call is answered, so other queued tasks run along with it. A
// call that was not started and one that timed out both come back as answer.error.
Answer Harness::wait(const Call& c) {
  Answer answer;
  if (!c.reply_) {
    answer.error = "the application did not start";
    return answer;
  }
  if (!pump_until([&] { return c.answered(); })) {
    answer.error = "no answer within the time-out";
    return answer;
  }
  detail::Reply& r = **c.reply_;
  switch (r.kind) {
    case detail::Reply::Kind::Json:
      answer.ok = true;
      answer.value = json::parse(r.data);
      answer.text = r.data;
      break;
    case detail::Reply::Kind::Bytes:
      answer.ok = true;
      answer.is_bytes = true;
      answer.bytes = r.data;
      break;
    case detail::Reply::Kind::Error:
      answer.error = r.data;
      break;
  }
  return answer;
}

// Does not wait: several calls can be under way before wait is called for each.
Harness::Call Harness::send(const std::string& label, const std::string& command, const json& args) {
  InvokeBody body;
  body.value = args;
  return start(label, command, std::move(body), {}, true);
}

Answer Harness::call(const std::string& label, const std::string& command, InvokeBody body,
                     const std::map<std::string, std::string>& headers, bool local) {
  return wait(start(label, command, std::move(body), headers, local));
}

Answer Harness::invoke(const std::string& label, const std::string& command, const json& args,
                       const std::map<std::string, std::string>& headers, bool local) {
  InvokeBody body;
  body.value = args;
  return call(label, command, std::move(body), headers, local);
}

Answer Harness::invoke_text(const std::string& label, const std::string& command, std::string text) {
  InvokeBody body;
  bool as_text = app_ && app_->core()->reads_text(command);
  // The text is read the way a page's body would be; what read_call_body refuses comes back as an
  // error and no call is queued.
  if (auto problem = detail::read_call_body(std::move(text), false, as_text, body)) {
    Answer refused;
    refused.error = *problem;
    return refused;
  }
  return call(label, command, std::move(body), {}, true);
}

Answer Harness::invoke_bytes(const std::string& label, const std::string& command, std::string bytes,
                             const std::map<std::string, std::string>& headers, bool local) {
  InvokeBody body;
  body.raw = true;
  body.bytes = std::move(bytes);
  return call(label, command, std::move(body), headers, local);
}

std::optional<WindowRecord> Harness::window(const std::string& label) const {
  if (!impl_) return std::nullopt;
  auto it = impl_->windows_.find(label);
  if (it == impl_->windows_.end()) return std::nullopt;
  return it->second->rec;
}

void Harness::request_close(const std::string& label) {
  if (!impl_) return;
  // Posted rather than called directly, so the close runs as a main-thread task behind those
  // already queued; the pump below carries it out before returning.
  impl_->post([this, label] { impl_->close_window(label); });
  pump();
}

void Harness::reopen() {
  if (!impl_) return;
  impl_->post([core = app_->core()] {
    RunEvent ev{RunEvent::Kind::Reopen};
    core->run_event(ev);
  });
  pump();
}

std::vector<Emitted> Harness::emitted() const {
  if (!impl_) return {};
  std::lock_guard lock(impl_->mu_);
  return impl_->emitted_;
}

std::vector<Emitted> Harness::received(const std::string& label) const {
  if (!impl_) return {};
  std::lock_guard lock(impl_->mu_);
  auto it = impl_->received_.find(label);
  return it == impl_->received_.end() ? std::vector<Emitted>{} : it->second;
}

void Harness::clear_events() {
  if (!impl_) return;
  std::lock_guard lock(impl_->mu_);
  impl_->emitted_.clear();
  impl_->received_.clear();
}

std::optional<int> Harness::exit_code() const { return impl_ ? impl_->exit_code_ : std::nullopt; }

bool Harness::restart_requested() const { return app_ && app_->core()->restart.load(); }

}  // namespace fw::headless

namespace fw {
Result<App> Builder::build(Context context) {
  return build_with(std::move(context), std::make_unique<headless::HeadlessBackend>());
}
}  // namespace fw
