/*
 * Maps theme file formats to their extensions and back, with forFileName() lowering the case first
 * because fromRawValue() compares exactly.
 */
#include "CVLTerminal/Themes/ThemeFileFormat.h"

#include <cctype>
#include <string>

namespace cvl {

std::string_view ThemeFileFormats::rawValue(ThemeFileFormat format) {
  switch (format) {
    case ThemeFileFormat::terminalApp:
      return "terminal";
    case ThemeFileFormat::iTerm2:
      return "itermcolors";
    case ThemeFileFormat::corvel:
      return "corvel-theme";
  }
  return {};
}

std::optional<ThemeFileFormat> ThemeFileFormats::fromRawValue(std::string_view value) {
  for (auto format : allCases) {
    if (rawValue(format) == value) return format;
  }
  return std::nullopt;
}

std::string_view ThemeFileFormats::pathExtension(std::string_view fileName) {
  const auto dot = fileName.rfind('.');
  // ".terminal" alone is a name without an extension; "a.b.terminal" gives "terminal".
  if (dot == std::string_view::npos || dot == 0) return {};
  return fileName.substr(dot + 1);
}

std::optional<ThemeFileFormat> ThemeFileFormats::forFileName(std::string_view fileName) {
  std::string extension(pathExtension(fileName));
  // std::tolower is undefined for negative values, which bytes of non-ASCII names can be as plain
  // char, hence the unsigned cast.
  for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return fromRawValue(extension);
}

}  // namespace cvl
