/*
 * Collects a group and its ancestors by following parent links, one lookup per step.
 */
#include "CVLCore/Records/HostGroup.h"

#include <set>

namespace cvl {

std::vector<HostGroup> HostGroup::chain(std::optional<UUID> first,
                                        const std::function<std::optional<HostGroup>(const UUID&)>& lookup) {
  std::vector<HostGroup> groups;
  std::set<UUID> visited;
  auto next = first;
  while (next) {
    if (groups.size() >= maxChainLength) break;
    // Ends loops: if A's parent is B and B's parent is A, the result is A, B.
    if (!visited.insert(*next).second) break;
    auto group = lookup(*next);
    if (!group) break;
    next = group->parentID;
    groups.push_back(std::move(*group));
  }
  return groups;
}

}  // namespace cvl
