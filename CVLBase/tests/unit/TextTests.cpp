/*
 * Checks the text functions by tables and single examples: splitting into user-perceived
 * characters, UTF-8 repair, scalar classes, trimming, case mapping, folding, number parsing, and
 * locale-aware ordering and search. Several tests hold two routes to one answer against each
 * other, such as counting against splitting, sort keys against direct comparison, and a prepared
 * search against a one-off one. The last test changes the process-wide default locale and puts it
 * back, as the localized functions depend on it.
 */
#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/ucol.h>
#include <unicode/uniset.h>
#include <unicode/usetiter.h>

#include <thread>

#include "CVLBase/Text/CollatedSearch.h"
#include "CVLBase/Text/SortKey.h"
#include "CVLBase/Text/Text.h"

namespace cvl {
namespace {

using namespace Text;

// Four emoji joined by three zero-width joiners: seven scalars and 25 bytes, yet one character.
const std::string kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
// A flag is a pair of regional indicators, so two flags in a row are four scalars that must be
// split two by two.
const std::string kGermany = "\U0001F1E9\U0001F1EA";
const std::string kFrance = "\U0001F1EB\U0001F1F7";
const std::string kReplacement = "\uFFFD";

struct CountCase {
  std::string text;
  std::size_t characters;
};

// Carriage return and line feed join only in that order: "\n\r" is 2, and "\r\r\n" is a lone
// return plus a pair, also 2. Regional indicators pair from the left, so a flag followed by a
// single indicator is 2.
TEST(Text, CountsGraphemeClusters) {
  const CountCase cases[] = {
      {"", 0},
      {"abc", 3},
      {"\r\n", 1},
      {"a\r\nb", 3},
      {"\n\r", 2},
      {"\r\r\n", 2},
      {"\r\n\r\n", 2},
      {"e\u0301", 1},
      {"e\u0301\u0302x", 2},
      {kFamily, 1},
      {kGermany + kFrance, 2},
      {kGermany + "\U0001F1EB", 2},
      {"\u1100\u1161\u11A8", 1},    // Hangul syllable from jamo
      {"\U0001F44D\U0001F3FD", 1},  // emoji with skin tone
      {"a\xFF"
       "b",
       3},                // an ill-formed byte counts as U+FFFD
      {"ab\xE2\x82", 3},  // truncated sequence at the end
  };
  for (const auto& row : cases) EXPECT_EQ(characterCount(row.text), row.characters) << row.text;
}

// ASCII is counted without the segmenter; it must agree with the segmenter on every pair.
TEST(Text, CountsASCIIAsTheSegmenterSplitsIt) {
  for (int first = 0; first < 0x80; ++first) {
    for (int second = 0; second < 0x80; ++second) {
      // The braces build the string from three chars, so a NUL among them is kept. Of all the
      // pairs only "\r\n" joins, giving 2 characters with the 'x'; the others give 3.
      const std::string text{static_cast<char>(first), static_cast<char>(second), 'x'};
      ASSERT_EQ(characterCount(text), characters(text).size()) << first << " " << second;
    }
  }
}

TEST(Text, SplitsAndCutsByCharacters) {
  // Four characters of unlike length: a letter with a combining accent, a plain letter, a line
  // ending and a flag. A cut by bytes or scalars would land inside three of them.
  const std::string text = "e\u0301a\r\n" + kGermany;
  EXPECT_EQ(characters(text), (std::vector<std::string>{"e\u0301", "a", "\r\n", kGermany}));
  EXPECT_EQ(prefixCharacters(text, 2), "e\u0301a");
  EXPECT_EQ(prefixCharacters(text, 0), "");
  // A count beyond the four characters is no error: prefix and suffix then give the whole text,
  // and dropping gives an empty one.
  EXPECT_EQ(prefixCharacters(text, 9), text);
  EXPECT_EQ(suffixCharacters(text, 2), "\r\n" + kGermany);
  EXPECT_EQ(suffixCharacters(text, 9), text);
  EXPECT_EQ(dropFirstCharacters(text, 1), "a\r\n" + kGermany);
  EXPECT_EQ(dropFirstCharacters(text, 4), "");
  EXPECT_EQ(dropFirstCharacters(text, 5), "");
  EXPECT_TRUE(characters("").empty());
}

struct DecodeCase {
  std::string bytes;
  std::string repaired;
};

// One replacement stands for the longest run that could still have begun a valid sequence. E2 82
// is such a run and gives one. In E0 80 AF the 80 may not follow E0, so each byte stands alone and
// gives three.
TEST(Text, DecodesUTF8ReplacingEachMaximalIllFormedSubpart) {
  const std::string r = kReplacement;
  const DecodeCase cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"\u00e9\u20ac\U0001F600", "\u00e9\u20ac\U0001F600"},
      {"\xC0\xAF", r + r},                  // overlong slash
      {"\xE0\x80\xAF", r + r + r},          // overlong, three bytes
      {"\xF0\x80\x80\xAF", r + r + r + r},  // overlong, four bytes
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xE2\x82", r},                      // truncated at the end
      {"\xE2\x82"
       "A",
       r + "A"},                   // truncated before a letter
      {"a\xF0\x9F\x98", "a" + r},  // truncated emoji
      {"\x80", r},                 // lone continuation
      {"\xFF"
       "b",
       r + "b"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(decodeUTF8(row.bytes), row.repaired);
    // A row is well formed when repair leaves it unchanged. This holds as long as no row has
    // U+FFFD in its input.
    bool wellFormed = row.bytes == row.repaired;
    EXPECT_EQ(isValidUTF8(row.bytes), wellFormed);
    // The strict decoder gives no value where the other one repairs, and gives the same bytes back
    // for well-formed input.
    auto strict = decodeUTF8Strict(bytesFromString(row.bytes));
    EXPECT_EQ(strict.has_value(), wellFormed);
    if (strict) {
      EXPECT_EQ(*strict, row.bytes);
    }
  }
}

TEST(Text, ScalarsInAndOut) {
  EXPECT_EQ(scalars("a\u00e9\U0001F600"), (std::vector<char32_t>{U'a', 0xE9, 0x1F600}));
  EXPECT_EQ(scalars("a\xFF"), (std::vector<char32_t>{U'a', 0xFFFD}));
  // Scalars are finer than characters: "\r\n" is one character, but its first scalar is the return
  // alone.
  EXPECT_EQ(firstScalar("\r\n"), U'\r');
  // Empty text yields the replacement scalar, so a caller cannot tell it from text that starts
  // with U+FFFD.
  EXPECT_EQ(firstScalar(""), 0xFFFDu);
  std::string out;
  // These encode to one, two, three and four bytes; the last three are the largest scalar of their
  // length.
  for (char32_t scalar : {char32_t{0x41}, char32_t{0x7FF}, char32_t{0xFFFF}, char32_t{0x10FFFF}}) {
    appendScalar(out, scalar);
  }
  EXPECT_EQ(out, "A\u07FF\uFFFF\U0010FFFF");
  std::string bad;
  // A surrogate and a value above U+10FFFF have no UTF-8 form, so each is appended as U+FFFD.
  appendScalar(bad, 0xD800);
  appendScalar(bad, 0x110000);
  EXPECT_EQ(bad, kReplacement + kReplacement);
}

struct ScalarClassCase {
  char32_t scalar;
  bool whitespace;
  bool newline;
  bool control;
};

// White space and newline never overlap in these rows, while control cuts across both: a tab is
// white space and control, a line feed newline and control, and U+2028 a newline only. The
// zero-width space counts as control and not as white space.
TEST(Text, FoundationCharacterSets) {
  const ScalarClassCase cases[] = {
      {U' ', true, false, false},   {U'\t', true, false, true},   {0x00A0, true, false, false},
      {0x1680, true, false, false}, {0x2003, true, false, false}, {0x202F, true, false, false},
      {0x3000, true, false, false}, {U'\n', false, true, true},   {0x0B, false, true, true},
      {0x0C, false, true, true},    {U'\r', false, true, true},   {0x85, false, true, true},
      {0x2028, false, true, false}, {0x2029, false, true, false}, {0x200B, false, false, true},
      {0xFEFF, false, false, true}, {0x1C, false, false, true},   {U'a', false, false, false},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(isWhitespace(row.scalar), row.whitespace) << std::hex << static_cast<std::uint32_t>(row.scalar);
    EXPECT_EQ(isNewline(row.scalar), row.newline) << std::hex << static_cast<std::uint32_t>(row.scalar);
    EXPECT_EQ(isWhitespaceOrNewline(row.scalar), row.whitespace || row.newline)
        << std::hex << static_cast<std::uint32_t>(row.scalar);
    EXPECT_EQ(isControlCharacter(row.scalar), row.control)
        << std::hex << static_cast<std::uint32_t>(row.scalar);
  }
}

TEST(Text, ScalarProperties) {
  EXPECT_TRUE(hasProperty(0x216B, ScalarProperty::numeric));  // Roman numeral twelve
  EXPECT_TRUE(hasProperty(0x00BD, ScalarProperty::numeric));  // one half
  EXPECT_TRUE(hasProperty(U'7', ScalarProperty::numeric));
  EXPECT_FALSE(hasProperty(U'x', ScalarProperty::numeric));
  EXPECT_TRUE(hasProperty(0x00E9, ScalarProperty::alphabetic));
  EXPECT_TRUE(hasProperty(0x4E2D, ScalarProperty::letter));
  // A combining accent is a mark, not a letter, though it is written as part of one.
  EXPECT_FALSE(hasProperty(0x0301, ScalarProperty::letter));
  EXPECT_TRUE(hasProperty(U'a', ScalarProperty::lowercase));
  EXPECT_TRUE(hasProperty(U'A', ScalarProperty::uppercase));
  EXPECT_TRUE(hasProperty(0x01C5, ScalarProperty::cased));  // title-case Dž
  EXPECT_FALSE(hasProperty(U'1', ScalarProperty::cased));
  EXPECT_TRUE(hasProperty(0x00A0, ScalarProperty::whiteSpace));
  EXPECT_TRUE(hasProperty(U'\n', ScalarProperty::whiteSpace));
  EXPECT_TRUE(hasProperty(0x7F, ScalarProperty::control));
  // Narrower than isControlCharacter, which accepts this same zero-width space; the two are not
  // interchangeable.
  EXPECT_FALSE(hasProperty(0x200B, ScalarProperty::control));
}

// One input with the results of both trims. The first stops at a newline, so " \t a b \n" keeps
// its last space and line feed; the second goes on through them and leaves "a b".
struct TrimCase {
  std::string text;
  std::string whitespaceTrimmed;
  std::string allTrimmed;
};

TEST(Text, TrimsByTheFoundationSets) {
  const TrimCase cases[] = {
      {"", "", ""},
      {"abc", "abc", "abc"},
      {" \t a b \n", "a b \n", "a b"},
      {"\r\n x \r\n", "\r\n x \r\n", "x"},
      {"\u00A0\u3000name\u2003", "name", "name"},
      {"\u2028line\u0085", "\u2028line\u0085", "line"},
      {" \u200Bx", "\u200Bx", "\u200Bx"},  // zero-width space is no white space
      {" \t\n ", "\n", ""},
      {"  e\u0301  ", "e\u0301", "e\u0301"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(trimmingWhitespace(row.text), row.whitespaceTrimmed) << row.text;
    EXPECT_EQ(trimmingWhitespaceAndNewlines(row.text), row.allTrimmed) << row.text;
  }
}

TEST(Text, FullCaseMappingInTheRootLocale) {
  EXPECT_EQ(lowercased("HeLLo"), "hello");
  // Mapping can change the length: one sharp s becomes two letters, so offsets into the input do
  // not carry over to the result.
  EXPECT_EQ(uppercased("Stra\u00dfe"), "STRASSE");
  EXPECT_EQ(uppercased("\uFB01x"), "FIX");     // ligature fi
  EXPECT_EQ(lowercased("\u0130"), "i\u0307");  // dotted capital I, no Turkish rule
  EXPECT_EQ(uppercased("i"), "I");
  // The mapping looks at the neighbours: a capital sigma that ends a word becomes the final form,
  // not the usual small sigma.
  EXPECT_EQ(lowercased("\u039F\u03A3"), "\u03BF\u03C2");  // final sigma
  EXPECT_EQ(lowercased(""), "");
}

// Case and the composed or decomposed spelling are ignored, but an accent still counts, so "cafe"
// differs from its accented form.
TEST(Text, CaseInsensitiveEquality) {
  EXPECT_TRUE(caseInsensitiveEquals("Production", "PRODUCTION"));
  EXPECT_TRUE(caseInsensitiveEquals("stra\u00dfe", "STRASSE"));
  EXPECT_TRUE(caseInsensitiveEquals("Caf\u00e9", "CAFE\u0301"));
  EXPECT_FALSE(caseInsensitiveEquals("cafe", "caf\u00e9"));
  EXPECT_FALSE(caseInsensitiveEquals("a", "ab"));
}

TEST(Text, CanonicalEquivalence) {
  EXPECT_EQ(canonicallyComposed("e\u0301"), "\u00e9");
  // The right side is the UTF-8 spelling of the same letter, so text already composed comes back
  // byte for byte.
  EXPECT_EQ(canonicallyComposed("\u00e9"), "\xC3\xA9");
  EXPECT_TRUE(canonicallyEqual("caf\u00e9", "cafe\u0301"));
  EXPECT_FALSE(canonicallyEqual("Caf\u00e9", "caf\u00e9"));
  EXPECT_EQ(canonicalCompare("cafe\u0301", "caf\u00e9"), 0);
  // Order goes by scalar value, not by alphabet: 'Z' is 0x5A and 'a' is 0x61.
  EXPECT_LT(canonicalCompare("Zebra", "apple"), 0);
  // Shows that composed forms are compared: U+00E9 is above 'z' at 0x7A, while the decomposed
  // spelling would begin with 'e' at 0x65 and sort before it.
  EXPECT_GT(canonicalCompare("\u00e9", "z"), 0);
  EXPECT_LT(canonicalCompare("ab", "abc"), 0);
}

TEST(Text, PrefixAndSuffixByWholeCharacters) {
  EXPECT_TRUE(hasPrefix("e\u0301cole", "\u00e9"));
  EXPECT_TRUE(hasPrefix("\u00e9cole", "e\u0301c"));
  // The text's first character is the accented letter as a whole, so the bare letter is no prefix
  // even though its byte comes first. The line feed below fails as a suffix for the same reason.
  EXPECT_FALSE(hasPrefix("e\u0301cole", "e"));
  EXPECT_TRUE(hasPrefix("anything", ""));
  EXPECT_FALSE(hasPrefix("ab", "abc"));
  EXPECT_TRUE(hasSuffix("/home/caf\u00e9", "cafe\u0301"));
  EXPECT_FALSE(hasSuffix("line\r\n", "\n"));
  EXPECT_TRUE(hasSuffix("line\r\n", "\r\n"));
  EXPECT_TRUE(hasSuffix("x", ""));
}

TEST(Text, FoldingWithoutLocale) {
  EXPECT_EQ(foldedIgnoringCaseAndDiacritics("\u00c9ric"), "eric");
  EXPECT_EQ(foldedIgnoringCaseAndDiacritics("E\u0301RIC"), "eric");
  EXPECT_EQ(foldedIgnoringCaseAndDiacritics("Stra\u00dfe"), "strasse");
  // The stroke is part of the letter and not a separable mark, so folding keeps it, unlike the
  // accent in the rows above.
  EXPECT_EQ(foldedIgnoringCaseAndDiacritics("\u00d8"), "\u00f8");  // no decomposition, only case
  EXPECT_TRUE(containsIgnoringCaseAndDiacritics("an \u00c9RROR here", "error"));
  EXPECT_TRUE(containsIgnoringCaseAndDiacritics("an error here", "E\u0301rror"));
  EXPECT_FALSE(containsIgnoringCaseAndDiacritics("an eror here", "error"));
  // An empty query is found here, whereas the localized searches below do not find one.
  EXPECT_TRUE(containsIgnoringCaseAndDiacritics("abc", ""));
}

TEST(Text, DecimalIntegersAndWholeNumberValues) {
  EXPECT_EQ(decimalInteger("22"), 22);
  EXPECT_EQ(decimalInteger("+22"), 22);
  EXPECT_EQ(decimalInteger("-1"), -1);
  EXPECT_EQ(decimalInteger("9223372036854775807"), INT64_MAX);
  // The whole text must be a number in ASCII digits: a sign alone, spaces, trailing letters and an
  // Arabic-Indic digit are refused. The value one above the 64-bit maximum gives no result instead
  // of wrapping round.
  for (const char* bad : {"", "+", "22a", " 22", "2 2", "9223372036854775808", "\xd9\xa1"}) {
    EXPECT_EQ(decimalInteger(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(wholeNumberValue("7"), 7);
  EXPECT_EQ(wholeNumberValue("\xd9\xa3"), 3);      // ARABIC-INDIC DIGIT THREE
  EXPECT_EQ(wholeNumberValue("\xe2\x85\xa3"), 4);  // ROMAN NUMERAL FOUR
  // One half is numeric but not whole, so it has no value here.
  EXPECT_EQ(wholeNumberValue("\xc2\xbd"), std::nullopt);
  EXPECT_EQ(wholeNumberValue("a"), std::nullopt);
  EXPECT_TRUE(hasProperty(0x0301, ScalarProperty::mark));
  EXPECT_FALSE(hasProperty('a', ScalarProperty::mark));
}

TEST(Text, LocalizedStandardCompareOrdersLikeAFileBrowser) {
  // A run of digits compares by its value and case is set aside: "file2.txt" comes before
  // "File10.txt", and 9, 10 and 100 follow in that order. Neighbours are compared both ways round,
  // so the sign must flip with the arguments.
  const char* ascending[] = {"a", "B", "c", "file2.txt", "File10.txt", "Server 9", "server 10", "Server 100"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_LT(localizedStandardCompare(ascending[i], ascending[i + 1]), 0) << ascending[i];
    EXPECT_GT(localizedStandardCompare(ascending[i + 1], ascending[i]), 0) << ascending[i];
  }
  EXPECT_EQ(localizedStandardCompare("Name", "nAME"), 0);
  EXPECT_NE(localizedStandardCompare("cafe", "caf\u00e9"), 0);
  EXPECT_EQ(localizedStandardCompare("cafe\u0301", "caf\u00e9"), 0);
}

TEST(Text, LocalizedStandardSortKeysOrderAsTheComparison) {
  std::vector<std::string> texts{
      "a",    "B",    "c",    "file2.txt", "File10.txt", "Server 9", "server 10",          "Server 100",
      "Name", "nAME", "cafe", "caf\u00e9", "cafe\u0301", "",         "\u00c5ngstr\u00f6m", "\u65e5\u672c"};
  // A text far longer than the others, so that keys of very different length are compared too.
  texts.push_back(std::string(300, 'z'));
  for (const auto& a : texts) {
    for (const auto& b : texts) {
      const int byKeys = localizedStandardSortKey(a).compare(localizedStandardSortKey(b));
      // The key comparison may return any magnitude, so it is reduced to -1, 0 or 1. The direct
      // comparison must return exactly those values for this to hold.
      EXPECT_EQ((byKeys > 0) - (byKeys < 0), localizedStandardCompare(a, b)) << a << " / " << b;
    }
  }
}

TEST(Text, LocalizedCaseInsensitiveCompare) {
  EXPECT_EQ(localizedCaseInsensitiveCompare("Deploy", "DEPLOY"), 0);
  EXPECT_NE(localizedCaseInsensitiveCompare("resume", "r\u00e9sum\u00e9"), 0);
  // The reverse of the standard comparison: '9' sorts after '1', whatever number the digits form.
  EXPECT_GT(localizedCaseInsensitiveCompare("item 9", "item 10"), 0);  // digits as characters
  EXPECT_LT(localizedCaseInsensitiveCompare("alpha", "Beta"), 0);
}

// A text and a query with the answers expected from the two searches. The case-insensitive one
// respects accents; the standard one ignores them as well.
struct ContainsCase {
  std::string text;
  std::string query;
  bool caseInsensitive;
  bool standard;
};

// Each row's containment; then one prepared search per query of the table, over every text of
// the table in turn, finds what the one-off search finds.
template <std::size_t N>
void expectContainment(const ContainsCase (&cases)[N]) {
  for (const auto& row : cases) {
    EXPECT_EQ(localizedCaseInsensitiveContains(row.text, row.query), row.caseInsensitive)
        << row.text << " / " << row.query;
    EXPECT_EQ(localizedStandardContains(row.text, row.query), row.standard) << row.text << " / " << row.query;
  }
  // Each search object is used on every text in turn, so a match or a miss that left something
  // behind in it would show in a later row. The 20 rows of the main table make 400 such searches.
  for (const auto& query : cases) {
    CaseInsensitiveSearch search(query.query);
    for (const auto& row : cases) {
      EXPECT_EQ(search.foundIn(row.text), localizedCaseInsensitiveContains(row.text, query.query))
          << row.text << " / " << query.query;
    }
  }
}

TEST(Text, LocalizedContainment) {
  // A match must cover whole characters: "cafe" is not found case-insensitively in the accented
  // word, and a lone combining accent is not found at all. Sharp s equals "ss" only in the
  // standard search, while the fi ligature equals its two letters in both. A space between the
  // letters prevents either match.
  const ContainsCase cases[] = {
      {"Production DB", "db", true, true},
      {"Production DB", "prod", true, true},
      {"Caf\u00e9 server", "CAF\u00c9", true, true},
      {"Cafe\u0301 server", "caf\u00e9", true, true},
      {"Cafe server", "caf\u00e9", false, true},
      {"Cafe\u0301", "cafe", false, true},
      {"Caf\u00e9", "cafe", false, true},
      {"Caf\u00e9", "e\u0301", true, true},
      {"na\u00efve", "NAIVE", false, true},
      {"web-01", "web-02", false, false},
      {"abc", "", false, false},
      {"", "a", false, false},
      {"host-12", "h\u00f4st", false, true},
      {"Strasse 5", "STRA\u00df", false, true},
      {"Stra\u00dfe 5", "strasse", false, true},
      {"Stras se", "\u00df", false, false},
      {"file server", "\ufb01", true, true},
      {"\ufb01le server", "FILE", true, true},
      {"f ile", "\ufb01", false, false},
      {"Cafe\u0301", "\u0301", false, false},
  };
  expectContainment(cases);
}

TEST(Text, RootCollationJoinsNoRunOfPrintableASCII) {
  // The prepared search reads a printable ASCII text one character at a time unless the
  // locale's tailoring joins a run of such characters.
  UErrorCode status = U_ZERO_ERROR;
  UCollator* root = ucol_open("", &status);
  icu::UnicodeSet contractions;
  // The C call writes straight into the C++ set through its toUSet view. Expansions are not
  // wanted, hence the null.
  ucol_getContractionsAndExpansions(root, contractions.toUSet(), nullptr, true, &status);
  // Closed before the assertions, which leave the test on failure and would otherwise leak the
  // collator.
  ucol_close(root);
  ASSERT_TRUE(U_SUCCESS(status));
  // With an empty set the loop below would check nothing and the test would pass for no reason.
  ASSERT_GT(contractions.size(), 0);
  for (icu::UnicodeSetIterator each(contractions); each.next();) {
    // The set can hold single code points as well as strings; only a string is a run of characters
    // that collate together.
    if (!each.isString()) continue;
    const icu::UnicodeString& run = each.getString();
    bool printableASCII = true;
    // Printable means 0x20 to 0x7E; one unit outside that range clears the flag for the whole run.
    for (int32_t i = 0; i < run.length(); ++i) printableASCII = printableASCII && run[i] >= 0x20 && run[i] < 0x7f;
    std::string shown;
    EXPECT_FALSE(printableASCII) << run.toUTF8String(shown);
  }
}

TEST(Text, PreparedSearchFollowsALocaleThatJoinsASCIILetters) {
  // Danish collates "aa" as "\u00e5", so a printable ASCII text can hold a non-ASCII query.
  const ContainsCase cases[] = {
      {"Raadhus", "\u00e5", true, true}, {"R\u00e5dhus", "AA", true, true},   {"Radhus", "\u00e5", false, false},
      {"Raadhus", "a", false, false},    {"Raadhus", "raad", true, true}, {"host-12", "h\u00f4st", false, true},
  };
  // The default locale belongs to the whole process, so it is kept here to be restored for the
  // tests that run later.
  const icu::Locale previous = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("da", "DK"), status);
  ASSERT_TRUE(U_SUCCESS(status));
  // Collators are made once per thread: a new thread takes the new locale.
  std::thread([&] { expectContainment(cases); }).join();
  // Comes after the join, so the thread has made its collators and finished its searches under the
  // Danish locale.
  icu::Locale::setDefault(previous, status);
}

}  // namespace
}  // namespace cvl
