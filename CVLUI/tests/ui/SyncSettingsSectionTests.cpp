/*
 * Drives the sync section of the settings against a scripted sync service and checks which rows,
 * texts and buttons the user sees as the controller moves from phase to phase. A test calls
 * makeModel first, builds the section from the model's sync screens, then acts through the
 * controller or the section's own buttons. The script decides what the service answers and counts
 * its calls; a closed gate keeps a call running so that a short phase can be looked at. Results
 * come back through the event loop, so checks on them follow a waitFor or a settle.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <map>
#include <set>

#include "CVLUI/Settings/SettingsView.h"
#include "CVLUI/Sync/DevicesView.h"
#include "CVLUI/Sync/SyncSettingsView.h"
#include "CVLUI/Widgets/StatusLabel.h"
#include "CVLUI/tests/ui/SyncViewsWorld.h"
#include "CVLUIModel/Sync/GoogleSignIn.h"

namespace cvl {
namespace {

using Case = SyncController::Phase::Case;
using namespace std::chrono_literals;

// Turns the visible rows into one set of names, so a row that shows in the wrong phase fails a
// test just as a missing one does.
class SyncSettingsSectionTest : public testing::SyncViewsWorld {
 public:
  // The section's phase-dependent rows by name.
  static std::map<std::string, QWidget*> parts(SyncSettingsSection& section) {
    // The keys are the names used in the expected sets of the phase table. The folder row and the
    // labels for merged, damaged and skipped items are not among them, so the table says nothing
    // about those; the sync folder test checks them one by one.
    return {{"signingIn", section.signingInRow()},
            {"tryAgain", section.tryAgainButton()},
            {"signInAgain", section.signInAgainButton()},
            {"checking", section.checkingRow()},
            {"recovery", section.recoveryBlock()},
            {"recovering", section.recoveringRow()},
            {"syncNow", section.syncNowButton()},
            {"devices", section.devicesLink()},
            {"revoked", section.revokedText()},
            {"turnOff", section.turnOffButton()},
            {"syncedData", section.syncedDataLink()},
            {"syncing", section.syncingRow()},
            {"error", section.errorLabel()},
            {"lastSynced", section.lastSyncedLabel()},
            {"googleFooter", section.googleFooter()}};
  }
  // isVisibleTo asks whether a row would show if the section did, so the result does not depend on
  // the section itself being on screen.
  static std::set<std::string> shown(SyncSettingsSection& section) {
    std::set<std::string> names;
    for (const auto& [name, widget] : parts(section))
      if (widget->isVisibleTo(&section)) names.insert(name);
    return names;
  }
  // Needs makeModel first and an open gate, because the status call has to get through for the
  // phase to be reached. The answer is set before select, which leads to that call. A failed
  // ASSERT_TRUE leaves only this helper, not the test that called it.
  void needsKey() {
    script->statusAnswer = SyncStatus::needsRecoveryCode;
    sync().select(SyncProviderChoice::iCloud);
    ASSERT_TRUE(waitFor([&] { return sync().phase().is(Case::needsKey); }));
  }
};

TEST(LastSyncedText, SaysJustNowUnderAMinuteAndAfterThatTheRelativePhrase) {
  // One reading of the clock serves all the cases and is passed in, so the ages are exact and the
  // edge between 59 s and 60 s does not depend on how fast the test runs.
  const Date now = Date::clock::now();
  EXPECT_EQ(lastSyncedText(now - 59s, now), "just now");
  // The age is -5 s here, which counts as under a minute and not as a time to be phrased.
  EXPECT_EQ(lastSyncedText(now + 5s, now), "just now") << "a sync time ahead of the clock";
  // 60 s is the first age that leaves "just now": one whole minute, in the singular.
  EXPECT_EQ(lastSyncedText(now - 60s, now), "1 minute ago");
  EXPECT_EQ(lastSyncedText(now - 3h, now), "3 hours ago");
}

TEST_F(SyncSettingsSectionTest, EachPhaseShowsItsBlockAndAtMostOneLink) {
  // The preferences hold `stored` when the model is made, `reach` goes on from there, and
  // `expected` has to equal the visible set exactly, so an empty set means that none of the named
  // rows may show.
  struct Row {
    const char* name;
    SyncProviderChoice stored;
    std::function<void(SyncSettingsSectionTest&)> reach;
    std::set<std::string> expected;
    bool pickerEnabled;
  };
  // The two paused rows need no step, since a stored provider starts out paused. The others start
  // from off and are driven to their phase.
  const std::vector<Row> table{
      {"off", SyncProviderChoice::off, [](auto&) {}, {}, true},
      {"checking",
       SyncProviderChoice::off,
       [](auto& t) {
         // Closed before select, so the status call is held and the phase stays at checking. With
         // the gate open the phase could be over before the rows are read.
         t.gate->close();
         t.sync().select(SyncProviderChoice::iCloud);
       },
       {"checking"},
       false},
      {"paused-icloud", SyncProviderChoice::iCloud, [](auto&) {}, {"tryAgain", "syncedData"}, true},
      {"paused-google",
       SyncProviderChoice::googleDrive,
       [](auto&) {},
       {"tryAgain", "signInAgain", "syncedData", "googleFooter"},
       true},
      {"needs-key", SyncProviderChoice::off, [](auto& t) { t.needsKey(); }, {"recovery", "syncedData"}, true},
      {"waiting-for-keychain",
       SyncProviderChoice::off,
       [](auto& t) {
         // Waiting for the keychain starts from needs-key and has the same expected set: the
         // recovery block stays, so a code can still be typed meanwhile.
         t.needsKey();
         t.sync().waitForKeychain();
       },
       {"recovery", "syncedData"},
       true},
      {"recovering",
       SyncProviderChoice::off,
       [](auto& t) {
         t.needsKey();
         // Closed only now, because needsKey itself depends on a status call getting through. From
         // here on the gate holds the connection with the recovery code, which keeps the phase at
         // recovering.
         t.gate->close();
         t.sync().recover(t.script->vaultCode.formatted());
       },
       {"recovering", "syncedData"},
       false},
      {"on",
       SyncProviderChoice::off,
       [](auto& t) { t.turnOn(); },
       {"syncNow", "devices", "lastSynced"},
       true},
      {"revoked",
       SyncProviderChoice::off,
       [](auto& t) {
         // Set before select for the same reason as in needsKey: the status call reads whatever
         // answer the script holds at that moment.
         t.script->statusAnswer = SyncStatus::revoked;
         t.sync().select(SyncProviderChoice::iCloud);
         ASSERT_TRUE(waitFor([&] { return t.sync().phase().is(Case::revoked); }));
       },
       {"revoked", "turnOff", "syncedData"},
       true},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    // Script and gate are replaced before makeModel because its factory copies both pointers.
    // Replaced afterwards, the model's services would go on using the old pair, and calls or a
    // closed gate from one row would carry over into the next.
    script = std::make_shared<synctest::ScriptedService>();
    gate = std::make_shared<testing::SyncGate>();
    makeModel(row.stored);
    // Built before the phase is reached, so the section has to follow the changes and not just
    // draw the phase it starts in. It goes at the end of each round, before the next makeModel
    // replaces the model behind it.
    SyncSettingsSection section(model->syncScreens());
    section.resize(520, section.sizeHint().height());
    section.show();
    row.reach(*this);
    testing::MainWindowFixture::settle();
    EXPECT_EQ(shown(section), row.expected);
    EXPECT_EQ(section.picker()->isEnabled(), row.pickerEnabled);
    // Compared with the controller's choice and not with a fixed text, so one rule covers all the
    // rows: the picker shows what the controller holds, whatever the phase.
    EXPECT_EQ(section.picker()->currentText().toStdString(), title(sync().choice()));
    if (std::string(row.name) == "checking") {
      EXPECT_EQ(section.checkingLabel()->text(), "Connecting to Sync Folder…");
    }
    if (std::string(row.name) == "on") {
      EXPECT_EQ(section.lastSyncedLabel()->text(), "Last synced just now");
    }
    // The rows on show have changed since the first resize, and with them the height the section
    // asks for; the screenshot needs the new one.
    section.resize(520, section.sizeHint().height());
    snapshot(section, QString("sync-section-") + row.name);
    // Lets go of the call that the checking and recovering rows left held; in the other rows the
    // gate is open already. The wait then gives a running pass time to end before the section is
    // destroyed.
    gate->open();
    ASSERT_TRUE(waitFor([&] { return !sync().isSyncing(); }));
    section.hide();
    if (auto* sheet = section.sheet()) sheet->hide();
  }
}

TEST_F(SyncSettingsSectionTest, TheSyncFolderIsAskedForFirstShownAndChanged) {
  makeModel();
  // makeModel sets a folder, so it is taken away again to get the state in which none has been
  // chosen yet.
  preferences->setSyncFolder(std::nullopt);
  SyncSettingsSection section(model->syncScreens());
  section.show();
  std::optional<QString> answer;
  QStringList offered;
  // Takes the place of the folder dialog. `answer` is captured by reference, so each later
  // assignment changes what the next dialog returns; while it is empty the dialog counts as
  // cancelled.
  section.chooseFolder = [&](const QString& current) {
    offered << current;
    return answer;
  };

  // The picker's entries are addressed by index: 1 is the sync folder, which the controller knows
  // as iCloud, and 2 is Google Drive.
  section.pickProvider(1);
  testing::MainWindowFixture::settle();
  EXPECT_EQ(offered, QStringList{QString()});
  EXPECT_EQ(sync().choice(), SyncProviderChoice::off) << "a cancelled folder dialog changes nothing";
  // The folder is asked for before the service is touched, so a cancelled dialog leaves no call
  // behind.
  EXPECT_TRUE(script->calls.empty());
  EXPECT_EQ(preferences->syncFolder(), std::nullopt);
  EXPECT_FALSE(section.folderRow()->isVisibleTo(&section));

  answer = "/mnt/team/sync";
  section.pickProvider(1);
  ASSERT_TRUE(waitFor([&] { return sync().phase().is(Case::showingRecoveryCode); }));
  EXPECT_EQ(preferences->syncFolder(), "/mnt/team/sync");
  EXPECT_TRUE(section.folderRow()->isVisibleTo(&section));
  EXPECT_EQ(section.folderLabel()->text(), "/mnt/team/sync");
  sync().acknowledgeRecoveryCode();
  // Waits for the loop of passes as well as the running one. A pass still under way could
  // otherwise pick up the scripted answer set below, and its merged copies would be added to the
  // count once more.
  ASSERT_TRUE(waitFor([&] { return !sync().isSyncing() && !sync().hasPassLoop(); }));
  section.resize(520, section.sizeHint().height());
  snapshot(section, "sync-section-folder");

  EXPECT_FALSE(section.mergedCopiesLabel()->isVisibleTo(&section));
  // The controller adds the counts up over the passes: 2 from this one and 1 from the next make
  // the "3 in all" of the later text.
  script->syncAnswer.conflictCopiesMerged = 2;
  section.syncNowButton()->click();
  ASSERT_TRUE(waitFor([&] { return sync().conflictCopiesMerged() == 2 && !sync().isSyncing(); }));
  EXPECT_TRUE(section.mergedCopiesLabel()->isVisibleTo(&section));
  EXPECT_EQ(
      section.mergedCopiesLabel()->text(),
      "Conflict copies that another program made in the sync folder were merged (2 in all). Nothing was "
      "lost.");
  // A merge that kept one of two edits says which, and that the other went.
  script->syncAnswer.conflictCopiesMerged = 1;
  // One replaced edit is enough to change the wording: "Nothing was lost" goes and the item is
  // named instead.
  script->syncAnswer.editsReplaced = {{SyncRecordKind::host, "web"}};
  // The tag gives no reason and lands in the sentence about the integrity check. The two hosts
  // carry one and go into a second sentence, each with its reason in brackets.
  script->syncAnswer.damaged = {{SyncRecordKind::tag, ""},
                                {SyncRecordKind::host, "db", SkippedEntries::Entry::Reason::notRegularFile},
                                {SyncRecordKind::host, "big", SkippedEntries::Entry::Reason::tooLarge}};
  // Skipped entries have a file name but no record kind, so the text quotes the name alone, with
  // the same two reasons as above.
  script->syncAnswer.skipped = {{"stray", SkippedEntries::Entry::Reason::notRegularFile},
                                {"huge", SkippedEntries::Entry::Reason::tooLarge}};
  section.syncNowButton()->click();
  ASSERT_TRUE(waitFor([&] { return sync().conflictCopiesMerged() == 3 && !sync().isSyncing(); }));
  EXPECT_EQ(section.mergedCopiesLabel()->text(),
            "Conflict copies that another program made in the sync folder were merged (3 in all). Where two "
            "computers changed the same item, the later change was kept and the other one was replaced: host "
            "\u201Cweb\u201D.");
  EXPECT_EQ(
      section.damagedLabel()->text(),
      "Synced data failed its integrity check and was not applied: tag. It may have been modified outside "
      "CorvelSSH. Synced data was not applied because what the sync folder holds in its place is no synced "
      "data: host \u201Cdb\u201D (not a regular file), host \u201Cbig\u201D (larger than 32 MiB).");
  EXPECT_EQ(section.skippedLabel()->text(),
            "These entries in the sync folder are not synced data and were skipped: \u201Cstray\u201D (not a "
            "regular file), \u201Chuge\u201D (larger than 32 MiB).");
  // The next change that syncs ends the merge note; a pass that finds nothing amiss ends the others.
  script->syncAnswer = {};
  // A pushed record makes this a change that syncs, which takes the merge count from 3 back to 0.
  // The empty lists in the same answer clear the other two labels.
  script->syncAnswer.pushed = 1;
  section.syncNowButton()->click();
  // The count still stands at 3 when the button is clicked, so this wait cannot end before the new
  // pass has reported.
  ASSERT_TRUE(waitFor([&] { return sync().conflictCopiesMerged() == 0 && !sync().isSyncing(); }));
  for (auto* label : {section.mergedCopiesLabel(), section.damagedLabel(), section.skippedLabel()})
    EXPECT_FALSE(label->isVisibleTo(&section));
  // A note the user had in view goes when the section does.
  script->syncAnswer.conflictCopiesMerged = 1;
  section.syncNowButton()->click();
  ASSERT_TRUE(waitFor([&] { return sync().conflictCopiesMerged() == 1 && !sync().isSyncing(); }));
  section.hide();
  // Read straight after hide, with no wait between, so the count has to be reset while the section
  // is being hidden.
  EXPECT_EQ(sync().conflictCopiesMerged(), 0);
  section.show();
  // Cleared before the folder changes, or the passes there would report the merged copy again.
  script->syncAnswer = {};

  // "Change…" offers the folder in use; the same one changes nothing, another starts over there.
  const auto statusCalls = script->count("status");
  // `answer` still holds the first folder, so the dialog returns the one already in use. The
  // number of status calls then tells whether a new connection was begun.
  section.changeFolderButton()->click();
  EXPECT_EQ(offered.back(), "/mnt/team/sync");
  testing::MainWindowFixture::settle();
  EXPECT_EQ(script->count("status"), statusCalls);
  EXPECT_TRUE(sync().phase().is(Case::on));
  answer = "/media/usb/sync";
  section.changeFolderButton()->click();
  // The count has to rise as well. Right after the click the phase may still be on, which is also
  // not checking, and the wait would end before the new connection had started.
  ASSERT_TRUE(
      waitFor([&] { return script->count("status") > statusCalls && !sync().phase().is(Case::checking); }));
  EXPECT_EQ(sync().choice(), SyncProviderChoice::iCloud);
  EXPECT_EQ(section.folderLabel()->text(), "/media/usb/sync");
  ASSERT_TRUE(waitFor([&] { return !sync().isSyncing() && !sync().hasPassLoop(); }));
  if (auto* sheet = section.sheet()) sheet->hide();
}

TEST_F(SyncSettingsSectionTest, GoogleWithoutAClientSaysSoFirstAndItsSignInOffersCancel) {
  auto& environment = GoogleSignIn::environment();
  // The environment is reached by reference and outlives the test, so the build's own client is
  // kept here and put back at the end.
  const auto buildClient = environment.clientID;
  environment.clientID.clear();
  makeModel();
  SyncSettingsSection section(model->syncScreens());
  section.show();
  // The combo box keeps its entries in a standard item model, through which the enabled state of a
  // single entry can be read.
  auto* items = qobject_cast<QStandardItemModel*>(section.picker()->model());
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(section.picker()->itemText(2), "Google Drive (not set up in this build)");
  EXPECT_FALSE(items->item(2)->isEnabled());
  environment.clientID = "1234-abc.apps.googleusercontent.com";
  // Changing the environment tells the section nothing, so it is asked to draw again. `items` is
  // read afterwards too, so render has to change the entries in place and leave the picker its
  // model.
  section.render();
  EXPECT_EQ(section.picker()->itemText(2), "Google Drive");
  EXPECT_TRUE(items->item(2)->isEnabled());

  // Set before the provider is picked: without a signed-in account the choice leads to a sign-in,
  // and with its answer withheld the sign-in stays open until it is cancelled.
  script->signedIn = false;
  script->answersSignIn = false;
  section.pickProvider(2);
  ASSERT_TRUE(waitFor([&] { return sync().isSigningIn(); }));
  EXPECT_TRUE(section.cancelSignInButton()->isVisibleTo(&section));
  EXPECT_FALSE(section.picker()->isEnabled());
  section.resize(520, section.sizeHint().height());
  snapshot(section, "sync-section-signing-in");
  section.cancelSignInButton()->click();
  testing::MainWindowFixture::settle();
  EXPECT_FALSE(sync().isSigningIn());
  EXPECT_FALSE(section.signingInRow()->isVisibleTo(&section));
  EXPECT_TRUE(section.picker()->isEnabled());
  EXPECT_EQ(section.picker()->currentText(), "Off");
  EXPECT_EQ(sync().lastError(), std::nullopt);
  // Hiding the row is not enough; the cancel has to reach the service, and only once.
  EXPECT_EQ(script->signInCancels, 1);
  environment.clientID = buildClient;
}

TEST_F(SyncSettingsSectionTest, RecoveryCodeFieldSendsTheTextAsTypedAndKeepsItOnFailure) {
  makeModel();
  SyncSettingsSection section(model->syncScreens());
  section.show();
  needsKey();

  section.recoveryField()->setPlainText(" \n  \t");
  EXPECT_FALSE(section.useCodeButton()->isEnabled()) << "white space alone";
  // A freshly generated code has the right form but is not the vault's, so the button takes it and
  // the attempt to connect is what fails.
  const QString wrong = QString::fromStdString(RecoveryCode::generate().formatted());
  section.recoveryField()->setPlainText(wrong);
  ASSERT_TRUE(section.useCodeButton()->isEnabled());
  section.useCodeButton()->click();
  ASSERT_TRUE(waitFor([&] { return !section.recoveryError().isEmpty(); }));
  EXPECT_TRUE(sync().phase().is(Case::needsKey));
  // The text stays after a failure, so one wrong character can be corrected without typing the
  // whole code again.
  EXPECT_EQ(section.recoveryField()->toPlainText(), wrong);
  EXPECT_TRUE(section.recoveryErrorLabel()->isVisibleTo(&section));
  section.resize(520, section.sizeHint().height());
  snapshot(section, "sync-section-wrong-code");

  // The keyring does not bring the key from elsewhere: nothing offers to wait for it.
  for (auto* button : section.recoveryBlock()->findChildren<QPushButton*>())
    EXPECT_FALSE(button->text().contains("Wait")) << button->text().toStdString();

  // Spaces and a line break around the right code, as a paste may bring along, must not make it
  // fail.
  section.recoveryField()->setPlainText(QString::fromStdString("  " + script->vaultCode.formatted() + " \n"));
  section.useCodeButton()->click();
  ASSERT_TRUE(waitFor([&] { return sync().phase().is(Case::on); }));
  ASSERT_TRUE(waitFor([&] { return section.recoveryField()->toPlainText().isEmpty(); }));
  EXPECT_TRUE(section.recoveryError().isEmpty());
  EXPECT_FALSE(section.recoveryErrorLabel()->isVisibleTo(&section));
}

TEST_F(SyncSettingsSectionTest, PickerShowsOnlyTheControllersChoice) {
  makeModel();
  SyncSettingsSection section(model->syncScreens());
  section.show();
  // A cancelled Google sign-in leaves sync off and the error as it was.
  script->signedIn = false;
  script->signInError = synctest::error(SignInCancelled());
  section.pickProvider(2);
  // Whether the account is signed in is asked on the service queue first.
  ASSERT_TRUE(waitFor([&] { return script->count("signIn") == 1; }));
  // The count goes up when the sign-in is called; its completion still needs a turn of the event
  // loop to reach the controller.
  testing::MainWindowFixture::settle();
  EXPECT_EQ(section.picker()->currentText(), "Off");
  EXPECT_EQ(sync().lastError(), std::nullopt);
  EXPECT_EQ(script->count("signIn"), 1);

  turnOn();
  // The length of the whole call list is compared, so a call of whatever kind would show, not just
  // another status.
  const auto calls = script->calls.size();
  section.pickProvider(1);
  testing::MainWindowFixture::settle();
  EXPECT_EQ(script->calls.size(), calls) << "picking the chosen provider again does nothing";
  EXPECT_EQ(section.picker()->currentText(), "Sync Folder");

  // While a pass runs: "Syncing…" instead of the last sync, and no second "Sync Now".
  gate->close();
  // The closed gate holds the pass inside the service's sync, so isSyncing stays true while the
  // rows are read.
  section.syncNowButton()->click();
  ASSERT_TRUE(waitFor([&] { return sync().isSyncing(); }));
  EXPECT_FALSE(section.syncNowButton()->isEnabled());
  EXPECT_TRUE(section.syncingRow()->isVisibleTo(&section));
  EXPECT_FALSE(section.lastSyncedLabel()->isVisibleTo(&section));
  gate->open();
  ASSERT_TRUE(waitFor([&] { return !sync().isSyncing(); }));

  // An error shows in every phase while no pass runs, "Off" included.
  sync().turnOff();
  // Failures are keyed by the name of the call. Status is the one that fails here, so the choice
  // goes back to off while the error stays.
  script->failures["status"] = synctest::error(SyncError::wrongRecoveryCode());
  section.pickProvider(1);
  ASSERT_TRUE(waitFor([&] { return sync().lastError().has_value(); }));
  EXPECT_EQ(section.picker()->currentText(), "Off");
  EXPECT_TRUE(section.errorLabel()->isVisibleTo(&section));
  EXPECT_EQ(section.errorLabel()->text().toStdString(), *sync().lastError());
}

TEST_F(SyncSettingsSectionTest, NewVaultPresentsTheSheetUntilItsDoneChangesThePhase) {
  makeModel();
  SyncSettingsSection section(model->syncScreens());
  section.show();
  // No folder dialog comes up, since makeModel has already set a folder.
  section.pickProvider(1);
  ASSERT_TRUE(waitFor([&] { return section.sheet() != nullptr; }));
  auto* sheet = section.sheet();
  EXPECT_EQ(sheet->code(), script->vaultCode.formatted());
  EXPECT_TRUE(section.syncedDataLink()->isVisibleTo(&section));

  // Tries the Escape key and then a plain close. The sheet has to outlast both, as the code it
  // shows must be saved before sync goes on.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(sheet, &escape);
  sheet->close();
  testing::MainWindowFixture::settle();
  EXPECT_TRUE(sheet->isVisible()) << "no dismissal but Done";
  EXPECT_FALSE(sheet->doneButton()->isEnabled());
  sheet->savedToggle()->setChecked(true);
  sheet->doneButton()->click();
  // Read without a wait: the click on Done changes the phase before it returns, and the section
  // has let go of the sheet by then.
  EXPECT_TRUE(sync().phase().is(Case::on));
  EXPECT_TRUE(sync().hasPeriodicLoop());
  EXPECT_EQ(section.sheet(), nullptr);
  // A late done changes nothing once the phase moved on.
  section.recoveryCodeDone();
  EXPECT_TRUE(sync().phase().is(Case::on));
}

TEST_F(SyncSettingsSectionTest, SettingsWindowCarriesTheSectionAndItsDevicesLink) {
  makeModel();
  SettingsView settings(*model);
  auto* section = new SyncSettingsSection(model->syncScreens());
  settings.addSection(SettingsView::Slot::sync, section);
  settings.resize(640, 760);
  settings.show();
  // The devices link shows only while sync is on, so the phase is reached before the link is
  // clicked.
  turnOn();
  section->devicesLink()->click();
  auto* devices = qobject_cast<DevicesView*>(settings.currentPage());
  ASSERT_NE(devices, nullptr);
  EXPECT_EQ(devices->title(), "Devices");
  snapshot(settings, "sync-settings-devices-page");
}

}  // namespace
}  // namespace cvl
