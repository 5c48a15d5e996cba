#include <gtest/gtest.h>

#include "CVLBase/Core/Encoding.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Trust/KeyCertificates.h"
#include "CVLCore/tests/unit/CertificateBuilder.h"

namespace cvl {
namespace {

const Date t0 = DateCoding::fromMillisecondsSince1970(1750000000000);

using Case = KeyCertificateError::Case;

class KeyCertificatesTest : public ::testing::Test {
 protected:
  KeyCertificatesTest() {
    builder.kind = 1;
    builder.principals = {"deploy"};
    key = SSHKeyRecord(UUID(), "deploy key", SSHKeyType::ed25519,
                       "ssh-ed25519 " + base64Encode(builder.subjectBlob()) + " me@laptop", "ref", false,
                       false, SSHKeyStorage::software, false, t0, 0, std::nullopt);
    key = database.saveRecord(key, t0);
  }

  std::optional<KeyCertificateError> attachError(const std::optional<std::string>& text) {
    try {
      setKeyCertificate(database, key.id, text, t0);
      return std::nullopt;
    } catch (const KeyCertificateError& error) {
      return error;
    }
  }
  SSHKeyRecord stored() { return *database.fetchRecord<SSHKeyRecord>(key.id); }

  AppDatabase database = AppDatabase::inMemoryDatabase();
  test::CertificateBuilder builder;
  SSHKeyRecord key;
};

TEST_F(KeyCertificatesTest, AttachesCanonicalLine) {
  auto canonical = builder.line("my cert");
  auto pasted = builder.type + "    " + canonical.substr(builder.type.size() + 1) + "\n";
  EXPECT_EQ(certificateLine(key, pasted), canonical);
  setKeyCertificate(database, key.id, pasted, t0 + std::chrono::seconds(1));
  EXPECT_EQ(stored().certificate, canonical);
  EXPECT_EQ(stored().version, 2u);
  EXPECT_EQ(stored().updatedAt, t0 + std::chrono::seconds(1));
  setKeyCertificate(database, key.id, pasted, t0);
  EXPECT_EQ(stored().certificate, canonical);
  EXPECT_EQ(stored().version, 3u);
  EXPECT_EQ(parsedCertificate(stored())->comment, "my cert");

  setKeyCertificate(database, key.id, std::string(" \n \n"), t0);
  EXPECT_EQ(stored().certificate, std::nullopt);
  EXPECT_EQ(stored().version, 4u);
  setKeyCertificate(database, key.id, canonical, t0);
  setKeyCertificate(database, key.id, std::nullopt, t0);
  EXPECT_EQ(stored().certificate, std::nullopt);
}

TEST_F(KeyCertificatesTest, AcceptsExpiredAndPrincipalLessCertificates) {
  builder.validBefore = 1;
  builder.principals.clear();
  EXPECT_EQ(attachError(builder.line()), std::nullopt);
}

TEST_F(KeyCertificatesTest, Refusals) {
  auto sentence = [](const std::optional<KeyCertificateError>& error) {
    return error ? std::string(error->what()) : std::string("attached");
  };
  EXPECT_EQ(sentence(attachError(std::string("ssh-ed25519 AAAA"))),
            "This is not an OpenSSH certificate. Paste the contents of the -cert.pub file.");
  EXPECT_EQ(sentence(attachError(builder.type + " AAAA")), "The certificate is damaged or incomplete.");
  auto unsupported = builder;
  unsupported.type = "ssh-dss-cert-v01@openssh.com";
  EXPECT_EQ(sentence(attachError(unsupported.line())),
            "Certificates of type ssh-dss-cert-v01@openssh.com are not supported.");

  auto other = test::CertificateBuilder();
  other.kind = 1;
  EXPECT_EQ(attachError(other.line())->errorCase(), Case::keyMismatch);
  EXPECT_EQ(sentence(attachError(other.line())), "The certificate was issued for another key.");
  builder.kind = 2;
  EXPECT_EQ(sentence(attachError(builder.line())), "This is a host certificate, not a user certificate.");
  EXPECT_EQ(stored().version, 1u);

  database.softDeleteRecord<SSHKeyRecord>(key.id, t0);
  EXPECT_EQ(sentence(attachError(std::string("garbage"))), "This key no longer exists.");
}

TEST_F(KeyCertificatesTest, ParsedCertificate) {
  EXPECT_EQ(parsedCertificate(key), std::nullopt);
  key.certificate = "";
  EXPECT_EQ(parsedCertificate(key), std::nullopt);
  key.certificate = "garbage";
  EXPECT_EQ(parsedCertificate(key), std::nullopt);
  key.certificate = builder.line();
  ASSERT_TRUE(parsedCertificate(key));
  EXPECT_EQ(parsedCertificate(key)->principals, std::vector<std::string>{"deploy"});
}

}  // namespace
}  // namespace cvl
