/*
 * Runs a table of strings through Text::visible and compares the escaped result. Printable text,
 * accents and emoji pass unchanged, while control characters, invisible or direction-changing code
 * points and invalid UTF-8 come out as escapes.
 */
#include <gtest/gtest.h>

#include "CVLBase/Text/VisibleText.h"

namespace cvl {
namespace {

TEST(VisibleText, HiddenCharactersAndStrayBytesBecomeEscapes) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"report 2024.pdf", "report 2024.pdf"},
      {"caf\u00e9 \u65e5\u672c \U0001F600", "caf\u00e9 \u65e5\u672c \U0001F600"},
      {"bidi-\u202Egpj.exe", "bidi-\\u202Egpj.exe"},
      {"\u2066isolate\u2069", "\\u2066isolate\\u2069"},
      {"zero\u200Bwidth\uFEFF", "zero\\u200Bwidth\\uFEFF"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"tab\there\nline\r", "tab\\x09here\\x0aline\\x0d"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
      {"c1\u0085next\u2028line", "c1\\u0085next\\u2028line"},
      {"bad-utf8-\xff\xfe.bin", "bad-utf8-\\xff\\xfe.bin"},
      {"cut \xc3", "cut \\xc3"},
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text::visible(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace cvl
