/*
 * Tests how the flat list of groups becomes a sorted tree and then indented rows, and how the
 * sidebar selection and search text together pick hosts. Groups refer to their parents by id, so
 * unknown parents, loops and very deep chains can occur and have defined results here. The library
 * is built in memory, without a database.
 */
#include <gtest/gtest.h>

#include "CVLUIModel/Hosts/GroupNode.h"
#include "CVLUIModel/Hosts/HostFilter.h"

namespace cvl {
namespace {

HostGroup group(std::string name, std::optional<UUID> parent = std::nullopt) {
  HostGroup g;
  g.name = std::move(name);
  g.parentID = parent;
  return g;
}

// Writes the level as leading dashes, so one string checks both order and depth: a child of a top
// group would read "-B".
std::vector<std::string> rowNames(const std::vector<HostGroup>& groups) {
  std::vector<std::string> names;
  for (const auto& row : GroupNode::flattened(GroupNode::build(groups))) {
    names.push_back(std::string(static_cast<std::size_t>(row.level), '-') + row.group.name);
  }
  return names;
}

TEST(HostGroupTreeTest, BuildsSortedTreeWithoutLoops) {
  auto a = group("A");
  auto b = group("B", a.id);
  auto c = group("C", UUID());
  // The child is given before its parent, so building must not depend on input order. C has an
  // unknown parent and moves to the top level instead of vanishing.
  auto nodes = GroupNode::build({b, c, a});
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].group.name, "A");
  ASSERT_TRUE(nodes[0].children);
  EXPECT_EQ(nodes[0].children->size(), 1u);
  // A leaf has no child list at all, as opposed to an empty one.
  EXPECT_FALSE((*nodes[0].children)[0].children);
  EXPECT_FALSE(nodes[1].children);

  // Sorting ignores case and compares digits as numbers, which puts 2 before 10.
  EXPECT_EQ(rowNames({group("Group 10"), group("group 2"), group("Group 1")}),
            (std::vector<std::string>{"Group 1", "group 2", "Group 10"}));

  auto self = group("self");
  self.parentID = self.id;
  auto x = group("x");
  auto y = group("y", x.id);
  x.parentID = y.id;
  // This group is not part of the loop but hangs below it. No path leads to it from a top group,
  // so it is left out too.
  auto belowLoop = group("below", y.id);
  EXPECT_EQ(rowNames({self, x, y, belowLoop, group("kept")}), (std::vector<std::string>{"kept"}));
  EXPECT_TRUE(GroupNode::build({}).empty());
  EXPECT_TRUE(GroupNode::flattened({}).empty());
}

TEST(HostGroupTreeTest, DeepChainStopsAtLevel63) {
  std::vector<HostGroup> line;
  for (int i = 0; i < 70; ++i)
    line.push_back(group("g" + std::to_string(i), i ? std::optional(line.back().id) : std::nullopt));
  auto rows = GroupNode::flattened(GroupNode::build(line));
  // Levels 0 to 63 make 64 rows; the last 6 of the 70 groups are not shown.
  ASSERT_EQ(rows.size(), 64u);
  EXPECT_EQ(rows.back().level, 63);
}

struct FilterLibrary {
  Library library;
  // Must stay ahead of child, whose initializer reads parent.id; members are initialized in the
  // order they are declared.
  HostGroup parent = group("parent");
  HostGroup child = group("child", parent.id);
  Tag tag;

  FilterLibrary() {
    tag.name = "Production";
    library.groups = {parent, child};
    library.tags = {tag};
    add("alpha", "10.0.0.1", "root", child.id, {});
    add("beta", "web.example", std::nullopt, parent.id, {tag.id});
    add("gamma", "db", "WebAdmin", std::nullopt, {});
    // The tag id matches no tag in the library, which must not disturb the search.
    add("café", "host4", std::nullopt, std::nullopt, {UUID()});
  }
  void add(std::string label, std::string address, std::optional<std::string> user, std::optional<UUID> groupID,
           std::vector<UUID> tags) {
    SSHHost host;
    host.label = std::move(label);
    host.address = std::move(address);
    host.username = std::move(user);
    host.groupID = groupID;
    host.tagIDs = std::move(tags);
    library.hosts.push_back(std::move(host));
  }
  std::vector<std::string> labels(const SidebarItem& item, std::string_view query) const {
    std::vector<std::string> out;
    // Labels are copied out, so no host pointer is still held when a later add makes the host
    // vector grow.
    for (const SSHHost* host : HostFilter::matches(library, item, query)) out.push_back(host->label);
    return out;
  }
};

TEST(HostFilterTest, ItemsAndSearch) {
  FilterLibrary f;
  using V = std::vector<std::string>;
  struct Case {
    SidebarItem item;
    std::string query;
    V labels;
  };
  // A group includes the hosts of its subgroups, and the keys item does not narrow the list. "web"
  // finds beta by address and gamma by username, and "prod" finds beta by its tag's name. Case is
  // ignored but accents count: "cafe" finds nothing, while an e followed by a combining accent
  // equals the single character é.
  const std::vector<Case> cases = {
      {SidebarItem::allHosts(), "", {"alpha", "beta", "gamma", "café"}},
      {SidebarItem::keys(), "   ", {"alpha", "beta", "gamma", "café"}},
      {SidebarItem::group(f.parent.id), "", {"alpha", "beta"}},
      {SidebarItem::group(f.child.id), "", {"alpha"}},
      {SidebarItem::group(UUID()), "", {}},
      {SidebarItem::tag(f.tag.id), "", {"beta"}},
      {SidebarItem::allHosts(), "  web\n", {"beta", "gamma"}},
      {SidebarItem::allHosts(), "WEB", {"beta", "gamma"}},
      {SidebarItem::allHosts(), "prod", {"beta"}},
      {SidebarItem::allHosts(), "CAFÉ", {"café"}},
      {SidebarItem::allHosts(), "cafe", {}},
      {SidebarItem::allHosts(), "Cafe\u0301", {"café"}},
      {SidebarItem::allHosts(), "a" + std::string(299, 'z'), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(f.labels(c.item, c.query), c.labels) << c.query;

  // Only the first 256 characters of the search text count.
  f.add(std::string(256, 'q'), "q", std::nullopt, std::nullopt, {});
  // The label has 256 characters and the query 300. Without the cut the query would be longer than
  // the label and could not match.
  EXPECT_EQ(f.labels(SidebarItem::allHosts(), std::string(300, 'q')).size(), 1u);
}

TEST(HostFilterTest, GroupListReachesSubgroups63LevelsDown) {
  Library library;
  for (int i = 0; i < 66; ++i)
    library.groups.push_back(group("g" + std::to_string(i), i ? std::optional(library.groups.back().id) : std::nullopt));
  // The group at index n lies n levels below g0, so these two hosts stand on either side of the
  // depth limit.
  for (int depth : {63, 64}) {
    SSHHost host;
    host.label = "depth" + std::to_string(depth);
    host.groupID = library.groups[static_cast<std::size_t>(depth)].id;
    library.hosts.push_back(host);
  }
  auto found = HostFilter::hosts(library, SidebarItem::group(library.groups[0].id), "");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].label, "depth63");
}

}  // namespace
}  // namespace cvl
