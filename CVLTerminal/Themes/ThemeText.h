#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cvl {

// The rule theme names and font names go through.
struct ThemeText {
  static constexpr std::size_t maxNameCharacters = 128;

  // Control and format characters removed, trimmed, cut to 128 characters.
  static std::string cleanedName(std::string_view text);
};

}  // namespace cvl
