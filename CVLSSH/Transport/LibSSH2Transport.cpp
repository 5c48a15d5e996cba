/*
 * Builds a session by bringing up the hops of a route in order, each one carrying the next. The
 * shorter connect calls fill in default options or a direct route and end in connectThroughRoute,
 * which checks every endpoint before it opens anything. Each hop then gets a socket, a handshake,
 * a host-key verdict and authentication, in that order. A failure closes the hops already up; on
 * success the last hop's connection takes over the jump hops and goes into the session.
 */
#include "CVLSSH/Transport/LibSSH2Transport.h"

#include <libssh2.h>

#include <mutex>

#include "CVLBase/Text/Text.h"
#include "CVLSSH/Connection/LibSSH2Connection.h"
#include "CVLSSH/Connection/Sockets.h"
#include "CVLSSH/Transport/HopSocket.h"
#include "CVLSSH/Transport/LibSSH2Session.h"
#include "CVLSSH/Transport/SSHError.h"

namespace cvl {

namespace {

// Refers to the caller's arguments and the route without copying them, so a Hop must not outlive
// the connectThroughRoute call that builds it.
struct Hop {
  const SSHEndpoint& endpoint;
  const std::vector<SSHAuthMethod>& auth;
  const SSHConnectionOptions& options;
  const HostKeyVerifier& verifyHostKey;
};

// Connects one hop on its socket: handshake, host-key verdict, authentication and keepalive.
void connectHop(LibSSH2Connection& connection, const Hop& hop, int socket) {
  // The handshake and the login are separate queue calls so that the verdict between them runs on
  // the connecting thread, where waiting for a user does not block the queue.
  const HostKey hostKey = connection.onQueue([socket](LibSSH2Connection& c) { return c.handshake(socket); });
  // A hop without a host-key callback has nobody to vouch for its key.
  if (!hop.verifyHostKey || hop.verifyHostKey(hostKey) != HostKeyDecision::accept) {
    // Thrown before authenticate, so no credential goes to a server whose key was not accepted.
    throw SSHError::hostKeyRejected();
  }
  connection.onQueue([&hop](LibSSH2Connection& c) {
    c.authenticate(hop.endpoint.username, hop.auth);
    c.startKeepalive();
  });
}

}  // namespace

void LibSSH2Transport::initializeLibSSH2() {
  static std::once_flag once;
  static int result = 0;
  // libssh2_init changes global state and is not thread-safe, so concurrent first connects must
  // wait for one run. Later calls only read the stored result and throw again if it was not 0.
  std::call_once(once, [] {
    Sockets::ignoreBrokenPipeSignal();
    result = libssh2_init(0);
  });
  if (result != 0) throw SSHError::connectionFailed("libssh2_init failed (" + std::to_string(result) + ")");
}

std::string LibSSH2Transport::libssh2Version() {
  // Passing 0 asks for no minimum version; the library returns null only when it is older than the
  // one asked for.
  const char* version = libssh2_version(0);
  return version != nullptr ? version : "unknown";
}

void LibSSH2Transport::validateEndpoint(const SSHEndpoint& endpoint, const std::vector<SSHAuthMethod>& auth) {
  const std::string trimmed = Text::trimmingWhitespace(endpoint.host);
  // A host of blanks trims to nothing and is refused. The limit of 255 counts characters here, but
  // bytes for the username below. Zero bytes are refused because C strings end at them.
  if (trimmed.empty() || Text::characterCount(trimmed) > 255 ||
      endpoint.host.find('\0') != std::string::npos) {
    throw SSHError::connectionFailed("invalid host name");
  }
  if (endpoint.port < 1 || endpoint.port > 65535) {
    throw SSHError::connectionFailed("invalid port " + std::to_string(endpoint.port));
  }
  const auto& username = endpoint.username;
  // A hop with no methods could never log in, so it fails here as an authentication error, before
  // any connection is made.
  if (username.empty() || username.size() > 255 || username.find('\0') != std::string::npos || auth.empty()) {
    throw SSHError::authenticationFailed();
  }
}

std::shared_ptr<SSHSession> LibSSH2Transport::connect(const SSHEndpoint& endpoint,
                                                      const std::vector<SSHAuthMethod>& auth,
                                                      const HostKeyVerifier& verifyHostKey,
                                                      std::stop_token stop) {
  return connectThroughRoute(endpoint, auth, SSHConnectionOptions(), SSHRoute::direct(), verifyHostKey, stop);
}

std::shared_ptr<SSHSession> LibSSH2Transport::connectWithOptions(const SSHEndpoint& endpoint,
                                                                 const std::vector<SSHAuthMethod>& auth,
                                                                 const SSHConnectionOptions& options,
                                                                 const HostKeyVerifier& verifyHostKey,
                                                                 std::stop_token stop) {
  return connectThroughRoute(endpoint, auth, options, SSHRoute::direct(), verifyHostKey, stop);
}

std::shared_ptr<SSHSession> LibSSH2Transport::connectThroughRoute(
    const SSHEndpoint& endpoint, const std::vector<SSHAuthMethod>& auth, const SSHConnectionOptions& options,
    const SSHRoute& route, const HostKeyVerifier& verifyHostKey, std::stop_token stop) {
  validateEndpoint(endpoint, auth);
  for (const auto& jump : route.jumpHosts) validateEndpoint(jump.endpoint, jump.auth);
  initializeLibSSH2();

  std::vector<Hop> plan;
  for (const auto& jump : route.jumpHosts)
    plan.push_back({jump.endpoint, jump.auth, jump.options, jump.verifyHostKey});
  plan.push_back({endpoint, auth, options, verifyHostKey});

  std::vector<std::shared_ptr<LibSSH2Connection>> connections;
  for (const Hop& hop : plan) {
    // Only the first hop uses the route's proxy. With jump hosts A and B, the plan is A, B,
    // target: A opens over TCP, B through A, and the target through B.
    const HopSocket socket =
        connections.empty() ? HopSocket::tcp(route.proxy) : HopSocket::jump(connections.back());
    const std::string label = hop.endpoint.host + ":" + std::to_string(hop.endpoint.port);
    auto connection = LibSSH2Connection::create(hop.options, label, operationTimeout);
    try {
      // A cancelled connect ends the hop's waits at once; the hops are then closed below.
      std::stop_callback cancel(stop, [connection] { connection->abandon(); });
      // If the stop came earlier, the callback already ran while it was being constructed;
      // throwing here avoids opening a socket for nothing.
      if (stop.stop_requested()) throw SSHError::disconnected();
      connectHop(*connection, hop, socket.open(hop.endpoint, connectTimeout, connection));
    } catch (...) {
      // The failing hop is not in the list yet, so it is closed on its own. The others follow from
      // last to first, as each runs inside a channel of the one before it.
      connection->close();
      for (auto it = connections.rbegin(); it != connections.rend(); ++it) (*it)->close();
      throw;
    }
    connections.push_back(std::move(connection));
  }

  auto target = connections.back();
  // Leaves only the jump hops in the list, which the shutdown handler then owns and keeps alive.
  connections.pop_back();
  auto algorithms = target->onQueue([jumps = std::move(connections)](LibSSH2Connection& c) mutable {
    c.addShutdownHandler([jumps = std::move(jumps)] {
      for (auto it = jumps.rbegin(); it != jumps.rend(); ++it) {
        (*it)->queue().async([jump = *it] { jump->shutdown(SSHError::disconnected()); });
      }
    });
    return c.negotiatedAlgorithms();
  });
  return std::make_shared<LibSSH2Session>(std::move(target), std::move(algorithms));
}

}  // namespace cvl
