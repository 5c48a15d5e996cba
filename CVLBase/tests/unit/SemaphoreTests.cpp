/*
 * Checks a counting semaphore whose permits are objects that give themselves back. Each test takes
 * permits until none is free, queues threads behind them, then lets one go by release, by
 * assignment or by leaving scope, and reads the effect from the available and waiting counts. The
 * threads are lined up through the waiting count rather than by sleeping, so the order of events
 * is fixed.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "CVLBase/Concurrency/Semaphore.h"
#include "CVLBase/Concurrency/Task.h"

namespace cvl {
namespace {

// Spins until exactly this many threads are queued. The test is for equality, so a count that
// never settles on the number keeps the caller here.
void waitForWaiters(const Semaphore& semaphore, std::size_t count) {
  while (semaphore.waiting() != count) std::this_thread::yield();
}

TEST(Semaphore, WaitersTakePermitsInTheOrderTheyAsked) {
  const auto semaphore = Semaphore::make(2);
  auto first = semaphore->acquire();
  auto second = semaphore->acquire();
  EXPECT_EQ(semaphore->available(), 0u);

  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::jthread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&, i] {
      auto permit = semaphore->acquire();
      std::lock_guard lock(mutex);
      order.push_back(i);
    });
    // The next thread starts only once this one is queued, which makes the asking order 0, 1, 2, 3
    // certain.
    waitForWaiters(*semaphore, static_cast<std::size_t>(i) + 1);
  }
  first.release();
  first.release();  // a second release gives nothing back
  waiters.clear();  // joins: each took the one free permit in turn
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(semaphore->available(), 1u);
  // Assigning an empty permit drops the one held, so the count goes from 1 to 2 without a call to
  // release.
  second = Semaphore::Permit();
  EXPECT_EQ(semaphore->available(), 2u);
}

TEST(Semaphore, AStoppedWaiterLeavesTheQueueAndTheNextOneGoesOn) {
  const auto semaphore = Semaphore::make(1);
  auto held = semaphore->acquire();
  std::stop_source stop;
  bool cancelled = false;
  std::jthread stopped([&] {
    try {
      semaphore->acquire(stop.get_token());
    } catch (const CancellationError&) {
      cancelled = true;
    }
  });
  waitForWaiters(*semaphore, 1);
  bool next = false;
  // The temporary permit dies at the end of this statement, so it is back before the join below
  // returns.
  std::jthread behind([&] { next = semaphore->acquire().held(); });
  waitForWaiters(*semaphore, 2);
  stop.request_stop();
  // The join comes before the read of the plain bool that the thread writes.
  stopped.join();
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(semaphore->waiting(), 1u);
  held.release();
  behind.join();
  EXPECT_TRUE(next);
  EXPECT_EQ(semaphore->available(), 1u);
  // A stop requested before asking takes nothing.
  EXPECT_THROW(semaphore->acquire(stop.get_token()), CancellationError);
  EXPECT_EQ(semaphore->available(), 1u);
}

TEST(Semaphore, APermitIsGivenBackWhenItsHolderThrows) {
  const auto semaphore = Semaphore::make(1);
  EXPECT_THROW(
      {
        auto permit = semaphore->acquire();
        EXPECT_EQ(semaphore->available(), 0u);
        throw std::runtime_error("failed");
      },
      std::runtime_error);
  EXPECT_EQ(semaphore->available(), 1u);
  auto moved = semaphore->acquire();
  Semaphore::Permit other = std::move(moved);
  EXPECT_FALSE(moved.held());
  EXPECT_TRUE(other.held());
  EXPECT_EQ(semaphore->available(), 0u);
}

}  // namespace
}  // namespace cvl
