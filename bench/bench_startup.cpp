// Start of the application from outside, beside xterm on the same X server: from fork to the
// first damage of one of the new program's windows (its first painted window), alternating
// ours and xterm's, medians of 7 runs each (CVL_BENCH_RUNS sets another count; the fastest runs
// are printed too, steadier on a busy machine); with an empty profile and with a library of 10,000
// hosts. Also the shared objects the application has mapped when it first paints, and the
// resident memory of the idle start window beside an idle xterm's. Given a second build (an
// earlier commit's), it starts in turn with the first; so does a bare Qt Widgets window, the part
// of the start that any Qt application pays, and the same window linked with the shared libraries
// the application loads at its start. Without a display the figures come from an
// Xvfb started here; without a session bus, from a session bus and keyring started here for all
// the runs, as a desktop session has them (CVL_BENCH_NO_BUS=1 starts every program without a bus).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CVLCore/Database/AppDatabase.h"
#include "CVLTestSupport/Peers/SecretServiceSession.h"
#include "CVLTestSupport/Peers/XvfbServer.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "bench/HostLibrary.h"
#include "bench/LoadAverage.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDefaultRuns = 7;
constexpr int kHosts = 10000;

struct Start {
  double milliseconds = 0;
  std::size_t sharedObjects = 0;
  double idleMiB = 0;
};

double residentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

std::size_t mappedSharedObjects(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> objects;
  for (std::string line; std::getline(maps, line);) {
    const auto slash = line.find('/');
    if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
      objects.insert(line.substr(slash));
  }
  return objects.size();
}

// Watches the root window for new top-level windows and reports the first damage to any of them.
class FirstDamage {
 public:
  explicit FirstDamage(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    root_ = xcb_setup_roots_iterator(setup).data->root;
    const auto* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
    if (!damage || !damage->present) throw std::runtime_error("the X server has no DAMAGE extension");
    damageEvent_ = damage->first_event + XCB_DAMAGE_NOTIFY;
    free(xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
  }
  ~FirstDamage() { xcb_disconnect(connection_); }

  // Returns once a window created since the last call was first drawn into; none after 30 s.
  std::optional<Clock::time_point> wait() {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
      xcb_generic_event_t* event = xcb_poll_for_event(connection_);
      if (!event) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      const auto type = event->response_type & 0x7f;
      if (type == XCB_CREATE_NOTIFY) {
        const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
        const xcb_damage_damage_t damage = xcb_generate_id(connection_);
        xcb_damage_create(connection_, damage, created->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        damages_.push_back(damage);
        xcb_flush(connection_);
      } else if (type == damageEvent_) {
        free(event);
        return Clock::now();
      }
      free(event);
    }
    return std::nullopt;
  }

  void forget() {
    for (auto damage : damages_) xcb_damage_destroy(connection_, damage);
    damages_.clear();
    xcb_flush(connection_);
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) free(event);
  }

 private:
  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
  std::uint8_t damageEvent_ = 0;
  std::vector<xcb_damage_damage_t> damages_;
};

pid_t spawn(const std::vector<std::string>& command, const std::vector<std::string>& environment) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const auto& setting : environment) ::putenv(const_cast<char*>(setting.c_str()));
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    std::vector<char*> argv;
    for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

