/*
 * Follows a vault through its life: creation, joining by stored key or recovery code, loading the
 * index, writing blobs and deletion. Two devices share one FaultProvider over one in-memory store,
 * so a hook acts on both, while the test's own calls on the store pass by it. Many tests damage or
 * roll back the stored files and then check which error case the engine gives. What a device
 * remembers locally, such as the index counter, outlives a restored store, so the order of syncs,
 * snapshots and restores matters.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CVLBase/Core/Encoding.h"
#include "CVLSync/tests/SyncTestSupport.h"

namespace cvl {
namespace {

using Case = SyncError::Case;

class SyncEngineVault : public testing::Test {
 protected:
  std::shared_ptr<InMemoryProvider> store = std::make_shared<InMemoryProvider>();
  std::shared_ptr<FaultProvider> faults = std::make_shared<FaultProvider>(store);
  TestDevice first{faults, "First"};
  TestDevice second{faults, "Second"};

  // Edits the outer JSON of the index, whose format, vaultID and generation are readable without a
  // key. The contents stay sealed in one Base64 field, and the write carries no condition.
  void rewriteIndex(const std::function<void(nlohmann::json&)>& change) {
    auto document = nlohmann::json::parse(stringFromBytes(store->read("index")->data));
    change(document);
    store->write("index", bytesFromString(document.dump()), WriteCondition::overwrite());
  }
  // The mac is written back as it stands in the decoded keyring, not computed anew, so a change to
  // it reaches the joining device.
  void rewriteKeyring(const std::function<void(Keyring&)>& change) {
    auto keyring = Keyring::decode(store->read("keyring")->data);
    change(keyring);
    store->write("keyring", keyring.encode(), WriteCondition::overwrite());
  }
};

TEST_F(SyncEngineVault, DeviceIdentityIsMadeOnceAndReplacedWhenUnreadable) {
  auto id = first.engine.deviceID();
  EXPECT_EQ(first.engine.deviceID(), id);
  // A stored value that is no UUID counts as no identity: a new one is made and stored over it,
  // and later calls return that one.
  first.database.setSyncStateValue("not a uuid", "deviceID");
  auto replaced = first.engine.deviceID();
  EXPECT_NE(replaced, id);
  EXPECT_EQ(first.database.syncStateValue("deviceID"), replaced.uuidString());
}

// The creator is connected at once and remembers counter 1 and generation 1. The second device
// goes from needsRecoveryCode to keyAvailable once it holds the key, but is connected only after
// connectWithStoredKey.
TEST_F(SyncEngineVault, StatusFollowsTheVaultFromCreationToJoining) {
  EXPECT_EQ(first.engine.status(), SyncStatus::noRemoteVault);
  auto code = first.engine.createVault();
  EXPECT_EQ(first.engine.status(), SyncStatus::connected);
  EXPECT_EQ(syncFailure([&] { first.engine.createVault(); }), Case::vaultAlreadyExists);
  auto devices = first.engine.devices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].id, first.engine.deviceID());
  EXPECT_EQ(devices[0].addedAt, devices[0].lastSyncAt);
  EXPECT_EQ(first.database.syncStateValue("indexCounter"), "1");
  EXPECT_EQ(first.database.syncStateValue("generation"), "1");

  EXPECT_EQ(second.engine.status(), SyncStatus::needsRecoveryCode);
  // Without a key, connecting asks for the recovery code, while loading the bundle says the device
  // is not connected.
  EXPECT_EQ(syncFailure([&] { second.engine.connectWithStoredKey(); }), Case::needsRecoveryCode);
  EXPECT_EQ(syncFailure([&] { second.engine.loadKeyBundle(); }), Case::notConnected);
  second.receiveKeyFrom(first);
  EXPECT_EQ(second.engine.status(), SyncStatus::keyAvailable);
  second.engine.connectWithStoredKey();
  EXPECT_EQ(second.engine.status(), SyncStatus::connected);
  (void)code;
}

TEST_F(SyncEngineVault, RecoveryCodeJoinsAndWrongOrDamagedDataIsTold) {
  auto code = first.engine.createVault();
  EXPECT_EQ(syncFailure([&] { second.engine.connectWithRecoveryCode(RecoveryCode::generate()); }),
            Case::wrongRecoveryCode);
  second.engine.connectWithRecoveryCode(RecoveryCode::parse(code.formatted()));
  EXPECT_EQ(second.engine.status(), SyncStatus::connected);
  auto bundle = second.engine.loadKeyBundle();
  ASSERT_EQ(bundle.keys.size(), 1u);
  EXPECT_EQ(bundle.keys[0].generation, 1u);

  TestDevice third{faults, "Third"};
  // The keyring changes from here on add up. One flipped bit in the mac is enough for a refusal.
  rewriteKeyring([](Keyring& keyring) { keyring.mac->front() ^= 1; });
  EXPECT_EQ(syncFailure([&] { third.engine.connectWithRecoveryCode(code); }), Case::tampered);
  rewriteKeyring([](Keyring& keyring) { keyring.mac.reset(); });
  EXPECT_EQ(syncFailure([&] { third.engine.connectWithRecoveryCode(code); }), Case::tampered);
  // The same entropy as a v1 code joins without a mac, where the code from createVault was just
  // refused. This step relies on the mac having been removed above.
  RecoveryCode v1(code.entropy().view(), RecoveryCode::Version::v1);
  third.engine.connectWithRecoveryCode(v1);
  // A keyring without keys is refused even for the v1 code that joined a moment ago.
  rewriteKeyring([](Keyring& keyring) { keyring.keys.clear(); });
  EXPECT_EQ(syncFailure([&] { third.engine.connectWithRecoveryCode(v1); }), Case::tampered);
  // The index is still there, so this is a missing file and not a missing vault.
  store->remove("keyring");
  EXPECT_EQ(syncFailure([&] { third.engine.connectWithRecoveryCode(code); }), Case::missingRemoteFile);
}

TEST_F(SyncEngineVault, IndexLoadRefusesRollbackDamageAndForeignVaults) {
  first.engine.createVault();
  auto early = store->snapshot();
  first.engine.sync();  // nothing to write: the device is listed
  first.addTag("one");
  first.engine.sync();
  auto bundle = first.engine.loadKeyBundle();
  // Creation wrote counter 1 and the tag's sync counter 2. Loading the same counter twice is no
  // rollback.
  EXPECT_EQ(first.engine.loadIndex(bundle).body.counter, 2u);
  EXPECT_EQ(first.engine.loadIndex(bundle).body.counter, 2u);

  auto later = store->snapshot();
  // The early index is sound, but its counter 1 is below the 2 this device has seen.
  store->restore(early);
  EXPECT_EQ(syncFailure([&] { first.engine.loadIndex(bundle); }), Case::rollbackDetected);
  store->restore(later);

  rewriteIndex([](auto& document) { document["format"] = 2; });
  EXPECT_EQ(syncFailure([&] { first.engine.loadIndex(bundle); }), Case::tampered);
  // Reading the envelope takes no key bundle and refuses the unknown format as well.
  EXPECT_EQ(syncFailure([&] { first.engine.readIndexEnvelope(); }), Case::tampered);
  store->restore(later);
  rewriteIndex([](auto& document) {
    // One flipped bit in the sealed bytes has to make opening fail. Index 20 needs at least 21
    // decoded bytes.
    auto sealed = *base64Decode(document["sealed"].template get<std::string>());
    sealed[20] ^= 1;
    document["sealed"] = base64Encode(sealed);
  });
  EXPECT_EQ(syncFailure([&] { first.engine.loadIndex(bundle); }), Case::tampered);
  store->restore(later);
  // Another vault's id is reported as a mismatch, not as damage.
  rewriteIndex([](auto& document) { document["vaultID"] = "OTHER"; });
  EXPECT_EQ(syncFailure([&] { first.engine.loadIndex(bundle); }), Case::vaultMismatch);
  store->restore(later);
  // The bundle holds only generation 1. A generation it has no key for asks for the recovery code,
  // which is how a device gets a newer key.
  rewriteIndex([](auto& document) { document["generation"] = 2; });
  EXPECT_EQ(syncFailure([&] { first.engine.loadIndex(bundle); }), Case::needsRecoveryCode);
  store->restore(later);
  // None of the refused loads changed what the device remembers, so the sound index still opens.
  EXPECT_EQ(first.engine.loadIndex(bundle).body.counter, 2u);
}

// The engine skips opening an index whose bytes it opened before; a store rolled back to
// exactly those bytes is still a rollback.
TEST_F(SyncEngineVault, ARollbackToAnIndexOpenedBeforeIsStillDetected) {
  first.engine.createVault();
  first.engine.sync();
  auto early = store->snapshot();
  first.addTag("one");
  first.engine.sync();
  auto later = store->snapshot();
  // These bytes carry counter 1, which this device has opened before, while it now remembers 2.
  // Both sync and a direct load must compare the counters even when they need not open the bytes
  // again.
  store->restore(early);
  EXPECT_EQ(syncFailure([&] { first.engine.sync(); }), Case::rollbackDetected);
  EXPECT_EQ(syncFailure([&] { first.engine.loadIndex(first.engine.loadKeyBundle()); }), Case::rollbackDetected);
  store->restore(later);
  EXPECT_EQ(first.engine.loadIndex(first.engine.loadKeyBundle()).body.counter, 2u);
  EXPECT_EQ(first.engine.loadIndex(first.engine.loadKeyBundle()).body.counter, 2u);
  // Rolls back once more after the later index was loaded twice, so the check also holds when that
  // index was the last one opened.
  store->restore(early);
  EXPECT_EQ(syncFailure([&] { first.engine.sync(); }), Case::rollbackDetected);
}

TEST_F(SyncEngineVault, AnIndexGoneWithItsKeyringIsADeletionNotARollback) {
  first.engine.createVault();
  auto bundle = first.engine.loadKeyBundle();
  store->remove("index");
  // With the keyring still there, a missing index counts as a rollback. Only once both are gone is
  // it a deleted vault.
  EXPECT_EQ(syncFailure([&] { first.engine.loadIndex(bundle); }), Case::rollbackDetected);
  store->remove("keyring");
  EXPECT_EQ(syncFailure([&] { first.engine.loadIndex(bundle); }), Case::noRemoteVault);
  EXPECT_EQ(syncFailure([&] { first.engine.sync(); }), Case::noRemoteVault);
}

TEST_F(SyncEngineVault, BlobWritesThatLandedCountAsDone) {
  auto etag = first.engine.writeBlob("blob", bytesFromString("same"), WriteCondition::createOnly());
  // The name is taken, but by the same bytes, so the write counts as done and returns the etag
  // already there. Other bytes under that name remain an error.
  EXPECT_EQ(first.engine.writeBlob("blob", bytesFromString("same"), WriteCondition::createOnly()), etag);
  EXPECT_THROW(first.engine.writeBlob("blob", bytesFromString("other"), WriteCondition::createOnly()),
               SyncProviderError);
  // Runs after the write has reached the store, so the blob is there although the call fails. The
  // hook spares other operations, which leaves the engine able to look the blob up.
  faults->setAfter([](auto op, auto&) {
    if (op == FaultProvider::Op::write) throw SyncProviderError::transport("answer lost");
  });
  auto landed = first.engine.writeBlob("late", bytesFromString("x"), WriteCondition::createOnly());
  EXPECT_EQ(store->read("late")->etag, landed);
  faults->setAfter({});
  // Fails before anything is stored, so the blob cannot be found afterwards and the first
  // transport error comes out unchanged.
  faults->setBefore([](auto op, auto&) {
    if (op == FaultProvider::Op::write) throw SyncProviderError::transport("down");
  });
  try {
    first.engine.writeBlob("never", bytesFromString("x"), WriteCondition::createOnly());
    FAIL();
  } catch (const SyncProviderError& error) {
    EXPECT_EQ(error, SyncProviderError::transport("down"));
  }
}

TEST_F(SyncEngineVault, CreationKeepsTheKeyWhateverFailsAfterTheIndex) {
  faults->setBefore([](auto op, const std::string& name) {
    if (op == FaultProvider::Op::write && name == "keyring") throw SyncProviderError::transport("down");
  });
  // The index is written before the keyring, so the vault exists by the time the keyring fails.
  // Creation must still return the code and keep the key, since no keyring holds that key yet.
  auto code = first.engine.createVault();
  faults->clear();
  EXPECT_TRUE(store->read("index"));
  EXPECT_FALSE(store->read("keyring"));
  auto bundle = first.engine.loadKeyBundle();
  EXPECT_EQ(bundle.recoveryPublicKey, code.recoveryPrivateKey().publicKey());
  // The next pass writes the missing keyring, which the code then opens.
  first.engine.sync();
  second.engine.connectWithRecoveryCode(code);
  EXPECT_EQ(second.engine.status(), SyncStatus::connected);
}

TEST_F(SyncEngineVault, LosingTheCreationRacePutsBackTheEarlierKey) {
  VaultKeyBundle earlier{"EARLIER", Bytes(32, 1), {{1, SecretBytes(Bytes(32, 2))}}, std::nullopt};
  first.engine.keyStore().save(earlier);
  faults->setBefore([&](auto op, const std::string& name) {
    if (op != FaultProvider::Op::write || name != "index") return;
    // The hook is cleared first because the second device writes its index through the same
    // provider and would set it off again. Its vault then lands just before the first device's own
    // index write.
    faults->clear();
    second.engine.createVault();
  });
  EXPECT_EQ(syncFailure([&] { first.engine.createVault(); }), Case::vaultAlreadyExists);
  // The first device made a new key for the vault that lost. It must leave neither that key nor an
  // empty key store, but the bundle saved before.
  EXPECT_EQ(first.engine.keyStore().load(), earlier);
}

TEST_F(SyncEngineVault, StatusReportsProviderErrorsWrapped) {
  faults->setBefore([](auto, auto&) { throw SyncProviderError::transport("offline"); });
  try {
    first.engine.status();
    FAIL();
  } catch (const SyncError& error) {
    EXPECT_EQ(error, SyncError::provider(SyncProviderError::transport("offline")));
  }
}

TEST_F(SyncEngineVault, DeletingAllSyncedDataLeavesNoVault) {
  first.engine.createVault();
  auto id = first.engine.deviceID();
  // Empties the store and forgets the key and the vault id. The device id survives, and a new
  // vault can be created afterwards.
  first.engine.deleteAllSyncedData();
  EXPECT_TRUE(store->list().empty());
  EXPECT_FALSE(first.engine.keyStore().load());
  EXPECT_FALSE(first.database.syncStateValue("vaultID"));
  EXPECT_EQ(first.engine.deviceID(), id);
  EXPECT_EQ(first.engine.status(), SyncStatus::noRemoteVault);
  first.engine.createVault();
}

TEST_F(SyncEngineVault, DeletionStopsAtTheFirstFailedRemoval) {
  first.engine.createVault();
  store->put("zzz", bytesFromString("x"), Date());
  int removals = 0;
  faults->setBefore([&](auto op, auto&) {
    // The operation is tested before the count goes up, so only removals count. Of index, keyring
    // and zzz, the first removal succeeds and the second fails, which leaves two files.
    if (op == FaultProvider::Op::remove && ++removals == 2) throw SyncProviderError::transport("down");
  });
  EXPECT_EQ(syncFailure([&] { first.engine.deleteAllSyncedData(); }), Case::provider);
  EXPECT_EQ(store->list().size(), 2u);
  // The key and the vault id go only after every file is removed, so a failed deletion leaves the
  // device able to try again.
  EXPECT_TRUE(first.engine.keyStore().load());
  EXPECT_TRUE(first.database.syncStateValue("vaultID"));
}

}  // namespace
}  // namespace cvl
