#pragma once

#include <optional>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLCore/Records/EffectiveHostSettings.h"
#include "CVLCore/Records/HostGroup.h"

namespace cvl::Inheritance {

// The group and its parents, nearest first; a missing parent, a loop or 64 groups end it.
std::vector<HostGroup> groupChain(const std::optional<UUID>& groupID, const std::vector<HostGroup>& groups);
bool chainContains(const UUID& startID, const UUID& targetID, const std::vector<HostGroup>& groups);
// What a host without values of its own inherits in the group.
EffectiveHostSettings inheritedSettings(const std::optional<UUID>& groupID, const std::vector<HostGroup>& groups);

}  // namespace cvl::Inheritance
