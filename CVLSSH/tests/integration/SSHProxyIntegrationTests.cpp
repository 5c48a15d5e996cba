#include <gtest/gtest.h>

#include "CVLSSH/tests/integration/ProxyPeers.h"
#include "CVLSSH/tests/integration/SSHIntegrationSupport.h"

namespace cvl {
namespace {

using namespace cvl::testing;

// Logs in through the proxy and runs one command; "ok" or the error's message.
std::string loginThrough(const SshdServer& server, const SSHProxy& proxy) {
  SSHRoute route;
  route.proxy = proxy;
  try {
    auto session = LibSSH2Transport().connectThroughRoute(endpointOf(server), passwordOf(server),
                                                          SSHConnectionOptions(), route, acceptAll);
    const auto result = session->execute("echo through");
    session->close();
    return stringFromBytes(result.output) == "through\n" ? "ok" : "unexpected output";
  } catch (const SSHError& error) {
    return error.message();
  }
}

TEST(SSHProxyHTTPIntegration, ConnectThroughTinyproxy) {
  CVL_REQUIRE_SSHD();
  SshdServer server;
  TinyproxyServer open({});
  EXPECT_EQ(loginThrough(server, SSHProxy::http("127.0.0.1", open.port())), "ok");

  TinyproxyServer guarded({std::pair<std::string, std::string>{"alice", "s3cret"}, std::nullopt});
  EXPECT_EQ(loginThrough(server, SSHProxy::http("127.0.0.1", guarded.port(), "alice", secret("s3cret"))),
            "ok");
  // tinyproxy answers a CONNECT with wrong credentials 401, which is not the proxy
  // authentication challenge.
  EXPECT_EQ(loginThrough(server, SSHProxy::http("127.0.0.1", guarded.port(), "alice", secret("wrong"))),
            "proxy refused: HTTP/1.0 401 Unauthorized");
  EXPECT_EQ(loginThrough(server, SSHProxy::http("127.0.0.1", guarded.port())),
            "proxy authentication required");

  TinyproxyServer restricted({std::nullopt, std::uint16_t(443)});
  EXPECT_EQ(loginThrough(server, SSHProxy::http("127.0.0.1", restricted.port())),
            "proxy refused: HTTP/1.1 403 Access violation");
}

TEST(SSHProxySOCKS5Integration, ConnectThroughMicrosocks) {
  CVL_REQUIRE_SSHD();
  SshdServer server;
  MicrosocksServer open;
  EXPECT_EQ(loginThrough(server, SSHProxy::socks5("127.0.0.1", open.port())), "ok");

  MicrosocksServer guarded(std::pair<std::string, std::string>{"bob", "pa55"});
  EXPECT_EQ(loginThrough(server, SSHProxy::socks5("127.0.0.1", guarded.port(), "bob", secret("pa55"))), "ok");
  EXPECT_EQ(loginThrough(server, SSHProxy::socks5("127.0.0.1", guarded.port(), "bob", secret("nope"))),
            "SOCKS5 proxy rejected the credentials");
  EXPECT_EQ(loginThrough(server, SSHProxy::socks5("127.0.0.1", guarded.port())),
            "SOCKS5 proxy requires an unsupported authentication method");
}

TEST(SSHProxyIntegration, OnlyTheFirstJumpHostGoesThroughTheProxy) {
  CVL_REQUIRE_SSHD();
  SshdServer jump;
  SshdServer target;
  // The proxy tunnels to the jump host alone: a CONNECT to the target would be refused.
  TinyproxyServer proxy({std::nullopt, jump.port()});
  SSHRoute route;
  route.proxy = SSHProxy::http("127.0.0.1", proxy.port());
  route.jumpHosts = {SSHJumpHost{endpointOf(jump), passwordOf(jump), {}, acceptAll}};
  auto session = LibSSH2Transport().connectThroughRoute(endpointOf(target), passwordOf(target),
                                                        SSHConnectionOptions(), route, acceptAll);
  EXPECT_EQ(stringFromBytes(session->execute("whoami").output), target.username() + "\n");
  session->close();
}

TEST(SSHProxyIntegration, UnreachableProxyFailsTheConnect) {
  CVL_REQUIRE_SSHD();
  SshdServer server;
  const auto port = freeLoopbackPort();
  const std::string message = loginThrough(server, SSHProxy::http("127.0.0.1", port));
  EXPECT_EQ(message, "127.0.0.1:" + std::to_string(port) + ": Connection refused");
}

}  // namespace
}  // namespace cvl
