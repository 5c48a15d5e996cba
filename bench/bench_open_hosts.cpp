// Opening 50 saved hosts at once against one sshd: the time until every shell has printed
// its first byte, beside 50 parallel `ssh -tt` runs, and the main thread's longest event
// delivery from the opening on, with the session column shown. Every delivery over 8 ms, or over
// 4 ms of CPU, is named by the job that ran in it (where it was posted from) or its receiver and event type,
// with its thread CPU time, its time runnable but waiting for a CPU, and its context switches
// beside the wall time: a long wall time with little CPU is waiting, on a run queue (preempted)
// or asleep.
#include <poll.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QWindow>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/Session/SessionColumn.h"
#include "CVLUI/tests/support/LibraryFixture.h"
#include "CVLUIModel/App/AppModel.h"
#include "CVLUIModel/App/HostOpening.h"
#include "CVLUIModel/Connection/ConnectFlow.h"
#include "CVLUIModel/Connection/ConnectPrompter.h"
#include "bench/JobOrigin.h"
#include "bench/OpenSSHClientOptions.h"
#include "bench/ThreadTimes.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int hostCount = 50;
constexpr const char* cipher = "aes128-ctr";

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// What the main thread did in one outermost event delivery: wall and thread CPU time, time
// runnable on a run queue, the times it slept and was preempted, and the origin of the job
// that ran in it.
struct Turn {
  double wall = 0;
  double cpu = 0;
  double runQueue = 0;
  long sleeps = 0;
  long preemptions = 0;
  // Of the CPU time, the part spent in the kernel, and the page faults taken.
  double system = 0;
  long faults = 0;
  std::string origin;
};

double milliseconds(const timeval& time) { return time.tv_sec * 1e3 + time.tv_usec / 1e3; }

double threadCPUMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The main thread's time waiting on a run queue so far.
double runQueueMilliseconds() { return std::chrono::duration<double, std::milli>(runQueueDelay()).count(); }

// Times every outermost event delivery of the main thread and keeps the long ones.
class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  static constexpr double longTurn = 8;
  // A turn this busy is kept too, whatever its wall time: on a loaded machine the wall time of a
  // busy turn depends on the other processes.
  static constexpr double busyTurn = 4;
  static inline Turn longest;
  // The turn that took the most CPU time: on a loaded machine the wall time includes waiting.
  static inline Turn busiest;
  static inline std::vector<Turn> longTurns;

  static void reset() {
    longest = {};
    busiest = {};
    longTurns.clear();
  }

  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_++ > 0) {
      const bool handled = QApplication::notify(receiver, event);
      --depth_;
      return handled;
    }
    currentJobOrigin.clear();
    // The receiver may be gone afterwards (a deferred delete).
    const char* receiverClass = receiver->metaObject()->className();
    const int eventType = event->type();
    const rusage usage = threadUsage();
    const double runQueue = runQueueMilliseconds();
    const double cpu = threadCPUMilliseconds();
    QElapsedTimer timer;
    timer.start();
    const bool handled = QApplication::notify(receiver, event);
    const double wall = timer.nsecsElapsed() / 1e6;
    const rusage after = threadUsage();
    Turn turn{wall,
              threadCPUMilliseconds() - cpu,
              runQueueMilliseconds() - runQueue,
              after.ru_nvcsw - usage.ru_nvcsw,
              after.ru_nivcsw - usage.ru_nivcsw,
              milliseconds(after.ru_stime) - milliseconds(usage.ru_stime),
              after.ru_minflt - usage.ru_minflt + after.ru_majflt - usage.ru_majflt,
              currentJobOrigin};
    if (turn.origin.empty()) {
      turn.origin = std::string(receiverClass) + " event " + std::to_string(eventType);
    }
    if (turn.wall > longest.wall) longest = turn;
    if (turn.cpu > busiest.cpu) busiest = turn;
    if (turn.wall > longTurn || turn.cpu > busyTurn) longTurns.push_back(turn);
    --depth_;
    return handled;
  }

 private:
  int depth_ = 0;
};

