#pragma once

#include <memory>
#include <stop_token>
#include <vector>

#include "CVLSSH/Transport/HostKey.h"
#include "CVLSSH/Transport/SSHAuthMethod.h"
#include "CVLSSH/Transport/SSHConnectionOptions.h"
#include "CVLSSH/Transport/SSHEndpoint.h"
#include "CVLSSH/Transport/SSHRoute.h"
#include "CVLSSH/Transport/SSHSession.h"

namespace cvl {

// Connects to a host and returns an authenticated session. The calls block their
// worker; a stop request abandons the connect (waits for answers end at once). The
// host-key callback runs once per connection, after the key exchange and before
// authentication, on the calling thread. The defaults serve a transport that only
// implements `connect` for direct routes.
class SSHTransport {
 public:
  virtual ~SSHTransport() = default;

  virtual std::shared_ptr<SSHSession> connect(const SSHEndpoint& endpoint,
                                              const std::vector<SSHAuthMethod>& auth,
                                              const HostKeyVerifier& verifyHostKey,
                                              std::stop_token stop = {}) = 0;
  virtual std::shared_ptr<SSHSession> connectWithOptions(const SSHEndpoint& endpoint,
                                                         const std::vector<SSHAuthMethod>& auth,
                                                         const SSHConnectionOptions& options,
                                                         const HostKeyVerifier& verifyHostKey,
                                                         std::stop_token stop = {});
  virtual std::shared_ptr<SSHSession> connectThroughRoute(const SSHEndpoint& endpoint,
                                                          const std::vector<SSHAuthMethod>& auth,
                                                          const SSHConnectionOptions& options,
                                                          const SSHRoute& route,
                                                          const HostKeyVerifier& verifyHostKey,
                                                          std::stop_token stop = {});
};

}  // namespace cvl
