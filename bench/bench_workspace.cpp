// A workspace of sixteen panes, fifteen of them streaming `yes`-style output from local shells:
// the main thread's longest event-loop turn while they stream, and the time from a keystroke
// in the focused pane's shell to its echo moving the caret. Targets: under 16 ms and 30 ms.
// Without a display the figures come from an Xvfb started here.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QMainWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "CVLTerminal/LocalShell/LocalShell.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/Themes/TerminalTheme.h"
#include "CVLTerminal/View/CVLTerminalView.h"
#include "CVLTerminal/View/QtMainExecutor.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLUI/App/AppModel.h"
#include "CVLUI/Session/SessionColumn.h"

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

void runFor(std::chrono::milliseconds span) {
  const auto end = Clock::now() + span;
  while (Clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<cvl::ChildProcess> xvfb;
  if (qEnvironmentVariableIsEmpty("DISPLAY") && std::ifstream("/usr/bin/Xvfb")) {
    xvfb = std::make_unique<cvl::ChildProcess>(std::vector<std::string>{"Xvfb", ":88", "-nolisten", "tcp"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    qputenv("DISPLAY", ":88");
  }
  QApplication app(argc, argv);
  cvl::QtMainExecutor::install();
  cvl::AppModel model(cvl::AppDatabase::inMemoryDatabase(), nullptr, nullptr, nullptr);
  QMainWindow window;
  window.resize(1600, 1000);
  window.setCentralWidget(new cvl::SessionColumn(model));
  window.show();

  std::vector<std::shared_ptr<cvl::TerminalSession>> sessions;
  for (int i = 0; i < 16; ++i)
    sessions.push_back(
        std::make_shared<cvl::TerminalSession>("pane " + std::to_string(i), cvl::TerminalTheme::clearDark(), false));
  model.setSessions(sessions);
  // Four columns, each split into four rows.
  auto& manager = model.workspaces();
  for (int column = 1; column < 4; ++column)
    manager.move(sessions[column * 4]->id(), sessions[(column - 1) * 4]->id(), cvl::PaneEdge::trailing);
  for (int column = 0; column < 4; ++column)
    for (int row = 1; row < 4; ++row)
      manager.move(sessions[column * 4 + row]->id(), sessions[column * 4 + row - 1]->id(), cvl::PaneEdge::bottom);
  const auto& focused = sessions.front();
  model.setSelectedSessionID(focused->id());
  for (const auto& session : sessions) session->start(cvl::LocalShell::start("/bin/sh", 80, 24, {}));
  runFor(std::chrono::milliseconds(500));
  for (std::size_t i = 1; i < sessions.size(); ++i)
    sessions[i]->sendText("while :; do echo 'streaming output line of a busy pane'; done\n");

  // The longest stretch between the dispatcher waking up and going back to wait.
  Clock::time_point awake = Clock::now();
  Clock::duration longest{};
  auto* dispatcher = QAbstractEventDispatcher::instance();
  QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { awake = Clock::now(); });
  QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                   [&] { longest = std::max(longest, Clock::now() - awake); });
  runFor(std::chrono::seconds(1));
  longest = {};
  runFor(std::chrono::seconds(5));
  std::printf("16 panes, 15 streaming: longest main-thread turn %.1f ms (target < 16 ms)\n", milliseconds(longest));

  std::vector<double> echoes;
  auto* terminal = focused->terminalView();
  for (int i = 0; i < 30; ++i) {
    const auto before = terminal->caretFrame();
    const auto sent = Clock::now();
    focused->sendText("x");
    while (terminal->caretFrame() == before && Clock::now() - sent < std::chrono::seconds(2))
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    echoes.push_back(milliseconds(Clock::now() - sent));
    runFor(std::chrono::milliseconds(50));
  }
  std::sort(echoes.begin(), echoes.end());
  std::printf("keystroke to echo in the focused pane: median %.1f ms, worst %.1f ms (target < 30 ms)\n",
              echoes[echoes.size() / 2], echoes.back());

  for (const auto& session : sessions) session->close();
  runFor(std::chrono::milliseconds(200));
  delete window.takeCentralWidget();
  cvl::QtMainExecutor::closeAll();
  return 0;
}
