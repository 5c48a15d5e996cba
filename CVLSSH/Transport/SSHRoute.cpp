#include "CVLSSH/Transport/SSHRoute.h"

#include <string_view>

#include "CVLBase/Core/HashCombine.h"

std::size_t std::hash<cvl::SSHProxy>::operator()(const cvl::SSHProxy& value) const noexcept {
  std::size_t seed = 0;
  cvl::hashCombine(seed, value.kind == cvl::SSHProxy::Kind::socks5);
  cvl::hashCombine(seed, value.host);
  cvl::hashCombine(seed, value.port);
  cvl::hashCombine(seed, value.username.has_value());
  if (value.username) cvl::hashCombine(seed, *value.username);
  cvl::hashCombine(seed, value.password.has_value());
  if (value.password) cvl::hashCombine(seed, value.password->text());
  return seed;
}
