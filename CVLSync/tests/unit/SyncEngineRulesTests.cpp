/*
 * Checks rules of the sync engine one at a time: device lists, entry order, secrets, opening
 * blobs, retries, repair and key rotation. The first two tests call static functions on plain
 * values. The others run a TestDevice against an in-memory store, with a FaultProvider between
 * them whose hooks run at each provider operation they are set for. A test reads and changes the
 * store directly, which passes by the hooks, so it can move a file in the middle of an engine call
 * without setting off its own hook again.
 */
#include <gtest/gtest.h>

#include "CVLCore/Secrets/SecretReference.h"
#include "CVLSync/tests/SyncTestSupport.h"

namespace cvl {
namespace {

using Case = SyncError::Case;
using Op = FaultProvider::Op;

Date at(double seconds) { return DateCoding::fromSecondsSinceReferenceDate(seconds); }

class SyncEngineRules : public testing::Test {
 protected:
  std::shared_ptr<InMemoryProvider> store = std::make_shared<InMemoryProvider>();
  // Wraps the same store object, so what the device writes through it shows up in store at once.
  // Hooks see the device's calls only, not the test's calls on store.
  std::shared_ptr<FaultProvider> faults = std::make_shared<FaultProvider>(store);
  TestDevice device{faults, "Desk"};
};

// The device's own id is listed twice. The first of the two stays in its place with the new name
// and sync time, and the second is dropped. Its platform and adding time do not follow the
// configuration: "macOS" and at(5) stay, while at(6) becomes at(10).
TEST(SyncDeviceList, RefreshesThisDeviceAndKeepsOthers) {
  UUID me, other;
  SyncConfiguration configuration{"New name", "Linux"};
  std::vector<SyncDevice> devices{{other, "Other", "macOS", at(1), at(2), at(3)},
                                  {me, "Old name", "macOS", at(5), at(6), std::nullopt},
                                  {me, "Twice", "x", at(7), at(8), std::nullopt}};
  auto updated = SyncEngine::updateDeviceList(devices, me, configuration, at(10));
  ASSERT_EQ(updated.size(), 2u);
  EXPECT_EQ(updated[0], devices[0]);
  EXPECT_EQ(updated[1], (SyncDevice{me, "New name", "macOS", at(5), at(10), std::nullopt}));

  // A device not yet listed goes to the end, takes its platform from the configuration and gets
  // the given time as both its adding time and its last sync.
  auto added = SyncEngine::updateDeviceList({devices[0]}, UUID(), configuration, at(1));
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0], devices[0]);
  EXPECT_EQ(added[1].addedAt, at(1));
  EXPECT_EQ(added[1].lastSyncAt, at(1));
  EXPECT_EQ(added[1].platform, "Linux");
}

TEST(SyncEntryOrder, KindOrderThenName) {
  IndexEntry host{"b", SyncRecordKind::host, UUID(), 1, at(0), UUID(), false};
  // The names run against the order of kinds, so comparing names first would fail: tag "z" must
  // come before host "b", and host "b" before forward "a". Only between the two hosts does the
  // name decide.
  auto forward = host, tag = host, later = host;
  forward.kind = SyncRecordKind::portForward;
  forward.name = "a";
  tag.kind = SyncRecordKind::tag;
  tag.name = "z";
  later.name = "c";
  EXPECT_TRUE(SyncEngine::entryPrecedes(tag, host));
  EXPECT_TRUE(SyncEngine::entryPrecedes(host, forward));
  EXPECT_TRUE(SyncEngine::entryPrecedes(host, later));
  EXPECT_FALSE(SyncEngine::entryPrecedes(later, host));
}

TEST_F(SyncEngineRules, SecretDigestIgnoresOrderAndOptionsButNotBytes) {
  auto secret = [](std::string reference, std::string data, bool synchronizable) {
    return RecordPayload::Secret{std::move(reference), SecretBytes(std::string_view(data)), synchronizable};
  };
  // The digest is 44 characters long, the Base64 length of 32 bytes. Swapping the two secrets and
  // their flags must leave it alone, while one changed letter, "one" to "onf", must not. No
  // secrets at all still give a digest of full length.
  auto digest =
      device.engine.secretDigest({secret("rqp-waguul-A", "one", false), secret("rqp-waguul-B", "two", true)});
  EXPECT_EQ(digest.size(), 44u);
  EXPECT_EQ(
      device.engine.secretDigest({secret("rqp-waguul-B", "two", false), secret("rqp-waguul-A", "one", true)}),
      digest);
  EXPECT_NE(
      device.engine.secretDigest({secret("rqp-waguul-A", "onf", false), secret("rqp-waguul-B", "two", true)}),
      digest);
  EXPECT_EQ(device.engine.secretDigest({}).size(), 44u);
}

