// Throughput of a local port forward of our SSH client beside OpenSSH's ssh -L, against
// the same sshd with the same cipher and the same target, in the same run: ours and theirs
// alternate, which goes first changing each round, and the figures are medians of 9 rounds
// (CVL_BENCH_ROUNDS). Beside each side's figure: the share of the time sshd's processes for
// that connection and the client were on a CPU and waited for one, which tells a server that
// waits on its client from a busy one, and the client's threads and context switches.
//
// Each cipher is measured on a quiet machine and then contended: the whole run (this process,
// sshd, ssh and our connection's thread) pinned to four CPUs (CVL_BENCH_CPUS, "12,13,14,15";
// by default the last four this process may use) that four busy loops, one pinned to each,
// keep busy. The machine may be shared: the load average is printed beside each series.
// Then contended again with each task of the stream on a CPU of its own, the same for both sides.
// CVL_BENCH_LOAD ("quiet", "contended", "placed") keeps one of the three; for a profile of one client,
// "ours" or "ssh" on the command line runs that one only.
#include <dirent.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CVLSSH/Connection/Sockets.h"
#include "CVLSSH/Transport/SSHError.h"
#include "CVLSSH/tests/LoopbackTCPServer.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLTestSupport/Process/TestMachine.h"
#include "bench/KeyLogin.h"
#include "bench/LatencyFigures.h"
#include "bench/LoadAverage.h"
#include "bench/OpenSSHClientOptions.h"
#include "bench/ServerProcesses.h"
#include "bench/Setting.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t streamBytes = 1073741824;

// Whether the rounds run contended, where each thread keeps to one CPU.
bool contendedRun = false;
// When not empty, the contended CPUs on which the stream's tasks are placed, one each: the
// client's threads, sshd's, the reading end and the source.
std::vector<int> placedCPUs;

// The source's sending thread, for where it ran.
std::atomic<pid_t> senderThread{0};

