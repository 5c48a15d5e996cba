/*
 * Works out the values a host connects with by laying its own settings over those of its groups.
 * resolve() takes the groups in the order given and passes the results to the constructor. Port,
 * user name, identity and theme are inherited separately, so they may come from different groups,
 * while jump hosts follow a rule of their own.
 */
#include "CVLCore/Records/EffectiveHostSettings.h"

namespace cvl {

namespace {

template <class T>
std::optional<T> inherited(const std::optional<T>& own, const std::vector<HostGroup>& groups,
                           std::optional<T> HostGroup::*member) {
  if (own) return own;
  for (const auto& group : groups) {
    if (group.*member) return group.*member;
  }
  return std::nullopt;
}

}  // namespace

EffectiveHostSettings::EffectiveHostSettings(
    std::string address, std::int64_t port, std::optional<std::string> username,
    std::optional<UUID> identityID, std::optional<std::string> themeName, std::optional<UUID> jumpHostID,
    std::optional<std::vector<UUID>> jumpHostIDs, std::vector<UUID> groupChain)
    : address(std::move(address)),
      port(port),
      username(std::move(username)),
      identityID(identityID),
      themeName(std::move(themeName)),
      jumpHostID(jumpHostID),
      groupChain(std::move(groupChain)) {
  // An empty list still counts as given, so it leaves the route empty even when jumpHostID is set.
  if (jumpHostIDs) {
    this->jumpHostIDs = std::move(*jumpHostIDs);
  } else if (jumpHostID) {
    this->jumpHostIDs = {*jumpHostID};
  }
}

EffectiveHostSettings EffectiveHostSettings::resolve(const SSHHost& host,
                                                     const std::vector<HostGroup>& groups) {
  std::optional<UUID> jumpHostID;
  for (const auto& group : groups) {
    if (!group.jumpHostID) continue;
    // The nearest group that names a jump host decides. If it names this very host, the host
    // inherits none, and farther groups are not asked.
    if (*group.jumpHostID != host.id) jumpHostID = group.jumpHostID;
    break;
  }
  std::vector<UUID> jumpHostIDs = host.jumpHostIDs;
  // The host's own list replaces the group's jump host, though jumpHostID still reports the
  // latter.
  if (jumpHostIDs.empty() && jumpHostID) jumpHostIDs = {*jumpHostID};
  std::vector<UUID> chain;
  for (const auto& group : groups) chain.push_back(group.id);
  return EffectiveHostSettings(host.address,
                               inherited(host.port, groups, &HostGroup::port).value_or(fallbackPort),
                               inherited(host.username, groups, &HostGroup::username),
                               inherited(host.identityID, groups, &HostGroup::identityID),
                               inherited(host.themeName, groups, &HostGroup::themeName), jumpHostID,
                               std::move(jumpHostIDs), std::move(chain));
}

}  // namespace cvl
