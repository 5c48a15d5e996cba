// Throughput of a local port forward of our SSH client beside OpenSSH's ssh -L, against
// the same sshd with the same cipher and the same target, in the same run: ours and theirs
// alternate, which goes first changing each round, and the figures are medians of 9 rounds.
// Beside each side's figure: the share of the time sshd's processes for that connection were
// on a CPU and waited for one, which tells a server that waits on its client from a busy one.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CVLSSH/Connection/Sockets.h"
#include "CVLSSH/Transport/LibSSH2Transport.h"
#include "CVLSSH/Transport/SSHError.h"
#include "CVLSSH/tests/LoopbackTCPServer.h"
#include "CVLTestSupport/Peers/SshdServer.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLTestSupport/Process/TestMachine.h"
#include "bench/OpenSSHClientOptions.h"
#include "bench/ServerProcesses.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t streamBytes = 1073741824;

// Sends streamBytes of zeros to a connection.
void sendStream(int client) {
  const std::string block(1048576, '\0');
  for (std::size_t sent = 0; sent < streamBytes;) {
    const ssize_t n = ::send(client, block.data(), std::min(block.size(), streamBytes - sent), MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Nanoseconds on a CPU and waiting for one, of the processes below the server's listener: those
// that serve its connections.
struct ServerTimes {
  double onCPU = 0;
  double waiting = 0;
};

ServerTimes serverTimes(pid_t server) {
  ServerTimes total;
  forEachDescendant(server, [&](pid_t pid) {
    ServerTimes times;
    std::ifstream("/proc/" + std::to_string(pid) + "/schedstat") >> times.onCPU >> times.waiting;
    total.onCPU += times.onCPU;
    total.waiting += times.waiting;
  });
  return total;
}

struct Figure {
  double mibPerSecond = 0;
  // Shares of the stream's time.
  double serverOnCPU = 0;
  double serverWaiting = 0;
  // The server's CPU time per GiB of the stream.
  double serverSecondsPerGiB = 0;
};

// Connects to a forward's local port (retrying while it is not listening yet) and reads to
// the end; MiB/s of the whole stream, and the server's times while it ran.
Figure drain(std::int64_t port, pid_t server) {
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
  ServerTimes serverAtStart;
  std::size_t received = 0;
  std::string buffer(262144, '\0');
  for (;;) {
    pollfd entry{fd, POLLIN, 0};
    ::poll(&entry, 1, 30000);
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
    if (n > 0) {
      if (received == 0) {
        start = Clock::now();
        serverAtStart = serverTimes(server);
      }
      received += static_cast<std::size_t>(n);
    }
  }
  const ServerTimes serverAtEnd = serverTimes(server);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  if (received < streamBytes) std::printf("  (received only %zu bytes)\n", received);
  const double serverSeconds = (serverAtEnd.onCPU - serverAtStart.onCPU) / 1e9;
  return {received / 1048576.0 / seconds, serverSeconds / seconds,
          (serverAtEnd.waiting - serverAtStart.waiting) / 1e9 / seconds,
          received > 0 ? serverSeconds / (received / 1073741824.0) : 0};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Ours and ssh -L over one sshd that offers only `cipher`.
void compare(const std::string& cipher) {
  cvl::SshdServer::Options serverOptions;
  serverOptions.configLines = {"Ciphers " + cipher};
  cvl::SshdServer server(serverOptions);
  cvl::TemporaryDirectory directory;
  const std::string keyPath = (directory / "id_ed25519").string();
  cvl::runCommand({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", keyPath});
  server.addAuthorizedKey(cvl::runCommand({"cat", keyPath + ".pub"}).standardOutput);
  cvl::testing::LoopbackTCPServer source(sendStream);

  const auto ours = [&] {
    cvl::SSHConnectionOptions options;
    options.algorithms.ciphers = {cipher};
    auto session = cvl::LibSSH2Transport().connectWithOptions(
        {server.host(), server.port(), server.username()},
        {cvl::SSHAuthMethod::privateKey(cvl::SecretBytes(cvl::runCommand({"cat", keyPath}).standardOutput))},
        options, [](const cvl::HostKey&) { return cvl::HostKeyDecision::accept; });
    auto forward = session->startLocalForward({"127.0.0.1", 0, "127.0.0.1", source.port(), false});
    const Figure figure = drain(forward->boundPort(), server.pid());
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
    const Figure figure = drain(opensshPort, server.pid());
    ssh.terminate();
    return figure;
  };
  std::vector<Figure> oursFigures;
  std::vector<Figure> opensshFigures;
  std::vector<double> ratios;
  for (int round = 0; round < 9; ++round) {
    if (round % 2 == 0) {
      oursFigures.push_back(ours());
      opensshFigures.push_back(openssh());
    } else {
      opensshFigures.push_back(openssh());
      oursFigures.push_back(ours());
    }
    ratios.push_back(oursFigures.back().mibPerSecond / opensshFigures.back().mibPerSecond);
  }
  const auto medianOf = [](const std::vector<Figure>& figures, double Figure::*field) {
    std::vector<double> values;
    for (const auto& figure : figures) values.push_back(figure.*field);
    return median(values);
  };
  std::printf("%s: ours %.1f MiB/s, ssh -L %.1f MiB/s, ratio ours/ssh %.2f (runs:", cipher.c_str(),
              medianOf(oursFigures, &Figure::mibPerSecond), medianOf(opensshFigures, &Figure::mibPerSecond),
              median(ratios));
  for (const double ratio : ratios) std::printf(" %.2f", ratio);
  std::printf(")\n  sshd on a CPU %.0f%% of the time serving ours, %.0f%% serving ssh -L",
              100 * medianOf(oursFigures, &Figure::serverOnCPU),
              100 * medianOf(opensshFigures, &Figure::serverOnCPU));
  std::printf(" (%.2f and %.2f CPU seconds a GiB); waiting for one %.0f%%, %.0f%%\n",
              medianOf(oursFigures, &Figure::serverSecondsPerGiB),
              medianOf(opensshFigures, &Figure::serverSecondsPerGiB),
              100 * medianOf(oursFigures, &Figure::serverWaiting),
              100 * medianOf(opensshFigures, &Figure::serverWaiting));
}

}  // namespace

// The ciphers named on the command line, or by default one of each construction.
int main(int argc, char** argv) {
  if (auto reason = cvl::SshdServer::skipReason()) {
    std::printf("skipped: %s\n", reason->c_str());
    return 0;
  }
  std::printf("%zu MiB from the server side through a local forward\n", streamBytes / 1048576);
  // The first is the cipher our algorithm policy prefers.
  std::vector<std::string> ciphers{"chacha20-poly1305@openssh.com", "aes128-gcm@openssh.com", "aes128-ctr"};
  if (argc > 1) ciphers.assign(argv + 1, argv + argc);
  for (const auto& cipher : ciphers) compare(cipher);
  return 0;
}
