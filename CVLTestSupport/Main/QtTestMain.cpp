#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <exception>
#include <optional>

#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLTestSupport/Peers/WindowManager.h"
#include "CVLTestSupport/Peers/XvfbServer.h"

namespace {

// Screen tests show real windows: a private X server with a window manager, started before the
// application so that Qt connects to it.
struct PrivateScreen {
  std::optional<cvl::XvfbServer> server;
  std::optional<cvl::WindowManager> manager;

  void start() {
    server.emplace("1600x1000x24");
    manager.emplace(server->display());
    qputenv("DISPLAY", QByteArray::fromStdString(server->display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    // A stray session's settings and input method must not reach the windows.
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("QT_IM_MODULE");
  }
};

bool listingOnly(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (QByteArray(argv[i]) == "--gtest_list_tests") return true;
  }
  return false;
}

}  // namespace

// Widget tests need one QApplication for the whole run. Without a platform chosen
// (test discovery runs without the test's environment) they draw offscreen.
int main(int argc, char** argv) {
  PrivateScreen screen;
  if (!qEnvironmentVariableIsEmpty("CVL_TEST_SCREEN") && !listingOnly(argc, argv)) {
    if (!cvl::XvfbServer::available() || !cvl::WindowManager::available()) {
      std::fprintf(stderr, "screen tests need Xvfb and openbox (scripts/install-deps)\n");
      return 1;
    }
    try {
      screen.start();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "the private screen did not start: %s\n", error.what());
      return 1;
    }
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  int result = 0;
  {
    QApplication app(argc, argv);
    result = RUN_ALL_TESTS();
    // Workers still running post nothing to the application once it starts going.
    cvl::QtMainExecutor::closeAll();
  }
  return result;
}
