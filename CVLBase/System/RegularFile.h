#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Core/Error.h"

namespace cvl {

class RegularFileError : public Error {
 public:
  enum class Case { notRegularFile, tooLarge, readFailed };

  static RegularFileError notRegularFile() {
    return RegularFileError(Case::notRegularFile, "notRegularFile");
  }
  static RegularFileError tooLarge(std::int64_t limit) {
    return RegularFileError(Case::tooLarge, "tooLarge(limit: " + std::to_string(limit) + ")");
  }
  static RegularFileError readFailed(int code) {
    return RegularFileError(Case::readFailed, "readFailed(errno " + std::to_string(code) + ")");
  }

  Case errorCase() const { return case_; }

 private:
  RegularFileError(Case errorCase, std::string description)
      : Error(std::move(description)), case_(errorCase) {}
  Case case_;
};

// The whole content of a regular file of at most `maxBytes` bytes. A FIFO, socket or device
// file is refused without being read (opening never waits for a writer), and so is a file that
// is or grows larger than the limit. Blocking: call it off the main thread.
Bytes readRegularFile(const std::filesystem::path& path, std::int64_t maxBytes);

// Writes all of `content` to the descriptor and syncs it: 0, or the errno of the step that
// failed (ENOSPC for a write that takes nothing).
int writeAllAndSync(int descriptor, std::string_view content);

// Replaces the file with `content` as a whole: a temporary file beside it (0600, never through
// a link), synced, then renamed over it. False when any step fails, with errno telling why; the
// old file then stays.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view content);

}  // namespace cvl
