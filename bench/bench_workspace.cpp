// A workspace of sixteen equal panes in four rows and four columns, fifteen of them streaming `yes`-style
// output from local shells: the main thread's longest event-loop turn while they stream, and the time from a
// keystroke in the focused pane to its echo on screen. Targets: under 16 ms and 30 ms. The first second of
// streaming, while every pane's output first piles up behind its shell, is timed on its own, before the five
// steady seconds that follow it. A turn is one pass of the event dispatcher: from the first event it delivers
// after it last looked for more events, to the moment it looks again. Every top-level event delivery is timed
// through QApplication::notify, so the figures cover posted jobs, timers, input and paints alike.
// Each turn over 8 ms is listed with the main thread's CPU time in it, its time waiting on a run
// queue, its sleeps and preemptions, its page faults, and what its longest delivery ran: wall time
// that is neither CPU nor run-queue wait nor sleep is time the machine itself took away (steal).
// Each long turn also shows how much of it went to paints and to feeding terminals, how many timers
// fired in it, and the wall-clock time it began, to be set beside a per-second steal log; and each
// terminal's paint in it, with the pixels it painted and how its CPU time per pixel compares with
// the usual one.
// The panes stream one line over and over; with the argument `varied` every line is numbered.
// Without a display the figures come from an Xvfb started here, with a screen the window fits in.
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPaintEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "CVLBase/Concurrency/Executor.h"
#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLTerminal/LocalShell/LocalShell.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/Themes/TerminalTheme.h"
#include "CVLTerminal/View/CVLTerminalView.h"
#include "CVLTestSupport/Peers/XvfbServer.h"
#include "CVLUI/Session/SessionColumn.h"
#include "CVLUIModel/App/AppModel.h"
#include "JobOrigin.h"
#include "ThreadTimes.h"

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// What one pass of the dispatcher did.
struct Turn {
  Clock::time_point start;
  Clock::duration length{};
  // What the main thread spent on the CPU in it: the turn's own work, without waiting for a CPU.
  std::chrono::nanoseconds cpu{};
  std::size_t deliveries = 0;
  std::size_t bytesFed = 0;
  std::size_t paints = 0;
  // Each terminal's paint in the turn: its wall time, the pixels it was asked to paint and whether
  // it had the focus.
  struct TerminalPaint {
    Clock::duration time{};
    std::chrono::nanoseconds cpu{};
    long long pixels = 0;
    bool focused = false;
  };
  std::vector<TerminalPaint> terminalPaintList;
  std::size_t timers = 0;
  // Wall time of the turn's top-level deliveries that painted (window repaints) and that fed
  // terminals (the feed scheduler's jobs).
  Clock::duration paintTime{};
  Clock::duration feedTime{};
  std::chrono::system_clock::time_point wallStart;
  // Context switches of the main thread in the turn: voluntary (it slept) and involuntary
  // (it was preempted), and the page faults it took.
  long sleeps = 0;
  long preemptions = 0;
  long minorFaults = 0;
  long majorFaults = 0;
  // Time the main thread spent runnable but waiting for a CPU.
  std::chrono::nanoseconds runDelay{};
  // The turn's longest delivery: its wall and CPU time and what it ran.
  Clock::duration longestDelivery{};
  std::chrono::nanoseconds longestDeliveryCpu{};
  std::string origin;
};

// Times every top-level delivery and groups them into dispatcher passes.
class BenchApplication final : public QApplication {
 public:
  using QApplication::QApplication;

