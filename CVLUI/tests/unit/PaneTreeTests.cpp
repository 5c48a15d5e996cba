/*
 * Covers the editing operations of the pane tree and its JSON form. Operations such as inserting,
 * removing and settingRatio return a new tree and leave the source as it was, which is why one
 * ThreePanes value can serve several checks in a row. Equality takes in split ids and ratios as
 * well as panes, so comparing whole trees also shows that nothing was rebuilt along the way.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CVLUIModel/Workspaces/PaneTree.h"

namespace cvl {
namespace {

// Three panes a | (b / c).
struct ThreePanes {
  UUID a, b, c;
  UUID outer, inner;
  // Must stay below the ids: members are initialised in order of declaration, and this initialiser
  // reads all five.
  PaneNode tree = PaneNode::split(PaneSplit(
      outer, PaneAxis::horizontal, 0.3, PaneNode::pane(a),
      PaneNode::split(PaneSplit(inner, PaneAxis::vertical, 0.6, PaneNode::pane(b), PaneNode::pane(c)))));
};

TEST(PaneTreeTest, InsertingPlacesTheNewPaneByEdge) {
  const UUID old, added;
  struct Case {
    PaneEdge edge;
    PaneAxis axis;
    bool newFirst;
  };
  // Leading and top put the new pane first, trailing and bottom put it second; the edge also fixes
  // the axis. The new split starts at an even 0.5.
  for (const auto& c : {Case{PaneEdge::leading, PaneAxis::horizontal, true},
                        Case{PaneEdge::trailing, PaneAxis::horizontal, false},
                        Case{PaneEdge::top, PaneAxis::vertical, true}, Case{PaneEdge::bottom, PaneAxis::vertical, false}}) {
    const auto tree = PaneNode::pane(old).inserting(added, old, c.edge);
    ASSERT_TRUE(tree);
    const auto* split = tree->splitNode();
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->axis, c.axis);
    EXPECT_EQ(split->ratio, 0.5);
    EXPECT_EQ(tree->paneIDs(), c.newFirst ? std::vector<UUID>({added, old}) : std::vector<UUID>({old, added}));
  }
  EXPECT_FALSE(PaneNode::pane(old).inserting(added, UUID(), PaneEdge::top));
}

// When an id occurs twice, inserting touches the first leaf in reading order, whereas replacing
// changes every match.
TEST(PaneTreeTest, DuplicateIdsActOnTheFirstLeafExceptReplacing) {
  const UUID a, added, b;
  const auto tree = PaneNode::split(PaneSplit(UUID(), PaneAxis::horizontal, 0.5, PaneNode::pane(a), PaneNode::pane(a)));
  const auto inserted = tree.inserting(added, a, PaneEdge::trailing);
  ASSERT_TRUE(inserted);
  EXPECT_EQ(inserted->paneIDs(), (std::vector<UUID>{a, added, a}));
  EXPECT_EQ(tree.replacing(a, b).paneIDs(), (std::vector<UUID>{b, b}));
}

TEST(PaneTreeTest, RemovingLiftsTheSiblingWithItsIdsAndRatios) {
  ThreePanes t;
  // Without a, the outer split has one child left, so the inner split takes its place and keeps
  // its id and ratio. Removing b instead collapses the inner split and leaves a and c under the
  // outer one.
  const auto removed = t.tree.removing(t.a);
  ASSERT_TRUE(removed);
  ASSERT_NE(removed->splitNode(), nullptr);
  EXPECT_EQ(removed->splitNode()->id, t.inner);
  EXPECT_EQ(removed->splitNode()->ratio, 0.6);
  const auto middle = t.tree.removing(t.b);
  ASSERT_TRUE(middle);
  EXPECT_EQ(middle->splitNode()->id, t.outer);
  EXPECT_EQ(middle->paneIDs(), (std::vector<UUID>{t.a, t.c}));
  // An unknown id gives back an equal tree, while removing the sole pane gives no tree, so callers
  // can tell the two apart.
  EXPECT_EQ(t.tree.removing(UUID()), t.tree);
  EXPECT_FALSE(PaneNode::pane(t.a).removing(t.a));
}

TEST(PaneTreeTest, SettingRatioClampsAndStopsAtTheSplit) {
  ThreePanes t;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Values that are not finite become 0.5, including the infinities, which are not clamped to an
  // end. Finite ones are held within 0.05 and 0.95, so 2.0 becomes 0.95.
  for (const auto& [given, expected] : std::vector<std::pair<double, double>>{
           {nan, 0.5}, {inf, 0.5}, {-inf, 0.5}, {2.0, 0.95}, {0.0, 0.05}, {0.42, 0.42}}) {
    const auto tree = t.tree.settingRatio(t.outer, given);
    EXPECT_EQ(tree.splitNode()->ratio, expected) << given;
    // The nested split has another id and must keep its 0.6.
    EXPECT_EQ(tree.splitNode()->second.splitNode()->ratio, 0.6);
  }
  EXPECT_EQ(t.tree.settingRatio(UUID(), 0.7), t.tree);
  EXPECT_NE(t.tree.settingRatio(t.inner, 0.7), t.tree);
  EXPECT_NE(PaneNode::pane(t.a), t.tree);
}

// Panes are kept from the start of the reading order a, b, c, so a limit of 2 drops c. A limit of
// 0 leaves no tree.
TEST(PaneTreeTest, LimitedKeepsTheFirstPanes) {
  ThreePanes t;
  EXPECT_FALSE(t.tree.limited(0));
  EXPECT_EQ(t.tree.limited(3), t.tree);
  EXPECT_EQ(t.tree.limited(10), t.tree);
  EXPECT_EQ(t.tree.limited(1), PaneNode::pane(t.a));
  EXPECT_EQ(t.tree.limited(2)->paneIDs(), (std::vector<UUID>{t.a, t.b}));
}

// The flag selects forward or backward. An unknown pane or a tree with one pane has nowhere to go
// and gives no value.
TEST(PaneTreeTest, CycleWrapsInReadingOrder) {
  ThreePanes t;
  EXPECT_EQ(t.tree.cycle(t.c, true), t.a);
  EXPECT_EQ(t.tree.cycle(t.a, false), t.c);
  EXPECT_EQ(t.tree.cycle(t.a, true), t.b);
  EXPECT_FALSE(t.tree.cycle(UUID(), true));
  EXPECT_FALSE(PaneNode::pane(t.a).cycle(t.a, true));
}

TEST(PaneTreeTest, MapPanesGivesFreshSplitIdsAndKeepsRatios) {
  ThreePanes t;
  const auto identity = [](const UUID& id) { return id; };
  const auto one = t.tree.mapPanes(identity);
  const auto two = t.tree.mapPanes(identity);
  // Even with an identity mapping the trees differ, because each call hands out new split ids; the
  // pane ids and ratios are the same.
  EXPECT_NE(one, t.tree);
  EXPECT_NE(one, two);
  EXPECT_EQ(one.paneIDs(), t.tree.paneIDs());
  EXPECT_EQ(one.splitNode()->ratio, 0.3);
  std::vector<UUID> visited;
  // The callback sees every pane once in reading order, so a caller may rely on that order while
  // assigning new ids.
  t.tree.mapPanes([&](const UUID& id) {
    visited.push_back(id);
    return UUID();
  });
  EXPECT_EQ(visited, t.tree.paneIDs());
}

TEST(PaneTreeTest, JSONRoundTripsAndDecodesLeniently) {
  ThreePanes t;
  const auto json = t.tree.toJSON();
  EXPECT_EQ(json["split"]["first"]["pane"], t.a.uuidString());
  EXPECT_EQ(json["split"]["axis"], "horizontal");
  EXPECT_EQ(PaneNode::fromJSON(json), t.tree);

  const auto id = t.a.uuidString();
  std::string lower = id;
  for (auto& ch : lower) ch = static_cast<char>(std::tolower(ch));
  // Ids are accepted in lower case, and a valid pane wins over a malformed split beside it. A
  // ratio of 3 is clamped to 0.95 on reading.
  EXPECT_EQ(PaneNode::fromJSON({{"pane", lower}}), PaneNode::pane(t.a));
  EXPECT_EQ(PaneNode::fromJSON({{"pane", id}, {"split", 7}}), PaneNode::pane(t.a));
  auto wide = json;
  wide["split"]["ratio"] = 3;
  EXPECT_EQ(PaneNode::fromJSON(wide).splitNode()->ratio, 0.95);

  // A null pane counts as no pane, so both inputs end in the same decoding error with the same
  // message.
  for (const auto& bad : {nlohmann::json::object(), nlohmann::json{{"pane", nullptr}}}) {
    try {
      PaneNode::fromJSON(bad);
      ADD_FAILURE() << bad.dump();
    } catch (const PaneTreeDecodingError& error) {
      EXPECT_STREQ(error.what(), "Pane node without pane or split");
    }
  }
  auto badAxis = json;
  badAxis["split"]["axis"] = "diagonal";
  auto missing = json;
  missing["split"].erase("second");
  // An unknown axis or a missing child must throw, but the type of the exception is left open
  // here.
  for (const auto& bad : {badAxis, missing}) EXPECT_ANY_THROW(PaneNode::fromJSON(bad)) << bad.dump();
}

}  // namespace
}  // namespace cvl
