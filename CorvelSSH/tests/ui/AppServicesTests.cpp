/*
 * Checks how AppServices attaches itself to a model and its windows, and how it lets go again.
 * Where a test uses a model, that model is built first and outlives the services, so hooks can be
 * checked both while the services exist and after they are gone. The recording tests go through a
 * real window: they pick menu entries, let events settle, and read the outcome back from the
 * session, its badge and the log controller.
 */
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <functional>
#include <vector>

#include "CVLCore/Preferences/KeyValueStore.h"
#include "CVLCore/Preferences/UserDefaults.h"
#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLTerminal/Session/MockShell.h"
#include "CVLTerminal/SessionLogs/SessionLogRegistry.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/Assistant/AISettingsSection.h"
#include "CVLUI/Commands/KeyboardShortcutsView.h"
#include "CVLUI/Session/RemoteClipboardViews.h"
#include "CVLUI/Session/SessionColumn.h"
#include "CVLUI/Session/SessionContent.h"
#include "CVLUI/Session/SessionsView.h"
#include "CVLUI/SessionLogs/SessionLogSettingsSection.h"
#include "CVLUI/SessionLogs/SessionLogViews.h"
#include "CVLUI/Settings/SettingsView.h"
#include "CVLUI/Vault/VaultBackupSection.h"
#include "CVLUI/tests/support/MainWindowFixture.h"
#include "CVLUI/tests/support/SessionLogToolbar.h"
#include "CVLUIModel/Connection/MoshSessions.h"
#include "CorvelSSH/AppServices.h"
#include "CorvelSSH/BusConnections.h"
#include "CorvelSSH/tests/support/TemporaryServiceParts.h"

namespace cvl {
namespace {

TEST(AppServicesTest, TheSettingsWindowCarriesEverySectionOfTheServices) {
  testing::MainWindowFixture fixture;
  // The assistant's section reads its key from the secret store.
  fixture.model = std::make_unique<AppModel>(AppDatabase::inMemoryDatabase(), std::make_shared<InMemorySecretStore>(),
                                             nullptr, nullptr);
  auto& model = *fixture.model;
  {
    // Locals die in reverse order, so the settings view goes before the services whose sections it
    // holds. Both are gone when the hooks are checked after this block.
    AppServices services(model, testing::temporaryServiceParts());
    EXPECT_TRUE(model.commandServices.askAI) << "the assistant command has its service";
    SettingsView view(model);
    services.addSettingsSections(view);
    for (const char* type : {"cvl::SessionLogSettingsSection", "cvl::AISettingsSection", "cvl::VaultBackupSection",
                             "cvl::CloudImportSettingsSection", "cvl::RemoteClipboardSettingsRows",
                             "cvl::KeyboardShortcutsSection"}) {
      bool found = false;
      bool framed = false;
      for (auto* child : view.findChildren<QWidget*>()) {
        // The match is on the class name Qt's meta-object reports, namespace included, and a
        // derived class matches too. Renaming a section therefore breaks this list at run time,
        // not at compile time.
        if (!child->inherits(type)) continue;
        found = true;
        // The walk starts at the section itself, so a section that is a group box counts as
        // framed. It stops below the view, so a frame around the whole view would not count.
        for (QWidget* up = child; up && up != &view; up = up->parentWidget())
          framed = framed || qobject_cast<QGroupBox*>(up);
      }
      EXPECT_TRUE(found) << type;
      EXPECT_TRUE(framed) << type << " stands in a frame, as every settings section does";
    }
    view.resize(560, 900);
    view.show();
    QTest::qWait(20);
    testing::MainWindowFixture::saveScreenshot(view, "settings-window-with-services");
    view.findChild<KeyboardShortcutsSection*>()->link()->click();
    // The cast gives null for a page of another type, so this checks that the link really led to
    // the shortcuts page.
    EXPECT_TRUE(qobject_cast<KeyboardShortcutsView*>(view.currentPage()));
  }
  EXPECT_FALSE(model.commandServices.askAI) << "the services take their hooks away";
  EXPECT_FALSE(model.services.registerRecording);
}

TEST(AppServicesTest, OnTheFallbackDatabaseTheAssistantsSettingsStayInMemory) {
  // The session logs' retention reports back on the main thread.
  QtMainExecutor::install();
  TemporaryDirectory folder("cvl-services");
  for (const bool fallback : {false, true}) {
    // Each round has its own file, so the setting stored by the normal round cannot show up in the
    // fallback round.
    const auto file = folder / (fallback ? "fallback.json" : "normal.json");
    auto parts = AppServices::Parts::standard(std::make_shared<UserDefaults>(file), fallback);
    parts.ai->update([](AISettings& settings) { settings.enabled = true; });
    // A second UserDefaults reads the file afresh, so this sees what reached the disk and not what
    // the first instance holds in memory. With fallback false the key must be there; with fallback
    // true it must be missing.
    EXPECT_EQ(UserDefaults(file).object(AISettings::storageKey).has_value(), !fallback) << fallback;
  }
}

TEST(AppServicesTest, TheWakeIsObservedOnlyOnceTheBusesAreConnected) {
  testing::MainWindowFixture fixture;
  fixture.model = std::make_unique<AppModel>(AppDatabase::inMemoryDatabase(),
                                             std::make_shared<InMemorySecretStore>(), nullptr, nullptr);
  // Observers are counted as QObject descendants of the services, so one created without that
  // parent would go unnoticed here.
  const auto observers = [](const AppServices& services) {
    return services.findChildren<MoshWakeObserver*>().size();
  };
  // Declared outside the services' scope, so that the stored work can still be called after they
  // are destroyed.
  std::function<void()> pending;
  const auto deferredParts = [&pending] {
    auto parts = testing::temporaryServiceParts();
    parts.observeWake = true;
    // Keeps the work instead of running it, which lets the test decide when the buses count as
    // connected.
    parts.afterBusesConnected = [&pending](std::function<void()> work) { pending = std::move(work); };
    return parts;
  };
  {
    AppServices services(*fixture.model, deferredParts());
    ASSERT_TRUE(pending);
    EXPECT_EQ(observers(services), 0u) << "no bus is touched before the connections are made";
    pending();
    EXPECT_EQ(observers(services), 1u);
  }
  // Connections made after the services went find nothing to do.
  { AppServices services(*fixture.model, deferredParts()); }
  // This is the second services' work, which replaced the first one's in the same variable. Its
  // owner is already destroyed, so the call must not reach into it.
  pending();
}

TEST(BusConnectionsTest, WorkRunsOnTheMainThreadOnceBothBusesAreConnected) {
  BusConnections buses;
  std::vector<int> ran;
  for (int work : {1, 2}) {
    // The number is captured by value because the loop variable is gone by the time the work runs.
    buses.whenConnected([&ran, work] {
      EXPECT_EQ(QThread::currentThread(), qApp->thread());
      ran.push_back(work);
    });
  }
  EXPECT_TRUE(ran.empty()) << "the waiting work runs from the event loop, never inside the call";
  // Waiting here runs the event loop, which the queued work needs. Both entries must have run, in
  // the order they were handed in, by the time the buses report themselves connected.
  ASSERT_TRUE(QTest::qWaitFor([&] { return buses.isConnected(); }, 30000));
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  // No events are processed between this call and the check, so the work has to run inside the
  // call.
  buses.whenConnected([&ran] { ran.push_back(3); });
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3})) << "once connected, work runs at once";
}

