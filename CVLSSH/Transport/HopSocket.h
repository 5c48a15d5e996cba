#pragma once

#include <memory>
#include <optional>
#include <variant>

#include "CVLSSH/Transport/SSHEndpoint.h"
#include "CVLSSH/Transport/SSHRoute.h"

namespace cvl {

class LibSSH2Connection;

// How one hop of a route gets its connected socket: over TCP (through the route's proxy
// when one is set), or through a direct-tcpip channel of the previous, authenticated hop
// linked to the next hop's session (see JumpChannelLink).
struct HopSocket {
  struct Tcp {
    std::optional<SSHProxy> proxy;
  };
  struct Jump {
    std::shared_ptr<LibSSH2Connection> previous;
  };

  std::variant<Tcp, Jump> value;

  static HopSocket tcp(std::optional<SSHProxy> proxy) { return {Tcp{std::move(proxy)}}; }
  static HopSocket jump(std::shared_ptr<LibSSH2Connection> previous) { return {Jump{std::move(previous)}}; }

  // A connected non-blocking descriptor the caller owns, for the hop `next` (not yet shaken
  // hands). Blocks the calling worker (never a hop's queue); only the endpoint's host and
  // port are used.
  int open(const SSHEndpoint& to, double timeout, const std::shared_ptr<LibSSH2Connection>& next) const;
};

}  // namespace cvl
