// End-to-end output throughput: 100 MiB of coloured text, and a million short numbered lines as `seq`
// prints them, through a pseudo-terminal into a painted window of 130x35 cells under Xvfb, for the
// application's terminal session view and for st, alacritty and xterm.
// The CorvelSSH row is the session view the application shows (engine, view, painting, feed scheduler)
// in a bare window of its own: not the whole application with its sidebar, database and sync.
// Each terminal runs this program as its shell; it writes the text, then a device-attributes query,
// and times until the answer comes back, so that every byte was processed before the clock stops.
// Terminals named on the command line run alone (`bench_terminal_flood CorvelSSH`).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QMainWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLTerminal/LocalShell/LocalShell.h"
#include "CVLTerminal/Session/TerminalOutputTap.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/Themes/TerminalTheme.h"
#include "CVLTerminal/View/CVLTerminalView.h"
#include "CVLTerminal/View/TerminalSessionView.h"
#include "CVLTestSupport/Peers/XvfbServer.h"
#include "bench/LoadAverage.h"
#include "bench/TerminalOutputSample.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBlocks = 100;  // of about 1 MiB each
constexpr int kColumns = 130;
constexpr int kRows = 35;
constexpr auto kTimeout = std::chrono::seconds(300);
constexpr const char* kReportVariable = "CVL_FLOOD_REPORT";
// Set to "lines" for the million lines.
constexpr const char* kWorkloadVariable = "CVL_FLOOD_WORKLOAD";
constexpr int kLines = 1000000;

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Inside the terminal under test: floods it, asks for its device attributes and reports the seconds
// until the answer arrived.
int flood(const char* reportPath) {
  termios mode{};
  if (::tcgetattr(STDIN_FILENO, &mode) == 0) {
    ::cfmakeraw(&mode);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
  }
  const char* workload = std::getenv(kWorkloadVariable);
  const bool lines = workload != nullptr && std::string(workload) == "lines";
  const std::string block = lines ? std::string() : cvl::bench::typicalOutputBlock();
  const auto start = Clock::now();
  if (lines) {
    // As `seq` writes them, in large writes, with the line ends the terminal's output processing
    // would give them.
    std::string chunk;
    for (int n = 1; n <= kLines; ++n) {
      chunk += std::to_string(n);
      chunk += "\r\n";
      if (chunk.size() >= 65536 || n == kLines) {
        if (!writeAll(STDOUT_FILENO, chunk.data(), chunk.size())) return 1;
        chunk.clear();
      }
    }
  }
  for (int i = 0; i < (lines ? 0 : kBlocks); ++i) {
    if (!writeAll(STDOUT_FILENO, block.data(), block.size())) return 1;
  }
  if (!writeAll(STDOUT_FILENO, "\x1b[c", 3)) return 1;
  // The answer is CSI ? ... c.
  std::string answer;
  char c = 0;
  while (::read(STDIN_FILENO, &c, 1) == 1) {
    answer += c;
    if (c == 'c' && answer.find("\x1b[?") != std::string::npos) break;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (answer.find("\x1b[?") == std::string::npos) return 1;
  std::ofstream(reportPath) << seconds << '\n';
  return 0;
}

// The application under test records its longest event delivery once its output has begun.
class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (timing && event->type() == QEvent::Paint && receiver == terminalView) ++paints;
    if (depth_ > 0 || !timing) return QApplication::notify(receiver, event);
    ++depth_;
    const auto start = Clock::now();
    const bool result = QApplication::notify(receiver, event);
    const double turn = std::chrono::duration<double>(Clock::now() - start).count();
    longestTurn = std::max(longestTurn, turn);
    busy += turn;
    --depth_;
    return result;
  }
  bool timing = false;
  double longestTurn = 0;
  double busy = 0;  // seconds spent handling events
  QObject* terminalView = nullptr;
  long paints = 0;
  long chunks = 0;
  std::size_t bytes = 0;

 private:
  int depth_ = 0;
};

struct StartTiming : cvl::TerminalOutputTap {
  explicit StartTiming(TimedApplication& app) : app(app) {}
  void record(cvl::ByteView chunk) override {
    app.timing = true;
    ++app.chunks;
    app.bytes += chunk.size();
  }
  void finish() override {}
  TimedApplication& app;
};