// Hosts a session column in a shown window with the services attached to its sessions view. A test
// adds sessions, selects one through the model, and drives its recording with button() and
// choose(); controls() and logs() then give the widget side and the controller side of the same
// recording.
class RecordingControlsWindowTest : public ::testing::Test, protected testing::MainWindowFixture {
 protected:
  void SetUp() override {
    window.resize(900, 520);
    window.setCentralWidget(column = new SessionColumn(*model));
    window.show();
    services = std::make_unique<AppServices>(*model, testing::temporaryServiceParts());
    // The view comes from the column, so the column must exist before the services can be attached
    // to it.
    services->attachSessionWindow(view());
  }
  // The order matters: sessions close first, then the logs are waited for while the controller
  // still exists, then the widgets go, and the services go last.
  void TearDown() override {
    for (const auto& session : AppModel::Sessions(model->sessions())) model->closeSession(session);
    EXPECT_TRUE(QTest::qWaitFor([] { return SessionLogRegistry::activeIDs().empty(); }));
    settle();
    delete button_;
    // Taking the widget out hands its ownership back from the window, so it has to be deleted
    // here.
    delete window.takeCentralWidget();
    services.reset();
  }

  SessionsView& view() const { return *column->sessionsView(); }
  SessionLogController& logs() const { return services->sessionLogs(); }

  std::shared_ptr<TerminalSession> connected(const std::string& title) {
    auto session = addSession(title);
    session->start(std::make_shared<MockShell>("$ "));
    return session;
  }
  // The services' recording menu for the selected session: the toolbar carries it for a connected
  // SSH session only, the mock sessions here stand in for one.
  SessionLogButton* button() {
    const auto session = view().selectedSession();
    if (!session) return nullptr;
    // The button is kept for as long as the same session stays selected, so repeated calls return
    // the same one. A change of selection deletes it and asks for a new one, which makes pointers
    // from earlier calls invalid. The QPointer turns null if the button is deleted elsewhere, and
    // then it is built again.
    if (!button_ || buttonSession_ != session->id()) {
      delete button_;
      button_ = qobject_cast<SessionLogButton*>(view().sessionLogButton(session));
      buttonSession_ = session->id();
    }
    return button_;
  }
  void choose(QMenu* menu, const QString& text) {
    EXPECT_TRUE(testing::chooseMenuItem(*menu, text)) << text.toStdString();
    // Lets the events that follow the choice run, so callers can check the result straight away.
    settle();
  }
  RecordingControls* controls(const TerminalSession& session) const {
    return RecordingControls::of(view().contentFor(session.id()));
  }

