#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cvl {

// The text rules theme names and font names go through. "Characters" are grapheme clusters;
// invalid UTF-8 reads as U+FFFD.
struct ThemeText {
  static constexpr std::size_t maxNameCharacters = 128;

  static std::size_t characterCount(std::string_view text);
  // Without the scalars of general categories Cc and Cf.
  static std::string strippingControlCharacters(std::string_view text);
  // Without leading and trailing whitespace and newlines (Zs, tab, U+000A-U+000D, U+0085, U+2028, U+2029).
  static std::string trimmingWhitespaceAndNewlines(std::string_view text);
  static std::string prefix(std::string_view text, std::size_t characters);
  // Control characters removed, trimmed, cut to 128 characters.
  static std::string cleanedName(std::string_view text);
};

}  // namespace cvl
