#pragma once

#include <memory>
#include <string>

#include "CVLSSH/Transport/LibSSH2Transport.h"

// Our client logged in to a benchmark's server with a private key and one cipher, its host key
// accepted unseen.
inline std::shared_ptr<cvl::SSHSession> connectWithKey(const cvl::SSHEndpoint& endpoint,
                                                       const std::string& privateKey,
                                                       const std::string& cipher) {
  cvl::SSHConnectionOptions options;
  options.algorithms.ciphers = {cipher};
  return cvl::LibSSH2Transport().connectWithOptions(
      endpoint, {cvl::SSHAuthMethod::privateKey(cvl::SecretBytes(std::string_view(privateKey)))}, options,
      [](const cvl::HostKey&) { return cvl::HostKeyDecision::accept; });
}
