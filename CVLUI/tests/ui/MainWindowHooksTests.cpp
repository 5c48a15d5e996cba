/*
 * Runs the main window's commands and hooks against a real RootView: side panel, Save as Host,
 * command palette, SSH config export, file browser and capture setting. The fixture puts the view
 * in a QMainWindow, installs the command presenter and shares one model between them. Tests act
 * through toolbar buttons or through perform() on the model, and read the outcome from the
 * widgets, the navigation state and a store that counts its writes. The export tests set callbacks
 * on the presenter for the file choice and the confirmation, and must do so before they start the
 * export.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QSplitter>
#include <QToolBar>
#include <algorithm>

#include "CVLBase/Date/Date.h"
#include "CVLTestSupport/Process/SyncRecorder.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/Commands/CommandPaletteView.h"
#include "CVLUI/Hosts/HostEditorView.h"
#include "CVLUI/Lock/LockCover.h"
#include "CVLUI/MainWindow/CommandPresenter.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUI/MainWindow/SessionSidePanelHooks.h"
#include "CVLUI/Session/SessionColumn.h"
#include "CVLUI/Session/SessionSidePanel.h"
#include "CVLUI/Session/SessionsView.h"
#include "CVLUI/tests/support/MainWindowFixture.h"
#include "CVLUIModel/MainWindow/SyncHooks.h"
#include "CVLUIModel/SFTP/SFTPBrowserStore.h"

namespace cvl {
namespace {

using namespace cvl::testing;

// Counts the writes, so a test can tell a save of an unchanged value from no save.
class CountingStore final : public KeyValueStore {
 public:
  std::optional<Bytes> data(std::string_view key) const override { return inner.data(key); }
  // Counts a write even if the bytes equal those already stored, which a look at the stored value
  // would miss.
  void set(const std::optional<Bytes>& data, std::string_view key) override {
    ++writes;
    inner.set(data, key);
  }
  // Public so that the fixture can seed and read values without touching the count.
  InMemoryStore inner;
  int writes = 0;
};

// A lock with no rules of its own: it changes state through setLocked() alone and ignores system
// events and activity, so a test decides exactly when the window is locked.
class SwitchLock final : public AppLocking {
 public:
  bool isLocked() const override { return locked_; }
  void lockForSystemEvent(AppLockReason) override {}
  void recordActivity() override {}
  void setLocked(bool locked) {
    // Set before the signal goes out, so a slot that asks isLocked() gets the new state. The
    // signal is sent even if the value stays the same.
    locked_ = locked;
    emit isLockedChanged();
  }

 private:
  bool locked_ = false;
};

enum class Selected { none, savedHost, quickConnect };

class MainWindowHooksTest : public ::testing::Test, protected MainWindowFixture {
 protected:
  void SetUp() override {
    // Seeds a wish for a shown panel before the model gets the store. It goes to the inner store,
    // so it does not count as a write.
    store->inner.set(Bytes{0x01}, NavigationState::sidePanelKey);
    model->useNavigationStore(store);
    window.resize(1200, 700);
    root = new RootView(*model);
    window.setCentralWidget(root);
    presenter = installCommands(window, *root);
  }
  void TearDown() override {
    for (const auto& session : model->sessions()) session->close();
    // takeCentralWidget() gives ownership back first, so the view is deleted once, here, after its
    // sessions have been closed.
    delete window.takeCentralWidget();
  }

  // A quick connection differs from a saved host by its entry in quickConnectTargets. Both maps
  // are filled before the session is selected, so whatever reacts to the selection finds the
  // entries. With none, the model is left as it is.
  void select(Selected kind) {
    if (kind == Selected::none) return;
    const auto session = addSession(kind == Selected::quickConnect ? "admin@10.1.2.3" : "web");
    const UUID hostID;
    model->hostIDs[session->id()] = hostID;
    if (kind == Selected::quickConnect) model->quickConnectTargets[hostID] = QuickConnectTarget{"admin", "10.1.2.3", 2222};
    model->setSelectedSessionID(session->id());
  }
  // This window's own tools, in order.
  QStringList tools() const {
    QStringList ours;
    for (const auto& name : sessions()->toolbarGroups()) {
      if (name == "saveAsHost" || name == "sidePanel") ours << name;
    }
    return ours;
  }
  SessionsView* sessions() const { return root->sessionColumn()->sessionsView(); }
  bool panelShown() const { return root->sessionColumn()->sidePanel()->isVisible(); }
  // Returns null when the toolbar has no action of that name, so callers assert the pointer before
  // using it.
  QAction* tool(const QString& name) const {
    for (auto* action : sessions()->toolbar()->actions()) {
      if (action->objectName() == name) return action;
    }
    return nullptr;
  }
  // A missing value reads as empty bytes, which equal neither the 0x01 of a shown panel nor the
  // 0x00 of a hidden one.
  Bytes stored() const { return store->inner.data(NavigationState::sidePanelKey).value_or(Bytes{}); }

  std::shared_ptr<CountingStore> store = std::make_shared<CountingStore>();
  QMainWindow window;
  RootView* root = nullptr;
  CommandPresenter* presenter = nullptr;
};

TEST_F(MainWindowHooksTest, ThePanelAndItsButtonsFollowTheSelectionAndTheWidth) {
  // Here wanted is the remembered wish and panel is what actually shows; the two part when there
  // is no session or too little room. A sizeClass of nullopt means that none is set.
  struct Case {
    const char* name;
    std::optional<HorizontalSizeClass> sizeClass;
    Selected selected;
    bool wanted;
    bool panel;
    QStringList tools;
  };
  // The panel needs the wish, a session and a width that is not compact. Its button needs just the
  // last two, so it stays when the panel is switched off. The saveAsHost button needs a quick
  // connection and shows even when compact.
  const std::vector<Case> cases{
      {"no session", std::nullopt, Selected::none, true, false, {}},
      {"compact", HorizontalSizeClass::compact, Selected::savedHost, true, false, {}},
      {"saved host", std::nullopt, Selected::savedHost, true, true, {"sidePanel"}},
      {"regular width", HorizontalSizeClass::regular, Selected::savedHost, true, true, {"sidePanel"}},
      {"quick connect", std::nullopt, Selected::quickConnect, true, true, {"saveAsHost", "sidePanel"}},
      {"compact quick connect", HorizontalSizeClass::compact, Selected::quickConnect, true, false, {"saveAsHost"}},
      {"switched off", std::nullopt, Selected::savedHost, false, false, {"sidePanel"}},
  };
  window.show();
  for (const auto& c : cases) {
    for (const auto& session : model->sessions()) session->close();
    // Clears the selection left by the row before, so each row starts without a session.
    model->setSessions({});
    model->navigation().setShowingSidePanel(c.wanted);
    // Taken after the wish is set, which may itself write, and before the width and the selection
    // change, which must not.
    const int writes = store->writes;
    root->state().setSizeClass(c.sizeClass);
    select(c.selected);
    EXPECT_EQ(panelShown(), c.panel) << c.name;
    EXPECT_EQ(root->sidePanelHooks()->isPresented(), c.panel) << c.name;
    EXPECT_EQ(tools(), c.tools) << c.name;
    EXPECT_EQ(store->writes, writes) << c.name << ": hiding for want of room or a session saves nothing";
    EXPECT_EQ(model->navigation().showingSidePanel(), c.wanted) << c.name;
    // The window cannot open the panel while it cannot show.
    root->sidePanelHooks()->presentationChanged(!c.wanted);
    // The report counts only where the panel could show, told here by its button: "saved host"
    // goes from true to false, while "compact" stays true.
    EXPECT_EQ(model->navigation().showingSidePanel(), c.tools.contains("sidePanel") ? !c.wanted : c.wanted) << c.name;
  }
}

TEST_F(MainWindowHooksTest, TheButtonTogglesAndSavesAndClosingFromTheWindowIsRemembered) {
  window.show();
  select(Selected::savedHost);
  settle();
  ASSERT_TRUE(panelShown());
  const auto* panel = root->sessionColumn()->sidePanel();
  EXPECT_EQ(panel->minimumWidth(), 240);
  EXPECT_EQ(panel->maximumWidth(), 420);
  EXPECT_NEAR(root->sessionColumn()->sizes().value(1), 290, 2);
  saveScreenshot(window, "side-panel-shown");

  // Counted from here, so the two presses below must add exactly two writes, one for hiding and
  // one for showing.
  const int writes = store->writes;
  ASSERT_NE(tool("sidePanel"), nullptr);
  EXPECT_EQ(tool("sidePanel")->text(), "Side Panel");
  EXPECT_EQ(tool("sidePanel")->toolTip(), "Show or Hide Side Panel");
  tool("sidePanel")->trigger();
  EXPECT_FALSE(panelShown());
  EXPECT_EQ(stored(), Bytes{0x00});
  tool("sidePanel")->trigger();
  EXPECT_TRUE(panelShown());
  EXPECT_EQ(stored(), Bytes{0x01});
  EXPECT_EQ(store->writes, writes + 2);

  // Dragging the panel closed is the window closing it: remembered for the next launch.
  auto* column = root->sessionColumn();
  // QSplitter sends splitterMoved when a handle is dragged and not for setSizes(), so the test
  // sends it by hand. Index 1 is the handle in front of the second widget, the panel.
  column->setSizes({column->width(), 0});
  emit column->splitterMoved(column->width(), 1);
  EXPECT_FALSE(model->navigation().showingSidePanel());
  EXPECT_FALSE(panelShown());
  EXPECT_EQ(stored(), Bytes{0x00});
  // A new NavigationState on the same store stands in for the next launch and must read the saved
  // byte.
  EXPECT_FALSE(NavigationState(store).showingSidePanel());

  // The app action has a destination now and reopens it at its ideal width.
  EXPECT_TRUE(model->hasDestination(PaletteAction::app(AppAction::toggleSidePanel)));
  model->perform(PaletteAction::app(AppAction::toggleSidePanel), false);
  EXPECT_TRUE(panelShown());
  settle();
  // The width of 0 from the drag must not be kept as the panel's size: it comes back near 290.
  EXPECT_NEAR(column->sizes().value(1), 290, 2);
}

TEST_F(MainWindowHooksTest, SaveAsHostOpensTheHostEditorOnTheQuickConnectDraft) {
  window.show();
  // The action has a destination even with no session selected; whether there is something to save
  // is settled when it runs.
  EXPECT_TRUE(model->hasDestination(PaletteAction::app(AppAction::saveSessionAsHost)));
  // Without a quick-connect session the request does nothing.
  model->perform(PaletteAction::app(AppAction::saveSessionAsHost), false);
  settle(10);
  EXPECT_EQ(root->editorDialog(), nullptr);

  select(Selected::quickConnect);
  ASSERT_NE(tool("saveAsHost"), nullptr);
  EXPECT_EQ(tool("saveAsHost")->text(), "Save as Host\u2026");
  EXPECT_EQ(tool("saveAsHost")->toolTip(), "Save this quick connection as a host");
  tool("saveAsHost")->trigger();
  settle(10);
  auto* editor = qobject_cast<HostEditorView*>(root->editorDialog());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->labelField()->text(), "10.1.2.3");
  EXPECT_EQ(editor->addressField()->text(), "10.1.2.3");
  // The session's own name holds no port, so 2222 shows that the draft is filled from the
  // quick-connect target. The label falls back to the address.
  EXPECT_EQ(editor->portField()->text(), "2222");
  EXPECT_EQ(editor->usernameField()->text(), "admin");
  // Without an id the draft is not tied to a host that is already saved.
  EXPECT_EQ(editor->draft().id, std::nullopt);
  EXPECT_TRUE(model->navigation().recents().empty()) << "the button does not record a recent";
  // The request is cleared once handled, so it does not linger in the navigation state.
  EXPECT_EQ(model->navigation().request(), std::nullopt);
  editor->reject();
}

TEST_F(MainWindowHooksTest, ThePaletteOffersTheSidePanelUnlessCompact) {
  window.show();
  select(Selected::savedHost);
  const auto toggle = PaletteAction::app(AppAction::toggleSidePanel);
  // The first pass has no size class and the second is compact, so !sizeClass is true just in the
  // first, where the panel is expected to be offered.
  for (const auto sizeClass : {std::optional<HorizontalSizeClass>(), std::optional(HorizontalSizeClass::compact)}) {
    root->state().setSizeClass(sizeClass);
    EXPECT_EQ(presenter->hasSidePanel(), !sizeClass);
    model->perform(PaletteAction::app(AppAction::commandPalette), false);
    ASSERT_NE(presenter->palette(), nullptr);
    // The palette opens with the rows prepared before, and reads the window again.
    const auto offered = [&] {
      const auto& rows = presenter->palette()->rows();
      return std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row.first.action == toggle; });
    };
    // The first rows may still be those prepared under the earlier width, so this waits until they
    // match instead of checking once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return offered() == !sizeClass; }));
    // Closes the palette so that the next pass opens it anew.
    model->navigation().setShowingPalette(false);
    settle(10);
  }
}

TEST_F(MainWindowHooksTest, ThePaletteIsNotShownWhileLocked) {
  SwitchLock lock;
  SystemEvents events;
  root->setLock(&lock, &events);
  window.show();
  model->perform(PaletteAction::app(AppAction::commandPalette), false);
  ASSERT_NE(presenter->paletteSheet(), nullptr);
  EXPECT_TRUE(presenter->paletteSheet()->isVisible());

  lock.setLocked(true);
  // The sheet is already gone when setLocked() returns, with no turn of the event loop in between.
  EXPECT_EQ(presenter->paletteSheet(), nullptr);
  EXPECT_TRUE(model->navigation().showingPalette()) << "the wish outlives the lock";
  lock.setLocked(false);
  ASSERT_NE(presenter->paletteSheet(), nullptr);
  EXPECT_TRUE(presenter->paletteSheet()->isVisible());
  model->navigation().setShowingPalette(false);
  settle(10);

  lock.setLocked(true);
  // Here the wish is made and withdrawn while locked: no sheet may appear at either step, and the
  // unlock has nothing left to bring back.
  model->navigation().setShowingPalette(true);
  EXPECT_EQ(presenter->paletteSheet(), nullptr);
  model->navigation().setShowingPalette(false);
  lock.setLocked(false);
  EXPECT_EQ(presenter->paletteSheet(), nullptr);
  EXPECT_TRUE(model->navigation().recents().empty());
}

TEST_F(MainWindowHooksTest, ExportingTheSSHConfigWritesTheOthersAndNamesTheHostsLeftOutOrRenamed) {
  // The first address can be written; the other two hold a space and a line break and cannot.
  // Label and address are equal, so the messages name the host by the same text.
  for (const char* address : {"web.example", "bad host", "bad\nhost"}) {
    SSHHost host;
    host.label = address;
    host.address = address;
    model->database().saveRecord(host, Date::clock::now());
  }
  SSHHost nobody;
  nobody.label = "nobody";
  nobody.address = "nobody.example";
  // An empty user name does not leave the host out: the host is written without its User line, and
  // a note tells so.
  nobody.username = "";
  model->database().saveRecord(nobody, Date::clock::now());
  SSHHost router;
  router.label = "router";
  router.address = "router.example";
  router.connectionKind = "telnet";
  model->database().saveRecord(router, Date::clock::now());
  // Both labels hold characters that are dropped from the written name: a&b becomes ab and
  // prod(eu) becomes prodeu.
  for (const char* label : {"a&b", "prod(eu)"}) {
    SSHHost host;
    host.label = label;
    host.address = "renamed.example";
    model->database().saveRecord(host, Date::clock::now());
  }
  // Gains two strings for each confirmed export, first what was written and then the notes.
  QStringList confirmed;
  presenter->confirmExport = [&](const QString& written, const QString& leftOut) {
    confirmed << written << leftOut;
  };
  TemporaryDirectory folder("cvl-export");
  // Read by reference in the callback below, so a later assignment redirects the next export. A
  // value of nullopt plays a cancelled file dialog.
  std::optional<QString> chosen = QString::fromStdString((folder / "ssh_config").string());
  QString suggested;
  presenter->chooseExportFile = [&](const QString& name) {
    suggested = name;
    return chosen;
  };
  // Made before the first export, so that the syncs of that export are recorded.
  const SyncRecorder syncs(folder.path());
  // Clears the last error first, so that one from an earlier export is not taken for this one's.
  // The pause lets the request be taken up before isExporting() is polled, as a false read too
  // early would end the wait. An empty result means no error.
  const auto exportConfig = [&] {
    model->setLastError(std::nullopt);
    model->perform(PaletteAction::app(AppAction::exportSSHConfig), false);
    settle(10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !presenter->isExporting(); }, 60000));
    return model->lastError().value_or("");
  };
  // The label with the line break stands before the one with the space although it was saved
  // later; that is the order of their characters, 0x0A before 0x20.
  const std::string leftOut =
      "2 hosts were left out: their values cannot be written safely in an SSH config. They are "
      "\u201c" "bad\nhost\u201d, \u201c" "bad host\u201d.\n"
      "The host \u201crouter\u201d was left out: only SSH hosts can be written in an SSH config.\n"
      "The User line of nobody was left out: its value is empty, which ssh refuses.";
  EXPECT_EQ(exportConfig(), "") << "a written file is confirmed, not reported as a failure";
  // Of seven saved hosts, web.example, nobody, a&b and prod(eu) make the four written; the two bad
  // addresses and router are left out.
  EXPECT_EQ(confirmed, (QStringList{"4 hosts were written to " + *chosen + ".",
                                    QString::fromStdString("2 hosts were written under names ssh can use: "
                                                           "\u201c" "a&b\u201d as ab, \u201cprod(eu)\u201d as "
                                                           "prodeu.\n" +
                                                           leftOut)}));
  EXPECT_EQ(suggested, "ssh_config");
  const auto written = readTextFile(folder / "ssh_config");
  EXPECT_NE(written.find("HostName web.example"), std::string::npos) << written;
  EXPECT_EQ(written.find("bad"), std::string::npos) << written;
  EXPECT_EQ(written.find("router"), std::string::npos) << written;
  // Without a recorded sync the check below would pass without proving anything.
  EXPECT_FALSE(syncs.threads().empty());
  EXPECT_FALSE(syncs.syncedOn(std::this_thread::get_id()))
      << "the file is written and synced off the main thread";

  chosen = std::nullopt;
  // Emptied so that the check after the cancelled export sees only what that export adds, which
  // must be nothing. The notes then arrive as the last error, there being no confirmation to carry
  // them.
  confirmed.clear();
  EXPECT_EQ(exportConfig(), leftOut) << "cancelling the file still tells what was left out";
  EXPECT_TRUE(confirmed.isEmpty());

  // The folder "missing" does not exist, so the file cannot be created. The error then tells of
  // that failure alone, without the notes on hosts left out.
  chosen = QString::fromStdString((folder / "missing" / "ssh_config").string());
  EXPECT_EQ(exportConfig(), "The file \"" + (folder / "missing" / "ssh_config").string() +
                                "\" could not be written: No such file or directory");
}

TEST_F(MainWindowHooksTest, AnExportNamesASingleHostWrittenRenamedOrLeftOut) {
  const auto save = [&](const char* label, const char* address, const char* kind) {
    SSHHost host;
    host.label = label;
    host.address = address;
    host.connectionKind = kind;
    model->database().saveRecord(host, Date::clock::now());
  };
  // One host for each outcome, written under another name, refused for its address and refused for
  // its kind, so that every message uses its singular form.
  save("web$1", "web.example", "ssh");
  save("bad", "bad host", "ssh");
  save("router", "router.example", "telnet");
  QStringList confirmed;
  presenter->confirmExport = [&](const QString& written, const QString& notes) { confirmed << written << notes; };
  TemporaryDirectory folder("cvl-export-one");
  const QString chosen = QString::fromStdString((folder / "ssh_config").string());
  presenter->chooseExportFile = [&](const QString&) { return std::optional<QString>(chosen); };
  model->perform(PaletteAction::app(AppAction::exportSSHConfig), false);
  settle(10);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !presenter->isExporting(); }, 60000));
  EXPECT_EQ(confirmed,
            (QStringList{"1 host was written to " + chosen + ".",
                         "The host \u201cweb$1\u201d was written as web1, a name ssh can use.\n"
                         "The host \u201c" "bad\u201d was left out: its values cannot be written safely in an SSH "
                         "config.\n"
                         "The host \u201crouter\u201d was left out: only SSH hosts can be written in an SSH config."}));
  // The line breaks on both sides make this match the whole Host line, so a longer name that
  // begins with web1 would not pass.
  EXPECT_NE(readTextFile(folder / "ssh_config").find("\nHost web1\n"), std::string::npos);
}

TEST_F(MainWindowHooksTest, AnOpenFilesRequestOpensTheHostsBrowser) {
  window.show();
  // The store is looked up among the view's children, so the request and the test deal with the
  // same browsers.
  auto* browsers = root->findChild<SFTPBrowserStore*>();
  ASSERT_NE(browsers, nullptr);
  const UUID hostID;
  EXPECT_TRUE(model->hasDestination(PaletteAction{PaletteAction::OpenFiles{hostID}}));
  model->perform(PaletteAction{PaletteAction::OpenFiles{hostID}}, false);
  ASSERT_EQ(browsers->browsers().size(), 1u);
  EXPECT_EQ(browsers->presentedID(), browsers->browsers().front()->id());
  // Opening the browser uses the request up, so it is not left waiting in the navigation state.
  EXPECT_EQ(model->navigation().request(), std::nullopt);
  for (auto* browser : browsers->browsers()) browsers->close(browser);
}

TEST_F(MainWindowHooksTest, PlatformHooksStartOnceAndFollowTheCaptureSetting) {
  auto settings = model->settings();
  settings.hideFromScreenCapture = true;
  // Stored before the window is first shown, so the hooks must pick the value up when they start
  // and not from a later change.
  model->setSettings(settings);
  window.show();
  EXPECT_TRUE(root->hooks().isStarted());
  EXPECT_TRUE(root->hooks().hideFromCapture) << "the stored value applies at launch";
  // Hides and shows the window again before the setting changes, so the change below is checked on
  // hooks that have been through a second show.
  root->hide();
  root->show();
  settings.hideFromScreenCapture = false;
  model->setSettings(settings);
  EXPECT_FALSE(root->hooks().hideFromCapture);
  ASSERT_NE(root->syncHooks(), nullptr);
  // The phase is optional, so a value here tells that the sync hooks have run at least once.
  EXPECT_TRUE(root->syncHooks()->phase().has_value()) << "the first phase ran at the first show";
}

}  // namespace
}  // namespace cvl
