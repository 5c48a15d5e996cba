#pragma once

#include <string>
#include <vector>

namespace cvl {

// A store over a folder that others write into: an entry named like a blob that cannot be one
// (no regular file, or larger than any blob) is passed over instead of read, and the store
// says which it passed over.
class SkippedEntries {
 public:
  struct Entry {
    enum class Reason { notRegularFile, tooLarge };
    std::string name;
    Reason reason = Reason::notRegularFile;
    bool operator==(const Entry&) const = default;
  };

  virtual ~SkippedEntries() = default;
  // The entries passed over that are still there, sorted by name.
  virtual std::vector<Entry> skippedEntries() = 0;
};

}  // namespace cvl
