#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
  // Those of the named blobs that may have changed since describe() or list() last said what
  // they are: all of them where the store cannot tell.
  virtual std::vector<std::string> changedOf(const std::vector<std::string_view>& names) {
    return {names.begin(), names.end()};
  }
  // A count that moves whenever the store may have seen a blob change, where it can tell: while
  // it stays, changedOf() names nothing it did not name before.
  virtual std::optional<std::uint64_t> changeCount() { return std::nullopt; }
};

}  // namespace cvl
