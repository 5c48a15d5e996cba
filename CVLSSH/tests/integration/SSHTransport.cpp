/*
 * Connects the libssh2 transport to real sshd servers and checks logins, host-key decisions,
 * negotiated algorithms, jump-host routes, cancellation and timeouts. A test starts its own
 * SshdServer, passes connect a list of login methods and a host-key callback, and then either runs
 * a command on the session or compares the SSHError that sshErrorOf caught. Callbacks and
 * responders record what they saw in locals of the test, so those locals must outlive the connect.
 * Where a connection has to be gone, the tests count established TCP connections to the server's
 * port, which also catches a socket left open after a failed connect.
 */
#include "CVLSSH/Transport/SSHTransport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "CVLBase/Core/Encoding.h"
#include "CVLBase/Text/Text.h"
#include "CVLSSH/Transport/LibSSH2Session.h"
#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"

namespace cvl {
namespace {

using namespace cvl::testing;

// Drops the exit status, so a command that fails shows up as unexpected output in the caller's
// comparison.
std::string runOn(SSHSession& session, const std::string& command) {
  return stringFromBytes(session.execute(command).output);
}

TEST(SSHTransport, PasswordLoginRunsACommand) {
  CVL_REQUIRE_SSHD();
  SshdServer server;
  LibSSH2Transport transport;
  int callbacks = 0;
  auto session = transport.connect(endpointOf(server), passwordOf(server), [&](const HostKey&) {
    ++callbacks;
    return HostKeyDecision::accept;
  });
  // One connect asks about the host key exactly once; a second question would mean the user is
  // prompted twice.
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(runOn(*session, "whoami"), server.username() + "\n");
  // Closed twice on purpose: a repeated close must neither throw nor hang.
  session->close();
  session->close();
}

TEST(SSHTransport, WrongPasswordIsRefused) {
  CVL_REQUIRE_SSHD();
  SshdServer server;
  LibSSH2Transport transport;
  const auto error = sshErrorOf([&] {
    // The prefix makes the password differ from the real one whatever the server chose.
    transport.connect(endpointOf(server), {SSHAuthMethod::password(secret("not-" + server.password()))},
                      acceptAll);
  });
  EXPECT_EQ(error, SSHError::authenticationFailed());
}

TEST(SSHTransport, KeyboardInteractiveThroughPAM) {
  CVL_REQUIRE_SSHD();
  // With plain password logins turned off, a login has to go through the keyboard-interactive
  // exchange.
  SshdServer server(withConfig({"PasswordAuthentication no"}));
  LibSSH2Transport transport;
  std::vector<std::string> seen;
  auto responder = [&](const std::vector<std::string>& prompts, std::stop_token) {
    // Kept for the checks below, which run after connect has returned and the exchange is over.
    seen = prompts;
    return std::vector<SecretBytes>{secret(server.password())};
  };
  auto session =
      transport.connect(endpointOf(server), {SSHAuthMethod::keyboardInteractive(responder)}, acceptAll);
  // Asserted, not expected, because the next line reads seen[0].
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(Text::lowercased(seen[0]).find("password"), std::string::npos) << seen[0];
  EXPECT_EQ(runOn(*session, "echo ok"), "ok\n");

  // A password method answers the password prompt when only keyboard-interactive is offered.
  auto again = transport.connect(endpointOf(server), passwordOf(server), acceptAll);
  EXPECT_EQ(runOn(*again, "echo ok"), "ok\n");
}

TEST(SSHTransport, PublicKeysFromMemory) {
  CVL_REQUIRE_SSHD();
  TemporaryDirectory keys;
  // Each name serves as the key's file name and as the text echoed over the session. The last two
  // entries are both 2048-bit RSA; "-m PEM" changes the format the private key is written in, so
  // both encodings get parsed.
  const std::vector<std::pair<std::string, std::vector<std::string>>> types = {
      {"ed25519", {"-t", "ed25519"}},
      {"ecdsa", {"-t", "ecdsa", "-b", "256"}},
      {"rsa", {"-t", "rsa", "-b", "2048"}},
      {"rsa-pem", {"-t", "rsa", "-b", "2048", "-m", "PEM"}},
  };
  SshdServer server;
  LibSSH2Transport transport;
  for (const auto& [name, arguments] : types) {
    const auto key = generateKey(keys, name, arguments);
    // Authorized keys pile up on the one server, but each connect offers a single private key, so
    // a login proves that key and not an earlier one.
    server.addAuthorizedKey(key.publicLine);
    auto session =
        transport.connect(endpointOf(server), {SSHAuthMethod::privateKey(secret(key.privateKey))}, acceptAll);
    EXPECT_EQ(runOn(*session, "echo " + name), name + "\n");
  }
}

TEST(SSHTransport, EncryptedKeyNeedsItsPassphrase) {
  CVL_REQUIRE_SSHD();
  TemporaryDirectory keys;
  const auto key = generateKey(keys, "locked", {"-t", "ed25519"}, "open sesame");
  SshdServer server;
  server.addAuthorizedKey(key.publicLine);
  LibSSH2Transport transport;
  // An empty optional means no passphrase was given, which must be told apart from a wrong one:
  // the two give different errors below.
  auto attempt = [&](std::optional<SecretBytes> passphrase) {
    return transport.connect(endpointOf(server),
                             {SSHAuthMethod::privateKey(secret(key.privateKey), passphrase)}, acceptAll);
  };
  EXPECT_EQ(runOn(*attempt(secret("open sesame")), "echo in"), "in\n");
  EXPECT_EQ(sshErrorOf([&] { attempt(secret("wrong")); }), SSHError::keyPassphraseIncorrect());
  EXPECT_EQ(sshErrorOf([&] { attempt(std::nullopt); }), SSHError::keyPassphraseRequired());
  // A key error is remembered while later methods are tried.
  auto session = transport.connect(endpointOf(server),
                                   {SSHAuthMethod::privateKey(secret(key.privateKey)), passwordOf(server)[0]},
                                   acceptAll);
  EXPECT_EQ(runOn(*session, "echo in"), "in\n");
}

TEST(SSHTransport, HostKeyIsTheOneKeyscanSees) {
  CVL_REQUIRE_SSHD();
  SshdServer server;
  // Asks for the ed25519 key alone, so that the output holds one key line of the form "host
  // ssh-ed25519 AAAA...".
  const auto scan =
      runCommand({"ssh-keyscan", "-t", "ed25519", "-p", std::to_string(server.port()), server.host()});
  // The base64 blob follows the last space. With no space at all the scan found no key, and the
  // assertion shows its error output.
  const auto space = scan.standardOutput.rfind(' ');
  ASSERT_NE(space, std::string::npos) << scan.standardError;
  std::string base64 = scan.standardOutput.substr(space + 1);
  while (!base64.empty() && (base64.back() == '\n' || base64.back() == '\r')) base64.pop_back();

  LibSSH2Transport transport;
  SSHConnectionOptions options;
  // Pins the host key to the type that was scanned; if the server presented a key of another type,
  // the blobs could not match.
  options.algorithms.hostKeys = {"ssh-ed25519"};
  std::optional<HostKey> presented;
  transport.connectWithOptions(endpointOf(server), passwordOf(server), options, [&](const HostKey& key) {
    presented = key;
    return HostKeyDecision::accept;
  });
  // Guards the dereferences below: the optional stays empty if the callback never ran.
  ASSERT_TRUE(presented);
  EXPECT_EQ(presented->algorithm, "ssh-ed25519");
  EXPECT_EQ(base64Encode(presented->blob), base64);
  // Third view of the same key: the client's, the scanner's and the server's own public key must
  // all agree.
  EXPECT_EQ(server.hostPublicKey("ssh-ed25519"), "ssh-ed25519 " + base64);
}

TEST(SSHTransport, RejectedHostKeyStopsTheConnect) {
  CVL_REQUIRE_SSHD();
  SshdServer server;
  LibSSH2Transport transport;
  const auto error = sshErrorOf([&] {
    transport.connect(endpointOf(server), passwordOf(server),
                      [](const HostKey&) { return HostKeyDecision::reject; });
  });
  EXPECT_EQ(error, SSHError::hostKeyRejected());
  // Polled, since the connection may take a moment to leave the established state after connect
  // has thrown.
  EXPECT_TRUE(eventually([&] { return establishedConnectionsTo(server.port()) == 0; }));
}

TEST(SSHTransport, NegotiatedAlgorithmsFollowThePolicy) {
  CVL_REQUIRE_SSHD();
  SshdServer server;
  LibSSH2Transport transport;
  // The expected values stand in the order key exchange, host key, cipher for each direction, MAC
  // for each direction.
  struct Case {
    std::vector<std::string> ciphers, macs;
    SSHNegotiatedAlgorithms expected;
  };
  // The GCM and ChaCha20-Poly1305 ciphers authenticate the data themselves, so no MAC is
  // negotiated and both MAC fields stay empty although hmac-sha2-256 is offered. aes128-ctr does
  // need one, so there the offered hmac-sha2-512 appears for both directions.
  const Case cases[] = {
      {{"aes256-gcm@openssh.com"},
       {"hmac-sha2-256"},
       {"curve25519-sha256", "ssh-ed25519", "aes256-gcm@openssh.com", "aes256-gcm@openssh.com", "", ""}},
      {{"aes128-ctr"},
       {"hmac-sha2-512"},
       {"curve25519-sha256", "ssh-ed25519", "aes128-ctr", "aes128-ctr", "hmac-sha2-512", "hmac-sha2-512"}},
      {{"chacha20-poly1305@openssh.com"},
       {"hmac-sha2-256"},
       {"curve25519-sha256", "ssh-ed25519", "chacha20-poly1305@openssh.com", "chacha20-poly1305@openssh.com",
        "", ""}},
  };
  for (const Case& c : cases) {
    SSHConnectionOptions options;
    // Ciphers and MACs alone are narrowed; key exchange and host key come from the defaults, which
    // is why they are the same in all three cases.
    options.algorithms.ciphers = c.ciphers;
    options.algorithms.macs = c.macs;
    auto session = transport.connectWithOptions(endpointOf(server), passwordOf(server), options, acceptAll);
    EXPECT_EQ(session->negotiatedAlgorithms(), c.expected);
  }
}

TEST(SSHTransport, PolicyWithNothingInCommonFailsTheHandshake) {
  CVL_REQUIRE_SSHD();
  // The server accepts just aes128-ctr and the client below offers just aes256-gcm, so the cipher
  // lists share no entry.
  SshdServer server(withConfig({"Ciphers aes128-ctr"}));
  LibSSH2Transport transport;
  SSHConnectionOptions options;
  options.algorithms.ciphers = {"aes256-gcm@openssh.com"};
  const auto error = sshErrorOf(
      [&] { transport.connectWithOptions(endpointOf(server), passwordOf(server), options, acceptAll); });
  // Compares the case alone and leaves the wording free; the message merely has to say something.
  EXPECT_EQ(error.errorCase(), SSHError::Case::handshakeFailed) << error.what();
  EXPECT_FALSE(error.message().empty());
}

// Three servers: the target is reached through two jump hosts.
struct JumpRoute {
  SshdServer first, second, target;

