#include "CVLTestSupport/Peers/SshdServer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "CVLTestSupport/Peers/TestAccount.h"
#include "CVLTestSupport/Process/TestMachine.h"

namespace cvl {

namespace {

constexpr const char* kSshd = "/usr/sbin/sshd";
constexpr const char* kTrustedCAFile = "trusted_user_ca_keys";
constexpr int kLaunchAttempts = 8;

// ssh-keygen -t names, in the order of hostKeyTypes().
const std::vector<std::string> kKeygenTypes = {"ed25519", "ecdsa", "rsa"};

// The keyword of a config line, which sshd accepts as "Keyword value" or "Keyword=value".
std::string keyword(const std::string& line) {
  std::istringstream words(line.substr(0, line.find('=')));
  std::string word;
  words >> word;
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
  return word;
}

// "algorithm base64" from a public key or certificate file, without the comment.
std::string publicKeyLine(const std::filesystem::path& path) {
  std::istringstream words(readTextFile(path));
  std::string algorithm;
  std::string base64;
  words >> algorithm >> base64;
  return algorithm + " " + base64;
}

}  // namespace

std::string SshdServer::hostKeyPath(const std::string& keygenType) const {
  return (directory_ / ("ssh_host_" + keygenType + "_key")).string();
}

const std::vector<std::string>& SshdServer::hostKeyTypes() {
  static const std::vector<std::string> types = {"ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa"};
  return types;
}

std::optional<std::string> SshdServer::skipReason() {
  if (!isRoot()) return "sshd tests need root to create a test account";
  if (::access(kSshd, X_OK) != 0) return std::string(kSshd) + " is not installed";
  return std::nullopt;
}

SshdServer::SshdServer() : SshdServer(Options{}) {}

SshdServer::SshdServer(Options options) : options_(std::move(options)), directory_("cvl-sshd") {
  if (auto reason = skipReason()) throw std::runtime_error(*reason);
  // sshd's privilege separation directory; tmpfs /run starts without it.
  ::mkdir("/run/sshd", 0755);
  generateHostKeys();
  if (options_.hostCertificate) certifyHostKeys(*options_.hostCertificate);
  account_ = std::make_unique<TestAccount>();
  for (const std::string& line : options_.authorizedKeys) addAuthorizedKey(line);
  directory_.writeFile(kTrustedCAFile, "", std::filesystem::perms(0644));
  for (const std::string& line : options_.trustedUserCAKeys) addTrustedUserCAKey(line);
  launch();
}

SshdServer::~SshdServer() { stop(); }

const std::string& SshdServer::username() const { return account_->name(); }
const std::string& SshdServer::password() const { return account_->password(); }
const std::filesystem::path& SshdServer::homeDirectory() const { return account_->home(); }
uid_t SshdServer::uid() const { return account_->uid(); }
gid_t SshdServer::gid() const { return account_->gid(); }
pid_t SshdServer::pid() const { return process_ ? process_->pid() : -1; }

void SshdServer::generateHostKeys() {
  // Started together: the RSA key takes the longest.
  std::vector<std::unique_ptr<ChildProcess>> keygens;
  ChildProcess::Options quiet;
  quiet.stdoutMode = ChildProcess::Stream::null;
  quiet.stderrMode = ChildProcess::Stream::file;
  quiet.stderrFile = directory_ / "ssh-keygen.log";
  for (const std::string& type : kKeygenTypes)
    keygens.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{"ssh-keygen", "-q", "-t", type, "-N", "", "-C", "", "-f", hostKeyPath(type)},
        quiet));
  for (std::size_t i = 0; i < keygens.size(); ++i) {
    auto code = keygens[i]->wait(std::chrono::seconds(60));
    if (code != 0)
      throw std::runtime_error("ssh-keygen -t " + kKeygenTypes[i] +
                               " failed: " + readTextFile(directory_ / "ssh-keygen.log"));
    hostKeys_[hostKeyTypes()[i]] = publicKeyLine(hostKeyPath(kKeygenTypes[i]) + ".pub");
  }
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
    if (!certificate.validity.empty()) argv.insert(argv.end(), {"-V", certificate.validity});
    argv.push_back(key + ".pub");
    CommandResult sign = runCommand(argv);
    if (sign.exitCode != 0) throw std::runtime_error("signing the host key failed: " + sign.standardError);
    hostCertificates_[hostKeyTypes()[i]] = publicKeyLine(key + "-cert.pub");
  }
}

