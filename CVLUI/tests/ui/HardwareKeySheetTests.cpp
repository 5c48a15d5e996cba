/*
 * Tests the sheet that creates or imports hardware-held keys, with a software security key and an
 * emulated TPM in place of devices. A test fills in the fields, calls perform, pumps the event
 * loop until isWorking is false and then reads either error or stored. Keys made this way are used
 * for real logins to an sshd through ConnectFlow. In the TPM test the owner's answer is needed on
 * the main thread, so the connection runs on a worker while the test keeps pumping events.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <atomic>
#include <thread>

#include "CVLBase/Core/Encoding.h"
#include "CVLSSH/Keys/DeviceOwnerConfirmation.h"
#include "CVLSSH/Keys/SSHPublicKey.h"
#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"
#include "CVLSSH/tests/unit/SecurityKeyTestSupport.h"
#include "CVLTestSupport/Peers/SwtpmServer.h"
#include "CVLUI/Credentials/HardwareKeySheetView.h"
#include "CVLUI/Credentials/KeysView.h"
#include "CVLUI/tests/support/CredentialsFixture.h"
#include "CVLUI/tests/support/ScriptedPrompter.h"
#include "CVLUIModel/Connection/ConnectFlow.h"
#include "CVLUIModel/Connection/ConnectionPlanner.h"
#include "CVLUIModel/Connection/LazyHardwareSigner.h"
#include "CVLUIModel/Lock/AppLock.h"
#include "CVLUIModel/Text/ErrorText.h"

namespace cvl {
namespace {

using namespace cvl::testing;

class HardwareKeySheetTest : public ::testing::Test, protected CredentialsFixture {
 protected:
  // The algorithm is an index into the picker: 0 gives an ed25519 key, 1 an ecdsa key.
  SSHKeyRecord enrolFromSheet(int algorithm) {
    model->securityKeys = authenticator.client;
    HardwareKeySheetView sheet(*model, HardwareKeySheet::generateSecurityKey);
    sheet.nameField()->setText("yubi");
    sheet.algorithmPicker()->setCurrentIndex(algorithm);
    // False here means that the work has started but is not finished; the result comes later
    // through error or stored.
    EXPECT_FALSE(sheet.perform());
    EXPECT_TRUE(sheet.isWorking());
    EXPECT_TRUE(pumpUntil([&] { return !sheet.isWorking(); }));
    EXPECT_EQ(sheet.error(), std::nullopt);
    // With nothing stored the caller gets an empty record and fails on its storage check, instead
    // of reading an empty optional.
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
    // Continues with the record that save returns, and the plan below is looked up by its id.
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
  // An ordinary private key is refused at once, with no work to wait for. The field is emptied as
  // well, so the pasted private key does not stay on screen.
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
  // Decoding the stored secret must give back the enrolled handle, so nothing was lost between the
  // pasted text and the store.
  EXPECT_EQ(securityKeyHandle(*secrets->read(sheet.stored()->privateKeySecretRef)), handle);
}

TEST_F(HardwareKeySheetTest, ATPMKeyMadeInTheSheetAsksTheOwnerLogsInAndIsRefusedElsewhere) {
  CVL_REQUIRE_SSHD();
  if (auto reason = SwtpmServer::skipReason()) GTEST_SKIP() << *reason;
  SwtpmServer tpm;
  // Held in an optional so that emplace can later switch to another emulator; it destroys the old
  // selection before making the new one.
  std::optional<SwtpmServer::Selected> selected(std::in_place, tpm);
  std::vector<std::string> asked;
  model->lock().askConfirmation = [&](const std::string& reason, std::function<void(bool)> answer) {
    asked.push_back(reason);
    answer(true);
  };
  model->lock().confirmTPMKeyUse();
  // A failed ASSERT returns from the test early, so a destructor clears the process-wide
  // confirmation hook. Being declared after asked, it runs before asked is destroyed.
  struct Uninstall {
    ~Uninstall() { DeviceOwnerConfirmation::install({}); }
  } uninstall;

  HardwareKeySheetView sheet(*model, HardwareKeySheet::generateSecureEnclave);
  EXPECT_EQ(sheet.windowTitle(), "New TPM Key");
  // The sheet is busy as soon as it is built, so the test waits once before touching the fields
  // and again after perform.
  ASSERT_TRUE(pumpUntil([&] { return !sheet.isWorking(); }));
  ASSERT_EQ(sheet.error(), std::nullopt) << tpm.log();
  sheet.nameField()->setText("laptop tpm");
  sheet.verificationToggle()->setChecked(true);
  EXPECT_FALSE(sheet.perform());
  ASSERT_TRUE(pumpUntil([&] { return !sheet.isWorking(); }));
  ASSERT_TRUE(sheet.stored()) << sheet.error().value_or("").toStdString();
  const auto key = *sheet.stored();
  EXPECT_EQ(key.storage, "secureEnclave");
  EXPECT_EQ(key.keyType, SSHKeyType::ecdsa);
  EXPECT_TRUE(key.userVerification);
  EXPECT_TRUE(key.publicKey.starts_with("ecdsa-sha2-nistp256 ")) << key.publicKey;
  // The secret is the key's wrapped blobs as text; no private key is in it.
  EXPECT_TRUE(base64Decode(secrets->read(key.privateKeySecretRef)->text()).has_value());

  SshdServer server;
  server.addAuthorizedKey(key.publicKey);
  auto host = addHost("tpm host", server.host(), server.username(), server.port());
  host.keyID = key.id;
  host = save(host);
  // Signing waits for the owner's answer on the main thread, so the connection runs on a worker.
  std::atomic<bool> done = false;
  std::string output;
  std::thread worker([&] {
    // An exception leaving a thread function would terminate the process. Its message goes into
    // output instead, where the comparison below shows it.
    try {
      auto prompter = std::make_shared<ScriptedPrompter>();
      prompter->hostKeyAnswers = {HostKeyUserChoice::trust};
      const auto opened = ConnectFlow(model->transport(), database, secrets, model->securityKeys)
                              .open(ConnectionPlanner(database, secrets).plan(host.id), prompter);
      output = stringFromBytes(opened.session->execute("echo through the tpm").output);
      opened.session->close();
    } catch (const std::exception& error) {
      output = error.what();
    }
    done = true;
  });
  // Pumping must come before join: the worker waits for an answer given on this thread, and
  // joining first would block both. A failed ASSERT would return with the thread still joinable,
  // which terminates the process, so this is an EXPECT. Reading output without a lock is fine
  // after the join.
  EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(output, "through the tpm\n") << server.log();
  // Exactly one question for the login, naming the key by the name given in the sheet.
  EXPECT_EQ(asked, std::vector<std::string>{"Sign in with laptop tpm"});

  // The same stored key on another computer's TPM.
  SwtpmServer other;
  selected.emplace(other);
  // The public key and the secret are the same as before and only the selected TPM differs, so the
  // refusal comes from the TPM that holds the key.
  LazyHardwareSigner elsewhere(key.name, SSHPublicKey::parseLine(key.publicKey).blob,
                               SSHKeyStorage::secureEnclave, *secrets->read(key.privateKeySecretRef), {});
  try {
    elsewhere.sign(Bytes{1}, {});
    ADD_FAILURE() << "another TPM signed";
  } catch (const HardwareKeyError& error) {
    EXPECT_EQ(
        ErrorText::message(error),
        "This key was made in another computer's TPM, or in this one before it was cleared, and works only "
        "there. Create a new TPM key on this computer.");
  }
}

TEST_F(HardwareKeySheetTest, UnavailableDevicesSaySo) {
  {
    // The selection lasts for this block alone. The message shows the path without its "device:"
    // prefix.
    SwtpmServer::Selected noTPM("device:/nonexistent/tpmrm0");
    HardwareKeySheetView enclave(*model, HardwareKeySheet::generateSecureEnclave);
    ASSERT_TRUE(pumpUntil([&] { return !enclave.isWorking(); }));
    EXPECT_EQ(
        enclave.error(),
        "This computer has no TPM that CorvelSSH can reach (/nonexistent/tpmrm0). Turn the TPM on in the "
        "firmware settings, or use a software key or a security key.");
    // isHidden looks at the button's own state. isVisible would be false anyway, since the sheet
    // itself is not shown.
    EXPECT_TRUE(enclave.actionButton()->isHidden());
  }

  model->securityKeys = {};
  HardwareKeySheetView sheet(*model, HardwareKeySheet::generateSecurityKey);
  sheet.perform();
  ASSERT_TRUE(pumpUntil([&] { return !sheet.isWorking(); }));
  EXPECT_EQ(sheet.error(), "This device cannot reach security keys (iPad has no NFC reader and no USB access for apps).");
  // Covers both halves: neither the missing TPM nor the missing security key support may leave a
  // secret behind.
  EXPECT_EQ(secrets->count(), 0u);
}

}  // namespace
}  // namespace cvl
