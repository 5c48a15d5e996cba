#include "CVLSSH/Transport/ShellOutputBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cvl {
namespace {

struct Fixture {
  std::atomic<int> resumes = 0;
  ShellOutputBuffer buffer;
  explicit Fixture(std::int64_t limit) : buffer(limit, [this] { ++resumes; }) {}
};

TEST(ShellOutputBuffer, PausesAtTheLimitAndResumesAtHalf) {
  Fixture f(65536);
  EXPECT_FALSE(f.buffer.append(Bytes(65536)));
  EXPECT_TRUE(f.buffer.paused());
  EXPECT_EQ(f.buffer.next()->size(), 65536u);
  EXPECT_EQ(f.buffer.buffered(), 0);
  EXPECT_FALSE(f.buffer.paused());
  EXPECT_EQ(f.resumes, 1);
}

TEST(ShellOutputBuffer, JoinsBlocksUpToTheDeliverySize) {
  Fixture f(100000);
  EXPECT_TRUE(f.buffer.append(Bytes(60000)));
  EXPECT_FALSE(f.buffer.append(Bytes(50000)));
  EXPECT_EQ(f.buffer.next()->size(), 110000u);
  EXPECT_EQ(f.resumes, 1);

  Fixture g(4194304);
  for (int i = 0; i < 3; ++i) g.buffer.append(Bytes(102400));
  EXPECT_EQ(g.buffer.next()->size(), 204800u);
  EXPECT_EQ(g.buffer.next()->size(), 102400u);
  g.buffer.append(Bytes(307200));
  EXPECT_EQ(g.buffer.next()->size(), 307200u);
  EXPECT_EQ(g.resumes, 0);

  // A back-end that keeps its own read size as the largest delivery.
  ShellOutputBuffer h(4194304, {}, 32768);
  for (int i = 0; i < 4; ++i) h.append(Bytes(10000));
  EXPECT_EQ(h.next()->size(), 30000u);
  EXPECT_EQ(h.next()->size(), 10000u);
}

// A producer that waits whenever it is told to pause, against a consumer on another thread:
// every byte arrives once, in order, and no resume is lost.
TEST(ShellOutputBuffer, PausingProducerLosesNothing) {
  std::mutex mutex;
  std::condition_variable resumed;
  bool mayRead = true;
  ShellOutputBuffer buffer(65536, [&] {
    std::lock_guard lock(mutex);
    mayRead = true;
    resumed.notify_all();
  });
  constexpr int blocks = 2000;
  std::thread producer([&] {
    for (int i = 0; i < blocks; ++i) {
      {
        std::unique_lock lock(mutex);
        resumed.wait(lock, [&] { return mayRead; });
      }
      std::lock_guard lock(mutex);
      if (!buffer.append(Bytes(1000, static_cast<std::uint8_t>(i)))) mayRead = false;
    }
    buffer.finish();
  });
  std::size_t received = 0;
  bool inOrder = true;
  while (auto delivery = buffer.next()) {
    for (std::uint8_t byte : *delivery)
      inOrder = inOrder && byte == static_cast<std::uint8_t>(received++ / 1000);
    EXPECT_LE(buffer.buffered(), 65536 + 1000);
  }
  producer.join();
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(received, std::size_t(blocks) * 1000);
}

TEST(ShellOutputBuffer, HandsABlockStraightToAWaitingConsumer) {
  Fixture f(65536);
  std::optional<Bytes> received;
  std::thread consumer([&] { received = f.buffer.next(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(f.buffer.append(Bytes{1, 2, 3}));
  consumer.join();
  ASSERT_TRUE(received);
  EXPECT_EQ(*received, (Bytes{1, 2, 3}));
  EXPECT_EQ(f.buffer.buffered(), 0);
}

TEST(ShellOutputBuffer, FinishDeliversPendingBlocksThenEnds) {
  Fixture f(65536);
  f.buffer.append(Bytes{1});
  f.buffer.finish();
  EXPECT_FALSE(f.buffer.append(Bytes{2}));
  EXPECT_EQ(f.buffer.next(), (Bytes{1}));
  EXPECT_EQ(f.buffer.next(), std::nullopt);
}

TEST(ShellOutputBuffer, FinishOrStopWakesAWaitingConsumer) {
  Fixture f(65536);
  std::thread finisher([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    f.buffer.finish();
  });
  EXPECT_EQ(f.buffer.next(), std::nullopt);
  finisher.join();

  Fixture g(65536);
  std::stop_source stop;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.request_stop();
  });
  EXPECT_EQ(g.buffer.next(stop.get_token()), std::nullopt);
  canceller.join();
  EXPECT_FALSE(g.buffer.finished());
}

// A consumer parks only when nothing is there; the next block or the end calls it back once, on
// the producer's thread.
TEST(ShellOutputBuffer, AParkedConsumerIsCalledBackOnceByTheNextBlockOrTheEnd) {
  Fixture f(65536);
  int arrivals = 0;
  std::thread::id calledOn;
  const auto onArrival = [&] {
    ++arrivals;
    calledOn = std::this_thread::get_id();
  };
  f.buffer.append(Bytes{1});
  auto next = f.buffer.nextOrPark({}, ShellOutputBuffer::Clock::now(), onArrival);
  EXPECT_FALSE(next.parked);
  EXPECT_EQ(next.block, (Bytes{1}));
  next = f.buffer.nextOrPark({}, ShellOutputBuffer::Clock::now(), onArrival);
  EXPECT_TRUE(next.parked);
  EXPECT_EQ(next.block, std::nullopt);
  EXPECT_EQ(arrivals, 0);
  std::thread producer([&] {
    f.buffer.append(Bytes{2});
    f.buffer.append(Bytes{3});
  });
  const auto producerId = producer.get_id();
  producer.join();
  EXPECT_EQ(arrivals, 1);
  EXPECT_EQ(calledOn, producerId);
  EXPECT_EQ(f.buffer.next(), (Bytes{2, 3}));

  EXPECT_TRUE(f.buffer.nextOrPark({}, ShellOutputBuffer::Clock::now(), onArrival).parked);
  f.buffer.finish();
  EXPECT_EQ(arrivals, 2);
  EXPECT_EQ(f.buffer.nextOrPark({}, ShellOutputBuffer::Clock::now(), onArrival).block, std::nullopt);
  EXPECT_EQ(arrivals, 2);
}

// Consumers that park at once whenever the buffer is empty, each parked one started again on a new
// thread by the next block, against a producer that never waits: every byte arrives once, in order,
// and the end reaches the last consumer.
TEST(ShellOutputBuffer, ConsumersThatParkLoseNoBlockAndNoWakeUp) {
  ShellOutputBuffer buffer(1 << 20, {}, 1);
  std::mutex mutex;
  std::condition_variable ended;
  std::vector<std::uint8_t> received;
  bool sawEnd = false;
  int consumers = 0;
  std::atomic<int> parks = 0;
  std::vector<std::thread> threads;
  std::function<void()> consume = [&] {
    for (;;) {
      auto next = buffer.nextOrPark({}, ShellOutputBuffer::Clock::now(), [&] {
        std::lock_guard lock(mutex);
        ++consumers;
        threads.emplace_back(consume);
      });
      if (next.parked) {
        ++parks;
        return;
      }
      std::lock_guard lock(mutex);
      if (!next.block) {
        sawEnd = true;
        ended.notify_all();
        return;
      }
      received.insert(received.end(), next.block->begin(), next.block->end());
    }
  };
  {
    std::lock_guard lock(mutex);
    threads.emplace_back(consume);
  }
  constexpr int blocks = 20000;
  while (parks == 0) std::this_thread::yield();
  for (int i = 0; i < blocks; ++i) {
    buffer.append(Bytes{static_cast<std::uint8_t>(i % 251)});
    // Now and then the consumer catches up and parks again.
    if (i % 64 == 0) std::this_thread::yield();
  }
  buffer.finish();
  bool done = false;
  {
    std::unique_lock lock(mutex);
    done = ended.wait_for(lock, std::chrono::seconds(60), [&] { return sawEnd; });
  }
  if (!done) {
    // A lost wake-up: the consumers wait for ever, so the test cannot end cleanly.
    ADD_FAILURE() << "the end never reached a consumer; " << received.size() << " of " << 20000 << " blocks came";
    std::_Exit(1);
  }
  // Every thread has returned or is returning; none is started once the end was taken.
  std::vector<std::thread> all;
  {
    std::lock_guard lock(mutex);
    all.swap(threads);
  }
  for (auto& thread : all) thread.join();
  ASSERT_EQ(received.size(), static_cast<std::size_t>(blocks));
  for (int i = 0; i < blocks; ++i) ASSERT_EQ(received[static_cast<std::size_t>(i)], i % 251) << "at " << i;
  EXPECT_GT(consumers, 0);
}

}  // namespace
}  // namespace cvl
