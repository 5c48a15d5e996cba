#include "CVLSSH/Transport/ShellOutputBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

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

}  // namespace
}  // namespace cvl
