/*
 * Drives the server side of the SOCKS5 handshake against a scripted client. Each script holds
 * everything the client will say, so the handshake reads greeting and request without a second
 * thread, and the bytes it wrote are compared afterwards. The handshake answers the greeting
 * itself and answers a refused request where the protocol has a code for it; the success reply is
 * left to sendSOCKS5Reply.
 */
#include <gtest/gtest.h>

#include "CVLSSH/Proxy/SOCKS5Server.h"
#include "CVLSSH/tests/SSHErrorPrinting.h"
#include "CVLSSH/tests/ScriptedSocketPeer.h"

namespace cvl {
namespace {

using namespace cvl::testing;

const Bytes noAuthGreeting{0x05, 0x01, 0x00};

// Gives a whole client script: the greeting, then the request. The address must start with its
// type byte, and the port goes out high byte first, so 8080 becomes 0x1F 0x90.
Bytes request(std::uint8_t command, const Bytes& address, std::uint16_t port) {
  Bytes bytes = noAuthGreeting;
  appendBytes(bytes, Bytes{0x05, command, 0x00});
  appendBytes(bytes, address);
  bytes.push_back(static_cast<std::uint8_t>(port >> 8));
  bytes.push_back(static_cast<std::uint8_t>(port));
  return bytes;
}

TEST(SOCKS5Server, ConnectTargets) {
  struct Case {
    Bytes address;
    std::uint16_t port;
    SOCKS5Target target;
  };
  const Case cases[] = {
      {{0x01, 127, 0, 0, 1}, 22, {"127.0.0.1", 22}},
      {{0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 8080, {"::1", 8080}},
      {{0x03, 9, 'l', 'o', 'c', 'a', 'l', 'h', 'o', 's', 't'}, 65535, {"localhost", 65535}},
      {{0x03, 2, 'a', 0xFF}, 1, {"a\xEF\xBF\xBD", 1}},
  };
  for (const auto& c : cases) {
    Bytes greeting{0x05, 0x02, 0x02, 0x00};
    Bytes script = request(0x01, c.address, c.port);
    // Swaps the three-byte greeting that request() puts in front for one offering methods 2 and 0,
    // so the server has to find "no authentication" in second place.
    script.erase(script.begin(), script.begin() + 3);
    script.insert(script.begin(), greeting.begin(), greeting.end());
    ScriptedSocketPeer client(script);
    EXPECT_EQ(socks5ServerHandshake(client.socket(), soon()), c.target);
    // After a good request the method choice is all that has been written; the client still waits
    // for its reply.
    EXPECT_EQ(client.received(), (Bytes{0x05, 0x00}));
  }
}

TEST(SOCKS5Server, Refusals) {
  struct Case {
    Bytes script;
    std::string text;
    Bytes written;
  };
  const Bytes ipv4{0x01, 10, 0, 0, 1};
  const Bytes chose{0x05, 0x00};
  // The expected bytes of a refusal that has a code: the two-byte method choice, then a ten-byte
  // reply.
  auto reply = [&chose](std::uint8_t code) {
    Bytes bytes = chose;
    appendBytes(bytes, Bytes{0x05, code, 0x00, 0x01, 0, 0, 0, 0, 0, 0});
    return bytes;
  };
  const Case cases[] = {
      {{0x04, 0x01, 0x00}, "not a SOCKS5 client", {}},
      {{0x05, 0x00}, "not a SOCKS5 client", {}},
      {{0x05, 0x01, 0x02}, "SOCKS5 client requires authentication", {0x05, 0xFF}},
      {{0x05, 0x01, 0x00, 0x04, 0x01, 0x00, 0x01}, "bad SOCKS5 request", chose},
      {request(0x02, ipv4, 80), "only SOCKS5 CONNECT is supported", reply(0x07)},
      {request(0x03, ipv4, 80), "only SOCKS5 CONNECT is supported", reply(0x07)},
      {request(0x01, {0x05, 1, 2}, 80), "unsupported SOCKS5 address type", reply(0x08)},
      {request(0x01, {0x03, 0}, 80), "bad SOCKS5 host", chose},
      {request(0x01, {0x03, 3, 'a', 0, 'b'}, 80), "bad SOCKS5 host", chose},
      {{0x05, 0x01, 0x00, 0x05, 0x01}, "connection closed during handshake", chose},
  };
  for (const auto& c : cases) {
    ScriptedSocketPeer client(c.script);
    // Closing the client's end makes a script that stops short fail at once as a closed
    // connection, instead of waiting for the deadline.
    client.hangUp();
    EXPECT_EQ(sshErrorOf([&] { socks5ServerHandshake(client.socket(), soon()); }),
              SSHError::connectionFailed(c.text));
    EXPECT_EQ(client.received(), c.written) << c.text;
  }
}

TEST(SOCKS5Server, RepliesAreTenBytes) {
  ScriptedSocketPeer client;
  sendSOCKS5Reply(client.socket(), SOCKS5ReplyCode::hostUnreachable, soon());
  // Four header bytes, a zero IPv4 address of four and a zero port of two make ten.
  EXPECT_EQ(client.received(), (Bytes{0x05, 0x04, 0x00, 0x01, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace cvl
