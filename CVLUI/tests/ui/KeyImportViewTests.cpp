#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <filesystem>

#include "CVLSSH/Keys/SSHPublicKey.h"
#include "CVLUI/Credentials/KeyCertificateViews.h"
#include "CVLUI/Credentials/KeyImportView.h"
#include "CVLUI/tests/support/CredentialsFixture.h"
#include "CVLUI/tests/support/WaitForDone.h"
#include "CVLUIModel/Credentials/KeyImport.h"
#include "CVLUIModel/Text/ErrorText.h"

namespace cvl {
namespace {

using namespace cvl::testing;

struct KeyFile {
  std::string type;
  std::string format;  // ssh-keygen -m; empty for the OpenSSH format
  bool encrypted;
  bool publicFileBeside;
};

std::string describe(const ::testing::TestParamInfo<KeyFile>& info) {
  const auto& file = info.param;
  return file.type + (file.format.empty() ? "OpenSSH" : file.format) + (file.encrypted ? "Encrypted" : "Plain") +
         (file.publicFileBeside ? "WithPub" : "Alone");
}

class KeyImportViewFiles : public ::testing::TestWithParam<KeyFile>, protected CredentialsFixture {};

// A key as ssh-keygen writes it, chosen as a file (its .pub found beside it) or pasted alone.
TEST_P(KeyImportViewFiles, ImportsTheKeyWithItsPublicLineAndPassphraseFlag) {
  const auto& file = GetParam();
  const auto path = makeKey("id_" + file.type, file.type, file.encrypted ? "pass phrase" : "", file.format);
  const auto publicLine = firstLine(read(path.string() + ".pub"));
  const auto privateText = read(path);
  KeyImportView view(*model);
  if (file.publicFileBeside) {
    view.loadPrivateKeyFile(path);
    EXPECT_EQ(view.nameField()->text().toStdString(), path.filename().string());
  } else {
    std::filesystem::remove(path.string() + ".pub");
    view.privateKeyField()->setPlainText(QString::fromStdString(privateText));
  }
  const bool needsPublicLine = !file.format.empty() && !file.publicFileBeside;
  ASSERT_EQ(testing::waitForDone([&](auto done) { view.importKey(std::move(done)); }), !needsPublicLine)
      << view.error().value_or("").toStdString();
  if (needsPublicLine) {
    EXPECT_EQ(view.error(), "For this key format, also paste the public key (the .pub file).");
    EXPECT_EQ(secrets->count(), 0u);
    view.publicKeyField()->setPlainText(QString::fromStdString(publicLine));
    ASSERT_TRUE(testing::waitForDone([&](auto done) { view.importKey(std::move(done)); }))
        << view.error().value_or("").toStdString();
  }
  ASSERT_TRUE(view.imported());
  const auto& key = *view.imported();
  EXPECT_EQ(SSHPublicKey::parseLine(key.publicKey).blob, SSHPublicKey::parseLine(publicLine).blob);
  EXPECT_EQ(key.hasPassphrase, file.encrypted);
  EXPECT_EQ(rawValue(key.keyType), file.type);
  EXPECT_EQ(key.storage, "software");
  EXPECT_EQ(secrets->read(key.privateKeySecretRef)->text(), privateText);
  EXPECT_TRUE(view.privateKeyField()->toPlainText().isEmpty());
  ASSERT_TRUE(waitForKeys(1));
  EXPECT_EQ(model->library().keys.front().id, key.id);
}

INSTANTIATE_TEST_SUITE_P(
    SSHKeygenFiles, KeyImportViewFiles,
    ::testing::Values(KeyFile{"ed25519", "", false, true}, KeyFile{"ed25519", "", true, false},
                      KeyFile{"ecdsa", "", false, false}, KeyFile{"ecdsa", "", true, true},
                      KeyFile{"rsa", "", false, true}, KeyFile{"rsa", "", true, false},
                      KeyFile{"rsa", "PEM", false, true}, KeyFile{"rsa", "PEM", true, false},
                      KeyFile{"ecdsa", "PEM", false, false}, KeyFile{"ecdsa", "PEM", true, true},
                      KeyFile{"rsa", "PKCS8", false, false}, KeyFile{"rsa", "PKCS8", true, true},
                      KeyFile{"ecdsa", "PKCS8", false, true}, KeyFile{"ecdsa", "PKCS8", true, false}),
    describe);

class KeyImportViewTest : public ::testing::Test, protected CredentialsFixture {};

TEST_F(KeyImportViewTest, BadInputsShowTheirSentenceAndStoreNothing) {
  const auto ed25519 = makeKey("ed", "ed25519");
  const auto other = makeKey("other", "ed25519");
  const auto pem = makeKey("pem", "rsa", "", "PEM");
  const struct {
    std::string privateKey;
    std::string publicKey;
    std::string sentence;
  } cases[] = {
      {"", "", "Paste a private key first."},
      {" \n\t\n", "", "Paste a private key first."},
      {std::string(70000, 'A'), "", "The key text is too large."},
      {"hello world", "", "This is not an OpenSSH or PEM private key."},
      {"-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----\n", "",
       "The private key is damaged or incomplete."},
      {"-----BEGIN RSA PRIVATE KEY-----\n!!!!\n-----END RSA PRIVATE KEY-----\n", "",
       "The private key is damaged or incomplete."},
      {read(pem), "", "For this key format, also paste the public key (the .pub file)."},
      {read(pem), "ssh-rsa !!!", "The public key is not valid."},
      {read(pem), read(ed25519.string() + ".pub"), "The public key is not valid."},
      {read(ed25519), read(other.string() + ".pub"), "The public key is not valid."},
      {"-----BEGIN DSA PRIVATE KEY-----\nMIIBuwIBAAKBgQ==\n-----END DSA PRIVATE KEY-----\n",
       "ssh-dss AAAAB3NzaC1kc3M= old", "Keys of type ssh-dss are not supported yet."},
  };
  for (const auto& bad : cases) {
    KeyImportView view(*model);
    view.privateKeyField()->setPlainText(QString::fromStdString(bad.privateKey));
    view.publicKeyField()->setPlainText(QString::fromStdString(bad.publicKey));
    EXPECT_FALSE(testing::waitForDone([&](auto done) { view.importKey(std::move(done)); })) << bad.sentence;
    EXPECT_EQ(view.error().value_or("").toStdString(), bad.sentence);
  }
  EXPECT_EQ(secrets->count(), 0u);
  EXPECT_TRUE(database.fetchRecords<SSHKeyRecord>().empty());
}

TEST_F(KeyImportViewTest, ACertificateIsStoredWithTheKeyOnlyWhenItCertifiesIt) {
  const auto key = makeKey("user", "ed25519");
  const auto other = makeKey("other", "ed25519");
  const auto ca = makeKey("ca", "ed25519");
  const auto own = certify(key, ca, {"-I", "user", "-n", "user"});
  const auto foreign = certify(other, ca, {"-I", "other", "-n", "user"});
  KeyImportView view(*model);
  view.loadPrivateKeyFile(key);
  view.certificateSection()->setCertificate(QString::fromStdString(foreign));
  EXPECT_FALSE(testing::waitForDone([&](auto done) { view.importKey(std::move(done)); }));
  EXPECT_EQ(view.error(), "The certificate was issued for another key.");
  EXPECT_EQ(secrets->count(), 0u);
  view.certificateSection()->setCertificate(QString::fromStdString("\n" + own + "\n"));
  ASSERT_TRUE(testing::waitForDone([&](auto done) { view.importKey(std::move(done)); }));
  EXPECT_EQ(view.imported()->certificate, own);
}

TEST_F(KeyImportViewTest, TheCertificateFieldLoadsFilesTrimmedAndKeepsItsLastError) {
  const auto ca = makeKey("ca", "ed25519");
  const auto key = makeKey("user", "ed25519");
  const auto certificate = certify(key, ca, {"-I", "user", "-n", "user"});
  const auto padded = folder.writeFile("padded-cert.pub", "\n\n" + certificate + "\n\n");
  const auto large = folder.writeFile("large", std::string(65537, 'a'));
  KeyImportCertificateSection section;
  section.setCertificate("typed text");
  section.importFile(large);
  EXPECT_EQ(section.certificate(), "typed text");
  EXPECT_EQ(section.error(), "The certificate is damaged or incomplete.");
  section.importFile(padded);
  EXPECT_EQ(section.certificate().toStdString(), certificate);
  EXPECT_EQ(section.error(), "The certificate is damaged or incomplete.");
  section.importFile(folder / "missing");
  EXPECT_TRUE(section.error()->contains("missing"));
  EXPECT_EQ(section.certificate().toStdString(), certificate);
  section.importFile(folder.writeFile("blank", " \n\n"));
  EXPECT_TRUE(section.certificate().isEmpty());
}

TEST(KeyImportErrorText, EveryCaseHasItsSentence) {
  const std::pair<std::exception_ptr, std::string> cases[] = {
      {std::make_exception_ptr(KeyImportError::unsupportedKeyType("ssh-dss")), "Keys of type ssh-dss are not supported yet."},
      {std::make_exception_ptr(KeyImportError::empty()), "Paste a private key first."},
      {std::make_exception_ptr(KeyImportError::tooLarge()), "The key text is too large."},
      {std::make_exception_ptr(KeyImportError::unrecognizedFormat()), "This is not an OpenSSH or PEM private key."},
      {std::make_exception_ptr(KeyImportError::malformed()), "The private key is damaged or incomplete."},
      {std::make_exception_ptr(KeyImportError::publicKeyRequired()),
       "For this key format, also paste the public key (the .pub file)."},
      {std::make_exception_ptr(KeyImportError::invalidPublicKey()), "The public key is not valid."},
      {std::make_exception_ptr(HardwareKeyImportError::notASecurityKeyFile()),
       "This is not a security key file. Paste an OpenSSH id_ecdsa_sk or id_ed25519_sk file."},
      {std::make_exception_ptr(HardwareKeyImportError::secureEnclaveUnavailable()), "This computer has no TPM."},
      {std::make_exception_ptr(HardwareKeyImportError::securityKeysUnavailable()),
       "This device cannot reach security keys (iPad has no NFC reader and no USB access for apps)."},
  };
  for (const auto& [error, sentence] : cases) EXPECT_EQ(ErrorText::credentialsMessage(error), sentence);
}

}  // namespace
}  // namespace cvl
