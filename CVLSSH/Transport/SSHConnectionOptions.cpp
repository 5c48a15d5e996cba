/*
 * Builds connection options with their lower limits applied, and hashes them over the fields that
 * equality compares.
 */
#include "CVLSSH/Transport/SSHConnectionOptions.h"

#include <algorithm>

#include "CVLBase/Core/HashCombine.h"

namespace cvl {

SSHConnectionOptions SSHConnectionOptions::make(SSHAlgorithmPolicy algorithms,
                                                std::optional<double> keepaliveInterval,
                                                std::int64_t keepaliveMaxMissed,
                                                std::int64_t shellOutputBufferLimit) {
  // Low values are raised, not refused: a keepaliveMaxMissed of 0 becomes 1 and a buffer limit of
  // 1000 becomes 65536, while 100000 stays. keepaliveInterval passes through unchanged.
  return {std::move(algorithms), keepaliveInterval, std::max<std::int64_t>(keepaliveMaxMissed, 1),
          std::max(shellOutputBufferLimit, minimumShellOutputBufferLimit)};
}

}  // namespace cvl

std::size_t std::hash<cvl::SSHConnectionOptions>::operator()(
    const cvl::SSHConnectionOptions& value) const noexcept {
  std::size_t seed = 0;
  cvl::hashCombine(seed, value.algorithms);
  // Hashing the presence flag separates an absent interval from one of 0.0.
  cvl::hashCombine(seed, value.keepaliveInterval.has_value());
  // 0.0 and -0.0 compare equal, so they must hash alike.
  if (value.keepaliveInterval) cvl::hashCombine(seed, *value.keepaliveInterval + 0.0);
  cvl::hashCombine(seed, value.keepaliveMaxMissed);
  cvl::hashCombine(seed, value.shellOutputBufferLimit);
  return seed;
}
