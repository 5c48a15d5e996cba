#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "CVLTestSupport/Peers/SSHTestServer.h"

namespace cvl {

// A real OpenSSH sshd (SSHTestServer) with password, keyboard-interactive (PAM), public-key and
// certificate logins, TCP and agent forwarding and SFTP. Many instances may run at once, in one
// process or in several.
class SshdServer : public SSHTestServer {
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

  // Why the fixture cannot run here (not root, sshd missing), or nullopt when it can.
  static std::optional<std::string> skipReason();

  // Starts sshd and returns once it sends its banner. Throws std::runtime_error (with sshd's log)
  // when it cannot start.
  SshdServer();
  explicit SshdServer(Options options);

  std::string name() const override { return "sshd"; }

  // "ssh-ed25519-cert-v01@openssh.com AAAA…" for one of hostKeyTypes(), when host certificates
  // were asked for.
  std::string hostCertificate(const std::string& type) const;
  // Appends a CA public key line to the trusted user CA file; takes effect for the next login.
  void addTrustedUserCAKey(const std::string& line);

 private:
  std::string hostKeyPath(const std::string& keygenType) const;
  void generateHostKeys();
  void certifyHostKeys(const HostCertificate& certificate);
  void writeConfig() const;

  Options options_;
  std::map<std::string, std::string> hostCertificates_;
};

}  // namespace cvl