TEST_F(SyncEngineRules, CollectingSkipsWhatMayNotLeaveTheDevice) {
  auto& secrets = *device.secrets;
  secrets.write(bytesFromString("shared"), "rqp-waguul-SHARED", SecretOptions{true, false});
  secrets.write(bytesFromString("plain"), "rqp-waguul-PLAIN", SecretOptions::standard());
  secrets.write(bytesFromString("bound"), "rqp-waguul-BOUND", SecretOptions::deviceOnly());
  secrets.write(bytesFromString("record says"), "rqp-waguul-RECORD", SecretOptions::standard());
  secrets.write(bytesFromString("odd"), "other-ref", SecretOptions::standard());
  // Each pair holds a reference and the flag its record gives. BOUND is left out for its stored
  // options, RECORD for the flag in its pair although it is stored like PLAIN, other-ref for
  // lacking the common prefix, and MISSING without an error. The result follows the order asked
  // for, not the order written, and its synchronizable flag comes from the stored options.
  auto collected = device.engine.collectSecrets({{"rqp-waguul-PLAIN", false},
                                                 {"rqp-waguul-BOUND", false},
                                                 {"rqp-waguul-RECORD", true},
                                                 {"other-ref", false},
                                                 {"rqp-waguul-MISSING", false},
                                                 {"rqp-waguul-SHARED", false}});
  ASSERT_EQ(collected.size(), 2u);
  EXPECT_EQ(collected[0].reference, "rqp-waguul-PLAIN");
  EXPECT_FALSE(collected[0].synchronizable);
  EXPECT_EQ(collected[1].reference, "rqp-waguul-SHARED");
  EXPECT_TRUE(collected[1].synchronizable);
}

TEST_F(SyncEngineRules, OpeningChecksTheBlobAgainstItsEntryAndFiltersSecrets) {
  device.engine.createVault();
  auto crypto = device.engine.loadIndex(device.engine.loadKeyBundle()).crypto;
  auto reference = SecretReference::newSecretReference();
  auto identity = device.database.saveRecord(
      Identity{UUID(), "ops", "root", reference, std::nullopt, *device.clock.now, 0, std::nullopt},
      *device.clock.now);
  auto local = device.database.localSyncRecords().at(0);
  RecordPayload payload{local.kind, local.body, {}};
  // One secret is exactly 1,048,576 bytes, the largest size that passes. The other is small, but
  // the identity does not refer to it, so opening must drop it.
  payload.secrets.push_back({reference, SecretBytes(Bytes(1'048'576, 1)), true});
  payload.secrets.push_back({"rqp-waguul-UNNAMED", SecretBytes(Bytes(4, 1)), true});
  // Seals with the version passed in, which is the identity's own in every call here. Below, only
  // the entry is altered, so each refusal comes from the entry disagreeing with the blob.
  auto seal = [&](const RecordPayload& p, std::uint64_t version) {
    return crypto.records.sealRecord(p.encode().view(), recordAssociatedText("identity", identity.id),
                                     version);
  };
  IndexEntry entry{
      "blob", SyncRecordKind::identity, identity.id, identity.version, identity.updatedAt, UUID(), false};
  auto opened = device.engine.openRecordBlob(seal(payload, identity.version), entry, crypto);
  ASSERT_EQ(opened.secrets.size(), 1u);
  EXPECT_EQ(opened.secrets[0].reference, reference);

  // One byte over the limit drops the secret without an error, and the record itself still opens.
  payload.secrets[0].data = SecretBytes(Bytes(1'048'577, 1));
  EXPECT_TRUE(device.engine.openRecordBlob(seal(payload, identity.version), entry, crypto).secrets.empty());
  auto raised = entry;
  raised.version += 1;
  EXPECT_EQ(
      syncFailure([&] { device.engine.openRecordBlob(seal(payload, identity.version), raised, crypto); }),
      Case::tampered);
  auto otherKind = entry;
  otherKind.kind = SyncRecordKind::snippet;
  EXPECT_EQ(
      syncFailure([&] { device.engine.openRecordBlob(seal(payload, identity.version), otherKind, crypto); }),
      Case::tampered);
  // An entry marked deleted must not lead to a blob that holds a live record.
  auto deleted = entry;
  deleted.deleted = true;
  EXPECT_EQ(
      syncFailure([&] { device.engine.openRecordBlob(seal(payload, identity.version), deleted, crypto); }),
      Case::tampered);
}

TEST_F(SyncEngineRules, APassWithNothingToDoWritesNothing) {
  device.engine.createVault();
  auto before = store->read("index")->etag;
  // Creating the vault wrote the index with counter 1, so an idle pass reports that counter and
  // zeros elsewhere. Writing even the same bytes again gives a file a new etag in this store, so
  // an equal etag means no write.
  SyncReport nothing;
  nothing.indexCounter = 1;
  EXPECT_EQ(device.engine.sync(), nothing);
  EXPECT_EQ(store->read("index")->etag, before);
}

