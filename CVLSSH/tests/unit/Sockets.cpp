#include "CVLSSH/Connection/Sockets.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "CVLSSH/Transport/SSHError.h"

namespace cvl {
namespace {

SSHError failureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const SSHError& error) {
    return error;
  }
  ADD_FAILURE() << "no error";
  return SSHError::disconnected();
}

// A listening loopback socket; its port refuses connections once it is closed.
struct Listener {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = 0;
  Listener() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 4);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~Listener() { ::close(fd); }
};

TEST(Sockets, ConnectTCPRefusesBadArgumentsBeforeResolving) {
  EXPECT_EQ(failureOf([] { Sockets::connectTCP("localhost", 0, 1); }),
            SSHError::connectionFailed("invalid port 0"));
  EXPECT_EQ(failureOf([] { Sockets::connectTCP("localhost", 65536, 1); }),
            SSHError::connectionFailed("invalid port 65536"));
  EXPECT_EQ(failureOf([] { Sockets::connectTCP("", 22, 1); }),
            SSHError::connectionFailed("invalid host name"));
  EXPECT_EQ(failureOf([] { Sockets::connectTCP(std::string("a\0b", 3), 22, 1); }),
            SSHError::connectionFailed("invalid host name"));
}

TEST(Sockets, ConnectTCPReportsResolutionAndRefusal) {
  const auto unresolved = failureOf([] { Sockets::connectTCP("no-such-host.invalid", 22, 1); });
  EXPECT_TRUE(unresolved.message().starts_with("cannot resolve no-such-host.invalid: "))
      << unresolved.message();
  int port;
  {
    Listener closed;
    port = closed.port;
  }
  EXPECT_EQ(failureOf([port] { Sockets::connectTCP("127.0.0.1", port, 1); }),
            SSHError::connectionFailed("127.0.0.1:" + std::to_string(port) + ": Connection refused"));
}

TEST(Sockets, ConnectTCPGivesANonBlockingCloseOnExecSocket) {
  Listener listener;
  const int fd = Sockets::connectTCP("127.0.0.1", listener.port, 1);
  EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
  ::close(fd);
}

TEST(Sockets, PollMillisecondsRoundsUpWithinBounds) {
  EXPECT_EQ(Sockets::pollMilliseconds(0.0004, 1000), 1);
  EXPECT_EQ(Sockets::pollMilliseconds(0.0001, 1000), 1);
  EXPECT_EQ(Sockets::pollMilliseconds(0.0125, 1000), 13);
  EXPECT_EQ(Sockets::pollMilliseconds(5, 1000), 1000);
}

TEST(Sockets, ReadExactlyFailsWhenThePeerClosesOrStaysSilent) {
  auto [ours, theirs] = Sockets::makeSocketPair();
  const auto soon = [] { return Sockets::Clock::now() + std::chrono::milliseconds(50); };
  EXPECT_EQ(failureOf([&, fd = ours] { Sockets::readExactly(fd, 4, soon()); }),
            SSHError::connectionFailed("handshake timed out"));
  const Bytes two{1, 2};
  Sockets::writeAll(theirs, two, soon());
  ::close(theirs);
  EXPECT_EQ(failureOf([&, fd = ours] { Sockets::readExactly(fd, 4, soon()); }),
            SSHError::connectionFailed("connection closed during handshake"));
  ::close(ours);
}

TEST(Sockets, SocketPairIsConnectedNonBlockingAndCloseOnExec) {
  auto [first, second] = Sockets::makeSocketPair();
  for (int fd : {first, second}) {
    EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
  }
  const auto deadline = Sockets::Clock::now() + std::chrono::seconds(1);
  Sockets::writeAll(first, Bytes{9, 8, 7}, deadline);
  EXPECT_EQ(Sockets::readExactly(second, 3, deadline), (Bytes{9, 8, 7}));
  // A write to a vanished peer fails instead of raising SIGPIPE.
  ::close(second);
  EXPECT_EQ(failureOf([fd = first, deadline] { Sockets::writeAll(fd, Bytes{1}, deadline); }),
            SSHError::connectionFailed("Broken pipe"));
  ::close(first);
}

}  // namespace
}  // namespace cvl
