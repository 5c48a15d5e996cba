/*
 * Handles UTF-8 text in two layers: a hand-written decoder feeds validation, the scalar functions
 * and trimming, while ICU supplies character boundaries, normalization, case mapping and
 * collation. The functions that normalize or search go through UTF-16 and convert back where they
 * return text. Break iterators, collators and the ASCII element table are costly to make, so each
 * thread builds its own on first use and keeps it. ICU status codes become thrown errors through
 * check. CaseInsensitiveSearch holds one query for many texts and can rule out a printable ASCII
 * text by its collation elements before running the full ICU search.
 */
#include "CVLBase/Text/Text.h"

#include "CVLBase/Text/CollatedSearch.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/coleitr.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/usetiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "CVLBase/Core/Error.h"
#include "CVLBase/Text/SortKey.h"

namespace cvl::Text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Lies above U+10FFFF, so it cannot collide with a decoded scalar; whoever stores or appends
// scalars has to turn it into kReplacement.
constexpr char32_t kIllFormed = 0xFFFFFFFF;

struct Decoded {
  char32_t scalar;     // kIllFormed for an ill-formed sequence
  std::size_t length;  // bytes consumed: the sequence, or its maximal ill-formed subpart
};

// One step of UTF-8 decoding after the Unicode standard's table of well-formed sequences.
Decoded decodeScalar(const std::uint8_t* bytes, std::size_t available) {
  // Read without a check: the caller must offer at least one byte.
  std::uint8_t lead = bytes[0];
  if (lead < 0x80) return {lead, 1};
  std::size_t length;
  // These bounds apply to the second byte only. A few lead bytes narrow them below, and the loop
  // widens them again for the bytes after it.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  char32_t scalar;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    scalar = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    scalar = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    scalar = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    // Stray continuation bytes (80 to BF), C0 and C1, which could only start overlong forms, and
    // F5 to FF are ill-formed on their own.
    return {kIllFormed, 1};
  }
  for (std::size_t i = 1; i < length; ++i) {
    // Reports only the bytes before the offending one, which is then decoded afresh. E2 82 41
    // gives one ill-formed part of length 2, followed by "A"; a sequence cut off by the end of the
    // input is handled the same way.
    if (i >= available || bytes[i] < low || bytes[i] > high) return {kIllFormed, i};
    // Each continuation byte adds six bits: for E2 82 AC the scalar goes from 0x2 to 0x82 to
    // 0x20AC.
    scalar = (scalar << 6) | (bytes[i] & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {scalar, length};
}

// Ends on any input because a decoding step consumes at least one byte, even when ill-formed. The
// visitor receives kIllFormed as it is and must map it itself.
template <class Visit>
void forEachScalar(ByteView bytes, Visit visit) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    Decoded decoded = decodeScalar(bytes.data() + at, bytes.size() - at);
    visit(decoded.scalar);
    at += decoded.length;
  }
}

ByteView bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// ICU warnings are not failures and pass through; only real error codes throw.
void check(UErrorCode status, const char* what) {
  if (U_FAILURE(status)) throw Error(std::string(what) + ": " + u_errorName(status));
}

// The piece borrows the bytes, so the text must outlive it.
icu::StringPiece piece(std::string_view text) {
  return icu::StringPiece(text.data(), static_cast<int32_t>(text.size()));
}

icu::UnicodeString utf16(std::string_view text) { return icu::UnicodeString::fromUTF8(piece(text)); }

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Byte offsets of the character boundaries of `text`, 0 and text.size() included.
std::vector<std::size_t> characterBoundaries(std::string_view text) {
  // Creating a break iterator is costly; each thread keeps one.
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    check(status, "character break iterator");
    return made;
  }();
  // Starting with 0 means the list is never empty: the empty text gives {0}, and callers can take
  // size() - 1 as the character count without underflow.
  std::vector<std::size_t> boundaries{0};
  if (text.empty()) return boundaries;
  UErrorCode status = U_ZERO_ERROR;
  // Over a UTF-8 UText the iterator reports native indexes, which are byte offsets, so the
  // boundaries need no conversion from UTF-16.
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  check(status, "utext_openUTF8");
  iterator->setText(utext, status);
  if (U_SUCCESS(status)) {
    iterator->first();
    for (int32_t next = iterator->next(); next != icu::BreakIterator::DONE; next = iterator->next()) {
      boundaries.push_back(static_cast<std::size_t>(next));
    }
  }
  // The iterator keeps a shallow clone; it is not read again before the next setText.
  utext_close(utext);
  // Checked only after the close, so that a failed setText does not leak the UText when this
  // throws.
  check(status, "character boundaries");
  return boundaries;
}

