/*
 * Pins down how a terminal colour is parsed from hex text, built from fractions, blended and
 * measured for contrast. Most results are compared through hex(), which gives # and six upper-case
 * digits, so a channel that is off by one step shows up. Unusable input to the parsing and
 * component factories gives an empty optional, while a bad literal ends the process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "CVLTerminal/Themes/TerminalColor.h"

namespace cvl {
namespace {

TEST(TerminalColor, ParsesHexForms) {
  // Three digits are doubled, so abc becomes AABBCC. Outer whitespace is dropped, even the
  // non-ASCII U+00A0 and U+2028, but a space after the # is refused. "+12345" and "0x1234" have
  // six characters, so a length check alone would let them through.
  const struct {
    std::string text;
    std::optional<std::string> hex;
  } cases[] = {
      {"#abc", "#AABBCC"},
      {"abc", "#AABBCC"},
      {" #ABC\n", "#AABBCC"},
      {"#aabbcc", "#AABBCC"},
      {"\t191D27 ", "#191D27"},
      {"\u00A0#191d27\u2028", "#191D27"},
      {"##123456", {}},
      {"#12345", {}},
      {"#1234567", {}},
      {"#12G456", {}},
      {"#", {}},
      {"", {}},
      {"# 123456", {}},
      {"+12345", {}},
      {"0x1234", {}},
  };
  for (const auto& c : cases) {
    const auto color = TerminalColor::fromHex(c.text);
    ASSERT_EQ(color.has_value(), c.hex.has_value()) << c.text;
    if (color) {
      EXPECT_EQ(color->hex(), *c.hex) << c.text;
    }
  }
}

TEST(TerminalColor, ComponentsRoundHalfAwayFromZeroAndCap) {
  // 0.5 * 255 is 127.5, which rounds up to 128, or 80 in hex; 1.2 and -0.1 are capped to FF and
  // 00.
  EXPECT_EQ(TerminalColor::fromComponents(0.5, 1.2, -0.1)->hex(), "#80FF00");
  EXPECT_EQ(TerminalColor::fromComponents(0, 1, 0.2)->hex(), "#00FF33");
  EXPECT_FALSE(TerminalColor::fromComponents(std::nan(""), 0, 0));
  EXPECT_FALSE(TerminalColor::fromComponents(0, std::numeric_limits<double>::infinity(), 0));
  const auto components = TerminalColor{255, 0, 51}.components();
  EXPECT_DOUBLE_EQ(components[0], 1.0);
  EXPECT_DOUBLE_EQ(components[2], 0.2);
}

TEST(TerminalColor, MixesLinearlyWithClampedAmount) {
  const auto black = TerminalColor::black();
  const auto white = TerminalColor::white();
  EXPECT_EQ(black.mixed(white, 0.5).hex(), "#808080");
  EXPECT_EQ(black.mixed(white, 2), white);
  EXPECT_EQ(black.mixed(white, -1), black);
  EXPECT_EQ(black.mixed(white, 0), black);
  EXPECT_EQ(black.mixed(white, 1), white);
  // NaN fails every ordered comparison, so an ordinary clamp can let it through; here it must
  // count as no mixing.
  EXPECT_EQ(black.mixed(white, std::nan("")), black);
}

// WCAG 2 relative luminance and contrast ratio.
TEST(TerminalColor, LuminanceAndContrastFollowWCAG) {
  // The last two greys straddle the switch from the linear to the power segment: 10/255 is about
  // 0.0392 and 11/255 about 0.0431.
  const struct {
    const char* hex;
    double luminance;
  } luminances[] = {
      {"#000000", 0.0},
      {"#FFFFFF", 1.0},
      {"#FF0000", 0.2126},
      {"#00FF00", 0.7152},
      {"#0000FF", 0.0722},
      {"#808080", 0.21586050011389923},
      {"#0A0A0A", 0.0030352698354883},
      {"#0B0B0B", 0.0033465357638991},
  };
  for (const auto& c : luminances) {
    EXPECT_NEAR(TerminalColor::literal(c.hex).relativeLuminance(), c.luminance, 1e-12) << c.hex;
  }
  // Black on white gives (1 + 0.05) / (0 + 0.05) = 21. The two greys lie one step apart, on either
  // side of the 4.5 threshold for normal text.
  const struct {
    const char* a;
    const char* b;
    double ratio;
  } ratios[] = {
      {"#FFFFFF", "#000000", 21.0},
      {"#767676", "#FFFFFF", 4.542224959605253},
      {"#777777", "#FFFFFF", 4.478089453577214},
      {"#123456", "#123456", 1.0},
  };
  for (const auto& c : ratios) {
    const auto a = TerminalColor::literal(c.a);
    const auto b = TerminalColor::literal(c.b);
    EXPECT_NEAR(TerminalColor::contrastRatio(a, b), c.ratio, 1e-12) << c.a << " " << c.b;
    EXPECT_DOUBLE_EQ(TerminalColor::contrastRatio(a, b), TerminalColor::contrastRatio(b, a));
  }
}

TEST(TerminalColorDeathTest, BadLiteralStopsTheProgram) {
  EXPECT_DEATH(TerminalColor::literal("#XYZ"), "invalid colour literal");
}

}  // namespace
}  // namespace cvl
