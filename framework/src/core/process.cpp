#include <cstdint>
#include <set>
#include <thread>

#include "fw/plugin.hpp"
#include "fw/program.hpp"

namespace fw::plugins {

// Main thread only, apart from the timer that posts back to it.
struct Process::State {
  ProcessOptions options;
  std::uint64_t round = 0;  // of the restart under way; 0: none
  std::set<std::string> waiting;
  std::optional<AppHandle> app;  // held while a round runs
  bool done = false;
};

namespace {

void finish(Process::State& st) {
  if (st.done || !st.app) return;
  st.done = true;
  AppHandle app = *st.app;
  st.app.reset();
  app.request_restart();
  app.exit(0);
}

}  // namespace

Process::Process(ProcessOptions options) : state_(std::make_shared<State>()) { state_->options = options; }
Process::~Process() = default;

std::optional<std::string> Process::init(AppHandle&, const json&) {
  // Pinned now, before an update can replace the file under this name.
  (void)program_path();
  return std::nullopt;
}

bool Process::handle(const std::string& command, Invoke& call) {
  if (command == "restart") {
    State& st = *state_;
    // The caller only learns that the restart is on its way.
    call.responder.resolve(nullptr);
    if (st.round) return true;
    st.round = 1;
    st.app = call.app;
    // Other windows may still hold unsent work (queued database writes): each
    // page that listens is asked to finish it, and the restart waits for the
    // answers, but never longer than the limit.
    auto pages = call.app.listening(kBeforeRestart);
    st.waiting = std::set<std::string>(pages.begin(), pages.end());
    if (st.waiting.empty()) {
      finish(st);
      return true;
    }
    call.app.emit(kBeforeRestart, {{"id", st.round}});
    std::thread([weak = std::weak_ptr<State>(state_), app = call.app, limit = st.options.ready_limit] {
      std::this_thread::sleep_for(limit);
      app.run_on_main([weak] {
        if (auto st = weak.lock()) {
          if (!st->waiting.empty())
            std::fprintf(stderr, "process: restarting without an answer from %zu window(s)\n", st->waiting.size());
          finish(*st);
        }
      });
    }).detach();
    return true;
  }
  if (command == "exit") {
    int code = 0;
    if (!call.body.raw && call.body.value.is_object()) {
      auto it = call.body.value.find("code");
      if (it != call.body.value.end() && it->is_number_integer()) code = it->get<int>();
    }
    call.app.exit(code);
    call.responder.resolve(nullptr);
    return true;
  }
  return false;
}

void Process::on_page_event(AppHandle&, const std::string& window, const std::string& event, const json& payload) {
  State& st = *state_;
  if (event != kRestartReady || !st.round || st.done) return;
  if (!payload.is_object() || payload.value("id", json()) != json(st.round)) return;
  st.waiting.erase(window);
  if (st.waiting.empty()) finish(st);
}

void Process::on_window_event(Window& window, WindowEvent& event) {
  State& st = *state_;
  if (event.kind != WindowEvent::Kind::Destroyed || !st.round || st.done) return;
  // A window that went away has nothing left to send.
  if (st.waiting.erase(window.label()) && st.waiting.empty()) finish(st);
}

}  // namespace fw::plugins
