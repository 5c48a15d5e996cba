#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "CVLTestSupport/Peers/XvfbServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"

namespace cvl {
namespace {

namespace fs = std::filesystem;

fs::path applicationPath() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "corvelssh";
}

// Whether the first terminal line holds more lit pixels than the cursor block at its start.
bool hasTextBeyondCursor(const QImage& image) {
  const QColor background = image.pixelColor(600, 300);
  for (int y = 20; y < 40 && y < image.height(); ++y) {
    for (int x = 16; x < 400 && x < image.width(); ++x) {
      if (image.pixelColor(x, y) != background) return true;
    }
  }
  return false;
}

class ApplicationTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(applicationPath())) GTEST_SKIP() << "the application is not built";
    fs::create_directories(folder / "runtime");
    fs::permissions(folder / "runtime", fs::perms::owner_all);
    startSessionBus();
  }

  // A session bus of its own, as a desktop session has one. Without any, each start would have
  // libdbus fork to launch one while the application's other threads run, and in the sanitized
  // build such a child can spin for good in the sanitizer's allocator before it execs.
  void startSessionBus() {
    ChildProcess::Options options;
    options.stdoutMode = ChildProcess::Stream::file;
    options.stdoutFile = folder / "bus-address";
    options.stderrMode = ChildProcess::Stream::null;
    options.dieWithStartingThread = true;
    bus = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                                 "--address=unix:path=" + (folder / "runtime" / "bus").string()},
        options);
    for (int attempt = 0; attempt < 200 && bus->running(); ++attempt) {
      busAddress = readTextFile(folder / "bus-address");
      if (const auto end = busAddress.find('\n'); end != std::string::npos) {
        busAddress.erase(end);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "dbus-daemon did not start";
  }

  ChildProcess::Options environment() const {
    ChildProcess::Options options;
    options.environment = {{"DISPLAY", server.display()},
                           {"HOME", (folder / "home").string()},
                           {"XDG_CONFIG_HOME", (folder / "config").string()},
                           {"XDG_DATA_HOME", (folder / "data").string()},
                           {"XDG_RUNTIME_DIR", (folder / "runtime").string()},
                           {"DBUS_SESSION_BUS_ADDRESS", busAddress},
                           {"SHELL", "/bin/sh"},
                           {"QT_QPA_PLATFORM", "xcb"},
                           {"WAYLAND_DISPLAY", std::nullopt}};
    options.stdoutMode = ChildProcess::Stream::null;
    // Kept for the failure message: what the application said before it ended.
    options.stderrMode = ChildProcess::Stream::file;
    options.stderrFile = folder / "application-errors.log";
    return options;
  }

  // The line of `xwininfo -tree` that names the main window, once it is mapped.
  std::string waitForWindow(ChildProcess& application) const {
    auto options = environment();
    for (int attempt = 0; attempt < 300 && application.running(); ++attempt) {
      auto tree = runCommand({"xwininfo", "-root", "-tree"}, {}, options).standardOutput;
      std::istringstream lines(tree);
      for (std::string line; std::getline(lines, line);) {
        if (line.find("\"CorvelSSH\"") != std::string::npos && line.find("1100x680") != std::string::npos)
          return line;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
  }

  TemporaryDirectory folder;
  XvfbServer server;
  std::unique_ptr<ChildProcess> bus;
  std::string busAddress;
};

TEST_F(ApplicationTest, StartsItsWindowAndHandsLaterStartsToIt) {
  ChildProcess first({applicationPath().string()}, environment());
  const auto window = waitForWindow(first);
  ASSERT_FALSE(window.empty()) << "no 1100x680 window titled CorvelSSH; the application said:\n"
                               << readTextFile(folder / "application-errors.log");
  EXPECT_TRUE(fs::exists(folder / "data" / "CorvelSSH" / "corvelssh.sqlite"));

  // Saved as the test's artifact.
  {
    ::setenv("DISPLAY", server.display().c_str(), 1);
    int argc = 3;
    char name[] = "screenshot", platform[] = "-platform", xcb[] = "xcb";
    char* argv[] = {name, platform, xcb, nullptr};
    QGuiApplication gui(argc, argv);
    // The window takes a moment to be drawn; grab until its text shows.
    QImage shot;
    for (int attempt = 0; attempt < 50; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
      if (hasTextBeyondCursor(shot)) break;
    }
    EXPECT_TRUE(shot.save("corvelssh-window.png"));
  }

  ChildProcess second({applicationPath().string(), "com.example.app:/oauth2redirect?code=1"}, environment());
  EXPECT_EQ(second.wait(std::chrono::seconds(60)), 0);
  EXPECT_TRUE(first.running());
  EXPECT_EQ(first.terminate(), 128 + SIGTERM);
}

}  // namespace
}  // namespace cvl
