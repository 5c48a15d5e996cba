#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "CVLBase/Core/Encoding.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Trust/KnownHost.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

const Date t0 = DateCoding::fromMillisecondsSince1970(1750000000000);
const std::string ed25519Key = "AAAAC3NzaC1lZDI1NTE5AAAAIHh0dGhvc3RrZXlmb3J0ZXN0aW5nMDEyMzQ1Njc4";
const std::string otherKey = "AAAAB3NzaC1yc2EAAAADAQABAAAAgQC7";

std::optional<KnownHostError::Case> validationError(std::string_view host, std::int64_t port,
                                                    std::string_view algorithm, std::string_view key) {
  try {
    PresentedHostKey presented(host, port, algorithm, key);
    return std::nullopt;
  } catch (const KnownHostError& error) {
    return error.errorCase();
  }
}

TEST(PresentedHostKey, NormalisesHosts) {
  PresentedHostKey ipv6("  [FE80::1A2B]\t", 22, "ssh-ed25519", ed25519Key);
  EXPECT_EQ(ipv6.host(), "fe80::1a2b");
  KnownHost known{UUID(), ipv6.host(), 22, "ssh-ed25519", ed25519Key, "", t0, t0, 1, std::nullopt};
  EXPECT_EQ(known.endpointText(), "[fe80::1a2b]:22");
  PresentedHostKey name("Build.Example.COM", 2222, "ssh-ed25519", ed25519Key);
  EXPECT_EQ(name.host(), "build.example.com");
  known.host = name.host();
  known.port = 2222;
  EXPECT_EQ(known.endpointText(), "build.example.com:2222");
}

TEST(PresentedHostKey, ValidationOrderAndLimits) {
  using Case = KnownHostError::Case;
  struct Test {
    std::string host;
    std::int64_t port;
    std::string algorithm;
    std::string key;
    std::optional<Case> expected;
  };
  for (const auto& test :
       std::vector<Test>{{"[]", 22, "ssh-ed25519", ed25519Key, Case::invalidHost},
                         {"a b", 22, "ssh-ed25519", ed25519Key, Case::invalidHost},
                         {"a\nb", 22, "ssh-ed25519", ed25519Key, Case::invalidHost},
                         {"host\n", 22, "ssh-ed25519", ed25519Key, Case::invalidHost},
                         {std::string(255, 'h'), 22, "ssh-ed25519", ed25519Key, std::nullopt},
                         {std::string(256, 'h'), 22, "ssh-ed25519", ed25519Key, Case::invalidHost},
                         {"", 0, "ssh-ed25519", ed25519Key, Case::invalidHost},
                         {"h", 0, "ssh-ed25519", ed25519Key, Case::invalidPort},
                         {"h", 65536, "ssh-ed25519", ed25519Key, Case::invalidPort},
                         {"h", 1, "ssh-ed25519", ed25519Key, std::nullopt},
                         {"h", 65535, "ssh-ed25519", ed25519Key, std::nullopt},
                         {"h", 22, " ssh-ed25519", ed25519Key, Case::invalidAlgorithm},
                         {"h", 22, "ssh-\u00e9d25519", ed25519Key, Case::invalidAlgorithm},
                         {"h", 22, std::string(129, 'a'), ed25519Key, Case::invalidAlgorithm},
                         {"h", 22, std::string(128, 'a'), ed25519Key, std::nullopt},
                         {"h", 22, "", ed25519Key, Case::invalidAlgorithm},
                         {"h", 22, "ssh-ed25519", "", Case::invalidKey},
                         {"h", 22, "ssh-ed25519", ed25519Key.substr(0, 20) + "\n" + ed25519Key.substr(20),
                          Case::invalidKey},
                         {"h", 22, "ssh-ed25519", std::string(65537, 'A'), Case::invalidKey},
                         {"h", 22, "ssh-ed25519", "not base64!", Case::invalidKey}}) {
    EXPECT_EQ(validationError(test.host, test.port, test.algorithm, test.key), test.expected)
        << test.host.substr(0, 20) << " " << test.port << " " << test.algorithm.substr(0, 20);
  }
}

