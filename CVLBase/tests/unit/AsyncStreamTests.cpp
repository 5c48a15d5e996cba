/*
 * Exercises a stream in its two reading styles: blocking calls of next, and consume, which
 * delivers through jobs posted to an executor. Elements come out in the order they were yielded;
 * finish lets buffered ones out before the end or the error, whereas cancel drops them. After
 * either, yield returns false. ManualExecutor lets a test run the delivery jobs one by one and
 * count those pending.
 */
#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CVLBase/Concurrency/AsyncStream.h"
#include "CVLBase/Concurrency/ManualExecutor.h"

namespace cvl {
namespace {

TEST(AsyncStream, DeliversInOrderThenEnds) {
  ByteStream stream;
  // The producer works on a copy, which feeds the same stream that the test reads.
  std::thread producer([stream]() mutable {
    for (int i = 0; i < 100; ++i) stream.yield(Bytes{static_cast<std::uint8_t>(i)});
    stream.finish();
  });
  std::vector<int> seen;
  while (auto chunk = stream.next()) seen.push_back(chunk->at(0));
  producer.join();
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
  // The end is lasting: another next returns at once with nothing, and a late yield is refused.
  EXPECT_EQ(stream.next(), std::nullopt);
  EXPECT_FALSE(stream.yield(Bytes{1}));
}

TEST(AsyncStream, RethrowsTheErrorOnceAfterTheBufferedElements) {
  AsyncStream<int> stream;
  stream.yield(1);
  stream.yield(2);
  stream.finish(std::make_exception_ptr(std::runtime_error("lost")));
  EXPECT_EQ(stream.next(), 1);
  EXPECT_EQ(stream.next(), 2);
  // The error waits behind both elements and is used up by one throw, so the next call reports a
  // plain end.
  EXPECT_THROW(stream.next(), std::runtime_error);
  EXPECT_EQ(stream.next(), std::nullopt);
}

TEST(AsyncStream, AStopWhileWaitingCancelsTheStream) {
  AsyncStream<int> stream;
  std::vector<StreamTermination> terminations;
  stream.onTermination([&](StreamTermination how) { terminations.push_back(how); });
  std::stop_source stop;
  std::latch waiting(1);
  // Starts as 0 and not empty, so the nullopt checked below must have come from next.
  std::optional<int> received = 0;
  std::thread consumer([&] {
    waiting.count_down();
    received = stream.next(stop.get_token());
  });
  waiting.wait();
  stop.request_stop();
  consumer.join();
  EXPECT_EQ(received, std::nullopt);
  EXPECT_EQ(terminations, std::vector<StreamTermination>{StreamTermination::cancelled});
  EXPECT_FALSE(stream.yield(3));
  // Finishing a cancelled stream must not call the hook a second time.
  stream.finish();
  EXPECT_EQ(terminations.size(), 1u);
}

TEST(AsyncStream, CancelDropsBufferedElements) {
  AsyncStream<std::string> stream;
  stream.yield("a");
  stream.cancel();
  EXPECT_EQ(stream.next(), std::nullopt);
  EXPECT_TRUE(stream.isTerminated());
}

TEST(AsyncStream, TerminationHookSetLateRunsAtOnce) {
  AsyncStream<int> stream;
  stream.finish();
  std::optional<StreamTermination> seen;
  // The stream is already over, so the hook runs inside this call and seen can be checked without
  // waiting.
  stream.onTermination([&](StreamTermination how) { seen = how; });
  EXPECT_EQ(seen, StreamTermination::finished);
}

TEST(AsyncStream, ConsumerModeDeliversOneElementPerTurn) {
  auto executor = std::make_shared<ManualExecutor>();
  AsyncStream<int> stream;
  std::vector<int> seen;
  int ends = 0;
  std::exception_ptr endError;
  // Buffered before there is a consumer; consume must deliver these ahead of the 3 that follows.
  stream.yield(1);
  stream.yield(2);
  stream.consume(
      executor, [&](int value) { seen.push_back(value); },
      [&](std::exception_ptr error) {
        ++ends;
        endError = error;
      });
  stream.yield(3);
  stream.finish(std::make_exception_ptr(std::runtime_error("failed")));
  // Three elements and an end are outstanding, yet only one job is queued. Each turn delivers one
  // element and queues the next turn, so other work on the executor gets its share.
  EXPECT_EQ(executor->pendingCount(), 1u);
  ASSERT_TRUE(executor->runOne());
  EXPECT_EQ(seen, std::vector<int>{1});
  EXPECT_EQ(executor->pendingCount(), 1u);
  executor->drain();
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(endError);
  // The end was already delivered, so this must queue nothing.
  stream.finish();
  EXPECT_EQ(executor->drain(), 0u);
}

TEST(AsyncStream, ConsumerModeEndsAfterCancel) {
  auto executor = std::make_shared<ManualExecutor>();
  AsyncStream<int> stream;
  int delivered = 0;
  int ends = 0;
  stream.consume(
      executor,
      [&](int) {
        ++delivered;
        // Cancelling inside the handler drops the buffered 2, but the end handler still runs,
        // without an error because a cancel is not a failure.
        stream.cancel();
      },
      [&](std::exception_ptr error) {
        EXPECT_FALSE(error);
        ++ends;
      });
  EXPECT_EQ(executor->pendingCount(), 0u);
  stream.yield(1);
  stream.yield(2);
  executor->drain();
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(ends, 1);
}

// Runs each job at once, on the posting thread.
class InlineExecutor final : public Executor {
 public:
  void post(std::function<void()> job) override { job(); }
};

// The executor runs each job inside post, on the stack of yield or finish. A stream that still
// held its lock there would try to take it again and could hang.
TEST(AsyncStream, ConsumerModeNeverPostsWhileHoldingTheLock) {
  AsyncStream<int> stream;
  std::vector<int> seen;
  bool ended = false;
  stream.consume(
      std::make_shared<InlineExecutor>(), [&](int value) { seen.push_back(value); },
      [&](std::exception_ptr) { ended = true; });
  stream.yield(1);
  stream.yield(2);
  stream.finish();
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace cvl
