#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Core/UUID.h"
#include "CVLCore/Records/HostGroup.h"
#include "CVLCore/Records/HostProxyType.h"
#include "CVLCore/Records/PortForwardRule.h"
#include "CVLCore/Records/SSHHost.h"

namespace cvl {

// The editable route of a host: jump hosts, proxy, agent forwarding and forwarding rules.
struct HostRouteDraft {
  std::vector<UUID> jumpHostIDs;
  std::optional<HostProxyType> proxyType;
  std::string proxyHost;
  std::string proxyPort;
  std::string proxyUsername;
  bool hasSavedProxyPassword = false;
  std::optional<std::string> newProxyPassword;
  bool removeProxyPassword = false;
  bool agentForwarding = false;
  std::vector<PortForwardRule> forwards;

  HostRouteDraft() = default;
  // The forwards stay empty; the editor loads them itself.
  explicit HostRouteDraft(const SSHHost& host);

  bool clearsProxyPassword() const { return !proxyType || removeProxyPassword; }

  // Writes the route fields into the host being built, never its proxy password reference.
  // Throws HostDraftError; the host may be partly written then.
  void apply(SSHHost& host) const;
  // Resolves the edited host's whole route over the library; throws HostDraftError
  // jumpHostCycle for a loop or too many hops, and passes every other outcome.
  static void checkRoute(const SSHHost& host, const std::vector<SSHHost>& hosts,
                         const std::vector<HostGroup>& groups);

  bool operator==(const HostRouteDraft&) const = default;
};

}  // namespace cvl
