#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CVLTestSupport/Peers/SSHTestServer.h"

namespace cvl {

// A real dropbear server (SSHTestServer) with password and public-key logins, local and remote
// TCP forwarding, and SFTP through OpenSSH's sftp-server, which dropbear runs for the "sftp"
// subsystem. dropbear keeps its small default receive window (24,576 bytes).
class DropbearServer : public SSHTestServer {
 public:
  struct Options {
    // Extra dropbear arguments ("-K", "1").
    std::vector<std::string> arguments;
    // Lines for the account's ~/.ssh/authorized_keys, written before dropbear starts.
    std::vector<std::string> authorizedKeys;
  };

  // Why the fixture cannot run here (not root, dropbear or sftp-server missing), or nullopt.
  static std::optional<std::string> skipReason();

  // Starts dropbear and returns once it sends its banner. Throws std::runtime_error (with its
  // log) when it cannot start.
  DropbearServer();
  explicit DropbearServer(Options options);

  std::string name() const override { return "dropbear"; }

 private:
  std::string hostKeyPath(const std::string& keyType) const;
  void generateHostKeys();

  Options options_;
};

}  // namespace cvl
