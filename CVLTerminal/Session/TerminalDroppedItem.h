#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CVLBase/Core/Bytes.h"
#include "CVLBase/Date/Date.h"

class QMimeData;

namespace cvl {

// What a drop or paste onto a terminal carries: a regular file, or in-memory content.
struct TerminalDroppedItem {
  enum class Case { file, data };

  Case kind = Case::file;
  std::string path;  // `file`: the local path of the file URL
  bool isTemporary = false;
  Bytes bytes;                // `data`
  std::string suggestedName;  // `data`

  static TerminalDroppedItem file(std::string path, bool isTemporary) {
    return {Case::file, std::move(path), isTemporary, {}, {}};
  }
  static TerminalDroppedItem data(Bytes bytes, std::string suggestedName) {
    return {Case::data, {}, false, std::move(bytes), std::move(suggestedName)};
  }

  std::string displayName() const;

  // Files (regular ones only) or a pasted image, or none when the pasteboard holds nothing
  // this takes; text on the pasteboard wins over an image.
  static std::optional<std::vector<TerminalDroppedItem>> read(const QMimeData& pasteboard);

  // prefix-yyyyMMdd-HHmmss[.extension] in the local time zone.
  static std::string timestampedName(const std::string& prefix, const std::string& extension, Date date);

  // A new, empty folder for pasted data: <private temporary folder>/CorvelSSH-Paste/<UUID>, each
  // level owner-only. Throws when it cannot be made or a level is not ours.
  static std::string makePasteDirectory();
  // Writes bytes as a new owner-only file `name` (its last path component) in `directory`;
  // returns the file's path. Throws when it exists already or cannot be written.
  static std::string writePasteFile(const std::string& directory, const std::string& name, ByteView bytes);

  bool operator==(const TerminalDroppedItem& other) const;
};

}  // namespace cvl
