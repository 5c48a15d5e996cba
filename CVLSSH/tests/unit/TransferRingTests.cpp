#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CVLSSH/SFTP/TransferRing.h"

namespace cvl {
namespace {

std::uint8_t patternAt(std::uint64_t position) {
  return static_cast<std::uint8_t>(position * 7 + position / 251);
}

struct Sizes {
  std::vector<std::size_t> commits, releases;
};

void PrintTo(const Sizes& sizes, std::ostream* out) {
  *out << "commits " << ::testing::PrintToString(sizes.commits) << ", releases "
       << ::testing::PrintToString(sizes.releases);
}

class TransferRingOrder : public ::testing::TestWithParam<Sizes> {};

TEST_P(TransferRingOrder, BytesArriveInOrderAsOneRunAcrossTheEnd) {
  const std::uint64_t total = 300000;
  const Sizes& sizes = GetParam();
  TransferRing ring(1, [&](TransferRing& stage) {
    std::uint64_t position = 0;
    for (std::size_t i = 0; position < total; ++i) {
      const auto room = stage.room();
      ASSERT_FALSE(room.empty());
      const auto count = static_cast<std::size_t>(
          std::min<std::uint64_t>({sizes.commits[i % sizes.commits.size()], room.size(), total - position}));
      for (std::size_t j = 0; j < count; ++j) room[j] = patternAt(position + j);
      stage.commit(count);
      position += count;
    }
  });
  EXPECT_EQ(ring.capacity(), static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));

  // Each time the ring is full (or holds the rest), so that a release off a page boundary
  // leaves a run that crosses the end of the mapping.
  std::uint64_t position = 0;
  bool sawWrappedRun = false;
  for (std::size_t i = 0; position < total; ++i) {
    ASSERT_TRUE(ring.waitFilled());
    ByteView filled = ring.filled();
    while (filled.size() < std::min<std::uint64_t>(ring.capacity(), total - position)) {
      std::this_thread::yield();
      filled = ring.filled();
    }
    sawWrappedRun |= position % ring.capacity() + filled.size() > ring.capacity();
    for (std::size_t j = 0; j < filled.size(); ++j)
      ASSERT_EQ(filled[j], patternAt(position + j)) << position + j;
    const std::size_t count = std::min(sizes.releases[i % sizes.releases.size()], filled.size());
    ring.release(count);
    position += count;
  }
  EXPECT_FALSE(ring.waitFilled());
  EXPECT_EQ(position, total);
  EXPECT_TRUE(sawWrappedRun);
  EXPECT_NO_THROW(ring.finish());
}

INSTANTIATE_TEST_SUITE_P(Sizes, TransferRingOrder,
                         ::testing::Values(Sizes{{4096}, {4000}}, Sizes{{1000, 3, 4093}, {17, 2048, 4096}},
                                           Sizes{{1}, {4095}}, Sizes{{4096}, {1, 999}}),
                         [](const auto& info) { return "Sizes" + std::to_string(info.index); });

TEST(TransferRing, AFailedStageEndsTheCallersWaitAndIsRethrown) {
  TransferRing ring(4096, [](TransferRing& stage) {
    stage.room()[0] = 1;
    stage.commit(1);
    throw std::runtime_error("unreadable");
  });
  while (ring.waitFilled()) ring.release(ring.filled().size());
  EXPECT_THROW(ring.finish(), std::runtime_error);
}

TEST(TransferRing, DestroyingItReleasesAStageWaitingForRoom) {
  // The stage fills the ring, then waits for room that the caller never makes.
  TransferRing ring(4096, [](TransferRing& stage) {
    for (auto room = stage.room(); !room.empty(); room = stage.room()) stage.commit(room.size());
  });
  EXPECT_TRUE(ring.waitFilled());
}

}  // namespace
}  // namespace cvl
