#include <gtest/gtest.h>

#include "CVLCore/Secrets/SecretReference.h"
#include "CVLSync/tests/SyncTestSupport.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

using Case = SyncError::Case;
using Op = FaultProvider::Op;
using namespace std::chrono_literals;

// Two devices with file databases and secret stores of their own over one store.
class TwoDevices : public testing::Test {
 protected:
  TemporaryDirectory directory{"cvl-sync-two"};
  std::shared_ptr<InMemoryProvider> store = std::make_shared<InMemoryProvider>();
  std::shared_ptr<FaultProvider> faults = std::make_shared<FaultProvider>(store);
  TestClock clock;
  TestDevice a{faults, "Desk", AppDatabase::openDatabase(directory / "a.sqlite"), clock};
  TestDevice b{faults, "Laptop", AppDatabase::openDatabase(directory / "b.sqlite"), clock};

  void SetUp() override {
    auto code = a.engine.createVault();
    b.engine.connectWithRecoveryCode(RecoveryCode::parse(code.formatted()));
  }

  std::size_t recordBlobs() {
    std::size_t count = 0;
    for (const auto& blob : store->list()) count += reservedBlobNames().count(blob.name) ? 0 : 1;
    return count;
  }

  Identity addIdentity(TestDevice& device, const std::string& reference, const std::string& password) {
    device.secrets->write(bytesFromString(password), reference, SecretOptions::standard());
    Identity identity{UUID(), "ops", "root", reference, std::nullopt, *clock.now, 0, std::nullopt};
    return device.database.saveRecord(identity, *clock.now);
  }
  std::string secretText(TestDevice& device, const std::string& reference) {
    auto data = device.secrets->read(reference);
    return data ? std::string(data->text()) : std::string();
  }
};

