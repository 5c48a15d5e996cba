/*
 * Turns a flat list of groups into a sorted tree and the tree back into rows with levels. Building
 * first files the groups under their parent's id, then descends recursively from the empty key,
 * which holds the roots.
 */
#include "CVLUIModel/Hosts/GroupNode.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "CVLBase/Text/Text.h"

namespace cvl {

namespace {

struct OptionalUUIDHash {
  // The hash 0 for no parent may collide with a real id's hash; the map still tells them apart by
  // comparing keys.
  std::size_t operator()(const std::optional<UUID>& id) const { return id ? std::hash<UUID>()(*id) : 0; }
};

using GroupsByParent = std::unordered_map<std::optional<UUID>, std::vector<const HostGroup*>, OptionalUUIDHash>;

std::vector<GroupNode> buildChildren(const GroupsByParent& filed, const std::optional<UUID>& key, std::int64_t level,
                                     std::unordered_set<UUID>& ancestors) {
  // Roots have level 0, so groups at level 63 are kept and their children, at level 64, are cut
  // off.
  if (level > GroupNode::maxLevel) return {};
  auto found = filed.find(key);
  if (found == filed.end()) return {};
  std::vector<const HostGroup*> siblings;
  for (const auto* group : found->second) {
    // A plain loop, A under B under A, is never reached from the roots. This test matters when an
    // id occurs twice, once as a root and once beneath itself, which would otherwise repeat down
    // to the level limit.
    if (!ancestors.contains(group->id)) siblings.push_back(group);
  }
  std::stable_sort(siblings.begin(), siblings.end(), [](const HostGroup* a, const HostGroup* b) {
    return Text::localizedStandardCompare(a->name, b->name) < 0;
  });
  std::vector<GroupNode> nodes;
  nodes.reserve(siblings.size());
  for (const auto* group : siblings) {
    ancestors.insert(group->id);
    auto children = buildChildren(filed, group->id, level + 1, ancestors);
    // Removed on the way back up, so the set holds just the path to the current node.
    ancestors.erase(group->id);
    GroupNode node{*group, std::nullopt};
    if (!children.empty()) node.children = std::move(children);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

}  // namespace

std::vector<GroupNode> GroupNode::build(const std::vector<HostGroup>& groups) {
  std::unordered_set<UUID> ids;
  ids.reserve(groups.size());
  for (const auto& group : groups) ids.insert(group.id);
  GroupsByParent filed;
  for (const auto& group : groups) {
    std::optional<UUID> key;
    // A parent id that is not in the list leaves the key empty, which makes the group a root
    // instead of losing it.
    if (group.parentID && ids.contains(*group.parentID)) key = group.parentID;
    filed[key].push_back(&group);
  }
  std::unordered_set<UUID> ancestors;
  return buildChildren(filed, std::nullopt, 0, ancestors);
}

std::vector<GroupNode::Row> GroupNode::flattened(const std::vector<GroupNode>& nodes, std::int64_t level) {
  std::vector<Row> rows;
  for (const auto& node : nodes) {
    rows.push_back({node.group, level});
    if (node.children) {
      auto below = flattened(*node.children, level + 1);
      rows.insert(rows.end(), std::make_move_iterator(below.begin()), std::make_move_iterator(below.end()));
    }
  }
  return rows;
}

}  // namespace cvl
