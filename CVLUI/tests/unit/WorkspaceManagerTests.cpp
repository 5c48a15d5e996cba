/*
 * Checks WorkspaceManager, which groups open sessions as panes into split layouts. The main test
 * runs long random sequences of operations and calls brokenInvariant() after each step; it keeps
 * its own list of open sessions, which the manager does not hold but is given where needed. The
 * remaining tests pin single behaviours with small fixed examples: tab order, moves and refusals,
 * zoom and exclusion, the pane limit, ratios and broadcast targets.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <algorithm>
#include <random>
#include <set>

#include "CVLUIModel/Workspaces/PaneLayout.h"
#include "CVLUIModel/Workspaces/WorkspaceManager.h"

namespace cvl {
namespace {

// Each element is default-made, and a default-made UUID is a new id, so the ids are distinct.
std::vector<UUID> makeIDs(std::size_t count) { return std::vector<UUID>(count); }

// A layout of the panes side by side, in order.
PaneNode row(const std::vector<UUID>& panes) {
  // Each pane is inserted behind the one before it, which is in the tree by then, so the result
  // can be dereferenced. `panes` must not be empty.
  auto tree = PaneNode::pane(panes.front());
  for (std::size_t index = 1; index < panes.size(); ++index)
    tree = *tree.inserting(panes[index], panes[index - 1], PaneEdge::trailing);
  return tree;
}

// Everything the manager promises about its list, given the open sessions. Returns the first
// broken promise, or an empty text.
std::string brokenInvariant(const WorkspaceManager& manager, const std::vector<UUID>& sessions) {
  // Both sets span all workspaces, so a pane repeated inside one layout and a pane shared by two
  // are caught by the same check.
  std::set<UUID> seenPanes, seenWorkspaces;
  for (const auto& workspace : manager.workspaces()) {
    if (!seenWorkspaces.insert(workspace.id).second) return "a workspace id repeats";
    const auto panes = workspace.paneIDs();
    if (panes.size() < 2) return "a workspace has fewer than two panes";
    if (panes.size() > static_cast<std::size_t>(manager.maxPanes())) return "a workspace exceeds the pane limit";
    for (const auto& pane : panes) {
      if (!seenPanes.insert(pane).second) return "a pane is in two places";
      if (std::find(sessions.begin(), sessions.end(), pane) == sessions.end()) return "a pane shows no open session";
    }
    if (workspace.zoomedPane && !workspace.layout.contains(*workspace.zoomedPane)) return "the zoom names a stranger";
    for (const auto& excluded : workspace.broadcast.excluded)
      if (!workspace.layout.contains(excluded)) return "an exclusion names a stranger";
    // Focus moves stay inside the workspace.
    for (const auto& pane : panes) {
      // With two panes or more, cycling has to find one in both directions. A neighbour may be
      // missing, as at an outer edge, so below only one that exists is checked.
      for (const bool forward : {true, false})
        if (const auto next = workspace.layout.cycle(pane, forward); !next || !workspace.layout.contains(*next))
          return "cycling leaves the workspace";
      for (const auto direction : allPaneDirections)
        if (const auto next = neighbor(workspace.visibleLayout(), pane, direction);
            next && !workspace.layout.contains(*next))
          return "a neighbour lies outside the workspace";
    }
  }
  // Every open session shows in exactly one tab.
  std::vector<UUID> shown;
  // Workspace tabs are expanded into their panes. Comparing sorted lists, not sets, finds a
  // session shown twice as well as one not shown.
  for (const auto& tab : manager.tabs(sessions)) {
    if (!tab.isWorkspace()) {
      shown.push_back(tab.id);
    } else if (const auto workspace = manager.workspace(tab.id)) {
      for (const auto& pane : workspace->paneIDs()) shown.push_back(pane);
    }
  }
  std::sort(shown.begin(), shown.end());
  auto expected = sessions;
  std::sort(expected.begin(), expected.end());
  if (shown != expected) return "the tabs do not show every session exactly once";
  return {};
}

TEST(WorkspaceManagerTest, RandomOperationsKeepTheInvariants) {
  constexpr int sequences = 3000;
  constexpr int steps = 40;
  // The loop index is the seed, so a failure can be repeated from the seed and step in its
  // message.
  for (int seed = 0; seed < sequences; ++seed) {
    std::mt19937 rng(static_cast<std::mt19937::result_type>(seed));
    const auto pick = [&](std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(rng); };
    // Includes 0, where no workspace can form, and small limits that fill quickly. With 2 to 19
    // sessions even the limit of 16 can be exceeded.
    const int limits[] = {0, 2, 3, 4, 16};
    WorkspaceManager manager(limits[pick(std::size(limits))]);
    auto sessions = makeIDs(2 + pick(18));
    const auto anyPane = [&] { return sessions[pick(sessions.size())]; };
    for (int step = 0; step < steps; ++step) {
      // Values 0 and 1 both move a pane, so moves come up twice as often as any other operation; 9
      // falls to the default branch.
      const auto operation = pick(10);
      std::string what;
      switch (operation) {
        case 0:
        case 1: {
          const auto moved = anyPane(), target = anyPane();
          const auto edge = allPaneEdges[pick(4)];
          what = "move";
          // Refusal is a valid outcome, for instance when both picks are the same pane or the
          // target's workspace is full. After a success the moved pane must share the target's
          // workspace, with the zoom cleared and its exclusion dropped.
          if (manager.move(moved, target, edge)) {
            const auto workspace = manager.workspaceContaining(target);
            if (!workspace || !workspace->layout.contains(moved) || workspace->zoomedPane ||
                workspace->broadcast.excluded.contains(moved))
              what += ": the moved pane is not placed cleanly beside its target";
          }
          break;
        }
        case 2: {
          const auto closed = anyPane();
          what = "close";
          manager.removePane(closed);
          // With two sessions left the closed one stays in the list as an ungrouped session, so
          // there are always panes to pick from.
          if (sessions.size() > 2) std::erase(sessions, closed);
          if (manager.workspaceContaining(closed)) what += ": the closed pane stays";
          break;
        }
        case 3: {
          const auto old = anyPane();
          const UUID replacement;
          what = "reconnect";
          const auto before = manager.workspaceContaining(old);
          manager.replacePane(old, replacement);
          // The list has to change together with the manager, or the invariant check would report
          // the replacement as a pane without a session.
          std::replace(sessions.begin(), sessions.end(), old, replacement);
          const auto after = manager.workspaceContaining(replacement);
          // Either neither pane was grouped, or the replacement sits in the workspace with the
          // same id.
          if (before.has_value() != after.has_value() || (before && before->id != after->id))
            what += ": the new session does not take the old pane";
          break;
        }
        case 4:
          what = "zoom";
          manager.toggleZoom(anyPane());
          break;
        case 5:
          what = "exclusion";
          manager.toggleBroadcastExclusion(anyPane());
          break;
        case 6:
          what = "broadcast";
          if (const auto workspace = manager.workspaceContaining(anyPane()))
            manager.setBroadcast(pick(2) == 0, workspace->id);
          break;
        case 7:
          what = "separate";
          if (const auto workspace = manager.workspaceContaining(anyPane())) manager.separate(workspace->id);
          break;
        case 8: {
          auto chosen = sessions;
          std::shuffle(chosen.begin(), chosen.end(), rng);
          // Keeps between one and all of the sessions, so layouts that are too small and layouts
          // above the limit both reach addWorkspace().
          chosen.resize(1 + pick(chosen.size()));
          what = "add workspace";
          manager.addWorkspace(row(chosen));
          break;
        }
        default: {
          what = "ratio";
          if (const auto workspace = manager.workspaceContaining(anyPane())) {
            // The strips tell which splits exist. The ratio is drawn from -1 to 2, so many values
            // lie outside what a split can take.
            const auto strips = dividers(workspace->layout, {0, 0, 800, 600}, 1);
            if (!strips.empty())
              manager.setRatio(strips[pick(strips.size())].splitID, workspace->id,
                               std::uniform_real_distribution<double>(-1, 2)(rng));
          }
          break;
        }
      }
      // Tops the list up to three after a close, before the invariants are checked against it.
      if (sessions.size() < 3) sessions.push_back(UUID());
      auto broken = brokenInvariant(manager, sessions);
      // The plain operation names contain no colon, so one in `what` means that the step's own
      // check failed; that message takes precedence.
      if (what.find(':') != std::string::npos) broken = what;
      ASSERT_TRUE(broken.empty()) << "seed " << seed << ", step " << step << " (" << what << "): " << broken;
    }
  }
}

TEST(WorkspaceManagerTest, TabsStandAtTheFirstSessionOfTheirWorkspace) {
  const auto ids = makeIDs(4);
  const auto& [a, b, c, d] = std::tie(ids[0], ids[1], ids[2], ids[3]);
  WorkspaceManager manager(16);
  ASSERT_TRUE(manager.move(d, b, PaneEdge::trailing));
  const auto w = manager.workspaces().front().id;
  // d joined b, so the workspace stands in b's place and d's own place disappears: a, [b d], c.
  EXPECT_EQ(manager.tabs(ids), (std::vector<WorkspaceTab>{WorkspaceTab::session(a), WorkspaceTab::workspace(w),
                                                          WorkspaceTab::session(c)}));
  manager.separate(w);
  ASSERT_TRUE(manager.move(a, d, PaneEdge::leading));
  const auto w2 = manager.workspaces().front().id;
  // Now a and d are grouped and a is the earlier session, so the tab moves to the front: [a d], b,
  // c.
  EXPECT_EQ(manager.tabs(ids), (std::vector<WorkspaceTab>{WorkspaceTab::workspace(w2), WorkspaceTab::session(b),
                                                          WorkspaceTab::session(c)}));
}

TEST(WorkspaceManagerTest, MovePlacesOrRefuses) {
  const auto ids = makeIDs(18);
  WorkspaceManager manager(16);
  EXPECT_FALSE(manager.move(ids[0], ids[0], PaneEdge::top));

  ASSERT_TRUE(manager.move(ids[0], ids[1], PaneEdge::trailing));
  const auto first = manager.workspaces().front();
  const auto* split = first.layout.splitNode();
  ASSERT_NE(split, nullptr);
  EXPECT_EQ(split->axis, PaneAxis::horizontal);
  EXPECT_EQ(split->ratio, 0.5);
  // The moved pane lands behind its target on the trailing edge, so ids[1] comes first.
  EXPECT_EQ(first.paneIDs(), (std::vector<UUID>{ids[1], ids[0]}));
  EXPECT_FALSE(first.broadcast.isOn);

  // Re-placing inside a two-pane workspace makes a new one at the end, broadcast off.
  manager.setBroadcast(true, first.id);
  ASSERT_TRUE(manager.move(ids[2], ids[3], PaneEdge::bottom));
  ASSERT_TRUE(manager.move(ids[0], ids[1], PaneEdge::top));
  ASSERT_EQ(manager.workspaces().size(), 2u);
  // Taking ids[0] out leaves one pane, which dissolves the old workspace. The pair then forms anew
  // behind the one made from ids[2] and ids[3], with a new id and without the broadcast that was
  // on.
  EXPECT_NE(manager.workspaces().back().id, first.id);
  EXPECT_FALSE(manager.workspaces().back().broadcast.isOn);
  EXPECT_EQ(manager.workspaces().back().paneIDs(), (std::vector<UUID>{ids[0], ids[1]}));

  // A full workspace takes no stranger but lets its own panes move.
  for (std::size_t index = 4; index < 18; ++index) ASSERT_TRUE(manager.move(ids[index], ids[index - 1], PaneEdge::trailing));
  const auto full = manager.workspaceContaining(ids[17]);
  const auto pair = manager.workspaceContaining(ids[0]);
  // ids[2] and ids[3], joined by the 14 panes ids[4] to ids[17].
  ASSERT_EQ(full->paneIDs().size(), 16u);
  // The question is about the workspace that holds the given pane: the one of ids[17] is full, the
  // pair of ids[0] has room.
  EXPECT_FALSE(manager.canAddPane(ids[17]));
  EXPECT_TRUE(manager.canAddPane(ids[0]));
  EXPECT_FALSE(manager.move(ids[0], ids[17], PaneEdge::leading));
  // A refused move must change neither side, so the pane may not be taken from its old workspace
  // before the room in the new one is known.
  EXPECT_EQ(manager.workspaceContaining(ids[17]), full);
  EXPECT_EQ(manager.workspaceContaining(ids[0]), pair);
  EXPECT_TRUE(manager.move(ids[17], ids[5], PaneEdge::leading));
}

TEST(WorkspaceManagerTest, PanesLeaveAndAreReplacedWithTheirZoomAndExclusion) {
  const auto ids = makeIDs(3);
  WorkspaceManager manager(16);
  manager.move(ids[1], ids[0], PaneEdge::trailing);
  manager.move(ids[2], ids[1], PaneEdge::trailing);
  manager.toggleZoom(ids[1]);
  manager.toggleBroadcastExclusion(ids[1]);
  const UUID replacement;
  manager.replacePane(ids[1], replacement);
  auto workspace = manager.workspaces().front();
  // Zoom and exclusion are held by pane id, so both have to be carried over to the new id;
  // otherwise they would name a pane no longer in the layout.
  EXPECT_EQ(workspace.zoomedPane, replacement);
  EXPECT_EQ(workspace.broadcast.excluded, std::set<UUID>{replacement});
  // Toggling a different pane moves the zoom straight to it; toggling the zoomed pane again ends
  // the zoom.
  manager.toggleZoom(ids[0]);
  EXPECT_EQ(manager.workspaces().front().zoomedPane, ids[0]);
  manager.toggleZoom(ids[0]);
  EXPECT_EQ(manager.workspaces().front().zoomedPane, std::nullopt);

  manager.toggleZoom(replacement);
  manager.removePane(replacement);
  workspace = manager.workspaces().front();
  // The removed pane takes its zoom and exclusion along. Two panes remain, so the workspace lives
  // on until the next removal leaves just one.
  EXPECT_EQ(workspace.zoomedPane, std::nullopt);
  EXPECT_TRUE(workspace.broadcast.excluded.empty());
  manager.removePane(ids[0]);
  EXPECT_TRUE(manager.workspaces().empty());
}

TEST(WorkspaceManagerTest, AddWorkspaceKeepsTheFirstPanesAndTakesThemOverTheirOldGroups) {
  const auto ids = makeIDs(20);
  WorkspaceManager manager(16);
  manager.move(ids[0], ids[19], PaneEdge::top);
  // A single pane is no workspace.
  EXPECT_FALSE(manager.addWorkspace(PaneNode::pane(ids[3])));
  const auto added = manager.addWorkspace(row(ids));
  ASSERT_TRUE(added);
  // Of 20 panes the first 16 are kept; ids[16] to ids[19] are left out and not put into a second
  // workspace.
  EXPECT_EQ(added->paneIDs(), std::vector<UUID>(ids.begin(), ids.begin() + 16));
  // ids[0] left its old two-pane workspace, which dissolved.
  ASSERT_EQ(manager.workspaces().size(), 1u);
  EXPECT_EQ(manager.workspaceContaining(ids[19]), std::nullopt);
}

TEST(WorkspaceManagerTest, RatioChangesNotifyOnlyWhenTheLayoutChanges) {
  const auto ids = makeIDs(2);
  WorkspaceManager manager(16);
  manager.move(ids[1], ids[0], PaneEdge::trailing);
  const auto workspace = manager.workspaces().front();
  const auto splitID = workspace.layout.splitNode()->id;
  // Attached after the move, so the signals of building the layout are not counted.
  QSignalSpy spy(&manager, &WorkspaceManager::workspacesChanged);
  // A new split already stands at 0.5, so this changes nothing; the next two calls name a split
  // and a workspace that do not exist. None of the three may notify.
  manager.setRatio(splitID, workspace.id, 0.5);
  manager.setRatio(UUID(), workspace.id, 0.7);
  manager.setRatio(splitID, UUID(), 0.7);
  EXPECT_EQ(spy.count(), 0);
  manager.setRatio(splitID, workspace.id, 7);
  EXPECT_EQ(spy.count(), 1);
  // 7 is held to the upper bound of 0.95.
  EXPECT_EQ(manager.workspaces().front().layout.splitNode()->ratio, 0.95);
}

TEST(WorkspaceManagerTest, ALimitBelowTwoAllowsNoWorkspace) {
  const auto ids = makeIDs(3);
  for (const int limit : {0, 1}) {
    WorkspaceManager manager(limit);
    // A limit of 0 or 1 reads back as 1, a session on its own, and each way of forming a workspace
    // is refused.
    EXPECT_EQ(manager.maxPanes(), 1);
    EXPECT_FALSE(manager.allowsSplitting());
    EXPECT_FALSE(manager.canAddPane(ids[0]));
    EXPECT_FALSE(manager.move(ids[0], ids[1], PaneEdge::leading));
    EXPECT_FALSE(manager.addWorkspace(row(ids)));
    EXPECT_TRUE(manager.workspaces().empty());
  }
}

TEST(WorkspaceManagerTest, RelayTargetsFollowTheBroadcast) {
  const auto ids = makeIDs(4);
  WorkspaceManager manager(16);
  manager.addWorkspace(row({ids[0], ids[1], ids[2]}));
  const auto id = manager.workspaces().front().id;
  // The panes are grouped, but broadcast starts off, so input stays in its own pane.
  EXPECT_TRUE(manager.relayTargets(ids[1]).empty());
  manager.setBroadcast(true, id);
  // The sending pane is not among its own targets, which would double its input. The rest come in
  // layout order, and a session outside the workspace relays to nobody.
  EXPECT_EQ(manager.relayTargets(ids[1]), (std::vector<UUID>{ids[0], ids[2]}));
  EXPECT_TRUE(manager.relayTargets(ids[3]).empty());
}

}  // namespace
}  // namespace cvl
