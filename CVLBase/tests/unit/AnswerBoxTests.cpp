/*
 * Pins down the one-shot contract of AnswerBox: whichever comes first of an answer, a cancel, a
 * stop request or a passed deadline settles it, and later attempts return false. The constructor's
 * first argument is the refusal that wait returns when no answer won. The last test hands one
 * value across threads through a BlockingBox.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "CVLBase/Concurrency/AnswerBox.h"
#include "CVLBase/Concurrency/BlockingBox.h"

namespace cvl {
namespace {

using namespace std::chrono_literals;
using Answers = std::vector<std::string>;

TEST(AnswerBox, ResolvesExactlyOnce) {
  AnswerBox<Answers> box(Answers{});
  EXPECT_FALSE(box.isResolved());
  EXPECT_TRUE(box.resolve({"first"}));
  EXPECT_FALSE(box.resolve({"second"}));
  EXPECT_FALSE(box.cancel());
  EXPECT_EQ(box.wait(), Answers{"first"});
}

TEST(AnswerBox, OneOfManyRacingResolversWins) {
  // The refusal is -1 and the threads offer 0 to 7, so an answer of at least 0 must have come from
  // a resolver.
  AnswerBox<int> box(-1);
  std::atomic<int> winners = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      if (box.resolve(i)) ++winners;
    });
  }
  // Returns as soon as one thread has won, while others may still run; winners is read only after
  // the joins.
  const int answer = box.wait();
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(winners, 1);
  EXPECT_GE(answer, 0);
  EXPECT_EQ(box.value(), answer);
}

TEST(AnswerBox, CancelResolvesWithTheRefusalAndWakesTheWaiter) {
  AnswerBox<std::string> box("refused");
  std::latch waiting(1);
  std::string answer;
  std::thread waiter([&] {
    // Counted down just before the wait, so the cancel may land before or during it; both orders
    // must give the refusal.
    waiting.count_down();
    answer = box.wait();
  });
  waiting.wait();
  EXPECT_TRUE(box.cancel());
  waiter.join();
  EXPECT_EQ(answer, "refused");
  EXPECT_FALSE(box.resolve("late"));
}

TEST(AnswerBox, StopRequestResolvesWithTheRefusal) {
  AnswerBox<bool> box(false);
  std::stop_source stop;
  // Requested before the wait begins, so wait has to settle the box itself instead of blocking.
  stop.request_stop();
  EXPECT_FALSE(box.wait(stop.get_token()));
  EXPECT_FALSE(box.resolve(true));
}

TEST(AnswerBox, DeadlineResolvesWithTheRefusal) {
  AnswerBox<int> expired(0, AnswerBox<int>::Clock::now() - 1s);
  EXPECT_TRUE(expired.isResolved());
  EXPECT_FALSE(expired.resolve(5));
  EXPECT_EQ(expired.value(), 0);

  // Nobody else touches this box, so wait must end by itself after the 10 ms.
  AnswerBox<int> soon(0, AnswerBox<int>::Clock::now() + 10ms);
  EXPECT_EQ(soon.wait(), 0);
  EXPECT_FALSE(soon.resolve(5));
}

TEST(AnswerBox, AnswerBeforeTheDeadlineWins) {
  AnswerBox<int> box(0, AnswerBox<int>::Clock::now() + 1h);
  std::thread answerer([&] { box.resolve(7); });
  EXPECT_EQ(box.wait(), 7);
  answerer.join();
}

TEST(BlockingBox, HandsTheValueToTheWaitingThread) {
  BlockingBox<std::string> box;
  std::thread task([&] { box.store("signature"); });
  EXPECT_EQ(box.wait(), "signature");
  task.join();
}

}  // namespace
}  // namespace cvl
