/*
 * Takes the main window and the sheets its menus open through their states, and after each change
 * passes the window and a step name to expectShownAsPainted. Menu commands are looked up by title
 * and triggered as actions, and sidebar rows are selected through the tree, so no step depends on
 * mouse positions. Sidebar and menu checks run first on the empty profile and again after
 * fillProfile(), with the profile's name in front of the step name to keep the two passes apart.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/View/TerminalHostView.h"
#include "CVLUI/Hosts/SSHConfigImportView.h"
#include "CVLUI/Hosts/SidebarView.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUI/Session/SessionContent.h"
#include "CVLUI/Session/SessionsView.h"
#include "CVLUI/Session/TerminalMarginBackdrop.h"
#include "CVLUI/SessionLogs/SessionLogViews.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/SessionLogs/SessionLogController.h"
#include "CVLUIModel/Workspaces/WorkspaceManager.h"
#include "CorvelSSH/tests/screen/ScreenJourney.h"

namespace cvl {
namespace {

using namespace cvl::testing;

class MainWindowScreenTest : public ScreenJourney {
 protected:
  // The menu bar's command of that title (without its mnemonic and the shortcut after a tab).
  QAction* menuAction(const QString& title) {
    for (auto* entry : window().menuBar()->actions()) {
      auto* menu = entry->menu();
      if (!menu) continue;
      // Announces the opening without showing the menu, so that a menu which updates its entries
      // at that moment has done so before they are searched.
      emit menu->aboutToShow();
      for (auto* action : menu->actions()) {
        // An entry text such as "&Settings…", a tab and its keys is cut at the tab and loses the
        // mnemonic mark, which leaves "Settings…" to compare.
        if (action->text().section('\t', 0, 0).remove('&') == title) return action;
      }
    }
    return nullptr;
  }

  // Each selectable row of the sidebar, chosen in turn as a click would.
  void visitSidebarRows(const QString& profile) {
    auto* tree = root().sidebar()->tree();
    // The rows are collected before any is selected, so the iterator is finished when selection
    // starts to have effects. The pointers are used across all the selections, so the tree must
    // keep its items meanwhile.
    std::vector<QTreeWidgetItem*> rows;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
      if ((*it)->flags() & Qt::ItemIsSelectable) rows.push_back(*it);
    }
    // Also guarantees that rows.front() below exists.
    ASSERT_GE(rows.size(), 5u);
    for (auto* row : rows) {
      tree->setCurrentItem(row);
      expectShownAsPainted(window(), profile + "-sidebar-" + row->text(0).replace(' ', '-'));
    }
    // Returning to the first row checks a page that has already been shown and replaced.
    tree->setCurrentItem(rows.front());
    expectShownAsPainted(window(), profile + "-sidebar-back");
  }
};

TEST_F(MainWindowScreenTest, ResizingAndMaximisingRepaintEveryStrip) {
  fillProfile();
  expectShownAsPainted(window(), "shown");
  window().resize(1400, 860);
  expectShownAsPainted(window(), "resized");
  window().showMaximized();
  // The window system may apply the state later than the call, so the check waits for it.
  ASSERT_TRUE(waitUntil([this] { return window().isMaximized(); }));
  expectShownAsPainted(window(), "maximised");
  window().showNormal();
  ASSERT_TRUE(waitUntil([this] { return !window().isMaximized(); }));
  expectShownAsPainted(window(), "restored");
}

TEST_F(MainWindowScreenTest, EverySidebarRowIsShownAsPaintedWithAnEmptyAndAFilledProfile) {
  // The empty pass has to come first, because the profile is filled only once and not emptied
  // again.
  visitSidebarRows("empty");
  fillProfile();
  expectShownAsPainted(window(), "filled");
  visitSidebarRows("filled");
}

TEST_F(MainWindowScreenTest, SessionsWorkspacesBroadcastAndRecordingAreShownAsPainted) {
  const auto first = connectedSession("first");
  model().setSelectedSessionID(first->id());
  expectShownAsPainted(window(), "session");
  const auto second = connectedSession("second");
  expectShownAsPainted(window(), "two-sessions");
  // Puts the second session beside the first, so the workspace looked up and set to broadcast
  // below is the one holding the first session after this move.
  ASSERT_TRUE(model().workspaces().move(second->id(), first->id(), PaneEdge::trailing));
  model().setSelectedSessionID(first->id());
  expectShownAsPainted(window(), "workspace");
  const auto workspace = model().workspaces().workspaceContaining(first->id());
  ASSERT_TRUE(workspace);
  model().setBroadcast(true, workspace->id);
  expectShownAsPainted(window(), "broadcasting");
  model().setBroadcast(false, workspace->id);
  expectShownAsPainted(window(), "broadcast-off");

  ASSERT_TRUE((*model().services.sessionLogs).startRecording(*first));
  expectShownAsPainted(window(), "recording");
  // The badge sits above the text, not over it.
  auto* content = sessions().contentFor(first->id());
  ASSERT_NE(content, nullptr);
  auto* badge = RecordingControls::of(content)->indicator();
  ASSERT_TRUE(badge->isVisible());
  // Maps the terminal's rectangle into the coordinates of content. The badge's geometry is
  // relative to its own parent, so the comparison relies on that parent being content.
  const QRect text(content->hostView()->mapTo(content, QPoint(0, 0)), content->hostView()->size());
  EXPECT_FALSE(badge->geometry().intersects(text));
  (*model().services.sessionLogs).stopRecording(*first);
  expectShownAsPainted(window(), "recording-stopped");
  // Once recording has stopped, the terminal starts at the plain margin again, with no room left
  // reserved above it for the badge.
  EXPECT_EQ(content->hostView()->mapTo(content, QPoint(0, 0)).y(), TerminalMarginBackdrop::width);
}

// Each sheet and window the menu bar opens, over an empty and a filled profile.
TEST_F(MainWindowScreenTest, TheSheetsAndWindowsOfTheMenusAreShownAsPainted) {
  for (const QString profile : {"empty", "filled"}) {
    if (profile == "filled") fillProfile();
    for (const char* text : {"New Host…", "Settings…", "Command Palette…", "Quick Connect…"}) {
      auto* action = menuAction(QString::fromUtf8(text));
      ASSERT_NE(action, nullptr) << text;
      // Remembers the visible top-level windows, so that the one the command opens is recognised
      // by being new, whatever its class.
      QWidgetList before;
      for (auto* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) before << widget;
      }
      action->trigger();
      QWidget* opened = nullptr;
      ASSERT_TRUE(waitUntil([&] {
        for (auto* widget : QApplication::topLevelWidgets()) {
          // A widget has a window handle only once its native window exists, and the exposure wait
          // below needs that window.
          if (widget->isVisible() && !before.contains(widget) && widget->windowHandle()) opened = widget;
        }
        return opened != nullptr;
      })) << text;
      ASSERT_TRUE(QTest::qWaitForWindowExposed(opened)) << text;
      // U+2026 is the ellipsis in the titles: "New Host…" over the filled profile gives the step
      // name "filled-New-Host".
      expectShownAsPainted(*opened, profile + "-" + QString::fromUtf8(text).remove(QChar(0x2026)).replace(' ', '-'));
      opened->close();
      // The next command takes its own list of visible windows, so this one has to be gone by
      // then.
      ASSERT_TRUE(waitUntil([&] { return !opened->isVisible(); })) << text;
      expectShownAsPainted(window(), profile + "-" + QString::fromUtf8(text).remove(QChar(0x2026)).replace(' ', '-') + "-closed");
    }
  }
}

TEST_F(MainWindowScreenTest, TheImportSheetShowsItsSourceBeforeAnyPreview) {
  auto* import = menuAction(QString::fromUtf8("Import SSH Config\u2026"));
  ASSERT_NE(import, nullptr);
  import->trigger();
  SSHConfigImportView* sheet = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (sheet = window().findChild<SSHConfigImportView*>()) != nullptr; }));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
  expectShownAsPainted(*sheet, "import-sheet");
  // What the sheet asks for first is there to see, not covered by anything.
  const auto uncovered = [sheet](QWidget* widget) {
    // Only the centre point is probed. childAt() returns the deepest child there, which for the
    // text field is its viewport and not the field itself, so a hit on a descendant counts as
    // well.
    const QPoint centre = widget->mapTo(sheet, widget->rect().center());
    QWidget* hit = sheet->childAt(centre);
    return widget->isVisible() && hit && (hit == widget || widget->isAncestorOf(hit));
  };
  auto* paste = sheet->findChild<QPlainTextEdit*>();
  ASSERT_NE(paste, nullptr);
  EXPECT_TRUE(uncovered(paste));
  QPushButton* choose = nullptr;
  for (auto* button : sheet->findChildren<QPushButton*>()) {
    if (button->text() == QString::fromUtf8("Choose File\u2026")) choose = button;
  }
  ASSERT_NE(choose, nullptr);
  EXPECT_TRUE(uncovered(choose));
  QLabel* title = nullptr;
  for (auto* label : sheet->findChildren<QLabel*>()) {
    if (label->text() == "Import from SSH Config") title = label;
  }
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(uncovered(title));

  // The same open sheet is checked with a single host block as its source and again once the
  // source is cleared.
  paste->setPlainText("Host web\n  HostName web.example.net\n  User deploy\n");
  expectShownAsPainted(*sheet, "import-sheet-preview");
  paste->clear();
  expectShownAsPainted(*sheet, "import-sheet-cleared");
  sheet->reject();
}

}  // namespace
}  // namespace cvl
