/*
 * Exercises vault export and import end to end against in-memory databases and secret stores. A
 * test typically fills one library, seals it into an encrypted file under a fixed password and
 * clock, imports that file into a second library and checks the report, the rows and the stored
 * secrets. Records are settled by id and version, and which secrets are written follows from which
 * records were.
 */
#include <gtest/gtest.h>

#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLCore/Secrets/SecretReference.h"
#include "CVLCore/Vault/VaultExporter.h"
#include "CVLCore/Vault/VaultImporter.h"

namespace cvl {
namespace {

const Argon2id::Parameters kCheap{1, 8388608};
const std::string kPassword = "Vault-Backup-7391-ok";
const Date kNow = DateCoding::fromSecondsSinceReferenceDate(788918400);

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

struct Library {
  AppDatabase database = AppDatabase::inMemoryDatabase();
  InMemorySecretStore secrets;
};

SSHHost host(const std::string& label, std::optional<std::string> passwordRef = std::nullopt) {
  SSHHost record;
  record.label = label;
  record.address = label + ".example";
  record.port = 22;
  record.passwordSecretRef = std::move(passwordRef);
  return record;
}

// The id is a parameter because the tie-break compares id texts. It must be a valid UUID, as the
// parsed optional is dereferenced at once.
KnownHost knownHost(const std::string& hostName, const std::string& idText) {
  KnownHost record;
  record.id = *UUID::fromString(idText);
  record.host = hostName;
  record.port = 22;
  record.algorithm = "ssh-ed25519";
  record.keyBase64 = "AAAAC3NzaC1lZDI1NTE5AAAAIHh0dGhvc3RrZXlmb3J0ZXN0aW5nMDEyMzQ1Njc4";
  record.fingerprint = "SHA256:x";
  record.version = 1;
  return record;
}

// The first option admits device-only secrets and the second admits soft-deleted records. The
// default keeps tombstones in the file, which the merge test needs to carry a deletion across.
Bytes exportOf(Library& library, VaultExportOptions options = {false, true}) {
  return VaultExporter::exportVault(library.database, library.secrets, kPassword, options, kCheap, kNow).data;
}

VaultImportReport importInto(Library& library, const Bytes& file, VaultImportMode mode) {
  return VaultImporter::importVault(file, kPassword, library.database, library.secrets, mode,
                                    CorvelEnvelope::Limits::defaultLimits(), VaultSnapshotLimits::defaults());
}

// Hands back the VaultImportError that body throws; other exception types pass through to the
// test. If nothing is thrown, ADD_FAILURE has already failed the test, so the returned error is a
// filler even where malformedPayload is expected.
template <class Body>
VaultImportError importErrorOf(Body body) {
  try {
    body();
  } catch (const VaultImportError& error) {
    return error;
  }
  ADD_FAILURE() << "imported";
  return VaultImportError::malformedPayload();
}

// The password has 9 characters against a minimum of 12, and the error carries the 12.
TEST(VaultExporter, RefusesAWeakPasswordFirst) {
  Library library;
  try {
    VaultExporter::exportVault(library.database, library.secrets, "monkey123", {}, kCheap, kNow);
    FAIL() << "exported";
  } catch (const CorvelEnvelope::Error& error) {
    EXPECT_EQ(error, CorvelEnvelope::Error::weakPassword(PasswordPolicy::Violation::tooShort(12)));
  }
}

// Hosts a and b share one secret, c names one absent from the store, d holds text that is no
// reference, e is soft-deleted, and the key's secret is bound to its device.
TEST(VaultExporter, GathersRecordsAndSecretsWithCounts) {
  Library library;
  const std::string shared = SecretReference::newSecretReference();
  const std::string gone = SecretReference::newSecretReference();
  const std::string deviceKey = SecretReference::newSecretReference();
  const std::string deletedPassword = SecretReference::newSecretReference();
  library.secrets.write(bytesOf("shared"), shared, SecretOptions::standard());
  library.secrets.write(bytesOf("key"), deviceKey, SecretOptions::standard());
  library.secrets.write(bytesOf("old"), deletedPassword, SecretOptions::standard());
  library.database.saveRecord(host("a", shared), kNow);
  library.database.saveRecord(host("b", shared), kNow);
  library.database.saveRecord(host("c", gone), kNow);
  library.database.saveRecord(host("d", "not a reference"), kNow);
  const SSHHost deleted = library.database.saveRecord(host("e", deletedPassword), kNow);
  library.database.softDeleteRecord<SSHHost>(deleted.id, kNow);
  SSHKeyRecord key;
  key.name = "laptop";
  key.storage = "software";
  key.privateKeySecretRef = deviceKey;
  key.thisDeviceOnly = true;
  library.database.saveRecord(key, kNow);
  library.database.saveSettings(AppSettings(), kNow);  // the assistant key is absent: not missing

  auto [live, liveReport] =
      VaultExporter::makeSnapshot(library.database, library.secrets, {false, false}, kNow);
  EXPECT_EQ(live.hosts.size(), 4U);
  // Six records are hosts a to d, the key and the settings row. One secret is gathered because a
  // and b share it, one is left out as device-only, and one is missing, that of c; d's text is not
  // counted as missing.
  EXPECT_EQ(liveReport, (VaultExportReport{6, 1, 1, 1}));
  ASSERT_EQ(live.secrets.size(), 1U);
  EXPECT_EQ(live.secrets[0].reference, shared);

  auto [all, allReport] = VaultExporter::makeSnapshot(library.database, library.secrets, {true, true}, kNow);
  // Admitting tombstones adds host e and its secret, and admitting device-only secrets moves the
  // key's secret from the left-out count to the gathered one: 7 records, 3 secrets, 0 left out,
  // still 1 missing.
  EXPECT_EQ(allReport, (VaultExportReport{7, 3, 0, 1}));
  ASSERT_EQ(all.secrets.size(), 3U);
  EXPECT_EQ(all.secrets[1].reference, deletedPassword);
  EXPECT_EQ(all.secrets[2].reference, deviceKey);
  EXPECT_TRUE(all.secrets[2].thisDeviceOnly);
}

// The file's four hosts meet local rows of equal, lower, higher and lower version in turn; a
// higher file version wins and a tie keeps the local row.
TEST(VaultImporter, MergesByVersion) {
  Library source;
  const SSHHost same = source.database.saveRecord(host("same"), kNow);
  SSHHost newer = source.database.saveRecord(host("newer"), kNow);
  // The second save raises the version above 1, so the local copy at version 1 is older than the
  // file's.
  newer = source.database.saveRecord(newer, kNow);
  const SSHHost revived = source.database.saveRecord(host("revived"), kNow);
  SSHHost removed = source.database.saveRecord(host("removed"), kNow);
  // Deleting raises the stored version too, while the variable removed still holds the live record
  // from before.
  source.database.softDeleteRecord<SSHHost>(removed.id, kNow);
  const Bytes file = exportOf(source);

  Library target;
  AppSettings local;
  local.appLockEnabled = true;
  local.pinEnabled = true;
  target.database.saveSettings(local, kNow);
  SSHHost localSame = same;
  localSame.label = "kept";
  target.database.writer().write(
      [&](Database& db) { AppDatabase::storeRecordAsIsInDatabase(db, localSame); });
  SSHHost olderNewer = newer;
  olderNewer.version = 1;
  olderNewer.label = "stale";
  target.database.writer().write(
      [&](Database& db) { AppDatabase::storeRecordAsIsInDatabase(db, olderNewer); });
  SSHHost localTombstone = revived;
  localTombstone.version = 9;
  localTombstone.deletedAt = kNow;
  target.database.writer().write(
      [&](Database& db) { AppDatabase::storeRecordAsIsInDatabase(db, localTombstone); });
  SSHHost liveRemoved = removed;
  liveRemoved.version = 1;
  target.database.writer().write(
      [&](Database& db) { AppDatabase::storeRecordAsIsInDatabase(db, liveRemoved); });

  EXPECT_EQ(importErrorOf([&] { importInto(target, file, VaultImportMode::emptyVaultOnly); }),
            VaultImportError::vaultNotEmpty());
  // same: equal version; revived: kept out by the higher local tombstone; newer and removed: updated.
  EXPECT_EQ(importInto(target, file, VaultImportMode::merge), (VaultImportReport{0, 2, 2, 0, 0}));
  EXPECT_EQ(target.database.fetchRecord<SSHHost>(same.id)->label, "kept");
  EXPECT_EQ(target.database.fetchRecord<SSHHost>(newer.id)->label, "newer");
  EXPECT_FALSE(target.database.fetchRecord<SSHHost>(revived.id));
  EXPECT_FALSE(target.database.fetchRecord<SSHHost>(removed.id));
  // A plain fetch hides tombstones; passing true shows them, which tells a deleted row from an
  // absent one.
  EXPECT_TRUE(target.database.fetchRecord<SSHHost>(removed.id, true));
  EXPECT_TRUE(target.database.loadSettings().appLockEnabled);

  // Importing again changes nothing: the two updated rows now tie with the file, so all 4 are
  // skipped.
  EXPECT_EQ(importInto(target, file, VaultImportMode::merge), (VaultImportReport{0, 0, 4, 0, 0}));
}

TEST(VaultImporter, EmptyVaultTestCountsTombstonesButNotSettings) {
  Library source;
  source.database.saveRecord(host("web"), kNow);
  AppSettings exported;
  exported.appLockEnabled = true;
  exported.terminalFontSize = 17;
  source.database.saveSettings(exported, kNow);
  const Bytes file = exportOf(source);

  Library settingsOnly;
  settingsOnly.database.saveSettings(AppSettings(), kNow);
  EXPECT_TRUE(VaultImporter::isVaultEmpty(settingsOnly.database));
  const VaultImportReport report = importInto(settingsOnly, file, VaultImportMode::emptyVaultOnly);
  EXPECT_EQ(report.inserted, 1);
  EXPECT_EQ(report.skipped, 1);  // equal versions: the local settings row stays

  Library tombstones;
  const SSHHost gone = tombstones.database.saveRecord(host("gone"), kNow);
  tombstones.database.softDeleteRecord<SSHHost>(gone.id, kNow);
  EXPECT_FALSE(VaultImporter::isVaultEmpty(tombstones.database));
  EXPECT_EQ(importErrorOf([&] { importInto(tombstones, file, VaultImportMode::emptyVaultOnly); }),
            VaultImportError::vaultNotEmpty());

  Library empty;
  // With no local settings row the file's settings are taken over, apart from the lock flag, which
  // was true in the file and ends up false.
  importInto(empty, file, VaultImportMode::emptyVaultOnly);
  const AppSettings restored = empty.database.loadSettings();
  EXPECT_EQ(restored.terminalFontSize, 17);
  EXPECT_FALSE(restored.appLockEnabled);  // lock settings stay this device's
}

// A known host of the file that meets a live local key of the same endpoint and algorithm under
// another id settles as in sync: the smaller id text stays live.
TEST(VaultImporter, KnownHostOfTheSameEndpointTakesTheSyncTieBreak) {
  Library source;
  source.database.writer().write([&](Database& db) {
    AppDatabase::storeRecordAsIsInDatabase(db,
                                           knownHost("a.example", "11111111-1111-4111-8111-111111111111"));
    AppDatabase::storeRecordAsIsInDatabase(db,
                                           knownHost("b.example", "99999999-9999-4999-8999-999999999999"));
  });
  const Bytes file = exportOf(source);
  Library target;
  target.database.writer().write([&](Database& db) {
    AppDatabase::storeRecordAsIsInDatabase(db,
                                           knownHost("a.example", "55555555-5555-4555-8555-555555555555"));
    AppDatabase::storeRecordAsIsInDatabase(db,
                                           knownHost("b.example", "66666666-6666-4666-8666-666666666666"));
  });
  // Both file rows count as inserted, though one arrives as the loser. For a.example the file's
  // 1111 id sorts before the local 5555, so the local key becomes a tombstone; for b.example the
  // local 6666 sorts before the file's 9999 and stays live.
  EXPECT_EQ(importInto(target, file, VaultImportMode::merge).inserted, 2);
  const auto live = target.database.fetchRecords<KnownHost>();
  std::set<std::string> liveIDs;
  for (const KnownHost& row : live) liveIDs.insert(row.id.uuidString());
  EXPECT_EQ(liveIDs, (std::set<std::string>{"11111111-1111-4111-8111-111111111111",
                                            "66666666-6666-4666-8666-666666666666"}));
  // The losers are kept as tombstones: 2 live rows and 2 deleted ones.
  EXPECT_EQ(target.database.fetchRecords<KnownHost>(true).size(), 4U);
}

// A file of three hosts with passwords "file-1" to "file-3".
struct ThreeHostFile {
  // The callers unpack this struct by position with structured bindings, under names of their own.
  // Three neighbouring members are strings, so swapping them would still compile and silently
  // exchange their roles in the tests.
  std::string written = SecretReference::newSecretReference();
  std::string skipped = SecretReference::newSecretReference();
  std::string third = SecretReference::newSecretReference();
  SSHHost skippedHost;
  Bytes file;
};

ThreeHostFile threeHostFile() {
  Library source;
  ThreeHostFile made;
  source.secrets.write(bytesOf("file-1"), made.written, SecretOptions::standard());
  // Device-only, so the export below must admit such secrets, or file-2 would be left out and the
  // file would hold 2 secrets.
  source.secrets.write(bytesOf("file-2"), made.skipped, SecretOptions::deviceOnly());
  source.secrets.write(bytesOf("file-3"), made.third, SecretOptions::standard());
  source.database.saveRecord(host("w", made.written), kNow);
  // The saved record is kept with its stored id and version, so a test can put the same row in its
  // target and make the import skip it.
  made.skippedHost = source.database.saveRecord(host("s", made.skipped), kNow);
  source.database.saveRecord(host("x", made.third), kNow);
  made.file = exportOf(source, {true, true});
  return made;
}

TEST(VaultImporter, SecretsFollowTheRecordsWritten) {
  const auto [written, skipped, sharedLocally, skippedHost, file] = threeHostFile();

  Library target;
  // All three references already have local bytes, so a changed text shows which ones the import
  // overwrote.
  target.secrets.write(bytesOf("local-1"), written, SecretOptions::standard());
  target.secrets.write(bytesOf("local-2"), skipped, SecretOptions::standard());
  target.secrets.write(bytesOf("local-3"), sharedLocally, SecretOptions::standard());
  target.database.writer().write(
      [&](Database& db) { AppDatabase::storeRecordAsIsInDatabase(db, skippedHost); });
  // Another local record holds the reference the imported host also names.
  target.database.saveRecord(host("mine", sharedLocally), kNow);

  const VaultImportReport report = importInto(target, file, VaultImportMode::merge);
  // Host w is inserted and no other record holds its reference, so file-1 replaces local-1. Host s
  // ties and is skipped along with its secret. Host x is inserted, but the host mine holds the
  // same reference, so local-3 stays.
  EXPECT_EQ(report.secretsWritten, 1);
  EXPECT_EQ(report.secretsSkipped, 2);
  EXPECT_EQ(target.secrets.read(written)->text(), "file-1");
  EXPECT_EQ(target.secrets.read(skipped)->text(), "local-2");
  EXPECT_EQ(target.secrets.read(sharedLocally)->text(), "local-3");
}

// A store that fails every write once `writesLeft` reaches 0.
class FailingStore : public InMemorySecretStore {
 public:
  // No value means unlimited writes. Otherwise it counts the writes still allowed: at 1 the first
  // write passes and leaves 0, and the next one throws. Reads are not affected.
  std::optional<int> writesLeft;
  void write(ByteView data, std::string_view reference, SecretOptions options) override {
    if (writesLeft && (*writesLeft)-- <= 0) throw std::runtime_error("store gone");
    InMemorySecretStore::write(data, reference, options);
  }
};

std::int64_t restoreMarkers(const AppDatabase& database) {
  return database.writer().read(
      [](Database& db) { return *(*db.fetchOne("SELECT COUNT(*) FROM vaultRestore"))[0].integer(); });
}

// A restore whose secrets step broke off is finished later with the same rules, whichever write
// it broke at; a refused restore parks nothing.
TEST(VaultImporter, SecretsStepCutShortIsFinishedLater) {
  const auto [written, skipped, added, skippedHost, file] = threeHostFile();

  // The finishing call gets no file, so the secrets must already be parked in the store when the
  // import breaks off. With one write allowed, that write is the parked copy and no secret is
  // restored yet; with two, one secret is already in place.
  for (int writesBeforeFailure : {1, 2}) {
    SCOPED_TRACE(writesBeforeFailure);
    const AppDatabase database = AppDatabase::inMemoryDatabase();
    FailingStore secrets;
    secrets.write(bytesOf("local-1"), written, SecretOptions::standard());
    secrets.write(bytesOf("local-2"), skipped, SecretOptions::standard());
    database.writer().write([&](Database& db) { AppDatabase::storeRecordAsIsInDatabase(db, skippedHost); });
    // Set after the setup writes above, so they don't use up the allowance.
    secrets.writesLeft = writesBeforeFailure;
    const auto failed = importErrorOf([&] {
      VaultImporter::importVault(file, kPassword, database, secrets, VaultImportMode::merge,
                                 CorvelEnvelope::Limits::defaultLimits(), VaultSnapshotLimits::defaults());
    });
    EXPECT_EQ(failed.errorCase(), VaultImportError::Case::storage);
    EXPECT_EQ(restoreMarkers(database), 1);
    // Records are committed before the secrets step, so all three hosts are there although the
    // import threw.
    EXPECT_EQ(database.fetchRecords<SSHHost>().size(), 3u);

    secrets.writesLeft.reset();
    const auto finished = VaultImporter::finishInterruptedRestore(database, secrets);
    ASSERT_TRUE(finished);
    // The rule for skipped hosts outlives the break: host s tied, so file-2 is still left out.
    EXPECT_EQ(finished->secretsSkipped, 1);
    EXPECT_EQ(secrets.read(written)->text(), "file-1");
    EXPECT_EQ(secrets.read(skipped)->text(), "local-2");
    EXPECT_EQ(secrets.read(added)->text(), "file-3");
    EXPECT_FALSE(secrets.read(VaultImporter::pendingSecretsReference));
    EXPECT_EQ(restoreMarkers(database), 0);
    // With the marker and the parked copy gone, a second call finds nothing to finish and returns
    // no value.
    EXPECT_FALSE(VaultImporter::finishInterruptedRestore(database, secrets));

    // The refusal comes before anything is parked, so no later call would try to finish an import
    // that was turned down.
    EXPECT_EQ(importErrorOf([&] {
                VaultImporter::importVault(
                    file, kPassword, database, secrets, VaultImportMode::emptyVaultOnly,
                    CorvelEnvelope::Limits::defaultLimits(), VaultSnapshotLimits::defaults());
              }),
              VaultImportError::vaultNotEmpty());
    EXPECT_FALSE(secrets.read(VaultImporter::pendingSecretsReference));
    EXPECT_EQ(restoreMarkers(database), 0);
  }
}

// The local holders of a reference are looked up one by one when few, in one read when many.
TEST(VaultImporter, ALocalHolderKeepsItsSecretAmongFewOrManyOtherRows) {
  for (int others : {0, 100}) {
    Library source;
    const std::string shared = SecretReference::newSecretReference();
    source.secrets.write(bytesOf("file"), shared, SecretOptions::standard());
    source.database.saveRecord(host("imported", shared), kNow);
    const Bytes file = exportOf(source);

    Library target;
    target.secrets.write(bytesOf("local"), shared, SecretOptions::standard());
    target.database.writer().write([&](Database& db) {
      for (int i = 0; i < others; ++i) AppDatabase::saveRecordInDatabase(db, host("other" + std::to_string(i)), kNow);
      AppDatabase::saveRecordInDatabase(db, host("holder", shared), kNow);
    });
    // The imported host and the holder have different ids, so the record is inserted while its
    // secret is withheld in favour of the holder's.
    const VaultImportReport report = importInto(target, file, VaultImportMode::merge);
    EXPECT_EQ(report.inserted, 1) << others;
    EXPECT_EQ(report.secretsSkipped, 1) << others;
    EXPECT_EQ(target.secrets.read(shared)->text(), "local") << others;
  }
}

TEST(VaultImporter, ReportsEnvelopeAndContentFailures) {
  Library source;
  const Bytes file = exportOf(source);
  Library target;
  EXPECT_EQ(importErrorOf([&] {
              VaultImporter::importVault(file, "Wrong-Password-9271", target.database, target.secrets,
                                         VaultImportMode::merge, CorvelEnvelope::Limits::defaultLimits(),
                                         VaultSnapshotLimits::defaults());
            }),
            VaultImportError::envelope(CorvelEnvelope::Error::wrongPasswordOrCorrupted()));
  // Sealed with the right password, so the envelope opens and the failure comes from the payload.
  const Bytes notJSON =
      CorvelEnvelope::seal(bytesOf("not json"), kPassword, kCheap, CorvelEnvelope::Limits::defaultLimits());
  EXPECT_EQ(importErrorOf([&] { importInto(target, notJSON, VaultImportMode::merge); }),
            VaultImportError::malformedPayload());
  // The payload has a schema version and no lists. The version is examined first, so the error
  // names 2 instead of calling the payload malformed.
  const Bytes future = CorvelEnvelope::seal(bytesOf("{\"schemaVersion\":2}"), kPassword, kCheap,
                                            CorvelEnvelope::Limits::defaultLimits());
  EXPECT_EQ(importErrorOf([&] { importInto(target, future, VaultImportMode::merge); }),
            VaultImportError::unsupportedSchemaVersion(2));
}

}  // namespace
}  // namespace cvl
