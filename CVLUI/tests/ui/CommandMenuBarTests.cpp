/*
 * Checks the menu bar that installMenuBar builds: its layout and shortcut texts, which commands
 * are enabled in which state, and what choosing one does. Commands take their enabled state from
 * the model, its sessions and the callbacks in commandServices. The tests change these one at a
 * time and refresh before reading the items. An unset callback counts as the feature being absent,
 * so the tests set one to turn a feature on and null it to turn it off.
 */
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "CVLTerminal/Session/MockShell.h"
#include "CVLUI/Commands/AppCommands.h"
#include "CVLUI/tests/support/MainWindowFixture.h"

namespace cvl {
namespace {

using namespace cvl::testing;
using A = AppAction;

class CommandMenuBarTest : public ::testing::Test, protected MainWindowFixture {
 protected:
  void SetUp() override {
    // Stands in for the window's sheets; without it, commands such as newHost stay disabled.
    model->commandServices.canRequest = [](const PaletteAction&) { return true; };
    // These two menus exist before the installation, which has to put File and Session between
    // them and its own items ahead of Quit.
    window.menuBar()->addMenu("CorvelSSH")->addAction("Quit CorvelSSH");
    window.menuBar()->addMenu("Window");
    commands = installMenuBar(window, *model);
  }
  void TearDown() override {
    for (const auto& session : model->sessions()) session->close();
  }
  bool enabled(A action) {
    // Refreshing first makes the item reflect model changes made just before the call.
    commands->refresh();
    return commands->item(action)->isEnabled();
  }
  std::vector<A> enabledActions() {
    commands->refresh();
    std::vector<A> result;
    // The result follows the order of allAppActions, so expected lists have to be written in that
    // order.
    for (const A action : allAppActions) {
      if (commands->item(action)->isEnabled()) result.push_back(action);
    }
    return result;
  }