  QMainWindow window;
  SessionColumn* column = nullptr;
  std::unique_ptr<AppServices> services;
  QPointer<SessionLogButton> button_;
  UUID buttonSession_;
};

TEST_F(RecordingControlsWindowTest, TheSelectedSessionsButtonBadgeAndPromptFollowItsRecording) {
  EXPECT_EQ(button(), nullptr) << "no session, no button";
  const auto waiting = addSession("waiting");
  model->setSelectedSessionID(waiting->id());
  ASSERT_NE(button(), nullptr);
  EXPECT_EQ(testing::sessionLogButton(view()), nullptr) << "not on the toolbar of a session still connecting";
  // The menu entry can be chosen here, but the choice must have no effect on a session that has
  // not started.
  choose(button()->menu(), "Start Recording");
  EXPECT_FALSE(waiting->isRecordingOutput()) << "a session still connecting is not recorded";
  EXPECT_TRUE(controls(*waiting)->indicator()->isHidden());

  const auto web = connected("web");
  const auto db = connected("db");
  model->setSelectedSessionID(db->id());
  // Selecting web last makes it the one that button() works on, while db stays unselected as the
  // session that must remain untouched.
  model->setSelectedSessionID(web->id());
  EXPECT_EQ(testing::sessionLogButton(view()), nullptr) << "nor on that of a connection without SSH";
  ASSERT_NE(button(), nullptr);
  EXPECT_EQ(button()->toolTip(), "Session Log");
  choose(button()->menu(), "Start Recording");
  ASSERT_TRUE(web->isRecordingOutput());
  EXPECT_EQ(button()->toolTip(), "Recording the session output");
  EXPECT_EQ(button()->itemTexts(), (std::vector<std::string>{"Add Bookmark…", "Stop Recording", "", "Session Logs…"}));
  auto* content = view().contentFor(web->id());
  auto* badge = controls(*web)->indicator();
  EXPECT_TRUE(badge->isVisible());
  // The badge sits flush in the top right corner. QRect counts its right edge as the last pixel
  // inside, so content 900 wide puts it at x 899.
  EXPECT_EQ(badge->geometry().topRight(), QPoint(content->width() - 1, 0));
  EXPECT_TRUE(controls(*db)->indicator()->isHidden());
  saveScreenshot(window, "RecordingSessionWindow");

  // Only the session that asked shows the prompt; a blank name takes the proposal.
  choose(button()->menu(), "Add Bookmark…");
  auto* prompt = controls(*web)->prompt()->dialog();
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(controls(*db)->prompt()->dialog(), nullptr);
  EXPECT_EQ(prompt->findChild<QLineEdit*>()->text(), "Bookmark 1");
  settle();
  saveScreenshot(*prompt, "RecordingBookmarkPrompt");
  prompt->findChild<QLineEdit*>()->setText("  ");
  for (auto* push : prompt->findChildren<QPushButton*>()) {
    if (push->text() == "Add") push->click();
  }
  settle();
  // With no session left asking for a bookmark, the request has ended along with the prompt.
  EXPECT_EQ(logs().bookmarkSessionID(), std::nullopt);
  // The lookup throws if the session has no writer, so this also shows that the recording is still
  // running.
  const auto bookmarks = logs().writers().at(web->id())->currentInfo().bookmarks;
  ASSERT_EQ(bookmarks.size(), 1u);
  EXPECT_EQ(bookmarks[0].name, "Bookmark 1");

  // "Stop Recording" from the badge is the toolbar's.
  choose(badge->menu(), "Stop Recording");
  EXPECT_FALSE(web->isRecordingOutput());
  EXPECT_TRUE(badge->isHidden());
  EXPECT_EQ(button()->toolTip(), "Session Log");
  // Stopping also removes the session's writer from the controller, so the lookup used above would
  // fail from here on.
  EXPECT_EQ(logs().writers().count(web->id()), 0u);
}

TEST_F(RecordingControlsWindowTest, TheLogBrowserOpensOverTheMainWindowOnlyWhileTheSettingsAreClosed) {
  model->setSelectedSessionID(connected("web")->id());
  auto* sheet = view().findChild<SessionLogBrowserSheet*>();
  ASSERT_NE(sheet, nullptr);
  model->setShowingSettings(true);
  choose(button()->menu(), "Session Logs…");
  // The request is remembered while the settings are open, although no dialog appears for it yet.
  EXPECT_TRUE(logs().showingBrowser());
  EXPECT_EQ(sheet->dialog(), nullptr);
  model->setShowingSettings(false);
  // Closing the settings is enough to open the dialog: nothing is chosen again and no events are
  // processed in between.
  ASSERT_NE(sheet->dialog(), nullptr);
  // Dismissing the dialog must also clear the controller's flag, which the next line reads.
  sheet->dialog()->reject();
  EXPECT_FALSE(logs().showingBrowser());
}

}  // namespace
}  // namespace cvl
