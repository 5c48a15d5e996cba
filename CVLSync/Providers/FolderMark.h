#pragma once

#include <string>
#include <string_view>

namespace cvl {

// A store in a folder that can be missing for a while, as one on a drive that is not mounted: a
// mark the store keeps in the folder tells the folder of the synced data from an empty folder
// standing in its place, which is never read as synced data that was deleted.
class FolderMark {
 public:
  // The transport message of a store whose folder lacks its mark, followed by the folder's path:
  // nothing was read or written there.
  static constexpr std::string_view absentText = "the sync folder is not there: ";

  virtual ~FolderMark() = default;
  // Names the folder, so that what was synced through it is told from another folder's.
  virtual std::string markedFolder() const = 0;
  // From now on every operation first finds the mark, marks a folder that holds synced data
  // without one, and otherwise fails with absentText before it touches the folder.
  virtual void requireMark() = 0;
  // Marks the folder, which holds a vault now, and requires the mark from now on.
  virtual void mark() = 0;
};

}  // namespace cvl