TEST_F(TwoDevices, RecordsTravelBothWays) {
  a.addTag("alpha");
  a.addTag("beta");
  auto pushed = a.engine.sync();
  EXPECT_EQ(pushed.pushed, 2);
  EXPECT_EQ(pushed.attempts, 1);
  auto pulled = b.engine.sync();
  EXPECT_EQ(pulled.pulled, 2);
  EXPECT_EQ(b.tagNames(), (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(b.engine.devices().size(), 2u);

  auto tag = b.database.fetchRecords<Tag>()[0];
  b.renameTag(tag, "gamma");
  EXPECT_EQ(b.engine.sync().pushed, 1);
  EXPECT_EQ(a.engine.sync().pulled, 1);
  EXPECT_EQ(a.tagNames(), b.tagNames());

  auto quiet = a.engine.sync();
  SyncReport nothingMoved;
  nothingMoved.indexCounter = quiet.indexCounter;
  EXPECT_EQ(quiet, nothingMoved);
  EXPECT_EQ(b.engine.sync().indexCounter, quiet.indexCounter);
  // Superseded blobs are gone: one blob per record.
  EXPECT_EQ(recordBlobs(), 2u);
}

TEST_F(TwoDevices, ConflictsGoToTheNewerEditThenToTheHigherDeviceID) {
  auto tag = a.addTag("base");
  a.engine.sync();
  b.engine.sync();
  auto onB = *b.tag(tag.id);

  a.renameTag(tag, "from a");
  clock.advance(5s);
  b.renameTag(onB, "from b");
  a.engine.sync();
  auto report = b.engine.sync();
  EXPECT_EQ(report.conflictsWonLocally, 1);
  a.engine.sync();
  EXPECT_EQ(a.tag(tag.id)->name, "from b");
  EXPECT_EQ(b.tag(tag.id)->name, "from b");

  // Same version and same time: the device whose id text is higher wins on both.
  tag = *a.tag(tag.id);
  onB = *b.tag(tag.id);
  a.renameTag(tag, "tie a");
  b.renameTag(onB, "tie b");
  a.engine.sync();
  b.engine.sync();
  a.engine.sync();
  b.engine.sync();
  auto winner = a.engine.deviceID().uuidString() > b.engine.deviceID().uuidString() ? "tie a" : "tie b";
  EXPECT_EQ(a.tag(tag.id)->name, winner);
  EXPECT_EQ(b.tag(tag.id)->name, winner);
}

TEST_F(TwoDevices, TombstonesExpireAfterTheRetention) {
  auto kept = a.addTag("kept");
  auto gone = a.addTag("gone");
  a.engine.sync();
  b.engine.sync();
  a.deleteTag(gone.id);
  a.engine.sync();
  b.engine.sync();
  EXPECT_TRUE(b.tag(gone.id)->deletedAt);

  clock.advance(std::chrono::hours(24 * 89));
  EXPECT_EQ(a.engine.sync().purged, 0);
  clock.advance(std::chrono::hours(24 * 2));
  b.renameTag(*b.tag(kept.id), "kept!");  // something to write, so the index is rewritten
  auto report = b.engine.sync();
  EXPECT_EQ(report.purged, 1);
  EXPECT_FALSE(b.tag(gone.id));
  EXPECT_EQ(a.engine.sync().purged, 1);
  EXPECT_FALSE(a.tag(gone.id));
  EXPECT_EQ(recordBlobs(), 1u);
}

TEST_F(TwoDevices, OrphansGoAfterTheirGracePeriod) {
  store->put("orphanold", bytesFromString("x"), *clock.now - 25h);
  store->put("orphannew", bytesFromString("x"), *clock.now - 23h);
  a.addTag("t");
  a.engine.sync();
  EXPECT_FALSE(store->read("orphanold"));
  EXPECT_TRUE(store->read("orphannew"));
}

TEST_F(TwoDevices, ATransportFailureLeavesAnOrphanAndTheNextRunCompletes) {
  a.addTag("one");
  a.addTag("two");
  int writes = 0;
  faults->setBefore([&](Op op, const std::string& name) {
    if (op == Op::write && !reservedBlobNames().count(name) && ++writes == 2)
      throw SyncProviderError::transport("reset");
  });
  try {
    a.engine.sync();
    FAIL();
  } catch (const SyncError& error) {
    EXPECT_EQ(error, SyncError::provider(SyncProviderError::transport("reset")));
  }
  faults->clear();
  EXPECT_EQ(recordBlobs(), 1u);
  EXPECT_EQ(a.engine.sync().pushed, 2);
  clock.advance(25h);
  a.addTag("three");
  a.engine.sync();
  EXPECT_EQ(recordBlobs(), 3u);
  b.engine.sync();
  EXPECT_EQ(b.tagNames(), (std::vector<std::string>{"one", "three", "two"}));
}

TEST_F(TwoDevices, AnIndexWriteWhoseAnswerIsLostCountsAsDone) {
  a.addTag("one");
  faults->setAfter([&](Op op, const std::string& name) {
    if (op == Op::write && name == "index") {
      faults->clear();
      throw SyncProviderError::transport("answer lost");
    }
  });
  auto report = a.engine.sync();
  EXPECT_EQ(report.pushed, 1);
  EXPECT_EQ(report.attempts, 1);
  b.engine.sync();
  EXPECT_EQ(b.tagNames(), (std::vector<std::string>{"one"}));
}

TEST_F(TwoDevices, ALostIndexRaceStartsAFreshPass) {
  a.addTag("from a");
  b.addTag("from b");
  faults->setBefore([&](Op op, const std::string& name) {
    if (op != Op::write || name != "index") return;
    faults->clear();
    b.engine.sync();
  });
  auto report = a.engine.sync();
  EXPECT_EQ(report.attempts, 2);
  EXPECT_EQ(report.pushed, 1);
  EXPECT_EQ(report.pulled, 1);
  b.engine.sync();
  EXPECT_EQ(a.tagNames(), b.tagNames());
  EXPECT_EQ(recordBlobs(), 2u);
}

TEST_F(TwoDevices, EveryPassLosingTheRaceEndsInTooManyConflicts) {
  a.addTag("x");
  int passes = 0;
  faults->setBefore([&](Op op, const std::string& name) {
    if (op == Op::write && name == "index") {
      ++passes;
      store->write("index", store->read("index")->data, WriteCondition::overwrite());
    }
  });
  EXPECT_EQ(syncFailure([&] { a.engine.sync(); }), Case::tooManyConflicts);
  EXPECT_EQ(passes, 8);
  faults->clear();
  EXPECT_EQ(recordBlobs(), 0u);
}

TEST_F(TwoDevices, ABlobDeletedBehindTheEngineIsReported) {
  a.addTag("x");
  a.engine.sync();
  for (const auto& blob : store->list())
    if (!reservedBlobNames().count(blob.name)) store->remove(blob.name);
  EXPECT_EQ(syncFailure([&] { b.engine.sync(); }), Case::missingRemoteFile);
}

TEST_F(TwoDevices, AnOlderStoreIsARollback) {
  a.addTag("x");
  a.engine.sync();
  auto older = store->snapshot();
  a.addTag("y");
  a.engine.sync();
  b.engine.sync();
  store->restore(older);
  EXPECT_EQ(syncFailure([&] { a.engine.sync(); }), Case::rollbackDetected);
  EXPECT_EQ(syncFailure([&] { b.engine.sync(); }), Case::rollbackDetected);
}

TEST_F(TwoDevices, AnEditMadeWhileBlobsDownloadIsNeitherOverwrittenNorLost) {
  auto tag = a.addTag("remote");
  a.engine.sync();
  b.engine.sync();
  a.renameTag(tag, "remote edit");
  a.engine.sync();
  // B edits its copy while its pass reads the remote blob.
  faults->setBefore([&](Op op, const std::string& name) {
    if (op != Op::read || reservedBlobNames().count(name)) return;
    faults->clear();
    b.renameTag(*b.tag(tag.id), "local edit");
  });
  b.engine.sync();
  EXPECT_EQ(b.tag(tag.id)->name, "local edit");
  b.engine.sync();
  a.engine.sync();
  EXPECT_EQ(a.tag(tag.id)->name, b.tag(tag.id)->name);
}

TEST_F(TwoDevices, SecretsTravelAndAChangedSecretIsPushedAgain) {
  auto reference = SecretReference::newSecretReference();
  addIdentity(a, reference, "first");
  a.engine.sync();
  b.engine.sync();
  EXPECT_EQ(secretText(b, reference), "first");
  EXPECT_EQ(b.secrets->options(reference), SecretOptions::standard());
  a.secrets->write(bytesFromString("second"), reference, SecretOptions::standard());
  EXPECT_EQ(a.engine.sync().pushed, 1);
  b.engine.sync();
  EXPECT_EQ(secretText(b, reference), "second");
}

TEST_F(TwoDevices, APulledRecordNeverReplacesASecretAnotherRecordHolds) {
  auto reference = SecretReference::newSecretReference();
  addIdentity(b, reference, "b's own");
  addIdentity(a, reference, "from a");
  a.engine.sync();
  b.engine.sync();
  EXPECT_EQ(secretText(b, reference), "b's own");
  EXPECT_EQ(b.database.fetchRecords<Identity>().size(), 2u);
}

TEST_F(TwoDevices, RotationReSealsEveryBlobAndOtherDevicesNeedTheNewKey) {
  a.addTag("one");
  a.addTag("two");
  a.engine.sync();
  b.engine.sync();
  auto before = store->snapshot();
  auto counter = a.engine.rotateVaultKey();
  EXPECT_EQ(a.engine.loadKeyBundle().keys.size(), 1u);
  EXPECT_EQ(a.engine.loadKeyBundle().keys[0].generation, 2u);
  auto after = store->snapshot();
  for (const auto& [name, data] : before)
    if (!reservedBlobNames().count(name)) {
      EXPECT_FALSE(after.count(name)) << name;
    }
  EXPECT_EQ(recordBlobs(), 2u);
  SyncReport nothingMoved;
  nothingMoved.indexCounter = counter;
  EXPECT_EQ(a.engine.sync(), nothingMoved);

  EXPECT_EQ(syncFailure([&] { b.engine.sync(); }), Case::needsRecoveryCode);
  b.receiveKeyFrom(a);
  b.addTag("three");
  b.engine.sync();
  a.engine.sync();
  EXPECT_EQ(a.tagNames(), (std::vector<std::string>{"one", "three", "two"}));
}

TEST_F(TwoDevices, RevocationStopsTheRevokedDevice) {
  a.addTag("one");
  a.engine.sync();
  b.engine.sync();
  EXPECT_EQ(syncFailure([&] { a.engine.revokeDevice(a.engine.deviceID()); }), Case::cannotRevokeThisDevice);
  EXPECT_EQ(syncFailure([&] { a.engine.revokeDevice(UUID()); }), Case::unknownDevice);
  auto report = a.engine.revokeDevice(b.engine.deviceID());
  auto devices = a.engine.devices();
  auto revoked =
      std::find_if(devices.begin(), devices.end(), [&](auto& d) { return d.id == b.engine.deviceID(); });
  ASSERT_NE(revoked, devices.end());
  EXPECT_TRUE(revoked->isRevoked());
  auto firstRevocation = *revoked->revokedAt;
  EXPECT_EQ(a.engine.sync().indexCounter, report.indexCounter);

  b.receiveKeyFrom(a);  // even with the new key the device stays out
  EXPECT_EQ(b.engine.status(), SyncStatus::revoked);
  EXPECT_EQ(syncFailure([&] { b.engine.sync(); }), Case::deviceRevoked);
  EXPECT_EQ(syncFailure([&] { b.engine.rotateVaultKey(); }), Case::deviceRevoked);

  clock.advance(10s);
  a.engine.revokeDevice(b.engine.deviceID());
  devices = a.engine.devices();
  revoked =
      std::find_if(devices.begin(), devices.end(), [&](auto& d) { return d.id == b.engine.deviceID(); });
  EXPECT_EQ(revoked->revokedAt, firstRevocation);
}

TEST_F(TwoDevices, ARotationThatLosesTheIndexRaceCleansUp) {
  a.addTag("one");
  a.engine.sync();
  b.engine.sync();
  auto blobsBefore = store->snapshot().size();
  faults->setBefore([&](Op op, const std::string& name) {
    if (op != Op::write || name != "index") return;
    faults->clear();
    b.addTag("meanwhile");
    b.engine.sync();
  });
  auto counter = a.engine.rotateVaultKey();
  EXPECT_EQ(a.engine.loadKeyBundle().keys[0].generation, 2u);
  EXPECT_EQ(store->snapshot().size(), blobsBefore + 1);
  a.engine.sync();
  EXPECT_GT(a.engine.loadIndex(a.engine.loadKeyBundle()).body.counter, counter - 1);
  EXPECT_EQ(a.tagNames(), (std::vector<std::string>{"meanwhile", "one"}));
}

}  // namespace
}  // namespace cvl
