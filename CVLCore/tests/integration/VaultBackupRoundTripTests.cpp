/*
 * Exports a filled vault, restores it into an empty database and secret store, then merges the
 * same backup into the result. Records are compared through contents, which reads both databases
 * the same way and sorts their lists by id; secrets are compared by reading each reference from
 * both stores. Records hold only reference strings, so the secrets are written first and their
 * references put into the records before the export.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Secrets/KeychainSecretStore.h"
#include "CVLCore/Secrets/SecretReference.h"
#include "CVLCore/Vault/VaultExporter.h"
#include "CVLCore/Vault/VaultImporter.h"
#include "CVLTestSupport/Peers/SecretServiceSession.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

const Argon2id::Parameters kCheap{1, 8388608};
const std::string kPassword = "Round-Trip-Backup-4821";
const Date kNow = DateCoding::fromSecondsSinceReferenceDate(788918400);

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The session starts at the first call and is shared until the process ends; the test calls this
// only after skipReason has found nothing against it, and before it creates a store.
SecretServiceSession& keyring() {
  static SecretServiceSession session;
  return session;
}

template <class T>
std::vector<T> sorted(std::vector<T> records) {
  // Ids are the sort key because equality of lists goes by position: rows fetched as b, a and as
  // a, b would differ otherwise.
  std::sort(records.begin(), records.end(), [](const T& a, const T& b) { return a.id < b.id; });
  return records;
}

// Every record list of the vault, tombstones included, in id order.
VaultSnapshot contents(const AppDatabase& database) {
  VaultSnapshot snapshot =
      database.writer().read([](Database& db) { return VaultExporter::readRecords(db, true, kNow); });
  const auto order = [](auto& list) { list = sorted(list); };
  order(snapshot.hosts);
  order(snapshot.groups);
  order(snapshot.tags);
  order(snapshot.identities);
  order(snapshot.keys);
  order(snapshot.knownHosts);
  order(snapshot.snippets);
  order(snapshot.customThemes);
  order(snapshot.portForwards);
  order(snapshot.hostAuthorities);
  order(snapshot.cloudAccounts);
  order(snapshot.cloudHostLinks);
  return snapshot;
}

// A library with every kind of record and secret, on a database file and the real Secret Service.
TEST(VaultBackup, RestoresIntoAnEmptyProfileAndMergesIntoAFullOne) {
  if (auto reason = SecretServiceSession::skipReason()) GTEST_SKIP() << *reason;
  keyring();
  TemporaryDirectory folder("cvl-vault");
  const AppDatabase source = AppDatabase::openDatabase(folder / "source" / "corvelssh.sqlite");
  // The restored store below is given another name, to keep its items apart from these.
  KeychainSecretStore sourceSecrets("com.corvelssh.test.vault-source");

  const std::string hostPassword = SecretReference::newSecretReference();
  const std::string identityPassword = SecretReference::newSecretReference();
  const std::string privateKey = SecretReference::newSecretReference();
  const std::string cloudCredentials = SecretReference::newSecretReference();
  sourceSecrets.write(bytesOf("host-pw"), hostPassword, SecretOptions::standard());
  sourceSecrets.write(bytesOf("identity-pw"), identityPassword, SecretOptions::standard());
  // Bytes with a zero and 0xff check that a secret survives as raw data; cut at a zero or handled
  // as text it would come back different.
  sourceSecrets.write(Bytes{0, 1, 2, 0xff}, privateKey, SecretOptions::standard());
  sourceSecrets.write(bytesOf("{\"k\":1}"), cloudCredentials, SecretOptions::standard());
  // This reference is a constant and no record below points to it, so the export has to find the
  // secret without one.
  sourceSecrets.write(bytesOf("sk-ant"), AISecretReference::reference, SecretOptions::standard());

  Tag tag;
  tag.name = "prod";
  source.saveRecord(tag, kNow);
  HostGroup group;
  group.name = "servers";
  // The saved copy replaces the local one, since the host below refers to it by id.
  group = source.saveRecord(group, kNow);
  SSHKeyRecord key;
  key.name = "laptop";
  key.storage = "software";
  key.privateKeySecretRef = privateKey;
  key = source.saveRecord(key, kNow);
  Identity identity;
  identity.name = "deploy";
  identity.username = "deploy";
  identity.passwordSecretRef = identityPassword;
  identity = source.saveRecord(identity, kNow);
  SSHHost host;
  host.label = "web";
  host.address = "web.example";
  host.port = 2222;
  host.groupID = group.id;
  host.passwordSecretRef = hostPassword;
  host.keyID = key.id;
  host = source.saveRecord(host, kNow);
  PortForwardRule rule;
  rule.hostID = host.id;
  rule.kind = "local";
  rule.bindPort = 8080;
  rule.destinationHost = "localhost";
  rule.destinationPort = 80;
  source.saveRecord(rule, kNow);
  CloudAccount account;
  account.provider = "aws";
  account.credentialsSecretRef = cloudCredentials;
  source.saveRecord(account, kNow);
  Snippet snippet;
  snippet.name = "uptime";
  snippet.script = "uptime";
  source.saveRecord(snippet, kNow);
  AppSettings settings;
  settings.terminalFontSize = 15;
  source.saveSettings(settings, kNow);
  const PresentedHostKey presented("web.example", 2222, "ssh-ed25519",
                                   "AAAAC3NzaC1lZDI1NTE5AAAAIHh0dGhvc3RrZXlmb3J0ZXN0aW5nMDEyMzQ1Njc4");
  source.trustHostKey(presented, kNow);
  // Leaves a tombstone: an unlabelled host saved and then soft-deleted, which the comparison of
  // contents has to find on both sides.
  SSHHost gone = source.saveRecord(SSHHost(), kNow);
  source.softDeleteRecord<SSHHost>(gone.id, kNow);

  const VaultExport backup =
      VaultExporter::exportVault(source, sourceSecrets, kPassword, {false, true}, kCheap, kNow);
  // Host password, identity password, private key, cloud credentials and the AI secret make five.
  EXPECT_EQ(backup.report.secretCount, 5);
  EXPECT_EQ(backup.report.missingSecrets, 0);

  const AppDatabase restored = AppDatabase::openDatabase(folder / "restored" / "corvelssh.sqlite");
  KeychainSecretStore restoredSecrets("com.corvelssh.test.vault-restored");
  const VaultImportReport report = VaultImporter::importVault(
      backup.data, kPassword, restored, restoredSecrets, VaultImportMode::emptyVaultOnly,
      CorvelEnvelope::Limits::defaultLimits(), VaultSnapshotLimits::defaults());
  // Nothing was there before, so each exported record counts as an insert.
  EXPECT_EQ(report.inserted, backup.report.recordCount);
  EXPECT_EQ(report.secretsWritten, 5);
  EXPECT_EQ(contents(restored), contents(source));
  for (const std::string& reference : {hostPassword, identityPassword, privateKey, cloudCredentials,
                                       std::string(AISecretReference::reference)}) {
    EXPECT_EQ(restoredSecrets.read(reference), sourceSecrets.read(reference)) << reference;
  }

  // Merging the same file again writes nothing; a newer local edit survives.
  SSHHost edited = *restored.fetchRecord<SSHHost>(host.id);
  edited.label = "web (edited)";
  // Saved with the same kNow as the original, so the test passes in no later time for the edit.
  restored.saveRecord(edited, kNow);
  const VaultImportReport merged =
      VaultImporter::importVault(backup.data, kPassword, restored, restoredSecrets, VaultImportMode::merge,
                                 CorvelEnvelope::Limits::defaultLimits(), VaultSnapshotLimits::defaults());
  // Of the counts given here, the third takes the backup's whole record count and the last its
  // five secrets; the others stay zero.
  EXPECT_EQ(merged, (VaultImportReport{0, 0, backup.report.recordCount, 0, 5}));
  EXPECT_EQ(restored.fetchRecord<SSHHost>(host.id)->label, "web (edited)");
}

}  // namespace
}  // namespace cvl
