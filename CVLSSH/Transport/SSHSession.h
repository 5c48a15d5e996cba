#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "CVLBase/Core/Bytes.h"
#include "CVLSSH/Transport/SSHAlgorithmPolicy.h"
#include "CVLSSH/Transport/SSHForward.h"
#include "CVLSSH/Transport/SSHForwardingAgent.h"
#include "CVLSSH/Transport/SSHPortForward.h"
#include "CVLSSH/Transport/SSHShell.h"

namespace cvl {

class SFTPClient;

// What one command printed (standard output and standard error merged, in the order
// read) and the exit status the server reported (0 when it sent none).
struct SSHCommandResult {
  Bytes output;
  std::int32_t exitStatus = 0;

  bool operator==(const SSHCommandResult&) const = default;
};

// One authenticated connection. Operations block their calling worker; several may be
// in flight at once. The defaults answer a session that lacks the operation.
class SSHSession {
 public:
  virtual ~SSHSession() = default;

  virtual std::shared_ptr<SSHShell> openShell(const std::string& term, std::int64_t columns,
                                              std::int64_t rows) = 0;
  virtual SSHCommandResult execute(const std::string& command) = 0;
  // Like execute, but only the last `tailBytes` of the output are kept, as it arrives, and
  // output of any length is accepted.
  virtual SSHCommandResult executeKeepingTail(const std::string& command, std::size_t tailBytes);
  // Returns once the session's own connection is shut down; never fails.
  virtual void close() = 0;
  virtual std::optional<SSHNegotiatedAlgorithms> negotiatedAlgorithms() const;
  virtual std::shared_ptr<SFTPClient> openSFTP();
  virtual std::shared_ptr<SSHPortForward> startLocalForward(const SSHLocalForward& forward);
  virtual std::shared_ptr<SSHPortForward> startRemoteForward(const SSHRemoteForward& forward);
  virtual std::shared_ptr<SSHPortForward> startDynamicForward(const SSHDynamicForward& forward);
  // Absent switches agent forwarding off.
  virtual void enableAgentForwarding(const std::optional<SSHForwardingAgent>& agent);
};

}  // namespace cvl