TEST(PresentedHostKey, Fingerprint) {
  PresentedHostKey key("h", 22, "ssh-ed25519", ed25519Key);
  auto fingerprint = key.fingerprint();
  EXPECT_TRUE(fingerprint.starts_with("SHA256:"));
  EXPECT_FALSE(fingerprint.ends_with("="));
  EXPECT_EQ(fingerprint.size(), 50u);
  // SHA-256 of the decoded blob, computed independently.
  EXPECT_EQ(fingerprint, "SHA256:cQ98WLsTDxRyCUKP7mugixpiPdXy1EmsjMdYu4ujRl0");
  EXPECT_EQ(key.keyData(), base64Decode(ed25519Key));
}

class KnownHostDatabaseTest : public ::testing::Test {
 protected:
  AppDatabase database_ = AppDatabase::inMemoryDatabase();
};

TEST_F(KnownHostDatabaseTest, TrustOnFirstUseStoresOnce) {
  PresentedHostKey key("h", 22, "ssh-ed25519", ed25519Key);
  EXPECT_EQ(database_.checkKnownHost(key), HostKeyCheck::unknown());
  auto first = database_.trustHostKey(key, t0);
  EXPECT_EQ(first.version, 1u);
  EXPECT_EQ(first.firstSeen, t0);
  EXPECT_EQ(first.fingerprint, key.fingerprint());
  auto second = database_.trustHostKey(key, t0 + std::chrono::seconds(5));
  EXPECT_EQ(second, first);
  EXPECT_EQ(database_.fetchRecords<KnownHost>().size(), 1u);
  EXPECT_EQ(database_.checkKnownHost(key), HostKeyCheck::match(first));
  EXPECT_EQ(database_.knownHostsForEndpoint("[H] ", 22), std::vector<KnownHost>{first});
}

TEST(KnownHostConcurrency, SimultaneousTrustsStoreTheKeyOnce) {
  TemporaryDirectory directory;
  auto database = AppDatabase::openDatabase(directory / "corvelssh.sqlite");
  PresentedHostKey key("h", 22, "ssh-ed25519", ed25519Key);
  std::mutex mutex;
  std::set<UUID> returned;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      auto stored = database.trustHostKey(key, t0);
      std::lock_guard lock(mutex);
      returned.insert(stored.id);
    });
  }
  for (auto& thread : threads) thread.join();
  auto rows = database.fetchRecords<KnownHost>(true);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(returned, std::set<UUID>{rows[0].id});
  EXPECT_EQ(rows[0].version, 1u);
}

TEST_F(KnownHostDatabaseTest, OtherKeysOfAnEndpointAreAMismatch) {
  auto rsa = database_.trustHostKey(PresentedHostKey("h", 22, "ssh-rsa", otherKey), t0);
  PresentedHostKey ed25519("h", 22, "ssh-ed25519", ed25519Key);
  EXPECT_EQ(database_.checkKnownHost(ed25519), HostKeyCheck::mismatch({rsa}));
  try {
    database_.trustHostKey(ed25519, t0);
    FAIL();
  } catch (const KnownHostError& error) {
    EXPECT_EQ(error.errorCase(), KnownHostError::Case::mismatchRequiresExplicitReplacement);
  }
  EXPECT_EQ(database_.fetchRecords<KnownHost>().size(), 1u);
  EXPECT_EQ(database_.checkKnownHost(PresentedHostKey("h", 2222, "ssh-ed25519", ed25519Key)),
            HostKeyCheck::unknown());
}

