// Keystroke echo round trip through one jump host: our client beside OpenSSH's ssh -J, over
// the same two servers (each kind as the jump host once), in the same run. The two clients
// take turns for several rounds so that a change in the machine's load hits both.
//
// Arguments (optional): "ours" or "ssh" runs one client only; a number sets the rounds.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLTestSupport/Peers/DropbearServer.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "bench/LatencyFigures.h"
#include "bench/OpenSSHClientOptions.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int keystrokesPerRound = 200;
// Both clients are held to this one cipher, ours through its options and OpenSSH through the
// config file, so the figures compare clients rather than ciphers.
constexpr const char* cipher = "aes128-ctr";
// The remote side: a raw pseudo-terminal without echo and cat, which sends each byte back.
// The quotes keep the echoed command line from matching the marker.
constexpr const char* echoCommand = "stty raw -echo; printf 'RE''ADY'; exec cat";
constexpr const char* ready = "READY";

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Holds references only, so the servers and the key text must outlive it. main declares them
// before the routes and they last until it returns.
struct Route {
  cvl::SSHTestServer& jump;
  cvl::SSHTestServer& target;
  const std::string& privateKey;

  std::string name() const { return "jump " + jump.name() + ", target " + target.name(); }

  // The same key is authorised on both servers, so one list serves for the jump host and the
  // target.
  std::vector<cvl::SSHAuthMethod> auth() const {
    return {cvl::SSHAuthMethod::privateKey(cvl::SecretBytes(std::string_view(privateKey)))};
  }
};

cvl::SSHEndpoint endpointOf(const cvl::SSHTestServer& server) {
  return {server.host(), server.port(), server.username()};
}

// The cipher and MAC our client negotiated with the target, each way.
std::string negotiatedText(const cvl::SSHSession& session) {
  const auto algorithms = session.negotiatedAlgorithms();
  if (!algorithms) return "unknown";
  // An AEAD cipher authenticates by itself and has no separate MAC, which shows here as an empty
  // name.
  auto mac = [](const std::string& name) { return name.empty() ? std::string("(AEAD)") : name; };
  return algorithms->cipherClientToServer + " " + mac(algorithms->macClientToServer) + " / " +
         algorithms->cipherServerToClient + " " + mac(algorithms->macServerToClient);
}

// The same for ssh -J, from its debug output: the target's lines come last.
std::string opensshNegotiatedText(const Route& route, const std::string& configPath) {
  const std::string jump =
      route.jump.username() + "@" + route.jump.host() + ":" + std::to_string(route.jump.port());
  // Options on the command line win over the config file, which sets LogLevel to ERROR and would
  // hide the kex lines. The remote command ends at once, so the run lasts only as long as the
  // login.
  const auto result = cvl::runCommand({"ssh", "-F", configPath, "-v", "-o", "LogLevel=DEBUG1", "-J", jump,
                                       "-p", std::to_string(route.target.port()),
                                       route.target.username() + "@" + route.target.host(), "true"});
  std::string text;
  for (const char* prefix : {"kex: client->server cipher: ", "kex: server->client cipher: "}) {
    // Searching from the end finds the target's line, since the jump host's key exchange has to
    // finish before the target's can begin.
    const std::size_t found = result.standardError.rfind(prefix);
    if (found == std::string::npos) return "unknown";
    const std::size_t end = result.standardError.find(" compression", found);
    if (!text.empty()) text += " / ";
    std::string line =
        result.standardError.substr(found + std::strlen(prefix), end - found - std::strlen(prefix));
    // Drops the five characters of the label, turning "aes128-ctr MAC: hmac-sha2-256" into
    // "aes128-ctr hmac-sha2-256", the form negotiatedText() prints.
    if (const std::size_t mac = line.find("MAC: "); mac != std::string::npos) line.erase(mac, 5);
    text += line;
  }
  return text;
}

