/*
 * Reads a client's greeting, agrees on no authentication, then reads one request and returns its
 * host and port. Literal addresses are turned into text, so the caller gets a string whichever
 * address form was used. After a successful return the client is still waiting, and
 * sendSOCKS5Reply must tell it how the connection attempt went.
 */
#include "CVLSSH/Proxy/SOCKS5Server.h"

#include <arpa/inet.h>

#include <algorithm>

#include "CVLBase/Text/Text.h"
#include "CVLSSH/Connection/Sockets.h"
#include "CVLSSH/Proxy/IPAddressText.h"
#include "CVLSSH/Transport/SSHError.h"

namespace cvl {

namespace {

SSHError failure(std::string text) { return SSHError::connectionFailed(std::move(text)); }

Bytes replyBytes(SOCKS5ReplyCode code) {
  return {0x05, static_cast<std::uint8_t>(code), 0x00, 0x01, 0, 0, 0, 0, 0, 0};
}

// A refusal's answer; its own failure does not hide the refusal.
void writeQuietly(int socket, ByteView bytes, std::chrono::steady_clock::time_point deadline) {
  try {
    Sockets::writeAll(socket, bytes, deadline);
  } catch (const SSHError&) {
    // The handshake fails with the refusal either way.
  }
}

}  // namespace

SOCKS5Target socks5ServerHandshake(int socket, std::chrono::steady_clock::time_point deadline) {
  const Bytes greeting = Sockets::readExactly(socket, 2, deadline);
  if (greeting[0] != 0x05 || greeting[1] == 0) throw failure("not a SOCKS5 client");
  const Bytes methods = Sockets::readExactly(socket, greeting[1], deadline);
  // The client may list several methods in any order; 0x00 has to be among them. The answer 0xFF
  // tells it that none was acceptable.
  if (std::find(methods.begin(), methods.end(), 0x00) == methods.end()) {
    writeQuietly(socket, Bytes{0x05, 0xFF}, deadline);
    throw failure("SOCKS5 client requires authentication");
  }
  Sockets::writeAll(socket, Bytes{0x05, 0x00}, deadline);

  const Bytes head = Sockets::readExactly(socket, 4, deadline);
  if (head[0] != 0x05) throw failure("bad SOCKS5 request");
  SOCKS5Target target;
  switch (head[3]) {
    case 0x01:
      target.host = formatIPAddress(Sockets::readExactly(socket, 4, deadline), AF_INET);
      break;
    case 0x04:
      target.host = formatIPAddress(Sockets::readExactly(socket, 16, deadline), AF_INET6);
      break;
    case 0x03: {
      const std::size_t length = Sockets::readExactly(socket, 1, deadline)[0];
      target.host = Text::decodeUTF8(Sockets::readExactly(socket, length, deadline));
      break;
    }
    default:
      writeQuietly(socket, replyBytes(SOCKS5ReplyCode::addressTypeNotSupported), deadline);
      throw failure("unsupported SOCKS5 address type");
  }
  const Bytes port = Sockets::readExactly(socket, 2, deadline);
  // High byte first: 0x1F 0x90 is 8080.
  target.port = (port[0] << 8) | port[1];
  // Checked only after the address and port are read, so the refusal follows a fully consumed
  // request.
  if (head[1] != 0x01) {
    writeQuietly(socket, replyBytes(SOCKS5ReplyCode::commandNotSupported), deadline);
    throw failure("only SOCKS5 CONNECT is supported");
  }
  // Empty covers both a zero-length name and an address that could not be formatted. A NUL would
  // cut the name short wherever it is used as a C string.
  if (target.host.empty() || target.host.find('\0') != std::string::npos) throw failure("bad SOCKS5 host");
  return target;
}

void sendSOCKS5Reply(int socket, SOCKS5ReplyCode code, std::chrono::steady_clock::time_point deadline) {
  Sockets::writeAll(socket, replyBytes(code), deadline);
}

}  // namespace cvl