// Long or busy turns grouped by origin: count, the longest one's wall, CPU and run-queue time and
// its sleeps and preemptions, and the most CPU any of them took.
void printLongTurns() {
  struct Group {
    int count = 0;
    Turn longest;
    double mostCPU = 0;
  };
  std::map<std::string, Group> groups;
  for (const auto& turn : TimedApplication::longTurns) {
    auto& group = groups[turn.origin];
    ++group.count;
    if (turn.wall > group.longest.wall) group.longest = turn;
    group.mostCPU = std::max(group.mostCPU, turn.cpu);
  }
  for (const auto& [origin, group] : groups) {
    std::printf("  %3d turns over %.0f ms or %.0f ms CPU: longest %.1f ms wall, %.1f ms CPU, %.1f ms on a run "
                "queue, %ld sleeps, %ld preemptions, %.1f ms in the kernel, %ld page faults; most CPU %.1f ms: %s\n",
                group.count, TimedApplication::longTurn, TimedApplication::busyTurn, group.longest.wall,
                group.longest.cpu, group.longest.runQueue, group.longest.sleeps, group.longest.preemptions,
                group.longest.system, group.longest.faults, group.mostCPU, origin.c_str());
  }
}

struct OurRun {
  double allFirstBytes = 0;
  Turn opening;
  Turn longest;
  Turn busiest;
  double mainCPU = 0;
  int connected = 0;
};

OurRun ours(cvl::SshdServer& server, const std::string& privateKey, const std::string& publicLine) {
  cvl::testing::LibraryFixture library;
  const auto key = library.addKey("bench", privateKey, publicLine);
  std::vector<cvl::UUID> hosts;
  for (int i = 0; i < hostCount; ++i) {
    auto host = library.addHost("host " + std::to_string(i), server.host(), server.username(), server.port());
    host.keyID = key.id;
    hosts.push_back(library.save(host).id);
  }
  cvl::AppModel model(library.database, library.secrets, std::make_shared<cvl::LibSSH2Transport>(), nullptr);
  // The session column is shown as in the window: its tabs and panes follow the model.
  QMainWindow window;
  window.resize(1200, 800);
  window.setCentralWidget(new cvl::SessionColumn(model));
  window.show();
  // The window is on screen and painted before the opening, as it is when the user opens hosts.
  for (int wait = 0; wait < 400 && !(window.windowHandle() && window.windowHandle()->isExposed()); ++wait)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  for (int settle = 0; settle < 10; ++settle) QCoreApplication::processEvents();
  // Trust the test server's key for every host that asks.
  QObject::connect(&model, &cvl::AppModel::promptsChanged, &model, [&model] {
    for (const auto& prompt : std::vector(model.prompts())) {
      if (std::holds_alternative<cvl::HostKeyPrompt>(prompt.request)) {
        model.answerPrompt(prompt, cvl::HostKeyUserChoice::trust);
        return;
      }
    }
  }, Qt::QueuedConnection);

  OurRun run;
  // The hosts are opened from one posted job, as a click on "connect" with all of them selected
  // would, so that turn is measured too; the model opens them a few per turn.
  TimedApplication::reset();
  const auto start = Clock::now();
  const double startCPU = threadCPUMilliseconds();
  bool opened = false;
  cvl::MainExecutor::post([&] {
    cvl::openHosts(model, hosts);
    currentJobOrigin = "the opening call";
    opened = true;
  });
  while (!opened) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  run.opening = TimedApplication::longest;
  std::vector<std::shared_ptr<cvl::TerminalSession>> sessions;
  std::vector<bool> printed;
  const auto deadline = start + std::chrono::seconds(120);
  while (Clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (std::size_t i = sessions.size(); i < model.sessions().size(); ++i) sessions.push_back(model.sessions()[i]);
    printed.resize(sessions.size(), false);
    int done = 0;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
      // Only a connected session can have printed; reading the others' screens is wasted work.
      if (!printed[i] && sessions[i]->isConnected() && !sessions[i]->recentOutputText().empty()) printed[i] = true;
      if (printed[i] || sessions[i]->state().kind == cvl::TerminalSession::State::Case::ended) ++done;
    }
    if (done == hostCount) break;
  }
  run.allFirstBytes = millisecondsSince(start);
  run.mainCPU = threadCPUMilliseconds() - startCPU;
  run.connected = static_cast<int>(std::count(printed.begin(), printed.end(), true));
  run.longest = TimedApplication::longest;
  run.busiest = TimedApplication::busiest;
  for (const auto& session : sessions) model.closeSession(session);
  QCoreApplication::processEvents();
  return run;
}

