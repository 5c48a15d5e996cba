#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>

#include "CVLBase/Concurrency/ThreadPool.h"

namespace cvl {
namespace {

TEST(ThreadPool, NeverRunsMoreJobsAtOnceThanItsBound) {
  constexpr int jobs = 6;
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  int peak = 0;
  bool release = false;
  std::latch finished(jobs);
  {
    ThreadPool pool(2);
    for (int i = 0; i < jobs; ++i) {
      pool.post([&] {
        std::unique_lock lock(mutex);
        peak = std::max(peak, ++running);
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        --running;
        finished.count_down();
      });
    }
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return running == 2; });
      release = true;
    }
    changed.notify_all();
    finished.wait();
  }
  EXPECT_EQ(peak, 2);
}

TEST(ThreadPool, DestructionRunsTheQueuedJobs) {
  std::atomic<int> ran = 0;
  {
    ThreadPool pool(1);
    std::latch hold(1);
    pool.post([&] { hold.wait(); });
    for (int i = 0; i < 4; ++i) pool.post([&] { ++ran; });
    pool.post([&] { pool.post([&] { ++ran; }); });
    hold.count_down();
  }
  EXPECT_EQ(ran, 5);
}

TEST(ThreadPool, TheSharedPoolRunsJobs) {
  std::latch ran(3);
  for (int i = 0; i < 3; ++i) ThreadPool::shared().post([&] { ran.count_down(); });
  ran.wait();
  EXPECT_GT(ThreadPool::shared().maxThreads(), 1u);
}

}  // namespace
}  // namespace cvl
