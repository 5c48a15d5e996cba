#include "CVLUIModel/Hosts/HostRouteDraft.h"

#include <algorithm>

#include "CVLCore/Records/HostRoute.h"
#include "CVLUIModel/Connection/HostDraftError.h"
#include "CVLUIModel/Hosts/DraftText.h"
#include "CVLUIModel/Hosts/HostDraft.h"

namespace cvl {

HostRouteDraft::HostRouteDraft(const SSHHost& host)
    : jumpHostIDs(host.jumpHostIDs),
      proxyType(host.proxyType ? fromRawValue<HostProxyType>(*host.proxyType) : std::nullopt),
      proxyHost(DraftText::orEmpty(host.proxyHost)),
      proxyPort(DraftText::numberText(host.proxyPort)),
      proxyUsername(DraftText::orEmpty(host.proxyUsername)),
      hasSavedProxyPassword(host.proxyPasswordSecretRef.has_value()),
      agentForwarding(host.agentForwarding) {}

void HostRouteDraft::apply(SSHHost& host) const {
  if (std::find(jumpHostIDs.begin(), jumpHostIDs.end(), host.id) != jumpHostIDs.end())
    throw HostDraftError::jumpHostIsSelf();
  std::vector<UUID> distinct;
  for (const auto& id : jumpHostIDs) {
    if (std::find(distinct.begin(), distinct.end(), id) == distinct.end()) distinct.push_back(id);
  }
  host.jumpHostIDs = distinct;
  if (distinct.size() > HostRoute::maxJumpHosts) throw HostDraftError::jumpHostCycle();
  host.agentForwarding = agentForwarding;
  if (!proxyType) {
    host.proxyType.reset();
    host.proxyHost.reset();
    host.proxyPort.reset();
    host.proxyUsername.reset();
    return;
  }
  auto address = DraftText::trimmed(proxyHost);
  auto portText = DraftText::spaceTrimmed(proxyPort);
  if (address.empty() || portText.empty()) throw HostDraftError::missingProxyHost();
  if (DraftText::isUnusableAddress(address)) throw HostDraftError::invalidProxyHost();
  std::optional<std::int64_t> port;
  try {
    port = HostDraft::parsePort(portText);
  } catch (const HostDraftError&) {
  }
  if (!port) throw HostDraftError::invalidProxyPort();
  host.proxyType = std::string(rawValue(*proxyType));
  host.proxyHost = address;
  host.proxyPort = port;
  host.proxyUsername = DraftText::nonEmpty(DraftText::trimmed(proxyUsername));
}

void HostRouteDraft::checkRoute(const SSHHost& host, const std::vector<SSHHost>& hosts,
                                const std::vector<HostGroup>& groups) {
  std::vector<SSHHost> library;
  library.reserve(hosts.size() + 1);
  for (const auto& other : hosts) {
    if (other.id != host.id) library.push_back(other);
  }
  library.push_back(host);
  try {
    HostRoute::chain(host.id, library, groups);
  } catch (const HostRouteError& error) {
    if (error.errorCase() == HostRouteError::Case::cycle ||
        error.errorCase() == HostRouteError::Case::tooManyJumpHosts) {
      throw HostDraftError::jumpHostCycle();
    }
  } catch (const std::exception&) {
  }
}

}  // namespace cvl
