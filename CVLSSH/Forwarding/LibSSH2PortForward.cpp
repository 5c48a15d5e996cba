/*
 * Accepts connections on one side of an SSH hop and joins each to a counterpart on the other side
 * through a ChannelSocketBridge. A local forward opens its channel straight from the accept loop.
 * A dynamic one first negotiates on the pool, and a remote one connects its local socket there;
 * both then return to the queue, since the libssh2 objects and bridges_ are used only on it.
 * Because a forward may stop during that detour, the returning steps check active_ again before
 * they bridge. Stopping and losing the connection both end in teardown.
 */
#include "CVLSSH/Forwarding/LibSSH2PortForward.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "CVLBase/Concurrency/ThreadPool.h"
#include "CVLSSH/Connection/ChannelSocketBridge.h"
#include "CVLSSH/Connection/LibSSH2Connection.h"
#include "CVLSSH/Connection/Sockets.h"
#include "CVLSSH/Transport/SSHError.h"

namespace cvl {

namespace {

constexpr char originHost[] = "127.0.0.1";

template <class Duration>
std::chrono::steady_clock::time_point after(Duration duration) {
  return std::chrono::steady_clock::now() + duration;
}

}  // namespace

bool LibSSH2PortForward::isLoopbackAddress(const sockaddr& address) {
  if (address.sa_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (address.sa_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
  }
  return false;
}

std::pair<int, std::int64_t> LibSSH2PortForward::makeListenSocket(const std::string& address,
                                                                  std::int64_t port,
                                                                  bool allowNonLoopbackBind) {
  const std::string portText = std::to_string(port);
  if (port < 0 || port > 65535 || address.empty() || address.find('\0') != std::string::npos) {
    throw SSHError::channelFailed("invalid listen address " + address + ":" + portText);
  }
  addrinfo hints{};
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(address.c_str(), portText.c_str(), &hints, &list) != 0 || list == nullptr) {
    if (list != nullptr) ::freeaddrinfo(list);
    throw SSHError::channelFailed("cannot resolve listen address " + address);
  }
  // Frees the list on every way out from here, including the throws below.
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(list, &::freeaddrinfo);
  // Only the first resolved address is used, both for the loopback check and for the bind, so the
  // address checked is the one listened on.
  const addrinfo& first = *list;
  if (!allowNonLoopbackBind && !isLoopbackAddress(*first.ai_addr)) {
    throw SSHError::channelFailed("refusing to listen on non-loopback address " + address);
  }
  const int fd = ::socket(first.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) throw SSHError::channelFailed("socket: " + Sockets::systemErrorText(errno));
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, first.ai_addr, first.ai_addrlen) != 0 || ::listen(fd, listenBacklog) != 0) {
    // Saved first, because close may change errno.
    const int error = errno;
    ::close(fd);
    throw SSHError::channelFailed("listen on " + address + ":" + portText + ": " +
                                  Sockets::systemErrorText(error));
  }
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  std::int64_t boundPort = port;
  // Port 0 lets the system choose, so the real port is read back from the socket. If that fails,
  // the requested port is reported.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
    boundPort = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(bound).sin6_port)
                                            : ntohs(reinterpret_cast<sockaddr_in&>(bound).sin_port);
  }
  return {fd, boundPort};
}

LibSSH2PortForward::LibSSH2PortForward(Kind kind, std::shared_ptr<LibSSH2Connection> connection,
                                       std::int64_t boundPort)
    : boundPort_(boundPort), kind_(std::move(kind)), connection_(std::move(connection)) {}

LibSSH2PortForward::~LibSSH2PortForward() = default;

std::shared_ptr<LibSSH2PortForward> LibSSH2PortForward::start(LibSSH2Connection& connection, Kind kind,
                                                              const std::string& bindAddress,
                                                              std::int64_t bindPort,
                                                              bool allowNonLoopbackBind) {
  if (connection.isClosed()) throw SSHError::disconnected();
  const auto [fd, port] = makeListenSocket(bindAddress, bindPort, allowNonLoopbackBind);
  auto forward = std::make_shared<LibSSH2PortForward>(std::move(kind), connection.shared_from_this(), port);
  // The forward owns the sources and they own this callback; a strong pointer here would form a
  // cycle and keep the forward alive.
  std::weak_ptr<LibSSH2PortForward> weak = forward;
  forward->listenSources_ = std::make_unique<SocketSources>(
      fd, connection.queue(),
      [weak] {
        if (auto self = weak.lock()) self->acceptPending();
      },
      [] {});
  forward->listenSources_->setReadEnabled(true);
  // A listening forward has no listener_, so its wantsRead stays false and its pump returns at
  // once.
  connection.addReader(forward);
  return forward;
}