// ICU owns the instance and shares it, so it is handed out by reference and must not be deleted.
const icu::Normalizer2& nfc() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  check(status, "NFC normalizer");
  return *normalizer;
}

const icu::Normalizer2& nfd() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFDInstance(status);
  check(status, "NFD normalizer");
  return *normalizer;
}

icu::UnicodeString normalized(const icu::Normalizer2& normalizer, const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out = normalizer.normalize(text, status);
  check(status, "normalize");
  return out;
}

icu::UnicodeString caseFolded(const icu::UnicodeString& text) {
  icu::UnicodeString out(text);
  out.foldCase(U_FOLD_CASE_DEFAULT);
  return out;
}

using Utf8CaseMapping = void (*)(const char*, uint32_t, icu::StringPiece, icu::ByteSink&, icu::Edits*,
                                 UErrorCode&);

std::string caseMapped(Utf8CaseMapping mapping, std::string_view text) {
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale.
  mapping("", 0, piece(text), sink, nullptr, status);
  check(status, "case mapping");
  return out;
}

// string::compare promises only the sign of its result; this reduces it to -1, 0 or 1.
int sign(int value) { return (value > 0) - (value < 0); }

// The C and POSIX locales map to en_US_POSIX, whose collation tells letter case apart at the
// primary level; the root collation keeps the comparisons case-insensitive there.
icu::Locale collationLocale() {
  const icu::Locale& locale = icu::Locale::getDefault();
  return std::string_view(locale.getVariant()) == "POSIX" ? icu::Locale::getRoot() : locale;
}

// The values index the per-thread array in collator(), so another kind needs another slot there.
enum class CollatorKind { standardOrder, caseInsensitive, caseAndAccentInsensitive };

// Collators in the user's locale, one set per thread: string searches take them non-const.
icu::RuleBasedCollator& collator(CollatorKind kind) {
  thread_local std::unique_ptr<icu::Collator> collators[3];
  auto& slot = collators[static_cast<int>(kind)];
  // The locale is read only when a slot is first filled; a thread that already has its collator
  // does not notice a later change of the default locale.
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    slot.reset(icu::Collator::createInstance(collationLocale(), status));
    check(status, "collator");
    // Secondary strength drops the tertiary weights, where case lives; primary strength drops
    // accents too. In the root collation "a" equals "A" under both, but equals "á" only under
    // primary.
    slot->setStrength(kind == CollatorKind::caseAndAccentInsensitive ? icu::Collator::PRIMARY
                                                                     : icu::Collator::SECONDARY);
    // With numeric collation "file2" sorts before "file10"; without it digits compare one by one
    // and "file10" comes first.
    slot->setAttribute(UCOL_NUMERIC_COLLATION, kind == CollatorKind::standardOrder ? UCOL_ON : UCOL_OFF,
                       status);
    // Lets canonically equivalent texts compare equal even when their combining marks stand in an
    // unusual order.
    slot->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
    check(status, "collator attributes");
  }
  // The cast is unchecked and relies on ICU's createInstance returning a rule-based collator.
  return static_cast<icu::RuleBasedCollator&>(*slot);
}

int collate(CollatorKind kind, std::string_view a, std::string_view b) {
  UErrorCode status = U_ZERO_ERROR;
  // Compares the UTF-8 directly, without building UTF-16 copies. The result values are -1, 0 and
  // 1, so the cast below already has the documented sign.
  UCollationResult result = collator(kind).compareUTF8(piece(a), piece(b), status);
  check(status, "collate");
  return static_cast<int>(result);
}

bool collatedContains(CollatorKind kind, std::string_view text, std::string_view query) {
  // StringSearch rejects an empty pattern or an empty text with an error, so both are answered
  // before it is built.
  if (query.empty() || text.empty()) return false;
  UErrorCode status = U_ZERO_ERROR;
  // No break iterator is passed, so a match need not cover whole words.
  icu::StringSearch search(utf16(query), utf16(text), &collator(kind), nullptr, status);
  check(status, "string search");
  int32_t found = search.first(status);
  check(status, "string search");
  return found != USEARCH_DONE;
}

