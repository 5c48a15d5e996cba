/*
 * Starts openbox on an X display with a throw-away home and waits until it manages that display.
 * The sign is a file: openbox touches "ready" in that home as its startup command, and the
 * constructor polls for it while checking that the process still runs. home_ must stay declared
 * before process_, whose command line and environment are built from it.
 */
#include "CVLTestSupport/Peers/WindowManager.h"

#include <filesystem>
#include <stdexcept>
#include <thread>

namespace cvl {

namespace {

ChildProcess::Options managerOptions(const std::string& display, const TemporaryDirectory& home) {
  ChildProcess::Options options;
  options.environment = {{"DISPLAY", display},
                         {"HOME", home.path().string()},
                         {"XDG_CONFIG_HOME", (home / "config").string()},
                         {"XDG_CACHE_HOME", (home / "cache").string()},
                         {"SESSION_MANAGER", std::nullopt}};
  options.stdoutMode = ChildProcess::Stream::null;
  options.stderrMode = ChildProcess::Stream::null;
  return options;
}

}  // namespace

bool WindowManager::available() { return runCommand({"sh", "-c", "command -v openbox"}).exitCode == 0; }

WindowManager::WindowManager(const std::string& display, std::chrono::milliseconds timeout)
    : process_({"openbox", "--sm-disable", "--startup", "touch " + (home_ / "ready").string()},
               managerOptions(display, home_)) {
  // openbox runs the startup command once it has taken the display over.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!std::filesystem::exists(home_ / "ready")) {
    // Throwing destroys process_, already constructed by now, so openbox does not outlive the
    // failure.
    if (!process_.running()) throw std::runtime_error("openbox ended before it managed the display");
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("openbox did not start in time");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace cvl