void SshdServer::writeConfig() const {
  std::vector<std::string> lines = {
      "ListenAddress 127.0.0.1:" + std::to_string(port_),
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
    if (const char* value = std::getenv(variable); value != nullptr && *value != '\0')
      lines.push_back(std::string(name) + " " + value);
  }
  for (const std::string& type : kKeygenTypes) {
    lines.insert(lines.begin() + 1, "HostKey " + hostKeyPath(type));
    if (options_.hostCertificate)
      lines.insert(lines.begin() + 1, "HostCertificate " + hostKeyPath(type) + "-cert.pub");
  }

  // sshd keeps the first value it reads, so overridden defaults are dropped; everything from the
  // first Match line on belongs to conditional blocks, which must come last.
  auto firstMatch = std::find_if(options_.configLines.begin(), options_.configLines.end(),
                                 [](const std::string& line) { return keyword(line) == "match"; });
  for (auto line = options_.configLines.begin(); line != firstMatch; ++line)
    std::erase_if(lines, [&](const std::string& existing) { return keyword(existing) == keyword(*line); });
  lines.insert(lines.end(), options_.configLines.begin(), options_.configLines.end());

  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  directory_.writeFile("sshd_config", text, std::filesystem::perms(0644));
}

void SshdServer::launch() {
  const std::filesystem::path logPath = directory_ / "sshd.log";
  ChildProcess::Options options;
  options.stdoutMode = ChildProcess::Stream::null;
  options.stderrMode = ChildProcess::Stream::file;
  options.stderrFile = logPath;
  options.dieWithStartingThread = true;
  for (int attempt = 1;; ++attempt) {
    port_ = freeLoopbackPort();
    writeConfig();
    const std::size_t logStart = std::filesystem::exists(logPath) ? std::filesystem::file_size(logPath) : 0;
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{kSshd, "-D", "-e", "-f", (directory_ / "sshd_config").string()}, options);
    const std::string listening = "Server listening on 127.0.0.1 port " + std::to_string(port_) + ".";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string attemptLog;
    bool exited = false;
    for (;;) {
      exited = process_->tryWait().has_value();
      attemptLog = readTextFile(logPath).substr(logStart);
      if (attemptLog.find(listening) != std::string::npos || exited ||
          std::chrono::steady_clock::now() > deadline)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!exited && attemptLog.find(listening) != std::string::npos) {
      std::optional<std::string> banner = loopbackBanner(port_, std::chrono::seconds(10));
      if (banner && banner->starts_with("SSH-2.0-") && process_->running()) return;
      attemptLog = readTextFile(logPath).substr(logStart);
      process_.reset();
      throw std::runtime_error("sshd did not greet on port " + std::to_string(port_) + ": " + attemptLog);
    }
    process_.reset();
    // Someone took the port between choosing and binding it.
    if (exited && attemptLog.find("Address already in use") != std::string::npos && attempt < kLaunchAttempts)
      continue;
    throw std::runtime_error("sshd did not start: " + attemptLog);
  }
}

std::string SshdServer::hostPublicKey(const std::string& type) const {
  auto found = hostKeys_.find(type);
  if (found == hostKeys_.end()) throw std::invalid_argument("no host key of type " + type);
  return found->second;
}

std::string SshdServer::hostCertificate(const std::string& type) const {
  auto found = hostCertificates_.find(type);
  if (found == hostCertificates_.end()) throw std::invalid_argument("no host certificate of type " + type);
  return found->second;
}

std::string SshdServer::knownHostsText() const {
  std::string text;
  for (const std::string& type : hostKeyTypes())
    text += "[" + host() + "]:" + std::to_string(port_) + " " + hostPublicKey(type) + "\n";
  return text;
}

void SshdServer::writeKnownHosts(const std::filesystem::path& path) const {
  writeTextFile(path, knownHostsText());
}

void SshdServer::addAuthorizedKey(const std::string& line) {
  account_->writeFile(".ssh/authorized_keys", line + "\n", true);
}

void SshdServer::addTrustedUserCAKey(const std::string& line) {
  appendTextFile(directory_ / kTrustedCAFile, line + "\n", std::filesystem::perms(0644));
}

std::string SshdServer::log() const { return readTextFile(directory_ / "sshd.log"); }

void SshdServer::stop() {
  if (!process_) return;
  // Connection handlers call setsid(), so the process group alone does not reach them.
  process_->killTree();
  process_.reset();
  account_->killProcesses();
}

}  // namespace cvl
