#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// One text saved as a plain-text file and read back. Neither direction fails: ill-formed
// UTF-8 reads as U+FFFD, line endings are kept as they are.
struct PlainTextDocument {
  std::string text;

  // The one content type, shared.
  static const std::vector<std::string>& readableContentTypes();
  // The contents of a regular file; none (a folder, say) reads as empty text.
  static PlainTextDocument read(const std::optional<Bytes>& contents);
  // Reads the path's regular-file contents, at most `maxBytes`; anything else reads as empty text.
  static PlainTextDocument readFile(const std::filesystem::path& path, std::int64_t maxBytes = 16 << 20);
  // The UTF-8 bytes, without a byte-order mark.
  Bytes contents() const { return Bytes(text.begin(), text.end()); }
  // Replaces the file whole. Throws std::system_error naming the file when it cannot be
  // written; the old file then stays.
  void writeFile(const std::filesystem::path& path) const;
};

}  // namespace cvl