// Sends streamBytes of zeros to a connection.
void sendStream(int client) {
  senderThread = static_cast<pid_t>(::gettid());
  const std::string block(1048576, '\0');
  for (std::size_t sent = 0; sent < streamBytes;) {
    const ssize_t n = ::send(client, block.data(), std::min(block.size(), streamBytes - sent), MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// What the scheduler counted for a set of threads: nanoseconds on a CPU and waiting for one,
// context switches and moves to another CPU.
struct TaskTimes {
  double onCPU = 0;
  double waiting = 0;
  double switches = 0;
  double migrations = 0;
  std::map<std::string, double> onCPUByTask;

  void add(const std::string& taskDirectory) {
    double cpu = 0;
    double wait = 0;
    std::ifstream(taskDirectory + "/schedstat") >> cpu >> wait;
    onCPUByTask[taskDirectory] = cpu;
    onCPU += cpu;
    waiting += wait;
    std::ifstream sched(taskDirectory + "/sched");
    for (std::string line; std::getline(sched, line);) {
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::istringstream name(line.substr(0, colon));
      std::string key;
      name >> key;
      const double value = std::atof(line.c_str() + colon + 1);
      if (key == "nr_switches") switches += value;
      if (key == "se.nr_migrations") migrations += value;
    }
  }

  // The threads that were on a CPU since `earlier`.
  std::size_t threadsRunSince(const TaskTimes& earlier) const {
    std::size_t count = 0;
    for (const auto& [task, cpu] : onCPUByTask) {
      const auto before = earlier.onCPUByTask.find(task);
      if (before == earlier.onCPUByTask.end() || cpu > before->second) ++count;
    }
    return count;
  }
};

std::vector<std::string> tasksOf(pid_t pid) {
  std::vector<std::string> tasks;
  const std::string base = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* directory = ::opendir(base.c_str())) {
    while (const dirent* entry = ::readdir(directory)) {
      if (entry->d_name[0] != '.') tasks.push_back(base + "/" + entry->d_name);
    }
    ::closedir(directory);
  }
  return tasks;
}

// The threads of the processes below the server's listener: those that serve its connections.
TaskTimes serverTimes(pid_t server) {
  TaskTimes total;
  forEachDescendant(server, [&](pid_t pid) {
    for (const auto& task : tasksOf(pid)) total.add(task);
  });
  return total;
}

// The client's threads: ssh's, or those our process started for its connection.
struct Client {
  pid_t pid = 0;
  std::set<std::string> excluded;

  TaskTimes times() const {
    TaskTimes total;
    for (const auto& task : tasksOf(pid)) {
      if (!excluded.contains(task)) total.add(task);
    }
    return total;
  }
};

struct Figure {
  double mibPerSecond = 0;
  // Shares of the stream's time.
  double serverOnCPU = 0;
  double serverWaiting = 0;
  double clientWaiting = 0;
  // CPU seconds per GiB of the stream.
  double serverSecondsPerGiB = 0;
  double clientSecondsPerGiB = 0;
  // Per MiB of the stream.
  double clientSwitchesPerMiB = 0;
  double clientMigrationsPerMiB = 0;
  double serverSwitchesPerMiB = 0;
  double clientThreads = 0;
  // Which of the other busy tasks ran on the client's CPU: "sshd", "source", "reader", "-".
  std::string sharing;
};

// The CPU a thread last ran on.
int lastCPU(const std::string& taskDirectory) {
  std::ifstream in(taskDirectory + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // Fields from the state on; the processor is the 39th field of the whole line.
  for (int index = 3; index <= 39 && fields >> field; ++index) {
    if (index == 39) return std::atoi(field.c_str());
  }
  return -1;
}

// The thread of `times` that was on a CPU longest since `earlier`.
std::string busiestSince(const TaskTimes& times, const TaskTimes& earlier) {
  std::string busiest;
  double most = -1;
  for (const auto& [task, cpu] : times.onCPUByTask) {
    const auto before = earlier.onCPUByTask.find(task);
    const double ran = cpu - (before == earlier.onCPUByTask.end() ? 0 : before->second);
    if (ran > most) {
      most = ran;
      busiest = task;
    }
  }
  return busiest;
}

void pinTask(const std::string& taskDirectory, int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  const auto slash = taskDirectory.rfind('/');
  ::sched_setaffinity(static_cast<pid_t>(std::atoi(taskDirectory.c_str() + slash + 1)), sizeof one, &one);
}

// Gives each task of the stream a CPU of its own among the contended ones, the same for both
// clients, so that no round depends on where the scheduler happened to put them.
void placeTasks(pid_t server, const Client& client) {
  for (const auto& [task, cpu] : client.times().onCPUByTask) pinTask(task, placedCPUs[0]);
  for (const auto& [task, cpu] : serverTimes(server).onCPUByTask) pinTask(task, placedCPUs[1]);
  const std::string self = "/proc/" + std::to_string(::getpid()) + "/task/";
  pinTask(self + std::to_string(::gettid()), placedCPUs[2]);
  if (senderThread != 0) pinTask(self + std::to_string(senderThread.load()), placedCPUs[3]);
}

// Connects to a forward's local port (retrying while it is not listening yet) and reads to
// the end; MiB/s of the whole stream, and the server's and client's times while it ran.
Figure drain(std::int64_t port, pid_t server, const Client& client) {
  cpu_set_t readerCPUs;
  ::sched_getaffinity(0, sizeof readerCPUs, &readerCPUs);
  struct Restore {
    cpu_set_t& cpus;
    ~Restore() { ::sched_setaffinity(0, sizeof cpus, &cpus); }
  } restore{readerCPUs};
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 400; ++attempt) {
    try {
      fd = cvl::Sockets::connectTCP("127.0.0.1", port, 5);
    } catch (const cvl::SSHError&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  if (fd < 0) return {};
  // The figures count from the stream's first byte: the server may still be setting up the
  // session it has just authenticated when the forward opens its channel.
  Clock::time_point start;
  TaskTimes serverAtStart;
  TaskTimes clientAtStart;
  std::size_t received = 0;
  std::string buffer(262144, '\0');
  for (;;) {
    pollfd entry{fd, POLLIN, 0};
    ::poll(&entry, 1, 30000);
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
    if (n > 0) {
      if (received == 0) {
        if (placedCPUs.size() >= 4) placeTasks(server, client);
        start = Clock::now();
        serverAtStart = serverTimes(server);
        clientAtStart = client.times();
      }
      received += static_cast<std::size_t>(n);
    }
  }
  const TaskTimes serverAtEnd = serverTimes(server);
  const TaskTimes clientAtEnd = client.times();
  // With every CPU busy no thread moves during the stream (the migrations say so), so where each
  // ran last is where it ran: the client's share of its CPU depends on who else was on it.
  const std::string self = "/proc/" + std::to_string(::getpid()) + "/task/";
  const int clientCPU = lastCPU(busiestSince(clientAtEnd, clientAtStart));
  std::string sharing;
  const auto note = [&](const char* role, const std::string& task) {
    if (!task.empty() && lastCPU(task) == clientCPU) sharing += sharing.empty() ? role : std::string("+") + role;
  };
  note("sshd", busiestSince(serverAtEnd, serverAtStart));
  note("source", self + std::to_string(senderThread.load()));
  note("reader", self + std::to_string(::gettid()));
  if (sharing.empty()) sharing = "-";
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double clientThreads = static_cast<double>(clientAtEnd.threadsRunSince(clientAtStart));
  ::close(fd);
  if (received < streamBytes) std::printf("  (received only %zu bytes)\n", received);
  if (received == 0) return {};
  const double serverSeconds = (serverAtEnd.onCPU - serverAtStart.onCPU) / 1e9;
  const double clientSeconds = (clientAtEnd.onCPU - clientAtStart.onCPU) / 1e9;
  const double gib = received / 1073741824.0;
  const double mib = received / 1048576.0;
  return {mib / seconds,
          serverSeconds / seconds,
          (serverAtEnd.waiting - serverAtStart.waiting) / 1e9 / seconds,
          (clientAtEnd.waiting - clientAtStart.waiting) / 1e9 / seconds,
          serverSeconds / gib,
          clientSeconds / gib,
          (clientAtEnd.switches - clientAtStart.switches) / mib,
          (clientAtEnd.migrations - clientAtStart.migrations) / mib,
          (serverAtEnd.switches - serverAtStart.switches) / mib,
          clientThreads,
          sharing};
}

std::vector<int> parseCPUs(const char* text) {
  std::vector<int> cpus;
  for (std::istringstream list(text); list.good();) {
    int cpu = -1;
    char comma = 0;
    if (list >> cpu) cpus.push_back(cpu);
    list >> comma;
  }
  return cpus;
}

// CVL_BENCH_CPUS, or the last four CPUs this process may run on.
std::vector<int> contendedCPUs() {
  if (const char* named = std::getenv("CVL_BENCH_CPUS"); named != nullptr && *named != '\0')
    return parseCPUs(named);
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ::sched_getaffinity(0, sizeof allowed, &allowed);
  std::vector<int> cpus;
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && cpus.size() < 4; --cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.insert(cpus.begin(), cpu);
  }
  return cpus;
}

cpu_set_t cpuSet(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const int cpu : cpus) CPU_SET(cpu, &set);
  return set;
}

// While it lives, the calling thread and every thread and process it starts run only on
// `cpus`, and one busy loop per CPU keeps each of them busy.
class Contention {
 public:
  explicit Contention(const std::vector<int>& cpus) {
    ::sched_getaffinity(0, sizeof previous_, &previous_);
    const cpu_set_t all = cpuSet(cpus);
    ::sched_setaffinity(0, sizeof all, &all);
    for (const int cpu : cpus) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        const cpu_set_t one = cpuSet({cpu});
        ::sched_setaffinity(0, sizeof one, &one);
        for (volatile unsigned long spin = 0;;) spin = spin + 1;
      }
      if (pid > 0) loops_.push_back(pid);
    }
  }
  ~Contention() {
    for (const pid_t pid : loops_) ::kill(pid, SIGKILL);
    for (const pid_t pid : loops_) ::waitpid(pid, nullptr, 0);
    ::sched_setaffinity(0, sizeof previous_, &previous_);
  }
  Contention(const Contention&) = delete;
  Contention& operator=(const Contention&) = delete;

 private:
  cpu_set_t previous_;
  std::vector<pid_t> loops_;
};

