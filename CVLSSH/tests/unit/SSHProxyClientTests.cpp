/*
 * Drives the client side of the HTTP CONNECT and SOCKS5 handshakes against a scripted proxy. The
 * proxy's answers are queued before the handshake starts, and the bytes the client sent are
 * compared afterwards. Both handshakes report failure as connectionFailed with a text that the
 * tests match exactly. Where a script may end early the proxy hangs up first, so that a further
 * read fails at once and does not wait for the deadline.
 */
#include <gtest/gtest.h>

#include <string>

#include "CVLSSH/Proxy/ProxyClients.h"
#include "CVLSSH/tests/SSHErrorPrinting.h"
#include "CVLSSH/tests/ScriptedSocketPeer.h"

namespace cvl {
namespace {

using namespace cvl::testing;

SecretBytes secret(std::string_view text) { return SecretBytes(text); }

TEST(SSHProxyHTTP, RequestNamesTheTargetAndLeavesTheStreamAfterTheHeader) {
  // The final "S" stands for the first byte of the tunnelled stream. The handshake has to stop
  // reading right after the blank line; a byte read beyond it would be missing from the SSH
  // exchange that follows.
  ScriptedSocketPeer proxy(bytesOf("HTTP/1.0 200 Connection established\r\nVia: x\r\nX: y\r\n\r\nS"));
  httpConnectHandshake(proxy.socket(), "::1", 22, std::nullopt, std::nullopt, soon());
  // An IPv6 address is put in brackets so that its colons cannot be taken for the one before the
  // port.
  EXPECT_EQ(stringFromBytes(proxy.received()), "CONNECT [::1]:22 HTTP/1.1\r\nHost: [::1]:22\r\n\r\n");
  EXPECT_EQ(stringFromBytes(proxy.unreadAnswers()), "S");
}

TEST(SSHProxyHTTP, BasicAuthorisationOfUserAndPassword) {
  struct Case {
    std::optional<std::string> username;
    std::optional<SecretBytes> password;
    std::string header;
  };
  // The header encodes name, colon and password. A name without a password still gets its colon,
  // so "u" is sent as "u:", which is dTo= in Base64. A password without a name sends no header.
  const Case cases[] = {
      {"u", std::nullopt, "Proxy-Authorization: Basic dTo=\r\n"},
      {"alice", secret("s3cret"), "Proxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n"},
      {std::nullopt, secret("ignored"), ""},
  };
  for (const auto& c : cases) {
    ScriptedSocketPeer proxy(bytesOf("HTTP/1.1 200 OK\r\n\r\n"));
    httpConnectHandshake(proxy.socket(), "example.org", 2222, c.username, c.password, soon());
    EXPECT_EQ(stringFromBytes(proxy.received()),
              "CONNECT example.org:2222 HTTP/1.1\r\nHost: example.org:2222\r\n" + c.header + "\r\n");
  }
}

TEST(SSHProxyHTTP, RefusalsAndMalformedReplies) {
  // A reply needs a status line with an HTTP/1.x version and a numeric status before the status is
  // judged. 199 is refused along with 403, and 407 has a text of its own. The run of 16384 letters
  // reaches the size limit without a blank line, and the last reply is a good status whose header
  // never ends.
  const std::pair<std::string, std::string> cases[] = {
      {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", "proxy authentication required"},
      {"HTTP/1.1 403 Forbidden\r\n\r\n", "proxy refused: HTTP/1.1 403 Forbidden"},
      {"HTTP/1.1 199 Early\r\n\r\n", "proxy refused: HTTP/1.1 199 Early"},
      {"HTTP/2 200 OK\r\n\r\n", "bad proxy reply"},
      {"HTTP/1.1 OK\r\n\r\n", "bad proxy reply"},
      {"HTTP/1.1\r\n\r\n", "bad proxy reply"},
      {"\r\n\r\n", "bad proxy reply"},
      {std::string(16384, 'a'), "proxy reply too long"},
      {"HTTP/1.1 200 OK\r\n", "connection closed during handshake"},
  };
  for (const auto& [reply, text] : cases) {
    ScriptedSocketPeer proxy(bytesOf(reply));
    proxy.hangUp();
    EXPECT_EQ(sshErrorOf(
                  [&] { httpConnectHandshake(proxy.socket(), "h", 22, std::nullopt, std::nullopt, soon()); }),
              SSHError::connectionFailed(text))
        << reply.substr(0, 40);
  }
}

// A challenge after credentials were sent means the proxy refused them.
TEST(SSHProxyHTTP, AChallengeAnsweringCredentialsSaysTheyWereRefused) {
  // The password is given in both cases. Without a user name no credentials are sent, so the first
  // challenge is a plain demand and not a refusal.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "proxy authentication required"},
      {"alice", "proxy authentication required: the proxy refused the user name and password"},
  };
  for (const auto& [username, text] : cases) {
    ScriptedSocketPeer proxy(bytesOf("HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"));
    proxy.hangUp();
    EXPECT_EQ(sshErrorOf([&] { httpConnectHandshake(proxy.socket(), "h", 22, username, secret("pw"), soon()); }),
              SSHError::connectionFailed(text));
  }
}

TEST(SSHProxyHTTP, HeaderEndingExactlyAtTheLimitIsAccepted) {
  const std::string start = "HTTP/1.1 200 OK\r\nX: ";
  // The filler makes the whole reply 16384 bytes: the start takes 20 and the closing line breaks
  // 4, which leaves 16360 letters. A limit check that ran before the search for the blank line
  // would refuse this reply.
  const std::string reply = start + std::string(16384 - start.size() - 4, 'a') + "\r\n\r\n";
  ASSERT_EQ(reply.size(), 16384u);
  ScriptedSocketPeer proxy(bytesOf(reply));
  httpConnectHandshake(proxy.socket(), "h", 22, std::nullopt, std::nullopt, soon());
}

TEST(SSHProxyHTTP, HostWithSpaceOrLineBreakWritesNothing) {
  // The host is written into the request line and the Host header, where a space or a line break
  // would change the meaning of the request. It is therefore checked before anything is sent, as
  // the empty record shows.
  for (const std::string host : {"a b", "a\r\nX: y", "a\n"}) {
    ScriptedSocketPeer proxy;
    EXPECT_EQ(sshErrorOf([&] {
                httpConnectHandshake(proxy.socket(), host, 22, std::nullopt, std::nullopt, soon());
              }),
              SSHError::connectionFailed("invalid host name"));
    EXPECT_TRUE(proxy.received().empty());
  }
}

TEST(SSHProxySOCKS5, TargetAddressForms) {
  const Bytes okReply{0x05, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
  struct Case {
    std::string host;
    Bytes address;
  };
  // The text of the host picks the address type: 1 for IPv4, 4 for IPv6, and 3 for a name, which
  // is sent with a length byte for the proxy to resolve.
  const Case cases[] = {
      {"10.1.2.3", {0x01, 10, 1, 2, 3}},
      {"::1", {0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"example", {0x03, 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e'}},
  };
  for (const auto& c : cases) {
    // The method choice and the reply to the request are queued together, as the client reads them
    // one after the other.
    Bytes answers{0x05, 0x00};
    appendBytes(answers, okReply);
    ScriptedSocketPeer proxy(answers);
    socks5ClientHandshake(proxy.socket(), c.host, 8080, std::nullopt, std::nullopt, soon());
    // Without credentials the greeting offers method 0 alone; the request header follows directly.
    Bytes expected{0x05, 0x01, 0x00, 0x05, 0x01, 0x00};
    appendBytes(expected, c.address);
    // Port 8080 with the high byte first.
    appendBytes(expected, Bytes{0x1F, 0x90});
    EXPECT_EQ(proxy.received(), expected) << c.host;
  }
}

TEST(SSHProxySOCKS5, CredentialsOnlyWhenTheProxyAsksForThem) {
  {
    ScriptedSocketPeer proxy(Bytes{0x05, 0x00, 0x05, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0});
    socks5ClientHandshake(proxy.socket(), "1.2.3.4", 22, "user", secret("pw"), soon());
    const Bytes sent = proxy.received();
    // Seven bytes are enough here: the greeting offering methods 0 and 2, then the start of the
    // request. As the proxy chose method 0, no credentials stand between them.
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 7), (Bytes{0x05, 0x02, 0x00, 0x02, 0x05, 0x01, 0x00}));
  }
  {
    // The proxy chooses method 2, accepts the credentials with 0x01 0x00, and then replies with a
    // bound address given as a one-letter name. The client has to read that form too, although it
    // sent an IPv4 address itself.
    ScriptedSocketPeer proxy(Bytes{0x05, 0x02, 0x01, 0x00, 0x05, 0x00, 0x00, 0x03, 1, 'x', 0, 0});
    socks5ClientHandshake(proxy.socket(), "1.2.3.4", 22, "user", secret("pw"), soon());
    const Bytes sent = proxy.received();
    // After the greeting come the version of the credentials exchange, then the name and the
    // password, each behind its length byte.
    const Bytes expected{0x05, 0x02, 0x00, 0x02, 0x01, 4, 'u', 's', 'e', 'r', 2, 'p', 'w'};
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + expected.size()), expected);
  }
}

TEST(SSHProxySOCKS5, Failures) {
  struct Case {
    Bytes answers;
    std::optional<std::string> username;
    std::optional<SecretBytes> password;
    std::string host;
    std::string text;
  };
  const std::string longHost(256, 'h');
  // The scripts stop at the point where the client should give up. Choosing method 2 is an error
  // when no credentials were offered. A length must fit one byte, so 256 is too long for a
  // password or a host, and an empty host ends in the same error as a long one.
  const Case cases[] = {
      {{0x04, 0x00}, std::nullopt, std::nullopt, "h", "proxy is not SOCKS5"},
      {{0x05, 0xFF},
       std::nullopt,
       std::nullopt,
       "h",
       "SOCKS5 proxy requires an unsupported authentication method"},
      {{0x05, 0x02},
       std::nullopt,
       std::nullopt,
       "h",
       "SOCKS5 proxy requires an unsupported authentication method"},
      {{0x05, 0x02}, "u", secret(std::string(256, 'p')), "h", "SOCKS5 credentials too long"},
      {{0x05, 0x02, 0x01, 0x01}, "u", secret("wrong"), "h", "SOCKS5 proxy rejected the credentials"},
      {{0x05, 0x00}, std::nullopt, std::nullopt, "", "host name too long"},
      {{0x05, 0x00}, std::nullopt, std::nullopt, longHost, "host name too long"},
      {{0x05, 0x00, 0x05, 0x05, 0x00, 0x01},
       std::nullopt,
       std::nullopt,
       "h",
       "SOCKS5 proxy refused: code 5 (connection refused)"},
      {{0x05, 0x00, 0x04, 0x05, 0x00, 0x01}, std::nullopt, std::nullopt, "h", "bad SOCKS5 reply"},
      {{0x05, 0x00, 0x05, 0x00, 0x00, 0x02}, std::nullopt, std::nullopt, "h", "bad SOCKS5 reply address"},
  };
  for (const auto& c : cases) {
    ScriptedSocketPeer proxy(c.answers);
    proxy.hangUp();
    EXPECT_EQ(sshErrorOf(
                  [&] { socks5ClientHandshake(proxy.socket(), c.host, 22, c.username, c.password, soon()); }),
              SSHError::connectionFailed(c.text));
  }
}

TEST(SSHProxySOCKS5, EachReplyCodeIsNamedByItsMeaning) {
  const std::pair<std::uint8_t, std::string> cases[] = {
      {0x01, "code 1 (general SOCKS server failure)"},
      {0x02, "code 2 (connection not allowed by ruleset)"},
      {0x03, "code 3 (network unreachable)"},
      {0x04, "code 4 (host unreachable)"},
      {0x05, "code 5 (connection refused)"},
      {0x06, "code 6 (TTL expired)"},
      {0x07, "code 7 (command not supported)"},
      {0x08, "code 8 (address type not supported)"},
      {0x09, "code 9"},
      {0xFF, "code 255"},
  };
  // The reply breaks off after the address type. The refusal must still be reported by its code,
  // so the client may not insist on reading the address and port first; the hang-up would turn
  // that into a different error.
  for (const auto& [code, text] : cases) {
    ScriptedSocketPeer proxy(Bytes{0x05, 0x00, 0x05, code, 0x00, 0x01});
    proxy.hangUp();
    EXPECT_EQ(sshErrorOf([&] { socks5ClientHandshake(proxy.socket(), "h", 22, std::nullopt, std::nullopt, soon()); }),
              SSHError::connectionFailed("SOCKS5 proxy refused: " + text));
  }
}

TEST(SSHProxySOCKS5, LongPasswordIsRefusedAfterTheGreetingAlone) {
  ScriptedSocketPeer proxy(Bytes{0x05, 0x02});
  sshErrorOf(
      [&] { socks5ClientHandshake(proxy.socket(), "h", 22, "u", secret(std::string(256, 'p')), soon()); });
  // The password's length is checked once the proxy has asked for it, and before any part of the
  // name or password is sent. A proxy choosing method 0 would not meet this error.
  EXPECT_EQ(proxy.received(), (Bytes{0x05, 0x02, 0x00, 0x02}));
}

TEST(SSHProxySOCKS5, SilentProxyMeetsTheDeadline) {
  // The proxy neither answers nor hangs up, so nothing but the deadline of 50 milliseconds can end
  // the read.
  ScriptedSocketPeer proxy;
  EXPECT_EQ(sshErrorOf([&] {
              socks5ClientHandshake(proxy.socket(), "h", 22, std::nullopt, std::nullopt,
                                    std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
            }),
            SSHError::connectionFailed("handshake timed out"));
}

}  // namespace
}  // namespace cvl
