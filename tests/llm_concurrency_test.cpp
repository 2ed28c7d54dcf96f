// Slow calls must not hold up short ones, even when every resident worker of
// the run time is already taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "fakes/ai_services.hpp"
#include "fw/runtime.hpp"
#include "http.hpp"
#include "llm.hpp"

namespace {

using fakes::Answer;
using fakes::Json;
using namespace std::chrono_literals;

// Keeps every resident worker of the run time busy while it lives, so a call
// spawned meanwhile runs only if the run time starts another worker for it.
class BusyWorkers {
 public:
  // Starts one blocking task per hardware thread. The count may be reported as 0 when it is
  // unknown, hence the minimum of 1.
  BusyWorkers() {
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) {
      // Each task holds its own reference to the gate, since the destructor does not wait for the
      // tasks and one may still be running after this object is gone.
      fw::spawn_task([g = gate_] {
        std::unique_lock lock(g->m);
        // The predicate covers false wake-ups and a task that starts only after the gate opened.
        // The limit of 120 seconds keeps a worker from blocking forever, yet outlasts the
        // 30-second waits in the test below.
        g->cv.wait_for(lock, 120s, [&] { return g->open; });
      });
    }
  }
  // Opens the gate under the lock, so a task between checking the flag and falling asleep can't
  // miss the change. It only wakes the tasks and does not join them.
  ~BusyWorkers() {
    {
      std::lock_guard lock(gate_->m);
      gate_->open = true;
    }
    gate_->cv.notify_all();
  }

 private:
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// An asynchronous command as the dispatcher runs it: one task on the run time.
template <class F>
auto command(F body) {
  using R = decltype(body());
  // Shared because the task fulfils the promise after this function has returned with the future.
  auto done = std::make_shared<std::promise<R>>();
  auto answer = done->get_future();
  fw::spawn_task([done, body = std::move(body)]() mutable { done->set_value(body()); });
  return answer;
}

// A zero wait only polls: it neither blocks nor takes the value, so the future can still be read
// with get() later.
template <class T>
bool ready(std::future<T>& f) {
  return f.wait_for(0s) == std::future_status::ready;
}

TEST(Concurrency, ShortCallsAnswerWhileSlowOnesWait) {
  fakes::FakeClaude claude;
  fakes::FakeGemini gemini;
  fakes::FakeOpenRouter openrouter;
  fakes::FakeCommandCode cc;
  // A complete reply that is merely kept back, so that after the release each slow call must still
  // deliver this text.
  Answer slow_answer = Answer::json(fakes::claude_text("長的回答"));
  slow_answer.hold = true;
  claude.on(fakes::FakeClaude::messages, slow_answer);
  const std::string stt_path = fakes::FakeGemini::studio_path("gemini-3.8-flash");
  gemini.on(stt_path, Answer::held());
  openrouter.on(fakes::FakeOpenRouter::models,
                Answer::json({{"data", Json::array({{{"id", "m/1"}, {"supported_parameters", {"tools"}}}})}}));

  // The process number keeps test runs going on at the same time from sharing one secrets file.
  const auto path = std::filesystem::temp_directory_path() / ("tavelo-conc-" + std::to_string(::getpid()));
  auto state = config::ConfigState::load(path / "secrets.json");
  config::ConfigPatch patch;
  patch.chatProvider = "claude";
  patch.claudeKey = "sk-ant";
  patch.commandCodeKey = "cc";
  patch.aiStudioKey = "AIza";
  ASSERT_TRUE(config::config_save(state, patch));

  // Created before the commands are spawned, so that they find the resident workers already taken.
  BusyWorkers busy;
  std::vector<std::future<tavelo::Result<std::string>>> slow;
  for (int i = 0; i < 4; ++i) {
    slow.push_back(command([&] { return llm::chat_complete(state, {{"user", "長"}}, false, {}, {}, {}, {}); }));
  }
  // Sends a tracked request straight to the Gemini fake, adding a slow call to a second service
  // next to the four chats.
  auto stt = command([&] {
    auto r = http::tracked("AI Studio", "aistudio", "stt",
                           http::post(http::fresh(), gemini.origin() + stt_path).json(Json::object()));
    return r ? std::string("ok") : r.error();
  });
  // Waits until the slow requests have really arrived. Without this the short calls might finish
  // first simply because the slow ones had not started.
  ASSERT_TRUE(claude.wait_for_requests(4));
  ASSERT_TRUE(gemini.wait_for_requests(1));

  // A synchronous command runs on the main thread and needs none of this.
  EXPECT_TRUE(config::config_status(state).chatReady);

  auto models = command([&] { return llm::chat_models(state, "openrouter"); });
  // Works on a copy, so the short chat goes to Command Code while the shared state still names
  // Claude for the slow ones.
  config::Config cc_settings = state.get();
  cc_settings.chatProvider = "commandcode";
  auto short_chat = command([&] { return llm::complete_with(cc_settings, {{"user", "短"}}, false, {}, {}, {}, {}); });

  // The limit is well below the 120 seconds of the busy workers, so an answer that had to wait for
  // one of them to come free would be too late.
  ASSERT_EQ(models.wait_for(30s), std::future_status::ready);
  ASSERT_EQ(short_chat.wait_for(30s), std::future_status::ready);
  auto m = models.get();
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(*m, std::vector<std::string>{"m/1"});
  auto c = short_chat.get();
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(*c, "你好");
  // Has to be checked before the release: it shows the short calls finished while the five slow
  // ones were still open.
  for (auto& f : slow) EXPECT_FALSE(ready(f));
  EXPECT_FALSE(ready(stt));

  claude.release();
  gemini.release();
  for (auto& f : slow) {
    ASSERT_EQ(f.wait_for(30s), std::future_status::ready);
    auto r = f.get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "長的回答");
  }
  ASSERT_EQ(stt.wait_for(30s), std::future_status::ready);
  // Runs once the slow commands, which refer to the state, have answered. With an error code, a
  // failed clean-up is ignored instead of throwing.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

}  // namespace
