// Start of the main window over a library of 10,000 hosts: from the model's start-up to the
// first painted window, and until the library holds every host; then the resident memory of
// the idle window with one local session, by kind, and the heap in use. `xterm -e true` gives
// the floor: its start-to-exit time and the resident memory of an idle xterm. Without a
// display the figures come from an Xvfb started here, so both run on the same server.
#include <malloc.h>

#include <QApplication>
#include <QEventLoop>
#include <QMainWindow>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLTerminal/LocalShell/LocalShell.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/Themes/TerminalTheme.h"
#include "CVLTestSupport/Peers/XvfbServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUIModel/App/AppModel.h"
#include "bench/HostLibrary.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kHosts = 10000;

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

double statusMiB(const std::string& path, const std::string& field) {
  std::ifstream status(path);
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1)) / 1024;
  }
  return 0;
}

// Notes the first paint of a widget.
struct FirstPaint : QObject {
  std::optional<Clock::time_point> at;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !at) at = Clock::now();
    return false;
  }
};

// Runs an event loop, as the application does, so deferred deletions happen too.
void runUntil(const std::function<bool()>& done) {
  if (done()) return;
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(5);
  loop.exec();
}

void xtermFloor() {
  const auto start = Clock::now();
  const auto result = cvl::runCommand({"xterm", "-e", "true"});
  if (result.exitCode != 0) {
    std::printf("xterm -e true: failed (%s)\n", result.standardError.c_str());
    return;
  }
  std::printf("xterm -e true, start to exit: %.1f ms\n", milliseconds(Clock::now() - start));
  cvl::ChildProcess idle({"xterm", "-e", "sleep", "3"});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  std::printf("xterm idle resident memory: %.1f MiB\n",
              statusMiB("/proc/" + std::to_string(idle.pid()) + "/status", "VmRSS"));
  idle.wait(std::chrono::seconds(5));
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<cvl::XvfbServer> xvfb;
  if (qEnvironmentVariableIsEmpty("DISPLAY") && cvl::XvfbServer::available()) {
    // Xvfb's own default screen.
    xvfb.emplace("1280x1024x24");
    qputenv("DISPLAY", xvfb->display().c_str());
  }
  const bool haveXterm = std::ifstream("/usr/bin/xterm").good() && !qEnvironmentVariableIsEmpty("DISPLAY");

  cvl::TemporaryDirectory folder("cvl-bench-window");
  const auto databaseFile = folder / "library.sqlite";
  {
    auto database = cvl::AppDatabase::openDatabase(databaseFile);
    fillHostLibrary(database, kHosts);
  }

  const auto start = Clock::now();
  QApplication app(argc, argv);
  cvl::QtMainExecutor::install();
  cvl::AppModel::Startup startup{{folder.path(), [&] { return folder / "data"; }, false},
                                 std::make_shared<cvl::UserDefaults>(folder / "preferences.json"),
                                 [&] { return databaseFile; },
                                 "com.corvelssh.bench",
                                 {}};
  auto model = cvl::AppModel::start(startup);
  QMainWindow window;
  window.resize(1100, 680);
  FirstPaint paint;
  auto* root = new cvl::RootView(*model);
  window.setCentralWidget(root);
  root->installEventFilter(&paint);
  window.show();
  runUntil([&] { return paint.at.has_value(); });
  std::printf("start to first painted main window (%d hosts): %.1f ms\n", kHosts,
              milliseconds(*paint.at - start));
  runUntil([&] { return model->library().hosts.size() == kHosts; });
  std::printf("start to library loaded (%d hosts): %.1f ms\n", kHosts, milliseconds(Clock::now() - start));

  auto session = std::make_shared<cvl::TerminalSession>("Local", cvl::TerminalTheme::clearDark(), false);
  model->setSessions({session});
  model->setSelectedSessionID(session->id());
  session->start(cvl::LocalShell::start("/bin/sh", 80, 24, {}));
  const auto idleUntil = Clock::now() + std::chrono::seconds(2);
  runUntil([&] { return Clock::now() > idleUntil; });
  std::printf("idle resident memory, one local session: %.1f MiB (anonymous %.1f, files %.1f, shared %.1f)\n",
              statusMiB("/proc/self/status", "VmRSS"), statusMiB("/proc/self/status", "RssAnon"),
              statusMiB("/proc/self/status", "RssFile"), statusMiB("/proc/self/status", "RssShmem"));
  const auto heap = mallinfo2();
  std::printf("  malloc heap: %.1f MiB in use, %.1f MiB free but held\n",
              double(heap.uordblks + heap.hblkhd) / (1 << 20), double(heap.fordblks) / (1 << 20));
  session->close();

  if (haveXterm)
    xtermFloor();
  else
    std::printf("xterm floor: not measured (no xterm or no display)\n");
  delete window.takeCentralWidget();
  cvl::QtMainExecutor::closeAll();
  return 0;
}
