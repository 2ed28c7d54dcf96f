// The async run time. One resident worker per core; when every worker is busy
// (a long network call, say) an extra one starts, so a slow task never keeps
// the next command waiting. Extra workers leave after a while without work.
#include "fw/runtime.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace fw {
namespace {

// Takes the front task and runs it with the lock let go. No exception leaves
// it; the task (and whatever it captured) is gone before the lock is taken again.
void run_next(std::deque<Task>& queue, std::unique_lock<std::mutex>& lock) {
  {
    auto task = std::move(queue.front());
    queue.pop_front();
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "fw: a task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "fw: a task failed\n");
    }
  }
  lock.lock();
}

class Pool {
 public:
  Pool() {
    unsigned n = std::thread::hardware_concurrency();
    resident_ = n ? n : 1;
    std::lock_guard lock(mu_);
    for (unsigned i = 0; i < resident_; ++i) start_worker(true);
  }

  void push(Task task) {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(task));
    if (idle_ < queue_.size() && threads_ < kMaxThreads) start_worker(false);
    cv_.notify_one();
  }

 private:
  static constexpr unsigned kMaxThreads = 256;

  // Called with mu_ held.
  void start_worker(bool resident) {
    ++threads_;
    std::thread([this, resident] { work(resident); }).detach();
  }

  void work(bool resident) {
    std::unique_lock lock(mu_);
    for (;;) {
      ++idle_;
      bool got = resident ? (cv_.wait(lock, [&] { return !queue_.empty(); }), true)
                          : cv_.wait_for(lock, std::chrono::seconds(10), [&] { return !queue_.empty(); });
      --idle_;
      if (!got) break;
      run_next(queue_, lock);
    }
    --threads_;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Task> queue_;
  unsigned resident_ = 1;
  unsigned threads_ = 0;
  size_t idle_ = 0;
};

Pool& pool() {
  // Never destroyed: workers may still run while the process exits.
  static Pool* p = new Pool();
  return *p;
}

}  // namespace

void spawn_task(Task task) { pool().push(std::move(task)); }

struct SerialQueue::State {
  std::mutex mu;
  std::condition_variable cv;
  std::condition_variable settled;  // nothing queued, nothing running
  std::deque<Task> queue;
  bool running = false;
  bool closed = false;
};

namespace {
std::mutex queues_mu;
std::vector<std::weak_ptr<SerialQueue::State>>& queues() {
  static auto* all = new std::vector<std::weak_ptr<SerialQueue::State>>();
  return *all;
}
}  // namespace

SerialQueue::SerialQueue() : state_(std::make_shared<State>()) {
  {
    std::lock_guard lock(queues_mu);
    std::erase_if(queues(), [](const auto& w) { return w.expired(); });
    queues().push_back(state_);
  }
  std::thread([st = state_] {
    std::unique_lock lock(st->mu);
    for (;;) {
      st->cv.wait(lock, [&] { return st->closed || !st->queue.empty(); });
      if (st->queue.empty()) return;  // closed and drained
      st->running = true;
      run_next(st->queue, lock);
      st->running = false;
      if (st->queue.empty()) st->settled.notify_all();
    }
  }).detach();
}

void settle_serial_queues(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<std::shared_ptr<SerialQueue::State>> live;
  {
    std::lock_guard lock(queues_mu);
    for (auto& w : queues())
      if (auto st = w.lock()) live.push_back(std::move(st));
  }
  for (auto& st : live) {
    std::unique_lock lock(st->mu);
    st->settled.wait_until(lock, deadline, [&] { return st->queue.empty() && !st->running; });
  }
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(state_->mu);
    state_->closed = true;
  }
  state_->cv.notify_one();
}

void SerialQueue::push(Task task) {
  {
    std::lock_guard lock(state_->mu);
    state_->queue.push_back(std::move(task));
  }
  state_->cv.notify_one();
}

}  // namespace fw