double medianOfField(const std::vector<Figure>& figures, double Figure::*field) {
  std::vector<double> values;
  for (const auto& figure : figures) values.push_back(figure.*field);
  return medianOf(values);
}

void printSide(const char* name, const std::vector<Figure>& figures) {
  std::printf(
      "  %-6s client: %.2f CPU s/GiB, waiting for a CPU %.0f%%, %.0f threads ran, %.2f context switches and "
      "%.3f migrations a MiB; sshd: on a CPU %.0f%%, %.2f CPU s/GiB, waiting %.0f%%, %.2f context switches "
      "a MiB\n",
      name, medianOfField(figures, &Figure::clientSecondsPerGiB),
      100 * medianOfField(figures, &Figure::clientWaiting), medianOfField(figures, &Figure::clientThreads),
      medianOfField(figures, &Figure::clientSwitchesPerMiB),
      medianOfField(figures, &Figure::clientMigrationsPerMiB),
      100 * medianOfField(figures, &Figure::serverOnCPU),
      medianOfField(figures, &Figure::serverSecondsPerGiB),
      100 * medianOfField(figures, &Figure::serverWaiting),
      medianOfField(figures, &Figure::serverSwitchesPerMiB));
}

// Ours and ssh -L over one sshd that offers only `cipher`.
void compare(const std::string& cipher, int rounds, const std::string& only) {
  cvl::SshdServer::Options serverOptions;
  serverOptions.configLines = {"Ciphers " + cipher};
  cvl::SshdServer server(serverOptions);
  cvl::TemporaryDirectory directory;
  const std::string keyPath = (directory / "id_ed25519").string();
  cvl::runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", keyPath});
  server.addAuthorizedKey(cvl::runCommand({"cat", keyPath + ".pub"}).standardOutput);
  cvl::testing::LoopbackTCPServer source(sendStream);

  const auto ours = [&] {
    const auto before = tasksOf(::getpid());
    const Client client{::getpid(), std::set<std::string>(before.begin(), before.end())};
    auto session = connectWithKey({server.host(), server.port(), server.username()},
                                  cvl::runCommand({"cat", keyPath}).standardOutput, cipher);
    auto forward = session->startLocalForward({"127.0.0.1", 0, "127.0.0.1", source.port(), false});
    const Figure figure = drain(forward->boundPort(), server.pid(), client);
    forward->stop();
    session->close();
    return figure;
  };
  const auto openssh = [&] {
    const auto opensshPort = cvl::freeLoopbackPort();
    cvl::ChildProcess::Options processOptions;
    processOptions.stdoutMode = cvl::ChildProcess::Stream::null;
    std::vector<std::string> argv{"ssh", "-N"};
    for (auto& option : opensshClientOptions(keyPath, cipher)) argv.push_back(std::move(option));
    argv.insert(argv.end(), {"-o", "ExitOnForwardFailure=yes", "-L",
                             std::to_string(opensshPort) + ":127.0.0.1:" + std::to_string(source.port()),
                             "-p", std::to_string(server.port()), server.username() + "@" + server.host()});
    cvl::ChildProcess ssh(argv, processOptions);
    const Figure figure = drain(opensshPort, server.pid(), Client{ssh.pid(), {}});
    ssh.terminate();
    return figure;
  };
  std::vector<Figure> oursFigures;
  std::vector<Figure> opensshFigures;
  std::vector<double> ratios;
  if (!only.empty()) {
    for (int round = 0; round < rounds; ++round)
      (only == "ours" ? oursFigures : opensshFigures).push_back(only == "ours" ? ours() : openssh());
    std::printf("%s: %s %.1f MiB/s\n", cipher.c_str(), only.c_str(),
                medianOfField(only == "ours" ? oursFigures : opensshFigures, &Figure::mibPerSecond));
    printSide(only.c_str(), only == "ours" ? oursFigures : opensshFigures);
    return;
  }
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      oursFigures.push_back(ours());
      opensshFigures.push_back(openssh());
    } else {
      opensshFigures.push_back(openssh());
      oursFigures.push_back(ours());
    }
    ratios.push_back(oursFigures.back().mibPerSecond / opensshFigures.back().mibPerSecond);
  }
  std::printf("%s: ours %.1f MiB/s, ssh -L %.1f MiB/s, ratio ours/ssh %.2f (runs:", cipher.c_str(),
              medianOfField(oursFigures, &Figure::mibPerSecond),
              medianOfField(opensshFigures, &Figure::mibPerSecond), medianOf(ratios));
  for (const double ratio : ratios) std::printf(" %.2f", ratio);
  std::printf("; load average %.1f)\n", loadAverage());
  // Who shared the client's CPU in each round, ours then ssh's: under contention a client alone
  // with a busy loop has half a CPU, one that shares it with another task of the stream a third.
  if (contendedRun) {
    std::printf("  the client's CPU shared with (ours/ssh -L, by round):");
    for (std::size_t round = 0; round < ratios.size(); ++round)
      std::printf(" %s/%s", oursFigures[round].sharing.c_str(), opensshFigures[round].sharing.c_str());
    std::printf("\n");
  }
  printSide("ours", oursFigures);
  printSide("ssh -L", opensshFigures);
}

}  // namespace