  bool notify(QObject* receiver, QEvent* event) override {
    if (depth_ > 0 || !watching_) {
      const bool paint = event->type() == QEvent::Paint;
      const bool terminal = watching_ && paint && receiver->inherits("cvl::TerminalEngineView");
      if (watching_ && paint) ++current_.paints;
      Turn::TerminalPaint painted;
      if (terminal) {
        for (const QRect& area : static_cast<QPaintEvent*>(event)->region())
          painted.pixels += static_cast<long long>(area.width()) * area.height();
        painted.focused = static_cast<QWidget*>(receiver)->hasFocus();
      }
      const auto paintStart = terminal ? Clock::now() : Clock::time_point{};
      const auto paintCpuStart = terminal ? threadCpu() : std::chrono::nanoseconds{};
      ++depth_;
      const bool handled = QApplication::notify(receiver, event);
      --depth_;
      if (terminal) {
        painted.time = Clock::now() - paintStart;
        painted.cpu = threadCpu() - paintCpuStart;
        current_.terminalPaintList.push_back(painted);
      }
      if (paint && afterPaint) afterPaint(receiver);
      return handled;
    }
    const auto start = Clock::now();
    const auto cpuStart = threadCpu();
    if (!inTurn_) {
      inTurn_ = true;
      turnStart_ = start;
      current_.wallStart = std::chrono::system_clock::now();
      turnCpuStart_ = cpuStart;
      turnUsageStart_ = threadUsage();
      turnRunDelayStart_ = runQueueDelay();
    }
    if (event->type() == QEvent::Paint) ++current_.paints;
    if (event->type() == QEvent::Timer) ++current_.timers;
    const std::size_t paintsBefore = current_.paints;
    // The receiver may be gone afterwards (a deferred delete).
    const char* receiverClass = receiver->metaObject()->className();
    const int eventType = event->type();
    currentJobOrigin.clear();
    ++depth_;
    const bool handled = QApplication::notify(receiver, event);
    --depth_;
    const auto spent = Clock::now() - start;
    ++current_.deliveries;
    if (current_.paints != paintsBefore) current_.paintTime += spent;
    if (currentJobOrigin.find("TerminalFeedScheduler") != std::string::npos) current_.feedTime += spent;
    if (spent > current_.longestDelivery) {
      current_.longestDelivery = spent;
      current_.longestDeliveryCpu = threadCpu() - cpuStart;
      current_.origin = currentJobOrigin.empty() ? describe(receiverClass, eventType) : currentJobOrigin;
    }
    if (spent > longestDelivery_) {
      longestDelivery_ = spent;
      longestDeliveryKind_ = current_.origin;
    }
    return handled;
  }

  // Called once a widget has painted.
  std::function<void(QObject*)> afterPaint;

  // Called whenever the dispatcher looks for events again.
  void endTurn() {
    if (!inTurn_) return;
    inTurn_ = false;
    current_.start = turnStart_;
    current_.length = Clock::now() - turnStart_;
    current_.runDelay = runQueueDelay() - turnRunDelayStart_;
    current_.cpu = threadCpu() - turnCpuStart_;
    const rusage usage = threadUsage();
    current_.sleeps = usage.ru_nvcsw - turnUsageStart_.ru_nvcsw;
    current_.preemptions = usage.ru_nivcsw - turnUsageStart_.ru_nivcsw;
    current_.minorFaults = usage.ru_minflt - turnUsageStart_.ru_minflt;
    current_.majorFaults = usage.ru_majflt - turnUsageStart_.ru_majflt;
    if (watching_) turns_.push_back(current_);
    current_ = {};
  }

  void addFed(std::size_t bytes) {
    if (watching_) current_.bytesFed += bytes;
  }

  void watch(bool on) {
    endTurn();
    watching_ = on;
  }
  void reset() {
    turns_.clear();
    longestDelivery_ = {};
    longestDeliveryKind_.clear();
  }
  const std::vector<Turn>& turns() const { return turns_; }
  Clock::duration longestDelivery() const { return longestDelivery_; }
  const std::string& longestDeliveryKind() const { return longestDeliveryKind_; }

 private:
  static std::chrono::nanoseconds threadCpu() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  }
  static std::string describe(const char* receiverClass, int eventType) {
    return std::string(receiverClass) + " event " + std::to_string(eventType);
  }

  int depth_ = 0;
  bool watching_ = false;
  bool inTurn_ = false;
  Clock::time_point turnStart_;
  std::chrono::nanoseconds turnCpuStart_{};
  rusage turnUsageStart_{};
  std::chrono::nanoseconds turnRunDelayStart_{};
  Turn current_;
  std::vector<Turn> turns_;
  Clock::duration longestDelivery_{};
  std::string longestDeliveryKind_;
};

// Counts the bytes each session feeds its terminal.
class CountingTap final : public cvl::TerminalOutputTap {
 public:
  explicit CountingTap(BenchApplication& app) : app_(app) {}
  void record(cvl::ByteView chunk) override {
    app_.addFed(chunk.size());
    total += chunk.size();
    if (afterFeed) afterFeed();
  }
  std::function<void()> afterFeed;
  void finish() override {}
  std::size_t total = 0;

 private:
  BenchApplication& app_;
};

// Runs the real event loop, which waits when there is nothing to do.
void runFor(std::chrono::milliseconds span) {
  QEventLoop loop;
  QTimer::singleShot(span, &loop, &QEventLoop::quit);
  loop.exec();
}

