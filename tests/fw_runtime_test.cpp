// The run time's serial queue: one task at a time, in the order pushed.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "fw/runtime.hpp"

TEST(SerialQueue, RunsTasksOneAtATimeInOrderEvenAfterTheHandleIsGone) {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  {
    fw::SerialQueue q;
    for (int i = 0; i < 200; ++i) {
      // A task that throws is reported and the queue goes on.
      if (i == 100) q.push([] { throw std::runtime_error("boom"); });
      q.push([&, i] {
        if (running.fetch_add(1) != 0) overlapped = true;
        if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        running.fetch_sub(1);
        std::lock_guard lock(mu);
        order.push_back(i);
        cv.notify_all();
      });
    }
  }
  std::unique_lock lock(mu);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return order.size() == 200; }));
  EXPECT_FALSE(overlapped);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
}

TEST(SerialQueue, SettlingWaitsForWhatWasQueued) {
  static fw::SerialQueue* q = new fw::SerialQueue();  // like the study calls' own
  std::atomic<int> done{0};
  for (int i = 0; i < 3; ++i) {
    q->push([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      ++done;
    });
  }
  fw::settle_serial_queues(std::chrono::seconds(30));
  EXPECT_EQ(done.load(), 3);
}
