#include "CVLTerminal/Themes/ThemeText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace cvl {

namespace {

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool isWhitespaceOrNewline(UChar32 c) {
  return c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029 ||
         u_charType(c) == U_SPACE_SEPARATOR;
}

// Calls `visit` with the end offset of each grapheme cluster until it returns false.
template <class Visit>
void forEachCharacterEnd(const icu::UnicodeString& text, Visit visit) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> breaks(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) {
    for (std::int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
      if (!visit(text.moveIndex32(i, 1))) return;
    }
    return;
  }
  breaks->setText(text);
  breaks->first();
  for (std::int32_t end = breaks->next(); end != icu::BreakIterator::DONE; end = breaks->next()) {
    if (!visit(end)) return;
  }
}

}  // namespace

std::size_t ThemeText::characterCount(std::string_view text) {
  std::size_t count = 0;
  forEachCharacterEnd(unicode(text), [&](std::int32_t) {
    ++count;
    return true;
  });
  return count;
}

std::string ThemeText::strippingControlCharacters(std::string_view text) {
  const icu::UnicodeString source = unicode(text);
  icu::UnicodeString kept;
  for (std::int32_t i = 0; i < source.length(); i = source.moveIndex32(i, 1)) {
    const UChar32 c = source.char32At(i);
    const auto type = u_charType(c);
    if (type != U_CONTROL_CHAR && type != U_FORMAT_CHAR) kept.append(c);
  }
  return utf8(kept);
}

std::string ThemeText::trimmingWhitespaceAndNewlines(std::string_view text) {
  const icu::UnicodeString source = unicode(text);
  std::int32_t start = 0;
  std::int32_t end = source.length();
  while (start < end && isWhitespaceOrNewline(source.char32At(start))) start = source.moveIndex32(start, 1);
  while (end > start) {
    const std::int32_t previous = source.moveIndex32(end, -1);
    if (!isWhitespaceOrNewline(source.char32At(previous))) break;
    end = previous;
  }
  return utf8(icu::UnicodeString(source, start, end - start));
}

std::string ThemeText::prefix(std::string_view text, std::size_t characters) {
  const icu::UnicodeString source = unicode(text);
  std::int32_t cut = 0;
  std::size_t taken = 0;
  forEachCharacterEnd(source, [&](std::int32_t end) {
    if (taken == characters) return false;
    ++taken;
    cut = end;
    return true;
  });
  return utf8(icu::UnicodeString(source, 0, cut));
}

std::string ThemeText::cleanedName(std::string_view text) {
  return prefix(trimmingWhitespaceAndNewlines(strippingControlCharacters(text)), maxNameCharacters);
}

}  // namespace cvl
