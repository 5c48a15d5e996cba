/*
 * Checks the ways a wait on work running elsewhere can end: the work answers or throws, the
 * deadline passes, or another thread gives up. The work gets a stop token, and the blocking cases
 * rely on it to finish once the wait is over.
 */
#include "CVLSSH/Connection/OffQueueWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace cvl {
namespace {

using Ending = OffQueueWait::Ending;

// The predicate is never true, so only a stop request ends this wait. A stop requested beforehand
// makes it return at once.
void waitForStop(std::stop_token stop) {
  std::mutex lock;
  std::condition_variable_any wake;
  std::unique_lock guard(lock);
  wake.wait(guard, stop, [] { return false; });
}

TEST(OffQueueWait, ReturnsTheWorksResultOrItsError) {
  OffQueueWait wait;
  const auto later = OffQueueWait::Clock::now() + std::chrono::seconds(30);
  auto answered = wait.run<int>([](std::stop_token) { return 7; }, later);
  EXPECT_EQ(answered.ending, Ending::answered);
  EXPECT_EQ(answered.value, 7);
  auto failed = wait.run<int>([](std::stop_token) -> int { throw std::runtime_error("no"); }, later);
  EXPECT_EQ(failed.ending, Ending::answered);
  // Work that throws still counts as answered; the missing value and the set error tell it from a
  // result.
  EXPECT_FALSE(failed.value);
  EXPECT_TRUE(failed.error);
}

TEST(OffQueueWait, DeadlineEndsTheWaitAndStopsTheWork) {
  OffQueueWait wait;
  // The work may still be running when run returns. The loop at the end waits for this flag, which
  // proves the stop arrived and keeps the captured local alive until the work has written it.
  std::atomic<bool> stopped = false;
  auto outcome = wait.run<int>(
      [&](std::stop_token stop) {
        waitForStop(stop);
        stopped = true;
        return 1;
      },
      OffQueueWait::Clock::now() + std::chrono::milliseconds(50));
  EXPECT_EQ(outcome.ending, Ending::deadline);
  EXPECT_FALSE(outcome.value);
  while (!stopped) std::this_thread::yield();
}

TEST(OffQueueWait, GivingUpEndsTheRunningWaitAndEveryLaterOne) {
  OffQueueWait wait;
  std::atomic<bool> started = false;
  // Holding back until the work has started makes giveUp hit a running wait and not one yet to
  // begin.
  std::thread giver([&] {
    while (!started) std::this_thread::yield();
    wait.giveUp();
  });
  auto outcome = wait.run<int>(
      [&](std::stop_token stop) {
        started = true;
        waitForStop(stop);
        return 1;
      },
      OffQueueWait::Clock::now() + std::chrono::seconds(30));
  giver.join();
  EXPECT_EQ(outcome.ending, Ending::gaveUp);
  // Giving up is permanent for this object: a later run reports it without starting its work.
  std::atomic<bool> ran = false;
  auto later = wait.run<int>(
      [&](std::stop_token) {
        ran = true;
        return 2;
      },
      OffQueueWait::Clock::now() + std::chrono::seconds(30));
  EXPECT_EQ(later.ending, Ending::gaveUp);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace cvl
