#include <gtest/gtest.h>

#include "CVLBase/Core/SecretBytes.h"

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
  EXPECT_EQ(secret.size(), 303u);
  EXPECT_EQ(secret.text().substr(0, 6), "abcxyz");
  EXPECT_EQ(secret.text().substr(297), "xyzxyz");
  secret.resize(2);
  EXPECT_EQ(secret.text(), "ab");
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
  secureZero(nullptr, 0);
}

}  // namespace
}  // namespace cvl