// Appends one round's round trips to `rounds`; `negotiated` receives our algorithms.
void ours(const Route& route, std::vector<double>& rounds, std::string& negotiated) {
  cvl::SSHConnectionOptions options;
  options.algorithms.ciphers = {cipher};
  auto accept = [](const cvl::HostKey&) { return cvl::HostKeyDecision::accept; };
  cvl::SSHRoute jumpRoute;
  jumpRoute.jumpHosts = {cvl::SSHJumpHost{endpointOf(route.jump), route.auth(), options, accept}};
  auto session = cvl::LibSSH2Transport().connectThroughRoute(endpointOf(route.target), route.auth(), options,
                                                             jumpRoute, accept);
  negotiated = negotiatedText(*session);
  auto shell = session->openShell("xterm-256color", 80, 24);
  // The command is typed into an interactive shell, so the newline is what runs it.
  shell->write(cvl::bytesFromString(std::string(echoCommand) + "\n"));
  std::string seen;
  // The marker may be split over several blocks, so the search covers all the text so far.
  while (seen.find(ready) == std::string::npos) {
    auto block = shell->output().next();
    if (!block) break;
    seen += cvl::stringFromBytes(*block);
  }
  // One byte is in flight at a time: the next is written only after a block has come back, so each
  // block can be taken as the echo of the byte before it.
  for (int i = 0; i < keystrokesPerRound; ++i) {
    const auto start = Clock::now();
    shell->write(cvl::Bytes{'x'});
    auto block = shell->output().next();
    if (!block) break;
    rounds.push_back(millisecondsSince(start));
  }
  session->close();
}

