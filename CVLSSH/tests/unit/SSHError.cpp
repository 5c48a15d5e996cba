/*
 * Checks that the transport and hardware key errors behave as values, so that callers and tests
 * can compare a caught error with an expected one. Case and payload both count.
 */
#include "CVLSSH/Transport/SSHError.h"

#include <gtest/gtest.h>

#include "CVLSSH/Transport/HardwareKeyError.h"

namespace cvl {
namespace {

TEST(SSHError, EqualityCoversCaseAndMessage) {
  EXPECT_EQ(SSHError::connectionFailed("x"), SSHError::connectionFailed("x"));
  EXPECT_NE(SSHError::connectionFailed("x"), SSHError::connectionFailed("y"));
  EXPECT_NE(SSHError::connectionFailed("x"), SSHError::channelFailed("x"));
  EXPECT_EQ(SSHError::authenticationFailed(), SSHError::authenticationFailed());
  EXPECT_NE(SSHError::authenticationFailed(), SSHError::disconnected());
}

TEST(SSHError, OnlyFourCasesCarryAMessage) {
  EXPECT_TRUE(SSHError::keyUnreadable("bad").hasMessage());
  EXPECT_FALSE(SSHError::keyPassphraseRequired().hasMessage());
  // Asking a case without a message for its text gives an empty string and does not throw, so
  // callers need not check hasMessage() first.
  EXPECT_EQ(SSHError::hostKeyRejected().message(), "");
  EXPECT_STREQ(SSHError::handshakeFailed("no kex").what(), "SSHError.handshakeFailed: no kex");
}

TEST(HardwareKeyError, EqualityCoversPayloads) {
  EXPECT_EQ(HardwareKeyError::pinInvalid(2), HardwareKeyError::pinInvalid(2));
  // An unknown number of remaining tries is not the same as any known number.
  EXPECT_NE(HardwareKeyError::pinInvalid(2), HardwareKeyError::pinInvalid(std::nullopt));
  EXPECT_EQ(HardwareKeyError::deviceError("a"), HardwareKeyError::deviceError("a"));
  EXPECT_NE(HardwareKeyError::deviceError("a"), HardwareKeyError::deviceError("b"));
  EXPECT_NE(HardwareKeyError::cancelled(), HardwareKeyError::timeout());
}

}  // namespace
}  // namespace cvl
