#include "CVLSSH/Transport/SSHTransport.h"

#include "CVLSSH/Transport/SSHError.h"

namespace cvl {

std::shared_ptr<SSHSession> SSHTransport::connectWithOptions(const SSHEndpoint& endpoint,
                                                             const std::vector<SSHAuthMethod>& auth,
                                                             const SSHConnectionOptions&,
                                                             const HostKeyVerifier& verifyHostKey,
                                                             std::stop_token stop) {
  return connect(endpoint, auth, verifyHostKey, stop);
}

std::shared_ptr<SSHSession> SSHTransport::connectThroughRoute(
    const SSHEndpoint& endpoint, const std::vector<SSHAuthMethod>& auth, const SSHConnectionOptions& options,
    const SSHRoute& route, const HostKeyVerifier& verifyHostKey, std::stop_token stop) {
  if (!route.isDirect()) throw SSHError::connectionFailed("proxies and jump hosts not supported");
  return connectWithOptions(endpoint, auth, options, verifyHostKey, stop);
}

}  // namespace cvl