  // The callback holds a reference to `order`, which must therefore outlive the connect, but its
  // own copy of `name`, because callers pass a literal whose temporary string is gone when this
  // returns.
  SSHJumpHost jumpHost(const SshdServer& server, std::vector<std::string>& order, const std::string& name) {
    return SSHJumpHost{endpointOf(server), passwordOf(server), {}, [&order, name](const HostKey&) {
                         order.push_back(name);
                         return HostKeyDecision::accept;
                       }};
  }
};

TEST(SSHTransport, RouteOfTwoJumpHosts) {
  CVL_REQUIRE_SSHD();
  JumpRoute servers;
  std::vector<std::string> order;
  SSHRoute route;
  // List order is hop order: the first entry is dialled directly and the second is reached through
  // it.
  route.jumpHosts = {servers.jumpHost(servers.first, order, "first"),
                     servers.jumpHost(servers.second, order, "second")};
  LibSSH2Transport transport;
  auto session = transport.connectThroughRoute(
      endpointOf(servers.target), passwordOf(servers.target), {}, route, [&](const HostKey& key) {
        order.push_back("target");
        // Compares with the target's own key, which would expose a callback that was handed the
        // key of a jump host.
        EXPECT_EQ(key.algorithm + " " + base64Encode(key.blob), servers.target.hostPublicKey(key.algorithm));
        return HostKeyDecision::accept;
      });
  // Each hop is verified once, from the nearest to the farthest, and each with its own callback.
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "target"}));
  EXPECT_EQ(runOn(*session, "whoami"), servers.target.username() + "\n");
  // Bulk data crosses both bridges intact.
  const Bytes bulk = session->execute("head -c 8388608 /dev/zero").output;
  // 8388608 bytes are 8 MiB; comparing the whole buffer catches lost, added and altered bytes
  // alike.
  EXPECT_EQ(bulk, Bytes(8388608, 0));
  // Only the first hop is a TCP connection of ours; the others travel inside it.
  EXPECT_EQ(establishedConnectionsTo(servers.first.port()), 1);

  session->close();
  // Closing the outer session must also take down the jump connections that carry it.
  EXPECT_TRUE(eventually([&] { return establishedConnectionsTo(servers.first.port()) == 0; }));
  EXPECT_EQ(sshErrorOf([&] { session->execute("true"); }), SSHError::disconnected());
}