template <typename T>
T percentile(std::vector<T> values, double share) {
  if (values.empty()) return T{};
  std::sort(values.begin(), values.end());
  const auto index = std::min(values.size() - 1, static_cast<std::size_t>(share * double(values.size())));
  return values[index];
}

// The turns over `longTurn`, longest first: wall and CPU time, how often the main thread slept
// and was preempted, its page faults, and what the turn's longest delivery ran.
void printLongTurns(const std::vector<Turn>& turns, Clock::time_point since) {
  constexpr double longTurn = 8;
  constexpr std::size_t shown = 12;
  std::vector<const Turn*> long_;
  for (const auto& turn : turns)
    if (milliseconds(turn.length) > longTurn) long_.push_back(&turn);
  std::sort(long_.begin(), long_.end(), [](const Turn* a, const Turn* b) { return a->length > b->length; });
  std::size_t slept = 0;
  std::size_t preempted = 0;
  for (const Turn* turn : long_) {
    slept += turn->sleeps > 0;
    preempted += turn->preemptions > 0;
  }
  std::printf("  %zu turns over %.0f ms: %zu slept, %zu were preempted (times from CLOCK_MONOTONIC %.3f s)\n",
              long_.size(), longTurn, slept, preempted,
              std::chrono::duration<double>(since.time_since_epoch()).count());
  // What a terminal's paint usually costs per pixel, to tell a paint that had more to do from one
  // that ran slower.
  std::vector<double> perPixel;
  for (const auto& turn : turns) {
    for (const auto& painted : turn.terminalPaintList)
      if (painted.pixels > 0) perPixel.push_back(static_cast<double>(painted.cpu.count()) / painted.pixels);
  }
  std::sort(perPixel.begin(), perPixel.end());
  const double usualPerPixel = perPixel.empty() ? 0 : perPixel[perPixel.size() / 2];
  for (std::size_t i = 0; i < std::min(shown, long_.size()); ++i) {
    const Turn& turn = *long_[i];
    const auto wallStart = std::chrono::system_clock::to_time_t(turn.wallStart);
    tm wall{};
    localtime_r(&wallStart, &wall);
    const auto wallMilliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(turn.wallStart.time_since_epoch()).count() %
        1000;
    std::printf(
        "    at %6.3f s (%02d:%02d:%02d.%03lld): %5.1f ms wall, %5.2f ms CPU, %5.2f ms on a run queue, "
        "%ld sleeps, %ld preemptions, %ld/%ld faults, %zu deliveries, %zu timers, %zu paints "
        "(%zu terminals) in %.1f ms, %zu bytes fed in %.1f ms; longest delivery %.1f ms wall %.2f ms CPU: "
        "%s\n",
        std::chrono::duration<double>(turn.start - since).count(), wall.tm_hour, wall.tm_min, wall.tm_sec,
        static_cast<long long>(wallMilliseconds), milliseconds(turn.length), milliseconds(turn.cpu),
        milliseconds(turn.runDelay), turn.sleeps, turn.preemptions, turn.minorFaults, turn.majorFaults,
        turn.deliveries, turn.timers, turn.paints, turn.terminalPaintList.size(),
        milliseconds(turn.paintTime), turn.bytesFed, milliseconds(turn.feedTime),
        milliseconds(turn.longestDelivery), milliseconds(turn.longestDeliveryCpu), turn.origin.c_str());
    if (turn.terminalPaintList.empty()) continue;
    std::printf("      terminal paints (CPU time per pixel against the usual %.1f ns):", usualPerPixel);
    for (const auto& painted : turn.terminalPaintList) {
      const double slower = painted.pixels > 0 && usualPerPixel > 0
                                ? static_cast<double>(painted.cpu.count()) / painted.pixels / usualPerPixel
                                : 0;
      std::printf(" %.2f ms (%.2f CPU, x%.1f) for %lldk px%s;", milliseconds(painted.time),
                  milliseconds(painted.cpu), slower, painted.pixels / 1000,
                  painted.focused ? ", focused" : "");
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // `varied` numbers every line, so that each one differs from the others.
  const bool varied = argc > 1 && std::string(argv[1]) == "varied";
  std::optional<cvl::XvfbServer> xvfb;
  if (qEnvironmentVariableIsEmpty("DISPLAY") && cvl::XvfbServer::available()) {
    xvfb.emplace("1920x1080x24");
    qputenv("DISPLAY", xvfb->display().c_str());
  }
  BenchApplication app(argc, argv);
  cvl::QtMainExecutor::install();
  cvl::MainExecutor::install(std::make_shared<TaggingExecutor>(cvl::MainExecutor::shared()));
  auto* dispatcher = QAbstractEventDispatcher::instance();
  QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] { app.endTurn(); });
  QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { app.endTurn(); });

  cvl::AppModel model(cvl::AppDatabase::inMemoryDatabase(), nullptr, nullptr, nullptr);
  QMainWindow window;
  window.resize(1600, 1000);
  window.setCentralWidget(new cvl::SessionColumn(model));
  window.show();

  std::vector<std::shared_ptr<cvl::TerminalSession>> sessions;
  for (int i = 0; i < 16; ++i)
    sessions.push_back(std::make_shared<cvl::TerminalSession>("pane " + std::to_string(i),
                                                              cvl::TerminalTheme::clearDark(), false));
  model.setSessions(sessions);
  // Four equal columns, each split into four equal rows: a move splits the pane it lands on in
  // half, so each half is split again.
  auto& manager = model.workspaces();
  const auto split = [&](int moved, int onto, cvl::PaneEdge edge) {
    manager.move(sessions[moved]->id(), sessions[onto]->id(), edge);
  };
  split(8, 0, cvl::PaneEdge::trailing);
  split(4, 0, cvl::PaneEdge::trailing);
  split(12, 8, cvl::PaneEdge::trailing);
  for (int top = 0; top < 16; top += 4) {
    split(top + 2, top, cvl::PaneEdge::bottom);
    split(top + 1, top, cvl::PaneEdge::bottom);
    split(top + 3, top + 2, cvl::PaneEdge::bottom);
  }
  const auto& focused = sessions.front();
  model.setSelectedSessionID(focused->id());
  std::vector<std::shared_ptr<CountingTap>> taps;
  for (const auto& session : sessions) {
    session->start(cvl::LocalShell::start("/bin/sh", 80, 24, {}));
    taps.push_back(std::make_shared<CountingTap>(app));
    session->startRecording(taps.back());
  }
  runFor(std::chrono::milliseconds(500));
  app.watch(true);
  const auto startupStart = Clock::now();
  for (std::size_t i = 1; i < sessions.size(); ++i)
    sessions[i]->sendText(
        varied ? "i=0; while :; do i=$((i+1)); echo \"streaming output line $i of a busy pane\"; done\n"
               : "while :; do echo 'streaming output line of a busy pane'; done\n");
  runFor(std::chrono::seconds(1));
  app.watch(false);
  std::vector<double> startupLengths;
  for (const auto& turn : app.turns()) startupLengths.push_back(milliseconds(turn.length));
  std::printf(
      "first second of streaming, %zu turns: longest main-thread turn %.1f ms (target < 16 ms), "
      "p99 %.2f ms\n",
      startupLengths.size(), percentile(startupLengths, 1.0), percentile(startupLengths, 0.99));
  printLongTurns(app.turns(), startupStart);

  app.watch(true);
  app.reset();
  std::size_t fedBefore = 0;
  for (const auto& tap : taps) fedBefore += tap->total;
  const auto streamStart = Clock::now();
  runFor(std::chrono::seconds(5));
  const double streamSeconds = std::chrono::duration<double>(Clock::now() - streamStart).count();
  app.watch(false);
  std::size_t fedAfter = 0;
  for (const auto& tap : taps) fedAfter += tap->total;

  std::vector<double> lengths;
  std::vector<double> cpus;
  std::vector<std::size_t> bytes;
  std::size_t longestIndex = 0;
  for (std::size_t i = 0; i < app.turns().size(); ++i) {
    lengths.push_back(milliseconds(app.turns()[i].length));
    cpus.push_back(milliseconds(app.turns()[i].cpu));
    bytes.push_back(app.turns()[i].bytesFed);
    if (app.turns()[i].length > app.turns()[longestIndex].length) longestIndex = i;
  }
  std::printf(
      "16 panes, 15 streaming, %zu turns in %.1f s: longest main-thread turn %.1f ms (target < 16 ms)\n",
      lengths.size(), streamSeconds, percentile(lengths, 1.0));
  std::printf("  turn length p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, p99.9 %.2f ms\n",
              percentile(lengths, 0.5), percentile(lengths, 0.9), percentile(lengths, 0.99),
              percentile(lengths, 0.999));
  std::printf("  main-thread CPU time per turn: p50 %.2f ms, p99 %.2f ms, most %.2f ms\n",
              percentile(cpus, 0.5), percentile(cpus, 0.99), percentile(cpus, 1.0));
  std::vector<double> paintCpus;
  std::vector<double> paintPixels;
  for (const auto& turn : app.turns()) {
    for (const auto& painted : turn.terminalPaintList) {
      paintCpus.push_back(milliseconds(painted.cpu));
      paintPixels.push_back(static_cast<double>(painted.pixels) / 1000);
    }
  }
  std::printf("  one terminal's paint on the CPU: p50 %.2f ms, p99 %.2f ms, most %.2f ms; p50 %.0fk px\n",
              percentile(paintCpus, 0.5), percentile(paintCpus, 0.99), percentile(paintCpus, 1.0),
              percentile(paintPixels, 0.5));
  if (!app.turns().empty()) {
    const auto& longest = app.turns()[longestIndex];
    std::printf("  longest turn: %zu deliveries, %zu paints, %zu bytes fed, %.2f ms on the CPU\n",
                longest.deliveries, longest.paints, longest.bytesFed, milliseconds(longest.cpu));
  }
  std::printf("  bytes fed per turn: p50 %zu, p99 %zu, most %zu; %.1f MiB/s fed in all\n",
              percentile(bytes, 0.5), percentile(bytes, 0.99), percentile(bytes, 1.0),
              double(fedAfter - fedBefore) / streamSeconds / (1024.0 * 1024.0));
  std::size_t mostTerminalPaints = 0;
  for (const auto& turn : app.turns())
    mostTerminalPaints = std::max(mostTerminalPaints, turn.terminalPaintList.size());
  std::printf("  terminals painted in one turn: at most %zu\n", mostTerminalPaints);
  std::printf("  longest single delivery %.1f ms (%s)\n", milliseconds(app.longestDelivery()),
              app.longestDeliveryKind().c_str());
  printLongTurns(app.turns(), streamStart);

  // Keystrokes typed into the focused terminal: fed once the terminal's caret has moved, on screen
  // once the terminal has painted after that.
  std::vector<double> fedEchoes;
  std::vector<double> paintedEchoes;
  auto* terminal = focused->terminalView();
  terminal->setFocus();
  runFor(std::chrono::milliseconds(100));
  for (int i = 0; i < 30; ++i) {
    const auto before = terminal->caretFrame();
    QEventLoop loop;
    Clock::time_point sent;
    Clock::time_point fed;
    Clock::time_point painted;
    taps.front()->afterFeed = [&] {
      if (fed == Clock::time_point{} && terminal->caretFrame() != before) fed = Clock::now();
    };
    app.afterPaint = [&](QObject* receiver) {
      if (receiver != terminal || fed == Clock::time_point{} || painted != Clock::time_point{}) return;
      painted = Clock::now();
      loop.quit();
    };
    QTimer::singleShot(0, [&] {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, "x");
      sent = Clock::now();
      QApplication::sendEvent(terminal, &press);
      QApplication::sendEvent(terminal, &release);
    });
    QTimer::singleShot(std::chrono::seconds(2), &loop, &QEventLoop::quit);
    loop.exec();
    app.afterPaint = nullptr;
    taps.front()->afterFeed = nullptr;
    const auto end = Clock::now();
    fedEchoes.push_back(milliseconds((fed == Clock::time_point{} ? end : fed) - sent));
    paintedEchoes.push_back(milliseconds((painted == Clock::time_point{} ? end : painted) - sent));
    runFor(std::chrono::milliseconds(50));
  }
  std::printf(
      "keystroke to echo on screen in the focused pane: median %.1f ms, p90 %.1f ms, worst %.1f ms "
      "(target < 30 ms)\n",
      percentile(paintedEchoes, 0.5), percentile(paintedEchoes, 0.9), percentile(paintedEchoes, 1.0));
  std::printf("  keystroke to echo fed to the terminal: median %.1f ms, worst %.1f ms\n",
              percentile(fedEchoes, 0.5), percentile(fedEchoes, 1.0));

  for (const auto& session : sessions) session->close();
  runFor(std::chrono::milliseconds(200));
  delete window.takeCentralWidget();
  cvl::QtMainExecutor::closeAll();
  return 0;
}
