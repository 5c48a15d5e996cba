/*
 * Drives local, remote and dynamic port forwards of a real SSH session against loopback servers,
 * once for each server kind. The fixture opens a session, a test starts a forward, mostly on port
 * 0, connects to boundPort() and compares what arrives with the forward's counters. The counters
 * can trail the sockets, so tests wait with eventually() before they read totals. One test leaves
 * the forward out and attaches a ChannelSocketBridge to a socket pair, which lets it control the
 * local socket's buffer.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "CVLSSH/Connection/ChannelSocketBridge.h"
#include "CVLSSH/Connection/LibSSH2Connection.h"
#include "CVLSSH/Connection/Sockets.h"
#include "CVLSSH/Proxy/ProxyClients.h"
#include "CVLSSH/Transport/LibSSH2Session.h"
#include "CVLSSH/tests/LoopbackTCPServer.h"
#include "CVLSSH/tests/integration/ProxyPeers.h"
#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"
#include "CVLSSH/tests/integration/ServerKinds.h"

namespace cvl {
namespace {

using namespace cvl::testing;

constexpr const char* body = "hello from the target";

// A minimal HTTP server: every request gets `body`, then the connection closes.
class TargetServer : public LoopbackTCPServer {
 public:
  explicit TargetServer(const std::string& address = "127.0.0.1") : LoopbackTCPServer(answer, address) {}

 private:
  static void answer(int client) {
    std::string request;
    char buffer[4096];
    // The blank line may be split across two reads, so the whole request is searched each time. A
    // client that ends early leaves the loop and is still sent the answer.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(std::strlen(body)) +
                               "\r\nConnection: close\r\n\r\n" + body;
    // MSG_NOSIGNAL turns a write to a closed connection into an error; a SIGPIPE would by default
    // end the whole test process.
    [[maybe_unused]] auto written = ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
  }
};

// Echoes everything a connection sends until its end.
void echo(int client) {
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(client, buffer, sizeof buffer)) > 0) {
    // A short or failed send ends the echo, since going on would leave a gap in the stream.
    if (::send(client, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
  }
}

std::string curl(std::vector<std::string> arguments) {
  // -S keeps error messages despite -s, and they become the failure text below. The time limit
  // stops a stalled forward from hanging the test.
  arguments.insert(arguments.begin(), {"curl", "-s", "-S", "--max-time", "20"});
  const auto result = runCommand(arguments);
  // A failure comes back as text in place of the body, so a comparison shows curl's own message.
  // One test relies on the "curl failed" prefix.
  return result.exitCode == 0 ? result.standardOutput : "curl failed: " + result.standardError;
}

// An IPv6 host has to come with its brackets, as in "[::1]".
std::string url(const std::string& host, std::int64_t port) {
  return "http://" + host + ":" + std::to_string(port) + "/";
}

class PortForwardTest : public ServerKindTest {
 protected:
  void SetUp() override {
    ServerKindTest::SetUp();
    // A skip in the base SetUp returns from that method alone, so it has to be checked here before
    // server_ is used.
    if (IsSkipped()) return;
    session_ = LibSSH2Transport().connect(endpointOf(*server_), passwordOf(*server_), acceptAll);
  }
  void TearDown() override {
    // The session is null after a skip. One test has already closed it by now, so a second close()
    // must do no harm.
    if (session_) session_->close();
  }

  std::shared_ptr<SSHSession> session_;
};

TEST_P(PortForwardTest, LocalForwardCarriesHTTPAndCountsIt) {
  TargetServer target;
  // Listening on port 0 lets the system choose, and boundPort() tells the result. The last field,
  // false here, would permit a non-loopback listening address.
  auto forward = session_->startLocalForward({"127.0.0.1", 0, "127.0.0.1", target.port(), false});
  ASSERT_GT(forward->boundPort(), 0);
  EXPECT_EQ(curl({url("127.0.0.1", forward->boundPort())}), body);
  EXPECT_EQ(curl({url("127.0.0.1", forward->boundPort())}), body);
  EXPECT_TRUE(eventually([&] { return forward->stats().activeConnections == 0; }));
  const auto stats = forward->stats();
  EXPECT_EQ(stats.totalConnections, 2);
  EXPECT_EQ(stats.failedConnections, 0);
  EXPECT_GT(stats.bytesOut, 0u);
  // More than the two bodies, 2 * 21 = 42 bytes, because the response headers are counted too.
  EXPECT_GT(stats.bytesIn, std::strlen(body) * 2);
  forward->stop();
  EXPECT_FALSE(forward->isActive());
  // The listening socket closes once its event sources have stopped, just after stop() returns.
  EXPECT_TRUE(eventually([&] { return !acceptsLoopbackConnection(forward->boundPort()); }));
}

TEST_P(PortForwardTest, BulkDataCrossesBothWaysIntact) {
  LoopbackTCPServer target(echo);
  auto forward = session_->startLocalForward({"127.0.0.1", 0, "127.0.0.1", target.port(), false});
  Bytes pattern(16 * 1048576);
  // The first term repeats after 256 bytes; the second shifts the pattern by one for each 64 KiB,
  // so a lost or swapped block shows. Byte 0 is 0 and byte 65536 is 1.
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 7 + i / 65536);
  const int socket = Sockets::connectTCP("127.0.0.1", forward->boundPort(), 5);
  // Writing needs its own thread: the target echoes while it receives, and with nobody reading,
  // the buffers in both directions would fill and stall the transfer. The shutdown after the last
  // byte ends the echo loop, which in turn ends the reading below.
  std::thread writer([&] {
    Sockets::writeAll(socket, pattern, std::chrono::steady_clock::now() + std::chrono::minutes(2));
    ::shutdown(socket, SHUT_WR);
  });
  Bytes echoed;
  std::uint8_t buffer[65536];
  for (;;) {
    pollfd entry{socket, POLLIN, 0};
    ::poll(&entry, 1, 1000);
    const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
    // EAGAIN after a poll that timed out, or an interrupted call, goes round again; the stream's
    // end or another error leaves the loop.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
    if (n > 0) echoed.insert(echoed.end(), buffer, buffer + n);
  }
  // The writer uses the descriptor, so it has to finish before the close.
  writer.join();
  ::close(socket);
  EXPECT_TRUE(echoed == pattern) << echoed.size() << " bytes came back";
  EXPECT_TRUE(eventually([&] { return forward->stats().activeConnections == 0; }));
  EXPECT_EQ(forward->stats().bytesOut, pattern.size());
  EXPECT_EQ(forward->stats().bytesIn, pattern.size());
  forward->stop();
}

// The value depends on the position alone, so the reader can check a byte without keeping the 64
// MiB. Position 65537 gives 7 + 1 = 8 after the cut to one byte.
std::uint8_t patternByte(std::size_t position) {
  return static_cast<std::uint8_t>(position * 7 + position / 65536);
}

// Linux keeps one entry per thread in this directory, and the iterator leaves out "." and "..".
std::size_t threadCount() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                std::filesystem::directory_iterator()));
}

// The most the kernel lets a TCP socket hold unsent (tcp_wmem's maximum).
std::size_t sendBufferMaximum() {
  // The file holds the least, initial and greatest size in that order. If it cannot be opened, the
  // extraction leaves the preset 4 MiB in place.
  std::size_t least = 0, initial = 0, most = 4194304;
  std::ifstream("/proc/sys/net/ipv4/tcp_wmem") >> least >> initial >> most;
  return most;
}

// A reader that stops for a while after each MiB: the bridge reads the channel only while the
// socket keeps up, so the target's stream waits in the window rather than piling up here, and
// it arrives whole and in order. The hop's own thread carries it; no thread is added for it.
TEST_P(PortForwardTest, SlowReaderGetsTheWholeStreamInOrderWithBoundedBuffering) {
  constexpr std::size_t size = 64 * 1048576;
  LoopbackTCPServer target([](int client) {
    Bytes block(1048576);
    try {
      for (std::size_t sent = 0; sent < size; sent += block.size()) {
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = patternByte(sent + i);
        // The deadline starts anew for each block, so the reader's pauses do not add up against a
        // single limit.
        Sockets::writeAll(client, block, std::chrono::steady_clock::now() + std::chrono::minutes(2));
      }
    } catch (const SSHError&) {
      // The reader's checks tell what did not arrive.
    }
  });
  auto forward = session_->startLocalForward({"127.0.0.1", 0, "127.0.0.1", target.port(), false});
  // Taken with the target and the forward already running but before the connection, so a rise
  // would come from carrying the connection.
  const std::size_t threadsBefore = threadCount();
  const int socket = Sockets::connectTCP("127.0.0.1", forward->boundPort(), 5);
  // A small receive buffer keeps the kernel from taking in much of the stream on the reader's
  // behalf, which would hide whether the bridge holds back.
  const int receiveBuffer = 65536;
  ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  // What may wait between the channel and this reader: the bridge's backlog and last read, and
  // what the sockets hold (below tcp_wmem's maximum sending, the small buffer receiving), with
  // as much again to spare; a bridge that read on regardless would be tens of MiB ahead.
  const std::size_t bound = ChannelSocketBridge::socketBacklogLimit + ChannelSocketBridge::readSize +
                            2 * (sendBufferMaximum() + 4 * static_cast<std::size_t>(receiveBuffer));
  std::size_t received = 0;
  std::size_t mismatches = 0;
  std::size_t mostAhead = 0;
  std::size_t threadsDuring = 0;
  std::uint8_t buffer[65536];
  for (std::size_t nextPause = 1048576;;) {
    pollfd entry{socket, POLLIN, 0};
    ::poll(&entry, 1, 1000);
    const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
    if (n < 0) continue;
    for (ssize_t i = 0; i < n; ++i)
      mismatches += buffer[i] != patternByte(received + static_cast<std::size_t>(i));
    received += static_cast<std::size_t>(n);
    if (received >= nextPause) {
      nextPause += 1048576;
      // The pause comes before the samples, which gives a bridge that reads on regardless the time
      // to get ahead and be noticed.
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      mostAhead = std::max<std::size_t>(mostAhead, forward->stats().bytesIn - received);
      threadsDuring = std::max(threadsDuring, threadCount());
    }
  }
  ::close(socket);
  EXPECT_EQ(received, size);
  EXPECT_EQ(mismatches, 0u);
  // With a tcp_wmem maximum of 4194304 the sockets' share of the bound is 2 * (4194304 + 262144) =
  // 8912896 bytes, well below the 64 MiB stream.
  EXPECT_LE(mostAhead, bound) << "bytes read off the channel ahead of the reader";
  EXPECT_EQ(threadsDuring, threadsBefore);
  EXPECT_TRUE(eventually([&] { return forward->stats().activeConnections == 0; }));
  EXPECT_EQ(forward->stats().bytesIn, size);
  forward->stop();
}

// Both ends are known while the local socket still holds back part of the target's data: the
// bridge ends once the socket has taken the last of it.
TEST_P(PortForwardTest, BridgeEndsWhenTheSocketTakesTheLastData) {
  constexpr std::size_t size = 262144;
  LoopbackTCPServer target([](int client) {
    Sockets::writeAll(client, Bytes(size, 0x5A), std::chrono::steady_clock::now() + std::chrono::minutes(1));
  });
  // pair[0] goes to the bridge and is not closed by the test; pair[1] is the test's end. Its write
  // side is shut down early, so the bridge meets the local end of input at the start.
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  // A small send buffer on the bridge's end keeps most of the data in the bridge.
  const int sendBuffer = 4096;
  ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  ::shutdown(pair[1], SHUT_WR);
  // The bridge needs the underlying connection, which is reached through the concrete session
  // type.
  auto connection = std::dynamic_pointer_cast<LibSSH2Session>(session_)->connection();
  auto counters = std::make_shared<ForwardCounters>();
  // The channel is opened and the bridge started on the connection's queue, in one step.
  connection->onQueue([&](LibSSH2Connection& hop) {
    LIBSSH2_CHANNEL* channel = hop.openDirectTCPIP("127.0.0.1", target.port(), "127.0.0.1", 0);
    ChannelSocketBridge::create(connection, channel, pair[0], counters, nullptr)->start();
  });
  // Nothing has been read from pair[1] yet, so bytesIn counts what came off the channel and not
  // what the local socket took.
  ASSERT_TRUE(eventually([&] { return counters->stats().bytesIn == size; }));
  // The target's end came before this command's output, so the bridge has read it too.
  EXPECT_EQ(session_->execute("true").exitStatus, 0);
  EXPECT_EQ(Sockets::readExactly(pair[1], size, std::chrono::steady_clock::now() + std::chrono::minutes(1)),
            Bytes(size, 0x5A));
  char byte;
  // A read of 0 shows that the end follows directly after the last byte.
  EXPECT_EQ(::read(pair[1], &byte, 1), 0);
  ::close(pair[1]);
  EXPECT_TRUE(eventually([&] { return counters->stats().activeConnections == 0; }));
}

TEST_P(PortForwardTest, StopEndsOpenConnections) {
  TargetServer target;
  auto forward = session_->startLocalForward({"localhost", 0, "127.0.0.1", target.port(), false});
  // Neither client sends a request, so the target keeps waiting and both connections stay open
  // until stop().
  const int first = Sockets::connectTCP("127.0.0.1", forward->boundPort(), 5);
  const int second = Sockets::connectTCP("127.0.0.1", forward->boundPort(), 5);
  EXPECT_TRUE(eventually([&] { return forward->stats().activeConnections == 2; }));
  forward->stop();
  // Checked without eventually(): the connections have to be gone when stop() returns.
  EXPECT_EQ(forward->stats().activeConnections, 0);
  EXPECT_FALSE(forward->isActive());
  const auto stopped = forward->stats();
  // A second stop() must leave the counters as they were.
  forward->stop();
  EXPECT_EQ(forward->stats(), stopped);
  char byte;
  EXPECT_EQ(::read(first, &byte, 1), 0);
  ::close(first);
  ::close(second);
}

TEST_P(PortForwardTest, RefusedTargetCountsAFailure) {
  auto forward = session_->startLocalForward({"127.0.0.1", 0, "127.0.0.1", freeLoopbackPort(), false});
  // The connect succeeds although the target refuses, because the forward accepts the client
  // before the target's answer is known. The refusal reaches the client as an end of stream.
  const int socket = Sockets::connectTCP("127.0.0.1", forward->boundPort(), 5);
  EXPECT_TRUE(eventually([&] { return forward->stats().failedConnections == 1; }));
  char byte;
  EXPECT_TRUE(eventually([&] { return ::read(socket, &byte, 1) == 0; }));
  ::close(socket);
  // A connection whose channel never opened counts as failed and not toward the total.
  EXPECT_EQ(forward->stats().totalConnections, 0);
}

TEST_P(PortForwardTest, InvalidRequestsFailBeforeListening) {
  EXPECT_EQ(sshErrorOf([&] {
              // Port 0 means "choose one" when listening but is no valid target. The next two
              // cases try a port above 65535 and an empty host.
              session_->startLocalForward({"127.0.0.1", 0, "127.0.0.1", 0, false});
            }),
            SSHError::channelFailed("invalid forward target"));
  EXPECT_EQ(sshErrorOf([&] {
              session_->startLocalForward({"127.0.0.1", 0, "127.0.0.1", 70000, false});
            }),
            SSHError::channelFailed("invalid forward target"));
  EXPECT_EQ(sshErrorOf([&] {
              session_->startLocalForward({"127.0.0.1", 0, "", 80, false});
            }),
            SSHError::channelFailed("invalid forward target"));
  EXPECT_EQ(sshErrorOf([&] {
              session_->startLocalForward({"0.0.0.0", 0, "127.0.0.1", 80, false});
            }),
            SSHError::channelFailed("refusing to listen on non-loopback address 0.0.0.0"));
  EXPECT_EQ(sshErrorOf([&] {
              session_->startDynamicForward({"0.0.0.0", 0, false});
            }),
            SSHError::channelFailed("refusing to listen on non-loopback address 0.0.0.0"));
  EXPECT_EQ(sshErrorOf([&] {
              session_->startRemoteForward({"127.0.0.1", 0, "127.0.0.1", 0});
            }),
            SSHError::channelFailed("invalid remote forward"));
  // The same address is accepted once the last field permits it, so the refusals above depend on
  // that flag.
  auto open = session_->startDynamicForward({"0.0.0.0", 0, true});
  EXPECT_GT(open->boundPort(), 0);
  open->stop();
}

TEST_P(PortForwardTest, DynamicForwardServesCurlByAddressNameAndIPv6) {
  TargetServer v4;
  TargetServer v6("::1");
  auto forward = session_->startDynamicForward({"127.0.0.1", 0, false});
  const std::string proxy = "127.0.0.1:" + std::to_string(forward->boundPort());
  // With --socks5 curl resolves names itself and sends an address; with --socks5-hostname it
  // passes the name to the proxy. Together the calls cover the IPv4, name and IPv6 address forms.
  EXPECT_EQ(curl({"--socks5", proxy, url("127.0.0.1", v4.port())}), body);
  EXPECT_EQ(curl({"--socks5-hostname", proxy, url("localhost", v4.port())}), body);
  EXPECT_EQ(curl({"--socks5", proxy, url("[::1]", v6.port())}), body);
  EXPECT_EQ(curl({"--socks5-hostname", proxy, url("[::1]", v6.port())}), body);
  EXPECT_TRUE(eventually([&] { return forward->stats().activeConnections == 0; }));
  EXPECT_EQ(forward->stats().totalConnections, 4);
  EXPECT_EQ(forward->stats().failedConnections, 0);
  forward->stop();
}

TEST_P(PortForwardTest, DynamicForwardRefusals) {
  auto forward = session_->startDynamicForward({"127.0.0.1", 0, false});
  const auto port = forward->boundPort();
  // A function rather than a value, so each step gets a fresh ten seconds.
  const auto deadline = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(10); };

  const int closedTarget = Sockets::connectTCP("127.0.0.1", port, 5);
  EXPECT_EQ(sshErrorOf([&] {
              socks5ClientHandshake(closedTarget, "127.0.0.1", freeLoopbackPort(), std::nullopt, std::nullopt,
                                    deadline());
            }),
            SSHError::connectionFailed("SOCKS5 proxy refused: code 4 (host unreachable)"));
  ::close(closedTarget);

  const int authOnly = Sockets::connectTCP("127.0.0.1", port, 5);
  // Version 5 offering a single method, 2, which is username and password. The forward answers
  // 0xFF, meaning no acceptable method.
  Sockets::writeAll(authOnly, Bytes{0x05, 0x01, 0x02}, deadline());
  EXPECT_EQ(Sockets::readExactly(authOnly, 2, deadline()), (Bytes{0x05, 0xFF}));
  ::close(authOnly);

  const int bind = Sockets::connectTCP("127.0.0.1", port, 5);
  Sockets::writeAll(bind, Bytes{0x05, 0x01, 0x00, 0x05, 0x02, 0x00, 0x01, 127, 0, 0, 1, 0, 80}, deadline());
  EXPECT_EQ(Sockets::readExactly(bind, 12, deadline()),
            (Bytes{0x05, 0x00, 0x05, 0x07, 0x00, 0x01, 0, 0, 0, 0, 0, 0}));
  ::close(bind);

  // All three refusals count as failures: the closed target, the unusable method and the
  // unsupported command.
  EXPECT_TRUE(eventually([&] { return forward->stats().failedConnections == 3; }));
  EXPECT_EQ(forward->stats().totalConnections, 0);
  forward->stop();
}

TEST_P(PortForwardTest, RemoteForwardOnAServerChosenPort) {
  TargetServer target;
  auto forward = session_->startRemoteForward({"127.0.0.1", 0, "127.0.0.1", target.port()});
  // The request asked for port 0, so this is the number the server reported back.
  ASSERT_GT(forward->boundPort(), 0);
  EXPECT_EQ(curl({url("127.0.0.1", forward->boundPort())}), body);
  EXPECT_TRUE(eventually([&] { return forward->stats().activeConnections == 0; }));
  EXPECT_EQ(forward->stats().totalConnections, 1);
  forward->stop();
  EXPECT_FALSE(forward->isActive());
  // Some server kinds keep the listener after a cancel, so the last check applies just to those
  // that close it.
  if (!GetParam().closesCancelledListeners) return;
  EXPECT_TRUE(eventually([&] { return !acceptsLoopbackConnection(forward->boundPort()); }));
}

TEST_P(PortForwardTest, RemoteForwardToAClosedLocalPortCountsFailures) {
  auto forward = session_->startRemoteForward({"127.0.0.1", 0, "127.0.0.1", freeLoopbackPort()});
  // The server's listener accepts curl, but the connection ends without a response because nothing
  // listens on the local target port.
  EXPECT_TRUE(curl({url("127.0.0.1", forward->boundPort())}).starts_with("curl failed"));
  EXPECT_TRUE(eventually([&] { return forward->stats().failedConnections == 1; }));
  forward->stop();
}

TEST_P(PortForwardTest, SessionCloseEndsForwardsWithoutStop) {
  TargetServer target;
  auto local = session_->startLocalForward({"127.0.0.1", 0, "127.0.0.1", target.port(), false});
  auto remote = session_->startRemoteForward({"127.0.0.1", 0, "127.0.0.1", target.port()});
  session_->close();
  // Checked right after close(), without waiting: the forwards have to be inactive by then.
  EXPECT_FALSE(local->isActive());
  EXPECT_FALSE(remote->isActive());
  EXPECT_EQ(sshErrorOf([&] {
              session_->startLocalForward({"127.0.0.1", 0, "127.0.0.1", 80, false});
            }),
            SSHError::disconnected());
  // Stopping a forward whose session is already gone must return normally.
  local->stop();
  remote->stop();
}

// Runs each test above once per server kind, with serverKindName supplying the suffix of the
// test's name.
INSTANTIATE_TEST_SUITE_P(Servers, PortForwardTest, ::testing::ValuesIn(serverKinds()), serverKindName);

}  // namespace
}  // namespace cvl
