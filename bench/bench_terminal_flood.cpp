// End-to-end output throughput through a pseudo-terminal into a painted window of 130x35 cells under
// Xvfb, for the assembled application, for its terminal session view alone in a bare window, and for
// st, alacritty and xterm. Three workloads: 100 MiB of coloured text in 1 MiB writes; a million
// numbered lines in 64 KiB writes; and the real `seq 1 1000000` run by the shell on the terminal,
// which on a tty writes one line per write.
// The CorvelSSH row is the release application as a user starts it: a fresh profile in a
// temporary home with a local host saved, opened through the command palette, its window sized to
// the grid. The "bare view" row is the application's session view (engine, view, painting, feed
// scheduler) in a bare window of its own, without the sidebar, database and sync.
// Each terminal runs this program as its shell; it writes the text, then a device-attributes query,
// and times until the answer comes back, so that every byte was processed before the clock stops.
// Several rounds (CVL_BENCH_RUNS, 5), the order of the terminals rotated each round, and medians;
// the time ratio to alacritty is the median of the rounds' ratios.
// The "pty floor" row is no terminal: a reader that only reads the pseudo-terminal and answers the
// query, the time a program's writes take through the kernel's tty layer whatever reads them.
// Terminals and workloads named on the command line run alone (`bench_terminal_flood CorvelSSH seq`);
// CVL_FLOOD_EARLIER_APPLICATION names an earlier build of the application to time beside it.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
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
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "CVLBase/Date/Date.h"
#include "CVLCore/Database/AppDatabase.h"
#include "CVLCore/Records/SSHHost.h"
#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLTerminal/LocalShell/LocalShell.h"
#include "CVLTerminal/Session/TerminalOutputTap.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/Themes/TerminalTheme.h"
#include "CVLTerminal/View/CVLTerminalView.h"
#include "CVLTerminal/View/TerminalSessionView.h"
#include "CVLTestSupport/Peers/XvfbServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "bench/LatencyFigures.h"
#include "bench/LoadAverage.h"
#include "bench/Setting.h"
#include "bench/TerminalOutputSample.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kBlocks = 100;  // of about 1 MiB each
constexpr int kColumns = 130;
constexpr int kRows = 35;
constexpr auto kTimeout = std::chrono::seconds(300);
constexpr const char* kReportVariable = "CVL_FLOOD_REPORT";
// "flood", "lines" or "seq".
constexpr const char* kWorkloadVariable = "CVL_FLOOD_WORKLOAD";
// Where the program tells its grid while the application's window is sized; it starts once a file
// of that name with ".go" appended exists.
constexpr const char* kGridVariable = "CVL_FLOOD_GRID";
constexpr int kLines = 1000000;
constexpr const char* kHostLabel = "Flood Workload";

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

void writeFileAtomically(const fs::path& path, const std::string& text) {
  const fs::path part = path.string() + ".part";
  std::ofstream(part) << text;
  fs::rename(part, path);
}

