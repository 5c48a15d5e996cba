#pragma once

#include <string>
#include <vector>

#include "CVLSync/Providers/SyncProvider.h"

namespace cvl {

// A store that can name its blobs for less than describing each of them.
class NameListing {
 public:
  virtual ~NameListing() = default;
  // The names list() gives, in no particular order.
  virtual std::vector<std::string> listNames() = 0;
  // What list() says of each of the named blobs that still exists.
  virtual std::vector<RemoteBlobInfo> describe(const std::vector<std::string>& names) = 0;
};

}  // namespace cvl
