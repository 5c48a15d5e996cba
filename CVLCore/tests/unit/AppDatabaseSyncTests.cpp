/*
 * Exercises the sync side of AppDatabase against a database file in a temporary directory. Tests
 * save records locally, note with a shadow which version of a record the other side has, and then
 * read back the sync listing, the pending fingerprint or the rows themselves. A record whose
 * version is above its shadow's, or that has no shadow, counts as pending. Arriving data goes
 * through applySyncChanges, which takes a list of changes and applies them in one write or not at
 * all.
 */
#include <gtest/gtest.h>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Sync/SyncRecordError.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

const Date t0 = DateCoding::fromSecondsSinceReferenceDate(790000000);

Date later(int seconds) { return t0 + std::chrono::seconds(seconds); }

// The parse result is dereferenced unchecked, so the text has to be a well-formed UUID.
UUID idOf(const char* text) { return *UUID::fromString(text); }

// Only the id and key differ between calls. Two results therefore share host, port and algorithm,
// which is what makes two live ones compete for the same endpoint.
KnownHost knownHost(UUID id, std::string key) {
  KnownHost known;
  known.id = id;
  known.host = "web.example";
  known.port = 22;
  known.algorithm = "ssh-ed25519";
  known.keyBase64 = std::move(key);
  known.fingerprint = "SHA256:x";
  known.firstSeen = t0;
  known.updatedAt = t0;
  return known;
}

// A body as another device sends it.
template <class T>
Bytes body(const T& record) {
  return SyncLocalRecord::encodeBody(record);
}

// The write of a received record, with the shadow of the version it arrives with.
template <class T>
SyncChange received(SyncRecordKind kind, const T& record) {
  // The shadow copies the record's own id and version, so a record stored unchanged is not pending
  // afterwards. If the database raises the version while storing it, the record becomes pending.
  return SyncChange::write(kind, body(record), SyncShadow(kind, record.id, record.version, "blob"));
}

class AppDatabaseSyncTest : public ::testing::Test {
 protected:
  // Declared before database_ on purpose: the directory must exist when the database opens in it,
  // and members are destroyed in reverse order, so it also outlives the database.
  TemporaryDirectory directory_;
  AppDatabase database_ = AppDatabase::openDatabase(directory_ / "corvelssh.sqlite");
  std::shared_ptr<ManualExecutor> executor_ = std::make_shared<ManualExecutor>();

  // Returns the stored copy. A new record starts at version 0 and comes back as version 1, which
  // the shadow versions below rely on.
  template <class T>
  T save(T record) {
    return database_.saveRecord(std::move(record), t0);
  }
  // Setting a shadow again for the same kind and id replaces the earlier one.
  void setShadow(SyncRecordKind kind, const UUID& id, std::uint64_t version, std::string name = "blob") {
    database_.applySyncChanges({SyncChange::setShadow(SyncShadow(kind, id, version, std::move(name)))}, t0);
  }
  // COUNT(*) yields a row even for an empty table, so the results can be dereferenced directly.
  // The table name is joined into the text because SQL parameters cannot stand for identifiers.
  std::int64_t rowCount(const std::string& table) {
    return database_.writer().read(
        [&](Database& db) { return *(*db.fetchOne("SELECT COUNT(*) FROM " + table))[0].integer(); });
  }
};

TEST_F(AppDatabaseSyncTest, SyncStateValuesAndReset) {
  EXPECT_FALSE(database_.syncStateValue("indexCounter"));
  database_.setSyncStateValue("7", "indexCounter");
  database_.setSyncStateValue("8", "indexCounter");
  EXPECT_EQ(database_.syncStateValue("indexCounter"), "8");
  EXPECT_EQ(rowCount("syncState"), 1);
  // Storing no value deletes the row, and doing so for an absent key is accepted.
  database_.setSyncStateValue(std::nullopt, "indexCounter");
  EXPECT_FALSE(database_.syncStateValue("indexCounter"));
  EXPECT_NO_THROW(database_.setSyncStateValue(std::nullopt, "indexCounter"));

  for (const auto& key : {"deviceID", "vaultID", "generation"}) database_.setSyncStateValue("v", key);
  setShadow(SyncRecordKind::tag, UUID(), 1);
  // The argument lists the keys to keep. Of the three keys set above only deviceID stays, while
  // the shadows are cleared regardless of the list.
  database_.resetSyncState({"deviceID"});
  EXPECT_EQ(rowCount("syncShadow"), 0);
  EXPECT_EQ(database_.syncStateValue("deviceID"), "v");
  EXPECT_EQ(rowCount("syncState"), 1);
  setShadow(SyncRecordKind::tag, UUID(), 1);
  database_.resetSyncState({});
  EXPECT_EQ(rowCount("syncShadow") + rowCount("syncState"), 0);
}

