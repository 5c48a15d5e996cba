/*
 * Drives the export sheet from typed passwords to a saved file. The fixture replaces the sheet's
 * file chooser, so a test decides through saveTo where the backup goes, or that the pick is
 * cancelled. The tests cover the password rules, the report's wording, a full export that is
 * imported again into a second vault, and the two ways an export can stop: the owner declines, or
 * the file can't be written.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "CVLBase/System/RegularFile.h"
#include "CVLCore/Vault/VaultImporter.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/Vault/VaultExportView.h"
#include "CVLUI/Widgets/StatusLabel.h"
#include "CVLUI/tests/ui/VaultBackupWorld.h"

namespace cvl {
namespace {

class VaultExportViewTest : public testing::VaultWorld {
 protected:
  // Builds a new sheet on the current model and drops the previous one, so references returned by
  // an earlier call are no longer valid.
  VaultExportView& open() {
    view = std::make_unique<VaultExportView>(*model);
    view->chooseFile = [this](const QString& name) -> std::optional<QString> {
      // Recorded before saveTo is looked at, so an empty offeredNames proves that the chooser was
      // never asked, not merely that it was cancelled.
      offeredNames.push_back(name);
      if (!saveTo) return std::nullopt;
      return QString::fromStdString(saveTo->string());
    };
    view->show();
    return *view;
  }
  void type(const std::string& password, const std::string& confirmation) {
    view->passwordField()->setText(QString::fromStdString(password));
    view->confirmationField()->setText(QString::fromStdString(confirmation));
  }

  std::unique_ptr<VaultExportView> view;
  std::optional<std::filesystem::path> saveTo;
  std::vector<QString> offeredNames;
  TemporaryDirectory folder{"cvl-export"};
};

TEST_F(VaultExportViewTest, TheWarningAndTheExportButtonFollowThePasswords) {
  struct Case {
    std::string password;
    std::string confirmation;
    std::optional<QString> warning;
    bool canExport;
  };
  // "Grüße-Tür-Öl" has 12 characters; its repeat is typed decomposed.
  const std::string composed = "Gr\u00fc\u00dfe-T\u00fcr-\u00d6l";
  // Three letters become a base letter plus a combining mark, giving 15 code points against 12.
  // Comparing the raw text would call the two passwords different.
  const std::string decomposed = "Gru\u0308\u00dfe-Tu\u0308r-O\u0308l";
  // The order of the rules shows here. "abcde" with "x" is both too short and unequal, and the
  // length is what gets reported; its five different characters just meet the other rule. Sixteen
  // times "a" is long enough but has one distinct character. A weak password brings no warning
  // while the confirmation is empty, whereas a strong one is already reported as different.
  const std::vector<Case> cases{
      {"", "", std::nullopt, false},
      {"short", "", std::nullopt, false},
      {kPassword, "", "The two passwords are different.", false},
      {"abcde", "x", "Use at least 12 characters.", false},
      {"aaaaaaaaaaaaaaaa", "b", "Use at least 5 different characters.", false},
      {kPassword, kPassword, std::nullopt, true},
      {composed, decomposed, std::nullopt, true},
  };
  auto& shown = open();
  for (const Case& c : cases) {
    type(c.password, c.confirmation);
    EXPECT_EQ(shown.passwordWarning(), c.warning) << c.password << " / " << c.confirmation;
    EXPECT_EQ(shown.findChild<StatusLabel*>("passwordWarning")->isHidden(), !c.warning) << c.password;
    EXPECT_EQ(shown.exportButton()->isEnabled(), c.canExport) << c.password << " / " << c.confirmation;
  }
}

TEST(VaultExportReportText, CountsOneInTheSingular) {
  // Zero takes the plural, as in "0 secrets". The last row has 3 and 1 in its last two fields and
  // shows that they don't change the sentence.
  const std::pair<VaultExportReport, const char*> cases[] = {
      {{5, 2, 0, 0}, "Backup ready: 5 items, 2 secrets."},
      {{5, 1, 0, 0}, "Backup ready: 5 items, 1 secret."},
      {{1, 0, 0, 0}, "Backup ready: 1 item, 0 secrets."},
      {{1, 1, 3, 1}, "Backup ready: 1 item, 1 secret."},
  };
  for (const auto& [report, text] : cases) EXPECT_EQ(VaultExportView::reportText(report).toStdString(), text);
}

TEST_F(VaultExportViewTest, ExportAsksTheOwnerThenSavesASealedFileThatRestores) {
  addHost("web", "host-password-1");
  saveTo = folder.path() / "backup.corvel";
  auto& shown = open();
  type(kPassword, kPassword);
  shown.exportButton()->click();
  // Checked with no event handling in between: the owner has been asked by the time click()
  // returns, while the export itself is still running.
  EXPECT_EQ(owner->asked, 1);
  EXPECT_TRUE(shown.working());
  EXPECT_TRUE(shown.exportButton()->isHidden()) << "the progress indicator takes the button's place";
  EXPECT_TRUE(shown.closeButton()->isEnabled());
  // Waits for the file as well as for the end of the work, because the checks below read both the
  // sheet's report and the file on disk.
  ASSERT_TRUE(waitFor([&] { return !shown.working() && std::filesystem::exists(*saveTo); }));
  ASSERT_FALSE(shown.problem()) << *shown.problem();
  ASSERT_TRUE(shown.report());
  EXPECT_EQ(shown.report()->secretCount, 1);
  const auto* label = shown.findChild<StatusLabel*>("exportReport");
  EXPECT_EQ(label->text(), VaultExportView::reportText(*shown.report()));
  EXPECT_TRUE(label->text().endsWith(", 1 secret.")) << label->text().toStdString();
  ASSERT_EQ(offeredNames.size(), 1u);
  EXPECT_TRUE(offeredNames[0].startsWith("CorvelSSH-") && offeredNames[0].endsWith(".corvel"));
  EXPECT_TRUE(shown.passwordField()->text().isEmpty()) << "the typed password does not stay in the field";
  // Exactly 0600: the mask keeps the group, other and special bits, so one extra bit fails the
  // comparison.
  EXPECT_EQ(std::filesystem::status(*saveTo).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  snapshot(shown, "vault-export");

  // A separate database and secret store, so the host found below can have come from nowhere but
  // the file.
  const AppDatabase restored = AppDatabase::inMemoryDatabase();
  auto restoredSecrets = testing::SharedSecretService::store("vault.export-restored");
  const Bytes file = readRegularFile(*saveTo, 1 << 26);
  const auto report = testing::offMainThread([&] {
    return VaultImporter::importVault(file, kPassword, restored, *restoredSecrets, VaultImportMode::merge,
                                      CorvelEnvelope::Limits::defaultLimits(), VaultSnapshotLimits::defaults());
  });
  // The target starts empty, so each exported record has to be counted as inserted, with none left
  // over as an update.
  EXPECT_EQ(report.inserted, shown.report()->recordCount);
  EXPECT_EQ(restored.fetchRecords<SSHHost>().at(0).label, "web");
}

TEST_F(VaultExportViewTest, ADeclinedOwnerExportsNothingAndAFailedSaveIsReported) {
  // The authenticator is handed over when the model is built, so the order is owner, model, then
  // sheet.
  owner = std::make_shared<testing::FixedAuthenticator>(true, DeviceAuthResult::cancelled());
  model = makeModel(database, secrets);
  auto& declined = open();
  type(kPassword, kPassword);
  declined.exportButton()->click();
  EXPECT_FALSE(declined.working());
  EXPECT_FALSE(declined.report());
  EXPECT_TRUE(declined.exportButton()->isEnabled());
  // Lets queued events run first; a chooser opened late would otherwise go unnoticed by the next
  // check.
  testing::MainWindowFixture::settle();
  EXPECT_TRUE(offeredNames.empty());

  owner = std::make_shared<testing::FixedAuthenticator>(true, DeviceAuthResult::success());
  model = makeModel(database, secrets);
  // The folder "missing" is never created, so the export succeeds and the write after it fails.
  // That is why a problem and a report stand side by side below.
  saveTo = folder.path() / "missing" / "backup.corvel";
  auto& failing = open();
  type(kPassword, kPassword);
  failing.exportButton()->click();
  ASSERT_TRUE(waitFor([&] { return failing.problem().has_value(); }));
  EXPECT_EQ(*failing.problem(), "The backup could not be written to “" + saveTo->string() + "”.");
  EXPECT_TRUE(failing.report()) << "the report of the export stays";
  EXPECT_FALSE(failing.findChild<StatusLabel*>("exportProblem")->isHidden());
  snapshot(failing, "vault-export-save-failed");
}

}  // namespace
}  // namespace cvl
