#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "CVLTestSupport/Process/TestMachine.h"

namespace cvl {
namespace {

int bindLoopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(TestMachine, FreeLoopbackPortCanBeBound) {
  std::uint16_t port = freeLoopbackPort();
  ASSERT_NE(port, 0);
  int fd = bindLoopback(port);
  EXPECT_GE(fd, 0);
  ::close(fd);
}

TEST(TestMachine, LoopbackBannerReadsTheFirstLine) {
  std::uint16_t port = freeLoopbackPort();
  int listener = bindLoopback(port);
  ASSERT_GE(listener, 0);
  std::thread server([&] {
    int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    const char greeting[] = "SSH-2.0-Test\r\nrest";
    ::send(client, greeting, sizeof greeting - 1, MSG_NOSIGNAL);
    ::close(client);
  });
  EXPECT_EQ(loopbackBanner(port, std::chrono::seconds(30)), "SSH-2.0-Test");
  server.join();
  ::close(listener);
  // Nobody listens there any more.
  EXPECT_EQ(loopbackBanner(port, std::chrono::seconds(30)), std::nullopt);
}

}  // namespace
}  // namespace cvl
