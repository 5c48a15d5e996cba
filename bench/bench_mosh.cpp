// Keystroke-to-echo latency and an output flood to its final screen for our Mosh client
// beside the mosh command-line client (without local echo prediction), against the same
// sshd, each client with a mosh-server of its own started the same way, in the same run.
//
// The work runs in pairs of rounds. In each pair both clients connect; their keystrokes are
// timed one client at a time, then both floods run at the same time, so that the machine's
// drift over minutes (the servers' own terminal emulation takes from 2.5 to 5 s of CPU from
// one minute to the next) hits both alike. Which client starts first alternates by pair, and
// each starts first in as many pairs as the other, so that whatever starting first is worth
// on a busy machine weighs on both alike.
// The echo ratio is of the medians over every keystroke; the flood ratio is the median of
// the pairs' ratios, ours over mosh's. Beside it, the same with each flood first divided by
// its own server's running time, which takes out which CPU each server happened to get.
//
// Each client's output goes through a reference terminal; a flood ends when that screen shows
// the line printed after it. Beside each flood: its server's time running and waiting for a
// CPU, the rest of the flood's time (the server idle, waiting on its shell's output or its
// send interval, then the link and the client), the CPU the client spent, the server's
// datagrams each way, wake-ups and terminal reads, and for ours how long after the final
// state's datagram arrived the screen showed it.
//
// Arguments (optional): the pairs (10 unless given, at least 4, an odd count rounded up), then
// the lines of the flood.
// MOSH_BENCH_SERVER names another server command for both clients (a wrapper that profiles
// mosh-server).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "CVLSSH/Mosh/MoshBootstrap.h"
#include "CVLSSH/Mosh/MoshShell.h"
#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "bench/LatencyFigures.h"
#include "bench/OpenSSHClientOptions.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int keystrokesPerRound = 40;
// The pause between keystrokes, about a typist's pace. mosh-server sends an echo
// acknowledgement 50 ms after each keystroke, and its next frame must then wait out its
// send interval: a 50 ms pace would time most echoes against that frame instead.
constexpr auto keystrokePause = std::chrono::milliseconds(150);
long floodLines = 2000000;
const std::string floodMarker = "FLOOD-2DONE";

std::string floodCommand() { return "seq 1 " + std::to_string(floodLines) + "; echo FLOOD-$((1+1))DONE\r"; }

std::string serverCommand() {
  const char* command = std::getenv("MOSH_BENCH_SERVER");
  return command && *command ? command : "mosh-server";
}

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double ticksToMilliseconds(unsigned long long ticks) {
  return 1000.0 * static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The command and the fields after it of one /proc/<pid>/stat; false when it cannot be read.
bool readStat(const std::string& statPath, std::string& command, std::string& fields) {
  FILE* file = std::fopen(statPath.c_str(), "r");
  if (!file) return false;
  char text[1024];
  const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[n] = 0;
  const char* open = std::strchr(text, '(');
  const char* close = std::strrchr(text, ')');
  if (!open || !close || close[1] == 0) return false;
  command.assign(open + 1, close);
  fields.assign(close + 2);
  return true;
}

// User and system CPU of one /proc/<pid>/stat, in clock ticks.
unsigned long long cpuTicksOf(const std::string& statPath) {
  std::string command, fields;
  if (!readStat(statPath, command, fields)) return 0;
  unsigned long long utime = 0, stime = 0;
  // After the command: state and fields 4…13, then utime and stime.
  if (std::sscanf(fields.c_str(), "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) !=
      2)
    return 0;
  return utime + stime;
}

// Calls `visit` with the /proc directory and the pid of every process named `command`.
template <class Visit>
void forEachProcessNamed(const std::string& command, Visit visit) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string directory = std::string("/proc/") + entry->d_name;
    std::string name, fields;
    if (readStat(directory + "/stat", name, fields) && name == command) {
      visit(directory, static_cast<pid_t>(std::atoi(entry->d_name)), fields);
    }
  }
  ::closedir(proc);
}

// Time one process (or thread) has spent so far on a CPU and waiting for one, in ms.
struct Scheduling {
  double running = 0;
  double waiting = 0;

