#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "CVLSSH/Transport/SSHAlgorithmPolicy.h"
#include "CVLSSH/Transport/ShellOutputBuffer.h"

namespace cvl {

// What a caller tunes per hop. Build it with `make` (or the defaults) so the clamps hold.
struct SSHConnectionOptions {
  SSHAlgorithmPolicy algorithms = SSHAlgorithmPolicy::modern();
  // Seconds between keepalive probes; absent or not positive: no keepalive.
  std::optional<double> keepaliveInterval = 30;
  // Unanswered keepalive ticks tolerated while readers wait; at least 1.
  std::int64_t keepaliveMaxMissed = 3;
  // Byte limit of a shell's output buffer; at least 65536.
  std::int64_t shellOutputBufferLimit = ShellOutputBuffer::defaultLimit;

  static constexpr std::int64_t minimumShellOutputBufferLimit = 65536;

  // Clamps keepaliveMaxMissed to at least 1 and shellOutputBufferLimit to at least 65536.
  static SSHConnectionOptions make(SSHAlgorithmPolicy algorithms, std::optional<double> keepaliveInterval,
                                   std::int64_t keepaliveMaxMissed, std::int64_t shellOutputBufferLimit);

  bool operator==(const SSHConnectionOptions&) const = default;
};

}  // namespace cvl

template <>
struct std::hash<cvl::SSHConnectionOptions> {
  std::size_t operator()(const cvl::SSHConnectionOptions& value) const noexcept;
};
