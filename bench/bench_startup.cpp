// Start of the application from outside, beside xterm on the same X server: from fork to the
// first damage of a window of the started process (its first painted window, matched by the
// window's _NET_WM_PID), medians of 7 rounds (CVL_BENCH_RUNS sets another count; the fastest
// starts are printed too, steadier on a busy machine). Every round starts each program once, in an
// order that turns by one place from round to round, so none is always first after the previous
// one: xterm, a bare Qt Widgets window (the part of the start any Qt application pays), the same
// window linked with the shared libraries the application loads at its start, and the application
// with an empty profile and with a library of 10,000 hosts, each start on a profile of its own.
// Given a second build (an earlier commit's: the second argument, or CVL_BENCH_EARLIER_BUILD), its
// two starts join every round, so the figures stand side by side. Also the shared objects a program has mapped when it first paints, and the
// resident memory of the idle start window beside an idle xterm's. Without a display the figures
// come from an Xvfb started here; without a session bus, from a session bus and keyring started
// here for all the runs, as a desktop session has them (CVL_BENCH_NO_BUS=1 starts every program
// without a bus).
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
#include <map>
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
#include "bench/ApplicationPath.h"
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

// Watches the root window for new top-level windows and reports the first damage to one that a
// given process owns (its _NET_WM_PID, or that of a child window where a window manager framed it).
class FirstDamage {
 public:
  explicit FirstDamage(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    root_ = xcb_setup_roots_iterator(setup).data->root;
    const auto* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
    if (!damage || !damage->present) throw std::runtime_error("the X server has no DAMAGE extension");
    damageEvent_ = damage->first_event + XCB_DAMAGE_NOTIFY;
    free(xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));
    constexpr std::string_view name = "_NET_WM_PID";
    auto* atom = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    if (atom) pidAtom_ = atom->atom;
    free(atom);
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
  }
  ~FirstDamage() { xcb_disconnect(connection_); }

  // Returns once a window of the process was first drawn into; none after 30 s. Damage to the
  // windows of other processes (one still going from an earlier start) is passed over.
  std::optional<Clock::time_point> wait(pid_t pid) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
      xcb_generic_event_t* event = xcb_poll_for_event(connection_);
      if (!event) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      const auto seen = Clock::now();
      const auto type = event->response_type & 0x7f;
      if (type == XCB_CREATE_NOTIFY) {
        const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
        const xcb_damage_damage_t damage = xcb_generate_id(connection_);
        xcb_damage_create(connection_, damage, created->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        damages_[created->window] = damage;
        xcb_flush(connection_);
      } else if (type == damageEvent_) {
        const auto* damaged = reinterpret_cast<xcb_damage_notify_event_t*>(event);
        const bool ours = owner(damaged->drawable) == pid;
        // Another process's window reports again only once its damage is taken away.
        if (!ours) {
          xcb_damage_subtract(connection_, damaged->damage, XCB_NONE, XCB_NONE);
          xcb_flush(connection_);
        }
        free(event);
        if (ours) return seen;
        continue;
      }
      free(event);
    }
    return std::nullopt;
  }

  void forget() {
    for (const auto& [window, damage] : damages_) xcb_damage_destroy(connection_, damage);
    damages_.clear();
    owners_.clear();
    xcb_flush(connection_);
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) free(event);
  }

 private:
  std::optional<pid_t> windowPID(xcb_window_t window) {
    auto* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::optional<pid_t> pid;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
      pid = static_cast<pid_t>(*static_cast<std::uint32_t*>(xcb_get_property_value(reply)));
    free(reply);
    return pid;
  }

  // The process of a window, 0 while the window names none yet.
  pid_t owner(xcb_window_t window) {
    if (const auto known = owners_.find(window); known != owners_.end()) return known->second;
    auto pid = windowPID(window);
    if (!pid) {
      auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
      if (tree) {
        const auto* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !pid; ++i) pid = windowPID(children[i]);
      }
      free(tree);
    }
    if (!pid) return 0;
    owners_[window] = *pid;
    return *pid;
  }

  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
  xcb_atom_t pidAtom_ = XCB_NONE;
  std::uint8_t damageEvent_ = 0;
  std::map<xcb_window_t, xcb_damage_damage_t> damages_;
  std::map<xcb_window_t, pid_t> owners_;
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
std::optional<Start> timeStart(FirstDamage& watcher, const std::string& program,
                               const std::vector<std::string>& environment,
                               std::chrono::milliseconds idle = std::chrono::milliseconds(0)) {
  const auto begin = Clock::now();
  const pid_t pid = spawn({program}, environment);
  const auto painted = watcher.wait(pid);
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

// The environment of a start on the profile in `home`.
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

// One program started in every round, each time on a profile of its own: an empty one, or a copy
// of `library`'s data (so every start with hosts is also a first start of its profile).
struct Program {
  Program(std::string name, std::string path, std::optional<std::filesystem::path> library = std::nullopt)
      : name(std::move(name)), path(std::move(path)), library(std::move(library)) {}

  std::string name;
  std::string path;
  std::optional<std::filesystem::path> library;
  std::vector<double> milliseconds, ratios, objects;
  std::optional<double> lastMilliseconds;
};

// The share of a start with hosts over the same build's empty start, median over the rounds.
struct HostCost {
  std::string build;
  std::size_t empty = 0, filled = 0;
  std::vector<double> ratios;
};

}  // namespace

