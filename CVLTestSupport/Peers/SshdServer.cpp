/*
 * Prepares what an OpenSSH server needs in the fixture's directory and hands the start to
 * SSHTestServer::launch(). Host keys come first, then their optional certificates, the account and
 * its authorized keys, and the file of trusted CAs; the configuration refers to all of these. It
 * is written inside the launch callback, because each attempt may use another port. ssh-keygen's
 * type names and hostKeyTypes() are matched by index throughout.
 */
#include "CVLTestSupport/Peers/SshdServer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "CVLTestSupport/Peers/TestAccount.h"
#include "CVLTestSupport/Process/MissingPackage.h"
#include "CVLTestSupport/Process/TestMachine.h"

namespace cvl {

namespace {

constexpr const char* kSshd = "/usr/sbin/sshd";
constexpr const char* kTrustedCAFile = "trusted_user_ca_keys";

// ssh-keygen -t names, in the order of hostKeyTypes().
const std::vector<std::string> kKeygenTypes = {"ed25519", "ecdsa", "rsa"};

// The keyword of a config line, which sshd accepts as "Keyword value" or "Keyword=value".
std::string keyword(const std::string& line) {
  // "MaxSessions=64" and "maxsessions 64" both give "maxsessions". Without an equals sign find()
  // returns npos and the whole line is kept; lower case is needed because sshd ignores case in
  // keywords.
  std::istringstream words(line.substr(0, line.find('=')));
  std::string word;
  words >> word;
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
  return word;
}

}  // namespace

// ssh-keygen adds ".pub" to this path for the public key and "-cert.pub" for the certificate, and
// the other methods build those names the same way.
std::string SshdServer::hostKeyPath(const std::string& keygenType) const {
  return (directory_ / ("ssh_host_" + keygenType + "_key")).string();
}

std::optional<std::string> SshdServer::skipReason() {
  if (!isRoot()) return "sshd tests need root to create a test account";
  if (::access(kSshd, X_OK) != 0)
    return missingPackage("openssh-server", std::string(kSshd) + " is not installed");
  return std::nullopt;
}

SshdServer::SshdServer() : SshdServer(Options{}) {}

SshdServer::SshdServer(Options options)
    : SSHTestServer("cvl-sshd", "sshd.log"), options_(std::move(options)) {
  // Comes before the steps that change the machine, so a missing requirement creates neither keys
  // nor an account.
  if (auto reason = skipReason()) throw std::runtime_error(*reason);
  // sshd's privilege separation directory; tmpfs /run starts without it.
  ::mkdir("/run/sshd", 0755);
  generateHostKeys();
  if (options_.hostCertificate) certifyHostKeys(*options_.hostCertificate);
  createAccount();
  for (const std::string& line : options_.authorizedKeys) addAuthorizedKey(line);
  // Created even when no CA is given, since the configuration names it in every case and keys can
  // be added while sshd runs.
  directory_.writeFile(kTrustedCAFile, "", std::filesystem::perms(0644));
  for (const std::string& line : options_.trustedUserCAKeys) addTrustedUserCAKey(line);
  // With -D sshd stays in the foreground, so the child process is the listener itself; with -e it
  // logs to stderr, where launch() looks for the two messages below.
  launch({[this] {
            writeConfig();
            return std::vector<std::string>{kSshd, "-D", "-e", "-f", (directory_ / "sshd_config").string()};
          },
          "Server listening on 127.0.0.1 port ", "Address already in use"});
}

void SshdServer::generateHostKeys() {
  std::vector<std::vector<std::string>> commands;
  // The empty -N means no passphrase and keeps ssh-keygen from prompting for one. The path comes
  // last because runTogether() names the last argument in its error.
  for (const std::string& type : kKeygenTypes)
    commands.push_back({"ssh-keygen", "-q", "-t", type, "-N", "", "-C", "", "-f", hostKeyPath(type)});
  runTogether(commands, "ssh-keygen.log");
  for (std::size_t i = 0; i < kKeygenTypes.size(); ++i)
    setHostPublicKeyLine(hostKeyTypes()[i], readTextFile(hostKeyPath(kKeygenTypes[i]) + ".pub"));
}

void SshdServer::certifyHostKeys(const HostCertificate& certificate) {
  std::string principals;
  for (const std::string& principal : certificate.principals)
    principals += (principals.empty() ? "" : ",") + principal;
  for (std::size_t i = 0; i < kKeygenTypes.size(); ++i) {
    const std::string key = hostKeyPath(kKeygenTypes[i]);
    std::vector<std::string> argv = {
        "ssh-keygen",    "-q", "-s",      certificate.authorityKey.string(), "-h", "-I",
        "cvl-test-host", "-n", principals};
    // Without -V the certificate has no time limit. The public key file must follow the options,
    // so it is added afterwards.
    if (!certificate.validity.empty()) argv.insert(argv.end(), {"-V", certificate.validity});
    argv.push_back(key + ".pub");
    CommandResult sign = runCommand(argv);
    if (sign.exitCode != 0) throw std::runtime_error("signing the host key failed: " + sign.standardError);
    // For rsa the signed file is ssh_host_rsa_key-cert.pub, next to the key. Only algorithm and
    // base64 are kept, as for the plain host keys.
    hostCertificates_[hostKeyTypes()[i]] = publicKeyLine(readTextFile(key + "-cert.pub"));
  }
}

void SshdServer::writeConfig() const {
  // ListenAddress has to stay the first entry, since the host key lines below are inserted at
  // position 1.
  std::vector<std::string> lines = {
      "ListenAddress 127.0.0.1:" + std::to_string(port()),
      "PidFile none",
      "UsePAM yes",
      "PasswordAuthentication yes",
      "KbdInteractiveAuthentication yes",
      "PubkeyAuthentication yes",
      "PermitRootLogin no",
      "AllowUsers " + account_->name(),
      "AuthorizedKeysFile .ssh/authorized_keys",
      "TrustedUserCAKeys " + (directory_ / kTrustedCAFile).string(),
      "AllowTcpForwarding yes",
      "AllowAgentForwarding yes",
      "AllowStreamLocalForwarding yes",
      "X11Forwarding no",
      "PermitTTY yes",
      "PrintMotd no",
      "PrintLastLog no",
      "UseDNS no",
      "StrictModes yes",
      "MaxStartups 100",
      "MaxSessions 64",
      "MaxAuthTries 10",
      "LoginGraceTime 60",
      "LogLevel VERBOSE",
      "Subsystem sftp internal-sftp",
  };
  // A test run can pin the transport for every server it starts (one run per cipher).
  for (const auto& [variable, name] : {std::pair{"CVL_SSHD_CIPHERS", "Ciphers"}, {"CVL_SSHD_MACS", "MACs"}}) {
    // A variable that is set but empty counts as unset; it would otherwise produce a keyword
    // without a value.
    if (const char* value = std::getenv(variable); value != nullptr && *value != '\0')
      lines.push_back(std::string(name) + " " + value);
  }
  for (const std::string& type : kKeygenTypes) {
    // Inserting at position 1 reverses the order: the file lists rsa, ecdsa, ed25519, each
    // certificate above its key. These lines count as defaults, so a HostKey line in configLines
    // replaces all three.
    lines.insert(lines.begin() + 1, "HostKey " + hostKeyPath(type));
    if (options_.hostCertificate)
      lines.insert(lines.begin() + 1, "HostCertificate " + hostKeyPath(type) + "-cert.pub");
  }

  // sshd keeps the first value it reads, so overridden defaults are dropped; everything from the
  // first Match line on belongs to conditional blocks, which must come last.
  auto firstMatch = std::find_if(options_.configLines.begin(), options_.configLines.end(),
                                 [](const std::string& line) { return keyword(line) == "match"; });
  // With "Ciphers aes128-ctr", "Match User a", "MaxSessions 1", only Ciphers displaces a default;
  // the MaxSessions line is conditional, so the general 64 stays. Only defaults are erased, so
  // configLines may repeat a keyword such as HostKey.
  for (auto line = options_.configLines.begin(); line != firstMatch; ++line)
    std::erase_if(lines, [&](const std::string& existing) { return keyword(existing) == keyword(*line); });
  // Appended whole and in the given order, which keeps each Match block together at the end.
  lines.insert(lines.end(), options_.configLines.begin(), options_.configLines.end());

  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  directory_.writeFile("sshd_config", text, std::filesystem::perms(0644));
}

// Throws for every type when no host certificate was requested, since the map is then empty.
std::string SshdServer::hostCertificate(const std::string& type) const {
  auto found = hostCertificates_.find(type);
  if (found == hostCertificates_.end()) throw std::invalid_argument("no host certificate of type " + type);
  return found->second;
}

// Adds the newline itself, so pass the line without one.
void SshdServer::addTrustedUserCAKey(const std::string& line) {
  appendTextFile(directory_ / kTrustedCAFile, line + "\n", std::filesystem::perms(0644));
}

}  // namespace cvl
