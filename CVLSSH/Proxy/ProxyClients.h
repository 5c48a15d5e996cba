#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "CVLBase/Core/SecretBytes.h"

namespace cvl {

// The client handshakes that ask a proxy, over an already connected socket, for a tunnel to
// host:port. They read nothing beyond the proxy's answer, never close the socket, and fail
// with SSHError::connectionFailed.
using ProxyDeadline = std::chrono::steady_clock::time_point;

// HTTP CONNECT, with Basic proxy authorisation when a username is given.
void httpConnectHandshake(int socket, const std::string& host, std::int64_t port,
                          const std::optional<std::string>& username,
                          const std::optional<SecretBytes>& password, ProxyDeadline deadline);
// SOCKS5 (RFC 1928), with the username/password method (RFC 1929) when a username is given.
void socks5ClientHandshake(int socket, const std::string& host, std::int64_t port,
                           const std::optional<std::string>& username,
                           const std::optional<SecretBytes>& password, ProxyDeadline deadline);

}  // namespace cvl