  Scheduling operator-(const Scheduling& other) const {
    return {running - other.running, waiting - other.waiting};
  }
};

Scheduling schedulingAt(const std::string& schedstatPath) {
  Scheduling scheduling;
  FILE* file = std::fopen(schedstatPath.c_str(), "r");
  if (!file) return scheduling;
  unsigned long long running = 0, waiting = 0;
  if (std::fscanf(file, "%llu %llu", &running, &waiting) == 2) {
    scheduling.running = static_cast<double>(running) / 1e6;
    scheduling.waiting = static_cast<double>(waiting) / 1e6;
  }
  std::fclose(file);
  return scheduling;
}

double cpuOfProcesses(const std::string& command) {
  double total = 0;
  forEachProcessNamed(command, [&](const std::string& directory, pid_t, const std::string&) {
    total += schedulingAt(directory + "/schedstat").running;
  });
  return total;
}

// The newest process named `command` (latest start), or -1.
pid_t newestProcess(const std::string& command) {
  pid_t newest = -1;
  unsigned long long newestStart = 0;
  forEachProcessNamed(command, [&](const std::string&, pid_t pid, const std::string& fields) {
    // Field 22, the start time, is the 20th after the command.
    unsigned long long start = 0;
    if (std::sscanf(fields.c_str(),
                    "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                    &start) != 1)
      return;
    if (newest < 0 || start >= newestStart) {
      newest = pid;
      newestStart = start;
    }
  });
  return newest;
}

long long statusField(pid_t pid, const char* name) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string prefix = std::string(name) + ":";
  while (std::getline(file, line)) {
    if (line.rfind(prefix, 0) == 0) return std::atoll(line.c_str() + prefix.size());
  }
  return 0;
}

// What one mosh-server process did over a stretch of time: its CPU time, its sleeps (wake-ups)
// and reads of the terminal, and, when perf can count system calls, the datagrams it received
// and sent. The datagram counts do not depend on the machine's load; the rest only partly.
struct ServerWork {
  double cpu = 0;
  Scheduling scheduling;
  long long wakeups = 0;
  std::optional<long long> received;
  std::optional<long long> sent;
  long long terminalReads = 0;
};

class ServerProbe {
 public:
  explicit ServerProbe(pid_t pid) : pid_(pid) {
    if (pid_ < 0) return;
    cpuBefore_ = cpuOf();
    schedulingBefore_ = schedulingAt(schedstatPath());
    wakeupsBefore_ = statusField(pid_, "voluntary_ctxt_switches");
    readsBefore_ = readCallsOf();
    startCounting();
  }
  ServerProbe(const ServerProbe&) = delete;
  ServerProbe& operator=(const ServerProbe&) = delete;
  ~ServerProbe() {
    stopCounting();
    if (!output_.empty()) ::unlink(output_.c_str());
  }

  ServerWork finish() {
    ServerWork work;
    if (pid_ < 0) return work;
    work.cpu = cpuOf() - cpuBefore_;
    work.scheduling = schedulingAt(schedstatPath()) - schedulingBefore_;
    work.wakeups = statusField(pid_, "voluntary_ctxt_switches") - wakeupsBefore_;
    work.terminalReads = readCallsOf() - readsBefore_;
    stopCounting();
    std::ifstream file(output_.c_str());
    std::map<std::string, long long> counts;
    std::string line;
    while (std::getline(file, line)) {
      // CSV: value, unit, event, …
      const auto first = line.find(','), second = line.find(',', first + 1);
      if (line.empty() || line[0] == '#' || second == std::string::npos) continue;
      const auto third = line.find(',', second + 1);
      counts[line.substr(second + 1, third - second - 1)] += std::atoll(line.c_str());
    }
    if (counts.empty()) return work;
    work.received = counts["syscalls:sys_exit_recvmsg"] + counts["syscalls:sys_exit_recvfrom"];
    work.sent = counts["syscalls:sys_enter_sendto"] + counts["syscalls:sys_enter_sendmsg"];
    return work;
  }

 private:
  // Read calls of every kind; the server reads only its terminal that way.
  long long readCallsOf() const {
    std::ifstream file("/proc/" + std::to_string(pid_) + "/io");
    std::string line;
    while (std::getline(file, line)) {
      if (line.rfind("syscr:", 0) == 0) return std::atoll(line.c_str() + 6);
    }
    return 0;
  }
  std::string schedstatPath() const { return "/proc/" + std::to_string(pid_) + "/schedstat"; }
  double cpuOf() const { return ticksToMilliseconds(cpuTicksOf("/proc/" + std::to_string(pid_) + "/stat")); }

  void startCounting() {
    char pattern[] = "/tmp/bench_mosh_perf_XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0) return;
    ::close(fd);
    output_ = pattern;
    const std::string target = std::to_string(pid_);
    perf_ = ::fork();
    if (perf_ == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      // Only the datagram calls, which are few, so counting costs the server nothing to speak
      // of; successful receives only, the rest found nothing waiting.
      ::execlp("perf", "perf", "stat", "-x", ",", "-o", output_.c_str(), "-p", target.c_str(), "-e",
               "syscalls:sys_exit_recvmsg", "--filter", "ret > 0", "-e", "syscalls:sys_exit_recvfrom",
               "--filter", "ret > 0", "-e", "syscalls:sys_enter_sendto", "-e", "syscalls:sys_enter_sendmsg",
               nullptr);
      ::_exit(127);
    }
    // perf needs a moment to attach; the flood is not timed yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }

  void stopCounting() {
    if (perf_ > 0) {
      ::kill(perf_, SIGINT);
      ::waitpid(perf_, nullptr, 0);
      perf_ = -1;
    }
  }

  pid_t pid_;
  double cpuBefore_ = 0;
  Scheduling schedulingBefore_;
  long long wakeupsBefore_ = 0;
  long long readsBefore_ = 0;
  pid_t perf_ = -1;
  std::string output_;
};

// A terminal of 80 x 24 fed with one client's output, to tell when a screen is reached.
class ReferenceScreen {
 public:
  static constexpr int columns = 80;
  static constexpr int rows = 24;

  ReferenceScreen() : terminal_(vterm_new(rows, columns)) {
    vterm_set_utf8(terminal_, 1);
    screen_ = vterm_obtain_screen(terminal_);
    vterm_screen_reset(screen_, 1);
  }
  ~ReferenceScreen() { vterm_free(terminal_); }
  ReferenceScreen(const ReferenceScreen&) = delete;
  ReferenceScreen& operator=(const ReferenceScreen&) = delete;

  void feed(const char* bytes, std::size_t count) { vterm_input_write(terminal_, bytes, count); }
  // Whether some row starts with `text` (ASCII).
  bool showsLine(const std::string& text) const {
    for (int r = 0; r < rows; ++r) {
      bool match = true;
      for (int c = 0; c < static_cast<int>(text.size()) && match; ++c) {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
        match = cell.chars[0] == static_cast<std::uint32_t>(static_cast<unsigned char>(text[c]));
      }
      if (match) return true;
    }
    return false;
  }

 private:
  VTerm* terminal_;
  VTermScreen* screen_;
};

// One flood: its time to the final screen (none if it never got there) and what it cost.
struct Flood {
  std::optional<double> milliseconds;
  ServerWork serverWork;
  double clientCPU = 0;
  // The bench's own thread that read the flood into its reference screen.
  double readerCPU = 0;
  // Ours only: what became of the server's datagrams, and the time from the arrival of the
  // state that showed the final screen to the bench's screen showing it.
  std::optional<cvl::MoshShell::Transport::ReceiveCounts> received;
  std::optional<double> afterLastState;

  // The flood's time when its server was neither running nor waiting for a CPU: what the
  // client and the link add to the server's own work.
  double beyondServer() const {
    return *milliseconds - serverWork.scheduling.running - serverWork.scheduling.waiting;
  }
};

// One client's figures over every pair of rounds.
struct Results {
  std::vector<double> echoes;
  std::vector<Flood> floods;

  template <class Figure>
  std::vector<double> perFlood(Figure figure) const {
    std::vector<double> values;
    for (const auto& flood : floods) {
      if (flood.milliseconds) values.push_back(figure(flood));
    }
    return values;
  }
  std::vector<double> floodTimes() const {
    return perFlood([](const Flood& flood) { return *flood.milliseconds; });
  }
};

struct Setup {
  cvl::SshdServer server;
  cvl::TemporaryDirectory directory;
  std::string keyPath = (directory / "id_ed25519").string();
  std::string privateKey;

  Setup() {
    cvl::runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", keyPath});
    privateKey = cvl::runCommand({"cat", keyPath}).standardOutput;
    server.addAuthorizedKey(cvl::runCommand({"cat", keyPath + ".pub"}).standardOutput);
  }

  std::shared_ptr<cvl::MoshShell> openOurs() const {
    auto session = cvl::LibSSH2Transport().connect(
        {server.host(), server.port(), server.username()},
        {cvl::SSHAuthMethod::privateKey(cvl::SecretBytes(std::string_view(privateKey)))},
        [](const cvl::HostKey&) { return cvl::HostKeyDecision::accept; });
    cvl::MoshBootstrap::Options bootstrap;
    bootstrap.serverPath = serverCommand();
    const auto connect = cvl::MoshBootstrap::start(*session, bootstrap);
    session->close();
    cvl::MoshShell::Options options;
    options.watchPath = false;
    return cvl::MoshShell::start(server.host(), connect.port, connect.key, 80, 24, options);
  }
};

// CPU time of this process so far, in ms, threads that have ended included: the flood's
// reading threads end before the process's time is taken again.
double cpuOfThisProcess() {
  timespec time{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
  return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_nsec) / 1e6;
}

double cpuOfThisThread() { return schedulingAt("/proc/thread-self/schedstat").running; }

// Our client, its output read straight from the shell.
class OursClient {
 public:
  explicit OursClient(const Setup& setup) : shell_(setup.openOurs()) {}
  ~OursClient() { shell_->close(); }
  OursClient(const OursClient&) = delete;
  OursClient& operator=(const OursClient&) = delete;

  void write(const std::string& text) const { shell_->write(cvl::bytesFromString(text)); }
  // Reads the shell's output into `screen` until `done` holds after a block.
  template <class Done>
  bool readUntil(ReferenceScreen& screen, Done done) const {
    for (;;) {
      auto block = shell_->output().next();
      if (!block) return false;
      const char* bytes = reinterpret_cast<const char*>(block->data());
      screen.feed(bytes, block->size());
      if (done(std::string_view(bytes, block->size()))) return true;
    }
  }
  cvl::MoshShell& shell() const { return *shell_; }
  std::optional<Clock::time_point> lastStateArrival() const { return shell_->lastStateArrival(); }

 private:
  std::shared_ptr<cvl::MoshShell> shell_;
};

// The mosh command-line client on a pseudo-terminal of 80 x 24.
class MoshClient {
 public:
  explicit MoshClient(const Setup& setup) {
    std::string ssh = "ssh";
    for (const auto& option : opensshClientOptions(setup.keyPath, "aes128-ctr")) ssh += " " + option;
    ssh += " -p " + std::to_string(setup.server.port());
    const std::string target = setup.server.username() + "@" + setup.server.host();
    winsize size{24, 80, 0, 0};
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      ::setenv("LANG", "C.UTF-8", 1);
      ::setenv("TERM", "xterm-256color", 1);
      ::execlp("mosh", "mosh", "--predict=never", ("--ssh=" + ssh).c_str(),
               ("--server=" + serverCommand()).c_str(), target.c_str(), nullptr);
      ::_exit(127);
    }
  }
  ~MoshClient() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    ::close(master_);
  }
  MoshClient(const MoshClient&) = delete;
  MoshClient& operator=(const MoshClient&) = delete;

  void write(const std::string& text) const {
    [[maybe_unused]] auto n = ::write(master_, text.data(), text.size());
  }
  // Not seen from outside the client.
  std::optional<Clock::time_point> lastStateArrival() const { return std::nullopt; }
  // Reads the client's terminal into `screen` until `done` holds after a read.
  template <class Done>
  bool readUntil(ReferenceScreen& screen, Done done) const {
    char buffer[65536];
    for (;;) {
      pollfd entry{master_, POLLIN, 0};
      if (::poll(&entry, 1, 60000) <= 0) return false;
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      screen.feed(buffer, static_cast<std::size_t>(n));
      if (done(std::string_view(buffer, static_cast<std::size_t>(n)))) return true;
    }
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
};

auto showing(ReferenceScreen& screen, const std::string& line) {
  return [&screen, line](std::string_view) { return screen.showsLine(line); };
}

// Keystrokes one at a time, each timed to its echo.
template <class Client>
bool typeKeystrokes(const Client& client, ReferenceScreen& screen, Results& results) {
  for (int i = 0; i < keystrokesPerRound; ++i) {
    const auto start = Clock::now();
    client.write("x");
    if (!client.readUntil(screen,
                          [](std::string_view text) { return text.find('x') != std::string_view::npos; }))
      return false;
    results.echoes.push_back(millisecondsSince(start));
    client.write("\x7f");
    std::this_thread::sleep_for(keystrokePause);
  }
  return true;
}

// Lets the floods of one pair start in a set order, one write after the other.
class StartingGate {
 public:
  void open() {
    std::lock_guard guard(lock_);
    open_ = true;
    changed_.notify_all();
  }
  // Blocks until every earlier turn has started.
  void awaitTurn(int turn) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return open_ && started_ == turn; });
  }
  void started() {
    std::lock_guard guard(lock_);
    ++started_;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
  int started_ = 0;
};

