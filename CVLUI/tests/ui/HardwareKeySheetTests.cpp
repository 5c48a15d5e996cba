#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"
#include "CVLSSH/tests/unit/SecurityKeyTestSupport.h"
#include "CVLUI/Connection/ConnectFlow.h"
#include "CVLUI/Connection/ConnectionPlanner.h"
#include "CVLUI/Credentials/HardwareKeySheetView.h"
#include "CVLUI/Credentials/KeysView.h"
#include "CVLUI/tests/support/CredentialsFixture.h"
#include "CVLUI/tests/support/ScriptedPrompter.h"

namespace cvl {
namespace {

using namespace cvl::testing;

class HardwareKeySheetTest : public ::testing::Test, protected CredentialsFixture {
 protected:
  SSHKeyRecord enrolFromSheet(int algorithm) {
    model->securityKeys = authenticator.client;
    HardwareKeySheetView sheet(*model, HardwareKeySheet::generateSecurityKey);
    sheet.nameField()->setText("yubi");
    sheet.algorithmPicker()->setCurrentIndex(algorithm);
    EXPECT_FALSE(sheet.perform());
    EXPECT_TRUE(sheet.isWorking());
    EXPECT_TRUE(pumpUntil([&] { return !sheet.isWorking(); }));
    EXPECT_EQ(sheet.error(), std::nullopt);
    return sheet.stored().value_or(SSHKeyRecord());
  }

  SoftwareKeyFixture authenticator;
};

TEST_F(HardwareKeySheetTest, AKeyEnrolledFromTheSheetIsListedAndLogsIn) {
  CVL_REQUIRE_SSHD();
  for (int algorithm : {0, 1}) {
    const auto key = enrolFromSheet(algorithm);
    ASSERT_EQ(key.storage, "securityKey");
    EXPECT_EQ(key.keyType, algorithm == 0 ? SSHKeyType::ed25519 : SSHKeyType::ecdsa);
    EXPECT_TRUE(key.publicKey.starts_with(algorithm == 0 ? "sk-ssh-ed25519@openssh.com " : "sk-ecdsa-sha2-nistp256"));

    SshdServer server;
    server.addAuthorizedKey(key.publicKey);
    auto host = addHost("sk host", server.host(), server.username(), server.port());
    host.keyID = key.id;
    host = save(host);
    auto prompter = std::make_shared<ScriptedPrompter>();
    prompter->hostKeyAnswers = {HostKeyUserChoice::trust};
    const auto opened = ConnectFlow(model->transport(), database, secrets, model->securityKeys)
                            .open(ConnectionPlanner(database, secrets).plan(host.id), prompter);
    const auto result = opened.session->execute("echo through the key");
    EXPECT_EQ(result.exitStatus, 0) << server.log();
    opened.session->close();
    EXPECT_TRUE(prompter->passwords.empty());
  }
  ASSERT_TRUE(waitForKeys(2));
  KeysView keys(*model, state);
  EXPECT_EQ(keys.findChildren<QWidget*>("keyRow").size(), 2);
}

TEST_F(HardwareKeySheetTest, ImportsASecurityKeyFileAndRefusesOtherText) {
  const auto handle = authenticator.enrol();
  HardwareKeySheetView sheet(*model, HardwareKeySheet::importSecurityKey);
  sheet.keyFileField()->setPlainText(QString::fromStdString(read(makeKey("plain", "ed25519"))));
  EXPECT_FALSE(sheet.perform());
  EXPECT_EQ(sheet.error(), "This is not a security key file. Paste an OpenSSH id_ecdsa_sk or id_ed25519_sk file.");
  EXPECT_TRUE(sheet.keyFileField()->toPlainText().isEmpty());
  sheet.keyFileField()->setPlainText(QString::fromStdString(handle.keyFileText()));
  EXPECT_FALSE(sheet.perform());
  ASSERT_TRUE(pumpUntil([&] { return !sheet.isWorking(); }));
  ASSERT_TRUE(sheet.stored()) << sheet.error().value_or("").toStdString();
  EXPECT_EQ(sheet.stored()->publicKey, handle.publicKeyLine());
  EXPECT_EQ(sheet.stored()->storage, "securityKey");
  EXPECT_EQ(securityKeyHandle(*secrets->read(sheet.stored()->privateKeySecretRef)), handle);
}

TEST_F(HardwareKeySheetTest, UnavailableDevicesSaySo) {
  HardwareKeySheetView enclave(*model, HardwareKeySheet::generateSecureEnclave);
  EXPECT_EQ(enclave.error(), "This device has no Secure Enclave.");
  EXPECT_TRUE(enclave.actionButton()->isHidden());

  model->securityKeys = {};
  HardwareKeySheetView sheet(*model, HardwareKeySheet::generateSecurityKey);
  sheet.perform();
  ASSERT_TRUE(pumpUntil([&] { return !sheet.isWorking(); }));
  EXPECT_EQ(sheet.error(), "This device cannot reach security keys (iPad has no NFC reader and no USB access for apps).");
  EXPECT_EQ(secrets->count(), 0u);
}

}  // namespace
}  // namespace cvl
