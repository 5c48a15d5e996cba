/*
 * Places the cloud import section in a real settings window beside a main window, and checks its
 * position, its text and what its button does. The settings window is a child of the main window,
 * as both share one model. A click in the section has to travel to the main window's RootView,
 * whose state names the open editor and whose dialog is the accounts sheet.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>

#include "CVLUI/Cloud/CloudAccountsView.h"
#include "CVLUI/Cloud/CloudImportSettingsSection.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUI/Settings/SettingsView.h"
#include "CVLUI/Vault/VaultBackupSection.h"
#include "CVLUI/tests/support/MainWindowFixture.h"

namespace cvl {
namespace {

class CloudImportSettingsSectionTest : public ::testing::Test, protected testing::MainWindowFixture {
 protected:
  void SetUp() override {
    window.setCentralWidget(root = new RootView(*model));
    window.resize(900, 600);
    window.show();
    // Parented as the application parents its settings window.
    settings = new SettingsView(*model, &window);
    // Added before the backup section on purpose: the first test expects the backup above it,
    // which only the slots can bring about.
    settings->addSection(SettingsView::Slot::cloudImport, section = new CloudImportSettingsSection);
    settings->addSection(SettingsView::Slot::vaultBackup, backup = new VaultBackupSection(*model));
    settings->resize(580, 720);
    settings->show();
    settle();
  }
  void TearDown() override {
    // takeCentralWidget() hands ownership of the root view back to the caller, so it has to be
    // deleted here; the window would no longer do it.
    delete settings;
    delete window.takeCentralWidget();
  }

  QMainWindow window;
  RootView* root = nullptr;
  SettingsView* settings = nullptr;
  VaultBackupSection* backup = nullptr;
  CloudImportSettingsSection* section = nullptr;
};

TEST_F(CloudImportSettingsSectionTest, FollowsTheBackupSectionWithTheAccountsButtonAndTheCredentialsNote) {
  EXPECT_EQ(section->title(), "Cloud Import");
  EXPECT_EQ(section->accountsButton()->text(), "Cloud Accounts");
  EXPECT_TRUE(section->note()->text().contains("keyring")) << section->note()->text().toStdString();
  EXPECT_TRUE(section->note()->isVisibleTo(settings));
  // Positions are mapped to the settings window because y() is relative to each widget's own
  // parent and could not be compared.
  const auto top = [this](QWidget* widget) { return widget->mapTo(settings, QPoint()).y(); };
  EXPECT_LT(top(backup), top(section)) << "placed by its slot, whatever the order of adding";
  EXPECT_LT(top(section), top(settings->hideFromCapture())) << "before the privacy section";
  settings->findChild<QScrollArea*>()->ensureWidgetVisible(section);
  settle();
  saveScreenshot(*settings, "settings-cloud-import-section");
}

TEST_F(CloudImportSettingsSectionTest, CloudAccountsOpensTheMainWindowsAccountsSheet) {
  section->accountsButton()->click();
  settle(10);
  ASSERT_TRUE(root->state().editor().has_value());
  // The state and the dialog are checked separately: the id shows what was requested, the cast
  // below that the matching sheet was really built.
  EXPECT_EQ(root->state().editor()->id(), "cloud-accounts");
  auto* accounts = qobject_cast<CloudAccountsSheet*>(root->editorDialog());
  ASSERT_NE(accounts, nullptr);
  EXPECT_EQ(accounts->parentWidget(), &window) << "the main window's sheet, not one of the settings window";
  EXPECT_TRUE(settings->isVisible()) << "the settings window stays";
  accounts->findChild<QPushButton*>("done")->click();
  settle(10);
  // Closing the sheet also has to clear the state, not just hide the dialog.
  EXPECT_EQ(root->state().editor(), std::nullopt);
}

}  // namespace
}  // namespace cvl