int main(int argc, char** argv) {
  const auto found = applicationPath(argc, argv);
  if (!found) return 1;
  const std::string& application = *found;
  // A second build to compare with (an earlier commit's), started in every round with the first:
  // the second argument, or CVL_BENCH_EARLIER_BUILD where `make bench` starts this one.
  const char* earlierBuild = std::getenv("CVL_BENCH_EARLIER_BUILD");
  const std::optional<std::string> earlier = argc > 2                      ? std::optional<std::string>(argv[2])
                                             : earlierBuild && *earlierBuild ? std::optional<std::string>(earlierBuild)
                                                                             : std::nullopt;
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

  std::vector<Program> programs;
  programs.emplace_back("xterm", "/usr/bin/xterm");
  if (std::filesystem::exists(CVL_BARE_QT_WINDOW))
    programs.emplace_back("bare Qt window", CVL_BARE_QT_WINDOW);
  if (std::filesystem::exists(CVL_BARE_QT_WINDOW_WITH_LIBRARIES))
    programs.emplace_back("Qt window + libraries", CVL_BARE_QT_WINDOW_WITH_LIBRARIES);
  std::vector<HostCost> hostCosts;
  std::vector<std::pair<std::string, std::string>> builds{{"this build", application}};
  if (earlier) builds.emplace_back("earlier build", *earlier);
  for (const auto& [build, path] : builds) {
    hostCosts.push_back({build, programs.size(), programs.size() + 1, {}});
    programs.emplace_back(build + ", empty", path);
    programs.emplace_back(build + ", 10,000 hosts", path, filled / "data");
  }

  const int runs = runCount();
  const double loadBefore = loadAverage();
  int profiles = 0;
  for (int run = -1; run < runs; ++run) {  // run -1 warms the page cache
    const auto count = programs.size();
    const auto first = static_cast<std::size_t>(run + 1) % count;
    for (auto& program : programs) program.lastMilliseconds.reset();
    for (std::size_t step = 0; step < count; ++step) {
      auto& program = programs[(first + step) % count];
      const auto home = folder / ("profile-" + std::to_string(++profiles));
      std::filesystem::create_directories(home);
      if (program.library)
        std::filesystem::copy(*program.library, home / "data", std::filesystem::copy_options::recursive);
      const auto start = timeStart(watcher, program.path, profile(home, display));
      std::filesystem::remove_all(home);
      if (start) program.lastMilliseconds = start->milliseconds;
      if (run >= 0 && start) {
        program.milliseconds.push_back(start->milliseconds);
        program.objects.push_back(static_cast<double>(start->sharedObjects));
      }
    }
    const auto& xterm = programs.front().lastMilliseconds;
    if (run < 0 || !xterm) continue;
    for (auto& program : programs) {
      if (program.lastMilliseconds) program.ratios.push_back(*program.lastMilliseconds / *xterm);
    }
    for (auto& cost : hostCosts) {
      const auto& empty = programs[cost.empty].lastMilliseconds;
      const auto& withHosts = programs[cost.filled].lastMilliseconds;
      if (empty && withHosts) cost.ratios.push_back(*withHosts / *empty);
    }
  }

  std::printf("Exec to the first painted window of the started process, from outside (medians of %d rounds, "
              "each program once a round in a turning order; %s; load %.2f)\n",
              runs, bus, loadBefore);
  std::printf("%-32s %10s %10s %10s %16s\n", "program", "median ms", "best ms", "x xterm", "shared objects");
  for (const auto& program : programs) {
    std::printf("%-32s %10.1f %10.1f %10.2f %16.0f\n", program.name.c_str(), median(program.milliseconds),
                fastest(program.milliseconds), median(program.ratios), median(program.objects));
  }
  for (const auto& cost : hostCosts) {
    std::printf("%s: 10,000 hosts take %+.1f %% over the empty profile (median of the rounds' ratios)\n",
                cost.build.c_str(), (median(cost.ratios) - 1) * 100);
  }
  const auto idle = std::chrono::milliseconds(2000);
  const auto b = timeStart(watcher, "/usr/bin/xterm", profile(folder / "idle-xterm", display), idle);
  for (const auto& [name, path] : builds) {
    const auto a = timeStart(watcher, path, profile(folder / ("idle-" + name), display), idle);
    if (a && b) {
      std::printf(
          "resident memory 2 s after the first paint, empty profile (%s): ours %.1f MiB, xterm %.1f MiB\n",
          name.c_str(), a->idleMiB, b->idleMiB);
    }
  }
  std::printf("load average at the end: %.2f\n", loadAverage());
  return 0;
}
