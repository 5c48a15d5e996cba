/*
 * Drives an AppModel through tab selection, pane focus, broadcast relaying, splitting, templates
 * and the command list, using sessions that are tracked but not connected. The fixture builds the
 * model over the database and secrets of LibraryFixture and puts a ManualExecutor in as the main
 * executor for the length of each test. Most tests start from threePanes, which groups three
 * sessions by moving them next to each other, and then check the selection or the relay state
 * after each call. Steps within a test build on each other, so their order matters.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "CVLBase/Concurrency/ManualExecutor.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTestSupport/Main/CoreApplication.h"
#include "CVLUI/Workspaces/WorkspaceCommands.h"
#include "CVLUI/tests/support/LibraryFixture.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/Commands/KeyEvents.h"
#include "CVLUIModel/Lock/AppLocking.h"

namespace cvl {
namespace {

using namespace cvl::testing;

// The test sets the answer through the field; the event and activity calls do nothing, so the lock
// state changes at no other moment.
class FixedLock final : public AppLocking {
 public:
  bool locked = false;
  bool isLocked() const override { return locked; }
  void lockForSystemEvent(AppLockReason) override {}
  void recordActivity() override {}
};

// Sessions the model tracks without connecting them.
class WorkspaceModelTest : public ::testing::Test, protected LibraryFixture {
 protected:
  static void SetUpTestSuite() { CoreApplication::start(); }
  static void TearDownTestSuite() { CoreApplication::stop(); }
  // GoogleTest constructs the fixture before it calls SetUp, so the model's constructor has
  // already run when this executor is installed.
  void SetUp() override { MainExecutor::install(executor); }
  // The sessions are closed first, then the executor is drained so that whatever closing posted
  // runs while the model still exists, and only then is the executor taken out.
  void TearDown() override {
    for (const auto& session : model.sessions()) session->close();
    executor->drain();
    MainExecutor::install(nullptr);
  }

  // By default the session gets a random host ID that has no record in the library, which is
  // enough for the model to count it as having a host. Passing nullopt leaves it without one. The
  // selection is not touched.
  std::shared_ptr<TerminalSession> addSession(std::optional<UUID> hostID = UUID()) {
    auto session = std::make_shared<TerminalSession>("s", TerminalTheme::builtIns().front(), true);
    auto sessions = model.sessions();
    sessions.push_back(session);
    model.setSessions(sessions);
    if (hostID) model.hostIDs[session->id()] = *hostID;
    return session;
  }

  // Three sessions a | b | c in one workspace, b selected.
  std::vector<std::shared_ptr<TerminalSession>> threePanes() {
    // A braced list is evaluated from left to right, so the sessions join the model in the order
    // a, b, c.
    std::vector<std::shared_ptr<TerminalSession>> made{addSession(), addSession(), addSession()};
    // The first move groups b with a, the second puts c after b, which gives the reading order a,
    // b, c. These are EXPECT checks because the ASSERT macros need a function that returns void.
    EXPECT_TRUE(model.moveSession(made[1]->id(), made[0]->id(), PaneEdge::trailing));
    EXPECT_TRUE(model.moveSession(made[2]->id(), made[1]->id(), PaneEdge::trailing));
    model.setSelectedSessionID(made[1]->id());
    return made;
  }

  const WorkspaceCommandItem& command(const std::vector<WorkspaceCommandItem>& items, std::size_t index) {
    return items.at(index);
  }

  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  // The two nulls are the transport and the authenticator. The database and secrets come from the
  // base class, which is constructed before this member.
  AppModel model{database, secrets, nullptr, nullptr};
};

TEST_F(WorkspaceModelTest, SelectingAWorkspaceTabPrefersZoomThenLastFocusThenFirstPane) {
  const auto panes = threePanes();
  const auto single = addSession();
  const auto tab = *model.selectedTab();
  ASSERT_TRUE(tab.isWorkspace());
  EXPECT_EQ(model.tabs(), (std::vector<WorkspaceTab>{tab, WorkspaceTab::session(single->id())}));
  EXPECT_EQ(model.sessionsInTab(tab), panes);

  // The tab already holds the selected pane b, so picking it again changes nothing.
  model.selectTab(tab);
  EXPECT_EQ(model.selectedSessionID(), panes[1]->id());
  // Going away and back lands on a, the first pane: b was selected but its focus was never
  // remembered.
  model.selectTab(WorkspaceTab::session(single->id()));
  model.selectTab(tab);
  EXPECT_EQ(model.selectedSessionID(), panes[0]->id());

  model.setSelectedSessionID(panes[2]->id());
  // Setting the selection alone does not record the focus. After this call, coming back to the tab
  // gives c instead of a.
  model.rememberFocus();
  model.selectTab(WorkspaceTab::session(single->id()));
  model.selectTab(tab);
  EXPECT_EQ(model.selectedSessionID(), panes[2]->id());

  model.setSelectedSessionID(panes[1]->id());
  // Focus mode zooms b, and on return the zoomed pane wins over c, which is still the remembered
  // focus.
  model.toggleFocusMode();
  model.selectTab(WorkspaceTab::session(single->id()));
  model.selectTab(tab);
  EXPECT_EQ(model.selectedSessionID(), panes[1]->id());

  // A workspace ID the model does not know leaves the selection as it was.
  model.selectTab(WorkspaceTab::workspace(UUID()));
  EXPECT_EQ(model.selectedSessionID(), panes[1]->id());
}

TEST_F(WorkspaceModelTest, FocusMovesStayPutWhileZoomedAndCyclingEndsFocusMode) {
  const auto panes = threePanes();
  model.focusPane(PaneDirection::left);
  EXPECT_EQ(model.selectedSessionID(), panes[0]->id());
  // The panes form one row, so nothing lies above a and the focus stays there.
  model.focusPane(PaneDirection::up);
  EXPECT_EQ(model.selectedSessionID(), panes[0]->id());
  // With a zoomed, a move to the right would reach b, but directional moves are ignored until the
  // zoom ends.
  model.toggleFocusMode();
  model.focusPane(PaneDirection::right);
  EXPECT_EQ(model.selectedSessionID(), panes[0]->id());
  // Cycling backwards from the first pane wraps around to the last, c. Unlike a directional move
  // it goes through while zoomed, and it clears the zoom.
  model.cyclePane(false);
  EXPECT_EQ(model.selectedSessionID(), panes[2]->id());
  EXPECT_EQ(model.selectedWorkspace()->zoomedPane, std::nullopt);
}

TEST_F(WorkspaceModelTest, RelayCountsFollowBroadcastAndExclusions) {
  const auto panes = threePanes();
  const auto workspace = *model.selectedWorkspace();
  model.setBroadcast(true, workspace.id);
  // Each of the three panes relays to the two others.
  for (const auto& pane : panes) EXPECT_EQ(pane->relayTargetCount(), 2);
  // Excluding c cuts both ways: a and b now reach just each other, and c reaches nobody and loses
  // its relay handler.
  model.toggleBroadcastExclusion(panes[2]->id());
  EXPECT_EQ(panes[0]->relayTargetCount(), 1);
  EXPECT_EQ(panes[1]->relayTargetCount(), 1);
  EXPECT_EQ(panes[2]->relayTargetCount(), 0);
  EXPECT_TRUE(panes[0]->onRelayInput);
  EXPECT_FALSE(panes[2]->onRelayInput);

  // Closing a pane takes it out of the workspace; the last two stay grouped.
  model.closeSession(panes[0]);
  EXPECT_EQ(model.workspaces().workspaceContaining(panes[1]->id())->paneIDs().size(), 2u);
  // The workspace now holds b and c. c is still excluded, so b has no target left although
  // broadcasting is on.
  EXPECT_EQ(panes[1]->relayTargetCount(), 0);
  // Dissolving the workspace must also take the relay handler off its former panes, or typing
  // would still be passed on.
  model.separateWorkspace(workspace.id);
  EXPECT_TRUE(model.workspaces().workspaces().empty());
  EXPECT_FALSE(panes[1]->onRelayInput);
}

TEST_F(WorkspaceModelTest, SplittingNeedsAHostAndRoom) {
  const auto withHost = addSession();
  const auto without = addSession(std::nullopt);
  EXPECT_TRUE(model.canSplitPane(*withHost));
  EXPECT_FALSE(model.canSplitPane(*without));
  // A host given with the call makes up for the one the session lacks.
  EXPECT_TRUE(model.canSplitPane(*without, UUID()));
  // A refused split returns null and adds no session, so the count stays at two.
  EXPECT_EQ(model.splitPane(*without, PaneEdge::trailing), nullptr);
  EXPECT_EQ(model.sessions().size(), 2u);
  // The target is a fresh ID that belongs to no session, so there is nothing to move next to.
  EXPECT_FALSE(model.moveSession(withHost->id(), UUID(), PaneEdge::top));
}

TEST_F(WorkspaceModelTest, SavingATemplateTakesTheHostsOfThePanes) {
  const auto panes = threePanes();
  // Without its host, a is left out of the template: two slots remain and the first belongs to b.
  model.hostIDs.erase(panes[0]->id());
  EXPECT_TRUE(model.saveWorkspaceTemplate("Ops"));
  ASSERT_EQ(model.workspaceTemplates().templates().size(), 1u);
  const auto saved = model.workspaceTemplates().templates().front();
  EXPECT_EQ(saved.paneSlots.size(), 2u);
  EXPECT_EQ(saved.paneSlots[0].hostID, model.hostIDs.at(panes[1]->id()));
  // Names match regardless of case, so this save replaces "Ops" and brings its own spelling
  // instead of adding a second template.
  EXPECT_TRUE(model.saveWorkspaceTemplate("OPS"));
  ASSERT_EQ(model.workspaceTemplates().templates().size(), 1u);
  EXPECT_EQ(model.workspaceTemplates().templates().front().name, "OPS");
  EXPECT_FALSE(model.saveWorkspaceTemplate(" \n"));

  // Saving needs at least one pane with a host, and further down also a selection.
  for (const auto& pane : panes) model.hostIDs.erase(pane->id());
  EXPECT_FALSE(model.saveWorkspaceTemplate("None"));
  model.setSelectedSessionID(std::nullopt);
  EXPECT_FALSE(model.saveWorkspaceTemplate("None"));

  // None of its hosts is in the library.
  EXPECT_FALSE(model.openWorkspaceTemplate(saved));
  EXPECT_EQ(model.lastError(), "None of this template's hosts exist anymore.");
  // A refused open leaves the sessions alone; the three panes are still the only ones.
  EXPECT_EQ(model.sessions().size(), 3u);
}

TEST_F(WorkspaceModelTest, CommandsFollowSelectionLockAndWorkspace) {
  FixedLock lock;
  const WorkspaceCommands commands(model, &lock);
  // Asks for the items afresh on each call, so every check sees the lock and model as they are at
  // that moment.
  const auto enabled = [&] {
    std::vector<std::string> titles;
    for (const auto& item : commands.items())
      if (item.kind != WorkspaceCommandItem::Kind::separator && item.enabled) titles.push_back(item.title);
    return titles;
  };
  EXPECT_EQ(WorkspaceCommands::title(), "Workspace");
  EXPECT_TRUE(enabled().empty());
  // The lookup gives the single pane a host; without one, make would return nothing and the
  // dereference would be invalid.
  model.workspaceTemplates().add(*WorkspaceTemplate::make(
      "T", PaneNode::pane(UUID()), [](const UUID&) { return std::optional<UUID>(UUID()); }));
  EXPECT_EQ(enabled(), std::vector<std::string>{"Open Template"});
  lock.locked = true;
  EXPECT_TRUE(enabled().empty());
  lock.locked = false;

  const auto single = addSession();
  model.setSelectedSessionID(single->id());
  EXPECT_EQ(enabled(), (std::vector<std::string>{"Split Right", "Split Down", "Close Pane",
                                                 "Save Layout as Template…", "Open Template"}));
  // Splitting and saving a layout both depend on the session's host, while closing the pane does
  // not.
  model.hostIDs.erase(single->id());
  EXPECT_EQ(enabled(), (std::vector<std::string>{"Close Pane", "Open Template"}));

  threePanes();
  auto items = commands.items();
  // The positions used below are those in the whole list, separators included, unlike the filtered
  // list that enabled returns.
  ASSERT_EQ(items.size(), 16u);
  EXPECT_EQ(nativeText(*items[0].shortcut), "Ctrl+Shift+D");
  EXPECT_EQ(nativeText(*items[1].shortcut), "Ctrl+Alt+Shift+D");
  EXPECT_EQ(nativeText(*items[6].shortcut), "Ctrl+Shift+Left");
  EXPECT_EQ(items[10].title, "Focus Mode");
  EXPECT_EQ(items[12].title, "Broadcast Input");
  EXPECT_TRUE(items[12].enabled);
  // The items are a snapshot, so the list is fetched again after the action to see the title that
  // follows the new broadcast state.
  items[12].action();
  items = commands.items();
  EXPECT_EQ(items[12].title, "Stop Broadcast Input");
  EXPECT_TRUE(model.selectedWorkspace()->broadcast.isOn);
  // The last entry is a submenu with one item for each saved template.
  ASSERT_EQ(items[15].items.size(), 1u);
  EXPECT_EQ(items[15].items[0].title, "T");
}

}  // namespace
}  // namespace cvl
