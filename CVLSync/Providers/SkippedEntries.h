#pragma once

#include <string>
#include <string_view>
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

  // The transport messages of a store whose "index" it passed over, as no regular file or as
  // larger than any blob: the vault's index is there but cannot be read, so nothing is synced.
  static constexpr std::string_view indexPassedOverText = "the index is not a regular file";
  static constexpr std::string_view indexTooLargeText = "the index is larger than 32 MiB";

  virtual ~SkippedEntries() = default;
  // The entries passed over that are still there, sorted by name.
  virtual std::vector<Entry> skippedEntries() = 0;
};

}  // namespace cvl
