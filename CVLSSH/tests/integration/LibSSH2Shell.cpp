#include "CVLSSH/Connection/LibSSH2Shell.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "CVLSSH/Connection/Sockets.h"
#include "CVLSSH/tests/LoopbackTCPServer.h"
#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"
#include "CVLSSH/tests/integration/ServerKinds.h"
#include "CVLSSH/tests/integration/ShellOutputReader.h"

namespace cvl {
namespace {

using namespace cvl::testing;

// Carries one connection to `target`. While held, nothing is read from the client, so its
// socket fills up and stays full, while the server's bytes still reach it.
class HoldingRelay {
 public:
  explicit HoldingRelay(std::int64_t target) : target_(target) {}

  std::int64_t port() const { return listener_.port(); }
  void hold(bool held) {
    std::lock_guard guard(lock_);
    held_ = held;
    changed_.notify_all();
  }

 private:
  static void blocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

  void relay(int client) {
    // A small receive buffer, so that a held client fills up long before its channel window.
    const int small = 16384;
    ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const int server = Sockets::connectTCP("127.0.0.1", target_, 5);
    blocking(client);
    blocking(server);
    std::thread back([&] { copy(server, client, false); });
    copy(client, server, true);
    back.join();
    ::close(server);
  }

  void copy(int from, int to, bool holdable) {
    std::vector<char> buffer(65536);
    for (;;) {
      if (holdable) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return !held_; });
      }
      const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      for (ssize_t sent = 0; sent < n;) {
        const ssize_t m = ::send(to, buffer.data() + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
        if (m <= 0) return;
        sent += m;
      }
    }
    ::shutdown(to, SHUT_WR);
  }

  const std::int64_t target_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool held_ = false;
  LoopbackTCPServer listener_{[this](int client) { relay(client); }};
};

class LibSSH2ShellTest : public ServerKindTest {
 protected:
  std::shared_ptr<SSHSession> connect(SSHConnectionOptions options = {}) {
    return LibSSH2Transport().connectWithOptions(endpointOf(*server_), passwordOf(*server_), options,
                                                 acceptAll);
  }

  static void type(SSHShell& shell, const std::string& text) { shell.write(bytesFromString(text)); }
};

TEST_P(LibSSH2ShellTest, EchoRoundTripOnAnXtermPseudoTerminal) {
  auto session = connect();
  auto shell = session->openShell("xterm-256color", 80, 24);
  type(*shell, "echo \"term=$TERM sum=$((40+2))\"\n");
  EXPECT_NE(readUntil(*shell, "term=xterm-256color sum=42").find("term=xterm-256color sum=42"),
            std::string::npos);
}

// A forward's data fills the socket to the server and one of its packets waits half sent, so
// the shell's reads cannot widen their window. What the server sent still reaches the shell:
// with nothing more to come from the server, nothing would report it later. Once the forward
// stops, the shell still takes input.
TEST(LibSSH2ShellStall, OutputArrivesWhileTheSocketToTheServerIsFull) {
  CVL_REQUIRE_SSHD();
  SshdServer server;
  HoldingRelay relay(server.port());
  std::atomic<std::size_t> sunk = 0;
  LoopbackTCPServer sink([&](int client) {
    char buffer[65536];
    for (ssize_t n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;) sunk += static_cast<std::size_t>(n);
  });
  auto session = LibSSH2Transport().connect({"127.0.0.1", relay.port(), server.username()},
                                            passwordOf(server), acceptAll);
  auto shell = session->openShell("xterm-256color", 80, 24);
  const auto fifo = server.homeDirectory() / "burst";
  ASSERT_EQ(session->execute("mkfifo burst").exitStatus, 0);
  shell->write(bytesFromString("stty -echo; cat burst\n"));
  const int burst = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(burst, 0);

  auto forward = session->startLocalForward({"127.0.0.1", 0, "127.0.0.1", sink.port(), false});
  const int flood = Sockets::connectTCP("127.0.0.1", forward->boundPort(), 5);
  ASSERT_EQ(::send(flood, "x", 1, MSG_NOSIGNAL), 1);
  ASSERT_TRUE(eventually([&] { return sunk.load() > 0; }));
  // Our socket to the relay gets a small send buffer, so that it fills up long before the
  // forward's window (loopback would otherwise size it by megabytes).
  bool shrunk = false;
  for (int fd = 3; fd < 1024; ++fd) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET ||
        ntohs(peer.sin_port) != relay.port())
      continue;
    const int small = 16384;
    shrunk = ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small) == 0;
  }
  ASSERT_TRUE(shrunk);
  relay.hold(true);
  // Fill until the forward takes nothing more for a while: the socket to the server is full.
  const std::vector<char> zeros(65536);
  for (;;) {
    if (::send(flood, zeros.data(), zeros.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0) continue;
    pollfd entry{flood, POLLOUT, 0};
    if (::poll(&entry, 1, 2000) == 0) break;
  }

  // Past a quarter of the shell's window its reads ask for more; the server needs none.
  std::string text(1048576, 'x');
  text += "\nEND\n";
  for (std::size_t written = 0; written < text.size();) {
    const ssize_t n = ::write(burst, text.data() + written, text.size() - written);
    ASSERT_GT(n, 0);
    written += static_cast<std::size_t>(n);
  }
  ::close(burst);
  const std::string output = readUntil(*shell, "END", std::chrono::seconds(20));
  relay.hold(false);
  ::close(flood);
  EXPECT_NE(output.find(std::string(1048576, 'x') + "\r\nEND"), std::string::npos)
      << output.size() << " bytes arrived";
  // Stopping the forward with its last packet half sent leaves the session to the others.
  forward->stop();
  EXPECT_EQ(writeError(*shell, bytesFromString("echo A''FTER\n")), std::nullopt);
  EXPECT_NE(readUntil(*shell, "AFTER", std::chrono::seconds(20)).find("AFTER"), std::string::npos);
  shell->close();
}