// Rows are saved in nearly the reverse of the expected order, so the listing cannot pass by
// returning them in insertion order.
TEST_F(AppDatabaseSyncTest, LocalRecordsComeKindByKindWithTheirShadows) {
  CloudHostLink link;
  link.instanceID = "i-1";
  save(link);
  CloudAccount account;
  account.provider = "aws";
  save(account);
  database_.saveSettings(AppSettings(), t0);
  auto snippet = save(Snippet());
  database_.softDeleteRecord<Snippet>(snippet.id, later(1));
  save(knownHost(UUID(), "AAAA"));
  save(PortForwardRule());
  auto host = save(SSHHost());
  save(Identity());
  SSHKeyRecord enclave;
  // This key must not be listed: fourteen records are saved but thirteen kinds are expected, and
  // the one sshKey entry is the software key.
  enclave.storage = "secureEnclave";
  save(enclave);
  SSHKeyRecord software;
  software.privateKeySecretRef = "rqp-waguul-K";
  save(software);
  save(HostGroup());
  auto tag = save(Tag());
  save(CustomTheme());
  save(HostKeyAuthority());
  setShadow(SyncRecordKind::tag, tag.id, 1);
  // Uses the host's id under the snippet kind, so a lookup by id alone would wrongly attach this
  // shadow to the host.
  setShadow(SyncRecordKind::snippet, host.id, host.version);

  auto records = database_.localSyncRecords();
  std::vector<std::string_view> kinds;
  for (const auto& record : records) kinds.push_back(rawValue(record.kind));
  EXPECT_EQ(kinds,
            (std::vector<std::string_view>{"tag", "hostGroup", "sshKey", "identity", "host", "portForward",
                                           "knownHost", "snippet", "customTheme", "settings", "hostAuthority",
                                           "cloudAccount", "cloudHostLink"}));
  EXPECT_EQ(records[0].shadow, SyncShadow(SyncRecordKind::tag, tag.id, 1, "blob"));
  EXPECT_FALSE(records[0].needsUpload());
  EXPECT_EQ(records[2].id, software.id);
  EXPECT_EQ(records[2].secretRefs, (std::vector<SyncSecretRef>{{"rqp-waguul-K", false}}));
  EXPECT_FALSE(records[4].shadow);  // the shadow of the host's id has another kind
  EXPECT_TRUE(records[7].isDeleted);
  // The save gave version 1 and the soft delete raised it to 2. Tombstones are listed with a full
  // body, since deletions have to be sent too.
  EXPECT_EQ(records[7].version, 2u);
  EXPECT_EQ(records[7].body, SyncLocalRecord::encodeBody(*database_.fetchRecord<Snippet>(snippet.id, true)));
  EXPECT_EQ(records[9].secretRefs, (std::vector<SyncSecretRef>{{"thd-eqbonf-cc-dbdcocaev-icw-whp", false}}));
}

TEST_F(AppDatabaseSyncTest, PendingOnlyListingLeavesSyncedBodiesOut) {
  auto synced = save(Tag());
  auto edited = save(Tag());
  save(Tag());
  // All three tags are at version 1. The first has a shadow at 1 and is synced, the second has one
  // at 0 and the third has none, so two need uploading.
  setShadow(SyncRecordKind::tag, synced.id, synced.version);
  setShadow(SyncRecordKind::tag, edited.id, edited.version - 1);
  auto full = database_.localSyncRecords();
  auto light = database_.localSyncRecords(SyncRecordBodies::pendingOnly);
  ASSERT_EQ(light.size(), full.size());
  for (std::size_t i = 0; i < full.size(); ++i) {
    auto expected = full[i];
    if (!expected.needsUpload()) expected.body.clear();
    EXPECT_EQ(light[i], expected) << i;
    // Checks against the known synced id, because the expectation above is itself built from
    // needsUpload and could hide an error there.
    EXPECT_EQ(light[i].body.empty(), light[i].id == synced.id) << i;
  }
}

