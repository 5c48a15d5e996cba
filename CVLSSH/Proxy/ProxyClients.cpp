/*
 * Both handshakes write a request, read the answer in exact amounts and either return or throw a
 * connection failure; one deadline covers all the steps. On return the next unread byte on the
 * socket is the first byte of the tunnel, which is why replies are read to their precise end.
 * Messages that can carry credentials are built in SecretBytes.
 */
#include "CVLSSH/Proxy/ProxyClients.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "CVLBase/Core/Encoding.h"
#include "CVLBase/Text/Text.h"
#include "CVLSSH/Connection/Sockets.h"
#include "CVLSSH/Proxy/IPAddressText.h"
#include "CVLSSH/Transport/SSHError.h"

namespace cvl {

namespace {

// Counts the closing blank line: a header of exactly 16384 bytes passes if it ends there.
constexpr std::size_t httpReplyLimit = 16384;

SSHError failure(std::string text) { return SSHError::connectionFailed(std::move(text)); }

void append(SecretBytes& to, std::string_view text) {
  to.append(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Encodes "username:password"; without a password the colon still follows the name. User "a" with
// password "b" gives "YTpi".
SecretBytes basicCredentials(const std::string& username, const std::optional<SecretBytes>& password) {
  SecretBytes pair{std::string_view(username)};
  append(pair, ":");
  if (password) pair.append(password->view());
  std::string encoded = base64Encode(pair.view());
  SecretBytes result{std::string_view(encoded)};
  // The encoded text is as revealing as the password and sits in an ordinary string, so it is
  // wiped by hand.
  secureZero(encoded.data(), encoded.size());
  return result;
}

// Splits at spaces into at most three pieces: empty pieces are dropped and do not count
// as splits, and the third piece is the rest of the line.
std::vector<std::string> statusPieces(const std::string& line) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // Stops after two pieces so the reason phrase keeps its spaces: "HTTP/1.1 200 Connection
  // established" gives "HTTP/1.1", "200" and "Connection established".
  for (std::size_t i = 0; i < line.size() && pieces.size() < 2; ++i) {
    if (line[i] != ' ') continue;
    if (i > start) pieces.push_back(line.substr(start, i - start));
    start = i + 1;
  }
  if (start < line.size()) pieces.push_back(line.substr(start));
  return pieces;
}

bool isDecimal(const std::string& text) {
  // Nine digits at most, since 999999999 still fits an int and std::stoi then cannot overflow.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

Bytes readHTTPHeader(int socket, ProxyDeadline deadline) {
  Bytes header;
  static constexpr std::uint8_t terminator[] = {'\r', '\n', '\r', '\n'};
  for (;;) {
    if (header.size() >= 4 && std::equal(header.end() - 4, header.end(), terminator)) return header;
    if (header.size() > httpReplyLimit - 1) throw failure("proxy reply too long");
    // One byte at a time, because a larger read could swallow tunnel data that follows the header.
    appendBytes(header, Sockets::readExactly(socket, 1, deadline));
  }
}

// The reply code with its meaning, where one is assigned.
std::string socks5Refusal(std::uint8_t code) {
  // Indexed by reply code. Code 5 yields "code 5 (connection refused)"; codes from 9 up are
  // reported by number alone.
  static constexpr std::string_view meanings[] = {"",
                                                  "general SOCKS server failure",
                                                  "connection not allowed by ruleset",
                                                  "network unreachable",
                                                  "host unreachable",
                                                  "connection refused",
                                                  "TTL expired",
                                                  "command not supported",
                                                  "address type not supported"};
  std::string text = "SOCKS5 proxy refused: code " + std::to_string(code);
  if (code < std::size(meanings)) text += " (" + std::string(meanings[code]) + ")";
  return text;
}

}  // namespace

void httpConnectHandshake(int socket, const std::string& host, std::int64_t port,
                          const std::optional<std::string>& username,
                          const std::optional<SecretBytes>& password, ProxyDeadline deadline) {
  // A line break or space in the host would end the request line early or add headers of its own.
  if (host.find_first_of("\r\n ") != std::string::npos) throw failure("invalid host name");
  const std::string portText = std::to_string(port);
  // A colon marks an IPv6 literal, which needs brackets to keep its colons apart from the port:
  // "::1" with 443 becomes "[::1]:443".
  const std::string authority =
      host.find(':') != std::string::npos ? "[" + host + "]:" + portText : host + ":" + portText;
  SecretBytes request;
  append(request, "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n");
  if (username) {
    append(request, "Proxy-Authorization: Basic ");
    request.append(basicCredentials(*username, password).view());
    append(request, "\r\n");
  }
  append(request, "\r\n");
  Sockets::writeAll(socket, request.view(), deadline);

  const Bytes header = readHTTPHeader(socket, deadline);
  // The header ends in CR LF CR LF, so a CR is certain to be found, and the first one ends the
  // status line.
  const auto end = std::find(header.begin(), header.end(), std::uint8_t('\r'));
  const std::string statusLine = Text::decodeUTF8(ByteView(header.data(), end - header.begin()));
  const auto pieces = statusPieces(statusLine);
  if (pieces.size() < 2 || !pieces[0].starts_with("HTTP/1.") || !isDecimal(pieces[1])) {
    throw failure("bad proxy reply");
  }
  const int status = std::stoi(pieces[1]);
  if (status >= 200 && status <= 299) return;
  if (status == 407) {
    throw failure(username ? "proxy authentication required: the proxy refused the user name and password"
                           : "proxy authentication required");
  }
  throw failure("proxy refused: " + statusLine);
}

void socks5ClientHandshake(int socket, const std::string& host, std::int64_t port,
                           const std::optional<std::string>& username,
                           const std::optional<SecretBytes>& password, ProxyDeadline deadline) {
  // Version, number of methods, then the methods: 0x00 is no authentication and 0x02 is username
  // and password. The second is offered only when there is a username.
  const Bytes greeting = username ? Bytes{0x05, 0x02, 0x00, 0x02} : Bytes{0x05, 0x01, 0x00};
  Sockets::writeAll(socket, greeting, deadline);
  const Bytes choice = Sockets::readExactly(socket, 2, deadline);
  if (choice[0] != 0x05) throw failure("proxy is not SOCKS5");
  // A proxy that picks 0x02 without having been offered it falls through to the unsupported method
  // failure.
  if (choice[1] == 0x02 && username) {
    const SecretBytes secret = password.value_or(SecretBytes());
    // Each length travels in a single byte, so 255 is the most the message can express. A missing
    // password is sent as length 0.
    if (username->size() > 255 || secret.size() > 255) throw failure("SOCKS5 credentials too long");
    SecretBytes message;
    const std::uint8_t userLength = static_cast<std::uint8_t>(username->size());
    const std::uint8_t passwordLength = static_cast<std::uint8_t>(secret.size());
    const std::uint8_t version = 0x01;
    message.append(ByteView(&version, 1));
    message.append(ByteView(&userLength, 1));
    append(message, *username);
    message.append(ByteView(&passwordLength, 1));
    message.append(secret.view());
    Sockets::writeAll(socket, message.view(), deadline);
    if (Sockets::readExactly(socket, 2, deadline)[1] != 0x00) {
      throw failure("SOCKS5 proxy rejected the credentials");
    }
  } else if (choice[1] != 0x00) {
    throw failure("SOCKS5 proxy requires an unsupported authentication method");
  }

  Bytes request{0x05, 0x01, 0x00};
  // Address literals go out as raw bytes. Anything else is sent as a name, left for the proxy to
  // resolve.
  if (auto v4 = parseIPAddress(host, AF_INET)) {
    request.push_back(0x01);
    appendBytes(request, *v4);
  } else if (auto v6 = parseIPAddress(host, AF_INET6)) {
    request.push_back(0x04);
    appendBytes(request, *v6);
  } else {
    if (host.empty() || host.size() > 255) throw failure("host name too long");
    request.push_back(0x03);
    request.push_back(static_cast<std::uint8_t>(host.size()));
    appendBytes(request, bytesFromString(host));
  }
  // High byte first: port 443 goes out as 0x01 0xBB.
  request.push_back(static_cast<std::uint8_t>((port >> 8) & 0xFF));
  request.push_back(static_cast<std::uint8_t>(port & 0xFF));
  Sockets::writeAll(socket, request, deadline);

  const Bytes reply = Sockets::readExactly(socket, 4, deadline);
  if (reply[0] != 0x05) throw failure("bad SOCKS5 reply");
  if (reply[1] != 0x00) throw failure(socks5Refusal(reply[1]));
  // The bound address is of no use here but must be consumed, or it would be taken for tunnel
  // data. The sizes include the two port bytes: 4 + 2, name length + 2, and 16 + 2.
  switch (reply[3]) {
    case 0x01:
      Sockets::readExactly(socket, 6, deadline);
      break;
    case 0x03:
      Sockets::readExactly(socket, Sockets::readExactly(socket, 1, deadline)[0] + 2u, deadline);
      break;
    case 0x04:
      Sockets::readExactly(socket, 18, deadline);
      break;
    default:
      throw failure("bad SOCKS5 reply address");
  }
}

}  // namespace cvl