TEST_P(LibSSH2ShellTest, ResizeReachesThePseudoTerminal) {
  auto session = connect();
  auto shell = session->openShell("xterm-256color", 80, 24);
  shell->resize(0, 24);
  shell->resize(123, 45);
  type(*shell, "echo size=$(stty size)\n");
  EXPECT_NE(readUntil(*shell, "size=45 123").find("size=45 123"), std::string::npos);
}

TEST_P(LibSSH2ShellTest, ExitEndsTheOutputAndLaterWritesFail) {
  auto session = connect();
  auto shell = session->openShell("xterm-256color", 80, 24);
  type(*shell, "exit 0\n");
  readUntil(*shell, "marker that never comes");
  EXPECT_EQ(shell->output().next(), std::nullopt);
  EXPECT_EQ(sshErrorOf([&] { type(*shell, "echo too late\n"); }), SSHError::disconnected());
  EXPECT_EQ(sshErrorOf([&] { shell->resize(80, 24); }), SSHError::disconnected());
  EXPECT_NO_THROW(shell->resize(0, 24));
  shell->close();
  // The session itself still runs commands.
  EXPECT_EQ(session->execute("echo still").exitStatus, 0);
}

TEST_P(LibSSH2ShellTest, CloseEndsTheOutputOnce) {
  auto session = connect();
  auto shell = session->openShell("xterm-256color", 80, 24);
  shell->close();
  shell->close();
  readUntil(*shell, "marker that never comes");
  EXPECT_EQ(shell->output().next(), std::nullopt);
}

TEST_P(LibSSH2ShellTest, SessionCloseEndsTheShell) {
  auto session = connect();
  auto shell = session->openShell("xterm-256color", 80, 24);
  session->close();
  readUntil(*shell, "marker that never comes");
  EXPECT_EQ(shell->output().next(), std::nullopt);
  EXPECT_EQ(sshErrorOf([&] { session->openShell("xterm-256color", 80, 24); }), SSHError::disconnected());
}

TEST_P(LibSSH2ShellTest, InvalidTerminalParametersOpenNothing) {
  auto session = connect();
  const auto invalid = SSHError::channelFailed("invalid terminal parameters");
  EXPECT_EQ(sshErrorOf([&] { session->openShell("xterm-256color", 0, 24); }), invalid);
  EXPECT_EQ(sshErrorOf([&] { session->openShell("xterm-256color", 80, -1); }), invalid);
  EXPECT_EQ(sshErrorOf([&] { session->openShell("", 80, 24); }), invalid);
  EXPECT_EQ(sshErrorOf([&] { session->openShell(std::string("xterm\0", 6), 80, 24); }), invalid);
  EXPECT_EQ(sshErrorOf([&] { session->openShell("xterm", 1LL << 31, 24); }), invalid);
}

TEST_P(LibSSH2ShellTest, ASlowConsumerPausesTheChannelAndResumes) {
  SSHConnectionOptions options;
  options.shellOutputBufferLimit = 65536;
  auto session = connect(options);
  auto shell = session->openShell("xterm-256color", 80, 24);
  auto* reader = dynamic_cast<LibSSH2Shell*>(shell.get());
  ASSERT_NE(reader, nullptr);
  type(*shell, "yes | head -c 52428800; echo; echo end-$((6*7))\n");
  // Nobody reads: the buffer fills to its limit and the reader stops.
  EXPECT_TRUE(eventually([&] { return !reader->wantsRead(); }));
  const std::string text = readUntil(*shell, "end-42", std::chrono::seconds(120));
  EXPECT_NE(text.find("end-42"), std::string::npos);
  // The pseudo-terminal turns each "y\n" into "y\r\n".
  EXPECT_GE(text.size(), 52428800u);
}

INSTANTIATE_TEST_SUITE_P(Servers, LibSSH2ShellTest, ::testing::ValuesIn(serverKinds()), serverKindName);

}  // namespace
}  // namespace cvl
