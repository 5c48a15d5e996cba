/*
 * Checks a thread pool's bound on concurrent jobs, its draining of queued work on destruction, its
 * behaviour at process exit, and its idle wait. The tests avoid guessing at timing where they can:
 * latches, or a condition variable, hold a job at a known point while the test looks at the pool.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>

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
    // The pool holds two threads against six jobs, so four jobs must stay queued while the first
    // two block on release. A third job starting early would raise peak to 3.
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
    // This job posts another while the pool may already be shutting down, and that one must run
    // too: 4 + 1 = 5.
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

std::atomic<bool> slowJobEnded = false;

// Libraries register their exit clean-up before the pool exists; work still running at exit must
// end before that clean-up runs.
TEST(ThreadPoolDeathTest, AtExitTheSharedPoolsRunningWorkEndsBeforeEarlierExitHandlers) {
  // The threadsafe style runs the test binary afresh for the child, so the child starts its own
  // shared pool.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit([] {
          // Exit code 3 tells a job still running apart from the expected 0.
          if (!slowJobEnded) std::_Exit(3);
        });
        std::latch started(1);
        ThreadPool::shared().post([&started] {
          started.count_down();
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          slowJobEnded = true;
        });
        started.wait();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// A job's captures are released before it counts as done, and not under the pool's lock: their
// release may post to the pool (a worker destroying a queue waits for that queue's last jobs).
TEST(ThreadPool, AJobsCapturesAreReleasedOutsideThePoolsLock) {
  ThreadPool pool(1);
  std::latch posted(1);
  struct PostsWhenReleased {
    ThreadPool& pool;
    std::latch& posted;
    ~PostsWhenReleased() {
      // The latch is captured by its own reference, not through this, because the object is gone
      // by the time the job runs.
      pool.post([&posted = posted] { posted.count_down(); });
    }
  };
  pool.post([held = std::make_shared<PostsWhenReleased>(pool, posted)] {});
  posted.wait();
  EXPECT_TRUE(pool.waitIdle(std::chrono::seconds(30)));
}

TEST(ThreadPool, WaitIdleWaitsForQueuedAndRunningJobs) {
  ThreadPool pool(1);
  std::latch hold(1);
  std::atomic<int> ran = 0;
  pool.post([&] { hold.wait(); });
  pool.post([&] { ++ran; });
  EXPECT_FALSE(pool.waitIdle(std::chrono::milliseconds(1)));
  hold.count_down();
  EXPECT_TRUE(pool.waitIdle(std::chrono::seconds(30)));
  EXPECT_EQ(ran, 1);
  // Starts as true, so the check passes only if the inner call really returned false: a pool
  // running the caller's own job is not idle.
  std::atomic<bool> fromInside = true;
  pool.post([&] { fromInside = pool.waitIdle(std::chrono::seconds(30)); });
  EXPECT_TRUE(pool.waitIdle(std::chrono::seconds(30)));
  EXPECT_FALSE(fromInside);
}

}  // namespace
}  // namespace cvl
