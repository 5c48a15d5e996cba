#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CVLTestSupport/Peers/PrivateSessionBus.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {

// A private session bus and an unlocked gnome-keyring (Secret Service only) under a temporary
// home. While it lives, DBUS_SESSION_BUS_ADDRESS of this process points at the private bus; the
// previous value comes back on destruction.
//
// The bus offers no service activation, so nothing else on the machine is started or prompted.
// GLib's shared session connection (libsecret's) keeps the address it first saw, and once the bus
// goes away it raises SIGTERM wherever GLib's main context runs (Qt's event loop on Linux): use one
// session for the whole test process there, or a connection with exit-on-close off.
class SecretServiceSession {
 public:
  // Password of the login keyring.
  static constexpr const char* kKeyringPassword = "cvl-test-keyring";

  // Why the fixture cannot run here (a program missing), or nullopt when it can.
  static std::optional<std::string> skipReason();

  // Returns once the login collection answers as the default one. Throws std::runtime_error.
  SecretServiceSession();
  ~SecretServiceSession();
  SecretServiceSession(const SecretServiceSession&) = delete;
  SecretServiceSession& operator=(const SecretServiceSession&) = delete;

  const std::string& busAddress() const { return busAddress_; }
  const std::filesystem::path& home() const { return home_; }
  // HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR and
  // DBUS_SESSION_BUS_ADDRESS of the session, for ChildProcess::Options::environment.
  const std::map<std::string, std::optional<std::string>>& environment() const { return environment_; }

  // Runs a program in the session's environment.
  CommandResult run(const std::vector<std::string>& argv, const std::string& stdinText = {}) const;

  // What gnome-keyring-daemon has written, for failure messages.
  std::string log() const;

 private:
  void startBus();
  void startKeyring();

  TemporaryDirectory directory_;
  std::filesystem::path home_;
  std::string busAddress_;
  std::map<std::string, std::optional<std::string>> environment_;
  std::optional<std::string> previousAddress_;
  std::unique_ptr<PrivateSessionBus> bus_;
  std::unique_ptr<ChildProcess> keyring_;
};

}  // namespace cvl