// Whether the environment variable `name` is unset or names `choice`.
bool chosen(const char* name, const char* choice) {
  const char* value = std::getenv(name);
  return value == nullptr || *value == '\0' || std::string(value) == choice;
}

// The ciphers named on the command line, or by default one of each construction.
int main(int argc, char** argv) {
  if (auto reason = cvl::SshdServer::skipReason()) {
    std::printf("skipped: %s\n", reason->c_str());
    return 0;
  }
  const int rounds = static_cast<int>(setting("CVL_BENCH_ROUNDS", 9));
  std::printf("%zu MiB from the server side through a local forward, %d rounds (medians)\n",
              streamBytes / 1048576, rounds);
  // The first is the cipher our algorithm policy prefers.
  std::vector<std::string> ciphers{"chacha20-poly1305@openssh.com", "aes128-gcm@openssh.com", "aes128-ctr"};
  std::string only;
  std::vector<std::string> named;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "ours" || argument == "ssh") {
      only = argument;
    } else {
      named.push_back(argument);
    }
  }
  if (!named.empty()) ciphers = named;
  if (chosen("CVL_BENCH_LOAD", "quiet")) {
    std::printf("quiet (load average %.1f on %u CPUs)\n", loadAverage(), std::thread::hardware_concurrency());
    for (const auto& cipher : ciphers) compare(cipher, rounds, only);
  }
  const std::vector<int> cpus = contendedCPUs();
  contendedRun = true;
  if (chosen("CVL_BENCH_LOAD", "contended")) {
    std::printf("contended: everything and %zu busy loops on CPUs", cpus.size());
    for (const int cpu : cpus) std::printf(" %d", cpu);
    std::printf(" (load average %.1f)\n", loadAverage());
    for (const auto& cipher : ciphers) {
      const Contention contention(cpus);
      compare(cipher, rounds, only);
    }
  }
  // The same contention, with the client, sshd, the reading end and the source each on a CPU of
  // its own beside one busy loop: the scheduler's placement taken out of the comparison.
  if (chosen("CVL_BENCH_LOAD", "placed") && cpus.size() >= 4) {
    placedCPUs = cpus;
    std::printf("contended and placed: client on CPU %d, sshd on %d, the reading end on %d, the source on %d, "
                "each beside a busy loop (load average %.1f)\n",
                cpus[0], cpus[1], cpus[2], cpus[3], loadAverage());
    for (const auto& cipher : ciphers) {
      const Contention contention(cpus);
      compare(cipher, rounds, only);
    }
    placedCPUs.clear();
  }
  std::printf("(load average at the end %.1f)\n", loadAverage());
  return 0;
}