TEST(SSHTransport, RejectedSecondJumpHostClosesTheFirst) {
  CVL_REQUIRE_SSHD();
  JumpRoute servers;
  std::vector<std::string> order;
  SSHRoute route;
  route.jumpHosts = {servers.jumpHost(servers.first, order, "first"),
                     servers.jumpHost(servers.second, order, "second")};
  // Replaces the accepting callback made by jumpHost. The refusal comes when the first hop is
  // already up, so the first hop's connection is the one that could be left behind.
  route.jumpHosts[1].verifyHostKey = [](const HostKey&) { return HostKeyDecision::reject; };
  LibSSH2Transport transport;
  const auto error = sshErrorOf([&] {
    transport.connectThroughRoute(endpointOf(servers.target), passwordOf(servers.target), {}, route,
                                  acceptAll);
  });
  EXPECT_EQ(error, SSHError::hostKeyRejected());
  EXPECT_TRUE(eventually([&] { return establishedConnectionsTo(servers.first.port()) == 0; }));
}

TEST(SSHTransport, CancelledConnectEndsAWaitForAnswers) {
  CVL_REQUIRE_SSHD();
  SshdServer server(withConfig({"PasswordAuthentication no"}));
  LibSSH2Transport transport;
  // Atomic because the responder, the cancelling thread and the test thread share them without a
  // lock.
  std::atomic<bool> asked = false, stopped = false;
  auto neverAnswers = [&](const std::vector<std::string>&, std::stop_token stop) {
    asked = true;
    // Returns when the stop token fires, so `stopped` becomes true only if the cancellation
    // reaches the responder.
    waitForStop(stop);
    stopped = true;
    return std::vector<SecretBytes>{};
  };
  std::stop_source cancel;
  std::thread canceller([&] {
    // Cancels once the question has been asked, so that the stop meets a waiting responder and not
    // an earlier phase of the connect.
    eventually([&] { return asked.load(); });
    cancel.request_stop();
  });
  const auto error = sshErrorOf([&] {
    transport.connect(endpointOf(server), {SSHAuthMethod::keyboardInteractive(neverAnswers)}, acceptAll,
                      cancel.get_token());
  });
  // Joined before the checks; destroying a thread that is still joinable would end the program.
  canceller.join();
  EXPECT_EQ(error, SSHError::disconnected());
  // Polled, because connect may return before the responder has finished.
  EXPECT_TRUE(eventually([&] { return stopped.load(); }));
}

TEST(SSHTransport, AnswersSlowerThanTheOperationTimeoutStillLogIn) {
  CVL_REQUIRE_SSHD();
  SshdServer server(withConfig({"PasswordAuthentication no"}));
  LibSSH2Transport transport;
  transport.operationTimeout = 1;
  // The user's time does not count against the deadline meant for the server.
  auto slowUser = [&](const std::vector<std::string>&, std::stop_token) {
    // Pauses for 2.5 seconds to outlast the operationTimeout of 1 set above; if the pause counted,
    // the connect would fail instead of logging in.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    return std::vector<SecretBytes>{secret(server.password())};
  };
  auto session = transport.connect(endpointOf(server), {SSHAuthMethod::keyboardInteractive(slowUser)}, acceptAll);
  EXPECT_EQ(runOn(*session, "echo ok"), "ok\n");
  session->close();
}

}  // namespace
}  // namespace cvl
