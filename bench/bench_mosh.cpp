// Keystroke-to-echo latency and an output flood to its final screen for our Mosh client
// beside the mosh command-line client (without local echo prediction), against the same
// sshd and mosh-server, in the same run. The clients take turns for several rounds so that
// a change in the machine's load hits both.
//
// Each client's output goes through a reference terminal; a flood ends when that screen shows
// the line printed after it. Beside each flood, the CPU time mosh-server and the client spent,
// and the session's server's datagrams each way, wake-ups and terminal reads.
//
// Arguments (optional): the rounds (5 unless given, at least 3), then the lines of the flood. MOSH_BENCH_SERVER
// names another server command for both clients (a wrapper that profiles mosh-server).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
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
  if (std::sscanf(fields.c_str(), "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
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

// Time every process named `command` has spent so far on a CPU and waiting for one, in ms.
struct Scheduling {
  double running = 0;
  double waiting = 0;

  Scheduling operator-(const Scheduling& other) const {
    return {running - other.running, waiting - other.waiting};
  }
};

Scheduling schedulingOf(const std::string& command) {
  Scheduling total;
  forEachProcessNamed(command, [&](const std::string& directory, pid_t, const std::string&) {
    FILE* file = std::fopen((directory + "/schedstat").c_str(), "r");
    if (!file) return;
    unsigned long long running = 0, waiting = 0;
    if (std::fscanf(file, "%llu %llu", &running, &waiting) == 2) {
      total.running += static_cast<double>(running) / 1e6;
      total.waiting += static_cast<double>(waiting) / 1e6;
    }
    std::fclose(file);
  });
  return total;
}

double cpuOfProcesses(const std::string& command) { return schedulingOf(command).running; }

double cpuOfThisProcess() { return ticksToMilliseconds(cpuTicksOf("/proc/self/stat")); }
double cpuOfThisThread() { return ticksToMilliseconds(cpuTicksOf("/proc/thread-self/stat")); }

// The newest process named `command` (latest start), or -1.
pid_t newestProcess(const std::string& command) {
  pid_t newest = -1;
  unsigned long long newestStart = 0;
  forEachProcessNamed(command, [&](const std::string&, pid_t pid, const std::string& fields) {
    // Field 22, the start time, is the 20th after the command.
    unsigned long long start = 0;
    if (std::sscanf(fields.c_str(), "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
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

// One flood: its time to the final screen (none if it never got there) and CPU spent.
struct Flood {
  std::optional<double> milliseconds;
  Scheduling server;
  ServerWork serverWork;
  double clientCPU = 0;
  // Ours only: what became of the server's datagrams.
  std::optional<cvl::MoshShell::Transport::ReceiveCounts> received;
};

// One client's figures over every round.
struct Results {
  std::vector<double> echoes;
  std::vector<Flood> floods;

  std::vector<double> floodTimes() const {
    std::vector<double> times;
    for (const auto& flood : floods) {
      if (flood.milliseconds) times.push_back(*flood.milliseconds);
    }
    return times;
  }
  std::vector<double> serverCPUTimes() const {
    std::vector<double> times;
    for (const auto& flood : floods) {
      if (flood.milliseconds) times.push_back(flood.serverWork.cpu);
    }
    return times;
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

// Reads the shell's output into `screen` until `done` holds after a block.
template <class Done>
bool oursReadUntil(cvl::MoshShell& shell, ReferenceScreen& screen, Done done) {
  for (;;) {
    auto block = shell.output().next();
    if (!block) return false;
    screen.feed(reinterpret_cast<const char*>(block->data()), block->size());
    if (done(*block)) return true;
  }
}

bool contains(const cvl::Bytes& block, char byte) {
  return std::find(block.begin(), block.end(), static_cast<std::uint8_t>(byte)) != block.end();
}

void oursRun(const Setup& setup, Results& results) {
  auto shell = setup.openOurs();
  ReferenceScreen screen;
  auto shows = [&](const std::string& line) {
    return [&screen, line](const cvl::Bytes&) { return screen.showsLine(line); };
  };
  shell->write(cvl::bytesFromString("echo READY-$((2+2))\r"));
  if (!oursReadUntil(*shell, screen, shows("READY-4"))) return results.floods.push_back({});
  for (int i = 0; i < keystrokesPerRound; ++i) {
    const auto start = Clock::now();
    shell->write(cvl::bytesFromString("x"));
    if (!oursReadUntil(*shell, screen, [](const cvl::Bytes& block) { return contains(block, 'x'); }))
      return results.floods.push_back({});
    results.echoes.push_back(millisecondsSince(start));
    shell->write(cvl::bytesFromString("\x7f"));
    std::this_thread::sleep_for(keystrokePause);
  }
  Flood flood;
  const Scheduling serverBefore = schedulingOf("mosh-server");
  const double clientBefore = cpuOfThisProcess() - cpuOfThisThread();
  const auto receivedBefore = shell->receiveCounts();
  ServerProbe probe(newestProcess("mosh-server"));
  const auto start = Clock::now();
  shell->write(cvl::bytesFromString(floodCommand()));
  if (oursReadUntil(*shell, screen, shows(floodMarker))) flood.milliseconds = millisecondsSince(start);
  flood.serverWork = probe.finish();
  flood.server = schedulingOf("mosh-server") - serverBefore;
  flood.clientCPU = cpuOfThisProcess() - cpuOfThisThread() - clientBefore;
  auto received = shell->receiveCounts();
  received.datagrams -= receivedBefore.datagrams;
  received.instructions -= receivedBefore.instructions;
  received.newest -= receivedBefore.newest;
  received.older -= receivedBefore.older;
  received.duplicates -= receivedBefore.duplicates;
  received.unknownReference -= receivedBefore.unknownReference;
  received.quenched -= receivedBefore.quenched;
  flood.received = received;
  results.floods.push_back(flood);
  shell->close();
}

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
  void write(const std::string& text) const {
    [[maybe_unused]] auto n = ::write(master_, text.data(), text.size());
  }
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

void moshClientRun(const Setup& setup, Results& results) {
  MoshClient client(setup);
  ReferenceScreen screen;
  auto shows = [&](const std::string& line) {
    return [&screen, line](std::string_view) { return screen.showsLine(line); };
  };
  client.write("echo READY-$((2+2))\r");
  if (!client.readUntil(screen, shows("READY-4"))) {
    std::printf("  mosh:       did not start\n");
    return results.floods.push_back({});
  }
  for (int i = 0; i < keystrokesPerRound; ++i) {
    const auto start = Clock::now();
    client.write("x");
    if (!client.readUntil(screen,
                          [](std::string_view text) { return text.find('x') != std::string_view::npos; }))
      return results.floods.push_back({});
    results.echoes.push_back(millisecondsSince(start));
    client.write("\x7f");
    std::this_thread::sleep_for(keystrokePause);
  }
  Flood flood;
  const Scheduling serverBefore = schedulingOf("mosh-server");
  const double clientBefore = cpuOfProcesses("mosh-client");
  ServerProbe probe(newestProcess("mosh-server"));
  const auto start = Clock::now();
  client.write(floodCommand());
  if (client.readUntil(screen, shows(floodMarker))) flood.milliseconds = millisecondsSince(start);
  flood.serverWork = probe.finish();
  flood.server = schedulingOf("mosh-server") - serverBefore;
  flood.clientCPU = cpuOfProcesses("mosh-client") - clientBefore;
  results.floods.push_back(flood);
}

std::string floodText(const Results& results, std::size_t round) {
  if (round >= results.floods.size()) return "no run";
  const Flood& flood = results.floods[round];
  char text[200];
  if (flood.milliseconds) {
    // The server's wall time splits into running, waiting for a CPU, and idle.
    std::snprintf(text, sizeof text,
                  "%6.0f ms (server ran %5.0f ms, waited for a CPU %4.0f ms; client CPU %4.0f ms)",
                  *flood.milliseconds, flood.server.running, flood.server.waiting, flood.clientCPU);
  } else {
    std::snprintf(text, sizeof text, "did not reach the final screen");
  }
  return text;
}

std::string countText(const std::optional<long long>& count) {
  return count ? std::to_string(*count) : std::string("?");
}

void printServerWork(const char* who, const Flood& flood) {
  if (!flood.milliseconds) return;
  const ServerWork& work = flood.serverWork;
  std::printf("           %-4s server CPU %5.0f ms, %s datagrams in, %s out, %lld wake-ups, %lld terminal reads\n",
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
}

void print(const char* who, const Results& results) {
  const LatencyFigures echo = latencyFigures(results.echoes);
  const auto times = results.floodTimes();
  const LatencyFigures flood = latencyFigures(times);
  std::printf("  %-5s keystroke echo median %.1f ms, p90 %.1f ms, worst %.1f ms (%zu keystrokes)\n", who,
              echo.median, echo.p90, echo.worst, results.echoes.size());
  const double best = times.empty() ? 0 : *std::min_element(times.begin(), times.end());
  std::printf(
      "  %-5s seq 1 %ld to the final screen median %.0f ms, best %.0f ms, worst %.0f ms, spread "
      "%+.0f%%/%+.0f%% of the median (%zu of %zu reached it)\n",
      who, floodLines, flood.median, best, flood.worst,
      flood.median > 0 ? 100 * (best / flood.median - 1) : 0,
      flood.median > 0 ? 100 * (flood.worst / flood.median - 1) : 0, times.size(), results.floods.size());
  std::vector<double> serverRan;
  for (const auto& run : results.floods) {
    if (run.milliseconds) serverRan.push_back(run.server.running);
  }
  std::printf("  %-5s mosh-server ran for the flood median %.0f ms, worst %.0f ms\n", who,
              latencyFigures(serverRan).median, latencyFigures(serverRan).worst);
  // Load-independent: what the server did per flood, median and worst of the rounds.
  std::vector<double> in, out, wakeups;
  for (const auto& run : results.floods) {
    if (!run.milliseconds) continue;
    wakeups.push_back(static_cast<double>(run.serverWork.wakeups));
    if (run.serverWork.received) in.push_back(static_cast<double>(*run.serverWork.received));
    if (run.serverWork.sent) out.push_back(static_cast<double>(*run.serverWork.sent));
  }
  auto figures = [](const std::vector<double>& values) {
    if (values.empty()) return std::string("?");
    char text[64];
    std::snprintf(text, sizeof text, "%.0f (worst %.0f)", latencyFigures(values).median, latencyFigures(values).worst);
    return std::string(text);
  };
  std::printf("  %-5s per flood the server used CPU %s ms, received %s and sent %s datagrams, woke %s times\n",
              who, figures(results.serverCPUTimes()).c_str(), figures(in).c_str(), figures(out).c_str(), figures(wakeups).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = std::max(argc > 1 ? std::atoi(argv[1]) : 5, 3);
  if (argc > 2 && std::atol(argv[2]) > 0) floodLines = std::atol(argv[2]);
  if (auto reason = cvl::SshdServer::skipReason()) {
    std::printf("bench_mosh skipped: %s\n", reason->c_str());
    return 0;
  }
  ::signal(SIGPIPE, SIG_IGN);
  Setup setup;
  std::printf("Mosh over loopback (80 x 24), %d rounds of %d keystrokes and one flood per client\n", rounds,
              keystrokesPerRound);
  Results ours;
  Results mosh;
  for (int round = 0; round < rounds; ++round) {
    // Alternate which client goes first.
    if (round % 2 == 0) {
      oursRun(setup, ours);
      moshClientRun(setup, mosh);
    } else {
      moshClientRun(setup, mosh);
      oursRun(setup, ours);
    }
  }
  for (int round = 0; round < rounds; ++round) {
    const auto& oursFlood = round < static_cast<int>(ours.floods.size()) ? ours.floods[round] : Flood{};
    const auto& moshFlood = round < static_cast<int>(mosh.floods.size()) ? mosh.floods[round] : Flood{};
    std::printf("  round %d flood: ours %s, mosh %s", round + 1, floodText(ours, round).c_str(),
                floodText(mosh, round).c_str());
    if (oursFlood.milliseconds && moshFlood.milliseconds)
      std::printf(", ratio %.2f", *oursFlood.milliseconds / *moshFlood.milliseconds);
    std::printf("\n");
    printServerWork("ours", oursFlood);
    printServerWork("mosh", moshFlood);
    printReceived(oursFlood);
  }
  print("ours", ours);
  print("mosh", mosh);
  const double echoRatio = latencyFigures(ours.echoes).median / latencyFigures(mosh.echoes).median;
  const double floodRatio =
      latencyFigures(ours.floodTimes()).median / latencyFigures(mosh.floodTimes()).median;
  const double worstRatio =
      latencyFigures(ours.floodTimes()).worst / latencyFigures(mosh.floodTimes()).median;
  const double serverRatio =
      latencyFigures(ours.serverCPUTimes()).median / latencyFigures(mosh.serverCPUTimes()).median;
  std::printf(
      "  ratio ours/mosh (medians): echo %.2f, flood %.2f, server CPU per flood %.2f; our worst flood / "
      "mosh's median %.2f\n",
      echoRatio, floodRatio, serverRatio, worstRatio);
  return 0;
}
