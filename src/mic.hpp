#pragma once
// Whether the microphone may be used, and asking while the question is open.
// Linux has no per-application microphone permission, so the system answers
// "granted"; the setting TAVELO_TEST_MIC_PERMISSION ("unknown" or "denied")
// stands in for an undecided or refusing system so the pages' paths can be
// exercised, and TAVELO_TEST_MIC_PROMPT ("allow" or "deny") is the answer its
// prompt gives (anything else: the prompt goes away without an answer).
#include <memory>
#include <optional>
#include <string>

namespace mic {

// "granted", "denied" or "unknown"; never asks.
std::string permission();

// True when the microphone may be used; asks only while undecided.
bool request_mic();

namespace imp {

// The receiving end of one request's answer.
class Answer {
 public:
  struct Slot;
  explicit Answer(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
  // Waits for the system; false when the request went away unanswered.
  bool wait();

 private:
  std::shared_ptr<Slot> slot_;
};

// Starts the system's request; nothing when the system has no microphone
// permission to ask about.
std::optional<Answer> ask();
bool request(Answer answer);

}  // namespace imp

namespace testing {
// Forgets the answers the stand-in prompt gave in this process.
void forget();
}  // namespace testing

}  // namespace mic
