// Keystroke echo round trip through one jump host: our client beside OpenSSH's ssh -J, over
// the same two servers (each kind as the jump host once), in the same run.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLTestSupport/Peers/DropbearServer.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "bench/OpenSSHClientOptions.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int keystrokes = 400;
constexpr const char* cipher = "aes128-ctr";
// The remote side: a raw pseudo-terminal without echo and cat, which sends each byte back.
// The quotes keep the echoed command line from matching the marker.
constexpr const char* echoCommand = "stty raw -echo; printf 'RE''ADY'; exec cat";
constexpr const char* ready = "READY";

struct Figures {
  double median = 0;
  double p90 = 0;
};

Figures figures(std::vector<double> milliseconds) {
  std::sort(milliseconds.begin(), milliseconds.end());
  return {milliseconds[milliseconds.size() / 2], milliseconds[milliseconds.size() * 9 / 10]};
}

struct Route {
  cvl::SSHTestServer& jump;
  cvl::SSHTestServer& target;
  const std::string& privateKey;

  std::string name() const { return "jump " + jump.name() + ", target " + target.name(); }

  std::vector<cvl::SSHAuthMethod> auth() const {
    return {cvl::SSHAuthMethod::privateKey(cvl::SecretBytes(std::string_view(privateKey)))};
  }
};

cvl::SSHEndpoint endpointOf(const cvl::SSHTestServer& server) {
  return {server.host(), server.port(), server.username()};
}

Figures ours(const Route& route) {
  cvl::SSHConnectionOptions options;
  options.algorithms.ciphers = {cipher};
  auto accept = [](const cvl::HostKey&) { return cvl::HostKeyDecision::accept; };
  cvl::SSHRoute jumpRoute;
  jumpRoute.jumpHosts = {cvl::SSHJumpHost{endpointOf(route.jump), route.auth(), options, accept}};
  auto session = cvl::LibSSH2Transport().connectThroughRoute(endpointOf(route.target), route.auth(), options,
                                                             jumpRoute, accept);
  auto shell = session->openShell("xterm-256color", 80, 24);
  shell->write(cvl::bytesFromString(std::string(echoCommand) + "\n"));
  std::string seen;
  while (seen.find(ready) == std::string::npos) {
    auto block = shell->output().next();
    if (!block) break;
    seen += cvl::stringFromBytes(*block);
  }
  std::vector<double> rounds;
  for (int i = 0; i < keystrokes; ++i) {
    const auto start = Clock::now();
    shell->write(cvl::Bytes{'x'});
    std::size_t received = 0;
    while (received == 0) {
      auto block = shell->output().next();
      if (!block) break;
      received += block->size();
    }
    rounds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  session->close();
  return figures(rounds);
}

Figures openssh(const Route& route, const std::string& configPath) {
  cvl::ChildProcess::Options options;
  options.stdinMode = cvl::ChildProcess::Stream::pipe;
  options.stdoutMode = cvl::ChildProcess::Stream::pipe;
  const std::string jump =
      route.jump.username() + "@" + route.jump.host() + ":" + std::to_string(route.jump.port());
  cvl::ChildProcess ssh(
      {"ssh", "-F", configPath, "-tt", "-J", jump, "-p", std::to_string(route.target.port()),
       route.target.username() + "@" + route.target.host(), echoCommand},
      options);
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
  std::vector<double> rounds;
  for (int i = 0; i < keystrokes; ++i) {
    const auto start = Clock::now();
    ssh.writeStdin("x");
    if (readSome().empty()) break;
    rounds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  ssh.terminate();
  return figures(rounds.empty() ? std::vector<double>{0} : rounds);
}

}  // namespace

int main() {
  for (auto reason : {cvl::SshdServer::skipReason(), cvl::DropbearServer::skipReason()}) {
    if (reason) {
      std::printf("skipped: %s\n", reason->c_str());
      return 0;
    }
  }
  cvl::TemporaryDirectory directory;
  const std::string keyPath = (directory / "id_ed25519").string();
  cvl::runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", keyPath});
  const std::string privateKey = cvl::runCommand({"cat", keyPath}).standardOutput;
  const std::string publicLine = cvl::runCommand({"cat", keyPath + ".pub"}).standardOutput;
  const std::string configPath =
      directory.writeFile("ssh_config", opensshClientConfig(keyPath, cipher)).string();

  cvl::SshdServer sshd;
  cvl::DropbearServer dropbear;
  sshd.addAuthorizedKey(publicLine);
  dropbear.addAuthorizedKey(publicLine);

  std::printf("cipher %s, %d keystrokes, round trip from write to echo\n", cipher, keystrokes);
  for (const Route& route : {Route{sshd, dropbear, privateKey}, Route{dropbear, sshd, privateKey}}) {
    const Figures our = ours(route);
    const Figures their = openssh(route, configPath);
    std::printf("%s:\n", route.name().c_str());
    std::printf("  ours    median %.3f ms, p90 %.3f ms\n", our.median, our.p90);
    std::printf("  ssh -J  median %.3f ms, p90 %.3f ms  ratio ours/ssh (median) %.2f\n", their.median,
                their.p90, our.median / their.median);
  }
  return 0;
}
