/*
 * Takes SSH keys through the application's own widgets: one is generated, installed on a host and
 * used to log in, one is imported from a file and copied back out, and one stays unused while
 * quick connect falls back to a password. Each test opens the sidebar's key list and works against
 * the fixture's server. Results arrive through the event loop, so the steps are followed by waits
 * on the model or the widgets.
 */
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLUI/Commands/CommandPaletteView.h"
#include "CVLUI/Credentials/KeyGenerateView.h"
#include "CVLUI/Credentials/KeyImportView.h"
#include "CVLUI/Credentials/KeysView.h"
#include "CVLUI/Hosts/HostEditorView.h"
#include "CVLUI/Widgets/PromptViews.h"
#include "CVLUIModel/App/AppModel.h"
#include "CorvelSSH/tests/journey/Journey.h"

namespace cvl::testing {
namespace {

class KeyJourney : public ServerJourney {
 protected:
  QToolButton* addKeyButton(KeysView* keys) { return keys->findChild<QToolButton*>("add"); }
  // Gives the first key of that name, or null while there is none, so a wait can poll it. The
  // pointer refers into the library's list and should not be kept across a change to it.
  const SSHKeyRecord* keyNamed(const std::string& name) {
    for (const auto& key : model().library().keys)
      if (key.name == name) return &key;
    return nullptr;
  }
};

TEST_F(KeyJourney, AGeneratedKeyIsInstalledFromTheApplicationAndLogsIn) {
  auto* keys = showKeys();
  ASSERT_NE(keys, nullptr);
  ASSERT_NO_FATAL_FAILURE(generateKey("Journey Key"));

  // The host is saved without a password, so that the later login without a question points to the
  // key.
  ASSERT_NO_FATAL_FAILURE(addHost("Keyed", *server));
  ASSERT_NO_FATAL_FAILURE(installKeyOnHost(keys, "Journey Key", "Keyed"));

  auto session = openHost("Keyed");
  ASSERT_NE(session, nullptr);
  // The host key is trusted already and the key logs in: no question at all.
  ASSERT_TRUE(waitUntil([&] { return session->isConnected() || topWindow<PromptSheet>() != nullptr; }));
  // The wait above ends on either outcome; a visible sheet means a question was asked.
  ASSERT_EQ(topWindow<PromptSheet>(), nullptr) << "the key did not log in by itself:\n" << server->log();
  EXPECT_TRUE(shellAnswers(*session)) << server->log();
}

TEST_F(KeyJourney, AKeyImportedFromAFileCanBeCopiedAfterTheOwnerConfirms) {
  std::filesystem::path file;
  {
    // The main thread waits for ssh-keygen here, so the block is excused from the watchdog.
    auto work = ownWork();
    file = profile().home() / "id_journey";
    const auto made = runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "journey", "-f", file.string()});
    ASSERT_EQ(made.exitCode, 0) << made.standardError;
  }
  auto* keys = showKeys();
  ASSERT_NE(keys, nullptr);
  ASSERT_NO_FATAL_FAILURE(chooseFromMenu(addKeyButton(keys), "Import Key…"));
  auto* import = waitForWindow<KeyImportView>();
  ASSERT_NE(import, nullptr);
  ASSERT_NO_FATAL_FAILURE(type(import->nameField(), "From File"));
  ASSERT_NO_FATAL_FAILURE(answerFileDialog(file, [&] { clickButton(import, "Choose File…"); }));
  // ssh-keygen writes this marker in the file's first line, so its arrival shows that the file's
  // text reached the field.
  ASSERT_TRUE(waitUntil([&] { return import->privateKeyField()->toPlainText().contains("OPENSSH PRIVATE KEY"); }));
  ASSERT_NO_FATAL_FAILURE(click(import->actionButton()));
  ASSERT_TRUE(waitUntil([&] { return keyNamed("From File") != nullptr; })) << import->error().value_or("").toStdString();
  ASSERT_TRUE(waitUntil([&] { return topWindow<KeyImportView>() == nullptr; }));

  // Emptied first, so a key left over from elsewhere cannot pass for the copied one.
  QApplication::clipboard()->clear();
  ASSERT_NO_FATAL_FAILURE(chooseFromMenu(keyRowMenu(keys, "From File"), "Copy Private Key"));
  // The owner's confirmation comes first; nothing is copied before it.
  QMessageBox* confirmation = nullptr;
  // The cast gives null for any other modal widget, so the wait goes on until a message box is up.
  ASSERT_TRUE(waitUntil([&] { return (confirmation = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())); }))
      << "no confirmation was asked";
  EXPECT_FALSE(QApplication::clipboard()->text().contains("PRIVATE KEY"));
  ASSERT_NO_FATAL_FAILURE(clickButton(confirmation, "Allow"));
  std::string expected;
  {
    auto work = ownWork();
    expected = readTextFile(file);
  }
  EXPECT_TRUE(waitUntil([&] { return QApplication::clipboard()->text().toStdString() == expected; }))
      << model().lastError().value_or("nothing copied");
}

TEST_F(KeyJourney, QuickConnectWithKeysInTheLibraryFallsBackToThePassword) {
  auto* keys = showKeys();
  ASSERT_NE(keys, nullptr);
  // This key is never installed on the server, which therefore has to refuse it.
  ASSERT_NO_FATAL_FAILURE(generateKey("Not On The Host"));

  ASSERT_NO_FATAL_FAILURE(chooseMenuCommand("Quick Connect…"));
  auto* palette = waitForView<CommandPaletteView>();
  ASSERT_NE(palette, nullptr) << "Quick Connect showed no palette";
  ASSERT_NO_FATAL_FAILURE(type(palette->field(), QString::fromStdString(server->username() + "@127.0.0.1:" + std::to_string(server->port()))));
  QTest::keyClick(palette->field(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !model().sessions().empty(); })) << "quick connect opened no session";
  auto session = model().sessions().back();
  auto* sheet = waitForPrompt();
  ASSERT_NE(sheet, nullptr);
  // The server is still unknown to this profile, so the host key question must come before any
  // login.
  ASSERT_NE(qobject_cast<HostKeyPromptView*>(sheet->content()), nullptr);
  ASSERT_NO_FATAL_FAILURE(clickButton(sheet, "Trust and Connect"));
  // The library's key is offered and refused; the password is asked next.
  ASSERT_NO_FATAL_FAILURE(answerPassword(server->password()));
  EXPECT_TRUE(shellAnswers(*session)) << server->log();
}

}  // namespace
}  // namespace cvl::testing
