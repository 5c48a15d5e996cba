/*
 * Builds a temporary home, starts a private bus and an unlocked gnome-keyring on it, and then
 * points this process's DBUS_SESSION_BUS_ADDRESS at that bus. environment_ is filled before
 * anything starts, since the bus, the keyring and the programs started through run() take it as
 * their environment; run() also carries the readiness probe. On destruction the variable is
 * restored and the keyring killed first, and the members then go in reverse order, so the bus
 * outlives the keyring and the directory outlives both.
 */
#include "CVLTestSupport/Peers/SecretServiceSession.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "CVLTestSupport/Process/MissingPackage.h"

namespace cvl {

namespace {

// The order matters: entry i belongs to kPackages[i], and startKeyring() uses indexes 1 and 2.
const std::vector<std::string> kPrograms = {PrivateSessionBus::kProgram, "/usr/bin/gnome-keyring-daemon",
                                            "/usr/bin/dbus-send"};
// The package of each program.
const std::vector<std::string> kPackages = {"dbus-daemon", "gnome-keyring", "dbus-bin"};

}  // namespace

std::optional<std::string> SecretServiceSession::skipReason() {
  // Stops at the first program that cannot be executed, so one missing package is reported at a
  // time.
  for (std::size_t i = 0; i < kPrograms.size(); ++i)
    if (::access(kPrograms[i].c_str(), X_OK) != 0)
      return missingPackage(kPackages[i], kPrograms[i] + " is not installed");
  return std::nullopt;
}

SecretServiceSession::SecretServiceSession() : directory_("cvl-keyring"), home_(directory_ / "home") {
  // Repeats the check for callers that did not ask first, so they get the name of the missing
  // program.
  if (auto reason = skipReason()) throw std::runtime_error(*reason);
  const std::filesystem::path runtime = directory_ / "runtime";
  for (const std::filesystem::path& folder :
       {home_, directory_ / "data", directory_ / "config", directory_ / "cache", runtime}) {
    std::filesystem::create_directories(folder);
    // owner_all is mode 0700, which the XDG rules demand of a runtime directory. The umask alone
    // could leave it open to others.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  }
  // Has to equal the address that PrivateSessionBus derives from the same socket path in
  // startBus().
  busAddress_ = "unix:path=" + (runtime / "bus").string();
  environment_ = {{"HOME", home_.string()},
                  {"XDG_DATA_HOME", (directory_ / "data").string()},
                  {"XDG_CONFIG_HOME", (directory_ / "config").string()},
                  {"XDG_CACHE_HOME", (directory_ / "cache").string()},
                  {"XDG_RUNTIME_DIR", runtime.string()},
                  {"DBUS_SESSION_BUS_ADDRESS", busAddress_}};
  startBus();
  startKeyring();
  // Done only after both daemons run: if one fails to start, the constructor throws, no destructor
  // runs and the process environment is still unchanged. setenv() is not synchronised with
  // getenv() in other threads, so create the session before those run.
  if (const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previousAddress_ = previous;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
}

SecretServiceSession::~SecretServiceSession() {
  // No saved value means the variable was not set before, which differs from set but empty, so it
  // is removed.
  if (previousAddress_)
    ::setenv("DBUS_SESSION_BUS_ADDRESS", previousAddress_->c_str(), 1);
  else
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  keyring_->killTree();
}

void SecretServiceSession::startBus() {
  ChildProcess::Options options;
  options.environment = environment_;
  bus_ = std::make_unique<PrivateSessionBus>(directory_.path(), directory_ / "runtime" / "bus", options);
}

void SecretServiceSession::startKeyring() {
  ChildProcess::Options options;
  options.environment = environment_;
  options.stdinMode = ChildProcess::Stream::pipe;
  options.stdoutMode = ChildProcess::Stream::file;
  options.stdoutFile = directory_ / "gnome-keyring.log";
  options.stderrMode = ChildProcess::Stream::file;
  options.stderrFile = directory_ / "gnome-keyring.log";
  options.dieWithStartingThread = true;
  // --unlock reads the login keyring's password from stdin up to end of file and creates the
  // keyring with it; an empty password leaves no login keyring.
  keyring_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{kPrograms[1], "--foreground", "--unlock", "--components=secrets"}, options);
  // The write has to come before the close, whose end of file lets the daemon go on.
  keyring_->writeStdin(kKeyringPassword);
  keyring_->closeStdin();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    // Early probes may fail because the service has not claimed its name yet. Without a default
    // collection ReadAlias still succeeds and returns "/", so the exit code is not enough and the
    // reply must contain a collection path.
    CommandResult alias =
        run({kPrograms[2], "--session", "--print-reply", "--dest=org.freedesktop.secrets",
             "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.ReadAlias", "string:default"});
    if (alias.exitCode == 0 &&
        alias.standardOutput.find("/org/freedesktop/secrets/collection/") != std::string::npos)
      return;
    // The message includes the last probe's error, which helps when the daemon runs but does not
    // answer.
    if (!keyring_->running() || std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("gnome-keyring-daemon did not start: " + log() + alias.standardError);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Callers have to look at exitCode themselves, as the probe in startKeyring() does.
CommandResult SecretServiceSession::run(const std::vector<std::string>& argv,
                                        const std::string& stdinText) const {
  ChildProcess::Options options;
  options.environment = environment_;
  return runCommand(argv, stdinText, options);
}

std::string SecretServiceSession::log() const { return readTextFile(directory_ / "gnome-keyring.log"); }

}  // namespace cvl
