/*
 * Takes a vault backup through the application's windows: a host with its password and a key are
 * added, exported to a file, and restored from that file into a fresh profile. The two halves
 * share only the backup file and the running server, so what the second half finds has to come out
 * of the file. Connecting at the end proves that the password was restored, because the test
 * accepts a host key question there and no other.
 */
#include <QApplication>
#include <QMessageBox>
#include <QToolButton>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLUI/Credentials/KeyGenerateView.h"
#include "CVLUI/Credentials/KeysView.h"
#include "CVLUI/Settings/SettingsView.h"
#include "CVLUI/Vault/VaultExportView.h"
#include "CVLUI/Vault/VaultRestoreView.h"
#include "CVLUI/Widgets/PromptViews.h"
#include "CVLUIModel/App/AppModel.h"
#include "CorvelSSH/tests/journey/Journey.h"

namespace cvl::testing {
namespace {

namespace fs = std::filesystem;

class VaultJourney : public ServerJourney {
 protected:
  // Outlives both profiles.
  TemporaryDirectory backups{"cvl-journey-backup"};
};

TEST_F(VaultJourney, ABackupRestoredIntoAFreshProfileBringsBackHostsKeysAndPasswords) {
  ASSERT_NO_FATAL_FAILURE(addHost("Backed Up", *server, QString::fromStdString(server->password())));
  ASSERT_NO_FATAL_FAILURE(generateKey("Backed Up Key"));

  const fs::path file = backups.path() / "vault.corvel";
  auto* settings = openSettings();
  ASSERT_NE(settings, nullptr);
  ASSERT_NO_FATAL_FAILURE(clickButton(settings, "Export Backup…"));
  auto* exporter = waitForWindow<VaultExportView>();
  ASSERT_NE(exporter, nullptr);
  ASSERT_NO_FATAL_FAILURE(type(exporter->passwordField(), "correct horse battery"));
  ASSERT_NO_FATAL_FAILURE(type(exporter->confirmationField(), "correct horse battery"));
  // The owner allows the export first; the file is asked for once the backup is ready.
  ASSERT_NO_FATAL_FAILURE(answerFileDialog(file, [&] {
    click(exporter->exportButton());
    QMessageBox* confirmation = nullptr;
    // Assigns and tests in one expression: the cast gives null while no message box is the active
    // modal widget, so the wait goes on until one is.
    ASSERT_TRUE(waitUntil([&] { return (confirmation = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())); }))
        << "no confirmation was asked";
    clickButton(confirmation, "Allow");
  }));
  // The file is written off the main thread once it has been chosen.
  ASSERT_TRUE(waitUntil([&] { return (exporter->report() || exporter->problem()) && !exporter->working(); },
                        Seconds(120)));
  // The message after the macro is evaluated only when the assertion fails, so the dereference
  // happens only when there is a problem to print.
  ASSERT_FALSE(exporter->problem()) << *exporter->problem();
  ASSERT_TRUE(fs::exists(file));
  ASSERT_NO_FATAL_FAILURE(click(exporter->closeButton()));
  ASSERT_NO_FATAL_FAILURE(clickButton(settings, "Done"));

  useFreshProfile();
  // Shows that the switch took effect; otherwise the hosts found after the restore could be the
  // ones added above.
  ASSERT_TRUE(model().library().hosts.empty());
  settings = openSettings();
  ASSERT_NE(settings, nullptr);
  ASSERT_NO_FATAL_FAILURE(answerFileDialog(file, [&] { clickButton(settings, "Restore Backup…"); }));
  auto* restorer = waitForWindow<VaultRestoreView>();
  ASSERT_NE(restorer, nullptr);
  ASSERT_NO_FATAL_FAILURE(type(restorer->passwordField(), "correct horse battery"));
  ASSERT_NO_FATAL_FAILURE(click(restorer->restoreButton()));
  // Waiting for either outcome lets a refused restore end the wait at once, and the next line then
  // prints its reason.
  ASSERT_TRUE(waitUntil([&] { return restorer->report() || restorer->problem(); }, Seconds(120)));
  ASSERT_FALSE(restorer->problem()) << *restorer->problem();
  ASSERT_NO_FATAL_FAILURE(clickButton(restorer, "Done"));
  ASSERT_NO_FATAL_FAILURE(clickButton(settings, "Done"));

  ASSERT_TRUE(waitUntil([&] { return !model().library().hosts.empty() && !model().library().keys.empty(); }));
  EXPECT_EQ(model().library().keys.front().name, "Backed Up Key");
  // The host's password came back with it: no password question.
  auto session = openHost("Backed Up");
  ASSERT_NE(session, nullptr);
  // With one host key question, pass 0 accepts it and pass 1 waits for the connection or another
  // sheet. A password sheet in pass 1 would fail the cast below.
  for (int question = 0; question < 2 && !session->isConnected(); ++question) {
    ASSERT_TRUE(waitUntil([&] { return session->isConnected() || topWindow<PromptSheet>() != nullptr; }));
    auto* sheet = topWindow<PromptSheet>();
    // With no sheet up, the wait above ended because the session connected.
    if (!sheet) break;
    ASSERT_NE(qobject_cast<HostKeyPromptView*>(sheet->content()), nullptr)
        << "asked " << sheet->content()->metaObject()->className() << " after the restore";
    clickButton(sheet, "Trust and Connect");
    // Without this wait the next pass could find the same sheet still on top and click it again.
    waitUntil([&] { return topWindow<PromptSheet>() != sheet; }, Seconds(10));
  }
  EXPECT_TRUE(shellAnswers(*session)) << server->log();
}

}  // namespace
}  // namespace cvl::testing
