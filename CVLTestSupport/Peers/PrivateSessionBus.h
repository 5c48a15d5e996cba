#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "CVLTestSupport/Process/ChildProcess.h"

namespace cvl {

// A dbus-daemon of its own: a session bus on the given socket that offers no service activation,
// so nothing else on the machine is started or prompted. Its configuration and its log go into
// `folder`.
class PrivateSessionBus {
 public:
  // Returns once the bus listens; `options` gives the daemon's environment. Throws
  // std::runtime_error.
  PrivateSessionBus(const std::filesystem::path& folder, const std::filesystem::path& socket,
                    ChildProcess::Options options);
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  static constexpr const char* kProgram = "/usr/bin/dbus-daemon";

  const std::string& address() const { return address_; }
  std::string log() const;

 private:
  std::filesystem::path log_;
  std::string address_;
  std::unique_ptr<ChildProcess> daemon_;
};

}  // namespace cvl