std::shared_ptr<LibSSH2PortForward> LibSSH2PortForward::startRemote(LibSSH2Connection& connection,
                                                                    const SSHRemoteForward& request) {
  LIBSSH2_SESSION* session = connection.session();
  if (session == nullptr || connection.isClosed()) throw SSHError::disconnected();
  // Remote port 0 is allowed and leaves the choice to the server, while the local port must be a
  // real one. The bind address may be empty, the local host may not.
  if (request.remoteBindPort < 0 || request.remoteBindPort > 65535 || request.localPort < 1 ||
      request.localPort > 65535 || request.remoteBindAddress.find('\0') != std::string::npos ||
      request.localHost.empty()) {
    throw SSHError::channelFailed("invalid remote forward");
  }
  int serverPort = 0;
  LIBSSH2_LISTENER* listener = connection.retryingPointer(
      [&] {
        return libssh2_channel_forward_listen_ex(session, request.remoteBindAddress.c_str(),
                                                 static_cast<int>(request.remoteBindPort), &serverPort,
                                                 remoteListenerQueueSize);
      },
      connection.operationDeadline());
  if (listener == nullptr) {
    throw SSHError::channelFailed("remote forward refused: " + connection.lastErrorMessage());
  }
  // A request for port 0 that the server answers with 40123 gives 40123; a request for 8080 stays
  // 8080.
  const std::int64_t boundPort = request.remoteBindPort != 0 ? request.remoteBindPort : serverPort;
  auto forward = std::make_shared<LibSSH2PortForward>(
      Kind{Kind::Remote{request.localHost, request.localPort}}, connection.shared_from_this(), boundPort);
  forward->listener_ = listener;
  connection.addReader(forward);
  return forward;
}

bool LibSSH2PortForward::isActive() const {
  std::lock_guard guard(activeLock_);
  return active_;
}

void LibSSH2PortForward::countFailure() {
  counters_->update([](SSHForwardStats& stats) { ++stats.failedConnections; });
}

