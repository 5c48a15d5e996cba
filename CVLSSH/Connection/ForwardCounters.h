#pragma once

#include <mutex>

#include "CVLSSH/Transport/SSHForward.h"

namespace cvl {

// The traffic figures shared by a forward and its bridges; read from any thread.
class ForwardCounters {
 public:
  template <class Change>
  void update(Change&& change) {
    std::lock_guard guard(lock_);
    change(stats_);
  }

  SSHForwardStats stats() const {
    std::lock_guard guard(lock_);
    return stats_;
  }

 private:
  mutable std::mutex lock_;
  SSHForwardStats stats_;
};

}  // namespace cvl
