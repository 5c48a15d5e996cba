#pragma once

#include <libssh2.h>
#include <sys/socket.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>

#include "CVLSSH/Connection/ChannelReader.h"
#include "CVLSSH/Connection/ForwardCounters.h"
#include "CVLSSH/Connection/SocketSources.h"
#include "CVLSSH/Proxy/SOCKS5Server.h"
#include "CVLSSH/Transport/SSHForward.h"
#include "CVLSSH/Transport/SSHPortForward.h"

namespace cvl {

class ChannelSocketBridge;
class LibSSH2Connection;

// One running port forward of a hop. Local and dynamic forwards listen on a socket here
// and carry each accepted connection through a direct-tcpip channel (a dynamic one after
// a SOCKS5 negotiation names the target); a remote forward's server-side listener hands
// over channels that are connected to a local target. Each carried connection is a
// ChannelSocketBridge. Blocking work (SOCKS5 negotiations, the local connects of a remote
// forward) runs on the shared pool and comes back to the hop's queue with its result.
class LibSSH2PortForward : public SSHPortForward,
                           public ChannelReader,
                           public std::enable_shared_from_this<LibSSH2PortForward> {
 public:
  struct Kind {
    // The target as the server reaches it.
    struct Local {
      std::string host;
      std::int64_t port = 0;
    };
    // The target as this machine reaches it.
    struct Remote {
      std::string localHost;
      std::int64_t localPort = 0;
    };
    struct Dynamic {};

    std::variant<Local, Remote, Dynamic> value;
  };

  static constexpr int listenBacklog = 128;
  static constexpr int remoteListenerQueueSize = 16;
  static constexpr double remoteConnectTimeout = 15;
  static constexpr auto socksNegotiationTimeout = std::chrono::seconds(15);
  static constexpr auto socksReplyTimeout = std::chrono::seconds(5);
  static constexpr auto remoteCancelTimeout = std::chrono::seconds(5);

  // On the hop's queue: a local or dynamic forward listening on bindAddress:bindPort.
  // Throws SSHError.
  static std::shared_ptr<LibSSH2PortForward> start(LibSSH2Connection& connection, Kind kind,
                                                   const std::string& bindAddress, std::int64_t bindPort,
                                                   bool allowNonLoopbackBind);
  // On the hop's queue: asks the server to listen. Throws SSHError.
  static std::shared_ptr<LibSSH2PortForward> startRemote(LibSSH2Connection& connection,
                                                         const SSHRemoteForward& forward);

  // A non-blocking, close-on-exec listening socket and the port it got. A non-loopback
  // address is refused unless allowed. Throws SSHError::channelFailed.
  static std::pair<int, std::int64_t> makeListenSocket(const std::string& address, std::int64_t port,
                                                       bool allowNonLoopbackBind);
  // IPv4 127.0.0.0/8 and IPv6 ::1 (not the IPv4-mapped form of 127.0.0.1).
  static bool isLoopbackAddress(const sockaddr& address);

  LibSSH2PortForward(Kind kind, std::shared_ptr<LibSSH2Connection> connection, std::int64_t boundPort);
  ~LibSSH2PortForward() override;

  std::int64_t boundPort() const override { return boundPort_; }
  SSHForwardStats stats() const override { return counters_->stats(); }
  bool isActive() const override;
  void stop() override;

  bool wantsRead() override { return listener_ != nullptr; }
  PumpOutcome pump(LibSSH2Connection& connection) override;
  void connectionClosed(const SSHError& error) override;

 private:
  void acceptPending();
  void bridgeAccepted(LIBSSH2_CHANNEL* channel, int socket);
  void teardown(bool cancelRemote);
  void countFailure();
  // Runs on the pool: the SOCKS5 negotiation of one accepted socket.
  void negotiate(int socket);
  void openDynamicTarget(int socket, const SOCKS5Target& target);
  // Runs on the pool: the local connect of one forwarded channel.
  void connectRemoteTarget(LIBSSH2_CHANNEL* channel);
  void bridgeRemoteChannel(LIBSSH2_CHANNEL* channel, int socket);

  const std::int64_t boundPort_;
  const Kind kind_;
  const std::shared_ptr<LibSSH2Connection> connection_;
  const std::shared_ptr<ForwardCounters> counters_ = std::make_shared<ForwardCounters>();
  mutable std::mutex activeLock_;
  bool active_ = true;
  std::unique_ptr<SocketSources> listenSources_;
  LIBSSH2_LISTENER* listener_ = nullptr;
  std::map<ChannelSocketBridge*, std::shared_ptr<ChannelSocketBridge>> bridges_;
};

}  // namespace cvl
