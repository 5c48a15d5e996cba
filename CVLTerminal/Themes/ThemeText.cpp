/*
 * Drops control scalars first, then trims, then cuts, so whitespace laid bare by a removal is
 * trimmed too and removed characters do not count toward the limit.
 */
#include "CVLTerminal/Themes/ThemeText.h"

#include "CVLBase/Text/Text.h"

namespace cvl {

std::string ThemeText::cleanedName(std::string_view text) {
  std::string kept;
  for (char32_t scalar : Text::scalars(text)) {
    if (!Text::isControlCharacter(scalar)) Text::appendScalar(kept, scalar);
  }
  return Text::prefixCharacters(Text::trimmingWhitespaceAndNewlines(kept), maxNameCharacters);
}

}  // namespace cvl
