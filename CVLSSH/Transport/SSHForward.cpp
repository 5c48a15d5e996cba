#include "CVLSSH/Transport/SSHForward.h"

#include "CVLBase/Core/HashCombine.h"

namespace {

template <class... Fields>
std::size_t hashFields(const Fields&... fields) {
  std::size_t seed = 0;
  (cvl::hashCombine(seed, fields), ...);
  return seed;
}

}  // namespace

std::size_t std::hash<cvl::SSHLocalForward>::operator()(const cvl::SSHLocalForward& v) const noexcept {
  return hashFields(v.bindAddress, v.bindPort, v.remoteHost, v.remotePort, v.allowNonLoopbackBind);
}

std::size_t std::hash<cvl::SSHRemoteForward>::operator()(const cvl::SSHRemoteForward& v) const noexcept {
  return hashFields(v.remoteBindAddress, v.remoteBindPort, v.localHost, v.localPort);
}

std::size_t std::hash<cvl::SSHDynamicForward>::operator()(const cvl::SSHDynamicForward& v) const noexcept {
  return hashFields(v.bindAddress, v.bindPort, v.allowNonLoopbackBind);
}

std::size_t std::hash<cvl::SSHForwardStats>::operator()(const cvl::SSHForwardStats& v) const noexcept {
  return hashFields(v.bytesOut, v.bytesIn, v.activeConnections, v.totalConnections, v.failedConnections);
}