// The OpenSSH counterpart of ours(), with the same marker, keystroke count and clock placement.
// Here the time also includes the pipes to and from the ssh process.
void openssh(const Route& route, const std::string& configPath, std::vector<double>& rounds) {
  cvl::ChildProcess::Options options;
  options.stdinMode = cvl::ChildProcess::Stream::pipe;
  options.stdoutMode = cvl::ChildProcess::Stream::pipe;
  const std::string jump =
      route.jump.username() + "@" + route.jump.host() + ":" + std::to_string(route.jump.port());
  // -tt forces a pseudo-terminal although stdin is a pipe, and without one the stty in the remote
  // command would have no terminal to set. The key and cipher come through -F so that they also
  // reach the ssh started for the jump.
  cvl::ChildProcess ssh(
      {"ssh", "-F", configPath, "-tt", "-J", jump, "-p", std::to_string(route.target.port()),
       route.target.username() + "@" + route.target.host(), echoCommand},
      options);
  // Returns whatever is available, up to 4096 bytes. Empty means 30 seconds without output, end of
  // file or an error, and both loops below stop on it.
  auto readSome = [&]() -> std::string {
    pollfd entry{ssh.stdoutFd(), POLLIN, 0};
    if (::poll(&entry, 1, 30000) <= 0) return {};
    char buffer[4096];
    const ssize_t n = ::read(ssh.stdoutFd(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  };
  std::string seen;
  while (seen.find(ready) == std::string::npos) {
    const std::string more = readSome();
    if (more.empty()) break;
    seen += more;
  }
  for (int i = 0; i < keystrokesPerRound; ++i) {
    const auto start = Clock::now();
    ssh.writeStdin("x");
    if (readSome().empty()) break;
    rounds.push_back(millisecondsSince(start));
  }
  // The remote cat would go on waiting for input, so the client is ended from here.
  ssh.terminate();
}

void print(const char* who, const LatencyFigures& f) {
  std::printf("  %-7s median %.3f ms, p90 %.3f ms, worst %.3f ms\n", who, f.median, f.p90, f.worst);
}

}  // namespace

int main(int argc, char** argv) {
  bool runOurs = true;
  bool runTheirs = true;
  int roundCount = 5;
  // Naming one client switches the other off. A word gives 0 from atoi and leaves the round count
  // alone, so "ours 10" runs our client for ten rounds.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "ours") == 0) runTheirs = false;
    if (std::strcmp(argv[i], "ssh") == 0) runOurs = false;
    if (std::atoi(argv[i]) > 0) roundCount = std::atoi(argv[i]);
  }
  // Both servers are needed for either route, so if one cannot run, the benchmark says why and
  // exits with success.
  for (auto reason : {cvl::SshdServer::skipReason(), cvl::DropbearServer::skipReason()}) {
    if (reason) {
      std::printf("skipped: %s\n", reason->c_str());
      return 0;
    }
  }
  cvl::TemporaryDirectory directory;
  // OpenSSH reads the key from this file, while our client is given its text.
  const std::string keyPath = (directory / "id_ed25519").string();
  cvl::runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", keyPath});
  const std::string privateKey = cvl::runCommand({"cat", keyPath}).standardOutput;
  const std::string publicLine = cvl::runCommand({"cat", keyPath + ".pub"}).standardOutput;
  const std::string configPath =
      directory.writeFile("ssh_config", opensshClientConfig(keyPath, cipher)).string();

  cvl::SshdServer sshd;
  cvl::DropbearServer dropbear;
  // Each server is the jump host in one route and the target in the other, so both must accept the
  // key.
  sshd.addAuthorizedKey(publicLine);
  dropbear.addAuthorizedKey(publicLine);

  std::printf("cipher %s, %d rounds of %d keystrokes per client, round trip from write to echo\n", cipher,
              roundCount, keystrokesPerRound);
  for (const Route& route : {Route{sshd, dropbear, privateKey}, Route{dropbear, sshd, privateKey}}) {
    std::vector<double> our;
    std::vector<double> their;
    std::vector<double> roundRatios;
    std::string negotiated;
    for (int round = 0; round < roundCount; ++round) {
      // The vectors grow over all rounds, and these marks cut out the current one: with 200 round
      // trips in each, round 2 covers 400 to 599.
      const std::size_t ourBefore = our.size();
      const std::size_t theirBefore = their.size();
      // Alternate which client goes first.
      for (int turn = 0; turn < 2; ++turn) {
        // In round 0 ours runs at turn 0 and ssh at turn 1. In round 1 the condition swaps them.
        if ((turn == round % 2) && runOurs) ours(route, our, negotiated);
        if ((turn != round % 2) && runTheirs) openssh(route, configPath, their);
      }
      const double ourMedian =
          latencyFigures({our.begin() + static_cast<std::ptrdiff_t>(ourBefore), our.end()}).median;
      const double theirMedian =
          latencyFigures({their.begin() + static_cast<std::ptrdiff_t>(theirBefore), their.end()}).median;
      // A client that is switched off or got no echo has an empty slice and a median of 0. Such a
      // round gives no ratio, which also avoids a division by zero.
      if (ourMedian > 0 && theirMedian > 0) roundRatios.push_back(ourMedian / theirMedian);
    }
    std::printf("%s:\n", route.name().c_str());
    if (runOurs) std::printf("  ours    negotiated %s\n", negotiated.c_str());
    if (runTheirs) std::printf("  ssh -J  negotiated %s\n", opensshNegotiatedText(route, configPath).c_str());
    // These figures pool the round trips of all rounds, unlike the per-round medians above.
    const LatencyFigures ourFigures = latencyFigures(our);
    const LatencyFigures theirFigures = latencyFigures(their);
    if (runOurs) print("ours", ourFigures);
    if (runTheirs) print("ssh -J", theirFigures);
    if (runOurs && runTheirs && !roundRatios.empty()) {
      // Sorted so that the front and back are the lowest and highest ratios. These are times, so
      // below 1 means our client was faster.
      std::sort(roundRatios.begin(), roundRatios.end());
      std::printf("  ratio ours/ssh: median %.2f, p90 %.2f; per-round medians %.2f to %.2f\n",
                  ourFigures.median / theirFigures.median, ourFigures.p90 / theirFigures.p90,
                  roundRatios.front(), roundRatios.back());
    }
  }
  return 0;
}