template <class Client>
Flood flood(const Client& client, ReferenceScreen& screen, ServerProbe& probe, StartingGate& gate, int turn) {
  Flood flood;
  const double readerBefore = cpuOfThisThread();
  gate.awaitTurn(turn);
  const auto start = Clock::now();
  client.write(floodCommand());
  gate.started();
  if (client.readUntil(screen, showing(screen, floodMarker))) {
    const auto end = Clock::now();
    flood.milliseconds = std::chrono::duration<double, std::milli>(end - start).count();
    if (auto arrival = client.lastStateArrival())
      flood.afterLastState = std::chrono::duration<double, std::milli>(end - *arrival).count();
  }
  flood.serverWork = probe.finish();
  flood.readerCPU = cpuOfThisThread() - readerBefore;
  return flood;
}

cvl::MoshShell::Transport::ReceiveCounts operator-(cvl::MoshShell::Transport::ReceiveCounts after,
                                                   const cvl::MoshShell::Transport::ReceiveCounts& before) {
  after.datagrams -= before.datagrams;
  after.instructions -= before.instructions;
  after.newest -= before.newest;
  after.older -= before.older;
  after.duplicates -= before.duplicates;
  after.unknownReference -= before.unknownReference;
  after.quenched -= before.quenched;
  return after;
}