TEST_F(SyncEngineRules, AttemptBoundsBelowTwoMeanOnePass) {
  for (std::int64_t bound : {-3, 0, 1}) {
    auto provider = std::make_shared<FaultProvider>(std::make_shared<InMemoryProvider>());
    TestDevice one{provider, "One", AppDatabase::inMemoryDatabase(), {}, bound};
    one.engine.createVault();
    one.addTag("x");
    int passes = 0;
    // Set only after creation, which writes an index of its own. Before each index write it
    // rewrites the file through inner(), so the engine's condition no longer holds and the pass
    // ends in a conflict. Counting index writes therefore counts passes.
    provider->setBefore([&](Op op, const std::string& name) {
      if (op == Op::write && name == "index") {
        ++passes;
        provider->inner().write("index", provider->inner().read("index")->data, WriteCondition::overwrite());
      }
    });
    EXPECT_EQ(syncFailure([&] { one.engine.sync(); }), Case::tooManyConflicts);
    EXPECT_EQ(passes, 1) << bound;
  }
}

TEST_F(SyncEngineRules, AMissingKeyringIsWrittenAgainUnlessTheIndexMoved) {
  device.engine.createVault();
  store->remove("keyring");
  device.engine.sync();
  EXPECT_TRUE(store->read("keyring"));

  store->remove("keyring");
  faults->setBefore([&](Op op, const std::string& name) {
    // The index moves between the listing and the keyring rewrite.
    if (op == Op::list) store->write("index", store->read("index")->data, WriteCondition::overwrite());
    (void)name;
  });
  // runPass makes one pass without the retries of sync, so the missing keyring shows what that
  // single pass decided.
  SyncReport report;
  device.engine.runPass(report);
  faults->clear();
  EXPECT_FALSE(store->read("keyring"));
}

// Neither shadow has a local record or an index entry. The one with a readable id is dropped, and
// the one whose id is no UUID has to stay.
TEST_F(SyncEngineRules, ShadowsWithoutRecordOrEntryAreDroppedUnlessUnreadable) {
  device.engine.createVault();
  UUID gone;
  SyncShadow readable(SyncRecordKind::tag, gone, 1, "old");
  SyncShadow unreadable = readable;
  unreadable.recordID = "not-a-uuid";
  device.database.applySyncChanges({SyncChange::setShadow(readable), SyncChange::setShadow(unreadable)},
                                   *device.clock.now);
  device.engine.sync();
  auto shadows = device.database.syncShadows();
  ASSERT_EQ(shadows.size(), 1u);
  EXPECT_EQ(shadows[0].recordID, "not-a-uuid");
}

TEST_F(SyncEngineRules, ARotationConflictRestoresTheBundleAndRemovesItsBlobs) {
  auto provider = std::make_shared<FaultProvider>(store);
  // The last argument allows a single attempt, so the first lost index write ends the rotation.
  TestDevice one{provider, "One", AppDatabase::inMemoryDatabase(), {}, 1};
  one.engine.createVault();
  one.addTag("x");
  one.engine.sync();
  auto blobs = store->snapshot();
  provider->setBefore([&](Op op, const std::string& name) {
    if (op == Op::write && name == "index")
      store->write("index", store->read("index")->data, WriteCondition::overwrite());
  });
  EXPECT_EQ(syncFailure([&] { one.engine.rotateVaultKey(); }), Case::tooManyConflicts);
  provider->clear();
  auto bundle = one.engine.loadKeyBundle();
  ASSERT_EQ(bundle.keys.size(), 1u);
  EXPECT_EQ(bundle.keys[0].generation, 1u);
  // An equal count with every earlier name present means the same set of names, so no blob written
  // for the new key is left behind.
  auto now = store->snapshot();
  EXPECT_EQ(now.size(), blobs.size());
  for (const auto& [name, data] : blobs) EXPECT_TRUE(now.count(name)) << name;
}

TEST_F(SyncEngineRules, AnEmptyVaultRotatesToTheNextGeneration) {
  device.engine.createVault();
  EXPECT_EQ(device.engine.rotateVaultKey(), 2u);
  auto loaded = device.engine.loadIndex(device.engine.loadKeyBundle());
  EXPECT_EQ(loaded.body.generation, 2u);
  // The keyring ends with one key, so the first generation is not carried along.
  EXPECT_EQ(Keyring::decode(store->read("keyring")->data).keys.size(), 1u);
  // Every provider call now fails. The caller must get a SyncError of case provider, not the bare
  // provider error.
  faults->setBefore([](Op, auto&) { throw SyncProviderError::transport("down"); });
  try {
    device.engine.rotateVaultKey();
    FAIL();
  } catch (const SyncError& error) {
    EXPECT_EQ(error.errorCase(), Case::provider);
  }
}

}  // namespace
}  // namespace cvl
