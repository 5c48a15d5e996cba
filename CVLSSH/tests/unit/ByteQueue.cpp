/*
 * Pins down when a byte queue moves its remaining bytes to the front of its storage, by checking
 * head and storage after each take.
 */
#include "CVLSSH/Connection/ByteQueue.h"

#include <gtest/gtest.h>

namespace cvl {
namespace {

TEST(ByteQueue, TakesAndCompactsOnlyWhenEmptyOrPastOneMebibyte) {
  ByteQueue queue;
  queue.append(Bytes(1048576 + 10, 1));
  queue.take(1000);
  EXPECT_EQ(queue.head, 1000u);
  EXPECT_EQ(queue.size(), 1048576u + 10 - 1000);
  queue.take(1048576 - 1000);
  EXPECT_EQ(queue.head, 0u);
  EXPECT_EQ(queue.storage.size(), 10u);
  queue.take(10);
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.head, 0u);
  EXPECT_TRUE(queue.storage.empty());
}

TEST(ByteQueue, KeepsTheTakenPrefixWhileMoreIsLeftThanWasTaken) {
  ByteQueue queue;
  queue.append(Bytes(4 * 1048576, 1));
  queue.take(1048576);
  EXPECT_EQ(queue.head, 1048576u);
  // After the first take 3 MiB remain against 1 MiB taken; now 2 MiB stand against 2 MiB, which is
  // enough to compact.
  queue.take(1048576);
  EXPECT_EQ(queue.head, 0u);
  EXPECT_EQ(queue.storage.size(), 2u * 1048576);
}

}  // namespace
}  // namespace cvl