void end(pid_t pid) {
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// With `idle`, also the resident memory once the program has idled that long after its first paint.
std::optional<Start> timeStart(FirstDamage& watcher, const std::vector<std::string>& command,
                               const std::vector<std::string>& environment,
                               std::chrono::milliseconds idle = std::chrono::milliseconds(0)) {
  const auto begin = Clock::now();
  const pid_t pid = spawn(command, environment);
  const auto painted = watcher.wait();
  Start start;
  if (painted) {
    start.milliseconds = std::chrono::duration<double, std::milli>(*painted - begin).count();
    start.sharedObjects = mappedSharedObjects(pid);
    if (idle.count() > 0) {
      std::this_thread::sleep_for(idle);
      start.idleMiB = residentMiB(pid);
    }
  }
  end(pid);
  watcher.forget();
  if (!painted) return std::nullopt;
  return start;
}

int runCount() {
  const char* runs = std::getenv("CVL_BENCH_RUNS");
  return runs && std::atoi(runs) > 0 ? std::atoi(runs) : kDefaultRuns;
}

double fastest(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// A profile of its own for each run, so every start is a first start of that profile.
std::vector<std::string> profile(const std::filesystem::path& home, const std::string& display) {
  std::filesystem::create_directories(home / "runtime");
  std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
  return {"HOME=" + home.string(),
          "XDG_CONFIG_HOME=" + (home / "config").string(),
          "XDG_DATA_HOME=" + (home / "data").string(),
          "XDG_CACHE_HOME=" + (home / "cache").string(),
          "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
          "DISPLAY=" + display,
          "QT_QPA_PLATFORM=xcb"};
}

void fillLibrary(const std::filesystem::path& home) {
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  const auto file = cvl::AppDatabase::defaultDatabaseURL();
  std::filesystem::create_directories(file.parent_path());
  auto database = cvl::AppDatabase::openDatabase(file);
  fillHostLibrary(database, kHosts);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string application =
      argc > 1 ? argv[1]
               : (std::filesystem::path(argv[0]).parent_path().parent_path() / "bin" / "corvelssh").string();
  if (!std::filesystem::exists(application)) {
    std::printf("application not found at %s (give its path)\n", application.c_str());
    return 1;
  }
  // A second build to compare with (an earlier commit's), started in turn with the first.
  const std::optional<std::string> earlier = argc > 2 ? std::optional<std::string>(argv[2]) : std::nullopt;
  if (earlier && !std::filesystem::exists(*earlier)) {
    std::printf("earlier build not found at %s\n", earlier->c_str());
    return 1;
  }
  std::optional<cvl::XvfbServer> xvfb;
  std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  if (display.empty()) {
    xvfb.emplace("1280x1024x24");
    display = xvfb->display();
  }
  if (!std::filesystem::exists("/usr/bin/xterm")) {
    std::printf("xterm is not installed (bench/install-terminals installs it)\n");
    return 1;
  }
  // One bus for the whole session, as on a desktop, unless asked to start without any.
  std::optional<cvl::SecretServiceSession> desktopSession;
  const bool withoutBus = std::getenv("CVL_BENCH_NO_BUS") != nullptr;
  if (withoutBus) {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  } else if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") && !cvl::SecretServiceSession::skipReason()) {
    desktopSession.emplace();
  }
  const char* bus = withoutBus                                ? "no session bus"
                    : desktopSession                          ? "a session bus and keyring started here"
                    : std::getenv("DBUS_SESSION_BUS_ADDRESS") ? "the session bus of this desktop"
                                                              : "no session bus";
  FirstDamage watcher(display);
  cvl::TemporaryDirectory folder("cvl-bench-startup");
  const auto filled = folder / "filled";
  fillLibrary(filled);

  const int runs = runCount();
  std::printf(
      "Start to the first painted window, from outside (medians of %d alternating runs; %s; load %.2f)\n",
      runs, bus, loadAverage());
  std::printf("%-14s %-8s %10s %10s %8s %16s %10s %10s\n", "profile", "build", "ours ms", "xterm ms", "ratio",
              "shared objects", "ours best", "xterm best");
  std::vector<std::pair<std::string, std::string>> builds{{"this", application}};
  if (earlier) builds.emplace_back("earlier", *earlier);
  if (std::filesystem::exists(CVL_BARE_QT_WINDOW)) builds.emplace_back("bare Qt", CVL_BARE_QT_WINDOW);
  if (std::filesystem::exists(CVL_BARE_QT_WINDOW_WITH_LIBRARIES))
    builds.emplace_back("Qt+libs", CVL_BARE_QT_WINDOW_WITH_LIBRARIES);
  for (const bool withHosts : {false, true}) {
    std::vector<std::vector<double>> ours(builds.size()), ratios(builds.size()), objects(builds.size());
    std::vector<double> theirs;
    for (int run = -1; run < runs; ++run) {  // run -1 warms the page cache
      const auto b = timeStart(watcher, {"xterm"}, profile(folder / "xterm", display));
      for (std::size_t i = 0; i < builds.size(); ++i) {
        const auto home =
            withHosts ? filled : folder / ("empty-" + std::to_string(i) + "-" + std::to_string(run + 1));
        const auto a = timeStart(watcher, {builds[i].second}, profile(home, display));
        if (run < 0 || !a || !b) continue;
        ours[i].push_back(a->milliseconds);
        ratios[i].push_back(a->milliseconds / b->milliseconds);
        objects[i].push_back(static_cast<double>(a->sharedObjects));
      }
      if (run >= 0 && b) theirs.push_back(b->milliseconds);
    }
    for (std::size_t i = 0; i < builds.size(); ++i) {
      std::printf("%-14s %-8s %10.1f %10.1f %8.2f %16.0f %10.1f %10.1f\n",
                  withHosts ? "10,000 hosts" : "empty", builds[i].first.c_str(), median(ours[i]),
                  median(theirs), median(ratios[i]), median(objects[i]), fastest(ours[i]), fastest(theirs));
    }
  }
  const auto idle = std::chrono::milliseconds(2000);
  const auto b = timeStart(watcher, {"xterm"}, profile(folder / "xterm", display), idle);
  for (const auto& [name, path] : builds) {
    const auto a = timeStart(watcher, {path}, profile(folder / ("idle-" + name), display), idle);
    if (a && b) {
      std::printf(
          "resident memory 2 s after the first paint, empty profile (%s): ours %.1f MiB, xterm %.1f MiB\n",
          name.c_str(), a->idleMiB, b->idleMiB);
    }
  }
  std::printf("load average at the end: %.2f\n", loadAverage());
  return 0;
}
