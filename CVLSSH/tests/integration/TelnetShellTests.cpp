/*
 * Drives TelnetShell over TCP in two ways. The cases built on openAgainst hold the server's end
 * themselves, as a ServerEnd, and check bytes on the wire, write deadlines and closing; the
 * TelnetdTest cases and the flood case talk to a real telnet daemon with a shell behind it. Output
 * is collected by a ShellOutputReader, whose waits move forward through the text, so the order of
 * writes and waits matters. Failed connects are caught by openError and compared as SSHError
 * values, as failed writes are.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "CVLSSH/Connection/Sockets.h"
#include "CVLSSH/Telnet/NWTelnetStream.h"
#include "CVLSSH/Telnet/TelnetByte.h"
#include "CVLSSH/Telnet/TelnetShell.h"
#include "CVLSSH/Transport/SSHError.h"
#include "CVLSSH/tests/SSHErrorCapture.h"
#include "CVLSSH/tests/SSHErrorPrinting.h"
#include "CVLSSH/tests/integration/DirectPeers.h"
#include "CVLSSH/tests/integration/ShellFlood.h"
#include "CVLSSH/tests/integration/ShellOutputReader.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/MissingPackage.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLTestSupport/Process/TestMachine.h"

namespace cvl {
namespace {

using namespace std::chrono_literals;
using testing::Listener;
using testing::TelnetdServer;
using testing::hasDaemon;
using namespace TelnetByte;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::optional<SSHError> openError(const std::string& host, std::int64_t port, double timeout = 5,
                                  std::stop_token stop = {}) {
  try {
    TelnetShell::open(host, port, "xterm-256color", 80, 24, timeout, std::move(stop));
  } catch (const SSHError& error) {
    return error;
  }
  return std::nullopt;
}

// The server's end of one accepted connection.
class ServerEnd {
 public:
  explicit ServerEnd(int fd) : fd_(fd) {}
  ~ServerEnd() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    // Marks the descriptor as closed, so the destructor does not close a number that may by then
    // belong to another file.
    fd_ = -1;
  }
  void send(const Bytes& bytes) const {
    ASSERT_EQ(Sockets::sendNoSignal(fd_, bytes.data(), bytes.size()), long(bytes.size()));
  }
  // Exactly `count` bytes, or fewer when the client goes quiet or away.
  Bytes receive(std::size_t count) const {
    Bytes bytes;
    pollfd entry{fd_, POLLIN, 0};
    // The 10 seconds restart with each chunk, so they bound a silence and not the whole call.
    while (bytes.size() < count && ::poll(&entry, 1, 10000) > 0) {
      std::uint8_t buffer[4096];
      // Takes no more than is still wanted; what follows stays in the socket for the next
      // receive().
      const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
      if (n <= 0) break;
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
  }

 private:
  int fd_;
};

// What a new shell sends before anything else. Cases that check later traffic first read off this
// many bytes, so their next receive() begins at the answer they expect.
const Bytes openingRequests{255, 251, 24, 255, 251, 31, 255, 253, 3, 255, 253, 1};

struct AcceptedShell {
  std::unique_ptr<TelnetShell> shell;
  std::unique_ptr<ServerEnd> server;
};

// Opens the shell on a second thread while this one accepts, so neither end has to finish before
// the other starts. The join also makes `shell` readable here without a lock.
AcceptedShell openAgainst(const Listener& listener,
                          double writeTimeout = NWTelnetStream::defaultSendTimeout) {
  std::unique_ptr<TelnetShell> shell;
  std::thread opener([&] {
    shell = TelnetShell::open("127.0.0.1", listener.port(), "xterm-256color", 80, 24, 5, {}, writeTimeout);
  });
  auto server = std::make_unique<ServerEnd>(listener.accept());
  opener.join();
  return {std::move(shell), std::move(server)};
}

// A server that takes the connection and reads nothing: a write fails at its deadline as an SSH
// shell's does, not as a lost connection.
TEST(TelnetShell, AWriteTheServerNeverTakesFailsAtItsDeadline) {
  Listener listener;
  auto [shell, server] = openAgainst(listener, 0.5);
  ASSERT_NE(shell, nullptr);
  const Bytes chunk(1 << 20, 'x');
  std::optional<SSHError> failure;
  // The first writes may succeed while the socket buffers on both ends fill, so chunks of 1 MiB go
  // out until one fails, 256 at most.
  for (int megabytes = 0; megabytes < 256 && !failure; ++megabytes) {
    try {
      shell->write(chunk);
    } catch (const SSHError& error) {
      failure = error;
    }
  }
  EXPECT_EQ(failure, SSHError::operationTimedOut());
}

// The write timed out part way, maybe between the two bytes of an escaped 255: the shell ends
// with the timeout, and nothing sent later reaches the server to be read as a command.
TEST(TelnetShell, AWriteThatTimesOutPartWayEndsTheShellWithTheTimeout) {
  Listener listener;
  auto [shell, server] = openAgainst(listener, 0.5);
  ASSERT_NE(shell, nullptr);
  // Each 255 goes out doubled, so 1 MiB here is 2 MiB on the wire and a partial send can stop at
  // an odd byte.
  const Bytes escapes(1 << 20, 255);
  std::optional<SSHError> failure;
  for (int megabytes = 0; megabytes < 256 && !failure; ++megabytes)
    failure = testing::writeError(*shell, escapes);
  ASSERT_EQ(failure, SSHError::operationTimedOut());
  testing::ShellOutputReader reader(shell->output());
  EXPECT_TRUE(reader.waitForEnd());
  ASSERT_NE(shell->endError(), nullptr);
  EXPECT_EQ(testing::sshErrorOf([&] { std::rethrow_exception(shell->endError()); }),
            SSHError::operationTimedOut());

  // The server takes what reached it; what the shell is given after that is refused, as the
  // timeout.
  const Bytes reached = server->receive(std::size_t(1) << 30);
  EXPECT_EQ(testing::writeError(*shell, bytesOf("ls\r")), SSHError::operationTimedOut());
  EXPECT_EQ(server->receive(1), Bytes{});
  ASSERT_GT(reached.size(), openingRequests.size());
  EXPECT_TRUE(std::all_of(reached.begin() + openingRequests.size(), reached.end(),
                          [](std::uint8_t byte) { return byte == 255; }));
}

TEST(TelnetShell, OpeningRequestsComeFirst) {
  Listener listener;
  auto [shell, server] = openAgainst(listener);
  EXPECT_EQ(server->receive(openingRequests.size()), openingRequests);
}

TEST(TelnetShell, WindowSizeReportAndDataOfOneChunk) {
  Listener listener;
  auto [shell, server] = openAgainst(listener);
  server->receive(openingRequests.size());
  Bytes chunk{IAC, DO, NAWS};
  // The length is given because the text holds a zero byte, where a plain literal would be cut
  // off: 5 + 2 + 5 = 12.
  const Bytes text = bytesOf(std::string("hello\r\0world", 12));
  chunk.insert(chunk.end(), text.begin(), text.end());
  server->send(chunk);
  // Columns, then rows, two bytes each with the high one first: 0, 80 and 0, 24.
  EXPECT_EQ(server->receive(9), (Bytes{IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE}));
  testing::ShellOutputReader reader(shell->output());
  EXPECT_TRUE(reader.waitFor("hello\rworld"));

  shell->resize(132, 43);
  // The earlier request stays in force: a resize is reported without the server asking again.
  EXPECT_EQ(server->receive(9), (Bytes{IAC, SB, NAWS, 0, 132, 0, 43, IAC, SE}));
}

TEST(TelnetShell, WritesInWireForm) {
  Listener listener;
  auto [shell, server] = openAgainst(listener);
  server->receive(openingRequests.size());
  shell->write(Bytes{'l', 's', 13});
  shell->write(Bytes{13, 10, 255});
  // A carriage return that ends a write gets a zero after it at once, without waiting for the next
  // write; one followed by a line feed stays as it is, and 255 is doubled. Six bytes become eight.
  EXPECT_EQ(server->receive(8), (Bytes{'l', 's', 13, 0, 13, 10, 255, 255}));
}

TEST(TelnetShell, ServerClosingEndsTheShell) {
  Listener listener;
  auto [shell, server] = openAgainst(listener);
  server->receive(openingRequests.size());
  server->send(bytesOf("bye"));
  server->close();
  testing::ShellOutputReader reader(shell->output());
  EXPECT_TRUE(reader.waitForEnd());
  EXPECT_EQ(reader.text(), "bye");
  EXPECT_EQ(testing::writeError(*shell), SSHError::disconnected());
  EXPECT_NO_THROW(shell->resize(100, 30));
  shell->close();
}

TEST(TelnetShell, CloseTwiceEndsOnce) {
  Listener listener;
  auto [shell, server] = openAgainst(listener);
  server->receive(openingRequests.size());
  shell->close();
  shell->close();
  testing::ShellOutputReader reader(shell->output());
  EXPECT_TRUE(reader.waitForEnd());
  EXPECT_EQ(testing::writeError(*shell), SSHError::disconnected());
  // The server sees the connection end.
  EXPECT_EQ(server->receive(1), Bytes{});
}

TEST(TelnetShell, CloseEndsAWriteThatCannotProceed) {
  Listener listener;
  auto [shell, server] = openAgainst(listener);
  // The server never reads, so the socket buffers fill and the write waits.
  const Bytes flood(64 << 20, 'x');
  std::optional<SSHError> failure;
  std::thread writer([&] { failure = testing::writeError(*shell, flood); });
  // Gives the writer time to fill the buffers and get stuck, so that close() meets a write in
  // progress.
  std::this_thread::sleep_for(200ms);
  shell->close();
  writer.join();
  EXPECT_EQ(failure, SSHError::disconnected());
}

TEST(TelnetShell, ConnectFailures) {
  for (const auto& [host, port] : std::vector<std::pair<std::string, std::int64_t>>{
           {"127.0.0.1", 0}, {"127.0.0.1", 70000}, {"", 23}, {"127.0.0.1", -1}}) {
    EXPECT_EQ(openError(host, port), SSHError::connectionFailed("invalid address")) << host << ":" << port;
  }

  const auto refused = openError("127.0.0.1", freeLoopbackPort());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->errorCase(), SSHError::Case::connectionFailed);
  EXPECT_NE(refused->message().find("refused"), std::string::npos) << refused->message();

  // Names under .invalid are reserved never to resolve. The kind of error is compared and not the
  // message, whose text may depend on the resolver.
  const auto unresolvable = openError("cvl-no-such-host.invalid", 23);
  ASSERT_TRUE(unresolvable);
  EXPECT_EQ(unresolvable->errorCase(), SSHError::Case::connectionFailed);
}

TEST(TelnetShell, ConnectTimesOut) {
  Listener listener(0);
  listener.fill();
  EXPECT_EQ(openError("127.0.0.1", listener.port(), 1.9), SSHError::connectionFailed("timed out"));
}

TEST(TelnetShell, UnroutableAddress) {
  // TEST-NET-1: nothing answers, or the network says why at once.
  const auto failure = openError("192.0.2.1", 23, 1);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->errorCase(), SSHError::Case::connectionFailed);
  EXPECT_FALSE(failure->message().empty());
}

TEST(TelnetShell, ConnectIsCancelled) {
  Listener listener(0);
  listener.fill();
  std::stop_source stop;
  std::jthread canceller([&] {
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  // The 60 second limit is far beyond the 100 ms, so it is the stop that ends the attempt.
  EXPECT_EQ(openError("127.0.0.1", listener.port(), 60, stop.get_token()),
            SSHError::connectionFailed("cancelled"));
}

struct TelnetdCase {
  std::string name;
  std::string daemon;
  std::string shell;
};

void PrintTo(const TelnetdCase& c, std::ostream* out) { *out << c.name; }


class TelnetdTest : public ::testing::TestWithParam<TelnetdCase> {};

TEST_P(TelnetdTest, TerminalTypeWindowSizeAndBytes) {
  if (!hasDaemon(GetParam().daemon))
    GTEST_SKIP() << missingPackage("inetutils-telnetd", GetParam().daemon + " is not installed");
  TelnetdServer server(GetParam().daemon, GetParam().shell);
  ASSERT_TRUE(server.listening());
  auto shell = TelnetShell::open("127.0.0.1", server.port(), "xterm-256color", 100, 30, 5);
  testing::ShellOutputReader reader(shell->output());
  ASSERT_TRUE(reader.waitFor("$ ")) << reader.text();

  // The terminal echoes what is typed. The wait cannot match that echo, since the typed line holds
  // $TERM and not its value.
  shell->write(bytesOf("echo T=$TERM.\r"));
  EXPECT_TRUE(reader.waitFor("T=xterm-256color.")) << reader.text();
  shell->write(bytesOf("stty size\r"));
  // stty prints rows before columns, the reverse of the order open() and resize() take them in:
  // 100 by 30 reads as "30 100".
  EXPECT_TRUE(reader.waitFor("30 100")) << reader.text();
  shell->resize(120, 40);
  shell->write(bytesOf("stty size\r"));
  EXPECT_TRUE(reader.waitFor("40 120")) << reader.text();

  // A byte 255 and a lone carriage return arrive as themselves.
  shell->write(bytesOf("printf 'a\\377b\\rc-end\\n'\r"));
  // The literal is split after \xff because a hex escape runs on over all hex digits that follow,
  // and b is one.
  EXPECT_TRUE(
      reader.waitFor("a\xff"
                     "b\rc-end"))
      << reader.text();

  shell->write(bytesOf("exit\r"));
  EXPECT_TRUE(reader.waitForEnd()) << reader.text();
  EXPECT_EQ(testing::writeError(*shell), SSHError::disconnected());
}

// Nobody consumes: the shell stops receiving at the bound and TCP holds the server back.
TEST(TelnetShell, FloodPausesAtTheBoundAndArrivesWhole) {
  if (!hasDaemon(testing::inetutilsTelnetd))
    GTEST_SKIP() << missingPackage("inetutils-telnetd", "telnetd is not installed");
  TelnetdServer server(testing::inetutilsTelnetd, "/bin/dash");
  ASSERT_TRUE(server.listening());
  auto shell = TelnetShell::open("127.0.0.1", server.port(), "xterm-256color", 80, 24, 5);
  ShellOutputBuffer& output = shell->output();
  testing::ShellOutputReader reader(output);
  ASSERT_TRUE(reader.waitFor("$ ")) << reader.text();

  // The sums keep the markers out of the echoed command line: the echo shows START$((1+1)), while
  // START2 comes from the command's own output.
  shell->write(bytesOf("echo START$((1+1)); seq 1 1000000; echo END$((40+2))\r"));
  // Has to come before the next wait, whose reading would empty the buffer and let the server go
  // on.
  ASSERT_TRUE(testing::heldAtTheBound(output, NWTelnetStream::receiveSize));
  ASSERT_TRUE(reader.waitFor("END42", std::chrono::seconds(120)));
  // The terminal turns each line feed into CR LF, hence the marker's ending. Counting from 1 to
  // 1000000 shows a line lost or repeated around the pause.
  EXPECT_EQ(testing::countingProblemAfter(reader.text(), "START2\r\n", 1000000), "");

  // Closing while full ends the output at once; what was buffered still arrives.
  shell->write(bytesOf("yes\r"));
  ASSERT_TRUE(testing::heldAtTheBound(output, NWTelnetStream::receiveSize));
  shell->close();
  // Checked before the reader drains anything: the output counts as finished while bytes are still
  // buffered.
  EXPECT_TRUE(output.finished());
  EXPECT_TRUE(reader.waitForEnd());
  EXPECT_EQ(testing::writeError(*shell), SSHError::disconnected());
}

INSTANTIATE_TEST_SUITE_P(
    Daemons, TelnetdTest,
    ::testing::Values(TelnetdCase{"inetutilsDash", testing::inetutilsTelnetd, "/bin/dash"},
                      TelnetdCase{"inetutilsBash", testing::inetutilsTelnetd, "/bin/bash --norc --noprofile"},
                      TelnetdCase{"inetutilsBusyboxSh", testing::inetutilsTelnetd, "/bin/busybox sh"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace cvl
