/*
 * Opens the socket for one hop by one of three routes: a channel through the previous connection,
 * a proxy tunnel or a direct TCP connect. Each route returns a plain descriptor, so the caller
 * handles them alike.
 */
#include "CVLSSH/Transport/HopSocket.h"

#include <unistd.h>

#include "CVLSSH/Connection/ChannelSocketBridge.h"
#include "CVLSSH/Connection/JumpChannelLink.h"
#include "CVLSSH/Connection/LibSSH2Connection.h"
#include "CVLSSH/Connection/Sockets.h"
#include "CVLSSH/Proxy/ProxyClients.h"
#include "CVLSSH/Transport/SSHError.h"

namespace cvl {

namespace {

int openJump(const std::shared_ptr<LibSSH2Connection>& previous, const SSHEndpoint& to,
             const std::shared_ptr<LibSSH2Connection>& next) {
  auto link = std::make_shared<JumpChannelLink>();
  // The same link object goes to the next connection here and to the bridge below, which ties the
  // two together.
  next->onQueue([&](LibSSH2Connection& connection) { connection.attachJumpLink(link); });
  return previous->onQueue([&](LibSSH2Connection& connection) {
    LIBSSH2_CHANNEL* channel = connection.openDirectTCPIP(to.host, to.port, "127.0.0.1", 0);
    std::pair<int, int> pair;
    try {
      pair = Sockets::makeSocketPair();
    } catch (const SSHError&) {
      // No bridge has taken the channel yet, so it must be closed here when the socket pair fails.
      connection.closeChannel(channel, false);
      throw;
    }
    ChannelSocketBridge::create(previous, channel, pair.first, nullptr, nullptr, link)->start();
    return pair.second;
  });
}

// Connects to the proxy and asks it for a tunnel to the hop; the whole handshake shares
// one deadline.
int openThroughProxy(const SSHProxy& proxy, const SSHEndpoint& to, double timeout) {
  // Taken before connecting, so the handshake gets only what remains: with a timeout of 10
  // seconds, a connect of 4 leaves 6.
  const auto deadline = Sockets::Clock::now() + std::chrono::duration_cast<Sockets::Clock::duration>(
                                                    std::chrono::duration<double>(timeout));
  const int socket = Sockets::connectTCP(proxy.host, proxy.port, timeout);
  try {
    if (proxy.kind == SSHProxy::Kind::http) {
      httpConnectHandshake(socket, to.host, to.port, proxy.username, proxy.password, deadline);
    } else {
      socks5ClientHandshake(socket, to.host, to.port, proxy.username, proxy.password, deadline);
    }
  } catch (...) {
    ::close(socket);
    throw;
  }
  return socket;
}

}  // namespace

int HopSocket::open(const SSHEndpoint& to, double timeout, const std::shared_ptr<LibSSH2Connection>& next) const {
  // Jump is tested first because std::get throws unless the value holds Tcp. The timeout applies
  // to the TCP routes only.
  if (const auto* jump = std::get_if<Jump>(&value)) return openJump(jump->previous, to, next);
  if (const auto& proxy = std::get<Tcp>(value).proxy) return openThroughProxy(*proxy, to, timeout);
  return Sockets::connectTCP(to.host, to.port, timeout);
}

}  // namespace cvl
