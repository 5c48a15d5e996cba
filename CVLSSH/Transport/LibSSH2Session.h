#pragma once

#include <memory>
#include <optional>

#include "CVLSSH/Transport/SSHSession.h"

namespace cvl {

class LibSSH2Connection;

// The session over the last hop of a route. It holds only that hop; the jump hops
// behind it are shut down by a shutdown handler on it. Dropping the session without
// close() still ends its connection and route.
class LibSSH2Session : public SSHSession {
 public:
  LibSSH2Session(std::shared_ptr<LibSSH2Connection> connection,
                 std::optional<SSHNegotiatedAlgorithms> negotiatedAlgorithms);
  ~LibSSH2Session() override;

  std::shared_ptr<SSHShell> openShell(const std::string& term, std::int64_t columns,
                                      std::int64_t rows) override;
  SSHCommandResult execute(const std::string& command) override;
  SSHCommandResult executeKeepingTail(const std::string& command, std::size_t tailBytes) override;
  void close() override;
  std::optional<SSHNegotiatedAlgorithms> negotiatedAlgorithms() const override {
    return negotiatedAlgorithms_;
  }
  // Defined with the SFTP client.
  std::shared_ptr<SFTPClient> openSFTP() override;
  std::shared_ptr<SSHPortForward> startLocalForward(const SSHLocalForward& forward) override;
  std::shared_ptr<SSHPortForward> startRemoteForward(const SSHRemoteForward& forward) override;
  std::shared_ptr<SSHPortForward> startDynamicForward(const SSHDynamicForward& forward) override;
  void enableAgentForwarding(const std::optional<SSHForwardingAgent>& agent) override;

  const std::shared_ptr<LibSSH2Connection>& connection() const { return connection_; }

 private:
  // Without a tail limit the whole output is kept, up to the exec reader's limit.
  SSHCommandResult run(const std::string& command, std::optional<std::size_t> tailBytes);

  const std::shared_ptr<LibSSH2Connection> connection_;
  const std::optional<SSHNegotiatedAlgorithms> negotiatedAlgorithms_;
};

}  // namespace cvl