// The application's session view on one local terminal session, as the application builds it, in a
// bare window, running this program as its shell.
int runApplication(int argc, char** argv, const std::string& self, const char* reportPath,
                   const char* turnPath) {
  std::signal(SIGPIPE, SIG_IGN);
  TimedApplication app(argc, argv);
  cvl::QtMainExecutor::install();
  QMainWindow window;
  auto session = std::make_shared<cvl::TerminalSession>("Local", cvl::TerminalTheme::clearDark(), false);
  auto* sessionView = new cvl::TerminalSessionView(session);
  window.setCentralWidget(sessionView);
  session->onEnd = [](cvl::TerminalSession&) { QApplication::quit(); };
  window.show();
  // Size the window so that the terminal view holds the grid exactly.
  auto* view = cvl::CVLTerminalView::of(*session);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while ((view->columns() != kColumns || view->rows() != kRows) && Clock::now() < deadline) {
    const QSizeF cell = view->cellSize();
    const QSize chrome = window.size() - view->size();
    window.resize(chrome + QSize(static_cast<int>(std::ceil(cell.width() * kColumns)),
                                 static_cast<int>(std::ceil(cell.height() * kRows))));
    QApplication::processEvents(QEventLoop::AllEvents, 100);
  }
  app.terminalView = view;
  session->startRecording(std::make_shared<StartTiming>(app));
  const char* workload = std::getenv(kWorkloadVariable);
  session->start(cvl::LocalShell::start(
      self, kColumns, kRows, {{kReportVariable, reportPath}, {kWorkloadVariable, workload ? workload : ""}}));
  const int result = QApplication::exec();
  timespec cpu{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  session->close();
  delete window.takeCentralWidget();
  std::ofstream(turnPath) << app.longestTurn << ' ' << app.busy << ' ' << app.paints << ' ' << app.chunks
                          << ' ' << app.bytes << ' ' << static_cast<double>(cpu.tv_sec) + cpu.tv_nsec / 1e9
                          << '\n';
  return result;
}

std::optional<double> readNumber(const std::filesystem::path& path) {
  double value = 0;
  std::ifstream in(path);
  if (in >> value) return value;
  return std::nullopt;
}

struct Outcome {
  std::optional<double> seconds;
  long peakKiB = 0;
};

// Runs one terminal to its end, killing it after the time limit.
Outcome runTerminal(const std::vector<std::string>& command, const std::filesystem::path& report) {
  std::filesystem::remove(report);
  std::vector<char*> arguments;
  for (const auto& argument : command) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv(kReportVariable, report.c_str(), 1);
    ::execvp(arguments[0], arguments.data());
    ::_exit(127);
  }
  Outcome outcome;
  const auto deadline = Clock::now() + kTimeout;
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      return outcome;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  outcome.seconds = readNumber(report);
  outcome.peakKiB = usage.ru_maxrss;
  return outcome;
}

