/*
 * Writes a bus configuration for one socket, runs dbus-daemon on it as a child process and blocks
 * until the daemon's own output shows that it listens. Both output streams go to one log file,
 * which serves as the readiness signal and as the text of the failure message. The destructor ends
 * the daemon together with its process tree.
 */
#include "CVLTestSupport/Peers/PrivateSessionBus.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {

namespace {

constexpr const char* kConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

PrivateSessionBus::PrivateSessionBus(const std::filesystem::path& folder, const std::filesystem::path& socket,
                                     ChildProcess::Options options)
    : log_(folder / "dbus-daemon.log"), address_("unix:path=" + socket.string()) {
  std::string config = kConfig;
  // The 8 is the length of "@SOCKET@". The path goes into the XML unescaped, so it must not
  // contain characters such as & or <.
  config.replace(config.find("@SOCKET@"), 8, socket.string());
  const auto configFile = folder / "bus.conf";
  writeTextFile(configFile, config);
  options.stdoutMode = ChildProcess::Stream::file;
  options.stdoutFile = log_;
  options.stderrMode = ChildProcess::Stream::file;
  options.stderrFile = log_;
  options.dieWithStartingThread = true;
  daemon_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{kProgram, "--config-file=" + configFile.string(), "--nofork", "--nopidfile",
                               "--print-address=1"},
      options);
  // The address is printed once the socket listens.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // A substring search is needed because dbus-daemon prints more after the path, such as a guid.
  while (log().find(address_) == std::string::npos) {
    // A daemon that has died ends the wait at once instead of using up the 30 seconds.
    if (!daemon_->running() || std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("dbus-daemon did not start: " + log());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

PrivateSessionBus::~PrivateSessionBus() { daemon_->killTree(); }

std::string PrivateSessionBus::log() const { return readTextFile(log_); }

}  // namespace cvl
