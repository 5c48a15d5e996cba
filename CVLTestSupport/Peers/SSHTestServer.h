#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {

class TestAccount;

// A real SSH server on 127.0.0.1 and a free port, with host keys generated for this run and a
// throw-away local account with a random password. Needs root (it creates the account); tests
// call the subclass's skipReason() first and GTEST_SKIP() with it.
class SSHTestServer {
 public:
  virtual ~SSHTestServer();
  SSHTestServer(const SSHTestServer&) = delete;
  SSHTestServer& operator=(const SSHTestServer&) = delete;

  // Host key algorithms generated for every run, in this order.
  static const std::vector<std::string>& hostKeyTypes();

  // The server program's short name ("sshd", "dropbear"), for test names and messages.
  virtual std::string name() const = 0;

  std::string host() const { return "127.0.0.1"; }
  std::uint16_t port() const { return port_; }
  const std::string& username() const;
  const std::string& password() const;
  const std::filesystem::path& homeDirectory() const;
  uid_t uid() const;
  gid_t gid() const;
  // The listening server process (SIGSTOP it to make new connections hang).
  pid_t pid() const;

  // "ssh-ed25519 AAAA…" (algorithm and base64, no comment) for one of hostKeyTypes().
  std::string hostPublicKey(const std::string& type) const;
  // known_hosts lines ("[127.0.0.1]:port type base64\n") for every host key.
  std::string knownHostsText() const;
  // Writes knownHostsText() to a file (0600).
  void writeKnownHosts(const std::filesystem::path& path) const;

  // Appends a line to ~/.ssh/authorized_keys; takes effect for the next login.
  void addAuthorizedKey(const std::string& line);

  // The folder holding the server's configuration, host keys and log.
  const std::filesystem::path& directory() const { return directory_.path(); }
  // Everything the server has logged so far, for failure messages.
  std::string log() const;

  // Kills the server and every process of its sessions; the account stays until destruction.
  void stop();

 protected:
  struct Launch {
    // The command line for the port in port(); called once per attempt.
    std::function<std::vector<std::string>()> command;
    // Logged once the server listens, and logged when another process holds the port.
    std::string listening;
    std::string portTaken;
    // How the server's identification line starts ("SSH-2.0-dropbear").
    std::string bannerPrefix = "SSH-2.0-";
  };

  SSHTestServer(const std::string& directoryPrefix, std::string logName);

  // "algorithm base64" from the first line of a public key or certificate file, without the comment.
  static std::string publicKeyLine(const std::string& text);
  void createAccount();
  // Runs key generators at once; throws std::runtime_error with their log when one fails.
  void runTogether(const std::vector<std::vector<std::string>>& commands, const std::string& logName) const;
  // Records the public key of one of hostKeyTypes() from its public key line.
  void setHostPublicKeyLine(const std::string& type, const std::string& line);
  // Starts the server on free ports until one is its own; returns once it greets. Throws
  // std::runtime_error with the server's log when it cannot start.
  void launch(const Launch& launch);

  TemporaryDirectory directory_;
  std::unique_ptr<TestAccount> account_;

 private:
  std::string logName_;
  std::map<std::string, std::string> hostKeys_;
  std::uint16_t port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace cvl
