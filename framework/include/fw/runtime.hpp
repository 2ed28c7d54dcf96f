#pragma once
// The async run time: one worker per processor core, started on first use and
// shared by the whole process. AppHandle::spawn is the usual way in.
#include <chrono>
#include <memory>
#include <type_traits>
#include <utility>

namespace fw {

// A move-only job, so a task can own what it answers with (a Responder).
class Task {
 public:
  Task() = default;
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Task>>>
  Task(F&& f) : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}
  Task(Task&&) noexcept = default;
  Task& operator=(Task&&) noexcept = default;

  void operator()() { impl_->call(); }
  explicit operator bool() const { return impl_ != nullptr; }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void call() = 0;
  };
  template <class F>
  struct Impl final : Base {
    template <class G>
    explicit Impl(G&& g) : f(std::forward<G>(g)) {}
    void call() override { f(); }
    F f;
  };
  std::unique_ptr<Base> impl_;
};

void spawn_task(Task task);

// Tasks that must not overlap and must keep their order: they run one at a
// time, in the order they were pushed, on one thread of the queue's own
// (started with the queue). The thread outlives the handle: what is queued
// when the handle goes still runs, then the thread ends.
class SerialQueue {
 public:
  SerialQueue();
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void push(Task task);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Waits until every serial queue has run what was pushed to it, or `limit`
// passed. App::run calls it when the loop has ended, before the program ends
// or restarts, so work queued in order (a study write) is never cut off.
void settle_serial_queues(std::chrono::milliseconds limit);

}  // namespace fw
