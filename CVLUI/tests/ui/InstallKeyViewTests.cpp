#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"
#include "CVLUI/Credentials/InstallKeyView.h"
#include "CVLUI/tests/support/CredentialsFixture.h"
#include "CVLUI/tests/support/ScriptedPrompter.h"
#include "CVLUIModel/Connection/ConnectFlow.h"
#include "CVLUIModel/Connection/ConnectionPlanner.h"
#include "CVLUIModel/Connection/HostRunJob.h"

namespace cvl {
namespace {

using namespace cvl::testing;

class InstallKeyViewTest : public ::testing::Test, protected CredentialsFixture {
 protected:
  void SetUp() override {
    CVL_REQUIRE_SSHD();
    server = std::make_unique<SshdServer>();
    auto host = addHost("web", server->host(), server->username(), server->port());
    host.passwordSecretRef = storeSecret(server->password());
    host.identityID = addIdentity("ops", server->username()).id;
    host = save(host);
    hostID = host.id;
    // The host key is trusted once, so the install asks nothing.
    auto prompter = std::make_shared<ScriptedPrompter>();
    prompter->hostKeyAnswers = {HostKeyUserChoice::trust};
    ConnectFlow(model->transport(), database, secrets, SecurityKeyClient{})
        .open(ConnectionPlanner(database, secrets).plan(hostID), prompter)
        .session->close();
    keyFile = makeKey("laptop", "ed25519");
    key = storeKeyFile(keyFile, "laptop");
    ASSERT_TRUE(pumpUntil([&] { return model->library().hosts.size() == 1; }));
  }

  // Logs in with the key file alone, as ssh does in scripts.
  CommandResult loginWithKey() const {
    return runCommand({"ssh", "-i", keyFile.string(), "-o", "BatchMode=yes", "-o", "IdentitiesOnly=yes", "-o",
                       "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-p",
                       std::to_string(server->port()), server->username() + "@" + server->host(), "echo signed-in"});
  }

  QString resultText(InstallKeyView& view) const { return labelText(view.findChild<QWidget*>("resultRow")); }

  void installAndWait(InstallKeyView& view) {
    view.setHostID(hostID);
    ASSERT_TRUE(view.confirmButton()->isEnabled());
    view.install();
    ASSERT_TRUE(view.job());
    EXPECT_FALSE(view.hostPicker()->isEnabled());
    ASSERT_TRUE(pumpUntil([&] { return !view.job()->isRunning(); }, std::chrono::seconds(120)));
  }

  std::unique_ptr<SshdServer> server;
  UUID hostID;
  std::filesystem::path keyFile;
  SSHKeyRecord key;
};

TEST_F(InstallKeyViewTest, InstallsTheKeySoThatItLogsInThenOffersItForTheHost) {
  EXPECT_NE(loginWithKey().exitCode, 0);
  InstallKeyView view(*model, key);
  EXPECT_EQ(view.findChild<QLabel*>("keyName")->text(), "laptop");
  EXPECT_FALSE(view.confirmButton()->isEnabled());
  installAndWait(view);
  EXPECT_EQ(resultText(view), "The key was added.");
  EXPECT_EQ(view.cancelButton()->text(), "Done");
  EXPECT_TRUE(view.confirmButton()->isHidden());
  const auto login = loginWithKey();
  EXPECT_EQ(login.exitCode, 0) << login.standardError << server->log();
  EXPECT_EQ(login.standardOutput, "signed-in\n");
  view.show();
  settle();
  saveScreenshot(view, "install-key-added");

  auto* useKey = view.findChild<QPushButton*>("useKey");
  ASSERT_NE(useKey, nullptr);
  EXPECT_EQ(useKey->text(), "Use This Key for the Host");
  const auto before = *database.fetchRecord<SSHHost>(hostID);
  view.useKeyForHost();
  EXPECT_TRUE(view.keySetOnHost());
  auto after = *database.fetchRecord<SSHHost>(hostID);
  EXPECT_EQ(after.keyID, key.id);
  after.keyID = before.keyID;
  after.version = before.version;
  after.updatedAt = before.updatedAt;
  EXPECT_EQ(after, before);
  // Once the library follows, the row still says that the host uses the key.
  ASSERT_TRUE(pumpUntil([&] {
    for (const auto& host : model->library().hosts)
      if (host.id == hostID) return host.keyID == key.id;
    return false;
  }));
  settle();
  useKey = view.findChild<QPushButton*>("useKey");
  ASSERT_NE(useKey, nullptr) << "the row went without a word";
  EXPECT_EQ(useKey->text(), "Host Uses This Key");
  EXPECT_FALSE(useKey->isEnabled());

  // A second install finds the line and changes nothing.
  InstallKeyView again(*model, key);
  installAndWait(again);
  EXPECT_EQ(resultText(again), "The key was already installed; nothing changed.");
  EXPECT_EQ(again.findChild<QPushButton*>("useKey"), nullptr);
}

TEST_F(InstallKeyViewTest, UsingTheKeyKeepsAChangeMadeMeanwhile) {
  InstallKeyView view(*model, key);
  installAndWait(view);
  // Sync or another window renames the host after the sheet read it.
  auto changed = *database.fetchRecord<SSHHost>(hostID);
  changed.label = "web (renamed)";
  save(changed);
  view.useKeyForHost();
  const auto stored = *database.fetchRecord<SSHHost>(hostID);
  EXPECT_EQ(stored.label, "web (renamed)");
  EXPECT_EQ(stored.keyID, key.id);
}

TEST_F(InstallKeyViewTest, PickerOffersOnlySSHHostsAndADamagedKeyStartsNothing) {
  auto telnet = addHost("switch", "10.0.0.2");
  telnet.connectionKind = "telnet";
  save(telnet);
  auto mosh = addHost("mosh box", "10.0.0.3");
  mosh.connectionKind = "mosh";
  save(mosh);
  auto unknown = addHost("future", "10.0.0.4");
  unknown.connectionKind = "carrier-pigeon";
  save(unknown);
  ASSERT_TRUE(pumpUntil([&] { return model->library().hosts.size() == 4; }));
  auto damaged = key;
  damaged.publicKey = "ssh-ed25519 not*base64";
  InstallKeyView view(*model, damaged);
  QStringList choices;
  for (int i = 0; i < view.hostPicker()->count(); ++i) choices << view.hostPicker()->itemText(i);
  EXPECT_EQ(choices, (QStringList{"Choose…", "mosh box", "web"}));
  view.setHostID(hostID);
  view.install();
  EXPECT_EQ(view.job(), nullptr);
  EXPECT_EQ(view.error(), "The public key is not valid.");
  EXPECT_TRUE(view.hostPicker()->isEnabled());
  view.setHostID(std::nullopt);
  EXPECT_FALSE(view.confirmButton()->isEnabled());
}

TEST_F(InstallKeyViewTest, StopEndsTheRunStopped) {
  InstallKeyView view(*model, key);
  view.setHostID(hostID);
  view.install();
  ASSERT_TRUE(view.job());
  EXPECT_EQ(view.cancelButton()->text(), "Stop");
  view.stop();
  ASSERT_TRUE(pumpUntil([&] { return !view.job()->isRunning(); }));
  const auto& state = view.job()->entries().front().state;
  // A stop that came after the command ended leaves its result; otherwise the row says so.
  if (state == HostRunJob::State::cancelled()) {
    EXPECT_EQ(resultText(view), "Stopped");
  }
  EXPECT_EQ(view.cancelButton()->text(), "Done");
}

}  // namespace
}  // namespace cvl
