#include "CVLCore/Records/SSHHost.h"

namespace cvl {

std::optional<HostConnectionKind> SSHHost::kind() const {
  return fromRawValue<HostConnectionKind>(connectionKind);
}

bool SSHHost::usesSSH() const {
  auto value = kind();
  return value && cvl::usesSSH(*value);
}

std::optional<HostProxyType> SSHHost::proxyKind() const {
  return proxyType ? fromRawValue<HostProxyType>(*proxyType) : std::nullopt;
}

bool SSHHost::usesProxy() const { return proxyKind() && proxyHost && !proxyHost->empty() && proxyPort; }

bool SSHHost::isSSH() const { return connectionKind == "ssh"; }

bool SSHHost::hasValidConnectionSettings() const {
  return !connectionKind.empty() && connectionKind.size() <= maxConnectionKindBytes &&
         (!serialSettings || serialSettings->isValid()) && (!moshSettings || moshSettings->isValid());
}

}  // namespace cvl
