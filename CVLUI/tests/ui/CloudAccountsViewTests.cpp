/*
 * Tests the cloud accounts sheet as a whole: its list, the dialogs opened from it, the
 * confirmations before a deletion and its opening from the main window. The sheet works on the
 * fixture's model, and the tests store accounts directly in the same database, so the list has to
 * pick up changes made outside it. Most steps take effect only after the event loop has run, which
 * is why the tests wait for a visible state before they go on.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include "CVLUI/Cloud/CloudAccountEditorView.h"
#include "CVLUI/Cloud/CloudAccountRow.h"
#include "CVLUI/Cloud/CloudImportPreviewView.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUI/Widgets/EmptyStateView.h"
#include "CVLUI/tests/ui/CloudAccountViewsWorld.h"

namespace cvl {
namespace {

class CloudAccountsViewTest : public testing::CloudWorld {
 protected:
  // The list is created by a task that runs after the sheet is shown, so it must be null right
  // after show(). The returned reference belongs to the sheet and ends with it.
  CloudAccountsList& openSheet() {
    sheet = std::make_unique<CloudAccountsSheet>(*model, connection());
    sheet->show();
    EXPECT_EQ(sheet->view()->list(), nullptr) << "only the progress indicator before the appearance task";
    EXPECT_TRUE(waitFor([&] { return sheet->view()->list() != nullptr; }));
    return *sheet->view()->list();
  }
  int rows() const { return static_cast<int>(sheet->findChildren<CloudAccountRow*>().size()); }
  // Requires an open confirmation. Returns null if no button has exactly this text.
  QPushButton* confirmationButton(const QString& text) const {
    for (auto* button : sheet->view()->list()->confirmation()->findChildren<QPushButton*>()) {
      if (button->text() == text) return button;
    }
    return nullptr;
  }

  std::unique_ptr<CloudAccountsSheet> sheet;
};

TEST_F(CloudAccountsViewTest, TheListFollowsTheAccountsAndRefreshAllFollowsTheRefreshes) {
  auto& list = openSheet();
  EXPECT_EQ(sheet->windowTitle(), "Cloud Accounts");
  ASSERT_NE(sheet->findChild<EmptyStateView*>("noCloudAccounts"), nullptr);
  EXPECT_FALSE(list.refreshAllAction()->isEnabled());
  snapshot(*sheet, "cloud-accounts-empty");

  serveDroplets(droplet(1, "web", "ams3", "203.0.113.1"));
  // Stored in the reverse of the expected order. The list sorts without regard to case: a plain
  // byte comparison would put "Zeta" before "alpha", as capitals come first.
  storeAccount("Zeta");
  storeAccount("alpha");
  ASSERT_TRUE(waitFor([&] { return rows() == 2; }));
  EXPECT_EQ(sheet->findChild<EmptyStateView*>("noCloudAccounts"), nullptr);
  EXPECT_EQ(sheet->findChildren<CloudAccountRow*>()[0]->account().label, "alpha");
  EXPECT_TRUE(list.refreshAllAction()->isEnabled());
  list.refreshAllAction()->trigger();
  // Checked right after the trigger, while the refreshes are still running.
  EXPECT_FALSE(list.refreshAllAction()->isEnabled());
  // An empty set of running refreshes is not enough by itself; two results show that both accounts
  // have finished.
  ASSERT_TRUE(waitFor([&] { return list.controller().refreshing().empty() && list.controller().results().size() == 2; }));
  EXPECT_TRUE(list.refreshAllAction()->isEnabled());
  snapshot(*sheet, "cloud-accounts");
}

TEST_F(CloudAccountsViewTest, SheetsAreKeyedByAccountOrProvider) {
  auto& list = openSheet();
  const CloudAccount account = storeAccount("Team");
  const auto draft = CloudAccountDraft::forNewAccount(CloudProviderKind::digitalOcean);
  // A new account is identified by its provider and a stored one by its id, so there can be one
  // new-account sheet per provider. Editing and previewing the same account differ in the prefix.
  EXPECT_EQ(CloudSheet{draft}.id(), "edit-digitalocean");
  EXPECT_EQ(CloudSheet{CloudAccountDraft::forNewAccount(CloudProviderKind::aws)}.id(), "edit-aws");
  EXPECT_EQ(CloudSheet{CloudAccountDraft::forStoredAccount(account, std::nullopt)}.id(), "edit-" + account.id.uuidString());
  EXPECT_EQ(CloudSheet{account}.id(), "preview-" + account.id.uuidString());

  list.addButton()->menu()->findChild<QAction*>("add-digitalocean")->trigger();
  auto* first = list.sheetDialog();
  ASSERT_NE(qobject_cast<CloudAccountEditorView*>(first), nullptr);
  // Asks for the sheet that is already open. Building a new dialog here would throw away what the
  // user had typed.
  list.addAccount(CloudProviderKind::digitalOcean);
  EXPECT_EQ(list.sheetDialog(), first) << "the same identity keeps the open sheet";
  // A different identity replaces the open editor with the import preview.
  list.setSheet(CloudSheet{account});
  ASSERT_NE(qobject_cast<CloudImportPreviewView*>(list.sheetDialog()), nullptr);
  // Closing the dialog must also clear the list's sheet state, or the same sheet would still count
  // as open.
  list.sheetDialog()->reject();
  EXPECT_EQ(list.sheet(), std::nullopt);
}

TEST_F(CloudAccountsViewTest, EditingAnAccountWhoseSecretIsGoneOpensWithEmptyCredentials) {
  auto& list = openSheet();
  const CloudAccount account = storeAccount("Team");
  list.edit(account);
  // The dialog does not open at once, as the credentials have to be read first.
  ASSERT_TRUE(waitFor([&] { return list.sheetDialog() != nullptr; }));
  auto* editor = qobject_cast<CloudAccountEditorView*>(list.sheetDialog());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->credentialField("token")->text(), kToken);
  editor->reject();
  ASSERT_EQ(list.sheetDialog(), nullptr);

  // Only the secret is removed. The account record keeps its reference, which now leads nowhere,
  // and the editor has to open all the same, with the name filled in, an empty token and no error.
  testing::offMainThread([&] { secrets->remove(*account.credentialsSecretRef); });
  list.edit(account);
  ASSERT_TRUE(waitFor([&] { return list.sheetDialog() != nullptr; }));
  editor = qobject_cast<CloudAccountEditorView*>(list.sheetDialog());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->nameField()->text(), "Team");
  EXPECT_TRUE(editor->credentialField("token")->text().isEmpty());
  EXPECT_EQ(editor->error(), std::nullopt);
}

TEST_F(CloudAccountsViewTest, DeletionsAskFirst) {
  auto& list = openSheet();
  serveDroplets(droplet(1, "web", "ams3", "203.0.113.1") + "," + droplet(2, "db", "ams3", "203.0.113.2"));
  const CloudAccount account = storeAccount("Team");
  // The first import creates two hosts. The second sees only droplet 1, so the other host is
  // marked as gone but not deleted, which leaves two hosts stored.
  importAll(list.controller(), account);
  serveDroplets(droplet(1, "web", "ams3", "203.0.113.1"));
  importAll(list.controller(), account);
  ASSERT_TRUE(waitFor([&] { return list.controller().goneCount(account.id) == 1; }));
  const auto liveHosts = [&] { return database.fetchRecords<SSHHost>().size(); };
  ASSERT_EQ(liveHosts(), 2u);

  // One confirmation and its outcome. The flag chooses between deleting the gone hosts and
  // deleting the account.
  struct Step {
    bool gone;
    const char* button;  // none: closed without a choice
    std::size_t hostsAfter;
    bool accountAfter;
  };
  // The steps build on each other and must stay in this order. The host count goes 2, 2, 1, 1, 0:
  // closing a confirmation changes nothing, the first deletion removes the gone host, and the last
  // one removes the remaining host together with the account.
  const std::vector<Step> steps{
      {true, nullptr, 2, true},
      {true, "Delete Gone Hosts", 1, true},
      {false, nullptr, 1, true},
      {false, "Delete Account and Its Hosts", 0, false},
  };
  for (const Step& step : steps) {
    if (step.gone) {
      list.setDeletingGone(account);
    } else {
      list.setDeleting(account);
    }
    ASSERT_NE(list.confirmation(), nullptr);
    if (!step.gone) {
      EXPECT_EQ(list.confirmation()->text(),
                "Its credentials are removed from this device and from sync. Kept hosts become ordinary hosts.");
      EXPECT_NE(confirmationButton("Delete Account, Keep Hosts"), nullptr);
    }
    if (step.button) {
      ASSERT_NE(confirmationButton(step.button), nullptr) << step.button;
      confirmationButton(step.button)->click();
    } else {
      list.confirmation()->reject();
    }
    // The pending request must be cleared whether the user chose or closed the dialog.
    EXPECT_EQ(step.gone ? list.deletingGone() : list.deleting(), std::nullopt);
    // The deletion finishes later. The result of the wait is not used, because the next check
    // reports the actual count if it differs.
    waitFor([&] { return liveHosts() == step.hostsAfter; });
    EXPECT_EQ(liveHosts(), step.hostsAfter) << (step.button ? step.button : "closed");
    EXPECT_EQ(database.fetchRecord<CloudAccount>(account.id).has_value(), step.accountAfter);
  }
}

TEST_F(CloudAccountsViewTest, TheMainWindowOpensTheAccountsSheetForItsTarget) {
  RootView root(*model);
  root.show();
  root.state().setEditor(EditorTarget{EditorTarget::CloudAccounts{}});
  testing::MainWindowFixture::settle(10);
  auto* accounts = qobject_cast<CloudAccountsSheet*>(root.editorDialog());
  ASSERT_NE(accounts, nullptr);
  ASSERT_TRUE(waitFor([&] { return accounts->view()->controller() != nullptr; }));
  // A QPointer turns null when its object is destroyed, so it can still be tested after the sheet
  // closes, whether or not the controller was deleted with it.
  QPointer<CloudAccountsController> controller = accounts->view()->controller();
  EXPECT_EQ(controller->taskCount(), 2u);
  accounts->findChild<QPushButton*>("done")->click();
  EXPECT_TRUE(!controller || controller->taskCount() == 0) << "leaving the screen stops the observations";
  // Closing the sheet also clears the editor target, so that the window can open the sheet again.
  EXPECT_EQ(root.state().editor(), std::nullopt);
}

}  // namespace
}  // namespace cvl
