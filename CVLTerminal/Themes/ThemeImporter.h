#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "CVLBase/Core/Bytes.h"
#include "CVLTerminal/Themes/PropertyList.h"
#include "CVLTerminal/Themes/TerminalTheme.h"
#include "CVLTerminal/Themes/ThemeFileFormat.h"

namespace cvl {

// Imports a theme file: our own ".corvel-theme", Terminal.app ".terminal" profiles and iTerm2
// ".itermcolors" presets. Every failure is one ThemeImportError.
struct ThemeImporter {
  static constexpr std::size_t maxFileBytes = 524288;
  static constexpr std::string_view fallbackThemeName = "Imported";

  // `fileName` is the last path component; its extension picks the reader, else the content does.
  static TerminalTheme importTheme(ByteView data, const std::string& fileName);
  // `empty` or `tooLarge`.
  static void checkSize(ByteView data);
  // The file name without its last extension, cleaned; "Imported" when nothing is left.
  static std::string fallbackName(const std::string& fileName);
  static ThemeFileFormat detectFormat(ByteView data);
  // The top-level dictionary; `notAPropertyList` or `notAProfile`.
  static PropertyListValue::Dictionary readPropertyList(ByteView data);
  static TerminalTheme importITermColors(ByteView data, const std::string& name);
};

}  // namespace cvl
