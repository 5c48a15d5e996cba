/*
 * Checks the plain workspace values without a model: who receives broadcast input, which layout is
 * visible while a pane is zoomed, and when two tabs are equal.
 */
#include <gtest/gtest.h>

#include "CVLUIModel/Workspaces/Workspace.h"

namespace cvl {
namespace {

TEST(WorkspaceTest, BroadcastTargets) {
  const UUID a, b, c;
  const std::vector<UUID> panes{a, b, c};
  struct Case {
    const char* name;
    BroadcastInput broadcast;
    UUID source;
    std::vector<UUID> expected;
  };
  // Targets are the other panes that are not excluded, and there are none unless broadcasting is
  // on and the source is itself a pane that takes part. With b as source and c excluded, only a is
  // left.
  const std::vector<Case> cases{
      {"on, nothing excluded", {true, {}}, b, {a, c}},
      {"another pane excluded", {true, {c}}, b, {a}},
      {"the source excluded", {true, {c}}, c, {}},
      {"off", {false, {}}, b, {}},
      {"source not among the panes", {true, {}}, UUID(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.broadcast.targets(c.source, panes), c.expected);
  }
  // Membership looks at the exclusions alone, so a counts as included even while broadcasting is
  // off.
  EXPECT_TRUE((BroadcastInput{false, {c}}).includes(a));
  EXPECT_FALSE((BroadcastInput{true, {c}}).includes(c));
}

TEST(WorkspaceTest, VisibleLayoutShowsTheZoomedPaneOnlyWhileItIsThere) {
  const UUID a, b;
  Workspace workspace(UUID(), PaneNode::split(PaneSplit(UUID(), PaneAxis::horizontal, 0.5, PaneNode::pane(a),
                                                        PaneNode::pane(b))));
  EXPECT_EQ(workspace.visibleLayout(), workspace.layout);
  workspace.zoomedPane = b;
  EXPECT_EQ(workspace.visibleLayout(), PaneNode::pane(b));
  // A zoomed ID that is not in the layout is ignored and the full layout shows, so a stale zoom
  // cannot hide the panes.
  workspace.zoomedPane = UUID();
  EXPECT_EQ(workspace.visibleLayout(), workspace.layout);

  auto other = workspace;
  other.broadcast.excluded.insert(a);
  EXPECT_NE(other, workspace);
}

TEST(WorkspaceTest, TabsCompareByKindAndId) {
  const UUID id;
  EXPECT_EQ(WorkspaceTab::workspace(id), WorkspaceTab::workspace(id));
  // Equal tabs must hash alike, or lookups in hashed containers would miss them.
  EXPECT_EQ(std::hash<WorkspaceTab>()(WorkspaceTab::workspace(id)), std::hash<WorkspaceTab>()(WorkspaceTab::workspace(id)));
  // The same ID under another kind is a different tab.
  EXPECT_NE(WorkspaceTab::session(id), WorkspaceTab::workspace(id));
  EXPECT_NE(WorkspaceTab::session(id), WorkspaceTab::session(UUID()));
}

}  // namespace
}  // namespace cvl
