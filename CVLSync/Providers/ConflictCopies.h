#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// A store that an outside tool keeps in step with copies on other machines (a folder that
// Syncthing, Nextcloud or Dropbox synchronises): a blob may be replaced by another machine's
// version, blobs arrive late and in any order, and where two machines changed one blob the tool
// keeps the version it did not choose beside it as a conflict copy, under a name of its own.
class ConflictCopies {
 public:
  struct Copy {
    // The copy's name as the tool made it.
    std::string name;
    // The blob it is a version of.
    std::string original;
    bool operator==(const Copy&) const = default;
  };

  virtual ~ConflictCopies() = default;
  // False for a store whose blobs only its own writers change.
  virtual bool keptInStepByOutsideTools() const = 0;
  virtual std::vector<Copy> listConflictCopies() = 0;
  // None when the copy is gone.
  virtual std::optional<Bytes> readConflictCopy(const std::string& name) = 0;
  // Removing a missing copy succeeds.
  virtual void removeConflictCopy(const std::string& name) = 0;

  // The blob a conflict copy's name stands for, in the naming of Syncthing
  // ("index.sync-conflict-20250101-120000-ABCDEFG") or of Nextcloud and Dropbox
  // ("index (conflicted copy 2025-01-01 120000)", "index (Ann's conflicted copy 2025-01-01)");
  // none for any other name or one whose blob name would not be valid.
  static std::optional<std::string> originalName(const std::string& name);
};

}  // namespace cvl