// One pair of rounds: both clients connected, each to a mosh-server of its own; their
// keystrokes timed one client at a time, then their floods run at the same time so that
// whatever the machine does meanwhile hits both. `oursFirst` sets which goes first.
bool runPair(const Setup& setup, bool oursFirst, Results& ours, Results& mosh) {
  OursClient oursClient(setup);
  ReferenceScreen oursScreen;
  oursClient.write("echo READY-$((2+2))\r");
  if (!oursClient.readUntil(oursScreen, showing(oursScreen, "READY-4"))) return false;
  const pid_t oursServer = newestProcess("mosh-server");
  MoshClient moshClient(setup);
  ReferenceScreen moshScreen;
  moshClient.write("echo READY-$((2+2))\r");
  if (!moshClient.readUntil(moshScreen, showing(moshScreen, "READY-4"))) {
    std::printf("  mosh: did not start\n");
    return false;
  }
  const pid_t moshServer = newestProcess("mosh-server");
  if (oursFirst) {
    if (!typeKeystrokes(oursClient, oursScreen, ours) || !typeKeystrokes(moshClient, moshScreen, mosh))
      return false;
  } else {
    if (!typeKeystrokes(moshClient, moshScreen, mosh) || !typeKeystrokes(oursClient, oursScreen, ours))
      return false;
  }
  ServerProbe oursProbe(oursServer);
  ServerProbe moshProbe(moshServer);
  StartingGate gate;
  Flood oursFlood, moshFlood;
  const auto receivedBefore = oursClient.shell().receiveCounts();
  const double processBefore = cpuOfThisProcess() - cpuOfThisThread();
  const double moshClientBefore = cpuOfProcesses("mosh-client");
  std::thread oursThread(
      [&] { oursFlood = flood(oursClient, oursScreen, oursProbe, gate, oursFirst ? 0 : 1); });
  std::thread moshThread(
      [&] { moshFlood = flood(moshClient, moshScreen, moshProbe, gate, oursFirst ? 1 : 0); });
  gate.open();
  oursThread.join();
  moshThread.join();
  // Ours runs in this process: its CPU is the process's less the bench's own threads.
  oursFlood.clientCPU =
      cpuOfThisProcess() - cpuOfThisThread() - processBefore - oursFlood.readerCPU - moshFlood.readerCPU;
  moshFlood.clientCPU = cpuOfProcesses("mosh-client") - moshClientBefore;
  oursFlood.received = oursClient.shell().receiveCounts() - receivedBefore;
  ours.floods.push_back(oursFlood);
  mosh.floods.push_back(moshFlood);
  return true;
}

