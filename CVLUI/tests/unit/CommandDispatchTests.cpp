/*
 * Sends palette actions to AppModel::perform and checks what they change: navigation state,
 * selected session, last error and the list of recent actions. The commandServices callbacks play
 * the part of the window and the app lock, so each test sets just those it needs. The second
 * argument of perform asks for the action to be recorded as recent, which happens only for some
 * actions and only when they take effect.
 */
#include <gtest/gtest.h>

#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLUI/tests/support/MainWindowFixture.h"
#include "CVLUI/tests/support/OffscreenApplication.h"
#include "CVLUIModel/App/AppModel.h"

namespace cvl {
namespace {

using namespace cvl::testing;

class CommandDispatchTest : public ::testing::Test, protected MainWindowFixture {
 protected:
  static void SetUpTestSuite() { OffscreenApplication::start(); }
  static void TearDownTestSuite() { OffscreenApplication::stop(); }
  void TearDown() override {
    // Sessions are closed while the model still holds them, and the model is released before the
    // suite stops the application.
    for (const auto& session : model->sessions()) session->close();
    model.reset();
  }
  NavigationState& navigation() { return model->navigation(); }
};

TEST_F(CommandDispatchTest, NothingHappensWhileLocked) {
  bool locked = true;
  // The callback reads the local variable on each call, so changing it below unlocks the model
  // without a new callback.
  model->commandServices.isLocked = [&] { return locked; };
  model->perform(PaletteAction::app(AppAction::settings), true);
  model->perform(PaletteAction::app(AppAction::commandPalette), true);
  EXPECT_FALSE(model->showingSettings());
  EXPECT_FALSE(navigation().showingPalette());
  // An action refused by the lock is not recorded either, although recording was asked for.
  EXPECT_TRUE(navigation().recents().empty());
  locked = false;
  model->perform(PaletteAction::app(AppAction::settings), true);
  EXPECT_TRUE(model->showingSettings());
  EXPECT_EQ(navigation().recents(), std::vector<std::string>{"app:settings"});
}

TEST_F(CommandDispatchTest, RequestsNeedTheWindowsDestination) {
  const UUID host;
  model->perform(PaletteAction{PaletteAction::EditHost{host}}, true);
  model->perform(PaletteAction::app(AppAction::newHost), false);
  // With no canRequest callback set, neither action leaves a request, and the edit is not recorded
  // as recent.
  EXPECT_FALSE(navigation().request());
  EXPECT_TRUE(navigation().recents().empty());

  model->commandServices.canRequest = [](const PaletteAction&) { return true; };
  model->perform(PaletteAction{PaletteAction::EditHost{host}}, true);
  ASSERT_TRUE(navigation().request());
  const auto first = *navigation().request();
  EXPECT_EQ(first.action, PaletteAction{PaletteAction::EditHost{host}});
  EXPECT_EQ(navigation().recents(), std::vector<std::string>{"edit:" + host.uuidString()});
  // Repeating the same action must give a request with a new id, so that a repeat can be told from
  // the request before it. Passing false leaves the recent list at one entry.
  model->perform(PaletteAction{PaletteAction::EditHost{host}}, false);
  EXPECT_NE(navigation().request()->id, first.id);
  EXPECT_EQ(navigation().recents().size(), 1u);
}

TEST_F(CommandDispatchTest, PaletteModesSyncAndLock) {
  model->perform(PaletteAction::app(AppAction::quickConnect), false);
  EXPECT_EQ(navigation().paletteMode(), NavigationState::PaletteMode::quickConnect);
  // The palette is already open for quick connect; the second action switches its mode and leaves
  // it open.
  model->perform(PaletteAction::app(AppAction::commandPalette), false);
  EXPECT_EQ(navigation().paletteMode(), NavigationState::PaletteMode::all);
  EXPECT_TRUE(navigation().showingPalette());

  model->perform(PaletteAction::app(AppAction::syncNow), false);
  EXPECT_EQ(model->lastError(), "Sync is off. Turn it on in Settings.");
  // The lock is refused with a message until lockEnabled returns true. After that lockNow is
  // called once.
  model->perform(PaletteAction::app(AppAction::lockApp), false);
  EXPECT_EQ(model->lastError(), "Turn on the app lock in Settings first.");
  int locks = 0;
  model->commandServices.lockEnabled = [] { return true; };
  model->commandServices.lockNow = [&] { ++locks; };
  model->perform(PaletteAction::app(AppAction::lockApp), false);
  EXPECT_EQ(locks, 1);

  // The toggle needs a window with a side panel.
  const bool shown = navigation().showingSidePanel();
  model->perform(PaletteAction::app(AppAction::toggleSidePanel), false);
  EXPECT_EQ(navigation().showingSidePanel(), shown);
  model->commandServices.canRequest = [](const PaletteAction&) { return true; };
  model->perform(PaletteAction::app(AppAction::toggleSidePanel), false);
  EXPECT_EQ(navigation().showingSidePanel(), !shown);
}

TEST_F(CommandDispatchTest, CyclingAndSwitchingSessions) {
  auto a = addSession("a");
  auto b = addSession("b");
  auto c = addSession("c");
  struct Case {
    std::optional<UUID> selected;
    AppAction action;
    UUID expected;
  };
  // The sessions are in the order a, b, c, and cycling wraps: next after c is a, previous before a
  // is c. A selected id that matches no session acts like index -1: next gives 0, which is a, and
  // previous gives (-1 - 1 + 3) % 3 = 1, which is b.
  const std::vector<Case> table = {
      {b->id(), AppAction::nextSession, c->id()},     {c->id(), AppAction::nextSession, a->id()},
      {a->id(), AppAction::previousSession, c->id()}, {UUID(), AppAction::nextSession, a->id()},
      {UUID(), AppAction::previousSession, b->id()},
  };
  for (const auto& entry : table) {
    model->setSelectedSessionID(entry.selected);
    model->perform(PaletteAction::app(entry.action), false);
    EXPECT_EQ(model->selectedSessionID(), entry.expected);
  }
  // An unknown id must leave the selection alone; b is still selected from the last row of the
  // table.
  model->perform(PaletteAction{PaletteAction::SwitchSession{UUID()}}, true);
  EXPECT_EQ(model->selectedSessionID(), b->id());
  model->perform(PaletteAction{PaletteAction::SwitchSession{a->id()}}, true);
  EXPECT_EQ(model->selectedSessionID(), a->id());
  // Switching sessions is not recorded as recent, even with true passed.
  EXPECT_TRUE(navigation().recents().empty());
}

TEST_F(CommandDispatchTest, FilesAndContextOfAQuickConnectSession) {
  model->commandServices.canRequest = [](const PaletteAction&) { return true; };
  auto session = addSession("quick");
  const UUID temporary;
  // The session is tied to a temporary host id that exists only among the quick connect targets.
  // That is what makes it a quick connect session here.
  model->quickConnectTargets[temporary] = QuickConnectTarget{"ann", "box", 22};
  model->hostIDs[session->id()] = temporary;
  model->setSelectedSessionID(session->id());
  model->perform(PaletteAction::app(AppAction::openFiles), false);
  // No request is made although canRequest allows it, because the session belongs to no saved
  // host.
  EXPECT_FALSE(navigation().request());

  const auto context = model->paletteContext(false);
  EXPECT_EQ(context.selectedSessionID, session->id());
  EXPECT_TRUE(context.selectedIsQuickConnect);
  // The temporary id is not passed on as a host id, so the palette cannot offer actions for a host
  // that is not stored.
  EXPECT_EQ(context.selectedHostID, std::nullopt);
  EXPECT_FALSE(context.hasSidePanel);
  ASSERT_EQ(context.sessions.size(), 1u);
  EXPECT_EQ(context.sessions[0].title, "quick");
  EXPECT_FALSE(context.sessions[0].isConnected);
}

}  // namespace
}  // namespace cvl