TEST_F(KnownHostDatabaseTest, EitherStoredKeyMatches) {
  auto rsa = database_.trustHostKey(PresentedHostKey("h", 22, "ssh-rsa", otherKey), t0);
  auto ed = database_.replaceHostKey(PresentedHostKey("h", 22, "ssh-ed25519", ed25519Key), {rsa.id}, t0);
  database_.writer().write([&](Database& db) {
    auto revived = rsa;
    revived.deletedAt.reset();
    revived.id = UUID();
    AppDatabase::saveRecordInDatabase(db, revived, t0);
  });
  auto rows = database_.knownHostsForEndpoint("h", 22);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].algorithm, "ssh-ed25519");
  EXPECT_EQ(database_.checkKnownHost(PresentedHostKey("h", 22, "ssh-ed25519", ed25519Key)).checkCase(),
            HostKeyCheck::Case::match);
  EXPECT_EQ(database_.checkKnownHost(PresentedHostKey("h", 22, "ssh-rsa", otherKey)).checkCase(),
            HostKeyCheck::Case::match);
  auto changed = database_.checkKnownHost(PresentedHostKey("h", 22, "ssh-rsa", ed25519Key));
  EXPECT_EQ(changed, HostKeyCheck::mismatch(rows));
  EXPECT_EQ(ed.version, 1u);
}

TEST_F(KnownHostDatabaseTest, ReplacementRetiresEveryKeyOfTheEndpoint) {
  auto rsa = database_.trustHostKey(PresentedHostKey("h", 22, "ssh-rsa", otherKey), t0);
  auto ecdsa = database_.writer().write([&](Database& db) {
    return AppDatabase::saveRecordInDatabase(
        db, KnownHost{UUID(), "h", 22, "ecdsa-sha2-nistp256", otherKey, "", t0, t0, 0, std::nullopt}, t0);
  });
  auto later = t0 + std::chrono::seconds(60);
  PresentedHostKey presented("h", 22, "ssh-ed25519", ed25519Key);

  for (const auto& stale :
       std::vector<std::set<UUID>>{{}, {rsa.id}, {rsa.id, ecdsa.id, UUID()}, {rsa.id, UUID()}}) {
    try {
      database_.replaceHostKey(presented, stale, later);
      ADD_FAILURE();
    } catch (const KnownHostError& error) {
      EXPECT_EQ(error.errorCase(), KnownHostError::Case::staleReplacement);
    }
  }
  EXPECT_EQ(database_.fetchRecords<KnownHost>(true).size(), 2u);
  EXPECT_EQ(database_.fetchRecords<KnownHost>().size(), 2u);

  auto replaced = database_.replaceHostKey(presented, {rsa.id, ecdsa.id}, later);
  EXPECT_EQ(replaced.algorithm, "ssh-ed25519");
  EXPECT_EQ(replaced.firstSeen, later);
  for (const auto& id : {rsa.id, ecdsa.id}) {
    auto old = *database_.fetchRecord<KnownHost>(id, true);
    EXPECT_EQ(old.deletedAt, later);
    EXPECT_EQ(old.version, 2u);
  }
  EXPECT_EQ(database_.knownHostsForEndpoint("h", 22), std::vector<KnownHost>{replaced});
  EXPECT_EQ(database_.replaceHostKey(presented, {replaced.id}, later), replaced);

  auto fresh = database_.replaceHostKey(PresentedHostKey("new", 22, "ssh-ed25519", ed25519Key), {}, later);
  EXPECT_EQ(database_.knownHostsForEndpoint("new", 22), std::vector<KnownHost>{fresh});
}

TEST(KnownHost, CodedForm) {
  KnownHost known{UUID(), "h", 22, "ssh-ed25519", ed25519Key, "SHA256:x", t0, t0, 3, std::nullopt};
  auto document = encodeJSON(known);
  EXPECT_FALSE(document.contains("deletedAt"));
  EXPECT_EQ(decodeJSON<KnownHost>(document), known);
  document.erase("firstSeen");
  EXPECT_THROW(decodeJSON<KnownHost>(document), DatabaseError);
}

}  // namespace
}  // namespace cvl
