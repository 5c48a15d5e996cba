#pragma once

#include <string>
#include <vector>

#include "CVLSync/Providers/SyncProvider.h"

namespace cvl {

// A store that can make a batch of new blobs durable in one step. A blob written with
// writeUnflushed reads back at once, but may be lost in a crash until flush of its name
// returns; nothing may refer to it before then.
class BatchFlushing {
 public:
  virtual ~BatchFlushing() = default;
  // As SyncProvider::write, durability left to flush.
  virtual std::string writeUnflushed(const std::string& name, ByteView data,
                                     const WriteCondition& condition) = 0;
  // Makes the named blobs durable under their names; throws when one of them is gone.
  virtual void flush(const std::vector<std::string>& names) = 0;
};

}  // namespace cvl
