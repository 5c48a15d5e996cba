#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace cvl {

// The theme file kinds, named by their extension.
enum class ThemeFileFormat { terminalApp, iTerm2, corvel };

struct ThemeFileFormats {
  static constexpr std::array<ThemeFileFormat, 3> allCases{ThemeFileFormat::terminalApp,
                                                           ThemeFileFormat::iTerm2, ThemeFileFormat::corvel};

  // "terminal", "itermcolors", "corvel-theme".
  static std::string_view rawValue(ThemeFileFormat format);
  static std::optional<ThemeFileFormat> fromRawValue(std::string_view value);
  // The format named by the file name's extension, compared without regard to case.
  static std::optional<ThemeFileFormat> forFileName(std::string_view fileName);
  // The extension after the last dot of the name; empty when there is none (a leading dot does not count).
  static std::string_view pathExtension(std::string_view fileName);
};

}  // namespace cvl
