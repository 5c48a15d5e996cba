/*
 * Holds what the SSH server fixtures share: a temporary directory, a throw-away account, a table
 * of public host keys and the loop that starts the server. A subclass generates its keys with
 * runTogether(), records them with setHostPublicKeyLine(), calls createAccount() and finally
 * launch(). The account getters dereference account_, so they need createAccount() first, and
 * knownHostsText() needs the recorded keys and the port that launch() chose.
 */
#include "CVLTestSupport/Peers/SSHTestServer.h"

#include <sstream>
#include <stdexcept>
#include <thread>

#include "CVLTestSupport/Peers/TestAccount.h"
#include "CVLTestSupport/Process/TestMachine.h"

namespace cvl {

namespace {

// Attempts count from 1, so losing the port for the eighth time is reported as an error.
constexpr int kLaunchAttempts = 8;

}  // namespace

SSHTestServer::SSHTestServer(const std::string& directoryPrefix, std::string logName)
    : directory_(directoryPrefix), logName_(std::move(logName)) {}

// The members are destroyed after this body, so the account and the directory still exist while
// the server is being stopped.
SSHTestServer::~SSHTestServer() { stop(); }

// Subclasses pair their own key lists with this one by index, so a change of order or length has
// to be made there too.
const std::vector<std::string>& SSHTestServer::hostKeyTypes() {
  static const std::vector<std::string> types = {"ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa"};
  return types;
}

const std::string& SSHTestServer::username() const { return account_->name(); }
const std::string& SSHTestServer::password() const { return account_->password(); }
const std::filesystem::path& SSHTestServer::homeDirectory() const { return account_->home(); }
uid_t SSHTestServer::uid() const { return account_->uid(); }
gid_t SSHTestServer::gid() const { return account_->gid(); }
// Gives -1 before launch() and after stop(). Check for it before calling kill(), which takes -1 as
// every process the caller may signal.
pid_t SSHTestServer::pid() const { return process_ ? process_->pid() : -1; }

// Splits on whitespace, so "ssh-rsa AAAA me@host" becomes "ssh-rsa AAAA". Words after the second
// are dropped.
std::string SSHTestServer::publicKeyLine(const std::string& text) {
  std::istringstream words(text);
  std::string algorithm;
  std::string base64;
  words >> algorithm >> base64;
  return algorithm + " " + base64;
}

void SSHTestServer::createAccount() { account_ = std::make_unique<TestAccount>(); }

void SSHTestServer::runTogether(const std::vector<std::vector<std::string>>& commands,
                                const std::string& logName) const {
  // Started together: RSA keys take the longest.
  std::vector<std::unique_ptr<ChildProcess>> processes;
  ChildProcess::Options quiet;
  quiet.stdoutMode = ChildProcess::Stream::null;
  quiet.stderrMode = ChildProcess::Stream::file;
  quiet.stderrFile = directory_ / logName;
  for (const auto& command : commands) processes.push_back(std::make_unique<ChildProcess>(command, quiet));
  // Waits in starting order, each wait with its own 60 seconds. The error names the command's last
  // argument, so callers do well to put the key file there.
  for (std::size_t i = 0; i < processes.size(); ++i) {
    if (processes[i]->wait(std::chrono::seconds(60)) != 0)
      throw std::runtime_error(commands[i][0] + " for " + commands[i].back() +
                               " failed: " + readTextFile(directory_ / logName));
  }
}

void SSHTestServer::setHostPublicKeyLine(const std::string& type, const std::string& line) {
  hostKeys_[type] = publicKeyLine(line);
}

void SSHTestServer::launch(const Launch& launch) {
  const std::filesystem::path logPath = directory_ / logName_;
  ChildProcess::Options options;
  options.stdoutMode = ChildProcess::Stream::null;
  options.stderrMode = ChildProcess::Stream::file;
  options.stderrFile = logPath;
  options.dieWithStartingThread = true;
  for (int attempt = 1;; ++attempt) {
    // Must be set before command() runs, because a subclass reads port() there to write its
    // configuration.
    port_ = freeLoopbackPort();
    const std::vector<std::string> command = launch.command();
    // The log carries over between attempts. If the first one left 400 bytes, the second searches
    // from byte 400 on and cannot mistake an old "port taken" line for its own.
    const std::size_t logStart = std::filesystem::exists(logPath) ? std::filesystem::file_size(logPath) : 0;
    process_ = std::make_unique<ChildProcess>(command, options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string attemptLog;
    bool exited = false;
    for (;;) {
      // The exit is sampled before the log is read. In the other order a server could write its
      // last line and exit in between, and the reason for its end would be missed.
      exited = process_->tryWait().has_value();
      attemptLog = readTextFile(logPath).substr(logStart);
      if (attemptLog.find(launch.listening) != std::string::npos || exited ||
          std::chrono::steady_clock::now() > deadline)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!exited && attemptLog.find(launch.listening) != std::string::npos) {
      // The log line shows only that the server claims to listen; the banner shows that this port
      // answers as SSH. A failure here throws without another attempt.
      std::optional<std::string> banner = loopbackBanner(port_, std::chrono::seconds(10));
      if (banner && banner->starts_with(launch.bannerPrefix) && process_->running()) return;
      attemptLog = readTextFile(logPath).substr(logStart);
      process_.reset();
      throw std::runtime_error(name() + " did not greet on port " + std::to_string(port_) + ": " +
                               attemptLog);
    }
    // Dropped before the retry or the throw, so pid() gives -1 after a failed start. Only an exit
    // with the port-taken message is retried; a timeout or another exit is final.
    process_.reset();
    // Someone took the port between choosing and binding it.
    if (exited && attemptLog.find(launch.portTaken) != std::string::npos && attempt < kLaunchAttempts)
      continue;
    throw std::runtime_error(name() + " did not start: " + attemptLog);
  }
}

std::string SSHTestServer::hostPublicKey(const std::string& type) const {
  auto found = hostKeys_.find(type);
  if (found == hostKeys_.end()) throw std::invalid_argument("no host key of type " + type);
  return found->second;
}

std::string SSHTestServer::knownHostsText() const {
  std::string pattern = "[";
  pattern.append(host()).append("]:").append(std::to_string(port_));
  std::string text;
  for (const std::string& type : hostKeyTypes()) {
    text.append(pattern).append(" ").append(hostPublicKey(type)).append("\n");
  }
  return text;
}

void SSHTestServer::writeKnownHosts(const std::filesystem::path& path) const {
  writeTextFile(path, knownHostsText());
}

void SSHTestServer::addAuthorizedKey(const std::string& line) {
  account_->writeFile(".ssh/authorized_keys", line + "\n", true);
}

std::string SSHTestServer::log() const { return readTextFile(directory_ / logName_); }

void SSHTestServer::stop() {
  // Makes a second call harmless, as when the destructor follows an explicit stop().
  if (!process_) return;
  // Connection handlers call setsid(), so the process group alone does not reach them.
  process_->killTree();
  process_.reset();
  // Comes after the server is gone, so that no new session can start while the account's processes
  // are being killed.
  if (account_) account_->killProcesses();
}

}  // namespace cvl
