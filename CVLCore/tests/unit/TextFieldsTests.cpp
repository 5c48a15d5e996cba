/*
 * Pins down text splitting, trimming, line breaking and identifier checks through literal inputs
 * and expected results.
 */
#include <gtest/gtest.h>

#include "CVLCore/Remote/TextFields.h"

namespace cvl {
namespace {

using Pieces = std::vector<std::string_view>;

TEST(TextFields, Split) {
  EXPECT_EQ(TextFields::split("", ' '), Pieces{});
  EXPECT_EQ(TextFields::split("   ", ' '), Pieces{});
  EXPECT_EQ(TextFields::split("  a  b c ", ' '), (Pieces{"a", "b", "c"}));
  // At a limit of 3 the last piece is the unsplit rest: one space after b is consumed and the
  // other two stay in it.
  EXPECT_EQ(TextFields::split("a  b   c  d", ' ', 3), (Pieces{"a", "b", "  c  d"}));
  EXPECT_EQ(TextFields::split("a b", ' ', 3), (Pieces{"a", "b"}));
  EXPECT_EQ(TextFields::split("  a b", ' ', 1), (Pieces{"a b"}));
  EXPECT_EQ(TextFields::split(",a,,b,", ','), (Pieces{"a", "b"}));
}

TEST(TextFields, TrimsAndLines) {
  EXPECT_EQ(TextFields::trimmingSpacesAndTabs(" \ta b\t "), "a b");
  EXPECT_EQ(TextFields::trimmingSpacesAndTabs("\na\n"), "\na\n");
  // CR LF, LF, U+2028 and vertical tab all end a line.
  EXPECT_EQ(TextFields::nonEmptyLines("a\r\n\nb\u2028c\x0b"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(TextFields, Identifiers) {
  EXPECT_TRUE(TextFields::isASCIIIdentifier("_a1", 3, false));
  // Four characters exceed the maximum of 3.
  EXPECT_FALSE(TextFields::isASCIIIdentifier("_a12", 3, false));
  EXPECT_FALSE(TextFields::isASCIIIdentifier("a-b", 8, false));
  EXPECT_TRUE(TextFields::isASCIIIdentifier("a-b", 8, true));
  EXPECT_FALSE(TextFields::isASCIIIdentifier("-a", 8, true));
  EXPECT_FALSE(TextFields::isASCIIIdentifier("", 8, true));
}

}  // namespace
}  // namespace cvl
