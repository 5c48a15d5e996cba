/*
 * Checks how a theme's colours are measured against its background, which of them are reported as
 * too faint, and how the repair changes them. Exact figures for the built-in themes come first,
 * because the later tests use contrastWarnings itself to judge validation and repair. Warnings
 * arrive in a fixed order, which the checks by index rely on. Cases that need one plain background
 * take it from opaqueTheme.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "CVLTerminal/Themes/ThemeContrast.h"

namespace cvl {
namespace {

struct ExpectedWarning {
  std::string role;
  const char* color;
  double ratio;
};

void expectWarnings(const std::vector<ContrastWarning>& warnings,
                    const std::vector<ExpectedWarning>& expected) {
  // A failed assertion leaves only this helper, which keeps the loop from indexing past the
  // shorter list; the calling test goes on.
  ASSERT_EQ(warnings.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(warnings[i].role.description(), expected[i].role);
    EXPECT_EQ(warnings[i].color.hex(), expected[i].color);
    EXPECT_NEAR(warnings[i].ratio, expected[i].ratio, 1e-9) << expected[i].role;
  }
}

std::vector<std::string> hexes(const std::vector<TerminalColor>& colors) {
  std::vector<std::string> out;
  for (const auto& color : colors) out.push_back(color.hex());
  return out;
}

// Full opacity leaves a single effective background. Colours not set here, such as the cursor and
// the palette, remain those of Clear Dark.
TerminalTheme opaqueTheme(const char* background, const char* foreground) {
  auto theme = TerminalTheme::clearDark();
  theme.setBackgroundOpacity(1);
  theme.setBackground(TerminalColor::literal(background));
  theme.setForeground(TerminalColor::literal(foreground));
  return theme;
}

TEST(ThemeContrast, ClearDarkFigures) {
  const auto& theme = TerminalTheme::clearDark();
  // The background is blended over black and over white, the extremes of what may lie behind the
  // window. At opacity 0.95 the red channel 25 gives 23.75, rounded to 24 (18 in hex), over black,
  // and 23.75 + 12.75 = 36.5, rounded to 37 (25 in hex), over white.
  EXPECT_EQ(hexes(effectiveBackgrounds(theme)), (std::vector<std::string>{"#181C25", "#252832"}));
  EXPECT_TRUE(isDark(theme));
  expectWarnings(contrastWarnings(theme, 4.5), {{"ANSI 0", "#35424C", 1.4248492786676157},
                                                {"ANSI 1", "#B45648", 3.0564600732902214},
                                                {"ANSI 8", "#465C6D", 2.10896435869289}});
}

TEST(ThemeContrast, ClearLightFigures) {
  const auto& theme = TerminalTheme::clearLight();
  EXPECT_EQ(hexes(effectiveBackgrounds(theme)), (std::vector<std::string>{"#EDEDED", "#FFFFFF"}));
  EXPECT_FALSE(isDark(theme));
  // The ratio reported is the lowest over the effective backgrounds. The cursor has about 3.15
  // against #FFFFFF but 2.69 against #EDEDED, so 2.69 is expected. Palette entries follow in index
  // order after the other roles.
  expectWarnings(contrastWarnings(theme, 4.5), {
                                                   {"cursor", "#919191", 2.692110528025025},
                                                   {"ANSI 1", "#B45648", 4.109054383516529},
                                                   {"ANSI 2", "#6CAA71", 2.352155128733852},
                                                   {"ANSI 3", "#C4AC62", 1.9032740996751734},
                                                   {"ANSI 4", "#5685A8", 3.3741590890777147},
                                                   {"ANSI 5", "#AD64BE", 3.3570282307710237},
                                                   {"ANSI 6", "#69C6C9", 1.7048076492001725},
                                                   {"ANSI 7", "#C1C8CC", 1.4464380828882684},
                                                   {"ANSI 9", "#DF6C5A", 2.7895408780937285},
                                                   {"ANSI 10", "#79BE7E", 1.8922087804310086},
                                                   {"ANSI 11", "#E5C872", 1.3974020989507232},
                                                   {"ANSI 12", "#49A2E1", 2.379392461134824},
                                                   {"ANSI 13", "#D389E5", 2.1153994060975867},
                                                   {"ANSI 14", "#77E1E5", 1.3106527433829893},
                                                   {"ANSI 15", "#D8E1E7", 1.1321458274551888},
                                               });
  char printed[16];
  // Entry 0 is the cursor, whose 2.692 prints as 2.7.
  std::snprintf(printed, sizeof printed, "%.1f:1", contrastWarnings(theme, 4.5)[0].ratio);
  EXPECT_STREQ(printed, "2.7:1");
}

TEST(ThemeContrast, OpaqueThemeHasOneBackground) {
  const auto theme = opaqueTheme("#102030", "#FFFFFF");
  EXPECT_EQ(hexes(effectiveBackgrounds(theme)), (std::vector<std::string>{"#102030"}));
  EXPECT_DOUBLE_EQ(contrastAgainstBackground(theme, TerminalColor::white()),
                   TerminalColor::contrastRatio(TerminalColor::white(), TerminalColor::literal("#102030")));
}

TEST(ThemeContrast, ForegroundOnSelectionAndTheStrictMinimum) {
  auto theme = opaqueTheme("#000000", "#777777");
  theme.setSelection(TerminalColor::literal("#777777"));
  // Contrast ratios end at 21, so with a minimum of 100 no colour passes and each role keeps its
  // fixed place in the list; index 3 depends on that.
  const auto warnings = contrastWarnings(theme, 100);
  EXPECT_EQ(warnings[3].role, ThemeColorRole::foregroundOnSelection());
  EXPECT_EQ(warnings[3].role.description(), "foreground on selection");
  EXPECT_EQ(warnings[3].color.hex(), "#777777");
  // Foreground and selection are the same colour, which gives the lowest possible ratio, exactly
  // 1.
  EXPECT_EQ(warnings[3].ratio, 1.0);
  // With the minimum set to the foreground's own ratio there must be no warning for it: only a
  // ratio strictly below the minimum counts.
  const double exact = contrastAgainstBackground(theme, theme.foreground());
  for (const auto& warning : contrastWarnings(theme, exact)) {
    EXPECT_NE(warning.role, ThemeColorRole::foreground());
  }
}

TEST(ThemeContrast, ValidationIssuesStartWithBlur) {
  auto theme = TerminalTheme::clearDark();
  theme.setBackgroundOpacity(0.8);
  theme.setBlur(0);
  const auto issues = validationIssues(theme);
  ASSERT_FALSE(issues.empty());
  // The issue carries the opacity that caused it. It comes ahead of the contrast warnings, which
  // follow in the order contrastWarnings gives them.
  EXPECT_EQ(issues[0], ThemeValidationIssue{ThemeValidationIssue::BlurRequired{0.8}});
  const auto warnings = contrastWarnings(theme, TerminalTheme::minimumContrastRatio);
  ASSERT_EQ(issues.size(), warnings.size() + 1);
  for (std::size_t i = 0; i < warnings.size(); ++i) {
    EXPECT_EQ(issues[i + 1], ThemeValidationIssue{ThemeValidationIssue::LowContrast{warnings[i]}});
  }
  // No two issues may compare equal, or the set would be smaller than the list.
  EXPECT_EQ(std::unordered_set<ThemeValidationIssue>(issues.begin(), issues.end()).size(), issues.size());
  theme.setBlur(0.1);
  // Reading entry 0 relies on Clear Dark still having faint colours at these opacities, so the
  // list is not empty once the blur issue is gone.
  EXPECT_FALSE(std::holds_alternative<ThemeValidationIssue::BlurRequired>(validationIssues(theme)[0].value));
  theme.setBlur(0);
  // Opacity 0.9 without blur is accepted while 0.8 is not, so the limit lies above 0.8 and no
  // higher than 0.9.
  theme.setBackgroundOpacity(0.9);
  EXPECT_FALSE(std::holds_alternative<ThemeValidationIssue::BlurRequired>(validationIssues(theme)[0].value));
}

TEST(ThemeContrast, RepairReachesTheMinimumInTheThemesDirection) {
  for (const auto& theme : TerminalTheme::builtIns()) {
    const auto repaired = withMinimumContrast(theme, 4.5);
    EXPECT_EQ(repaired.background(), theme.background());
    EXPECT_EQ(repaired.selection(), theme.selection());
    EXPECT_EQ(repaired.name(), theme.name());
    EXPECT_EQ(repaired.backgroundOpacity(), theme.backgroundOpacity());
    // The repair leaves the selection colour alone and measures the foreground against the
    // background, so foreground on selection is the one pair that may still fall short.
    for (const auto& warning : contrastWarnings(repaired, 4.5)) {
      EXPECT_EQ(warning.role, ThemeColorRole::foregroundOnSelection()) << theme.name();
    }
    const bool dark = isDark(theme);
    for (std::size_t i = 0; i < TerminalTheme::ansiCount; ++i) {
      const double before = theme.ansi()[i].relativeLuminance();
      const double after = repaired.ansi()[i].relativeLuminance();
      // Dark themes may only get lighter colours and light themes darker ones. Equality is allowed
      // for colours that passed already and stay as they are.
      EXPECT_TRUE(dark ? after >= before : after <= before) << theme.name() << " ANSI " << i;
    }
    // Repairing twice must change nothing more, as every adjusted colour already meets the
    // minimum.
    EXPECT_EQ(withMinimumContrast(repaired, 4.5), repaired);
  }
}

// White on black gives (1 + 0.05) / (0 + 0.05) = 21, the highest ratio there is. With 22 no
// mixture can pass, so each adjusted colour ends at the far end of its direction: white for the
// dark theme, black for the light one.
TEST(ThemeContrast, RepairAboveTwentyOneGivesTheTarget) {
  const auto dark = withMinimumContrast(TerminalTheme::clearDark(), 22);
  const auto light = withMinimumContrast(TerminalTheme::clearLight(), 22);
  for (std::size_t i = 0; i < TerminalTheme::ansiCount; ++i) {
    EXPECT_EQ(dark.ansi()[i], TerminalColor::white());
    EXPECT_EQ(light.ansi()[i], TerminalColor::black());
  }
  EXPECT_EQ(dark.foreground(), TerminalColor::white());
  EXPECT_EQ(light.cursor(), TerminalColor::black());
}

TEST(ThemeContrast, RepairMixesOnlyAsFarAsNeeded) {
  const auto theme = opaqueTheme("#000000", "#202020");
  const auto adjusted = adjustedForContrast(theme, theme.foreground(), 4.5);
  EXPECT_GE(contrastAgainstBackground(theme, adjusted), 4.5);
  // One step darker in each channel must already fail, which shows that the repair stopped at the
  // first grey that passes. On black, 4.5 needs a luminance of 0.175, since (0.175 + 0.05) / 0.05
  // = 4.5; grey level 116 falls just short and 117 passes. Channels that high cannot wrap below
  // zero when 1 is taken off.
  const TerminalColor darker{static_cast<std::uint8_t>(adjusted.red - 1),
                             static_cast<std::uint8_t>(adjusted.green - 1),
                             static_cast<std::uint8_t>(adjusted.blue - 1)};
  EXPECT_LT(contrastAgainstBackground(theme, darker), 4.5);
}

}  // namespace
}  // namespace cvl
