#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "CVLBase/Core/Bytes.h"
#include "CVLTerminal/Themes/TerminalTheme.h"

namespace cvl {

// Our own theme file: UTF-8 JSON {"format": "corvel-theme", "version": 1, "theme": {…}}, written
// indented with sorted keys.
struct CorvelThemeFile {
  static constexpr std::string_view format = "corvel-theme";
  static constexpr std::int64_t version = 1;
  // Deeper nesting than this is refused before parsing.
  static constexpr std::size_t maxJSONDepth = 32;

  struct Header {
    std::string format;
    std::int64_t version;
  };

  // The theme as it is (no clean-up); throws the JSON library's error for text that is not UTF-8.
  static Bytes encode(const TerminalTheme& theme);
  // Throws ThemeImportError.
  static TerminalTheme decode(ByteView data);
};

}  // namespace cvl