// Whether `wanted` matches the start (or end) of `have`, character by character.
bool endMatches(const std::vector<std::string>& have, const std::vector<std::string>& wanted, bool atEnd) {
  // Also keeps the subtraction below from underflowing. An empty `wanted` passes and matches any
  // text.
  if (wanted.size() > have.size()) return false;
  // With five characters and two wanted at the end, comparison starts at index 3.
  std::size_t offset = atEnd ? have.size() - wanted.size() : 0;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (!canonicallyEqual(have[offset + i], wanted[i])) return false;
  }
  return true;
}

// `trimmed` returns true for the scalars to remove. The front is scanned first and the back only
// down to where the front stopped, so a text of nothing but trimmed scalars yields the empty
// string.
template <class Keep>
std::string trimming(std::string_view text, Keep trimmed) {
  std::size_t start = 0;
  while (start < text.size()) {
    Decoded decoded = decodeScalar(bytesOf(text).data() + start, text.size() - start);
    if (!trimmed(decoded.scalar)) break;
    start += decoded.length;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Step back to the lead byte of the last scalar.
    std::size_t lead = end - 1;
    while (lead > start && (static_cast<std::uint8_t>(text[lead]) & 0xC0) == 0x80 && end - lead < 4) --lead;
    // Decodes just the bytes from the supposed lead to the end. For a trailing U+3000 (E3 80 80)
    // the loop above steps back two bytes, and the decoded length of 3 fills the range exactly.
    Decoded decoded = decodeScalar(bytesOf(text).data() + lead, end - lead);
    // A shorter length means stray continuation bytes follow the scalar, and trimming stops: in 20
    // 80 the decoder takes only the space, so both bytes stay.
    if (decoded.length != end - lead || !trimmed(decoded.scalar)) break;
    end = lead;
  }
  return std::string(text.substr(start, end - start));
}

}  // namespace

bool isValidUTF8(ByteView bytes) {
  bool valid = true;
  std::size_t at = 0;
  while (valid && at < bytes.size()) {
    Decoded decoded = decodeScalar(bytes.data() + at, bytes.size() - at);
    // Ends the loop at the first ill-formed sequence; an empty input is valid.
    valid = decoded.scalar != kIllFormed;
    at += decoded.length;
  }
  return valid;
}

bool isValidUTF8(std::string_view text) { return isValidUTF8(bytesOf(text)); }

std::string decodeUTF8(ByteView bytes) {
  std::string out;
  // Exact for well-formed input. An ill-formed byte can grow to the three bytes of U+FFFD, and the
  // string then reallocates as needed.
  out.reserve(bytes.size());
  forEachScalar(bytes,
                [&](char32_t scalar) { appendScalar(out, scalar == kIllFormed ? kReplacement : scalar); });
  return out;
}

std::string decodeUTF8(std::string_view bytes) { return decodeUTF8(bytesOf(bytes)); }

std::optional<std::string> decodeUTF8Strict(ByteView bytes) {
  if (!isValidUTF8(bytes)) return std::nullopt;
  return std::string(bytes.begin(), bytes.end());
}

std::vector<char32_t> scalars(std::string_view text) {
  std::vector<char32_t> out;
  // An upper bound, since every scalar uses at least one byte.
  out.reserve(text.size());
  forEachScalar(bytesOf(text),
                [&](char32_t scalar) { out.push_back(scalar == kIllFormed ? kReplacement : scalar); });
  return out;
}

char32_t firstScalar(std::string_view text) {
  if (text.empty()) return kReplacement;
  Decoded decoded = decodeScalar(bytesOf(text).data(), text.size());
  return decoded.scalar == kIllFormed ? kReplacement : decoded.scalar;
}