// The fingerprint is a pair: how many records are pending, and the sum of their versions. The sum
// makes a further edit of an already pending record visible.
TEST_F(AppDatabaseSyncTest, PendingFingerprintAndItsObservation) {
  std::vector<AppDatabase::PendingSyncFingerprint> seen;
  auto observation = database_.observePendingSyncFingerprint(
      executor_, [&](AppDatabase::PendingSyncFingerprint value) { seen.push_back(value); });
  EXPECT_EQ(database_.pendingSyncFingerprint(), (AppDatabase::PendingSyncFingerprint{0, 0}));
  auto tag = save(Tag());
  EXPECT_EQ(database_.pendingSyncFingerprint(), (AppDatabase::PendingSyncFingerprint{1, 1}));
  setShadow(SyncRecordKind::tag, tag.id, 1);
  EXPECT_EQ(database_.pendingSyncFingerprint(), (AppDatabase::PendingSyncFingerprint{0, 0}));
  // Same fingerprint, and a table the fingerprint does not read: nothing new is delivered.
  setShadow(SyncRecordKind::tag, tag.id, 1, "other blob");
  database_.setSyncStateValue("1", "indexCounter");
  SSHKeyRecord enclave;
  enclave.storage = "secureEnclave";
  save(enclave);
  EXPECT_EQ(database_.pendingSyncFingerprint(), (AppDatabase::PendingSyncFingerprint{0, 0}));
  auto settings = database_.saveSettings(AppSettings(), t0);
  // The second save raises the version from 1 to 2. One record is still pending but the sum moves,
  // giving {1, 1} and then {1, 2}.
  settings = database_.saveSettings(settings, t0);
  EXPECT_EQ(database_.pendingSyncFingerprint(), (AppDatabase::PendingSyncFingerprint{1, 2}));
  setShadow(SyncRecordKind::settings, settings.id, 2);
  EXPECT_EQ(database_.pendingSyncFingerprint(), (AppDatabase::PendingSyncFingerprint{0, 0}));
  // A version near the top of SQLite's integers counts as the largest sum.
  database_.applySyncChanges({SyncChange::raiseVersion(SyncRecordKind::tag, tag.id, 9100000000000000000ULL)},
                             t0);
  EXPECT_EQ(database_.pendingSyncFingerprint(),
            (AppDatabase::PendingSyncFingerprint{1, std::numeric_limits<std::int64_t>::max()}));

  // The turn limit lets an absent delivery end in a failed comparison instead of an endless loop.
  // The drain afterwards collects surplus deliveries, so an eighth value would fail the test as
  // well.
  for (int turn = 0; turn < 50 && seen.size() < 7; ++turn)
    executor_->waitAndRunOne(std::chrono::milliseconds(100));
  executor_->drain();
  EXPECT_EQ(
      seen,
      (std::vector<AppDatabase::PendingSyncFingerprint>{
          {0, 0}, {1, 1}, {0, 0}, {1, 1}, {1, 2}, {0, 0}, {1, std::numeric_limits<std::int64_t>::max()}}));
}

TEST_F(AppDatabaseSyncTest, BumpingAVersionReachesTombstones) {
  auto snippet = save(Snippet());
  database_.softDeleteRecord<Snippet>(snippet.id, later(1));
  // Save, delete and bump give versions 1, 2 and 3. The bump moves updatedAt but leaves deletedAt,
  // so the record stays deleted.
  EXPECT_TRUE(database_.bumpRecordVersion(SyncRecordKind::snippet, snippet.id, later(2)));
  auto bumped = database_.fetchRecord<Snippet>(snippet.id, true);
  EXPECT_EQ(bumped->version, 3u);
  EXPECT_EQ(bumped->updatedAt, later(2));
  EXPECT_EQ(bumped->deletedAt, later(1));
  EXPECT_FALSE(database_.bumpRecordVersion(SyncRecordKind::snippet, UUID(), later(3)));
  // The id exists, but as a snippet; kind and id have to match together.
  EXPECT_FALSE(database_.bumpRecordVersion(SyncRecordKind::tag, snippet.id, later(3)));
}

