#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace cvl {

// The replies the SOCKS5 server side sends, with their bytes on the wire.
enum class SOCKS5ReplyCode : std::uint8_t {
  succeeded = 0x00,
  generalFailure = 0x01,
  hostUnreachable = 0x04,
  connectionRefused = 0x05,
  commandNotSupported = 0x07,
  addressTypeNotSupported = 0x08,
};

struct SOCKS5Target {
  std::string host;
  std::int64_t port = 0;

  bool operator==(const SOCKS5Target&) const = default;
};

// The server side of RFC 1928 on an accepted socket: no authentication, CONNECT only. It
// answers the method choice and its own refusals; the caller sends the final reply. Fails
// with SSHError::connectionFailed; never closes the socket.
SOCKS5Target socks5ServerHandshake(int socket, std::chrono::steady_clock::time_point deadline);
// Writes one ten-byte reply with bound address 0.0.0.0:0.
void sendSOCKS5Reply(int socket, SOCKS5ReplyCode code, std::chrono::steady_clock::time_point deadline);

}  // namespace cvl
