#include "CVLUIModel/Hosts/Inheritance.h"

#include <unordered_map>

namespace cvl::Inheritance {

std::vector<HostGroup> groupChain(const std::optional<UUID>& groupID, const std::vector<HostGroup>& groups) {
  if (!groupID) return {};
  std::unordered_map<UUID, const HostGroup*> byID;
  byID.reserve(groups.size());
  for (const auto& group : groups) byID.emplace(group.id, &group);
  return HostGroup::chain(groupID, [&](const UUID& id) -> std::optional<HostGroup> {
    auto found = byID.find(id);
    if (found == byID.end()) return std::nullopt;
    return *found->second;
  });
}

bool chainContains(const UUID& startID, const UUID& targetID, const std::vector<HostGroup>& groups) {
  for (const auto& group : groupChain(startID, groups)) {
    if (group.id == targetID) return true;
  }
  return false;
}

EffectiveHostSettings inheritedSettings(const std::optional<UUID>& groupID, const std::vector<HostGroup>& groups) {
  SSHHost blank;
  return EffectiveHostSettings::resolve(blank, groupChain(groupID, groups));
}

}  // namespace cvl::Inheritance