TEST_F(AppDatabaseSyncTest, ASyncRoundAppliesEveryChangeInOneWrite) {
  auto stale = save(Tag());
  for (int i = 0; i < 4; ++i) stale = save(stale);  // version 5
  auto purged = save(Tag());
  setShadow(SyncRecordKind::tag, purged.id, 1);
  // These three settings belong to the device: the received settings below carry other values for
  // the first two, and the local ones must survive.
  auto local = database_.saveSettings(AppSettings(), t0);
  local.appLockEnabled = true;
  local.autoLockMinutes = 15;
  local.pinEnabled = true;
  local = database_.saveSettings(local, t0);

  SSHHost arriving;
  arriving.label = "from elsewhere";
  arriving.version = 12;
  arriving.updatedAt = later(5);
  Tag older = stale;
  older.name = "renamed elsewhere";
  older.version = 2;
  Snippet tombstone;
  tombstone.version = 4;
  tombstone.updatedAt = later(6);
  tombstone.deletedAt = later(6);
  AppSettings remote;
  remote.appLockEnabled = false;
  remote.autoLockMinutes = 1;
  remote.defaultThemeRef = "Solarized";
  remote.terminalFontSize = 15;
  remote.version = 9;
  remote.updatedAt = later(7);

  // The raises name rows written earlier in the same list. Raising to 11 leaves the host at 12,
  // since a raise does not lower a version, while raising to 8 lifts the snippet from 4.
  database_.applySyncChanges(
      {
          received(SyncRecordKind::host, arriving),
          received(SyncRecordKind::tag, older),
          received(SyncRecordKind::snippet, tombstone),
          received(SyncRecordKind::settings, remote),
          SyncChange::raiseVersion(SyncRecordKind::host, arriving.id, 11),
          SyncChange::raiseVersion(SyncRecordKind::snippet, tombstone.id, 8),
          SyncChange::purge(SyncRecordKind::tag, purged.id),
          SyncChange::dropShadow(SyncRecordKind::snippet, tombstone.id),
      },
      later(10));

  auto host = database_.fetchRecord<SSHHost>(arriving.id);
  // Whole-record equality also shows that the time passed in, later(10), is not stamped on a
  // received record.
  EXPECT_EQ(host, arriving);
  auto tag = database_.fetchRecord<Tag>(stale.id);
  EXPECT_EQ(tag->name, "renamed elsewhere");
  EXPECT_EQ(tag->version, 2u);  // stored as received, below the local version
  auto snippet = database_.fetchRecord<Snippet>(tombstone.id, true);
  EXPECT_EQ(snippet->deletedAt, later(6));
  EXPECT_EQ(snippet->version, 8u);
  // Raising a version leaves updatedAt alone, unlike bumpRecordVersion.
  EXPECT_EQ(snippet->updatedAt, later(6));
  auto settings = database_.loadSettings();
  EXPECT_TRUE(settings.appLockEnabled);
  EXPECT_EQ(settings.autoLockMinutes, 15);
  EXPECT_TRUE(settings.pinEnabled);
  EXPECT_EQ(settings.defaultThemeRef, "Solarized");
  EXPECT_EQ(settings.terminalFontSize, 15);
  EXPECT_EQ(settings.version, 9u);
  EXPECT_FALSE(database_.fetchRecord<Tag>(purged.id, true));

  // Keying by kind would fold two tag shadows into one entry. The size check at the end of the
  // test is what shows that the purged tag's shadow went too.
  std::map<std::string, std::uint64_t> shadows;
  for (const auto& shadow : database_.syncShadows())
    shadows[std::string(rawValue(shadow.kind))] = shadow.syncedVersion;
  EXPECT_EQ(shadows, (std::map<std::string, std::uint64_t>{{"host", 12}, {"settings", 9}, {"tag", 2}}));
  // Host and tag match their shadows; the snippet lost its shadow and waits to be sent.
  EXPECT_EQ(database_.pendingSyncFingerprint(), (AppDatabase::PendingSyncFingerprint{1, 8}));

  database_.applySyncChanges({SyncChange::purge(SyncRecordKind::settings, settings.id)}, later(11));
  EXPECT_EQ(rowCount("appSetting"), 0);
  for (const auto& shadow : database_.syncShadows()) EXPECT_NE(shadow.kind, SyncRecordKind::settings);
  EXPECT_EQ(database_.syncShadows().size(), 2u);
}

