/*
 * Runs one set of SSH client cases against a real server of each kind in serverKinds(), so a
 * difference between servers shows as a failure named after the kind. The parameterised cases use
 * server_, which the base fixture starts in SetUp, log in through LibSSH2Transport and compare the
 * results with what the server object knows of itself. The forwarding cases put a
 * LoopbackTCPServer running echo behind the tunnel and send text through it with roundTrip. The
 * last case needs two servers at once, so it starts them itself and loops over the kinds without
 * the fixture.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "CVLBase/Core/Encoding.h"
#include "CVLSSH/Connection/Sockets.h"
#include "CVLSSH/tests/LoopbackTCPServer.h"
#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"
#include "CVLSSH/tests/integration/ServerKinds.h"
#include "CVLTestSupport/Process/TestMachine.h"

namespace cvl {
namespace {

using namespace cvl::testing;
using Clock = std::chrono::steady_clock;

std::string runOn(SSHSession& session, const std::string& command) {
  return stringFromBytes(session.execute(command).output);
}

// Serves one client until it closes its end, a read fails or a send comes up short. The descriptor
// is left open for the caller.
void echo(int client) {
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(client, buffer, sizeof buffer)) > 0) {
    if (Sockets::sendNoSignal(client, buffer, static_cast<std::size_t>(n)) != n) break;
  }
}

// Sends `text` to 127.0.0.1:port and reads as many bytes back.
std::string roundTrip(std::int64_t port, const std::string& text) {
  const int socket = Sockets::connectTCP("127.0.0.1", port, 5);
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  Sockets::writeAll(socket, bytesFromString(text), deadline);
  // Reads by count and not up to the end of the stream: echo keeps its side open until this socket
  // closes, so waiting for the end would last until the deadline.
  const Bytes answer = Sockets::readExactly(socket, text.size(), deadline);
  ::close(socket);
  return stringFromBytes(answer);
}

class ServerKindsTest : public ServerKindTest {
 protected:
  std::shared_ptr<SSHSession> connectWithKeepalive(double interval) {
    SSHConnectionOptions options;
    options.keepaliveInterval = interval;
    return LibSSH2Transport().connectWithOptions(endpointOf(*server_), passwordOf(*server_), options,
                                                 acceptAll);
  }
};

TEST_P(ServerKindsTest, HostKeyOfEachTypeIsTheServersOwn) {
  // Pairs the algorithm to negotiate with the type name inside the key. They differ for RSA:
  // rsa-sha2-256 names a signature scheme, while the key itself is still labelled ssh-rsa.
  const std::vector<std::pair<std::string, std::string>> offers = {
      {"ssh-ed25519", "ssh-ed25519"},
      {"ecdsa-sha2-nistp256", "ecdsa-sha2-nistp256"},
      {"rsa-sha2-256", "ssh-rsa"},
  };
  for (const auto& [algorithm, keyType] : offers) {
    SSHConnectionOptions options;
    // With a single algorithm on offer, the server has to present its key of that type or the
    // handshake fails.
    options.algorithms.hostKeys = {algorithm};
    std::optional<HostKey> presented;
    auto session = LibSSH2Transport().connectWithOptions(endpointOf(*server_), passwordOf(*server_), options,
                                                         [&](const HostKey& key) {
                                                           presented = key;
                                                           return HostKeyDecision::accept;
                                                         });
    ASSERT_TRUE(presented) << algorithm;
    EXPECT_EQ(presented->algorithm + " " + base64Encode(presented->blob), server_->hostPublicKey(keyType))
        << algorithm;
    EXPECT_EQ(session->negotiatedAlgorithms()->hostKey, algorithm);
    session->close();
  }
}

TEST_P(ServerKindsTest, PasswordAndKeyLogins) {
  LibSSH2Transport transport;
  EXPECT_EQ(runOn(*transport.connect(endpointOf(*server_), passwordOf(*server_), acceptAll), "whoami"),
            server_->username() + "\n");
  EXPECT_EQ(sshErrorOf([&] {
              transport.connect(endpointOf(*server_),
                                {SSHAuthMethod::password(secret("not-" + server_->password()))}, acceptAll);
            }),
            SSHError::authenticationFailed());

  // RSA keys sign with rsa-sha2-256 or -512, whichever the server takes.
  TemporaryDirectory keys;
  const std::vector<std::pair<std::string, std::vector<std::string>>> types = {
      {"ed25519", {"-t", "ed25519"}},
      {"ecdsa", {"-t", "ecdsa", "-b", "256"}},
      {"rsa", {"-t", "rsa", "-b", "2048"}},
  };
  for (const auto& [name, arguments] : types) {
    const auto key = generateKey(keys, name, arguments);
    // The key has to be authorized before the connect. It is the sole method offered, so the login
    // cannot have come from the password.
    server_->addAuthorizedKey(key.publicLine);
    auto session = transport.connect(endpointOf(*server_),
                                     {SSHAuthMethod::privateKey(secret(key.privateKey))}, acceptAll);
    EXPECT_EQ(runOn(*session, "echo " + name), name + "\n");
  }
}

TEST_P(ServerKindsTest, ExecReportsOutputAndExitStatus) {
  auto session = LibSSH2Transport().connect(endpointOf(*server_), passwordOf(*server_), acceptAll);
  const auto result = session->execute("echo out; echo err >&2; exit 3");
  EXPECT_EQ(result.exitStatus, 3);
  const std::string output = stringFromBytes(result.output);
  // Both streams end up in `output`. Their order is not relied on, so each line is searched for on
  // its own.
  EXPECT_NE(output.find("out\n"), std::string::npos) << output;
  EXPECT_NE(output.find("err\n"), std::string::npos) << output;
}

// Unpatched libssh2 1.11.1 queues the replies to its keepalives and hands the oldest to the next
// tcpip-forward request as its answer: refused, or another request's port.
TEST_P(ServerKindsTest, RemoteForwardAfterAnsweredKeepalives) {
  LoopbackTCPServer target(echo);
  auto session = connectWithKeepalive(1);
  // Several keepalives go out and are answered before the forwards are asked for.
  std::this_thread::sleep_for(std::chrono::seconds(5));

  auto chosen = session->startRemoteForward({"127.0.0.1", 0, "127.0.0.1", target.port()});
  ASSERT_GT(chosen->boundPort(), 0);
  EXPECT_EQ(roundTrip(chosen->boundPort(), "through the chosen port"), "through the chosen port");
  // Here the right answer is known beforehand, so a reply that belongs to another request shows as
  // a different number.
  const std::int64_t fixedPort = freeLoopbackPort();
  auto fixed = session->startRemoteForward({"127.0.0.1", fixedPort, "127.0.0.1", target.port()});
  EXPECT_EQ(fixed->boundPort(), fixedPort);
  EXPECT_EQ(roundTrip(fixedPort, "through the fixed port"), "through the fixed port");

  chosen->stop();
  fixed->stop();
  if (GetParam().closesCancelledListeners) {
    EXPECT_TRUE(eventually([&] { return !acceptsLoopbackConnection(chosen->boundPort()) && !acceptsLoopbackConnection(fixedPort); }));
  }
  session->close();
}

TEST_P(ServerKindsTest, KilledServerWithOnlyAForwardOpenIsNoticed) {
  LoopbackTCPServer target(echo);
  // At 600 seconds no keepalive falls inside the 60 second wait below, so the loss has to be
  // noticed from the connection itself.
  auto session = connectWithKeepalive(600);
  auto forward = session->startLocalForward({"127.0.0.1", 0, "127.0.0.1", target.port(), false});
  EXPECT_EQ(roundTrip(forward->boundPort(), "before"), "before");
  // Waits until the round trip's connection is gone, which leaves the idle forward as the one
  // thing open.
  EXPECT_TRUE(eventually([&] { return forward->stats().activeConnections == 0; }));

  server_->stop();
  // Long before the next keepalive is due.
  EXPECT_TRUE(eventually([&] { return !forward->isActive(); }, std::chrono::seconds(60)));
  EXPECT_EQ(sshErrorOf([&] { session->execute("true"); }), SSHError::disconnected());
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerKindsTest, ::testing::ValuesIn(serverKinds()), serverKindName);

// A route through one server of each kind to a third: every pair of jump host and target kind.
TEST(ServerKindsRoute, JumpHostOfEitherKind) {
  // Each kind serves both as jump host and as target, so one missing server skips the whole case.
  for (const auto& kind : serverKinds())
    if (auto reason = kind.skipReason()) GTEST_SKIP() << *reason;
  for (const auto& jumpKind : serverKinds()) {
    for (const auto& targetKind : serverKinds()) {
      SCOPED_TRACE(jumpKind.name + " to " + targetKind.name);
      // Two separate servers, even when both are of the same kind; two kinds make four routes.
      const auto jump = jumpKind.start();
      const auto target = targetKind.start();
      SSHRoute route;
      route.jumpHosts = {SSHJumpHost{endpointOf(*jump), passwordOf(*jump), {}, acceptAll}};
      auto session = LibSSH2Transport().connectThroughRoute(endpointOf(*target), passwordOf(*target), {},
                                                            route, acceptAll);
      EXPECT_EQ(runOn(*session, "whoami"), target->username() + "\n");
      // 4 MiB is far more than one SSH packet holds, so the data crosses both hops in many pieces.
      // Comparing with as many zero bytes catches lost data as well as stray bytes.
      EXPECT_EQ(session->execute("head -c 4194304 /dev/zero").output, Bytes(4194304, 0));
      session->close();
    }
  }
}

}  // namespace
}  // namespace cvl