void appendScalar(std::string& text, char32_t scalar) {
  // Runs before the length is chosen, so the branches below only see encodable scalars and the
  // last one stays within four bytes.
  if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) scalar = kReplacement;
  // The branches hold up to 7, 11, 16 and 21 bits. U+20AC takes the third: 0x20AC >> 12 is 2,
  // giving E2, and the next two groups of six bits give 82 and AC.
  if (scalar < 0x80) {
    text += static_cast<char>(scalar);
  } else if (scalar < 0x800) {
    text += static_cast<char>(0xC0 | (scalar >> 6));
    text += static_cast<char>(0x80 | (scalar & 0x3F));
  } else if (scalar < 0x10000) {
    text += static_cast<char>(0xE0 | (scalar >> 12));
    text += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (scalar & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (scalar >> 18));
    text += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (scalar & 0x3F));
  }
}

// The no-break space U+00A0 is in category Zs and counts; a line feed does not, which is why
// trimming has two variants.
bool isWhitespace(char32_t scalar) {
  return scalar == U'\t' || u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

bool isNewline(char32_t scalar) {
  return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

bool isWhitespaceOrNewline(char32_t scalar) { return isWhitespace(scalar) || isNewline(scalar); }

// Wider than ScalarProperty::control: format characters such as the zero-width joiner U+200D count
// here but not there.
bool isControlCharacter(char32_t scalar) {
  int8_t type = u_charType(static_cast<UChar32>(scalar));
  return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

bool hasProperty(char32_t scalar, ScalarProperty property) {
  auto c = static_cast<UChar32>(scalar);
  switch (property) {
    case ScalarProperty::whiteSpace:
      return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
    case ScalarProperty::alphabetic:
      return u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
    case ScalarProperty::letter:
      // The mask has one bit per general category, so a single test covers all the letter
      // categories; marks are tested the same way below.
      return (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0;
    case ScalarProperty::lowercase:
      return u_hasBinaryProperty(c, UCHAR_LOWERCASE);
    case ScalarProperty::uppercase:
      return u_hasBinaryProperty(c, UCHAR_UPPERCASE);
    case ScalarProperty::cased:
      return u_hasBinaryProperty(c, UCHAR_CASED);
    case ScalarProperty::numeric:
      return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
    case ScalarProperty::mark:
      return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
    case ScalarProperty::control:
      return u_charType(c) == U_CONTROL_CHAR;
  }
  // Reached only when the value is none of the enumerators.
  return false;
}

std::optional<long long> wholeNumberValue(std::string_view character) {
  const std::vector<char32_t> all = scalars(character);
  // A digit followed by a combining mark is one character but two scalars, and so has no value
  // here; neither has the empty text.
  if (all.size() != 1) return std::nullopt;
  const double value = u_getNumericValue(static_cast<UChar32>(all.front()));
  // U_NO_NUMERIC_VALUE is itself a whole number, so the floor test alone would let it through.
  // U+2163 gives 4, while one half differs from its floor and gives none.
  if (value == U_NO_NUMERIC_VALUE || value != std::floor(value)) return std::nullopt;
  return static_cast<long long>(value);
}

std::optional<std::int64_t> decimalInteger(std::string_view text) {
  std::size_t at = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    at = 1;
  }
  // Covers both the empty text and a lone sign.
  if (at == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return std::nullopt;
    // Tests before multiplying, because signed overflow is undefined. With value
    // 922337203685477580 the digit 7 still fits, as (INT64_MAX - 7) / 10 is that very value; for 8
    // the limit is one lower and the text is refused.
    if (value > (INT64_MAX - (text[at] - '0')) / 10) return std::nullopt;
    value = value * 10 + (text[at] - '0');
  }
  // The value is at most INT64_MAX here, so negating it cannot overflow.
  return negative ? -value : value;
}

// In ASCII every byte is a character of its own but a CR before an LF, which joins it.
std::size_t characterCount(std::string_view text) {
  // Spares pure ASCII the break iterator. "a\r\nb" has four bytes and one joined pair, so three
  // characters.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::size_t joined = 0;
    for (auto at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 2)) ++joined;
    return text.size() - joined;
  }
  // Both ends are in the list, so there is one more boundary than there are characters.
  return characterBoundaries(text).size() - 1;
}

std::vector<std::string> characters(std::string_view text) {
  std::vector<std::size_t> boundaries = characterBoundaries(text);
  std::vector<std::string> out;
  out.reserve(boundaries.size() - 1);
  for (std::size_t i = 1; i < boundaries.size(); ++i) {
    out.emplace_back(text.substr(boundaries[i - 1], boundaries[i] - boundaries[i - 1]));
  }
  return out;
}

// A character takes at least one byte, so a text of no more bytes than `count` is whole.
std::string prefixCharacters(std::string_view text, std::size_t count) {
  if (text.size() <= count) return std::string(text);
  std::vector<std::size_t> boundaries = characterBoundaries(text);
  // From here on `count` is a valid index, and boundaries[count] is the byte where character
  // number `count`, counted from 0, begins. For e, U+0301, x the boundaries are 0, 3 and 4, and a
  // count of 1 keeps three bytes.
  if (count >= boundaries.size() - 1) return std::string(text);
  return std::string(text.substr(0, boundaries[count]));
}

std::string suffixCharacters(std::string_view text, std::size_t count) {
  if (text.size() <= count) return std::string(text);
  std::vector<std::size_t> boundaries = characterBoundaries(text);
  if (count >= boundaries.size() - 1) return std::string(text);
  // Counts back from the final boundary: with boundaries 0, 3, 4 and a count of 1 the index is 1,
  // so the result starts at byte 3. A count of 0 lands on the text's end and gives the empty
  // string.
  return std::string(text.substr(boundaries[boundaries.size() - 1 - count]));
}

std::string dropFirstCharacters(std::string_view text, std::size_t count) {
  std::vector<std::size_t> boundaries = characterBoundaries(text);
  // Also answers the empty text, whose only boundary is 0.
  if (count >= boundaries.size() - 1) return {};
  return std::string(text.substr(boundaries[count]));
}

std::string trimmingWhitespace(std::string_view text) { return trimming(text, isWhitespace); }

std::string trimmingWhitespaceAndNewlines(std::string_view text) {
  return trimming(text, isWhitespaceOrNewline);
}

std::string lowercased(std::string_view text) { return caseMapped(icu::CaseMap::utf8ToLower, text); }

// The mapping may change the length: "ß" becomes "SS".
std::string uppercased(std::string_view text) { return caseMapped(icu::CaseMap::utf8ToUpper, text); }

bool caseInsensitiveEquals(std::string_view a, std::string_view b) {
  // Folding can break composition (U+0345), so fold the decomposed form and compose again.
  auto key = [](std::string_view text) {
    return normalized(nfc(), caseFolded(normalized(nfd(), utf16(text))));
  };
  // Folding is the full one, so "ß" and "ss" have the same key.
  return key(a) == key(b);
}

std::string canonicallyComposed(std::string_view text) { return utf8(normalized(nfc(), utf16(text))); }

bool canonicallyEqual(std::string_view a, std::string_view b) {
  // Equal bytes settle the common case without normalizing either text.
  return a == b || canonicallyComposed(a) == canonicallyComposed(b);
}

int canonicalCompare(std::string_view a, std::string_view b) {
  // UTF-8 byte order is code-point order.
  return sign(canonicallyComposed(a).compare(canonicallyComposed(b)));
}

// Because characters are compared whole, "e" is not a prefix of e followed by U+0301, nor "\r" of
// "\r\n". An empty prefix or suffix matches every text.
bool hasPrefix(std::string_view text, std::string_view prefix) {
  return endMatches(characters(text), characters(prefix), false);
}

bool hasSuffix(std::string_view text, std::string_view suffix) {
  return endMatches(characters(text), characters(suffix), true);
}

std::string foldedIgnoringCaseAndDiacritics(std::string_view text) {
  // Folding need not leave the text decomposed, so it is decomposed again; a mark still inside a
  // composed letter would escape the loop below.
  icu::UnicodeString decomposed = normalized(nfd(), caseFolded(normalized(nfd(), utf16(text))));
  icu::UnicodeString stripped;
  for (int32_t i = 0; i < decomposed.length();) {
    UChar32 c = decomposed.char32At(i);
    // Only nonspacing marks go; spacing and enclosing marks stay. "É" ends as "e", but "Ł" has no
    // decomposition and ends as "ł".
    if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
    // Two units for scalars above U+FFFF, so surrogate pairs are never split.
    i += U16_LENGTH(c);
  }
  return utf8(normalized(nfc(), stripped));
}

bool containsIgnoringCaseAndDiacritics(std::string_view text, std::string_view query) {
  // A byte search is enough: UTF-8 sequences cannot match starting in the middle of another
  // scalar. A query of nonspacing marks alone folds to nothing and is found everywhere.
  return foldedIgnoringCaseAndDiacritics(text).find(foldedIgnoringCaseAndDiacritics(query)) !=
         std::string::npos;
}

int localizedStandardCompare(std::string_view a, std::string_view b) {
  return collate(CollatorKind::standardOrder, a, b);
}

std::string localizedStandardSortKey(std::string_view text) {
  const icu::UnicodeString source = utf16(text);
  // The same collator as in localizedStandardCompare, which is what makes the two orders agree.
  // Keys are comparable only when they were made under the same locale.
  const icu::RuleBasedCollator& standard = collator(CollatorKind::standardOrder);
  // A first guess at the key's size, meant to make one pass enough; the second pass below covers
  // longer keys.
  std::string key(text.size() * 2 + 16, '\0');
  auto fill = [&] {
    return standard.getSortKey(source, reinterpret_cast<uint8_t*>(key.data()),
                               static_cast<int32_t>(key.size()));
  };
  int32_t length = fill();
  // getSortKey returns the full length it needs, terminator included, even when the buffer is too
  // small, so one resize and one more call complete the key.
  if (length > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<std::size_t>(length));
    length = fill();
  }
  // A length of 0 is how getSortKey reports failure; the check also keeps the subtraction below
  // from underflowing.
  if (length <= 0) throw Error("The text cannot be collated.");
  // The key ends with a zero byte that orders nothing.
  key.resize(static_cast<std::size_t>(length) - 1);
  return key;
}

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
  return collate(CollatorKind::caseInsensitive, a, b);
}