// Two valid tags come before a host with port 0. Neither tag nor its shadow may remain, so the
// list has to share one transaction.
TEST_F(AppDatabaseSyncTest, AFailingChangeUndoesTheWholeList) {
  Tag first;
  Tag second;
  SSHHost invalid;
  invalid.port = 0;
  try {
    database_.applySyncChanges(
        {
            received(SyncRecordKind::tag, first),
            received(SyncRecordKind::tag, second),
            received(SyncRecordKind::host, invalid),
        },
        t0);
    FAIL();
  } catch (const SyncRecordError& error) {
    EXPECT_EQ(error, SyncRecordError::invalid("host: invalidContent(\"port out of range\")"));
  }
  EXPECT_EQ(rowCount("tag") + rowCount("syncShadow"), 0);
  // A lone brace cannot be decoded as a tag, and the failure surfaces as the same error type.
  EXPECT_THROW(database_.applySyncChanges({SyncChange::write(SyncRecordKind::tag, {'{'}, SyncShadow())}, t0),
               SyncRecordError);
  EXPECT_NO_THROW(database_.applySyncChanges({}, t0));
}

// One endpoint and algorithm may have one live key. When two meet, the id whose text sorts first
// stays live, so devices that see them in different orders reach the same result.
TEST_F(AppDatabaseSyncTest, TwoLiveKnownHostsSettleOnTheSmallerIdText) {
  auto small = idOf("00000000-0000-0000-0000-000000000001");
  auto large = idOf("FFFFFFFF-0000-0000-0000-000000000001");
  auto now = later(100);
  auto liveIDs = [&] {
    std::vector<UUID> ids;
    for (const auto& known : database_.knownHostsForEndpoint("web.example", 22)) ids.push_back(known.id);
    return ids;
  };

  // The local record sorts first: the received one is stored as a tombstone one version up.
  save(knownHost(small, "AAAA"));
  auto incoming = knownHost(large, "BBBB");
  incoming.version = 4;
  database_.applySyncChanges({received(SyncRecordKind::knownHost, incoming)}, now);
  EXPECT_EQ(liveIDs(), std::vector<UUID>{small});
  auto stored = database_.fetchRecord<KnownHost>(large, true);
  EXPECT_EQ(stored->deletedAt, now);
  EXPECT_EQ(stored->updatedAt, now);
  // Received as version 4 and stored as 5, while its shadow says 4. The tombstone is therefore
  // pending, so the other side learns of it.
  EXPECT_EQ(stored->version, 5u);
  EXPECT_EQ(database_.pendingSyncFingerprint().count, 2);  // the small one has no shadow yet

  // The received record sorts first: the local one becomes a tombstone through a save.
  database_.applySyncChanges({SyncChange::purge(SyncRecordKind::knownHost, small),
                              SyncChange::purge(SyncRecordKind::knownHost, large)},
                             now);
  auto localLarge = save(knownHost(large, "BBBB"));
  auto receivedSmall = knownHost(small, "AAAA");
  receivedSmall.version = 7;
  database_.applySyncChanges({received(SyncRecordKind::knownHost, receivedSmall)}, now);
  EXPECT_EQ(liveIDs(), std::vector<UUID>{small});
  EXPECT_EQ(database_.fetchRecord<KnownHost>(small)->version, 7u);
  auto tombstone = database_.fetchRecord<KnownHost>(large, true);
  EXPECT_EQ(tombstone->deletedAt, now);
  // The local record was at version 1 and becomes 2, whereas the received winner keeps its 7.
  EXPECT_EQ(tombstone->version, localLarge.version + 1);

  // A received tombstone needs no settling.
  auto deleted = knownHost(UUID(), "CCCC");
  deleted.deletedAt = now;
  database_.applySyncChanges({received(SyncRecordKind::knownHost, deleted)}, now);
  EXPECT_EQ(liveIDs(), std::vector<UUID>{small});
  EXPECT_EQ(database_.fetchRecord<KnownHost>(deleted.id, true)->deletedAt, now);
}

}  // namespace
}  // namespace cvl