std::string floodText(const Flood& flood) {
  if (!flood.milliseconds) return "did not reach the final screen";
  char text[200];
  // The wall time splits into the server running, its waiting for a CPU, and the rest.
  std::snprintf(
      text, sizeof text,
      "%6.0f ms (server ran %5.0f ms, waited for a CPU %4.0f ms, the rest %4.0f ms; client CPU %4.0f ms)",
      *flood.milliseconds, flood.serverWork.scheduling.running, flood.serverWork.scheduling.waiting,
      flood.beyondServer(), flood.clientCPU);
  return text;
}

std::string countText(const std::optional<long long>& count) {
  return count ? std::to_string(*count) : std::string("?");
}

void printServerWork(const char* who, const Flood& flood) {
  if (!flood.milliseconds) return;
  const ServerWork& work = flood.serverWork;
  std::printf(
      "           %-4s server CPU %5.0f ms, %s datagrams in, %s out, %lld wake-ups, %lld terminal reads\n",
      who, work.cpu, countText(work.received).c_str(), countText(work.sent).c_str(), work.wakeups,
      work.terminalReads);
}

void printReceived(const Flood& flood) {
  if (!flood.received) return;
  const auto& r = *flood.received;
  std::printf(
      "           ours received %lld datagrams, %lld states: %lld newest, %lld older, %lld again, %lld on a "
      "state not held, %lld quenched\n",
      static_cast<long long>(r.datagrams), static_cast<long long>(r.instructions),
      static_cast<long long>(r.newest), static_cast<long long>(r.older), static_cast<long long>(r.duplicates),
      static_cast<long long>(r.unknownReference), static_cast<long long>(r.quenched));
  if (flood.afterLastState)
    std::printf("           ours showed the final screen %.2f ms after its state arrived\n",
                *flood.afterLastState);
}

