/*
 * Checks the geometry computed from a pane tree: how a split divides its rectangle, which frames
 * and dividers a whole tree gets, how a dragged divider becomes a ratio, and which pane lies next
 * to another. partition handles one split, while frames and dividers apply the same arithmetic
 * down nested splits. The expected values are exact whole pixels, so a change in rounding shows up
 * at once.
 */
#include <gtest/gtest.h>

#include "CVLUIModel/Workspaces/PaneLayout.h"

namespace cvl {
namespace {

// Builds a horizontal split of two leaves; a test that has no interest in the split's id gets a
// fresh one.
PaneNode sideBySide(const UUID& a, const UUID& b, double ratio = 0.5, const UUID& id = UUID()) {
  return PaneNode::split(PaneSplit(id, PaneAxis::horizontal, ratio, PaneNode::pane(a), PaneNode::pane(b)));
}

// The first child is rounded and the second takes what is left, so the two parts and the gap fill
// the rectangle without a seam.
TEST(PaneLayoutTest, PartitionRoundsTheFirstChildOnly) {
  struct Case {
    const char* name;
    PaneAxis axis;
    double ratio;
    PaneRect rect;
    double gap;
    PanePartition expected;
  };
  // For the even width, (1000 - 1) * 0.5 = 499.5 rounds to 500 and leaves 499. For the stacked
  // case, (401 - 1) * 0.25 = 100, so the strip starts at 20 + 100 = 120. A gap of 6 in a width of
  // 4 would make the children negative; they stop at 0.
  const std::vector<Case> cases{
      {"even width", PaneAxis::horizontal, 0.5, {0, 0, 1000, 600}, 1,
       {{0, 0, 500, 600}, {500, 0, 1, 600}, {501, 0, 499, 600}}},
      {"odd width", PaneAxis::horizontal, 0.5, {0, 0, 1001, 600}, 1,
       {{0, 0, 500, 600}, {500, 0, 1, 600}, {501, 0, 500, 600}}},
      {"stacked with an offset", PaneAxis::vertical, 0.25, {10, 20, 300, 401}, 1,
       {{10, 20, 300, 100}, {10, 120, 300, 1}, {10, 121, 300, 300}}},
      {"gap wider than the split", PaneAxis::horizontal, 0.5, {0, 0, 4, 10}, 6,
       {{0, 0, 0, 10}, {0, 0, 6, 10}, {6, 0, 0, 10}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parts = partition(PaneSplit(UUID(), c.axis, c.ratio, PaneNode::pane(UUID()), PaneNode::pane(UUID())),
                                 c.rect, c.gap);
    EXPECT_EQ(parts.first, c.expected.first);
    EXPECT_EQ(parts.strip, c.expected.strip);
    EXPECT_EQ(parts.second, c.expected.second);
  }
}

TEST(PaneLayoutTest, LayoutGivesFramesAndPreOrderDividers) {
  const UUID a, b, c, outer, inner;
  const PaneRect area{0, 0, 1001, 601};
  EXPECT_EQ(frames(PaneNode::pane(a), area, 1), (PaneFrames{{a, area}}));
  EXPECT_TRUE(dividers(PaneNode::pane(a), area, 1).empty());

  // The inner split divides the rectangle that the outer one left at x = 501, not the whole area:
  // (601 - 1) * 0.5 gives b and c 300 each.
  const auto tree = PaneNode::split(PaneSplit(outer, PaneAxis::horizontal, 0.5, PaneNode::pane(a),
                                              PaneNode::split(PaneSplit(inner, PaneAxis::vertical, 0.5,
                                                                        PaneNode::pane(b), PaneNode::pane(c)))));
  const auto map = frames(tree, area, 1);
  EXPECT_EQ(map.at(a), (PaneRect{0, 0, 500, 601}));
  EXPECT_EQ(map.at(b), (PaneRect{501, 0, 500, 300}));
  EXPECT_EQ(map.at(c), (PaneRect{501, 301, 500, 300}));
  const auto strips = dividers(tree, area, 1);
  ASSERT_EQ(strips.size(), 2u);
  // The parent's divider comes before those nested in it. The last rectangle is the area of the
  // divider's own split, which dragging needs to turn a position into a ratio.
  EXPECT_EQ(strips[0], (PaneDivider{outer, PaneAxis::horizontal, {500, 0, 1, 601}, area}));
  EXPECT_EQ(strips[1], (PaneDivider{inner, PaneAxis::vertical, {501, 300, 500, 1}, {501, 0, 500, 601}}));
}

TEST(PaneLayoutTest, DividerRatioFollowsThePointerWithinTheMinimum) {
  struct Case {
    PaneAxis axis;
    PaneRect container;
    double x, y;
    double expected;
  };
  // With a minimum of 90, a width of 1000 limits the ratio to 0.09 through 0.91. A width of 150
  // cannot hold two minimums and gives 0.5, as does a width of 0, where a division would have no
  // meaning. The vertical cases subtract the container's origin: (350 - 100) / 1000 = 0.25.
  const std::vector<Case> cases{
      {PaneAxis::horizontal, {0, 0, 1000, 500}, 30, 0, 0.09},
      {PaneAxis::horizontal, {0, 0, 1000, 500}, 990, 0, 0.91},
      {PaneAxis::horizontal, {0, 0, 1000, 500}, 400, 0, 0.4},
      {PaneAxis::horizontal, {0, 0, 150, 500}, 10, 0, 0.5},
      {PaneAxis::horizontal, {0, 0, 0, 500}, 10, 0, 0.5},
      {PaneAxis::vertical, {0, 100, 300, 1000}, 0, 350, 0.25},
      {PaneAxis::vertical, {0, 100, 300, 1000}, 0, -5000, 0.09},
  };
  for (const auto& c : cases) {
    const PaneDivider divider{UUID(), c.axis, {}, c.container};
    EXPECT_DOUBLE_EQ(divider.ratio(c.x, c.y, 90), c.expected) << c.x << "," << c.y;
  }
}

TEST(PaneLayoutTest, NeighborPicksTheNearestAndLongestSharedEdge) {
  const UUID a, b, c;
  // Three equal columns a | b | c.
  const auto columns = PaneNode::split(
      PaneSplit(UUID(), PaneAxis::horizontal, 1.0 / 3, PaneNode::pane(a), sideBySide(b, c)));
  // a on the left, b over c on the right, the split of the right side at the given ratio.
  const auto stacked = [&](double ratio) {
    return PaneNode::split(PaneSplit(UUID(), PaneAxis::horizontal, 0.5, PaneNode::pane(a),
                                     PaneNode::split(PaneSplit(UUID(), PaneAxis::vertical, ratio, PaneNode::pane(b),
                                                               PaneNode::pane(c)))));
  };
  // A grid a | d over b | c: a and c touch only at a corner.
  const UUID d;
  const auto grid = PaneNode::split(PaneSplit(UUID(), PaneAxis::vertical, 0.5, sideBySide(a, d), sideBySide(b, c)));
  struct Case {
    const char* name;
    PaneNode tree;
    UUID from;
    PaneDirection direction;
    std::optional<UUID> expected;
  };
  // At ratio 0.3 the lower pane c borders a along about 70% of the height and wins over b. At 0.5
  // the edges tie, and the pane earlier in reading order is taken. In the grid, going up from c
  // must reach d, since a shares no edge with it. An unknown pane has no neighbour.
  const std::vector<Case> cases{
      {"middle to the left", columns, b, PaneDirection::left, a},
      {"middle to the right", columns, b, PaneDirection::right, c},
      {"nothing above", columns, b, PaneDirection::up, std::nullopt},
      {"longer shared edge wins", stacked(0.3), a, PaneDirection::right, c},
      {"equal edges keep reading order", stacked(0.5), a, PaneDirection::right, b},
      {"down from the upper right", stacked(0.5), b, PaneDirection::down, c},
      {"up in a grid", grid, c, PaneDirection::up, d},
      {"left in a grid", grid, c, PaneDirection::left, b},
      {"down in a grid", grid, a, PaneDirection::down, b},
      {"pane not in the tree", columns, UUID(), PaneDirection::left, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(neighbor(c.tree, c.from, c.direction), c.expected);
  }
}

}  // namespace
}  // namespace cvl
