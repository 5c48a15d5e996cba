/*
 * Drives the main window's root view on a live model and checks which columns, pages, menus,
 * alerts and sheets appear as the model, the selection and the window's width change. The fixture
 * puts a new RootView into a QMainWindow for each test and deletes it afterwards. A typical test
 * shows the window, changes the model or the view's state, lets the events run with settle() and
 * then looks at the widgets. Parts that are made on first use are looked up before as well as
 * after, since a check made only afterwards could not tell them from parts built with the window.
 * Tests that change process-wide state put it back.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include "CVLTerminal/LocalShell/LocalShell.h"
#include "CVLTerminal/View/TerminalSessionView.h"
#include "CVLUI/Credentials/IdentitiesView.h"
#include "CVLUI/Credentials/KeysView.h"
#include "CVLUI/Hosts/HostLibraryContent.h"
#include "CVLUI/Hosts/HostListView.h"
#include "CVLUI/Hosts/SidebarView.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUI/Session/SessionColumn.h"
#include "CVLUI/Session/SessionContent.h"
#include "CVLUI/Session/SessionTabBar.h"
#include "CVLUI/Session/SessionsView.h"
#include "CVLUI/Snippets/SnippetsView.h"
#include "CVLUI/Trust/KnownHostsView.h"
#include "CVLUI/Widgets/DestructiveConfirmation.h"
#include "CVLUI/Widgets/EditorSheet.h"
#include "CVLUI/Widgets/EmptyStateView.h"
#include "CVLUI/Widgets/PromptViews.h"
#include "CVLUI/Widgets/SecurityKeyPromptOverlay.h"
#include "CVLUI/Widgets/SymbolIcon.h"
#include "CVLUI/Workspaces/WorkspaceMenus.h"
#include "CVLUI/tests/support/MainWindowFixture.h"

namespace cvl {
namespace {

class RootViewTest : public ::testing::Test, public testing::MainWindowFixture {
 protected:
  void SetUp() override {
    // Wide enough for the regular layout with three columns side by side; the tests of the narrow
    // layout shrink the window themselves.
    window.resize(1100, 680);
    root = new RootView(*model);
    // The window owns the view from here on; `root` is a plain pointer to it.
    window.setCentralWidget(root);
  }
  // takeCentralWidget() hands the ownership back to the caller, so the view has to be deleted
  // here. This happens while the model it refers to is still alive.
  void TearDown() override { delete window.takeCentralWidget(); }

  int visibleAlerts() const {
    int count = 0;
    // A message box is a window of its own even when it has a parent, so the list of top-level
    // widgets finds it. Hidden boxes are left out of the count.
    for (auto* widget : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMessageBox*>(widget) && widget->isVisible()) ++count;
    }
    return count;
  }

  PendingPrompt::Request hostKey(const std::string& host) {
    // The fingerprint is built from the host's name, so "a" gives "SHA256:a" and each prompt
    // differs from the others. Unknown makes it the case of a host with no stored key.
    return HostKeyPrompt{host, 22, "ssh-ed25519", "SHA256:" + host, HostKeyPrompt::Unknown{}};
  }

  QMainWindow window;
  RootView* root = nullptr;
};

TEST_F(RootViewTest, SecurityKeyPromptsShowOnEachSeparateModalSheet) {
  window.show();
  // The prompts are shared by the whole process, so the instruction set in each round is cleared
  // again before the sheet closes.
  auto& prompts = SecurityKeyPrompts::shared();
  const std::vector<std::pair<const char*, EditorTarget>> sheets{
      {"the hardware-key sheet",
       EditorTarget{EditorTarget::HardwareKey{HardwareKeySheet::generateSecurityKey}}},
      {"the install-key sheet", EditorTarget{EditorTarget::InstallKey{SSHKeyRecord{}}}},
      {"the key-import sheet", EditorTarget{EditorTarget::ImportKey{}}},
  };
  for (const auto& [name, target] : sheets) {
    SCOPED_TRACE(name);
    root->state().setEditor(target);
    ASSERT_NE(root->editorDialog(), nullptr);
    const auto overlays =
        root->editorDialog()->findChildren<SecurityKeyPromptOverlay*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(overlays.size(), 1);
    prompts.setInstruction(SecurityKeyPrompts::Instruction{SecurityKeyPrompt::touchKey, "YubiKey"});
    EXPECT_TRUE(overlays[0]->isVisible());
    prompts.setInstruction(std::nullopt);
    EXPECT_FALSE(overlays[0]->isVisible());
    // Closes the sheet and lets the events run, so that the next round opens its own sheet and
    // does not find this one's overlay.
    root->state().setEditor(std::nullopt);
    settle();
  }
}

TEST_F(RootViewTest, LibraryColumnsAndAnEmptyDetailUntilASessionIsSelected) {
  window.show();
  ASSERT_EQ(root->splitter()->count(), 3);
  // The sidebar is inside the first pane rather than being the pane, hence the ancestor check; the
  // library content is the second pane itself.
  EXPECT_TRUE(root->splitter()->widget(0)->isAncestorOf(root->sidebar()));
  EXPECT_EQ(root->splitter()->widget(1), root->libraryContent());
  auto* sessions = root->sessionColumn()->sessionsView();
  EXPECT_EQ(root->detailView(), root->sessionColumn());
  EXPECT_NE(sessions->content()->findChild<EmptyStateView*>(), nullptr);
  const auto session = addSession("Local");
  model->setSelectedSessionID(session->id());
  EXPECT_NE(qobject_cast<SessionContent*>(sessions->content()), nullptr);
  // Only the sessions are removed and the selection is not reset by hand, so the empty detail has
  // to come back from the change of the list alone.
  model->setSessions({});
  EXPECT_NE(sessions->content()->findChild<EmptyStateView*>(), nullptr);
}

// The library's connections and first fetches wait for the window's first frame; a window that is
// shown but not painted yet (started minimized) gets its records as well.
TEST_F(RootViewTest, TheLibraryLoadsOnceTheWindowIsShownWhetherPaintedOrNot) {
  for (const bool painted : {true, false}) {
    SCOPED_TRACE(painted ? "painted" : "not painted");
    // A model of its own in each round: the host has to be stored before the view is built, and a
    // library loaded in the first round would make the second one pass at once.
    auto shownModel = std::make_unique<AppModel>(AppDatabase::inMemoryDatabase(), nullptr, nullptr, nullptr);
    SSHHost host;
    host.label = "stored before the start";
    host.address = "example.com";
    shownModel->database().saveRecord(std::move(host), Date::clock::now());
    QMainWindow shown;
    // With this attribute Qt treats the window as shown but never puts it on the display, so no
    // first frame comes. It has to be set before show().
    shown.setAttribute(Qt::WA_DontShowOnScreen, !painted);
    auto* shownRoot = new RootView(*shownModel);
    shown.setCentralWidget(shownRoot);
    shown.show();
    if (painted) {
      // Only the painted round can wait for this; the other window is never exposed and the wait
      // would time out.
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    }
    // The records arrive some time after show(), so the test polls for up to ten seconds and ends
    // the wait as soon as the one host is there.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownModel->library().hosts.size() == 1; }, 10000));
    // The view goes before the model it was built on, as in TearDown().
    delete shown.takeCentralWidget();
  }
}

// Building the start window and showing it shows no other window: a widget shown before it has
// its parent would be a window of its own, made and mapped on the display for nothing.
TEST_F(RootViewTest, BuildingTheWindowShowsNoWindowButItself) {
  // Installed on the application, the filter sees the events of all objects on the main thread. It
  // notes the class of each widget that is shown as a window and returns false, so that every
  // event still reaches its receiver.
  struct ShownWindows : QObject {
    std::vector<std::string> classes;
    bool eventFilter(QObject* watched, QEvent* event) override {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (event->type() == QEvent::Show && widget && widget->isWindow())
        classes.emplace_back(widget->metaObject()->className());
      return false;
    }
  } shown;
  // SetUp() has already built a view with no filter in place, so it is thrown away and the
  // building is repeated under observation.
  delete window.takeCentralWidget();
  qApp->installEventFilter(&shown);
  root = new RootView(*model);
  window.setCentralWidget(root);
  window.show();
  settle();
  qApp->removeEventFilter(&shown);
  // The list keeps repeats and order, so this also fails if the main window itself is shown twice.
  EXPECT_EQ(shown.classes, std::vector<std::string>{"QMainWindow"});
}

// The empty states the first window shows draw their symbols; the ones it builds hidden (the
// session side panel's) draw theirs only once shown, and then the same symbol.
TEST_F(RootViewTest, EmptyStatesDrawTheirSymbolsWhenFirstShown) {
  // Returns the pixmap of the last label that has one, or a null pixmap when no symbol has been
  // drawn yet.
  const auto symbolOf = [](EmptyStateView* view) {
    QPixmap drawn;
    for (auto* label : view->findChildren<QLabel*>()) {
      if (!label->pixmap().isNull()) drawn = label->pixmap();
    }
    return drawn;
  };
  window.show();
  settle();
  int shown = 0, hidden = 0;
  for (auto* view : root->findChildren<EmptyStateView*>()) {
    SCOPED_TRACE(view->title().toStdString());
    if (view->isVisible()) {
      ++shown;
      EXPECT_FALSE(symbolOf(view).isNull());
    } else {
      ++hidden;
      EXPECT_TRUE(symbolOf(view).isNull());
    }
  }
  // Both kinds have to occur, or one branch of the loop above would have checked nothing.
  EXPECT_GT(shown, 0);
  EXPECT_GT(hidden, 0);
  EmptyStateView shownLater("sidebar.right", "No Open Sessions");
  EXPECT_TRUE(symbolOf(&shownLater).isNull());
  shownLater.show();
  // Pixmaps have no comparison by content, so both are turned into images. The expected one is the
  // same symbol at 48 by 48 in the icon's disabled look.
  EXPECT_EQ(symbolOf(&shownLater).toImage(),
            SymbolIcon::icon("sidebar.right").pixmap(48, 48, QIcon::Disabled).toImage());
}

// The workspace menu is made with the first session, which is when the session toolbar first
// shows it; building it with the window looked its symbol up in the icon theme for nothing.
TEST_F(RootViewTest, TheWorkspaceMenuIsMadeWithTheFirstSessionAndOpensWithItsItems) {
  const auto workspaceMenus = [] {
    std::vector<WorkspaceMenu*> menus;
    // Searches all widgets of the application rather than the root's children, so that a menu made
    // early without a parent would be found too.
    for (auto* widget : QApplication::allWidgets()) {
      if (auto* menu = qobject_cast<WorkspaceMenu*>(widget)) menus.push_back(menu);
    }
    return menus;
  };
  window.show();
  settle();
  EXPECT_TRUE(workspaceMenus().empty());
  const auto session = addSession("Local");
  model->setSelectedSessionID(session->id());
  settle();
  const auto menus = workspaceMenus();
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_TRUE(menus[0]->isVisible());
  EXPECT_TRUE(root->sessionColumn()->sessionsView()->isAncestorOf(menus[0]));
  // Sending the signal by hand stands for opening the menu, without a popup that would take over
  // the input.
  emit menus[0]->menu()->aboutToShow();
  EXPECT_FALSE(menus[0]->menu()->actions().isEmpty());
  model->setSessions({});
  settle();
}

// The pages of the other sidebar items are made when first shown, and then list what the
// library holds as if they had been there from the start.
TEST_F(RootViewTest, TheOtherPagesAreMadeWhenFirstShownAndListTheLibrary) {
  window.show();
  auto library = model->library();
  SSHKeyRecord key;
  key.name = "deploy";
  library.keys.push_back(key);
  model->setLibrary(library);
  // These lookups have to come before the first selection: they show that the pages do not exist
  // yet, although the library already holds a key.
  EXPECT_EQ(root->findChild<KeysView*>(), nullptr);
  EXPECT_EQ(root->findChild<IdentitiesView*>(), nullptr);
  EXPECT_EQ(root->findChild<SnippetsView*>(), nullptr);
  EXPECT_EQ(root->findChild<KnownHostsView*>(), nullptr);
  root->sidebar()->setSelection(SidebarItem::keys());
  auto* keys = root->findChild<KeysView*>();
  ASSERT_NE(keys, nullptr);
  EXPECT_TRUE(keys->isVisible());
  EXPECT_EQ(root->libraryContent()->currentWidget(), keys);
  // The key was added before the page existed, so the row shows that a new page reads the present
  // library and does not just wait for the next change.
  const auto rows = keys->findChildren<QWidget*>("keyRow");
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0]->findChild<QLabel*>("title")->text(), "deploy");
  // The names carry the namespace because inherits() compares with the full class name in the
  // meta-object; "KeysView" without "cvl::" would not match.
  for (const auto& [item, name] :
       std::vector<std::pair<SidebarItem, const char*>>{{SidebarItem::identities(), "cvl::IdentitiesView"},
                                                        {SidebarItem::snippets(), "cvl::SnippetsView"},
                                                        {SidebarItem::knownHosts(), "cvl::KnownHostsView"}}) {
    SCOPED_TRACE(name);
    root->sidebar()->setSelection(item);
    ASSERT_NE(root->libraryContent()->currentWidget(), nullptr);
    EXPECT_TRUE(root->libraryContent()->currentWidget()->inherits(name));
    EXPECT_TRUE(root->libraryContent()->currentWidget()->isVisible());
  }
  root->sidebar()->setSelection(SidebarItem::keys());
  // The same pointer as before: coming back to an item shows the page made earlier and does not
  // build a second one.
  EXPECT_EQ(root->libraryContent()->currentWidget(), keys);
}

TEST_F(RootViewTest, TheSidebarsToolbarOpensTheSettingsAndThePalette) {
  window.show();
  const auto actions = root->sidebarToolbar()->actions();
  ASSERT_EQ(actions.size(), 2);
  // Both are on the bar at the column's ideal width, none behind its overflow button.
  EXPECT_LE(root->sidebarToolbar()->sizeHint().width(), 220);
  EXPECT_EQ(actions[0]->text(), "Settings");
  EXPECT_EQ(actions[0]->toolTip(), "Settings");
  EXPECT_FALSE(actions[0]->icon().isNull());
  EXPECT_EQ(actions[1]->text(), "Command Palette");
  EXPECT_EQ(actions[1]->toolTip(), "Command Palette");
  actions[0]->trigger();
  EXPECT_TRUE(model->showingSettings());
  // Closed again so that the palette is checked on its own.
  model->setShowingSettings(false);
  actions[1]->trigger();
  EXPECT_TRUE(model->navigation().showingPalette());
  EXPECT_TRUE(model->navigation().recents().empty()) << "the button records no recent action";
  model->navigation().setShowingPalette(false);
}

TEST_F(RootViewTest, ANarrowWindowTradesTheTabsForTheSessionsMenu) {
  window.show();
  auto* sessions = root->sessionColumn()->sessionsView();
  const auto first = addSession("alpha");
  const auto second = addSession("beta");
  model->setSelectedSessionID(second->id());
  settle();
  EXPECT_EQ(root->state().sizeClass(), HorizontalSizeClass::regular);
  EXPECT_TRUE(sessions->tabBar()->isVisible());
  EXPECT_FALSE(sessions->toolbarGroups().contains("sessionsMenu"));

  // Below the compact width by a clear margin, so the layout has to switch; settle() lets the
  // resize take effect before the checks.
  window.resize(RootView::compactWidth - 100, 680);
  settle();
  ASSERT_TRUE(root->state().isCompact());
  EXPECT_FALSE(sessions->tabBar()->isVisible());
  EXPECT_EQ(sessions->toolbarGroups().last(), "sessionsMenu");
  // A toolbar wraps a plain action in a QToolButton, which is where the visible text is found. The
  // menu is the last group, so its action is the last one too.
  auto* button =
      qobject_cast<QToolButton*>(sessions->toolbar()->widgetForAction(sessions->toolbar()->actions().last()));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "Sessions (2)");
  QStringList items;
  // Separators have no text and are written as a dash, so one list checks the entries, their order
  // and their grouping.
  for (auto* action : sessions->sessionsMenu()->actions())
    items << (action->isSeparator() ? "—" : action->text());
  EXPECT_EQ(items, (QStringList{"alpha", "beta", "—", "New Session…", "Close Session"}));
  saveScreenshot(window, "RootViewCompact");
  // The indexes follow the list above: 0 is "alpha" and 3 is "New Session…", as the separator
  // takes index 2.
  sessions->sessionsMenu()->actions()[0]->trigger();
  EXPECT_EQ(model->selectedSessionID(), first->id());
  sessions->sessionsMenu()->actions()[3]->trigger();
  // A widget can only have the focus in an active window. Where the platform does not activate the
  // test's window, the second half lets the check pass.
  EXPECT_TRUE(root->libraryContent()->hostList()->hasFocus() || !window.isActiveWindow());
  // Acts on the selected session, which is "alpha" since the first action was triggered, so that
  // is the one that has to be gone.
  sessions->sessionsMenu()->findChild<QAction*>("closeSession")->trigger();
  EXPECT_EQ(model->session(first->id()), nullptr);

  window.resize(1100, 680);
  settle();
  EXPECT_FALSE(root->state().isCompact());
  EXPECT_TRUE(sessions->tabBar()->isVisible());
  EXPECT_FALSE(sessions->toolbarGroups().contains("sessionsMenu"));
}

TEST_F(RootViewTest, ANarrowWindowShowsOneColumnAtATimeAndMovesBetweenThem) {
  window.show();
  using Column = RootView::CompactColumn;
  // Lists the visible panes by index: 0 is the sidebar, 1 the library content and 2 the sessions.
  // "0,1,2" is the wide layout, and a single digit the narrow one.
  const auto shown = [this] {
    QStringList names;
    for (int index = 0; index < root->splitter()->count(); ++index) {
      if (root->splitter()->widget(index)->isVisible()) names << QString::number(index);
    }
    return names.join(",");
  };
  // Joins the texts of the visible actions, or gives "hidden" when the bar itself is not shown, so
  // that an empty bar and a hidden one can be told apart.
  const auto bar = [this] {
    QStringList texts;
    for (auto* action : root->compactBar()->actions()) {
      if (action->isVisible()) texts << action->text();
    }
    return root->compactBar()->isVisible() ? texts.join("|") : QString("hidden");
  };
  EXPECT_EQ(shown(), "0,1,2");
  window.resize(RootView::compactWidth - 100, 680);
  settle();
  ASSERT_TRUE(root->state().isCompact());
  EXPECT_EQ(shown(), "0");
  EXPECT_EQ(bar(), "hidden") << "the sidebar is the first column";

  // A click on a row, also on the one already chosen, shows its content.
  auto* tree = root->sidebar()->tree();
  const auto allHosts = tree->findItems("All Hosts", Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(allHosts.size(), 1);
  for (int click = 0; click < 2; ++click) {
    settle();
    // Worked out again for each click, after settle(), since the column was hidden and shown in
    // between and the row's place depends on the layout.
    const QPoint row = tree->visualItemRect(allHosts.front()).center();
    // Apart by more than a double click's interval: two single clicks.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, row, QApplication::doubleClickInterval() + 1);
    EXPECT_EQ(root->compactColumn(), Column::content) << click;
    EXPECT_EQ(shown(), "1");
    EXPECT_EQ(bar(), "Back");
    // After the first click Back leads to the sidebar with "All Hosts" still chosen, so the second
    // click lands on a row that is already current. A handler that listens only for a changed
    // selection would miss it. After the second click the content stays in front.
    if (click == 0) root->compactBar()->actions()[0]->trigger();
    EXPECT_EQ(shown(), click == 0 ? "0" : "1");
  }

  const auto session = addSession("alpha");
  model->setSelectedSessionID(session->id());
  settle();
  EXPECT_EQ(shown(), "2") << "a selected session comes forward";
  EXPECT_EQ(bar(), "Back");
  saveScreenshot(window, "RootViewCompactSession");
  // Back leads to the column before the session, not to the sidebar. From there the bar also
  // offers the way forward, as a session is still open.
  root->compactBar()->actions()[0]->trigger();
  EXPECT_EQ(shown(), "1");
  EXPECT_EQ(bar(), "Back|Sessions (1)");
  root->compactBar()->actions()[1]->trigger();
  EXPECT_EQ(shown(), "2");
  // "New Session…" of the Sessions menu goes to the hosts.
  root->sessionColumn()->sessionsView()->showHosts();
  EXPECT_EQ(shown(), "1");
  root->compactBar()->actions()[0]->trigger();
  EXPECT_EQ(shown(), "0");
  // From the sidebar too the open sessions are one step away.
  EXPECT_EQ(bar(), "Sessions (1)");
  root->compactBar()->actions()[1]->trigger();
  EXPECT_EQ(shown(), "2");
  // Two steps, though the session was opened straight from the sidebar: Back goes from the
  // sessions to the content and then to the sidebar, by the order of the columns and not by the
  // path taken.
  root->compactBar()->actions()[0]->trigger();
  root->compactBar()->actions()[0]->trigger();
  EXPECT_EQ(shown(), "0");

  window.resize(1100, 680);
  settle();
  EXPECT_EQ(shown(), "0,1,2");
  EXPECT_EQ(bar(), "hidden");
}

TEST_F(RootViewTest, ASmallDialogIsWideEnoughForItsTitle) {
  window.show();
  // The display name belongs to the whole process, so it is kept here and put back at the end of
  // the test.
  const auto displayName = QGuiApplication::applicationDisplayName();
  QGuiApplication::setApplicationDisplayName("CorvelSSH");
  const QString title = "Delete the Snippet from the Library";
  auto* box = destructiveConfirmation(&window, title, "Delete it?");
  box->show();
  settle();
  auto font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  // The title bar shows the title, the application's name and its buttons.
  const int titleBar = QFontMetrics(font).horizontalAdvance(title + QString::fromUtf8(" — CorvelSSH")) + 100;
  EXPECT_GE(box->width(), titleBar);
  box->close();
  QGuiApplication::setApplicationDisplayName(displayName);
}

TEST_F(RootViewTest, AnErrorShowsOneAlertAndOKClearsIt) {
  window.show();
  model->setLastError("first");
  // Set before any events are handled, so the second error arrives while the first may already
  // have its alert. There has to be one alert with the newer text, not two on top of each other.
  model->setLastError("second");
  settle();
  EXPECT_EQ(visibleAlerts(), 1);
  ASSERT_NE(root->errorAlert(), nullptr);
  EXPECT_EQ(root->errorAlert()->text(), "second");
  EXPECT_EQ(root->errorAlert()->windowTitle(), "Something went wrong");
  // The click has to do two things: close the alert and clear the error in the model. With the
  // error left in place the alert could come up again.
  root->errorAlert()->buttons().front()->click();
  settle();
  EXPECT_EQ(model->lastError(), std::nullopt);
  EXPECT_EQ(visibleAlerts(), 0);
}

TEST_F(RootViewTest, PromptSheetSkipsBackgroundJobsAndShowsTheNextAfterAnAnswer) {
  const auto first = addSession("a");
  const auto second = addSession("b");
  const UUID job;
  // Marked as a background job before its prompt is asked, because the sheet may choose a prompt
  // as soon as one is queued.
  model->backgroundJobIDs = {job};
  std::vector<std::string> answered;
  const auto record = [&](std::string name) {
    // The name is copied into the callback, since the parameter is gone when the answer comes; the
    // list is held by reference.
    return [&answered, name](PendingPrompt::Response) { answered.push_back(name); };
  };
  window.show();
  // The job's prompt is first in the queue, so a sheet that simply took the front one would show
  // it and not the prompt of session "a".
  model->ask(hostKey("job"), job, record("job"));
  model->ask(hostKey("a"), first->id(), record("a"));
  model->ask(hostKey("b"), second->id(), record("b"));
  settle();
  ASSERT_NE(root->promptSheet(), nullptr);
  EXPECT_EQ(root->promptSheet()->prompt().sessionID, first->id());
  // Return answers the prompt on show, which runs the callback of "a". That leaves two in the
  // queue, the job's and that of "b", and the sheet moves on to "b".
  QTest::keyClick(root->promptSheet()->content(), Qt::Key_Return);
  settle();
  ASSERT_NE(root->promptSheet(), nullptr);
  EXPECT_EQ(root->promptSheet()->prompt().sessionID, second->id());
  EXPECT_EQ(answered, std::vector<std::string>{"a"});
  EXPECT_EQ(model->prompts().size(), 2u) << "the background job's prompt stays queued";
  // The callbacks refer to the local list `answered`, so no prompt may stay queued once this test
  // has returned.
  model->removePrompts(job);
  model->removePrompts(second->id());
}

TEST_F(RootViewTest, EditorSheetOpensForEveryTargetAndKeepsTheSameIdentity) {
  window.show();
  Snippet snippet;
  SSHKeyRecord key;
  const std::vector<EditorTarget> targets{
      {EditorTarget::Host{}},
      {EditorTarget::Group{UUID()}},
      {EditorTarget::IdentityEditor{}},
      {EditorTarget::SnippetEditor{}},
      {EditorTarget::RunSnippetOnHosts{snippet}},
      {EditorTarget::InstallKey{key}},
      {EditorTarget::HardwareKey{HardwareKeySheet::generateSecurityKey}},
      {EditorTarget::ImportKey{}},
      {EditorTarget::GenerateKey{}},
      {EditorTarget::ImportSSHConfig{}},
      {EditorTarget::CloudAccounts{}},
  };
  // The target is not cleared between rounds, so each one also checks that an open sheet gives way
  // to the next, with the dialog's ID following the target.
  for (const auto& target : targets) {
    root->state().setEditor(target);
    settle(10);
    ASSERT_NE(root->editorDialog(), nullptr) << target.id();
    EXPECT_TRUE(root->editorDialog()->isVisible()) << target.id();
    EXPECT_EQ(root->editorDialogID(), target.id());
  }
  root->state().setEditor(EditorTarget{EditorTarget::Host{}});
  auto* sheet = root->editorDialog();
  // The target is a new object but stands for the same sheet. Opening another dialog here would
  // throw away what the user had typed into the first.
  root->state().setEditor(EditorTarget{EditorTarget::Host{}});
  EXPECT_EQ(root->editorDialog(), sheet) << "a new host keeps the open new-host sheet";
  sheet->reject();
  EXPECT_EQ(root->state().editor(), std::nullopt) << "closing the sheet clears the target";
}

TEST_F(RootViewTest, ARegisteredEditorOpensInPlaceOfTheEmptySheet) {
  window.show();
  std::vector<std::string> opened;
  // The template argument names the kind of target the factory serves. It gets the target and the
  // parent for the dialog, and the dialog it returns is the one the root view opens.
  root->state().registerEditor<EditorTarget::ImportKey>([&](const EditorTarget& target, QWidget* parent) {
    opened.push_back(target.id());
    auto* dialog = new QDialog(parent);
    dialog->setObjectName("importKeyEditor");
    return dialog;
  });
  root->state().setEditor(EditorTarget{EditorTarget::ImportKey{}});
  settle(10);
  ASSERT_NE(root->editorDialog(), nullptr);
  EXPECT_EQ(root->editorDialog()->objectName(), "importKeyEditor");
  EXPECT_EQ(root->editorSheet(), nullptr);
  // Every case has its editor: none opens the empty sheet.
  Snippet snippet;
  for (const auto& target :
       {EditorTarget{EditorTarget::SnippetEditor{}}, EditorTarget{EditorTarget::RunSnippetOnHosts{snippet}},
        EditorTarget{EditorTarget::ImportSSHConfig{}}}) {
    // Only looks the factory up and opens nothing, which is why `opened` still has one entry
    // below.
    EXPECT_NE(root->state().editorFactory(target), nullptr) << target.id();
  }
  EXPECT_EQ(opened.size(), 1U);
  root->editorDialog()->reject();
  EXPECT_EQ(root->state().editor(), std::nullopt);
}

TEST_F(RootViewTest, ScreenshotWithHostsAndAnOpenSession) {
  AppDatabase database = model->database();
  for (const auto* name : {"web", "db", "build"}) {
    SSHHost host;
    host.label = name;
    host.address = std::string(name) + ".example.com";
    // Stored before the window is shown, so that the library's first fetch already finds the three
    // hosts.
    database.saveRecord(std::move(host), Date::clock::now());
  }
  const auto session = addSession("Local");
  model->setSelectedSessionID(session->id());
  // A real shell on a terminal of 80 columns by 24 rows. It is started before the text is sent, so
  // that there is something to receive it.
  session->start(LocalShell::start("/bin/sh", 80, 24, {}));
  window.show();
  session->sendText("echo hello from the sessions column\n");
  // Longer than the other waits: the shell has to start, run the command and send its output, and
  // the hosts have to load, before the picture is taken.
  settle(500);
  const auto path = saveScreenshot(window, "main-window");
  // Checks only that a readable picture was written; what it shows is not compared with anything.
  EXPECT_FALSE(QImage(path).isNull());
  session->close();
}

}  // namespace
}  // namespace cvl