void LibSSH2PortForward::acceptPending() {
  if (!listenSources_) return;
  for (;;) {
    const int socket = ::accept4(listenSources_->fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // Accepts until accept4 fails, normally with EAGAIN once no connection is waiting, so one
    // readiness event serves the whole backlog.
    if (socket < 0) return;
    const int one = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (const auto* local = std::get_if<Kind::Local>(&kind_.value)) {
      LIBSSH2_CHANNEL* channel = nullptr;
      try {
        channel = connection_->openDirectTCPIP(local->host, local->port, originHost, 0);
      } catch (const SSHError&) {
        // A target that cannot be reached costs only this client its connection; the loop goes on
        // with the next.
        countFailure();
        ::close(socket);
        continue;
      }
      bridgeAccepted(channel, socket);
    } else {
      // The negotiation waits for the client, and on the queue a slow one would hold up the whole
      // hop. The captured shared pointer keeps the forward alive meanwhile.
      ThreadPool::shared().post([self = shared_from_this(), socket] { self->negotiate(socket); });
    }
  }
}

void LibSSH2PortForward::bridgeAccepted(LIBSSH2_CHANNEL* channel, int socket) {
  std::weak_ptr<LibSSH2PortForward> weak = shared_from_this();
  auto bridge = ChannelSocketBridge::create(connection_, channel, socket, counters_,
                                            [weak](ChannelSocketBridge& finished) {
                                              // The weak pointer avoids a cycle, since bridges_
                                              // owns the bridge that holds this callback. Erasing
                                              // by address works because the bridge's own pointer
                                              // is the key.
                                              if (auto self = weak.lock()) self->bridges_.erase(&finished);
                                            });
  // Stored before start, so that a bridge which finishes at once finds its entry to erase.
  bridges_[bridge.get()] = bridge;
  bridge->start();
}

void LibSSH2PortForward::negotiate(int socket) {
  SOCKS5Target target;
  try {
    target = socks5ServerHandshake(socket, after(socksNegotiationTimeout));
  } catch (const SSHError&) {
    countFailure();
    ::close(socket);
    return;
  }
  // Opening a channel uses the libssh2 session, so the work returns to the queue with the parsed
  // target.
  connection_->queue().async(
      [self = shared_from_this(), socket, target] { self->openDynamicTarget(socket, target); });
}

void LibSSH2PortForward::openDynamicTarget(int socket, const SOCKS5Target& target) {
  // The forward may have been stopped, or the connection lost, while the negotiation ran on the
  // pool.
  if (!isActive() || connection_->isClosed()) {
    ::close(socket);
    return;
  }
  const auto replyDeadline = after(socksReplyTimeout);
  LIBSSH2_CHANNEL* channel = nullptr;
  try {
    channel = connection_->openDirectTCPIP(target.host, target.port, originHost, 0);
    // Success is reported only once the channel is open, and before bridging, so the reply
    // precedes any data from the target.
    sendSOCKS5Reply(socket, SOCKS5ReplyCode::succeeded, replyDeadline);
    bridgeAccepted(std::exchange(channel, nullptr), socket);
  } catch (const SSHError&) {
    // Still set only if the failure came after the channel was opened and before it was handed to
    // the bridge.
    if (channel != nullptr) connection_->closeChannel(channel, false);
    countFailure();
    try {
      sendSOCKS5Reply(socket, SOCKS5ReplyCode::hostUnreachable, replyDeadline);
    } catch (const SSHError&) {
      // The client goes away either way.
    }
    ::close(socket);
  }
  // While waiting for one channel, libssh2 may take in packets for others, and the socket does not
  // become readable again for those.
  connection_->pump();
}

PumpOutcome LibSSH2PortForward::pump(LibSSH2Connection& connection) {
  LIBSSH2_SESSION* session = connection.session();
  if (listener_ == nullptr || session == nullptr) return PumpOutcome::keep();
  // Takes all channels that are waiting. The pool thread merely carries the pointer along, since a
  // libssh2 session must not be used from two threads at once.
  while (LIBSSH2_CHANNEL* channel = libssh2_channel_forward_accept(listener_)) {
    ThreadPool::shared().post([self = shared_from_this(), channel] { self->connectRemoteTarget(channel); });
  }
  // A null from accept means either that no channel waits or that an error occurred, and the
  // session's last error tells them apart. Only a fatal transport error ends the pump with a
  // failure.
  const int code = libssh2_session_last_errno(session);
  if (code != LIBSSH2_ERROR_EAGAIN && LibSSH2Connection::isFatalTransportError(code)) {
    return PumpOutcome::failed(SSHError::connectionFailed(connection.lastErrorMessage()));
  }
  return PumpOutcome::keep();
}

void LibSSH2PortForward::connectRemoteTarget(LIBSSH2_CHANNEL* channel) {
  const auto& target = std::get<Kind::Remote>(kind_.value);
  int socket = -1;
  try {
    socket = Sockets::connectTCP(target.localHost, target.localPort, remoteConnectTimeout);
  } catch (const SSHError&) {
    // The value -1 carries the failure to the queue, where the channel can be closed.
    socket = -1;
  }
  connection_->queue().async(
      [self = shared_from_this(), channel, socket] { self->bridgeRemoteChannel(channel, socket); });
}

void LibSSH2PortForward::bridgeRemoteChannel(LIBSSH2_CHANNEL* channel, int socket) {
  // Covers a failed connect as well as a forward stopped in the meantime. The socket is closed
  // only if there is one, but the channel is closed in each case and a failure counted.
  if (!isActive() || connection_->isClosed() || socket < 0) {
    if (socket >= 0) ::close(socket);
    countFailure();
    connection_->closeChannel(channel, false);
    return;
  }
  bridgeAccepted(channel, socket);
  connection_->pump();
}

void LibSSH2PortForward::connectionClosed(const SSHError&) {
  // Cleared before teardown, so no cancel request is attempted on a connection that is gone.
  listener_ = nullptr;
  teardown(false);
}

void LibSSH2PortForward::stop() {
  connection_->onQueue([this](LibSSH2Connection&) { teardown(true); });
  std::lock_guard guard(activeLock_);
  active_ = false;
}

void LibSSH2PortForward::teardown(bool cancelRemote) {
  // The reader table may hold the last reference but one; keep this alive to the end.
  auto keepAlive = shared_from_this();
  {
    std::lock_guard guard(activeLock_);
    // Cleared first, so that pool work reaching the queue later drops its socket or channel
    // instead of adding a bridge.
    active_ = false;
  }
  if (listenSources_) {
    // Cancelling also leads to the closing of the listening descriptor, once its watches have
    // stopped.
    listenSources_->cancel();
    listenSources_.reset();
  }
  if (LIBSSH2_LISTENER* listener = std::exchange(listener_, nullptr); listener != nullptr && cancelRemote) {
    // The server is asked to stop listening, but for five seconds at most, and a failure does not
    // hold up the rest of the teardown.
    connection_->retryingQuietly([listener] { return libssh2_channel_forward_cancel(listener); },
                                 after(remoteCancelTimeout));
  }
  // The map is moved out first because a finishing bridge may call back and erase itself from
  // bridges_, which would otherwise invalidate this loop. The local copy also keeps the bridges
  // alive until the loop ends.
  auto bridges = std::exchange(bridges_, {});
  for (const auto& entry : bridges) {
    if (entry.second->isFinished()) continue;
    entry.second->finish();
    connection_->removeReader(*entry.second);
  }
  // Only stop removes the forward itself from the reader table; after a lost connection its entry
  // is left alone here.
  if (cancelRemote) connection_->removeReader(*this);
}

}  // namespace cvl
