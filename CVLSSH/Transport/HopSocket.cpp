#include "CVLSSH/Transport/HopSocket.h"

#include <unistd.h>

#include "CVLSSH/Connection/ChannelSocketBridge.h"
#include "CVLSSH/Connection/LibSSH2Connection.h"
#include "CVLSSH/Connection/Sockets.h"
#include "CVLSSH/Transport/SSHError.h"

namespace cvl {

namespace {

int openJump(const std::shared_ptr<LibSSH2Connection>& previous, const SSHEndpoint& to) {
  return previous->onQueue([&](LibSSH2Connection& connection) {
    LIBSSH2_CHANNEL* channel = connection.openDirectTCPIP(to.host, to.port, "127.0.0.1", 0);
    std::pair<int, int> pair;
    try {
      pair = Sockets::makeSocketPair();
    } catch (const SSHError&) {
      connection.closeChannel(channel, false);
      throw;
    }
    ChannelSocketBridge::create(previous, channel, pair.first, nullptr, nullptr)->start();
    return pair.second;
  });
}

}  // namespace

int HopSocket::open(const SSHEndpoint& to, double timeout) const {
  if (const auto* jump = std::get_if<Jump>(&value)) return openJump(jump->previous, to);
  if (std::get<Tcp>(value).proxy) throw SSHError::connectionFailed("proxies not supported");
  return Sockets::connectTCP(to.host, to.port, timeout);
}

}  // namespace cvl
