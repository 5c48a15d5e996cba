#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {

class TestAccount;

// A real OpenSSH sshd on 127.0.0.1 and a free port, with host keys generated for this run and a
// throw-away local account with a random password. Needs root (it creates the account); tests
// call skipReason() first and GTEST_SKIP() with it. Many instances may run at once, in one
// process or in several.
class SshdServer {
 public:
  struct HostCertificate {
    // The CA's private key file, without passphrase.
    std::filesystem::path authorityKey;
    // Host names the certificates are valid for.
    std::vector<std::string> principals = {"127.0.0.1"};
    // ssh-keygen -V interval ("-1h:+1h", "20200101:20200102"); empty for always.
    std::string validity;
  };

  struct Options {
    // Lines for sshd_config. A line replaces every default line with the same keyword
    // ("Ciphers aes128-ctr", "ClientAliveInterval 1"); "Match" blocks go after the defaults.
    // CVL_SSHD_CIPHERS and CVL_SSHD_MACS in the environment add default Ciphers and MACs lines.
    std::vector<std::string> configLines;
    // Lines for the account's ~/.ssh/authorized_keys, written before sshd starts.
    std::vector<std::string> authorizedKeys;
    // CA public key lines trusted for user certificates (TrustedUserCAKeys).
    std::vector<std::string> trustedUserCAKeys;
    // When set, every host key is also offered as a host certificate signed by this CA.
    std::optional<HostCertificate> hostCertificate;
  };

  // Host key algorithms generated for every run, in this order.
  static const std::vector<std::string>& hostKeyTypes();

  // Why the fixture cannot run here (not root, sshd missing), or nullopt when it can.
  static std::optional<std::string> skipReason();

  // Starts sshd and returns once it sends its banner. Throws std::runtime_error (with sshd's log)
  // when it cannot start.
  SshdServer();
  explicit SshdServer(Options options);
  ~SshdServer();
  SshdServer(const SshdServer&) = delete;
  SshdServer& operator=(const SshdServer&) = delete;

  std::string host() const { return "127.0.0.1"; }
  std::uint16_t port() const { return port_; }
  const std::string& username() const;
  const std::string& password() const;
  const std::filesystem::path& homeDirectory() const;
  uid_t uid() const;
  gid_t gid() const;
  // The listening sshd (SIGSTOP it to make new connections hang).
  pid_t pid() const;

  // "ssh-ed25519 AAAA…" (algorithm and base64, no comment) for one of hostKeyTypes().
  std::string hostPublicKey(const std::string& type) const;
  // "ssh-ed25519-cert-v01@openssh.com AAAA…" for one of hostKeyTypes(), when host certificates
  // were asked for.
  std::string hostCertificate(const std::string& type) const;
  // known_hosts lines ("[127.0.0.1]:port type base64\n") for every host key.
  std::string knownHostsText() const;
  // Writes knownHostsText() to a file (0600).
  void writeKnownHosts(const std::filesystem::path& path) const;

  // Appends a line to ~/.ssh/authorized_keys; takes effect for the next login.
  void addAuthorizedKey(const std::string& line);
  // Appends a CA public key line to the trusted user CA file; takes effect for the next login.
  void addTrustedUserCAKey(const std::string& line);

  // The folder holding sshd_config, the host keys and sshd.log.
  const std::filesystem::path& directory() const { return directory_.path(); }
  // Everything sshd has logged so far (LogLevel VERBOSE), for failure messages.
  std::string log() const;

  // Kills sshd and every process of its sessions; the account stays until destruction.
  void stop();

 private:
  std::string hostKeyPath(const std::string& keygenType) const;
  void generateHostKeys();
  void certifyHostKeys(const HostCertificate& certificate);
  void writeConfig() const;
  void launch();

  Options options_;
  TemporaryDirectory directory_;
  std::unique_ptr<TestAccount> account_;
  std::map<std::string, std::string> hostKeys_;
  std::map<std::string, std::string> hostCertificates_;
  std::uint16_t port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace cvl
