/*
 * Checks the containers for secret data and the page allocator beneath them. Contents must survive
 * growing, copying and moving, a source that was moved from must be empty, and storage must be
 * locked and kept out of core dumps. Those memory properties are read from the kernel's
 * /proc/self/smaps instead of being asked of the allocator. One test calls the allocator directly
 * to see what a reused block contains.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "CVLBase/Core/SecretBytes.h"
#include "CVLBase/Core/SecretString.h"

namespace cvl {
namespace {

TEST(SecretBytes, AdoptTakesTheBytesAndEmptiesTheSource) {
  Bytes source = bytesFromString("hunter2");
  SecretBytes secret = SecretBytes::adopt(source);
  EXPECT_TRUE(source.empty());
  EXPECT_EQ(secret.text(), "hunter2");
}

TEST(SecretBytes, GrowingAndShrinkingKeepTheContents) {
  SecretBytes secret("abc");
  for (int i = 0; i < 100; ++i) secret.append(bytesFromString("xyz"));
  // 3 bytes plus 100 times 3 make 303, so the last six start at 297.
  EXPECT_EQ(secret.size(), 303u);
  EXPECT_EQ(secret.text().substr(0, 6), "abcxyz");
  EXPECT_EQ(secret.text().substr(297), "xyzxyz");
  secret.resize(2);
  EXPECT_EQ(secret.text(), "ab");
  // Bytes 2 and 3 held c and x before the shrink; growing again must show zeros and not the old
  // contents.
  secret.resize(4);
  EXPECT_EQ(secret.text(), std::string_view("ab\0\0", 4));
  secret.clear();
  EXPECT_TRUE(secret.empty());
}

TEST(SecretBytes, CopyAndMoveSemantics) {
  SecretBytes original("key material");
  SecretBytes copy(original);
  EXPECT_EQ(copy, original);
  SecretBytes moved(std::move(copy));
  // The standard containers mostly promise just a valid state after a move. Here the source must
  // be empty, so that no second copy of the secret stays behind.
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved, original);
  SecretBytes assigned("other");
  assigned = std::move(moved);
  EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(assigned.text(), "key material");
  assigned = original;
  EXPECT_EQ(assigned, original);
}

TEST(SecretBytes, ComparesContentsAndLength) {
  EXPECT_EQ(SecretBytes(), SecretBytes(""));
  EXPECT_FALSE(SecretBytes("abc") == SecretBytes("abd"));
  EXPECT_FALSE(SecretBytes("abc") == SecretBytes("ab"));
}

TEST(SecretBytes, SecureZeroClearsMemory) {
  std::uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  secureZero(buffer, sizeof buffer);
  for (std::uint8_t byte : buffer) EXPECT_EQ(byte, 0);
  // A null pointer with length zero must be accepted, as an empty buffer may have no address.
  secureZero(nullptr, 0);
}

}  // namespace
}  // namespace cvl

namespace cvl {
namespace {

// The kernel's flags of the mapping that holds the address ("dd": left out of core dumps).
std::string mappingFlags(const void* address) {
  std::ifstream maps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  // Each mapping begins with a line for its address range, followed by lines of fields, among them
  // VmFlags. So inside always tells whether the latest range covers the address.
  for (std::string line; std::getline(maps, line);) {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    char dash = 0;
    std::istringstream range(line);
    // Only a range line, such as 7f00-7f10 rw-p, reads as two hex numbers joined by a dash. A
    // field like Anonymous begins with a hex digit too, but has no dash after it. The end address
    // is exclusive.
    if (range >> std::hex >> start >> dash >> end && dash == '-' && line.find(' ') > line.find('-')) {
      inside = start <= at && at < end;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line;
    }
  }
  // With no match the caller searches an empty text, so its expectation fails.
  return {};
}

TEST(SecretBytes, StorageIsLockedAndLeftOutOfCoreDumps) {
  SecretBytes small(ByteView(reinterpret_cast<const std::uint8_t*>("pw"), 2));
  // Three sizes are covered: 2 bytes, more than three 4096-byte pages, and 600 bytes reached
  // through 300 appends, where storage obtained while growing must have the same flags.
  SecretBytes large(std::size_t(3 * 4096 + 5));
  SecretBytes grown;
  for (int i = 0; i < 300; ++i) grown.append(small.view());
  for (const SecretBytes* bytes : {&small, &large, &grown}) {
    const std::string flags = mappingFlags(bytes->data());
    EXPECT_NE(flags.find(" dd"), std::string::npos) << flags;
    // The flag lo marks pages locked in RAM, which the kernel does not write to swap.
    EXPECT_NE(flags.find(" lo"), std::string::npos) << flags;
  }
  SecretByteVector line{1, 2, 3};
  EXPECT_NE(mappingFlags(line.data()).find(" dd"), std::string::npos);
  EXPECT_NE(mappingFlags(line.data()).find(" lo"), std::string::npos);
  const SecretString token(std::string(64, 't'));
  EXPECT_NE(mappingFlags(token.c_str()).find(" dd"), std::string::npos);
  EXPECT_NE(mappingFlags(token.c_str()).find(" lo"), std::string::npos);
}

// Small secrets share pooled pages: a block handed back is zeroed before anyone gets it again.
TEST(SecretBytes, ReleasedStorageIsZeroedBeforeItIsReused) {
  auto* first = static_cast<std::uint8_t*>(allocateSecretPages(40));
  std::fill(first, first + 40, 0xa5);
  releaseSecretPages(first, 40);
  auto* second = static_cast<std::uint8_t*>(allocateSecretPages(40));
  // If another block came back, the zero check below would say nothing about reuse, so the test
  // stops here.
  ASSERT_EQ(second, first);
  EXPECT_TRUE(std::all_of(second, second + 40, [](std::uint8_t byte) { return byte == 0; }));
  releaseSecretPages(second, 40);
}

TEST(SecretString, MovingLeavesNothingBehind) {
  SecretString token("a-token-longer-than-the-inline-buffer");
  SecretString moved(std::move(token));
  // The old object must not keep the characters, even though the standard leaves a moved-from
  // string unspecified.
  EXPECT_TRUE(token.empty());
  EXPECT_EQ(moved, "a-token-longer-than-the-inline-buffer");
  SecretString assigned;
  assigned = std::move(moved);
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(assigned.view(), "a-token-longer-than-the-inline-buffer");
  assigned.clear();
  EXPECT_TRUE(assigned.empty());
}

}  // namespace
}  // namespace cvl
