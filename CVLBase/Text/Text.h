#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CVLBase/Core/Bytes.h"

// Text is UTF-8 in std::string. A "character" is a user-perceived character (an extended
// grapheme cluster: "\r\n", e + U+0301, a flag and a ZWJ emoji family are one each).
// Functions taking text expect valid UTF-8; ill-formed bytes read as U+FFFD.
namespace cvl::Text {

// --- UTF-8 ---

bool isValidUTF8(ByteView bytes);
bool isValidUTF8(std::string_view text);
// Every ill-formed sequence (maximal subpart) becomes U+FFFD; never fails.
std::string decodeUTF8(ByteView bytes);
std::string decodeUTF8(std::string_view bytes);
// No value when the bytes are not well-formed UTF-8.
std::optional<std::string> decodeUTF8Strict(ByteView bytes);

// --- Unicode scalars ---

std::vector<char32_t> scalars(std::string_view text);
// U+FFFD for the empty text.
char32_t firstScalar(std::string_view text);
// Appends the UTF-8 form; surrogates and values above U+10FFFF append U+FFFD.
void appendScalar(std::string& text, char32_t scalar);

// Foundation's whitespaces: general category Zs and the tab.
bool isWhitespace(char32_t scalar);
// U+000A to U+000D, U+0085, U+2028 and U+2029.
bool isNewline(char32_t scalar);
bool isWhitespaceOrNewline(char32_t scalar);
// Foundation's controlCharacters: general categories Cc and Cf.
bool isControlCharacter(char32_t scalar);

enum class ScalarProperty {
  whiteSpace,  // the White_Space property
  alphabetic,
  letter,  // general category L
  lowercase,
  uppercase,
  cased,
  numeric,  // any numeric type (digits, Roman numerals, fractions …)
  mark,     // general category M
  control,  // general category Cc only
};
bool hasProperty(char32_t scalar, ScalarProperty property);
// The integer a one-scalar character stands for (digits of any script, numeric symbols
// such as U+2163); none for other characters and for fractions.
std::optional<long long> wholeNumberValue(std::string_view character);

// --- Characters ---

std::size_t characterCount(std::string_view text);
std::vector<std::string> characters(std::string_view text);
// The first / last `count` characters (the whole text when it has fewer).
std::string prefixCharacters(std::string_view text, std::size_t count);
std::string suffixCharacters(std::string_view text, std::size_t count);
// Without the first `count` characters (empty when it has fewer).
std::string dropFirstCharacters(std::string_view text, std::size_t count);

// --- Numbers ---

// An optional "+" or "-", then ASCII digits only; none for anything else or on overflow.
std::optional<std::int64_t> decimalInteger(std::string_view text);

// --- Trimming (by scalars at both ends) ---

std::string trimmingWhitespace(std::string_view text);
std::string trimmingWhitespaceAndNewlines(std::string_view text);

// --- Case (full Unicode mapping, root locale) ---

std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
// Equal after full case folding, canonically equivalent forms counting as equal; no locale.
bool caseInsensitiveEquals(std::string_view a, std::string_view b);

// --- Canonical equivalence ---

// Normalization form C.
std::string canonicallyComposed(std::string_view text);
bool canonicallyEqual(std::string_view a, std::string_view b);
// Code-point order of the canonically composed texts: <0, 0 or >0.
int canonicalCompare(std::string_view a, std::string_view b);
// Whole characters compared under canonical equivalence.
bool hasPrefix(std::string_view text, std::string_view prefix);
bool hasSuffix(std::string_view text, std::string_view suffix);

// --- Folding and searching without locale ---

// Case folded and nonspacing marks removed, in normalization form C.
std::string foldedIgnoringCaseAndDiacritics(std::string_view text);
// Substring test on the folded forms; an empty query is contained in every text.
bool containsIgnoringCaseAndDiacritics(std::string_view text, std::string_view query);

// --- Localized (the user's current locale; the C and POSIX locales collate as the root locale) ---

// The file browser's name order: case ignored, accents count, digit runs by value. <0, 0 or >0.
int localizedStandardCompare(std::string_view a, std::string_view b);
// Case ignored, accents count. <0, 0 or >0.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);
// Substring tests under the locale's collation; as in Foundation, an empty
// query is contained in no text.
bool localizedCaseInsensitiveContains(std::string_view text, std::string_view query);
// Case and accents ignored.
bool localizedStandardContains(std::string_view text, std::string_view query);

}  // namespace cvl::Text
