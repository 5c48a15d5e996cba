/*
 * Turns stored script text into the bytes sent as typing, and tests text for control characters;
 * the first works byte by byte, the second on decoded scalars.
 */
#include "CVLCore/Remote/SnippetText.h"

#include <algorithm>

#include "CVLBase/Text/Text.h"

namespace cvl::SnippetText {

std::string terminalInput(std::string_view text) {
  std::string input;
  input.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The pair counts as one key press: "a\r\nb" becomes "a\rb\r", with no blank line entered
    // between.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      input += '\r';
      ++i;
    } else if (text[i] == '\n') {
      input += '\r';
    } else {
      input += text[i];
    }
  }
  // The empty test must come first, since back() needs a character; empty text thus gives a lone
  // CR.
  if (input.empty() || input.back() != '\r') input += '\r';
  return input;
}

bool isControlScalar(char32_t scalar) { return scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F); }

bool containsControlCharacters(std::string_view text) {
  auto scalars = Text::scalars(text);
  return std::any_of(scalars.begin(), scalars.end(), [](char32_t scalar) {
    return isControlScalar(scalar) && scalar != '\t' && scalar != '\n' && scalar != '\r';
  });
}

}  // namespace cvl::SnippetText
