#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "CVLSSH/Telnet/TelnetByteStream.h"

namespace cvl {

// The TCP connection of a Telnet shell.
class NWTelnetStream final : public TelnetByteStream {
 public:
  static constexpr std::size_t receiveSize = 65536;

  // How long a send waits for the server to take more bytes, as an SSH hop's operations do.
  static constexpr double defaultSendTimeout = 30;

  // Connects within the whole seconds of `timeout`; throws SSHError::connectionFailed with
  // "invalid address", "timed out", "cancelled" (on a stop request) or the system's text.
  static std::unique_ptr<NWTelnetStream> connect(const std::string& host, std::int64_t port, double timeout,
                                                 std::stop_token stop = {},
                                                 double sendTimeout = defaultSendTimeout);

  // Takes a connected non-blocking socket.
  explicit NWTelnetStream(int fd, double sendTimeout = defaultSendTimeout);
  ~NWTelnetStream() override;
  NWTelnetStream(const NWTelnetStream&) = delete;
  NWTelnetStream& operator=(const NWTelnetStream&) = delete;

  // A server that takes nothing for `sendTimeout` fails the send with SSHError::operationTimedOut.
  void send(ByteView bytes) override;
  std::optional<Bytes> receive() override;
  void close() override;

 private:
  // Waits until `fd_` has `events` or the stream is closed; false when closed or, given one,
  // at the deadline.
  bool waitFor(short events,
               std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) const;

  const int fd_;
  const std::chrono::steady_clock::duration sendTimeout_;
  const int wakeFd_;
  std::atomic<bool> closed_ = false;
};

}  // namespace cvl
