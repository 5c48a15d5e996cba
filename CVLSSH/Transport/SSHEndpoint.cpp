/*
 * Hashes an endpoint over host, port and username, the same fields its equality compares.
 */
#include "CVLSSH/Transport/SSHEndpoint.h"

#include "CVLBase/Core/HashCombine.h"

std::size_t std::hash<cvl::SSHEndpoint>::operator()(const cvl::SSHEndpoint& value) const noexcept {
  std::size_t seed = 0;
  cvl::hashCombine(seed, value.host);
  cvl::hashCombine(seed, value.port);
  cvl::hashCombine(seed, value.username);
  return seed;
}
