/*
 * Exercises the listening side of port forwarding on real sockets: which addresses count as
 * loopback, which may be bound, and how failures are worded. Most cases pass port 0 so the kernel
 * picks a free port and parallel runs do not collide. A returned descriptor belongs to the caller,
 * so each test closes what it opened.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include "CVLSSH/Forwarding/LibSSH2PortForward.h"
#include "CVLSSH/tests/SSHErrorPrinting.h"
#include "CVLSSH/tests/ScriptedSocketPeer.h"

namespace cvl {
namespace {

using namespace cvl::testing;

TEST(PortForwardListen, LoopbackAddresses) {
  const std::pair<std::string, bool> cases[] = {
      {"127.0.0.1", true},         {"127.255.0.9", true}, {"::1", true},
      {"10.0.0.1", false},         {"0.0.0.0", false},    {"::", false},
      {"::ffff:127.0.0.1", false},
  };
  for (const auto& [text, loopback] : cases) {
    // Large enough and suitably aligned for either family; a colon in the text selects IPv6.
    sockaddr_storage storage{};
    if (text.find(':') != std::string::npos) {
      auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
      v6.sin6_family = AF_INET6;
      ASSERT_EQ(::inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr), 1);
    } else {
      auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
      v4.sin_family = AF_INET;
      ASSERT_EQ(::inet_pton(AF_INET, text.c_str(), &v4.sin_addr), 1);
    }
    EXPECT_EQ(LibSSH2PortForward::isLoopbackAddress(reinterpret_cast<const sockaddr&>(storage)), loopback)
        << text;
  }
}

TEST(PortForwardListen, EphemeralLoopbackPortsAreReported) {
  for (const std::string address : {"localhost", "127.0.0.1", "::1"}) {
    const auto [fd, port] = LibSSH2PortForward::makeListenSocket(address, 0, false);
    // The port asked for was 0, so a positive one shows that the result is read back from the
    // bound socket.
    EXPECT_GT(port, 0) << address;
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
    ::close(fd);
  }
}

TEST(PortForwardListen, NonLoopbackOnlyWhenAllowed) {
  // The last argument permits other addresses. Without it the wildcard and the mapped loopback are
  // refused, and the error repeats the address as given.
  EXPECT_EQ(sshErrorOf([] { LibSSH2PortForward::makeListenSocket("0.0.0.0", 0, false); }),
            SSHError::channelFailed("refusing to listen on non-loopback address 0.0.0.0"));
  EXPECT_EQ(sshErrorOf([] { LibSSH2PortForward::makeListenSocket("::ffff:127.0.0.1", 0, false); }),
            SSHError::channelFailed("refusing to listen on non-loopback address ::ffff:127.0.0.1"));
  const auto [fd, port] = LibSSH2PortForward::makeListenSocket("0.0.0.0", 0, true);
  EXPECT_GT(port, 0);
  ::close(fd);
}

TEST(PortForwardListen, InvalidAddressesAndPorts) {
  // Ports are 64-bit so that 65536 and -1 reach the range check; cut to 16 bits, 65536 would turn
  // into 0 and pick any free port. The embedded NUL needs an explicit length of 3, or the string
  // would end after "a". Names under .invalid are reserved and do not resolve.
  const std::tuple<std::string, std::int64_t, std::string> cases[] = {
      {"127.0.0.1", 65536, "invalid listen address 127.0.0.1:65536"},
      {"127.0.0.1", -1, "invalid listen address 127.0.0.1:-1"},
      {"", 80, "invalid listen address :80"},
      {std::string("a\0b", 3), 80, "invalid listen address " + std::string("a\0b", 3) + ":80"},
      {"no-such-host.invalid", 80, "cannot resolve listen address no-such-host.invalid"},
  };
  for (const auto& [address, port, text] : cases) {
    EXPECT_EQ(sshErrorOf([&] { LibSSH2PortForward::makeListenSocket(address, port, false); }),
              SSHError::channelFailed(text));
  }
}

TEST(PortForwardListen, PortInUseNamesTheAddress) {
  // This socket stays open until the end, which keeps the port taken for the second attempt.
  const auto [fd, port] = LibSSH2PortForward::makeListenSocket("127.0.0.1", 0, false);
  const auto error =
      sshErrorOf([port = port] { LibSSH2PortForward::makeListenSocket("127.0.0.1", port, false); });
  EXPECT_EQ(error.message(), "listen on 127.0.0.1:" + std::to_string(port) + ": Address already in use");
  ::close(fd);
}

}  // namespace
}  // namespace cvl
