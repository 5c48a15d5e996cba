#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CVLSSH/Transport/SSHTransport.h"

namespace cvl {

// Connects through a route hop by hop: the first hop over TCP, every later one inside a
// direct-tcpip channel of the hop before it; returns a session over the last hop.
class LibSSH2Transport : public SSHTransport {
 public:
  // Bound of opening the first hop's socket (each resolved address, a proxy handshake).
  double connectTimeout = 15;
  // The deadline of each libssh2 operation on every hop.
  double operationTimeout = 30;

  std::shared_ptr<SSHSession> connect(const SSHEndpoint& endpoint, const std::vector<SSHAuthMethod>& auth,
                                      const HostKeyVerifier& verifyHostKey,
                                      std::stop_token stop = {}) override;
  std::shared_ptr<SSHSession> connectWithOptions(const SSHEndpoint& endpoint,
                                                 const std::vector<SSHAuthMethod>& auth,
                                                 const SSHConnectionOptions& options,
                                                 const HostKeyVerifier& verifyHostKey,
                                                 std::stop_token stop = {}) override;
  std::shared_ptr<SSHSession> connectThroughRoute(const SSHEndpoint& endpoint,
                                                  const std::vector<SSHAuthMethod>& auth,
                                                  const SSHConnectionOptions& options, const SSHRoute& route,
                                                  const HostKeyVerifier& verifyHostKey,
                                                  std::stop_token stop = {}) override;

  // Starts libssh2 once per process (and ignores SIGPIPE); a failed start is kept.
  static void initializeLibSSH2();
  // The library's own version text, or "unknown".
  static std::string libssh2Version();
  // The checks of one hop before anything is opened.
  static void validateEndpoint(const SSHEndpoint& endpoint, const std::vector<SSHAuthMethod>& auth);
};

}  // namespace cvl
