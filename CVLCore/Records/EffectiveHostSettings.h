#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLCore/Records/HostGroup.h"
#include "CVLCore/Records/SSHHost.h"

namespace cvl {

// A host's connection values after inheritance through its group chain.
struct EffectiveHostSettings {
  static constexpr std::int64_t fallbackPort = 22;

  std::string address;
  std::int64_t port = fallbackPort;
  std::optional<std::string> username;
  std::optional<UUID> identityID;
  std::optional<std::string> themeName;
  std::optional<UUID> jumpHostID;
  std::vector<UUID> jumpHostIDs;
  std::vector<UUID> groupChain;

  // Without jumpHostIDs the route is the inherited jump host alone, if any.
  EffectiveHostSettings(std::string address, std::int64_t port, std::optional<std::string> username,
                        std::optional<UUID> identityID, std::optional<std::string> themeName,
                        std::optional<UUID> jumpHostID, std::optional<std::vector<UUID>> jumpHostIDs,
                        std::vector<UUID> groupChain);

  // The host's own values where present, else the nearest group's; groups nearest first.
  static EffectiveHostSettings resolve(const SSHHost& host, const std::vector<HostGroup>& groups);

  bool operator==(const EffectiveHostSettings&) const = default;
};

}  // namespace cvl
