#pragma once

#include <atomic>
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

  // Connects within the whole seconds of `timeout`; throws SSHError::connectionFailed with
  // "invalid address", "timed out", "cancelled" (on a stop request) or the system's text.
  static std::unique_ptr<NWTelnetStream> connect(const std::string& host, std::int64_t port, double timeout,
                                                 std::stop_token stop = {});

  // Takes a connected non-blocking socket.
  explicit NWTelnetStream(int fd);
  ~NWTelnetStream() override;
  NWTelnetStream(const NWTelnetStream&) = delete;
  NWTelnetStream& operator=(const NWTelnetStream&) = delete;

  void send(ByteView bytes) override;
  std::optional<Bytes> receive() override;
  void close() override;

 private:
  // Waits until `fd_` has `events` or the stream is closed; false when closed.
  bool waitFor(short events) const;

  const int fd_;
  const int wakeFd_;
  std::atomic<bool> closed_ = false;
};

}  // namespace cvl
