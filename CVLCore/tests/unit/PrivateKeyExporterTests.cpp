#include <gtest/gtest.h>

#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLCore/Secrets/SecretReference.h"
#include "CVLCore/Vault/PrivateKeyExporter.h"

namespace cvl {
namespace {

using Case = PrivateKeyExporter::Error::Case;
const Date kNow = DateCoding::fromSecondsSinceReferenceDate(788918400);

SSHKeyRecord keyNamed(std::string name, SSHKeyType type, std::string storage = "software") {
  SSHKeyRecord key;
  key.name = std::move(name);
  key.keyType = type;
  key.storage = std::move(storage);
  key.privateKeySecretRef = SecretReference::newSecretReference();
  return key;
}

TEST(PrivateKeyExporter, ReturnsTheStoredTextOrTheReason) {
  const AppDatabase database = AppDatabase::inMemoryDatabase();
  InMemorySecretStore secrets;
  const std::string pem =
      "-----BEGIN OPENSSH PRIVATE KEY-----\r\nb3Blbg==\r\n-----END OPENSSH PRIVATE KEY-----\r\n";
  const auto software = database.saveRecord(keyNamed("laptop", SSHKeyType::ed25519), kNow);
  secrets.write(Bytes(pem.begin(), pem.end()), software.privateKeySecretRef, SecretOptions::standard());
  const auto securityKey = database.saveRecord(keyNamed("yubikey", SSHKeyType::ecdsa, "securityKey"), kNow);
  secrets.write(Bytes{'s', 'k'}, securityKey.privateKeySecretRef, SecretOptions::standard());
  const auto enclave = database.saveRecord(keyNamed("enclave", SSHKeyType::ecdsa, "secureEnclave"), kNow);
  secrets.write(Bytes{'x'}, enclave.privateKeySecretRef, SecretOptions::standard());
  const auto binary = database.saveRecord(keyNamed("binary", SSHKeyType::rsa), kNow);
  secrets.write(Bytes{0xff, 0xfe}, binary.privateKeySecretRef, SecretOptions::standard());
  const auto missing = database.saveRecord(keyNamed("missing", SSHKeyType::rsa), kNow);
  const auto deleted = database.saveRecord(keyNamed("deleted", SSHKeyType::rsa), kNow);
  secrets.write(Bytes{'d'}, deleted.privateKeySecretRef, SecretOptions::standard());
  database.softDeleteRecord<SSHKeyRecord>(deleted.id, kNow);

  EXPECT_EQ(PrivateKeyExporter::exportPrivateKey(software.id, database, secrets).text(), pem);
  EXPECT_EQ(PrivateKeyExporter::exportPrivateKey(securityKey.id, database, secrets).text(), "sk");
  const std::pair<UUID, Case> failures[] = {
      {enclave.id, Case::notExportable}, {binary.id, Case::notText},  {missing.id, Case::secretMissing},
      {deleted.id, Case::keyNotFound},   {UUID(), Case::keyNotFound},
  };
  for (const auto& [id, expected] : failures) {
    try {
      PrivateKeyExporter::exportPrivateKey(id, database, secrets);
      ADD_FAILURE() << id.uuidString();
    } catch (const PrivateKeyExporter::Error& error) {
      EXPECT_EQ(error.errorCase(), expected) << id.uuidString();
    }
  }
}

TEST(PrivateKeyExporter, SuggestsFileNames) {
  EXPECT_EQ(PrivateKeyExporter::suggestedFileName(keyNamed("Work Laptop (2024)", SSHKeyType::ed25519)),
            "id_ed25519_work_laptop__2024");
  EXPECT_EQ(PrivateKeyExporter::suggestedFileName(keyNamed("!!! ---", SSHKeyType::rsa)), "id_rsa");
  EXPECT_EQ(PrivateKeyExporter::suggestedFileName(keyNamed("Clé Ünïcode", SSHKeyType::ecdsa)),
            "id_ecdsa_clé_ünïcode");
}

}  // namespace
}  // namespace cvl
