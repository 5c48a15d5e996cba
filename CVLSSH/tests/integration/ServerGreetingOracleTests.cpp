#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "CVLSSH/Connection/Sockets.h"
#include "CVLSSH/tests/ServerGreetingCases.h"
#include "CVLSSH/tests/integration/DirectPeers.h"
#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/MissingPackage.h"

namespace cvl {
namespace {

using testing::GreetingOutcome;

// What OpenSSH's client makes of `greeting` from a server that hangs up after it.
GreetingOutcome openSSHOutcome(const std::string& greeting) {
  testing::Listener listener;
  std::thread server([&] {
    const int fd = listener.accept();
    if (fd < 0) return;
    Sockets::sendNoSignal(fd, greeting.data(), greeting.size());
    ::shutdown(fd, SHUT_WR);
    // Until the client gives up, so that it meets the greeting, not a reset.
    char byte = 0;
    while (::recv(fd, &byte, 1, 0) > 0) {
    }
    ::close(fd);
  });
  const auto result = runCommand({"ssh", "-F", "/dev/null", "-o", "BatchMode=yes", "-o", "ConnectTimeout=20",
                                  "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                                  "-p", std::to_string(listener.port()), "nobody@127.0.0.1", "true"});
  server.join();
  const std::string& said = result.standardError;
  if (said.find("Protocol major versions differ") != std::string::npos)
    return GreetingOutcome::majorVersionsDiffer;
  if (said.find("Bad remote protocol version identification") != std::string::npos)
    return GreetingOutcome::badVersion;
  if (said.find("kex_exchange_identification") != std::string::npos) return GreetingOutcome::notSSH;
  return GreetingOutcome::accepted;
}

// The greetings our client's tests judge are judged so by OpenSSH's client too.
TEST(ServerGreetingOracle, OpenSSHJudgesTheGreetingsAsOurClientDoes) {
  if (runCommand({"sh", "-c", "command -v ssh"}).exitCode != 0)
    GTEST_SKIP() << missingPackage("openssh-client", "ssh is missing");
  for (const auto& c : testing::serverGreetingCases()) {
    EXPECT_EQ(openSSHOutcome(c.greeting), c.outcome) << c.what;
  }
}

}  // namespace
}  // namespace cvl
