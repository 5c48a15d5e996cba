#include <gtest/gtest.h>

#include <string>

#include "CVLBase/Date/Date.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Records/SSHHost.h"
#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLCore/Secrets/SecretReference.h"
#include "CVLUI/tests/support/SharedSecretService.h"
#include "CVLUIModel/Connection/HostSecrets.h"
#include "CVLUIModel/Credentials/KeyImport.h"
#include "CVLUIModel/Vault/VaultBackup.h"

namespace cvl {
namespace {

using testing::SharedSecretService;

// The label secret-tool shows for the item of that account, empty when there is none.
std::string labelOf(const std::string& service, const std::string& account) {
  const auto result = SharedSecretService::session()->run(
      {"secret-tool", "search", "--all", "--unlock", "service", service, "account", account});
  const auto found = result.standardOutput + result.standardError;
  const auto at = found.find("label = ");
  if (at == std::string::npos) return {};
  const auto start = at + 8;
  return found.substr(start, found.find('\n', start) - start);
}

TEST(SecretLabels, EachHostsAndKeysItemNamesWhatItIsForAndIsStillFoundByItsReference) {
  if (!SharedSecretService::session()) GTEST_SKIP() << *SecretServiceSession::skipReason();
  const std::string service = "com.corvelssh.tests.labels";
  auto store = SharedSecretService::store("labels");
  const auto database = AppDatabase::inMemoryDatabase();

  SSHHost web;
  web.label = "web";
  web.address = "10.0.0.5";
  web.username = "admin";
  web.proxyHost = "proxy.example";
  web.proxyUsername = "relay";
  SSHHost bare;
  bare.address = "db.example";
  database.saveRecord(web, Date::clock::now());
  database.saveRecord(bare, Date::clock::now());

  const auto saved = testing::offMainThread([&] {
    auto withPassword = replaceHostSecret(database, *store, web, &SSHHost::passwordSecretRef,
                                          SecretBytes(std::string_view("hunter2")));
    auto withProxy = replaceHostSecret(database, *store, withPassword, &SSHHost::proxyPasswordSecretRef,
                                       SecretBytes(std::string_view("relay-pass")));
    auto other = replaceHostSecret(database, *store, bare, &SSHHost::passwordSecretRef,
                                   SecretBytes(std::string_view("other")));
    NewKey key;
    key.name = "deploy";
    key.publicKey = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl";
    key.secret = SecretBytes(std::string_view("-----BEGIN OPENSSH PRIVATE KEY-----"));
    auto record = storeNewKey(database, *store, std::move(key), Date::clock::now());
    return std::tuple{withProxy, other, record};
  });
  const auto& [host, other, key] = saved;
  const std::pair<std::string, std::string> items[] = {
      {*host.passwordSecretRef, "CorvelSSH password of \u201Cweb\u201D (admin@10.0.0.5)"},
      {*host.proxyPasswordSecretRef, "CorvelSSH proxy password of \u201Cweb\u201D (relay@proxy.example)"},
      {*other.passwordSecretRef, "CorvelSSH password of \u201Cdb.example\u201D"},
      {key.privateKeySecretRef, "CorvelSSH private key \u201Cdeploy\u201D"},
  };
  for (const auto& [reference, label] : items) EXPECT_EQ(labelOf(service, reference), label);
  // Lookups go by service and account only, as before.
  EXPECT_EQ(testing::offMainThread([&] { return std::string(store->read(*host.passwordSecretRef)->text()); }),
            "hunter2");
  EXPECT_EQ(testing::offMainThread([&] { return store->options(*host.proxyPasswordSecretRef); }),
            SecretOptions::standard());
}

// A restore writes each secret under the label its record's editor gives it, not a generic one.
TEST(SecretLabels, ARestoredBackupLabelsEachItemAfterTheRecordNamingIt) {
  if (!SharedSecretService::session()) GTEST_SKIP() << *SecretServiceSession::skipReason();
  const std::string service = "com.corvelssh.tests.restore-labels";
  auto store = SharedSecretService::store("restore-labels");
  const auto source = AppDatabase::inMemoryDatabase();
  InMemorySecretStore sourceSecrets;
  const auto secret = [&](std::string_view text) {
    const std::string reference = SecretReference::newSecretReference();
    sourceSecrets.write(SecretBytes(text).view(), reference, SecretOptions::standard());
    return reference;
  };
  SSHHost web;
  web.label = "web";
  web.address = "10.0.0.5";
  web.username = "admin";
  web.passwordSecretRef = secret("hunter2");
  web.proxyHost = "proxy.example";
  web.proxyPasswordSecretRef = secret("relay-pass");
  Identity ops;
  ops.name = "ops";
  ops.username = "ops";
  ops.passwordSecretRef = secret("ops-pass");
  const SSHKeyRecord key(UUID(), "deploy", SSHKeyType::ed25519,
                         "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl",
                         secret("-----BEGIN OPENSSH PRIVATE KEY-----"), false, false, SSHKeyStorage::software, false,
                         Date::clock::now(), 0, std::nullopt);
  source.saveRecord(web, Date::clock::now());
  source.saveRecord(ops, Date::clock::now());
  source.saveRecord(key, Date::clock::now());

  const SecretBytes password(std::string_view("correct horse battery staple"));
  const VaultExport backup = VaultBackup::exportVault(source, sourceSecrets, password, false);
  const auto target = AppDatabase::inMemoryDatabase();
  const auto report =
      testing::offMainThread([&] { return VaultBackup::restore(backup.data, password, target, *store, false); });
  EXPECT_EQ(report.secretsWritten, 4U);
  const std::pair<std::string, std::string> items[] = {
      {*web.passwordSecretRef, "CorvelSSH password of \u201Cweb\u201D (admin@10.0.0.5)"},
      {*web.proxyPasswordSecretRef, "CorvelSSH proxy password of \u201Cweb\u201D (proxy.example)"},
      {*ops.passwordSecretRef, "CorvelSSH password of identity \u201Cops\u201D"},
      {key.privateKeySecretRef, "CorvelSSH private key \u201C" "deploy\u201D"},
  };
  for (const auto& [reference, label] : items) EXPECT_EQ(labelOf(service, reference), label);
  EXPECT_EQ(testing::offMainThread([&] { return std::string(store->read(*ops.passwordSecretRef)->text()); }),
            "ops-pass");
}

}  // namespace
}  // namespace cvl
