#include "CVLSSH/Transport/ShellOutputBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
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
  EXPECT_EQ(f.buffer.waitForData()->size(), 65536u);
  EXPECT_EQ(f.buffer.buffered(), 0);
  EXPECT_FALSE(f.buffer.paused());
  EXPECT_EQ(f.resumes, 1);
}

TEST(ShellOutputBuffer, JoinsBlocksUpToTheDeliverySize) {
  Fixture f(100000);
  EXPECT_TRUE(f.buffer.append(Bytes(60000)));
  EXPECT_FALSE(f.buffer.append(Bytes(50000)));
  EXPECT_EQ(f.buffer.waitForData()->size(), 110000u);
  EXPECT_EQ(f.resumes, 1);

  Fixture g(4194304);
  for (int i = 0; i < 3; ++i) g.buffer.append(Bytes(102400));
  EXPECT_EQ(g.buffer.waitForData()->size(), 204800u);
  EXPECT_EQ(g.buffer.waitForData()->size(), 102400u);
  g.buffer.append(Bytes(307200));
  EXPECT_EQ(g.buffer.waitForData()->size(), 307200u);
  EXPECT_EQ(g.resumes, 0);
}

TEST(ShellOutputBuffer, HandsABlockStraightToAWaitingConsumer) {
  Fixture f(65536);
  std::optional<Bytes> received;
  std::thread consumer([&] { received = f.buffer.waitForData(); });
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
  EXPECT_EQ(f.buffer.waitForData(), (Bytes{1}));
  EXPECT_EQ(f.buffer.waitForData(), std::nullopt);
}

TEST(ShellOutputBuffer, FinishOrStopWakesAWaitingConsumer) {
  Fixture f(65536);
  std::thread finisher([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    f.buffer.finish();
  });
  EXPECT_EQ(f.buffer.waitForData(), std::nullopt);
  finisher.join();

  Fixture g(65536);
  std::stop_source stop;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.request_stop();
  });
  EXPECT_EQ(g.buffer.waitForData(stop.get_token()), std::nullopt);
  canceller.join();
  EXPECT_FALSE(g.buffer.finished());
}

}  // namespace
}  // namespace cvl
