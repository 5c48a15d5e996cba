// Idle memory of local sessions in the assembled application, from outside: the application started
// on a fresh profile that holds one local host, that many sessions of it opened through the command
// palette as a user does (xdotool types the palette's shortcut, the host's name and Return), then
// left idle for 30 s (CVL_BENCH_IDLE_SECONDS sets another time). Its resident and anonymous memory
// and its threads with 1 and with 21 sessions, and what each further session adds: the difference
// over 20. Target: at most 0.7 MiB and no thread of its own per idle session beyond its shell's.
// Without a display the figures come from an Xvfb started here, with openbox, each on its own.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CVLCore/Database/AppDatabase.h"
#include "CVLTestSupport/Peers/PrivateSessionBus.h"
#include "CVLTestSupport/Peers/WindowManager.h"
#include "CVLTestSupport/Peers/XvfbServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "bench/ApplicationPath.h"
#include "bench/LoadAverage.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kHostLabel = "bench-local-shell";
constexpr int kFewSessions = 1;
constexpr int kManySessions = 21;

struct Idle {
  double residentMiB = 0;
  // Anonymous memory, resident or swapped out under the machine's memory pressure.
  double anonymousMiB = 0;
  int threads = 0;
  int sessions = 0;
};

double statusValue(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1));
  }
  return 0;
}

// The application's children: one shell per local session.
int childCount(pid_t pid) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    // pid (comm) state ppid ...
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    int parent = 0;
    char state = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == pid) ++count;
  }
  return count;
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds guard) {
  const auto deadline = Clock::now() + guard;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

bool xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return cvl::runCommand(argv).exitCode == 0;
}

std::string applicationWindow(pid_t pid) {
  std::string window;
  waitFor(
      [&] {
        const auto found = cvl::runCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
        window = found.standardOutput.substr(0, found.standardOutput.find('\n'));
        return found.exitCode == 0 && !window.empty();
      },
      std::chrono::seconds(60));
  return window;
}

std::optional<Idle> measure(const std::string& application, const std::filesystem::path& home,
                            const std::string& display, const std::string& bus, int sessions,
                            std::chrono::seconds idle) {
  cvl::ChildProcess::Options options;
  options.environment = {{"HOME", home.string()},
                         {"XDG_CONFIG_HOME", (home / "config").string()},
                         {"XDG_DATA_HOME", (home / "data").string()},
                         {"XDG_CACHE_HOME", (home / "cache").string()},
                         {"XDG_RUNTIME_DIR", (home / "runtime").string()},
                         {"DISPLAY", display},
                         {"DBUS_SESSION_BUS_ADDRESS", bus},
                         {"QT_QPA_PLATFORM", "xcb"},
                         {"SHELL", "/bin/sh"}};
  options.stdoutMode = cvl::ChildProcess::Stream::null;
  options.stderrMode = cvl::ChildProcess::Stream::null;
  cvl::ChildProcess app({application}, options);
  // xdotool reaches the application's display.
  ::setenv("DISPLAY", display.c_str(), 1);
  const std::string window = applicationWindow(app.pid());
  if (window.empty()) {
    std::printf("  the application showed no window\n");
    return std::nullopt;
  }
  xdotool({"windowactivate", "--sync", window});
  for (int opened = 0; opened < sessions; ++opened) {
    xdotool({"key", "--clearmodifiers", "ctrl+shift+k"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    xdotool({"type", "--delay", "20", kHostLabel});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    xdotool({"key", "Return"});
    if (!waitFor([&] { return childCount(app.pid()) > opened; }, std::chrono::seconds(30))) {
      std::printf("  session %d did not open\n", opened + 1);
      return std::nullopt;
    }
  }
  std::this_thread::sleep_for(idle);
  Idle figures;
  figures.residentMiB = statusValue(app.pid(), "VmRSS") / 1024;
  figures.anonymousMiB = (statusValue(app.pid(), "RssAnon") + statusValue(app.pid(), "VmSwap")) / 1024;
  figures.threads = static_cast<int>(statusValue(app.pid(), "Threads"));
  figures.sessions = childCount(app.pid());
  app.terminate();
  return figures;
}

void saveLocalHost(const std::filesystem::path& home) {
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  const auto file = cvl::AppDatabase::defaultDatabaseURL();
  std::filesystem::create_directories(file.parent_path());
  auto database = cvl::AppDatabase::openDatabase(file);
  cvl::SSHHost host;
  host.label = kHostLabel;
  host.connectionKind = "local";
  host.address = "/bin/sh";
  database.saveRecord(std::move(host), cvl::Date::clock::now());
}

std::filesystem::path freshProfile(const std::filesystem::path& folder, const std::string& name) {
  const auto home = folder / name;
  std::filesystem::create_directories(home / "runtime");
  std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
  saveLocalHost(home);
  return home;
}

}  // namespace

int main(int argc, char** argv) {
  const auto found = applicationPath(argc, argv);
  if (!found) return 1;
  const std::string& application = *found;
  if (!std::filesystem::exists("/usr/bin/xdotool")) {
    std::printf("xdotool is not installed (scripts/install-deps installs it)\n");
    return 1;
  }
  const char* seconds = std::getenv("CVL_BENCH_IDLE_SECONDS");
  const std::chrono::seconds idle(seconds && std::atoi(seconds) > 0 ? std::atoi(seconds) : 30);

  std::optional<cvl::XvfbServer> xvfb;
  std::optional<cvl::WindowManager> windowManager;
  std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  if (display.empty()) {
    xvfb.emplace("1600x1000x24");
    display = xvfb->display();
    if (cvl::WindowManager::available()) windowManager.emplace(display);
  }
  cvl::TemporaryDirectory folder("cvl-bench-session-memory");
  // A bus of its own, so that nothing is started for the application on the machine's.
  std::filesystem::create_directories(folder / "bus");
  cvl::PrivateSessionBus bus(folder / "bus", folder / "bus" / "socket", {});

  std::printf("Idle memory of local sessions, %lld s after the last one opened (load %.2f)\n",
              static_cast<long long>(idle.count()), loadAverage());
  std::optional<Idle> few;
  std::optional<Idle> many;
  for (const int sessions : {kFewSessions, kManySessions}) {
    auto figures = measure(application, freshProfile(folder.path(), "profile-" + std::to_string(sessions)), display,
                           bus.address(), sessions, idle);
    if (!figures) return 1;
    std::printf("  %2d sessions (%d shells): resident %.1f MiB, anonymous %.1f MiB, %d threads\n", sessions,
                figures->sessions, figures->residentMiB, figures->anonymousMiB, figures->threads);
    (sessions == kFewSessions ? few : many) = figures;
  }
  const double added = kManySessions - kFewSessions;
  std::printf(
      "per idle session: resident %.2f MiB (target <= 0.7 MiB), anonymous %.2f MiB, %.2f threads\n",
      (many->residentMiB - few->residentMiB) / added, (many->anonymousMiB - few->anonymousMiB) / added,
      (many->threads - few->threads) / added);
  std::printf("load average at the end: %.2f\n", loadAverage());
  return 0;
}
