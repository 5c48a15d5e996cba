#pragma once

#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <string>

#include "CVLBase/Core/Bytes.h"

namespace cvl {

// Theme files leaving and entering the application: the bytes of one file, the file types the
// import offers and the guarded read of a picked file.
struct ThemeDocument {
  static constexpr std::int64_t importLimit = 524288;
  static constexpr const char* fileExtension = ".corvel-theme";

  Bytes data;

  // The bundle identifier followed by ".theme".
  static std::string themeContentType();
  // File dialog filters: the app's theme files first, JSON last.
  static QStringList importContentTypes();
  // Regular files of at most 512 KiB; throws ThemeImportError (notAProfile, tooLarge) or the
  // file's read error.
  static Bytes readImportFile(const std::filesystem::path& path);
  // Replaces the file with the bytes as they are; false when that failed.
  bool write(const std::filesystem::path& path) const;
};

}  // namespace cvl
