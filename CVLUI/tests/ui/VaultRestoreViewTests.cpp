/*
 * Drives the restore sheet against a second vault that has its own database and secret store.
 * backup() seals the fixture's vault, open() shows a sheet for those bytes and restoreWith() types
 * a password, clicks and waits until the work is over. The tests then look both at the sheet's
 * wording and at the target vault, to see what was imported or that nothing was.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "CVLCore/Vault/VaultExporter.h"
#include "CVLUI/Vault/VaultRestoreView.h"
#include "CVLUI/Widgets/StatusLabel.h"
#include "CVLUI/tests/ui/VaultBackupWorld.h"
#include "CVLUIModel/Text/ErrorText.h"

namespace cvl {
namespace {

class VaultRestoreViewTest : public testing::VaultWorld {
 protected:
  // A backup of this vault at a low key-derivation cost.
  Bytes backup() {
    // Reads the source vault, so hosts have to be added before this is called; the bytes don't
    // follow later changes.
    return testing::offMainThread([&] {
      return VaultExporter::exportVault(database, *secrets, kPassword, {false, true}, Argon2id::Parameters{1, 8388608},
                                        std::chrono::system_clock::now())
          .data;
    });
  }
  VaultRestoreView& open(Bytes data, std::string name = "CorvelSSH-2026-03-07.corvel") {
    // The null last field means the file was read without a problem. A test for a failed read has
    // to build its sheet itself.
    view = std::make_unique<VaultRestoreView>(*target, VaultBackupFile{UUID(), std::move(name), std::move(data), nullptr});
    view->show();
    return *view;
  }
  void restoreWith(const std::string& password) {
    view->passwordField()->setText(QString::fromStdString(password));
    view->restoreButton()->click();
    // A timeout here ends this helper but not the calling test, which goes on to its own checks.
    ASSERT_TRUE(waitFor([&] { return !view->working(); }));
  }

  AppDatabase targetDatabase = AppDatabase::inMemoryDatabase();
  std::shared_ptr<KeychainSecretStore> targetSecrets = testing::SharedSecretService::store("vault.restore-target");
  // Member order matters: the model is built from the database and store above it, and the sheet
  // below is destroyed before the model it refers to.
  std::unique_ptr<AppModel> target = makeModel(targetDatabase, targetSecrets);
  std::unique_ptr<VaultRestoreView> view;
};

TEST_F(VaultRestoreViewTest, RestoresIntoAnEmptyVaultAndIsDoneAfterwards) {
  const SSHHost host = addHost("web", "host-password-1");
  auto& shown = open(backup(), "my backup");
  EXPECT_EQ(shown.findChild<QLabel*>("backupFileName")->text(), "my backup");
  EXPECT_TRUE(shown.merge()) << "a new sheet merges";
  EXPECT_FALSE(shown.restoreButton()->isEnabled()) << "no password yet";
  // Restoring without merging works here because the target vault is empty; the last case of the
  // failure test shows the refusal when it is not.
  shown.setMerge(false);
  restoreWith(kPassword);
  ASSERT_FALSE(shown.problem()) << *shown.problem();
  ASSERT_TRUE(shown.report());
  EXPECT_EQ(shown.findChild<StatusLabel*>("restoreReport")->text(),
            QString("Restored: %1 added, 0 updated, 0 already up to date.").arg(shown.report()->inserted));
  EXPECT_TRUE(shown.restoreButton()->isHidden());
  EXPECT_EQ(shown.cancelButton()->text(), "Done");
  EXPECT_TRUE(shown.passwordField()->text().isEmpty());
  ASSERT_EQ(targetDatabase.fetchRecords<SSHHost>().size(), 1u);
  // Looked up under the reference from the source record, which shows that the secret arrived
  // under the same reference as before.
  const auto password = testing::offMainThread([&] { return targetSecrets->read(*host.passwordSecretRef); });
  ASSERT_TRUE(password);
  EXPECT_EQ(password->text(), "host-password-1");
  snapshot(shown, "vault-restore-done");
}

TEST_F(VaultRestoreViewTest, AFileThatWasNotReadReportsTheEnvelopesSentence) {
  const auto error = CorvelEnvelope::Error::fileTooLarge(CorvelEnvelope::Limits::defaultLimits().maxFileBytes);
  // Stands for a file refused while reading: no data, and the reason carried as an exception. The
  // sheet keeps quiet about it until the restore is tried.
  view = std::make_unique<VaultRestoreView>(*target,
                                            VaultBackupFile{UUID(), "huge.corvel", {}, std::make_exception_ptr(error)});
  view->show();
  view->passwordField()->setText("anything");
  view->restoreButton()->click();
  // No waiting is needed, since the problem is already set when click() returns.
  ASSERT_TRUE(view->problem());
  EXPECT_EQ(*view->problem(), ErrorText::message(error));
  EXPECT_FALSE(view->working());
  EXPECT_TRUE(targetDatabase.fetchRecords<SSHHost>().empty());
}

TEST_F(VaultRestoreViewTest, FailuresAreWordedAndLeaveTheSheetReadyForAnotherTry) {
  addHost("web", "host-password-1");
  const Bytes sealed = backup();
  SSHHost local;
  local.label = "local";
  local.address = "local.example.com";
  // One record makes the target non-empty, which the third case needs.
  targetDatabase.saveRecord(local, std::chrono::system_clock::now());
  struct Case {
    Bytes data;
    std::string password;
    bool merge;
    std::string expected;
  };
  // One thing is wrong per case. The first two merge, so the host already in the target can't be
  // what stops them; the third has a good file and the right password, and fails because merging
  // is off.
  const std::vector<Case> cases{
      {sealed, "Wrong-Password-Entirely-7", true, "Wrong password, or the file was modified."},
      {Bytes{'h', 'e', 'l', 'l', 'o'}, kPassword, true, "This is not a CorvelSSH backup file, or it is damaged."},
      {sealed, kPassword, false,
       "The vault is not empty. Choose “Merge” to combine the backup with your data."},
  };
  for (const Case& c : cases) {
    // A new sheet per case, so no message or merge choice carries over from the one before.
    auto& shown = open(c.data);
    shown.setMerge(c.merge);
    restoreWith(c.password);
    EXPECT_EQ(shown.problem(), c.expected);
    EXPECT_EQ(shown.findChild<StatusLabel*>("restoreProblem")->text().toStdString(), c.expected);
    EXPECT_FALSE(shown.report());
    EXPECT_FALSE(shown.restoreButton()->isHidden());
    EXPECT_TRUE(shown.restoreButton()->isEnabled()) << "the password stays for another try";
    EXPECT_EQ(shown.cancelButton()->text(), "Cancel");
  }
  snapshot(*view, "vault-restore-failed");
  // The single host is "local"; had "web" come in from the backup, there would be two.
  EXPECT_EQ(targetDatabase.fetchRecords<SSHHost>().size(), 1u) << "nothing was imported";
}

}  // namespace
}  // namespace cvl
