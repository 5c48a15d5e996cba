#include "CVLUIModel/Hosts/HostRowText.h"

#include <QCoreApplication>

#include "CVLCore/Records/HostConnectionKind.h"
#include "CVLUIModel/Connection/ConnectionTarget.h"
#include "CVLUIModel/Hosts/Inheritance.h"

namespace cvl {

std::string hostAddressText(const std::optional<std::string>& username, std::string_view address, std::int64_t port) {
  std::string text = username ? *username + "@" + std::string(address) : std::string(address);
  if (port != 22) text.append(":").append(std::to_string(port));
  return text;
}

std::string hostSubtitle(const SSHHost& host) {
  switch (connectionKind(host.connectionKind).value_or(HostConnectionKind::ssh)) {
    case HostConnectionKind::local:
      if (host.address.empty()) return QCoreApplication::translate("CVLUI", "Login shell").toStdString();
      return host.address;
    case HostConnectionKind::serial:
      return host.address + " \u00b7 " + host.serialSettings.value_or(SerialSettings()).summary();
    case HostConnectionKind::telnet:
      if (host.port && *host.port != 23) return host.address + ":" + std::to_string(*host.port);
      return host.address;
    default:
      return host.address;
  }
}

std::string hostRowSubtitle(const SSHHost& host, const Library& library) {
  const auto kind = connectionKind(host.connectionKind);
  if (!kind || !usesSSH(*kind)) return hostSubtitle(host);
  const auto inherited = Inheritance::inheritedSettings(host.groupID, library.groups);
  std::optional<std::string> username = host.username ? host.username : inherited.username;
  if (!username) {
    const auto* identity = library.identity(host.identityID ? host.identityID : inherited.identityID);
    if (identity) username = identity->username;
  }
  return hostAddressText(username, host.address, host.port.value_or(inherited.port));
}

}  // namespace cvl
