#pragma once

#include <cstdint>

#include "CVLSSH/Transport/SSHForward.h"

namespace cvl {

// One running port forward. `boundPort`, `stats` and `isActive` may be read from any thread.
class SSHPortForward {
 public:
  virtual ~SSHPortForward() = default;

  virtual std::int64_t boundPort() const = 0;
  virtual SSHForwardStats stats() const = 0;
  virtual bool isActive() const = 0;
  // Returns once the forward has stopped; never fails.
  virtual void stop() = 0;
};

}  // namespace cvl
