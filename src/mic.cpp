#include "mic.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>

namespace mic {
namespace {

enum class Status { granted, denied, unknown };

// What the stand-in prompt was answered with, like a system that remembers.
// 0: not asked, 1: allowed, 2: refused.
std::atomic<int> remembered{0};

std::string_view env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

Status status() {
  std::string_view forced = env("TAVELO_TEST_MIC_PERMISSION");
  if (forced == "denied") return Status::denied;
  if (forced != "unknown") return Status::granted;  // no permission to ask about
  switch (remembered.load()) {
    case 1: return Status::granted;
    case 2: return Status::denied;
    default: return Status::unknown;
  }
}

bool undecided_system() { return env("TAVELO_TEST_MIC_PERMISSION") == "unknown"; }

}  // namespace

namespace imp {

// The sending end: taken out once, so only the first call can answer.
struct Answer::Slot {
  std::mutex mu;
  std::condition_variable cv;
  bool sent = false;
  bool dropped = false;
  bool value = false;
};

namespace {

// The completion called by the "system" on a thread of its own; it owns the
// slot and answers at most once.
class Completion {
 public:
  explicit Completion(std::shared_ptr<Answer::Slot> slot) : slot_(std::move(slot)) {}
  Completion(Completion&&) = default;
  ~Completion() {
    if (!slot_) return;
    {
      std::lock_guard lock(slot_->mu);
      slot_->dropped = true;
    }
    slot_->cv.notify_all();
  }
  void operator()(bool granted) {
    if (!slot_) return;
    {
      std::lock_guard lock(slot_->mu);
      if (!slot_->sent && !slot_->dropped) {
        slot_->sent = true;
        slot_->value = granted;
      }
    }
    slot_->cv.notify_all();
  }

 private:
  std::shared_ptr<Answer::Slot> slot_;
};

}  // namespace

bool Answer::wait() {
  std::unique_lock lock(slot_->mu);
  slot_->cv.wait(lock, [&] { return slot_->sent || slot_->dropped; });
  return slot_->sent && slot_->value;
}

std::optional<Answer> ask() {
  if (!undecided_system()) return std::nullopt;
  auto slot = std::make_shared<Answer::Slot>();
  try {
    std::thread([done = Completion(slot)]() mutable {
      std::string_view prompt = env("TAVELO_TEST_MIC_PROMPT");
      if (prompt == "allow" || prompt == "deny") {
        bool granted = prompt == "allow";
        remembered.store(granted ? 1 : 2);
        done(granted);
      }
      // Otherwise the completion goes away uncalled.
    }).detach();
  } catch (...) {
    // No thread: the completion is already gone, and the answer is false.
  }
  return Answer(std::move(slot));
}

bool request(Answer answer) { return answer.wait(); }

}  // namespace imp

std::string permission() {
  switch (status()) {
    case Status::granted: return "granted";
    case Status::denied: return "denied";
    case Status::unknown: return "unknown";
  }
  return "denied";
}

bool request_mic() {
  switch (status()) {
    case Status::granted: return true;
    case Status::denied: return false;
    case Status::unknown: break;
  }
  auto answer = imp::ask();
  if (!answer) return true;
  return imp::request(std::move(*answer));
}

namespace testing {
void forget() { remembered.store(0); }
}  // namespace testing

}  // namespace mic
