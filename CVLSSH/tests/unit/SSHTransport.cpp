#include "CVLSSH/Transport/SSHTransport.h"

#include <gtest/gtest.h>

#include "CVLSSH/Transport/SSHError.h"

namespace cvl {
namespace {

class BareSession : public SSHSession {
 public:
  std::shared_ptr<SSHShell> openShell(const std::string&, std::int64_t, std::int64_t) override {
    return nullptr;
  }
  SSHCommandResult execute(const std::string&) override { return {}; }
  void close() override {}
};

class ConnectOnlyTransport : public SSHTransport {
 public:
  // Counts the calls that reached connect, which shows whether a route was refused before or after
  // a connection was made.
  int connects = 0;
  std::shared_ptr<SSHSession> connect(const SSHEndpoint&, const std::vector<SSHAuthMethod>&,
                                      const HostKeyVerifier&, std::stop_token) override {
    ++connects;
    return std::make_shared<BareSession>();
  }
};

TEST(SSHTransport, DefaultsServeDirectRoutesOnly) {
  ConnectOnlyTransport transport;
  const SSHEndpoint endpoint{"host", 22, "me"};
  // With a direct route the default simply passes the call on to connect.
  EXPECT_NE(transport.connectThroughRoute(endpoint, {}, {}, SSHRoute::direct(), nullptr), nullptr);
  EXPECT_EQ(transport.connects, 1);
  SSHRoute route;
  route.jumpHosts.push_back(SSHJumpHost{{"jump", 22, "me"}, {}, {}, nullptr});
  try {
    transport.connectThroughRoute(endpoint, {}, {}, route, nullptr);
    // Reached when nothing was thrown; without it a route silently ignored would pass the test.
    FAIL();
  } catch (const SSHError& error) {
    EXPECT_EQ(error, SSHError::connectionFailed("proxies and jump hosts not supported"));
  }
  // Still one: the jump host was refused up front. Connecting anyway would have bypassed the route
  // the user asked for.
  EXPECT_EQ(transport.connects, 1);
}

TEST(SSHSession, DefaultsAnswerMissingOperations) {
  BareSession session;
  EXPECT_EQ(session.negotiatedAlgorithms(), std::nullopt);
  // Takes any callable, as the calls return different types. FAIL() leaves this lambda and not the
  // test, so the remaining checks still run.
  auto expectFailure = [](auto call, const SSHError& expected) {
    try {
      call();
      FAIL();
    } catch (const SSHError& error) {
      EXPECT_EQ(error, expected);
    }
  };
  expectFailure([&] { session.openSFTP(); }, SSHError::channelFailed("SFTP not supported"));
  const auto notSupported = SSHError::channelFailed("port forwarding not supported");
  expectFailure([&] { session.startLocalForward({}); }, notSupported);
  expectFailure([&] { session.startRemoteForward({}); }, notSupported);
  expectFailure([&] { session.startDynamicForward({}); }, notSupported);
  // Agent forwarding is an optional extra, so a session without it accepts the call.
  EXPECT_NO_THROW(session.enableAgentForwarding(std::nullopt));
}

}  // namespace
}  // namespace cvl