bool onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string list = path;
  for (std::size_t at = 0; at <= list.size();) {
    const std::size_t end = std::min(list.find(':', at), list.size());
    if (::access((list.substr(at, end - at) + "/" + name).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* report = std::getenv(kReportVariable); report != nullptr && argc < 2) return flood(report);
  const std::string self = std::filesystem::canonical("/proc/self/exe");
  if (argc >= 4 && std::string(argv[1]) == "--application")
    return runApplication(argc, argv, self, argv[2], argv[3]);

  std::optional<cvl::XvfbServer> xvfb;
  try {
    xvfb.emplace("1920x1080x24");
  } catch (const std::exception& error) {
    std::printf("Xvfb could not be started (%s): no end-to-end figures\n", error.what());
    return 0;
  }
  const std::string& display = xvfb->display();
  ::setenv("DISPLAY", display.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  // No session bus: none is needed, and X11 would otherwise start one that outlives the run.
  const auto folder = std::filesystem::temp_directory_path() / ("bench-flood-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder / "no-bus").string()).c_str(), 1);
  const auto report = folder / "report";
  const auto turns = folder / "turns";
  const std::string size = std::to_string(kColumns) + "x" + std::to_string(kRows);

  struct Contender {
    std::string name;
    std::vector<std::string> command;
  };
  const std::vector<Contender> contenders = {
      {"CorvelSSH", {self, "--application", report.string(), turns.string()}},
      {"st", {"st", "-g", size, "-e", self}},
      {"alacritty",
       {"alacritty", "-o", "window.dimensions.columns=" + std::to_string(kColumns), "-o",
        "window.dimensions.lines=" + std::to_string(kRows), "-e", self}},
      {"xterm", {"xterm", "-geometry", size, "-e", self}},
  };
  // Terminals named on the command line run alone, and "lines" or "flood" runs that workload alone.
  std::vector<std::string> only(argv + 1, argv + argc);
  std::vector<std::string> workloads = {"flood", "lines"};
  for (const char* workload : {"flood", "lines"}) {
    if (std::find(only.begin(), only.end(), workload) == only.end()) continue;
    workloads = {workload};
    only.erase(std::find(only.begin(), only.end(), workload));
  }
  for (const std::string& workload : workloads) {
    const bool lines = workload == "lines";
    ::setenv(kWorkloadVariable, workload.c_str(), 1);
    std::size_t bytes = 0;
    for (int n = 1; n <= kLines && lines; ++n) bytes += std::to_string(n).size() + 2;
    const double mib =
        static_cast<double>(lines ? bytes : kBlocks * cvl::bench::typicalOutputBlock().size()) / (1u << 20);
    if (lines) {
      std::printf(
          "lines: a million numbered lines (%.1f MiB) at %dx%d, timed until the device-attributes answer "
          "(load %.2f)\n",
          mib, kColumns, kRows, loadAverage());
    } else {
      std::printf(
          "flood: %.0f MiB of coloured text at %dx%d, timed until the device-attributes answer "
          "(Xvfb, %s; CorvelSSH is its session view in a bare window; load %.2f)\n",
          mib, kColumns, kRows, display.c_str(), loadAverage());
    }
    std::printf("%-10s %9s %9s %14s %10s %s\n", "terminal", "seconds", "MiB/s", "vs CorvelSSH", "peak MiB",
                "event loop");
    std::fflush(stdout);
    std::optional<double> ours;
    for (const auto& contender : contenders) {
      if (!only.empty() && std::find(only.begin(), only.end(), contender.name) == only.end()) continue;
      if (contender.command[0] != self && !onPath(contender.command[0])) {
        std::printf("%-10s not installed (bench/install-terminals)\n", contender.name.c_str());
        std::fflush(stdout);
        continue;
      }
      std::filesystem::remove(turns);
      const Outcome outcome = runTerminal(contender.command, report);
      if (!outcome.seconds) {
        std::printf("%-10s no answer\n", contender.name.c_str());
        std::fflush(stdout);
        continue;
      }
      if (contender.command[0] == self) ours = outcome.seconds;
      // The application also tells its longest event-loop turn, how busy its main thread was, its paints,
      // the chunks it was fed and its main thread's CPU time (which waiting for a CPU does not add to).
      std::string details = "-";
      double longest = 0;
      double busy = 0;
      long paints = 0;
      long chunks = 0;
      double bytes = 0;
      double cpu = 0;
      if (std::ifstream in(turns); in >> longest >> busy >> paints >> chunks >> bytes >> cpu && chunks > 0) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "%.1f ms turn, main thread %.0f%% busy and %.2f s CPU, %.0f paints/s, %.1f KiB/chunk",
                      longest * 1000, 100 * busy / *outcome.seconds, cpu,
                      static_cast<double>(paints) / *outcome.seconds,
                      bytes / static_cast<double>(chunks) / 1024);
        details = text;
      }
      std::printf("%-10s %9.2f %9.1f %13.2fx %10.1f %s\n", contender.name.c_str(), *outcome.seconds,
                  mib / *outcome.seconds, ours ? *ours / *outcome.seconds : 0.0,
                  static_cast<double>(outcome.peakKiB) / 1024, details.c_str());
      std::fflush(stdout);
    }
  }
  std::filesystem::remove_all(folder);
  return 0;
}
