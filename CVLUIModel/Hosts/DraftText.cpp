/*
 * Trims and checks typed text and converts optional values to and from editor text, where an empty
 * text stands for no value.
 */
#include "CVLUIModel/Hosts/DraftText.h"

#include "CVLBase/Text/Text.h"

namespace cvl::DraftText {

std::string trimmed(std::string_view text) { return Text::trimmingWhitespaceAndNewlines(text); }

std::string spaceTrimmed(std::string_view text) { return Text::trimmingWhitespace(text); }

bool containsWhitespace(std::string_view text) {
  for (char32_t scalar : Text::scalars(text)) {
    if (Text::isWhitespaceOrNewline(scalar) || Text::hasProperty(scalar, Text::ScalarProperty::whiteSpace))
      return true;
  }
  return false;
}

bool isUnusableAddress(std::string_view trimmedText, std::size_t limit) {
  // The limit counts characters, not bytes, and is itself refused: with 256, a text of 255
  // characters passes and one of 256 does not.
  return trimmedText.empty() || containsWhitespace(trimmedText) || Text::characterCount(trimmedText) >= limit;
}

std::string numberText(const std::optional<std::int64_t>& number) {
  return number ? std::to_string(*number) : std::string();
}

std::string orEmpty(const std::optional<std::string>& text) { return text.value_or(std::string()); }

std::optional<std::string> nonEmpty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace cvl::DraftText