bool localizedCaseInsensitiveContains(std::string_view text, std::string_view query) {
  // Accents count here: in the root collation "resume" is not found in "résumé", whereas
  // localizedStandardContains finds it.
  return collatedContains(CollatorKind::caseInsensitive, text, query);
}

bool localizedStandardContains(std::string_view text, std::string_view query) {
  return collatedContains(CollatorKind::caseAndAccentInsensitive, text, query);
}

namespace {

// What the string search compares at secondary strength: each collation element's primary and
// secondary weights, with the elements ignorable there left out.
void appendSearchElements(icu::CollationElementIterator& elements, std::vector<std::uint32_t>& out) {
  UErrorCode status = U_ZERO_ERROR;
  // next gives NULLORDER at the end and on an error alike, so only the check after the loop tells
  // them apart.
  for (int32_t element = elements.next(status); element != icu::CollationElementIterator::NULLORDER;
       element = elements.next(status)) {
    // An element holds the primary weight in its upper 16 bits, the secondary in the next 8 and
    // the tertiary in the low 8; clearing the last removes case.
    const std::uint32_t weights = static_cast<std::uint32_t>(element) & 0xFFFFFF00u;
    if (weights != 0) out.push_back(weights);
  }
  check(status, "collation elements");
}

// The caller owns the iterator that ICU creates, hence the unique_ptr, and a null result means the
// allocation failed.
std::vector<std::uint32_t> searchElements(icu::RuleBasedCollator& collator, const icu::UnicodeString& text) {
  std::vector<std::uint32_t> out;
  std::unique_ptr<icu::CollationElementIterator> elements(collator.createCollationElementIterator(text));
  if (!elements) throw Error("collation elements: out of memory");
  appendSearchElements(*elements, out);
  return out;
}

bool isPrintableASCII(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

bool isPrintableASCII(const icu::UnicodeString& text) {
  for (int32_t i = 0; i < text.length(); ++i) {
    // Looking at UTF-16 code units is enough, as surrogates lie far above 0x7e.
    if (text[i] < 0x20 || text[i] > 0x7e) return false;
  }
  return true;
}

// The search elements of each printable ASCII character under the case-insensitive collator.
// A printable ASCII text's elements are then those of its characters in turn, unless the
// collator maps some run of printable ASCII as one (a contraction, as "aa" in Danish) or
// shifts punctuation out of the comparison; it is not used then. The root collation has no
// such run, so only the locale's tailoring is looked at.
struct ASCIIElements {
  // Stays false on the early returns below; the search then skips the filter and always runs in
  // full.
  bool usable = false;
  // Indexed by character code up to 0x7e. The entries below 0x20 stay empty and must not be looked
  // up, which isPrintableASCII ensures.
  std::vector<std::uint32_t> of[0x7f];

  explicit ASCIIElements(icu::RuleBasedCollator& collator) {
    UErrorCode status = U_ZERO_ERROR;
    if (collator.getAttribute(UCOL_ALTERNATE_HANDLING, status) != UCOL_NON_IGNORABLE) return;
    std::unique_ptr<icu::UnicodeSet> tailored(collator.getTailoredSet(status));
    check(status, "tailored set");
    for (icu::UnicodeSetIterator each(*tailored); each.next();) {
      // A string in the set is a sequence the locale tailors as a unit. Tailored single characters
      // do no harm, because their elements are read from this same collator below.
      if (each.isString() && isPrintableASCII(each.getString())) return;
    }
    std::unique_ptr<icu::CollationElementIterator> elements(collator.createCollationElementIterator(u""));
    if (!elements) throw Error("collation elements: out of memory");
    for (char16_t c = 0x20; c < 0x7f; ++c) {
      elements->setText(icu::UnicodeString(c), status);
      check(status, "collation elements");
      appendSearchElements(*elements, of[c]);
    }
    usable = true;
  }

  static const ASCIIElements& forThread() {
    // The collator must be the one that produces the query's elements and drives the search, or
    // the weights would not be comparable.
    thread_local ASCIIElements elements(collator(CollatorKind::caseInsensitive));
    return elements;
  }
};

}  // namespace

// Once used, `search` and `ascii` point to objects owned by the thread that ran the first search,
// so a CaseInsensitiveSearch must stay on that thread and not outlive it.
struct CaseInsensitiveSearch::State {
  icu::UnicodeString query;
  std::unique_ptr<icu::StringSearch> search;
  // Set once the filter has been tried; if `ascii` is still null afterwards, the filter is off for
  // this query for good.
  bool prepared = false;
  std::vector<std::uint32_t> queryElements;
  // Scratch space, kept between calls so that its capacity is reused.
  std::vector<std::uint32_t> textElements;
  const ASCIIElements* ascii = nullptr;

