/*
 * Flattens nested jump hosts into one ordered route by depth-first recursion. resolve() and
 * chain() differ in the lookup they supply, which gives a host's effective jump list from the
 * database or from memory; both then go through route() into expand(). A missing host, a loop or
 * too long a route is thrown as a HostRouteError, so no partial route comes back.
 */
#include "CVLCore/Records/HostRoute.h"

#include <algorithm>
#include <map>

#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Records/EffectiveHostSettings.h"

namespace cvl {

HostRouteError HostRouteError::missingJumpHost(UUID referencedBy, UUID missing) {
  HostRouteError error(Case::missingJumpHost, "jump host " + missing.uuidString() + " no longer exists");
  error.referencedBy_ = referencedBy;
  error.missing_ = missing;
  return error;
}

HostRouteError HostRouteError::cycle(std::vector<UUID> path) {
  HostRouteError error(Case::cycle, "the jump hosts form a loop");
  error.path_ = std::move(path);
  return error;
}

HostRouteError HostRouteError::tooManyJumpHosts() {
  return HostRouteError(Case::tooManyJumpHosts, "the route has too many jump hosts");
}

// For a list A, B where A itself is reached through C, the result is C, A, B. The path holds only
// the hosts now being expanded, from the target down to hostID; a host met again on a separate
// branch is therefore no loop and is listed twice.
std::vector<UUID> HostRoute::expand(const UUID& hostID, const std::vector<UUID>& jumpList,
                                    const std::vector<UUID>& path, const JumpListLookup& lookup) {
  std::vector<UUID> result;
  for (const auto& jump : jumpList) {
    auto extended = path;
    extended.push_back(jump);
    if (std::find(path.begin(), path.end(), jump) != path.end())
      throw HostRouteError::cycle(std::move(extended));
    auto ownList = lookup(jump);
    if (!ownList) throw HostRouteError::missingJumpHost(hostID, jump);
    auto inner = expand(jump, *ownList, extended, lookup);
    result.insert(result.end(), inner.begin(), inner.end());
    result.push_back(jump);
    // Eight entries pass and a ninth throws; repeated hosts count each time.
    if (result.size() > maxJumpHosts) throw HostRouteError::tooManyJumpHosts();
  }
  return result;
}

std::vector<UUID> HostRoute::route(const UUID& hostID, const JumpListLookup& lookup) {
  auto jumpList = lookup(hostID);
  // A missing target is reported with its own id in both roles.
  if (!jumpList) throw HostRouteError::missingJumpHost(hostID, hostID);
  return expand(hostID, *jumpList, {hostID}, lookup);
}

std::vector<UUID> HostRoute::resolve(const UUID& hostID, const AppDatabase& database) {
  return route(hostID, [&](const UUID& id) -> std::optional<std::vector<UUID>> {
    auto settings = database.effectiveSettings(id);
    if (!settings) return std::nullopt;
    return settings->jumpHostIDs;
  });
}

std::vector<UUID> HostRoute::chain(const UUID& hostID, const std::vector<SSHHost>& hosts,
                                   const std::vector<HostGroup>& groups) {
  // The maps point into the caller's vectors, which must stay unchanged while the route is worked
  // out.
  std::map<UUID, const SSHHost*> hostsByID;
  for (const auto& host : hosts) {
    if (!host.deletedAt) hostsByID.emplace(host.id, &host);
  }
  std::map<UUID, const HostGroup*> groupsByID;
  for (const auto& group : groups) {
    if (!group.deletedAt) groupsByID.emplace(group.id, &group);
  }
  return route(hostID, [&](const UUID& id) -> std::optional<std::vector<UUID>> {
    auto host = hostsByID.find(id);
    if (host == hostsByID.end()) return std::nullopt;
    auto chain =
        HostGroup::chain(host->second->groupID, [&](const UUID& groupID) -> std::optional<HostGroup> {
          auto group = groupsByID.find(groupID);
          // A deleted group is not in the map, so the chain ends there and its ancestors pass
          // nothing on.
          if (group == groupsByID.end()) return std::nullopt;
          return *group->second;
        });
    return EffectiveHostSettings::resolve(*host->second, chain).jumpHostIDs;
  });
}

}  // namespace cvl
