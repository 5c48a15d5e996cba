#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "CVLSSH/Connection/LibSSH2Memory.h"

namespace cvl {
namespace {

class LibSSH2MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { LibSSH2Memory::releaseCache(); }
  void TearDown() override { LibSSH2Memory::releaseCache(); }
};

TEST_F(LibSSH2MemoryTest, AFreedPacketBlockServesTheNextPacketOfItsSize) {
  void* first = LibSSH2Memory::allocate(32800, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_GE(malloc_usable_size(first), 32800u);
  std::memset(first, 7, 32800);
  LibSSH2Memory::release(first, nullptr);
  EXPECT_GE(LibSSH2Memory::cachedBytes(), 32800u);
  // A slightly different size of the same class takes the same block.
  void* second = LibSSH2Memory::allocate(32790, nullptr);
  EXPECT_EQ(second, first);
  EXPECT_EQ(LibSSH2Memory::cachedBytes(), 0u);
  LibSSH2Memory::release(second, nullptr);
}

TEST_F(LibSSH2MemoryTest, SmallAndLargeBlocksAreNotKept) {
  for (std::size_t size : {std::size_t{64}, std::size_t{4096}, std::size_t{262144}}) {
    void* block = LibSSH2Memory::allocate(size, nullptr);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, size);
    LibSSH2Memory::release(block, nullptr);
    EXPECT_EQ(LibSSH2Memory::cachedBytes(), 0u) << size;
  }
  LibSSH2Memory::release(nullptr, nullptr);
}

TEST_F(LibSSH2MemoryTest, KeepsNoMoreThanItsLimit) {
  std::vector<void*> blocks;
  for (std::size_t held = 0; held < 2 * LibSSH2Memory::cacheLimit; held += 32768)
    blocks.push_back(LibSSH2Memory::allocate(32768, nullptr));
  for (void* block : blocks) LibSSH2Memory::release(block, nullptr);
  EXPECT_LE(LibSSH2Memory::cachedBytes(), LibSSH2Memory::cacheLimit);
  EXPECT_GT(LibSSH2Memory::cachedBytes(), LibSSH2Memory::cacheLimit / 2);
}

TEST_F(LibSSH2MemoryTest, BlocksMixWithPlainMallocBothWays) {
  // Memory a caller allocated with malloc may be freed by libssh2, and the other way round.
  void* fromMalloc = std::malloc(40960);
  LibSSH2Memory::release(fromMalloc, nullptr);
  void* reused = LibSSH2Memory::allocate(40000, nullptr);
  EXPECT_EQ(reused, fromMalloc);
  std::free(reused);
  void* grown = LibSSH2Memory::reallocate(nullptr, 20000, nullptr);
  std::memset(grown, 3, 20000);
  grown = LibSSH2Memory::reallocate(grown, 100000, nullptr);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(grown)[19999], 3);
  LibSSH2Memory::release(grown, nullptr);
}

}  // namespace
}  // namespace cvl
