// Keystroke-to-echo latency and an output flood to its final screen for our Mosh client
// beside the mosh command-line client (without local echo prediction), against the same
// sshd and mosh-server, in the same run. The clients take turns for several rounds so that
// a change in the machine's load hits both.
//
// Arguments (optional): a number sets the rounds.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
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
const std::string floodCommand = "seq 1 2000000; echo FLOOD-$((1+1))DONE\r";
const std::string floodMarker = "FLOOD-2DONE";

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One client's figures over every round.
struct Results {
  std::vector<double> echoes;
  std::vector<double> floods;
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
    const auto connect = cvl::MoshBootstrap::start(*session, {});
    session->close();
    cvl::MoshShell::Options options;
    options.watchPath = false;
    return cvl::MoshShell::start(server.host(), connect.port, connect.key, 80, 24, options);
  }
};

// Reads the shell's output until `marker` appears.
void oursWaitFor(cvl::MoshShell& shell, std::string& seen, const std::string& marker) {
  while (seen.find(marker) == std::string::npos) {
    auto block = shell.output().next();
    if (!block) return;
    seen += cvl::stringFromBytes(*block);
  }
}

void oursRun(const Setup& setup, Results& results) {
  auto shell = setup.openOurs();
  std::string seen;
  shell->write(cvl::bytesFromString("echo READY-$((2+2))\r"));
  oursWaitFor(*shell, seen, "READY-4");
  for (int i = 0; i < keystrokesPerRound; ++i) {
    seen.clear();
    const auto start = Clock::now();
    shell->write(cvl::bytesFromString("x"));
    oursWaitFor(*shell, seen, "x");
    results.echoes.push_back(millisecondsSince(start));
    shell->write(cvl::bytesFromString("\x7f"));
    std::this_thread::sleep_for(keystrokePause);
  }
  seen.clear();
  const auto start = Clock::now();
  shell->write(cvl::bytesFromString(floodCommand));
  oursWaitFor(*shell, seen, floodMarker);
  results.floods.push_back(millisecondsSince(start));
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
      ::execlp("mosh", "mosh", "--predict=never", ("--ssh=" + ssh).c_str(), target.c_str(), nullptr);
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
  bool waitFor(std::string& seen, const std::string& marker) const {
    char buffer[65536];
    while (seen.find(marker) == std::string::npos) {
      pollfd entry{master_, POLLIN, 0};
      if (::poll(&entry, 1, 60000) <= 0) return false;
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      seen.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
};

void moshClientRun(const Setup& setup, Results& results) {
  MoshClient client(setup);
  std::string seen;
  client.write("echo READY-$((2+2))\r");
  if (!client.waitFor(seen, "READY-4")) {
    std::printf("  mosh:       did not start\n");
    return;
  }
  for (int i = 0; i < keystrokesPerRound; ++i) {
    seen.clear();
    const auto start = Clock::now();
    client.write("x");
    if (!client.waitFor(seen, "x")) return;
    results.echoes.push_back(millisecondsSince(start));
    client.write("\x7f");
    std::this_thread::sleep_for(keystrokePause);
  }
  seen.clear();
  const auto start = Clock::now();
  client.write(floodCommand);
  if (client.waitFor(seen, floodMarker)) results.floods.push_back(millisecondsSince(start));
}

void print(const char* who, const Results& results) {
  const LatencyFigures echo = latencyFigures(results.echoes);
  const LatencyFigures flood = latencyFigures(results.floods);
  std::printf("  %-5s keystroke echo median %.1f ms, p90 %.1f ms, worst %.1f ms (%zu keystrokes)\n", who,
              echo.median, echo.p90, echo.worst, results.echoes.size());
  std::printf("  %-5s seq 1 2000000 to the final screen median %.0f ms, worst %.0f ms (%zu runs)\n", who,
              flood.median, flood.worst, results.floods.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 3;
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
  print("ours", ours);
  print("mosh", mosh);
  const double echoRatio = latencyFigures(ours.echoes).median / latencyFigures(mosh.echoes).median;
  const double floodRatio = latencyFigures(ours.floods).median / latencyFigures(mosh.floods).median;
  std::printf("  ratio ours/mosh (medians): echo %.2f, flood %.2f\n", echoRatio, floodRatio);
  return 0;
}
