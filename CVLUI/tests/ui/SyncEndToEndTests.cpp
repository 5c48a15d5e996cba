/*
 * Runs two complete application profiles in one process and lets them sync through a shared
 * folder, driven by the buttons and fields of their settings windows. The first creates the vault
 * and keeps its recovery code as a PDF, the second joins with the code read back from that PDF,
 * and edits then travel both ways. Finally the first revokes the second, which must lose its
 * access and show an error. The steps build on each other, and since syncing goes on in the
 * background, each one waits for its result while events are processed.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>

#include "CVLCore/Preferences/KeyValueStore.h"
#include "CVLCore/Records/SSHHost.h"
#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/Settings/SettingsView.h"
#include "CVLUI/Sync/DevicesView.h"
#include "CVLUI/Sync/SyncSettingsView.h"
#include "CVLUI/Widgets/StatusLabel.h"
#include "CVLUI/tests/support/FixedAuthenticator.h"
#include "CVLUI/tests/support/MainWindowFixture.h"
#include "CVLUIModel/Sync/LiveSync.h"

namespace cvl {
namespace {

using Case = SyncController::Phase::Case;

// One application profile: its own database file, secret store and settings window with its sync section.
// Its sync store is the shared folder, which the folder dialog picks.
struct AppProfile {
  AppProfile(const std::filesystem::path& home, const std::filesystem::path& store) {
    database = AppDatabase::openDatabase(home / "CorvelSSH.sqlite");
    // One preferences object serves both the model and the sync environment, so a folder picked in
    // the section is the folder the sync reads. The lambda's copy of the pointer keeps it alive.
    auto preferences = std::make_shared<InMemorySyncPreferences>();
    LiveSync::Environment environment{database, secrets};
    environment.syncFolder = [preferences] { return preferences->syncFolder(); };
    model = std::make_unique<AppModel>(database, secrets, nullptr, owner,
                                       AppModel::SyncSetup{LiveSync::factory(environment), preferences});
    settings = std::make_unique<SettingsView>(*model);
    section = new SyncSettingsSection(model->syncScreens());
    settings->addSection(SettingsView::Slot::sync, section);
    // Answers in place of the folder dialog, which would otherwise wait for a person.
    section->chooseFolder = [store](const QString&) { return QString::fromStdString(store.string()); };
    settings->resize(640, 900);
    settings->show();
  }
  // The window was built on a reference to the model, so it goes first; the model goes while the
  // database and the secrets still exist.
  ~AppProfile() {
    settings.reset();
    model.reset();
  }

  SyncController& sync() const { return model->sync(); }
  // A picture of the settings window scrolled to the section.
  void screenshot(const QString& name) const {
    if (auto* area = settings->findChild<QScrollArea*>()) area->ensureWidgetVisible(section, 0, 40);
    testing::MainWindowFixture::settle();
    testing::MainWindowFixture::saveScreenshot(*settings, name);
  }
  // Writes to the database directly, past the views, so a sync has to find the change there. The
  // label "alpha" gets the address "alpha.example.com".
  void saveHost(const std::string& label) {
    SSHHost host;
    host.label = label;
    host.address = label + ".example.com";
    database.saveRecord(std::move(host), Date::clock::now());
  }
  // Sorted, so that two profiles can be compared whatever order their rows are fetched in.
  std::vector<std::string> labels() const {
    std::vector<std::string> labels;
    for (const auto& host : database.fetchRecords<SSHHost>()) labels.push_back(host.label);
    std::sort(labels.begin(), labels.end());
    return labels;
  }

  // A placeholder that the constructor replaces with the profile's database file.
  AppDatabase database = AppDatabase::inMemoryDatabase();
  std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
  // Stands in for the prompt to the device's owner and answers with success; its count of requests
  // is checked after the revocation.
  std::shared_ptr<testing::FixedAuthenticator> owner =
      std::make_shared<testing::FixedAuthenticator>(true, DeviceAuthResult::success());
  std::unique_ptr<AppModel> model;
  std::unique_ptr<SettingsView> settings;
  SyncSettingsSection* section = nullptr;
};

// Processes events between checks instead of blocking, for at most 6000 rounds. The condition is
// evaluated once more for the result, so it must have no side effects.
bool waitFor(const std::function<bool()>& condition) {
  for (int i = 0; i < 6000 && !condition(); ++i) testing::MainWindowFixture::settle(5);
  return condition();
}

// A tool that is missing or fails to start yields empty text, which then fails the caller's
// expectations.
QString run(const QString& tool, const QStringList& arguments) {
  QProcess process;
  process.start(tool, arguments);
  process.waitForFinished(30'000);
  return QString::fromUtf8(process.readAllStandardOutput());
}

// "Sync Now" in the profile's section, to the end of the pass.
void syncNow(AppProfile& profile) {
  // Read before the click, so that an earlier pass cannot be taken for this one.
  const auto passes = profile.sync().passCount();
  // A failed ASSERT leaves only this helper; the calling test records the failure and goes on.
  ASSERT_TRUE(profile.section->syncNowButton()->isVisible());
  ASSERT_TRUE(waitFor([&] { return profile.section->syncNowButton()->isEnabled(); }));
  profile.section->syncNowButton()->click();
  // The risen count shows that a pass was made, and the missing loop that none is still running.
  ASSERT_TRUE(waitFor([&] { return profile.sync().passCount() > passes && !profile.sync().hasPassLoop(); }));
  ASSERT_EQ(profile.sync().lastError(), std::nullopt);
}

TEST(SyncEndToEnd, TwoProfilesJoinThroughTheViewsConvergeAndTheFirstRevokesTheSecond) {
  testing::MainWindowFixture fixture;
  // Declared ahead of the profiles, so the folder is removed only after both have closed their
  // files.
  TemporaryDirectory folder("cvl-sync-e2e");
  const auto store = folder / "store";
  AppProfile first(folder / "first", store);
  AppProfile second(folder / "second", store);
  ASSERT_NE(first.section, nullptr) << "the settings window carries the sync section";

  // Turn sync on in the first profile: a new vault and its recovery code, kept as a PDF.
  first.section->pickProvider(1);
  ASSERT_TRUE(waitFor([&] { return first.section->sheet() != nullptr; }));
  EXPECT_EQ(first.section->folderLabel()->text().toStdString(), store.string());
  EXPECT_TRUE(first.section->folderRow()->isVisibleTo(first.section));
  auto* sheet = first.section->sheet();
  testing::MainWindowFixture::saveScreenshot(*sheet, "sync-e2e-recovery-sheet");
  const auto pdf = folder / "kept.pdf";
  // Answers in place of the save dialog.
  sheet->chooseSavePath = [&](const QString&, const QString&) {
    return QString::fromStdString(pdf.string());
  };
  sheet->savePDFButton()->click();
  ASSERT_TRUE(waitFor([&] { return !sheet->isSaving(); }));
  const QString info = run("pdfinfo", {QString::fromStdString(pdf.string())});
  EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.toStdString();
  EXPECT_TRUE(info.contains("(A4)")) << info.toStdString();
  // The code as a person would read it off the page.
  const QString page = run("pdftotext", {QString::fromStdString(pdf.string()), "-"});
  QStringList codeLines;
  for (const auto& line : page.split('\n')) {
    // Matches a whole line of at least two groups of four joined by dashes: "AB12-CD34" counts, a
    // lone "AB12" does not.
    static const QRegularExpression group("^[0-9A-Z]{4}(-[0-9A-Z]{4})+$");
    if (group.match(line.trimmed()).hasMatch()) codeLines << line.trimmed();
  }
  ASSERT_EQ(codeLines.size(), 4) << page.toStdString();
  // Joining the four lines with dashes has to give the very code the sync holds, so nothing may be
  // lost or altered in print.
  EXPECT_EQ(codeLines.join('-').toStdString(), first.sync().phase().code);
  sheet->savedToggle()->setChecked(true);
  sheet->doneButton()->click();
  // The phase must be on as soon as the click returns, while the sheet's closing and the first
  // pass are waited for.
  ASSERT_TRUE(first.sync().phase().is(Case::on));
  ASSERT_TRUE(waitFor([&] { return first.section->sheet() == nullptr && !first.sync().hasPassLoop(); }));

  first.saveHost("alpha");
  syncNow(first);

  // Join from the second profile with the code off the page.
  second.section->pickProvider(1);
  ASSERT_TRUE(waitFor([&] { return second.sync().phase().is(Case::needsKey); }));
  ASSERT_TRUE(second.section->recoveryBlock()->isVisible());
  second.screenshot("sync-e2e-second-needs-key");
  // Entered with line breaks, as it stands on the page, so the field has to accept them where the
  // code has dashes.
  second.section->recoveryField()->setPlainText(codeLines.join('\n'));
  second.section->useCodeButton()->click();
  ASSERT_TRUE(waitFor([&] { return second.sync().phase().is(Case::on) && !second.sync().hasPassLoop(); }))
      << second.section->recoveryError().toStdString();
  syncNow(second);
  EXPECT_EQ(second.labels(), (std::vector<std::string>{"alpha"}));

  // Edits on both sides converge.
  second.saveHost("beta");
  first.saveHost("gamma");
  // Three passes are needed: the second profile uploads beta, the first fetches beta and uploads
  // gamma, and the second then fetches gamma.
  syncNow(second);
  syncNow(first);
  syncNow(second);
  EXPECT_EQ(first.labels(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  EXPECT_EQ(second.labels(), first.labels());
  first.screenshot("sync-e2e-first-on");

  // The first profile revokes the second through its devices screen.
  first.section->devicesLink()->click();
  auto* devices = qobject_cast<DevicesView*>(first.settings->currentPage());
  ASSERT_NE(devices, nullptr);
  ASSERT_TRUE(waitFor([&] { return devices->rows().size() == 2; }));
  // The search below compares rows with the second profile's own device id, so that id has to be
  // known first.
  second.sync().refreshDevices();
  ASSERT_TRUE(waitFor([&] { return second.sync().thisDeviceID().has_value(); }));
  QPushButton* revoke = nullptr;
  // A row carries its device's id as object name, which tells the other device's row from this
  // one's.
  for (auto* row : devices->rows())
    if (row->objectName().toStdString() == second.sync().thisDeviceID()->uuidString())
      revoke = row->findChild<QPushButton*>("revokeDevice");
  ASSERT_NE(revoke, nullptr) << "the other device's row offers Revoke…";
  first.screenshot("sync-e2e-devices");
  revoke->click();
  testing::MainWindowFixture::settle();
  auto* confirmation = devices->findChild<QMessageBox*>("revokeConfirmation");
  ASSERT_NE(confirmation, nullptr);
  for (auto* button : confirmation->buttons())
    if (button->text() == "Revoke") button->click();
  // The owner must have been asked exactly once before the revocation went through.
  ASSERT_TRUE(waitFor([&] { return first.owner->asked == 1 && !first.sync().isBusy(); }));
  EXPECT_EQ(first.sync().lastError(), std::nullopt);
  ASSERT_TRUE(waitFor([&] {
    return std::any_of(
        first.sync().devices().begin(), first.sync().devices().end(),
        [&](const SyncDevice& d) { return d.id == *second.sync().thisDeviceID() && d.isRevoked(); });
  }));
  // The row stays in the list, marked as revoked and without its button. Rows are fetched anew in
  // each round, so no pointer is kept across a refresh of the list.
  ASSERT_TRUE(waitFor([&] {
    for (auto* row : devices->rows())
      if (row->objectName().toStdString() == second.sync().thisDeviceID()->uuidString())
        return row->findChild<QLabel*>("deviceDetail")->text() == "Linux · revoked" &&
               !row->findChild<QPushButton*>("revokeDevice");
    return false;
  }));
  first.screenshot("sync-e2e-devices-revoked");

  // The revoked profile can no longer sync and says so.
  second.section->syncNowButton()->click();
  ASSERT_TRUE(waitFor([&] { return !second.sync().phase().is(Case::on) && !second.sync().hasPassLoop(); }));
  EXPECT_TRUE(second.sync().lastError().has_value());
  EXPECT_TRUE(second.section->errorLabel()->isVisible());
  second.screenshot("sync-e2e-second-revoked");
}

}  // namespace
}  // namespace cvl