  // False when the text's elements hold no run equal to the query's: the search cannot find
  // the query there. True when it may.
  bool mayBeIn(std::string_view text) {
    // True never claims a match, it only sends the text on to the full search; the table has no
    // elements for such a text.
    if (!isPrintableASCII(text)) return true;
    if (!prepared) {
      prepared = true;
      const ASCIIElements& elements = ASCIIElements::forThread();
      queryElements = searchElements(collator(CollatorKind::caseInsensitive), query);
      // A query made only of ignorable characters has no elements, and std::search would find that
      // empty run in every text, so the filter stays off.
      if (elements.usable && !queryElements.empty()) ascii = &elements;
    }
    if (!ascii) return true;
    textElements.clear();
    for (unsigned char c : text) textElements.insert(textElements.end(), ascii->of[c].begin(), ascii->of[c].end());
    // Case is already gone from the weights: in the root collation "AT" has the elements of "at",
    // which run inside those of "Cat" but not of "dog".
    return std::search(textElements.begin(), textElements.end(), queryElements.begin(), queryElements.end()) !=
           textElements.end();
  }
};

CaseInsensitiveSearch::CaseInsensitiveSearch(std::string_view query) : state_(std::make_unique<State>()) {
  // Only converts the query; collation work waits for the first text that needs it.
  state_->query = utf16(query);
}

CaseInsensitiveSearch::~CaseInsensitiveSearch() = default;

bool CaseInsensitiveSearch::foundIn(std::string_view text) {
  if (state_->query.isEmpty() || text.empty()) return false;
  // False is final, which is what saves the costly search; true still has to be confirmed below.
  if (!state_->mayBeIn(text)) return false;
  UErrorCode status = U_ZERO_ERROR;
  if (!state_->search) {
    state_->search = std::make_unique<icu::StringSearch>(state_->query, utf16(text),
                                                         &collator(CollatorKind::caseInsensitive), nullptr, status);
  } else {
    // Changing only the text keeps the pattern that ICU has already processed. The call to first
    // below starts from the beginning, so nothing carries over from the previous text.
    state_->search->setText(utf16(text), status);
  }
  check(status, "string search");
  const int32_t found = state_->search->first(status);
  check(status, "string search");
  return found != USEARCH_DONE;
}

}  // namespace cvl::Text
