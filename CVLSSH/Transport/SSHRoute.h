#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Core/SecretBytes.h"
#include "CVLSSH/Transport/HostKey.h"
#include "CVLSSH/Transport/SSHAuthMethod.h"
#include "CVLSSH/Transport/SSHConnectionOptions.h"
#include "CVLSSH/Transport/SSHEndpoint.h"

namespace cvl {

// A proxy for the first TCP connection of a route.
struct SSHProxy {
  enum class Kind { http, socks5 };

  Kind kind = Kind::http;
  std::string host;
  std::int64_t port = 0;
  std::optional<std::string> username;
  std::optional<SecretBytes> password;

  static SSHProxy http(std::string host, std::int64_t port,
                       std::optional<std::string> username = std::nullopt,
                       std::optional<SecretBytes> password = std::nullopt) {
    return {Kind::http, std::move(host), port, std::move(username), std::move(password)};
  }
  static SSHProxy socks5(std::string host, std::int64_t port,
                         std::optional<std::string> username = std::nullopt,
                         std::optional<SecretBytes> password = std::nullopt) {
    return {Kind::socks5, std::move(host), port, std::move(username), std::move(password)};
  }

  bool operator==(const SSHProxy&) const = default;
};

// One jump host of a route, with its own methods, options and host-key callback.
struct SSHJumpHost {
  SSHEndpoint endpoint;
  std::vector<SSHAuthMethod> auth;
  SSHConnectionOptions options;
  HostKeyVerifier verifyHostKey;
};

// How a host is reached: an optional proxy for the first TCP connection and the jump
// hosts in the order they are traversed.
struct SSHRoute {
  std::optional<SSHProxy> proxy;
  std::vector<SSHJumpHost> jumpHosts;

  static SSHRoute direct() { return {}; }
  bool isDirect() const { return !proxy && jumpHosts.empty(); }
};

}  // namespace cvl

template <>
struct std::hash<cvl::SSHProxy> {
  std::size_t operator()(const cvl::SSHProxy& value) const noexcept;
};