// Tells the terminal's grid, as it changes, until the go-ahead exists.
bool tellGridUntilGo(const fs::path& grid) {
  const fs::path go = grid.string() + ".go";
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  std::string told;
  while (Clock::now() < deadline) {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
      const std::string text = std::to_string(size.ws_col) + " " + std::to_string(size.ws_row) + "\n";
      if (text != told) writeFileAtomically(grid, text);
      told = text;
    }
    if (fs::exists(go)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// `seq 1 1000000` run by the shell, its output on this terminal in the mode the terminal set.
bool runSeq() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", ("seq 1 " + std::to_string(kLines)).c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void makeRaw() {
  termios mode{};
  if (::tcgetattr(STDIN_FILENO, &mode) == 0) {
    ::cfmakeraw(&mode);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
  }
}

// Inside the terminal under test: floods it, asks for its device attributes and reports the seconds
// until the answer arrived.
int flood(const char* reportPath) {
  if (const char* grid = std::getenv(kGridVariable); grid != nullptr && *grid != '\0' && !tellGridUntilGo(grid))
    return 1;
  const char* variable = std::getenv(kWorkloadVariable);
  const std::string workload = variable != nullptr ? variable : "flood";
  const bool seq = workload == "seq";
  const bool lines = workload == "lines";
  // The real `seq` writes through the terminal's output processing, as the shell leaves it.
  if (!seq) makeRaw();
  const std::string block = lines || seq ? std::string() : cvl::bench::typicalOutputBlock();
  const auto start = Clock::now();
  if (seq) {
    if (!runSeq()) return 1;
    makeRaw();
  }
  if (lines) {
    // As `seq` prints them, in large writes, with the line ends the terminal's output processing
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
  for (int i = 0; i < (lines || seq ? 0 : kBlocks); ++i) {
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
  // With `seq`, also its CPU seconds and how often it waited, mostly for room in the terminal.
  std::string writer;
  if (seq) {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    writer = " " + std::to_string(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                                  (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6) +
             " " + std::to_string(usage.ru_nvcsw);
  }
  writeFileAtomically(reportPath, std::to_string(seconds) + writer + "\n");
  return 0;
}

// The bare session view records its longest event delivery once its output has begun.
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
int runSessionView(int argc, char** argv, const std::string& self, const char* reportPath,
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

// The floor: the flood program on a pseudo-terminal whose master is read in 1 MiB reads and
// thrown away, the device-attributes query answered as it passes.
int runPtyFloor(const std::string& self) {
  winsize size{};
  size.ws_col = kColumns;
  size.ws_row = kRows;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return 1;
  if (pid == 0) {
    ::execl(self.c_str(), self.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  static const std::string query = "\x1b[c";
  std::vector<char> buffer(1u << 20);
  std::string seen;  // the last bytes read, so that a query cut between two reads is found
  for (;;) {
    const ssize_t got = ::read(master, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EIO once the program has ended
    const std::size_t size = static_cast<std::size_t>(got);
    seen.append(buffer.data(), std::min(size, query.size()));
    bool asked = seen.find(query) != std::string::npos;
    if (!asked) asked = std::string_view(buffer.data(), size).find(query) != std::string_view::npos;
    if (asked && !writeAll(master, "\x1b[?1;2c", 7)) break;
    seen.assign(buffer.data() + size - std::min(size, query.size() - 1), std::min(size, query.size() - 1));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ::close(master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

struct Outcome {
  std::optional<double> seconds;
  long peakKiB = 0;
  std::string details = "-";
  std::string failure;
  // For `seq`: its CPU seconds and its waits.
  std::string writer;
};

void readReport(const fs::path& path, Outcome& outcome) {
  double seconds = 0;
  std::ifstream in(path);
  if (!(in >> seconds)) return;
  outcome.seconds = seconds;
  double cpu = 0;
  long waits = 0;
  if (!(in >> cpu >> waits)) return;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f s CPU, %ld waits", cpu, waits);
  outcome.writer = text;
}

pid_t spawn(const std::vector<std::string>& command, const std::vector<std::string>& environment,
            const fs::path& log) {
  std::vector<char*> arguments;
  for (const auto& argument : command) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  std::vector<char*> variables;
  for (const auto& variable : environment) variables.push_back(const_cast<char*>(variable.c_str()));
  variables.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (output >= 0) {
      ::dup2(output, STDOUT_FILENO);
      ::dup2(output, STDERR_FILENO);
    }
    ::execvpe(arguments[0], arguments.data(), variables.data());
    ::_exit(127);
  }
  return pid;
}

// Waits for the terminal's end (or, with `endOnReport`, for the report, then ends it), killing it
// after the time limit.
Outcome awaitTerminal(pid_t pid, const fs::path& report, bool endOnReport) {
  Outcome outcome;
  const auto deadline = Clock::now() + kTimeout;
  int status = 0;
  rusage usage{};
  std::optional<Clock::time_point> ending;
  while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
    const auto now = Clock::now();
    if (!ending && (now > deadline || (endOnReport && fs::exists(report)))) {
      ::kill(pid, SIGTERM);
      ending = now;
    }
    if (ending && now > *ending + std::chrono::seconds(3)) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  readReport(report, outcome);
  outcome.peakKiB = usage.ru_maxrss;
  if (!outcome.seconds) outcome.failure = "no answer";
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

// ---- The assembled application, driven from outside as a user drives it

std::string xdotool(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "xdotool");
  try {
    const auto result = cvl::runCommand(arguments, {}, {}, std::chrono::seconds(20));
    return result.exitCode == 0 ? result.standardOutput : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

struct Grid {
  int columns = 0;
  int rows = 0;
  bool operator==(const Grid&) const = default;
};

std::optional<Grid> readGrid(const fs::path& path) {
  Grid grid;
  std::ifstream in(path);
  if (in >> grid.columns >> grid.rows) return grid;
  return std::nullopt;
}

std::optional<std::pair<int, int>> windowSize(const std::string& window) {
  std::istringstream lines(xdotool({"getwindowgeometry", "--shell", window}));
  std::map<std::string, int> values;
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
  }
  if (!values.contains("WIDTH") || !values.contains("HEIGHT")) return std::nullopt;
  return std::pair{values["WIDTH"], values["HEIGHT"]};
}

// Resizes the window and returns the grid the terminal then reports.
std::optional<Grid> resizeTo(const std::string& window, int width, int height, const fs::path& grid,
                             const Grid& before) {
  xdotool({"windowsize", window, std::to_string(width), std::to_string(height)});
  waitFor([&] { return readGrid(grid).value_or(before) != before; }, std::chrono::milliseconds(1500));
  return readGrid(grid);
}

// Sizes the window so that the terminal holds the grid exactly: one resize measures the cell,
// then steps close in.
bool sizeWindowToGrid(const std::string& window, const fs::path& gridPath) {
  auto grid = readGrid(gridPath);
  auto size = windowSize(window);
  if (!grid || !size) return false;
  auto [width, height] = *size;
  const Grid first = *grid;
  width += 240;
  height += 160;
  grid = resizeTo(window, width, height, gridPath, first);
  if (!grid || grid->columns == first.columns || grid->rows == first.rows) return false;
  const double cellWidth = 240.0 / (grid->columns - first.columns);
  const double cellHeight = 160.0 / (grid->rows - first.rows);
  for (int step = 0; step < 8 && grid && *grid != Grid{kColumns, kRows}; ++step) {
    const int wider = static_cast<int>(std::lround((kColumns - grid->columns) * cellWidth));
    const int taller = static_cast<int>(std::lround((kRows - grid->rows) * cellHeight));
    width += wider != 0 ? wider : (kColumns > grid->columns ? 1 : kColumns < grid->columns ? -1 : 0);
    height += taller != 0 ? taller : (kRows > grid->rows ? 1 : kRows < grid->rows ? -1 : 0);
    grid = resizeTo(window, width, height, gridPath, *grid);
  }
  return grid && *grid == Grid{kColumns, kRows};
}

// A fresh profile in `home` whose library holds one local host running this program with the
// workload.
std::vector<std::string> prepareProfile(const fs::path& home, const std::string& self,
                                        const std::map<std::string, std::string>& variables) {
  for (const char* folder : {"config", "data", "cache", "state", "runtime"}) fs::create_directories(home / folder);
  fs::permissions(home / "runtime", fs::perms::owner_all);
  const std::map<std::string, std::optional<std::string>> profile = {
      {"HOME", home.string()},
      {"XDG_CONFIG_HOME", (home / "config").string()},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_CACHE_HOME", (home / "cache").string()},
      {"XDG_STATE_HOME", (home / "state").string()},
      {"XDG_RUNTIME_DIR", (home / "runtime").string()},
      {kReportVariable, std::nullopt},
      {kWorkloadVariable, std::nullopt}};
  const char* data = std::getenv("XDG_DATA_HOME");
  const std::optional<std::string> previous = data ? std::optional<std::string>(data) : std::nullopt;
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  {
    const auto file = cvl::AppDatabase::defaultDatabaseURL();
    fs::create_directories(file.parent_path());
    auto database = cvl::AppDatabase::openDatabase(file);
    cvl::SSHHost host;
    host.label = kHostLabel;
    host.connectionKind = "local";
    host.address = self;
    host.environment = variables;
    database.saveRecord(std::move(host), cvl::Date::clock::now());
  }
  if (previous) {
    ::setenv("XDG_DATA_HOME", previous->c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
  return cvl::environmentWith(profile);
}

// Starts the application on a fresh profile, opens the host through the command palette, sizes
// the window to the grid and lets the workload run.
Outcome runAssembled(const std::string& application, const std::string& self, const std::string& workload,
                     const fs::path& folder, const fs::path& report) {
  const fs::path home = folder / "profile";
  const fs::path grid = folder / "grid";
  fs::remove_all(home);
  for (const auto& file : {report, grid, fs::path(grid.string() + ".go")}) fs::remove(file);
  const auto environment = prepareProfile(
      home, self, {{kReportVariable, report.string()}, {kWorkloadVariable, workload}, {kGridVariable, grid.string()}});
  const fs::path log = folder / "application.log";
  const pid_t pid = spawn({application}, environment, log);
  const auto fail = [&](const std::string& why) {
    ::kill(pid, SIGKILL);
    Outcome outcome = awaitTerminal(pid, report, true);
    outcome.failure = why + " (its output: " + log.string() + ")";
    return outcome;
  };
  std::string window;
  if (!waitFor(
          [&] {
            std::istringstream found(xdotool({"search", "--onlyvisible", "--pid", std::to_string(pid)}));
            return static_cast<bool>(found >> window);
          },
          std::chrono::seconds(60)))
    return fail("no window");
  // The palette's first row for the host's label is the host; Return connects it.
  for (int attempt = 0; attempt < 3 && !fs::exists(grid); ++attempt) {
    xdotool({"mousemove", "--window", window, "200", "200"});
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "--clearmodifiers", "ctrl+shift+k"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    xdotool({"type", "--delay", "20", kHostLabel});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    xdotool({"key", "Return"});
    waitFor([&] { return fs::exists(grid); }, std::chrono::seconds(10));
    if (!fs::exists(grid)) xdotool({"key", "Escape"});
  }
  if (!fs::exists(grid)) return fail("the host did not open from the command palette");
  if (!sizeWindowToGrid(window, grid)) return fail("the window could not be sized to the grid");
  std::ofstream(grid.string() + ".go");
  Outcome outcome = awaitTerminal(pid, report, true);
  fs::remove_all(home);
  return outcome;
}

// ---- The bare terminals

// The bare session view's longest event-loop turn, how busy its main thread was, its paints, the
// chunks it was fed and its main thread's CPU time (which waiting for a CPU does not add to).
std::string sessionViewDetails(const fs::path& turns, double seconds) {
  double longest = 0;
  double busy = 0;
  long paints = 0;
  long chunks = 0;
  double bytes = 0;
  double cpu = 0;
  std::ifstream in(turns);
  if (!(in >> longest >> busy >> paints >> chunks >> bytes >> cpu) || chunks == 0) return "-";
  char text[160];
  std::snprintf(text, sizeof text, "%.1f ms turn, main thread %.0f%% busy and %.2f s CPU, %.0f paints/s, %.1f KiB/chunk",
                longest * 1000, 100 * busy / seconds, cpu, static_cast<double>(paints) / seconds,
                bytes / static_cast<double>(chunks) / 1024);
  return text;
}

struct Contender {
  std::string name;
  std::vector<std::string> command;  // empty for an assembled application
  std::string application;           // the assembled application's binary
};

struct Workload {
  std::string name;
  std::string description;
  double mib;
};

std::vector<Workload> allWorkloads() {
  std::size_t lineBytes = 0;
  for (int n = 1; n <= kLines; ++n) lineBytes += std::to_string(n).size() + 2;
  const double lines = static_cast<double>(lineBytes) / (1u << 20);
  return {
      {"flood", "coloured text in 1 MiB writes",
       static_cast<double>(kBlocks * cvl::bench::typicalOutputBlock().size()) / (1u << 20)},
      {"lines", "a million numbered lines in 64 KiB writes", lines},
      {"seq", "`seq 1 1000000` run by the shell on the tty (one line per write)", lines},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* report = std::getenv(kReportVariable); report != nullptr && argc < 2) return flood(report);
  const std::string self = fs::canonical("/proc/self/exe");
  if (argc == 2 && std::string(argv[1]) == "--pty-floor") return runPtyFloor(self);
  if (argc >= 4 && std::string(argv[1]) == "--session-view") return runSessionView(argc, argv, self, argv[2], argv[3]);
  const std::string application = (fs::path(self).parent_path().parent_path() / "bin" / "corvelssh").string();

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
  const auto folder = fs::temp_directory_path() / ("bench-flood-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder / "no-bus").string()).c_str(), 1);
  const auto report = folder / "report";
  const auto turns = folder / "turns";
  const std::string size = std::to_string(kColumns) + "x" + std::to_string(kRows);
  const int rounds = static_cast<int>(setting("CVL_BENCH_RUNS", 5));

  std::vector<Contender> contenders = {
      {"CorvelSSH", {}, application},
      {"bare view", {self, "--session-view", report.string(), turns.string()}, {}},
      {"st", {"st", "-g", size, "-e", self}, {}},
      {"alacritty",
       {"alacritty", "-o", "window.dimensions.columns=" + std::to_string(kColumns), "-o",
        "window.dimensions.lines=" + std::to_string(kRows), "-e", self}, {}},
      {"xterm", {"xterm", "-geometry", size, "-e", self}, {}},
      {"pty floor", {self, "--pty-floor"}, {}},
  };
  // An earlier build of the application, timed in the same rounds, for a change's before and after.
  if (const char* earlier = std::getenv("CVL_FLOOD_EARLIER_APPLICATION"); earlier != nullptr && *earlier != '\0')
    contenders.insert(contenders.begin() + 1, Contender{"earlier", {}, earlier});
  // Terminals and workloads named on the command line run alone.
  std::vector<std::string> only(argv + 1, argv + argc);
  std::vector<Workload> workloads;
  for (const auto& workload : allWorkloads()) {
    const auto named = std::find(only.begin(), only.end(), workload.name);
    if (named == only.end()) continue;
    workloads.push_back(workload);
    only.erase(named);
  }
  if (workloads.empty()) workloads = allWorkloads();
  std::vector<Contender> running;
  for (const auto& contender : contenders) {
    if (!only.empty() && std::find(only.begin(), only.end(), contender.name) == only.end()) continue;
    const std::string& program = contender.command.empty() ? contender.application : contender.command[0];
    if (program != self && !(contender.command.empty() ? fs::exists(program) : onPath(program))) {
      std::printf("%-10s not %s\n", contender.name.c_str(),
                  contender.command.empty() ? ("built (" + program + ")").c_str()
                                            : "installed (bench/install-terminals)");
      continue;
    }
    running.push_back(contender);
  }
  std::printf(
      "Output through a pseudo-terminal at %dx%d on Xvfb %s, timed inside the terminal until the "
      "device-attributes answer; %d rounds, the order rotated each round; medians. CorvelSSH: the release "
      "application on a fresh profile, the local host opened from the command palette; bare view: its "
      "session view alone in a bare window. vs alacritty: the median of the rounds' ratios of time to alacritty's.\n",
      kColumns, kRows, display.c_str(), rounds);
  std::fflush(stdout);

  for (const auto& workload : workloads) {
    const double loadBefore = loadAverage();
    std::map<std::string, std::vector<Outcome>> outcomes;
    std::vector<std::map<std::string, double>> roundSeconds(rounds);
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t i = 0; i < running.size(); ++i) {
        const Contender& contender = running[(i + static_cast<std::size_t>(round)) % running.size()];
        fs::remove(report);
        fs::remove(turns);
        Outcome outcome;
        if (contender.command.empty()) {
          outcome = runAssembled(contender.application, self, workload.name, folder, report);
        } else {
          std::vector<std::string> environment = cvl::environmentWith(
              {{kReportVariable, report.string()}, {kWorkloadVariable, workload.name}, {kGridVariable, std::nullopt}});
          outcome = awaitTerminal(spawn(contender.command, environment, folder / "terminal.log"), report, false);
          if (outcome.seconds && contender.name == "bare view")
            outcome.details = sessionViewDetails(turns, *outcome.seconds);
        }
        if (outcome.seconds) roundSeconds[round][contender.name] = *outcome.seconds;
        outcomes[contender.name].push_back(std::move(outcome));
      }
    }
    std::printf("\n%s: %.1f MiB, %s (load %.2f before, %.2f after)\n", workload.name.c_str(), workload.mib,
                workload.description.c_str(), loadBefore, loadAverage());
    const bool seq = workload.name == "seq";
    std::printf("%-10s %8s %8s %12s %9s  %-34s %s\n", "terminal", "seconds", "MiB/s", "vs alacritty", "peak MiB",
                "rounds (s)", seq ? "seq (median round); event loop" : "event loop (median round)");
    std::optional<double> oursToAlacritty;
    for (const auto& contender : running) {
      const auto& runs = outcomes[contender.name];
      std::vector<double> seconds;
      std::vector<double> ratios;
      std::vector<double> peaks;
      std::string list;
      std::string failure;
      for (std::size_t round = 0; round < runs.size(); ++round) {
        const Outcome& run = runs[round];
        char text[32];
        std::snprintf(text, sizeof text, run.seconds ? "%.2f " : "- ", run.seconds.value_or(0));
        list += text;
        if (!run.seconds) {
          failure = run.failure;
          continue;
        }
        seconds.push_back(*run.seconds);
        peaks.push_back(static_cast<double>(run.peakKiB) / 1024);
        const auto& same = roundSeconds[round];
        if (const auto alacritty = same.find("alacritty"); alacritty != same.end())
          ratios.push_back(*run.seconds / alacritty->second);
      }
      if (seconds.empty()) {
        std::printf("%-10s %s\n", contender.name.c_str(), failure.c_str());
        continue;
      }
      const double median = medianOf(seconds);
      // The details of the round nearest the median.
      const auto nearest = std::min_element(runs.begin(), runs.end(), [&](const Outcome& a, const Outcome& b) {
        return std::abs(a.seconds.value_or(1e9) - median) < std::abs(b.seconds.value_or(1e9) - median);
      });
      char ratio[16] = "-";
      if (!ratios.empty()) std::snprintf(ratio, sizeof ratio, "%.2f", medianOf(ratios));
      if (contender.name == "CorvelSSH" && !ratios.empty()) oursToAlacritty = medianOf(ratios);
      std::printf("%-10s %8.2f %8.1f %12s %9.1f  %-34s %s\n", contender.name.c_str(), median, workload.mib / median,
                  ratio, medianOf(peaks), list.c_str(),
                  (nearest->writer.empty() ? nearest->details : nearest->writer + "; " + nearest->details).c_str());
      if (!failure.empty()) std::printf("%-10s (a round failed: %s)\n", "", failure.c_str());
    }
    if (const auto floor = outcomes.find("pty floor"); workload.name == "seq" && floor != outcomes.end()) {
      std::vector<double> ratios;
      for (std::size_t round = 0; round < floor->second.size(); ++round) {
        const auto& same = roundSeconds[round];
        const auto alacritty = same.find("alacritty");
        if (floor->second[round].seconds && alacritty != same.end())
          ratios.push_back(*floor->second[round].seconds / alacritty->second);
      }
      if (!ratios.empty())
        std::printf("the pty floor, what seq's writes cost with no terminal behind them: %.2f of alacritty's time\n",
                    medianOf(ratios));
    }
    if (workload.name == "seq" && oursToAlacritty) {
      std::printf("goal for the real seq: the application at most 0.70 of alacritty's time: %.2f, %s\n",
                  *oursToAlacritty, *oursToAlacritty <= 0.7 ? "met" : "not met");
    }
    std::fflush(stdout);
  }
  fs::remove_all(folder);
  return 0;
}