double openssh(cvl::SshdServer& server, const std::string& keyPath, int& printed) {
  std::vector<std::unique_ptr<cvl::ChildProcess>> clients;
  cvl::ChildProcess::Options options;
  options.stdinMode = cvl::ChildProcess::Stream::pipe;
  options.stdoutMode = cvl::ChildProcess::Stream::pipe;
  const auto start = Clock::now();
  for (int i = 0; i < hostCount; ++i) {
    std::vector<std::string> argv{"ssh", "-tt"};
    for (const auto& option : opensshClientOptions(keyPath, cipher)) argv.push_back(option);
    for (const auto& option : {std::string("-p"), std::to_string(server.port()),
                               server.username() + "@" + server.host()})
      argv.push_back(option);
    clients.push_back(std::make_unique<cvl::ChildProcess>(argv, options));
  }
  std::vector<pollfd> fds;
  for (const auto& client : clients) fds.push_back({client->stdoutFd(), POLLIN, 0});
  printed = 0;
  while (printed < hostCount && millisecondsSince(start) < 120000) {
    if (::poll(fds.data(), fds.size(), 1000) <= 0) continue;
    for (auto& entry : fds) {
      if (entry.fd < 0 || !(entry.revents & (POLLIN | POLLHUP))) continue;
      char byte[4096];
      if (::read(entry.fd, byte, sizeof byte) > 0) ++printed;
      entry.fd = -1;
    }
  }
  const double elapsed = millisecondsSince(start);
  for (auto& client : clients) client->terminate();
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto reason = cvl::SshdServer::skipReason()) {
    std::printf("skipped: %s\n", reason->c_str());
    return 0;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  TimedApplication app(argc, argv);
  cvl::QtMainExecutor::install();
  cvl::MainExecutor::install(std::make_shared<TaggingExecutor>(cvl::MainExecutor::shared()));

  cvl::TemporaryDirectory directory;
  const std::string keyPath = (directory / "id_ed25519").string();
  cvl::runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", keyPath});
  const std::string privateKey = cvl::runCommand({"cat", keyPath}).standardOutput;
  const std::string publicLine = cvl::runCommand({"cat", keyPath + ".pub"}).standardOutput;
  cvl::SshdServer server;
  server.addAuthorizedKey(publicLine);

  std::printf("%d hosts opened at once, cipher %s, at most %zu in their handshake at once, until every shell "
              "printed its first byte\n",
              hostCount, cipher, cvl::ConnectFlow::sharedHandshakes()->capacity());
  // An argument sets the number of rounds (three unless told), e.g. one under a profiler.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  for (int round = 1; round <= rounds; ++round) {
    const OurRun our = ours(server, privateKey, publicLine);
    int theirPrinted = 0;
    const double their = openssh(server, keyPath, theirPrinted);
    std::printf("round %d: ours %.0f ms (%d shells), ssh -tt %.0f ms (%d shells), rate %.2f of OpenSSH's "
                "(target 1.00)\n",
                round, our.allFirstBytes, our.connected, their, theirPrinted, their / our.allFirstBytes);
    std::printf("  longest main-thread turn %.1f ms wall, %.1f ms CPU, %.1f ms on a run queue, %ld preemptions "
                "(target under 16 ms): %s; the opening turn %.1f ms wall, %.1f ms CPU; main thread CPU until the "
                "last shell printed %.0f ms\n",
                our.longest.wall, our.longest.cpu, our.longest.runQueue, our.longest.preemptions,
                our.longest.origin.c_str(), our.opening.wall, our.opening.cpu, our.mainCPU);
    std::printf("  the turn with the most main-thread CPU: %.1f ms CPU (%.1f ms in the kernel, %ld page faults), "
                "%.1f ms wall: %s\n",
                our.busiest.cpu, our.busiest.system, our.busiest.faults, our.busiest.wall,
                our.busiest.origin.c_str());
    printLongTurns();
  }
  return 0;
}
