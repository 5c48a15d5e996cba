#include <gtest/gtest.h>

#include "CVLCore/Secrets/SecretReference.h"
#include "CVLSync/tests/SyncTestSupport.h"

namespace cvl {
namespace {

// The engine keeps what it listed between passes and decodes only rows that moved; what it
// lists must stay what the database lists, whatever wrote the rows in between.
class SyncEngineListing : public testing::Test {
 protected:
  std::shared_ptr<InMemoryProvider> store = std::make_shared<InMemoryProvider>();
  TestClock clock;
  TestDevice a{store, "A", AppDatabase::inMemoryDatabase(), clock};
  TestDevice b{store, "B", AppDatabase::inMemoryDatabase(), clock};

  void SetUp() override {
    a.engine.createVault();
    b.receiveKeyFrom(a);
    b.engine.connectWithStoredKey();
  }
  static void expectListedAsStored(TestDevice& device, const char* when) {
    EXPECT_EQ(device.engine.listLocalRecords(), device.database.localSyncRecords(SyncRecordBodies::pendingOnly))
        << device.engine.configuration().deviceName << ", " << when;
  }
  Identity saveIdentity(TestDevice& device, Identity identity, std::optional<std::string> reference) {
    identity.passwordSecretRef = std::move(reference);
    return device.database.saveRecord(identity, *clock.now);
  }
};

TEST_F(SyncEngineListing, FollowsEditsPullsResetsAndManyChanges) {
  auto identity = a.database.saveRecord(
      Identity{UUID(), "ops", "root", std::nullopt, std::nullopt, *clock.now, 0, std::nullopt}, *clock.now);
  auto tag = a.addTag("one");
  expectListedAsStored(a, "first listing");
  a.engine.sync();
  expectListedAsStored(a, "pushed");
  // Shadows rewritten behind the engine are read as they now stand.
  a.database.writer().write([&](Database& database) {
    database.execute("UPDATE syncShadow SET remoteName = 'elsewhere', secretDigest = NULL WHERE recordID = ?",
                     {identity.id.uuidString()});
    database.execute("UPDATE syncShadow SET syncedVersion = syncedVersion + 1 WHERE recordID = ?",
                     {tag.id.uuidString()});
  });
  expectListedAsStored(a, "shadows rewritten");
  a.database.writer().write([&](Database& database) {
    database.execute("UPDATE syncShadow SET syncedVersion = syncedVersion - 1 WHERE recordID = ?",
                     {tag.id.uuidString()});
  });
  expectListedAsStored(a, "shadow put back");
  a.engine.sync();
  expectListedAsStored(a, "shadow named anew by a pass");
  b.engine.sync();
  expectListedAsStored(b, "pulled");

  // Both edit the identity at one moment, to one version and time, with other secret
  // references. The device whose id sorts lower loses the tie and takes the other's body at
  // the version and time it already lists.
  bool aFirst = a.engine.deviceID().uuidString() > b.engine.deviceID().uuidString();
  auto& winner = aFirst ? a : b;
  auto& loser = aFirst ? b : a;
  auto winning = SecretReference::newSecretReference();
  saveIdentity(winner, *winner.database.fetchRecord<Identity>(identity.id), winning);
  saveIdentity(loser, *loser.database.fetchRecord<Identity>(identity.id), SecretReference::newSecretReference());
  expectListedAsStored(winner, "edited");
  expectListedAsStored(loser, "edited");
  winner.engine.sync();
  auto report = loser.engine.sync();
  EXPECT_EQ(report.conflictsWonRemotely, 1);
  EXPECT_EQ(loser.database.fetchRecord<Identity>(identity.id)->passwordSecretRef, winning);
  expectListedAsStored(loser, "took the tie's winner");

  for (int i = 0; i < 70; ++i) a.addTag("many " + std::to_string(i));
  expectListedAsStored(a, "many added");
  a.engine.sync();
  a.deleteTag(tag.id);
  a.database.purgeTombstones(*clock.now + std::chrono::hours(24 * 365));
  expectListedAsStored(a, "deleted and purged");
  a.database.resetSyncState({"deviceID"});
  expectListedAsStored(a, "every shadow dropped");
}

}  // namespace
}  // namespace cvl
