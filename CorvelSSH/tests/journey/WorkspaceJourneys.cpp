#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <string>
#include <vector>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/View/CVLTerminalView.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLUIModel/App/AppModel.h"
#include "CorvelSSH/tests/journey/Journey.h"

namespace cvl::testing {
namespace {

class WorkspaceJourney : public ServerJourney {
 protected:
  // The menu bar's menu of that title, without its mnemonic marks.
  QMenu* menuBarMenu(const QString& title) {
    for (auto* entry : window().menuBar()->actions())
      if (entry->menu() && QString(entry->text()).remove('&') == title) return entry->menu();
    return nullptr;
  }

  // The menu's entries as "title<TAB>keys", as the menu shows them when it opens.
  static QStringList entries(QMenu& menu) {
    emit menu.aboutToShow();
    QStringList shown;
    for (auto* action : menu.actions())
      if (!action->isSeparator()) shown << QString(action->text()).remove('&');
    emit menu.aboutToHide();
    return shown;
  }

  // Presses keys where the typing goes now, as a user does.
  void press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    auto* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr) << "no widget has the focus";
    QTest::keyClick(focused, key, modifiers);
  }

  // The pane whose terminal has the keyboard focus and is the selected session.
  std::shared_ptr<TerminalSession> focusedPane() {
    auto* focused = QApplication::focusWidget();
    for (const auto& session : model().sessions()) {
      if (session->terminalView() && session->terminalView() == focused &&
          model().selectedSessionID() == session->id())
        return session;
    }
    return nullptr;
  }

  // Waits until `expected` is the focused pane; describes where the focus is otherwise.
  ::testing::AssertionResult focusMovesTo(const std::shared_ptr<TerminalSession>& expected,
                                          const char* after) {
    if (waitUntil([&] { return focusedPane() == expected; }, Seconds(20)))
      return ::testing::AssertionSuccess();
    auto* focused = QApplication::focusWidget();
    auto* active = QApplication::activeWindow();
    return ::testing::AssertionFailure()
           << "after " << after << " the focus is on "
           << (focused ? focused->metaObject()->className() : "nothing") << " in "
           << (active ? active->metaObject()->className() : "no window")
           << ", not on the expected pane's terminal";
  }

  // Waits for a split's new session to show its connected terminal.
  std::shared_ptr<TerminalSession> newPane(std::size_t sessionsBefore) {
    if (!waitUntil([&] { return model().sessions().size() > sessionsBefore; })) return nullptr;
    auto created = model().sessions().back();
    if (!shellAnswers(*created)) return nullptr;
    return created;
  }
};

TEST_F(WorkspaceJourney, TheWorkspaceMenuIsInTheMenuBarAndItsPaneKeysMoveTheFocus) {
  ASSERT_NO_FATAL_FAILURE(addHost("Panes", *server, QString::fromStdString(server->password())));
  auto first = openHost("Panes");
  ASSERT_NE(first, nullptr);
  ASSERT_NO_FATAL_FAILURE(trustHostKey());
  ASSERT_TRUE(shellAnswers(*first)) << server->log();
  // Offscreen there is no window manager to give the main window back its activation once the
  // host key's sheet goes.
  window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  ASSERT_TRUE(focusMovesTo(first, "connecting"));

  auto* menu = menuBarMenu("Workspace");
  ASSERT_NE(menu, nullptr) << "no Workspace menu in the menu bar";
  const QStringList expected = {"Split Right\tCtrl+Shift+D",           "Split Down\tCtrl+Alt+Shift+D",
                                "Close Pane\tCtrl+Alt+Shift+W",        "Next Pane\tCtrl+Shift+]",
                                "Previous Pane\tCtrl+Shift+[",         "Pane on the Left\tCtrl+Shift+Left",
                                "Pane on the Right\tCtrl+Shift+Right", "Pane Above\tCtrl+Shift+Up",
                                "Pane Below\tCtrl+Shift+Down",         "Focus Mode\tCtrl+Alt+Shift+Return",
                                "Broadcast Input\tCtrl+Alt+Shift+B"};
  const auto shown = entries(*menu);
  for (const auto& entry : expected)
    EXPECT_TRUE(shown.contains(entry))
        << entry.toStdString() << " not among " << shown.join(" | ").toStdString();

  // first | second, then second split down: first | (second over third).
  const auto command = Qt::ControlModifier | Qt::ShiftModifier;
  auto count = model().sessions().size();
  ASSERT_NO_FATAL_FAILURE(press(Qt::Key_D, command));
  auto second = newPane(count);
  ASSERT_NE(second, nullptr) << "Split Right made no connected pane";
  ASSERT_TRUE(focusMovesTo(second, "Split Right"));
  count = model().sessions().size();
  ASSERT_NO_FATAL_FAILURE(press(Qt::Key_D, command | Qt::AltModifier));
  auto third = newPane(count);
  ASSERT_NE(third, nullptr) << "Split Down made no connected pane";
  ASSERT_TRUE(focusMovesTo(third, "Split Down"));
  ASSERT_EQ(model().workspaces().workspaceContaining(first->id())->paneIDs().size(), 3u);

  struct Step {
    const char* name;
    Qt::Key key;
    std::shared_ptr<TerminalSession> to;
  };
  // To the right of the first pane both others are as near: the upper one, first in reading
  // order, is taken.
  const std::vector<Step> steps = {
      {"Pane Above", Qt::Key_Up, second},
      {"Pane Below", Qt::Key_Down, third},
      {"Pane on the Left", Qt::Key_Left, first},
      {"Pane on the Right", Qt::Key_Right, second},
      {"Next Pane", Qt::Key_BracketRight, third},
      {"Next Pane", Qt::Key_BracketRight, first},
      {"Previous Pane", Qt::Key_BracketLeft, third},
      {"Previous Pane", Qt::Key_BracketLeft, second},
  };
  for (const auto& step : steps) {
    ASSERT_NO_FATAL_FAILURE(press(step.key, command));
    ASSERT_TRUE(focusMovesTo(step.to, step.name));
  }
}

}  // namespace
}  // namespace cvl::testing