  QMainWindow window;
  AppCommands* commands = nullptr;
};

TEST_F(CommandMenuBarTest, LayoutTitlesAndShortcuts) {
  const auto menus = window.menuBar()->actions();
  ASSERT_EQ(menus.size(), 4);
  EXPECT_EQ(menus[0]->text(), "CorvelSSH");
  EXPECT_EQ(menus[1]->text(), "File");
  EXPECT_EQ(menus[2]->text(), "Session");
  EXPECT_EQ(menus[3]->text(), "Window");
  const auto application = menus[0]->menu()->actions();
  EXPECT_EQ(application[0], commands->item(A::settings));
  EXPECT_EQ(application[1], commands->item(A::lockApp));
  EXPECT_EQ(application[2], commands->item(A::syncNow));
  std::vector<QString> session;
  // A separator becomes "-". Qt shows the part of an item's text after a tab in the shortcut
  // column, so the key appears here as part of the text.
  for (auto* item : commands->sessionMenu()->actions()) session.push_back(item->isSeparator() ? "-" : item->text());
  const std::vector<QString> expected = {"Command Palette\u2026\tCtrl+Shift+K", "-",
                                         "Next Session\tCtrl+Alt+Shift+]",
                                         "Previous Session\tCtrl+Alt+Shift+[",
                                         "-",
                                         "Reconnect\tCtrl+Shift+R",
                                         "Close Session",
                                         "Files (SFTP)\tCtrl+Alt+Shift+O",
                                         "Save Session as Host\u2026",
                                         "Ask AI for a Command\u2026\tCtrl+Alt+Shift+I",
                                         "-",
                                         "Show or Hide Side Panel\tCtrl+Alt+Shift+0"};
  EXPECT_EQ(session, expected);
  for (const A action : allAppActions) {
    // The keys are display text only. A shortcut set on the QAction would make Qt react to the key
    // by itself.
    EXPECT_TRUE(commands->item(action)->shortcut().isEmpty()) << rawValue(action);
  }

  // Passing std::nullopt removes the shortcut, and the tab goes with it; the reset brings back the
  // default key.
  model->navigation().setShortcut(std::nullopt, A::commandPalette, false);
  EXPECT_EQ(commands->item(A::commandPalette)->text(), "Command Palette\u2026");
  model->navigation().resetShortcut(A::commandPalette);
  EXPECT_EQ(commands->item(A::commandPalette)->text(), "Command Palette\u2026\tCtrl+Shift+K");
}

TEST_F(CommandMenuBarTest, EnabledStates) {
  EXPECT_EQ(enabledActions(), (std::vector<A>{A::commandPalette, A::quickConnect, A::newHost, A::settings,
                                              A::importSSHConfig, A::exportSSHConfig}));
  // The lock that is off says what turns it on.
  EXPECT_TRUE(commands->item(A::lockApp)->toolTip().contains("Require unlock"));
  // Qt menus do not show the tooltips of their actions unless told to, so the text alone would
  // never reach the user.
  bool tipsShown = false;
  for (auto* object : commands->item(A::lockApp)->associatedObjects())
    if (auto* menu = qobject_cast<QMenu*>(object)) tipsShown = menu->toolTipsVisible();
  EXPECT_TRUE(tipsShown) << "the menu shows no tooltips";
  auto first = addSession("one");
  model->setSelectedSessionID(first->id());
  // With a single session there is none to switch to; adding the second enables both directions.
  EXPECT_FALSE(enabled(A::nextSession));
  EXPECT_TRUE(enabled(A::reconnectSession));
  EXPECT_TRUE(enabled(A::toggleSidePanel));
  EXPECT_FALSE(enabled(A::openFiles));  // still connecting
  EXPECT_FALSE(enabled(A::aiCommand));
  EXPECT_FALSE(enabled(A::saveSessionAsHost));
  addSession("two");
  EXPECT_TRUE(enabled(A::nextSession));
  EXPECT_TRUE(enabled(A::previousSession));

  // Ties the first session to a quick connect target through a host id of its own. That is enough
  // to save it as a host even while it is connecting, whereas its files still need the connection.
  const UUID temporary;
  model->quickConnectTargets[temporary] = QuickConnectTarget{"ann", "box", 22};
  model->hostIDs[first->id()] = temporary;
  EXPECT_TRUE(enabled(A::saveSessionAsHost));
  EXPECT_FALSE(enabled(A::openFiles));

  model->commandServices.lockEnabled = [] { return true; };
  model->commandServices.syncOn = [] { return true; };
  EXPECT_TRUE(enabled(A::lockApp));
  EXPECT_FALSE(commands->item(A::lockApp)->toolTip().contains("Require unlock"));
  EXPECT_TRUE(enabled(A::syncNow));

  // Recording a shortcut and a locked app each disable every command, including those that need no
  // session.
  model->navigation().setRecordingShortcut(true);
  EXPECT_TRUE(enabledActions().empty());
  model->navigation().setRecordingShortcut(false);
  model->commandServices.isLocked = [] { return true; };
  EXPECT_TRUE(enabledActions().empty());
  model->commandServices.isLocked = nullptr;

  // The assistant's command needs a connected session and the assistant switched on.
  model->commandServices.askAI = [] {};
  // Captured by reference, so flipping the variable changes the callback's answer without
  // installing it again.
  bool active = false;
  model->commandServices.aiActive = [&active] { return active; };
  EXPECT_FALSE(enabled(A::aiCommand)) << "still connecting";
  // Ends the connecting state, which leaves the switched-off assistant as the sole reason for the
  // command to be disabled.
  first->start(std::make_shared<MockShell>("$ "));
  EXPECT_FALSE(enabled(A::aiCommand)) << "the assistant is off";
  active = true;
  EXPECT_TRUE(enabled(A::aiCommand));
  model->commandServices.aiActive = nullptr;
  EXPECT_FALSE(enabled(A::aiCommand));
  model->commandServices.askAI = nullptr;

  // Without the window's sheets the commands that need them stay disabled.
  model->commandServices.canRequest = nullptr;
  EXPECT_FALSE(enabled(A::newHost));
  EXPECT_FALSE(enabled(A::saveSessionAsHost));
  // Settings needs none of the window's sheets, so it stays enabled.
  EXPECT_TRUE(enabled(A::settings));
}

TEST_F(CommandMenuBarTest, ChoosingAnItemRecordsNoRecent) {
  commands->item(A::settings)->trigger();
  EXPECT_TRUE(model->showingSettings());
  // trigger() does nothing on a disabled QAction, so this step depends on the canRequest set in
  // SetUp. Settings raises a flag on the model, while a new host is left as a request in the
  // navigation state.
  commands->item(A::newHost)->trigger();
  ASSERT_TRUE(model->navigation().request());
  EXPECT_EQ(model->navigation().request()->action, PaletteAction::app(A::newHost));
  EXPECT_TRUE(model->navigation().recents().empty());
}

}  // namespace
}  // namespace cvl
