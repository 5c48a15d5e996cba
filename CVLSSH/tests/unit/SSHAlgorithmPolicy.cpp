/*
 * Fixes the algorithm lists offered to a server and the limits applied to connection options. The
 * order of a list is part of the contract, because SSH takes the client's first name that the
 * server also knows, so the tests compare whole lists or exact positions. Legacy names are merged
 * behind the names already there, and the options start from the modern policy.
 */
#include "CVLSSH/Transport/SSHAlgorithmPolicy.h"

#include <gtest/gtest.h>

#include "CVLSSH/Transport/SSHConnectionOptions.h"

namespace cvl {
namespace {

using Names = std::vector<std::string>;

TEST(SSHAlgorithmPolicy, StandardWithoutLegacyIsModern) {
  EXPECT_EQ(SSHAlgorithmPolicy::standard(false), SSHAlgorithmPolicy::modern());
  EXPECT_EQ(SSHAlgorithmPolicy::modern().macs,
            (Names{"hmac-sha2-256-etm@openssh.com", "hmac-sha2-512-etm@openssh.com", "hmac-sha2-256",
                   "hmac-sha2-512"}));
}

TEST(SSHAlgorithmPolicy, StandardWithLegacyAppendsTheAdditions) {
  const auto policy = SSHAlgorithmPolicy::standard(true);
  // The old names ssh-rsa and ssh-dss stand at the end, so a server that knows a newer one does
  // not fall back to them.
  EXPECT_EQ(policy.hostKeys,
            (Names{"ssh-ed25519", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521",
                   "rsa-sha2-512", "rsa-sha2-256", "ssh-rsa", "ssh-dss"}));
  ASSERT_EQ(policy.keyExchange.size(), 12u);
  EXPECT_EQ(policy.keyExchange[8], "diffie-hellman-group-exchange-sha256");
  EXPECT_EQ(policy.keyExchange[11], "diffie-hellman-group1-sha1");
}

TEST(SSHAlgorithmPolicy, AddingLegacyNeverReordersOrDuplicates) {
  // The fields are filled by position, with ciphers third and macs fourth. As hmac-sha1 is already
  // listed, it keeps its first place and the merge adds just the missing -etm name behind "x".
  SSHAlgorithmPolicy policy{{"a"}, {"b"}, {"c"}, {"hmac-sha1", "x"}};
  const auto merged = SSHAlgorithmPolicy::addingLegacy(policy);
  EXPECT_EQ(merged.macs, (Names{"hmac-sha1", "x", "hmac-sha1-etm@openssh.com"}));
  EXPECT_EQ(merged.ciphers, (Names{"c", "aes256-cbc", "aes192-cbc", "aes128-cbc"}));
  // A second merge finds every addition present and changes nothing.
  EXPECT_EQ(SSHAlgorithmPolicy::addingLegacy(merged), merged);
}

TEST(SSHConnectionOptions, ClampsMissedKeepalivesAndBufferLimit) {
  struct Case {
    std::int64_t missed, limit, expectedMissed, expectedLimit;
  };
  // Both values have a floor and are raised to it without an error: 0 and -5 missed keepalives
  // become 1, and a limit of 1000 becomes 65536. A limit of 65537 is above the floor and stays.
  for (const Case& c : {Case{0, 1000, 1, 65536}, Case{-5, 65536, 1, 65536}, Case{2, 65537, 2, 65537}}) {
    const auto options = SSHConnectionOptions::make(SSHAlgorithmPolicy::modern(), 30, c.missed, c.limit);
    EXPECT_EQ(options.keepaliveMaxMissed, c.expectedMissed);
    EXPECT_EQ(options.shellOutputBufferLimit, c.expectedLimit);
  }
}

TEST(SSHConnectionOptions, DefaultsAndEquality) {
  const SSHConnectionOptions defaults;
  EXPECT_EQ(defaults.algorithms, SSHAlgorithmPolicy::modern());
  EXPECT_EQ(defaults.keepaliveInterval, 30.0);
  EXPECT_EQ(defaults.keepaliveMaxMissed, 3);
  EXPECT_EQ(defaults.shellOutputBufferLimit, 4194304);
  auto absent = defaults;
  // An absent interval is a value of its own: two options without one are equal and hash alike,
  // yet differ from the default of 30 seconds.
  absent.keepaliveInterval.reset();
  auto alsoAbsent = absent;
  EXPECT_EQ(absent, alsoAbsent);
  EXPECT_NE(absent, defaults);
  EXPECT_EQ(std::hash<SSHConnectionOptions>{}(absent), std::hash<SSHConnectionOptions>{}(alsoAbsent));
}

}  // namespace
}  // namespace cvl