std::string medianAndWorst(const std::vector<double>& values) {
  if (values.empty()) return "?";
  char text[64];
  std::snprintf(text, sizeof text, "%.0f (worst %.0f)", latencyFigures(values).median,
                latencyFigures(values).worst);
  return text;
}

void print(const char* who, const Results& results) {
  const LatencyFigures echo = latencyFigures(results.echoes);
  const auto times = results.floodTimes();
  const LatencyFigures flood = latencyFigures(times);
  std::printf("  %-5s keystroke echo median %.1f ms, p90 %.1f ms, worst %.1f ms (%zu keystrokes)\n", who,
              echo.median, echo.p90, echo.worst, results.echoes.size());
  const double best = times.empty() ? 0 : *std::min_element(times.begin(), times.end());
  std::printf(
      "  %-5s seq 1 %ld to the final screen median %.0f ms, best %.0f ms, worst %.0f ms (%zu of %zu reached "
      "it)\n",
      who, floodLines, flood.median, best, flood.worst, times.size(), results.floods.size());
  // Load-independent: what the server did per flood.
  auto count = [](const std::optional<long long>& value) {
    return value ? static_cast<double>(*value) : -1.0;
  };
  std::printf(
      "  %-5s per flood the server used CPU %s ms, received %s and sent %s datagrams, woke %s times; the "
      "rest "
      "%s ms, client CPU %s ms\n",
      who, medianAndWorst(results.perFlood([](const Flood& f) { return f.serverWork.cpu; })).c_str(),
      medianAndWorst(results.perFlood([&](const Flood& f) { return count(f.serverWork.received); })).c_str(),
      medianAndWorst(results.perFlood([&](const Flood& f) { return count(f.serverWork.sent); })).c_str(),
      medianAndWorst(results.perFlood([](const Flood& f) {
        return static_cast<double>(f.serverWork.wakeups);
      })).c_str(),
      medianAndWorst(results.perFlood([](const Flood& f) { return f.beyondServer(); })).c_str(),
      medianAndWorst(results.perFlood([](const Flood& f) { return f.clientCPU; })).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  int pairs = std::max(argc > 1 ? std::atoi(argv[1]) : 10, 4);
  pairs += pairs % 2;
  if (argc > 2 && std::atol(argv[2]) > 0) floodLines = std::atol(argv[2]);
  if (auto reason = cvl::SshdServer::skipReason()) {
    std::printf("bench_mosh skipped: %s\n", reason->c_str());
    return 0;
  }
  ::signal(SIGPIPE, SIG_IGN);
  // Each pair's figures as it ends, also into a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Setup setup;
  std::printf(
      "Mosh over loopback (80 x 24), %d pairs of rounds of %d keystrokes per client and floods at the same "
      "time\n",
      pairs, keystrokesPerRound);
  Results ours;
  Results mosh;
  std::vector<double> ratios;
  // The same, by which client started its flood first.
  std::vector<double> oursFirstRatios, moshFirstRatios;
  // Each flood's time over its own server's running time, ours over mosh's: what the clients
  // and the link add beside the server's work, whichever CPU each server ran on.
  std::vector<double> perServerRatios;
  for (int pair = 0; pair < pairs; ++pair) {
    const bool oursFirst = pair % 2 == 0;
    if (!runPair(setup, oursFirst, ours, mosh)) {
      std::printf("  pair %d did not finish\n", pair + 1);
      continue;
    }
    const Flood& oursFlood = ours.floods.back();
    const Flood& moshFlood = mosh.floods.back();
    std::printf("  pair %d flood (%s first): ours %s\n                         mosh %s", pair + 1,
                oursFirst ? "ours" : "mosh", floodText(oursFlood).c_str(), floodText(moshFlood).c_str());
    if (oursFlood.milliseconds && moshFlood.milliseconds) {
      ratios.push_back(*oursFlood.milliseconds / *moshFlood.milliseconds);
      (oursFirst ? oursFirstRatios : moshFirstRatios).push_back(ratios.back());
      perServerRatios.push_back((*oursFlood.milliseconds / oursFlood.serverWork.scheduling.running) /
                                (*moshFlood.milliseconds / moshFlood.serverWork.scheduling.running));
      std::printf(", ratio %.2f", ratios.back());
    }
    std::printf("\n");
    printServerWork("ours", oursFlood);
    printServerWork("mosh", moshFlood);
    printReceived(oursFlood);
  }
  print("ours", ours);
  const LatencyFigures afterLastState =
      latencyFigures(ours.perFlood([](const Flood& f) { return f.afterLastState.value_or(0); }));
  std::printf("  ours  showed the final screen %.2f ms (worst %.2f ms) after its state arrived\n",
              afterLastState.median, afterLastState.worst);
  print("mosh", mosh);
  const double echoRatio = latencyFigures(ours.echoes).median / latencyFigures(mosh.echoes).median;
  const double least = ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
  std::printf(
      "  ratio ours/mosh: echo %.2f (of the medians); flood %.2f (median of %zu pairs run at the same time, "
      "%.2f to %.2f; the medians %.2f with ours first, %.2f with mosh first)\n",
      echoRatio, medianOf(ratios), ratios.size(), least, latencyFigures(ratios).worst,
      medianOf(oursFirstRatios), medianOf(moshFirstRatios));
  std::printf("  ratio ours/mosh of each flood over its server's running time: %.2f (median of the pairs)\n",
              medianOf(perServerRatios));
  return 0;
}
