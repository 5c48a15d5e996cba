/*
 * Pins the rules a TerminalTheme keeps, whether it is constructed, changed through setters or
 * decoded from JSON. Most cases start from a built-in theme and alter a known part of it, so a
 * failure points at that part. The JSON tests edit the encoded form before decoding it, then check
 * either the resulting theme or the kind, member and message of the error thrown.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "CVLTerminal/Themes/TerminalTheme.h"
#include "CVLTerminal/Themes/ThemeDecodingError.h"

namespace cvl {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::nan("");

// Passes the three numbers on untouched, so that the constructor under test sees the raw values.
// Everything else comes from Clear Dark, apart from the name and font name.
TerminalTheme themeWith(double opacity, double blur, double fontSize) {
  const auto& dark = TerminalTheme::clearDark();
  return TerminalTheme("T", std::vector<TerminalColor>(dark.ansi().begin(), dark.ansi().end()),
                       dark.background(), dark.foreground(), dark.bold(), dark.cursor(), dark.selection(),
                       opacity, blur, "Menlo", fontSize);
}

std::string repeated(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

TEST(TerminalTheme, NormalisesNumericFieldsOnConstructionAndAssignment) {
  // One value goes to all three fields, each with its own range: opacity 0.7 to 1, blur 0 to 1,
  // font size 6 to 72. So 0.5 becomes 0.7, stays 0.5 and becomes 6. Values that are not finite
  // differ: opacity falls back to 1 and font size to 12, even for minus infinity, while blur takes
  // the nearer end for an infinity and 0 for NaN.
  const struct {
    double value;
    double opacity;
    double blur;
    double fontSize;
  } cases[] = {
      {0.5, 0.7, 0.5, 6}, {1.5, 1.0, 1.0, 6},  {4, 1.0, 1.0, 6},    {100, 1.0, 1.0, 72},  {-1, 0.7, 0.0, 6},
      {3, 1.0, 1.0, 6},   {nan, 1.0, 0.0, 12}, {inf, 1.0, 1.0, 12}, {-inf, 1.0, 0.0, 12}, {0.8, 0.8, 0.8, 6},
  };
  for (const auto& c : cases) {
    const auto theme = themeWith(c.value, c.value, c.value);
    EXPECT_EQ(theme.backgroundOpacity(), c.opacity) << c.value;
    EXPECT_EQ(theme.blur(), c.blur) << c.value;
    EXPECT_EQ(theme.fontSize(), c.fontSize) << c.value;
    // The setters must lead to the same theme as the constructor. Comparing with == works even in
    // the NaN row, because normalising has replaced the NaN, which would not equal itself.
    auto assigned = themeWith(1, 0, 12);
    assigned.setBackgroundOpacity(c.value);
    assigned.setBlur(c.value);
    assigned.setFontSize(c.value);
    EXPECT_EQ(assigned, theme) << c.value;
  }
}

TEST(TerminalTheme, RejectsAPaletteOfOtherThanSixteen) {
  const auto& dark = TerminalTheme::clearDark();
  // An empty palette, one colour short and one too many. The error must carry the count that was
  // given, not the one expected.
  for (std::size_t count : {0u, 15u, 17u}) {
    try {
      TerminalTheme("T", std::vector<TerminalColor>(count), dark.background(), dark.foreground(), dark.bold(),
                    dark.cursor(), dark.selection(), 1, 0, "", 12);
      // Reached only if the constructor accepts the palette; without it a missing exception would
      // pass unnoticed.
      ADD_FAILURE() << count;
    } catch (const TerminalTheme::ThemeError& error) {
      EXPECT_EQ(error.kind(), TerminalTheme::ThemeError::Case::wrongANSICount);
      EXPECT_EQ(error.count(), count);
    }
  }
}

TEST(TerminalTheme, BuiltInsHoldTheirTables) {
  // Asserted rather than expected, since the next lines index the list. Its order matters as well:
  // dark first, light second.
  ASSERT_EQ(TerminalTheme::builtIns().size(), 2u);
  EXPECT_EQ(TerminalTheme::builtIns()[0], TerminalTheme::clearDark());
  EXPECT_EQ(TerminalTheme::builtIns()[1], TerminalTheme::clearLight());
  const auto& dark = TerminalTheme::clearDark();
  const auto& light = TerminalTheme::clearLight();
  EXPECT_EQ(dark.name(), "Clear Dark");
  EXPECT_EQ(light.name(), "Clear Light");
  EXPECT_EQ(dark.ansi()[0].hex(), "#35424C");
  EXPECT_EQ(dark.ansi()[15].hex(), "#E5EFF5");
  EXPECT_EQ(light.ansi()[4].hex(), "#5685A8");
  EXPECT_EQ(light.ansi()[14].hex(), "#77E1E5");
  EXPECT_EQ(dark.background().hex(), "#191D27");
  EXPECT_EQ(light.foreground().hex(), "#2D3840");
  EXPECT_EQ(light.bold().hex(), "#252E34");
  EXPECT_EQ(dark.selection().hex(), "#273D4C");
  EXPECT_EQ(dark.backgroundOpacity(), 0.95);
  EXPECT_EQ(light.backgroundOpacity(), 0.93);
  for (const auto* theme : {&dark, &light}) {
    EXPECT_EQ(theme->cursor().hex(), "#919191");
    EXPECT_EQ(theme->blur(), 0.5);
    EXPECT_EQ(theme->fontName(), "SF Mono");
    EXPECT_EQ(theme->fontSize(), 12);
  }
}

TEST(TerminalTheme, WithRequiredBlur) {
  // Blur is raised to 0.5 only when the theme is transparent enough and has none. At 0.8 with blur
  // 0 it is added, at 0.95 it is not needed, and an existing 0.2 is kept although it is below 0.5.
  EXPECT_EQ(themeWith(0.8, 0, 12).withRequiredBlur().blur(), 0.5);
  EXPECT_EQ(themeWith(0.95, 0, 12).withRequiredBlur().blur(), 0);
  EXPECT_EQ(themeWith(0.8, 0.2, 12).withRequiredBlur().blur(), 0.2);
}

TEST(TerminalTheme, EqualityAndHashCoverEveryField) {
  const auto base = TerminalTheme::clearDark();
  // Each variant changes one field of its copy to a value that base does not hold; a value equal
  // to the one in base would fail the EXPECT_NE below.
  std::vector<TerminalTheme> variants(10, base);
  variants[0].setName("Other");
  variants[1].setANSI(3, TerminalColor::white());
  variants[2].setBackground(TerminalColor::white());
  variants[3].setForeground(TerminalColor::black());
  variants[4].setBold(TerminalColor::black());
  variants[5].setCursor(TerminalColor::black());
  variants[6].setSelection(TerminalColor::black());
  variants[7].setBackgroundOpacity(0.8);
  variants[8].setFontName("Menlo");
  variants[9].setFontSize(13);
  std::unordered_set<TerminalTheme> set{base};
  for (const auto& variant : variants) {
    EXPECT_NE(variant, base);
    set.insert(variant);
  }
  // Base and the ten variants make 11 entries, so the variants also differ from one another, such
  // as black as bold and black as cursor. A hash collision would not lower this number; only two
  // equal themes would.
  EXPECT_EQ(set.size(), variants.size() + 1);
  // Equal themes must hash alike, or lookups in unordered containers would miss them.
  EXPECT_EQ(std::hash<TerminalTheme>{}(TerminalTheme::clearDark()), std::hash<TerminalTheme>{}(base));
}

// The suite name ends in DeathTest so that GoogleTest runs it ahead of the other suites.
TEST(TerminalThemeDeathTest, PaletteIndexOutOfRangeStopsTheProgram) {
  auto theme = TerminalTheme::clearDark();
  // 16 is the first index past the palette. The call runs in a child process, whose error output
  // must match the text, so theme stays unchanged here.
  EXPECT_DEATH(theme.setANSI(16, TerminalColor::white()), "out of range");
}

TEST(TerminalThemeJSON, RoundTripsWithElevenMembers) {
  for (const auto& theme : TerminalTheme::builtIns()) {
    const auto json = theme.toJSON();
    // Counts top-level members, with the whole palette as one of them.
    EXPECT_EQ(json.size(), 11u);
    // Holds for both built-in themes because they share this colour.
    EXPECT_EQ(json["ansi"][1], "#B45648");
    EXPECT_EQ(json["background"], theme.background().hex());
    EXPECT_EQ(TerminalTheme::fromJSON(json), theme);
    // The trip through text also shows that fractions such as 0.95 come back as exactly the same
    // double.
    EXPECT_EQ(TerminalTheme::fromJSON(nlohmann::json::parse(json.dump())), theme);
  }
}

// Numbers out of range are corrected rather than refused: 200 becomes 72 and 0 becomes 0.7. A
// colour may have spaces around it and the short form, where each digit is doubled, so abc reads
// as AABBCC.
TEST(TerminalThemeJSON, NormalisesAndIgnoresUnknownMembers) {
  auto json = TerminalTheme::clearDark().toJSON();
  json["fontSize"] = 200;
  json["backgroundOpacity"] = 0;
  json["extra"] = {1, 2};
  json["ansi"][0] = " abc ";
  const auto theme = TerminalTheme::fromJSON(json);
  EXPECT_EQ(theme.fontSize(), 72);
  EXPECT_EQ(theme.backgroundOpacity(), 0.7);
  EXPECT_EQ(theme.ansi()[0].hex(), "#AABBCC");
}

TEST(TerminalThemeJSON, NameLimitsCountCharacters) {
  const std::string emoji = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // thumbs up with a skin tone: one character
  // The emoji takes 8 bytes and two code points, so 128 of them are 1024 bytes and 256 code points
  // and must still pass; counting either unit would refuse them. Two spaces are a valid name and
  // come back untrimmed.
  for (const auto& [name, accepted] : std::vector<std::pair<std::string, bool>>{{"", false},
                                                                                {"x", true},
                                                                                {repeated("a", 128), true},
                                                                                {repeated("a", 129), false},
                                                                                {repeated(emoji, 128), true},
                                                                                {repeated(emoji, 129), false},
                                                                                {"  ", true}}) {
    auto json = TerminalTheme::clearDark().toJSON();
    json["name"] = name;
    if (accepted) {
      EXPECT_EQ(TerminalTheme::fromJSON(json).name(), name);
      continue;
    }
    try {
      TerminalTheme::fromJSON(json);
      ADD_FAILURE() << name;
    } catch (const ThemeDecodingError& error) {
      EXPECT_EQ(error.kind(), ThemeDecodingError::Case::dataCorrupted);
      EXPECT_EQ(error.member(), "name");
      EXPECT_EQ(error.message(), "Theme name must be 1\u2013128 characters");
    }
  }
}

TEST(TerminalThemeJSON, ReportsTheFirstProblem) {
  // Expected messages are filled in for dataCorrupted alone; missing members and wrong types leave
  // the message empty. The member is a path, such as ansi[2] for the third colour, and is empty
  // when the document itself is not an object. Numbers are not converted from other types: the
  // text "0.5" and the value true are both refused.
  const struct {
    const char* what;
    std::function<void(nlohmann::json&)> change;
    ThemeDecodingError::Case kind;
    std::string member;
    std::string message;
  } cases[] = {
      {"17 colours and a bad name",
       [](nlohmann::json& j) {
         // Two problems at once: the palette must be reported, which fixes that it is checked
         // before the name.
         j["ansi"].push_back("#000000");
         j["name"] = "";
       },
       ThemeDecodingError::Case::dataCorrupted, "ansi", "Expected 16 ANSI colors, got 17"},
      {"15 colours", [](nlohmann::json& j) { j["ansi"].erase(0); }, ThemeDecodingError::Case::dataCorrupted,
       "ansi", "Expected 16 ANSI colors, got 15"},
      {"bad palette colour", [](nlohmann::json& j) { j["ansi"][2] = "#12G456"; },
       ThemeDecodingError::Case::dataCorrupted, "ansi[2]", "Invalid hex color: #12G456"},
      {"bad background", [](nlohmann::json& j) { j["background"] = "red"; },
       ThemeDecodingError::Case::dataCorrupted, "background", "Invalid hex color: red"},
      {"colour as object",
       [](nlohmann::json& j) {
         // nlohmann reads a list of pairs that start with a string as an object, so this is
         // {"red": 1} and not an array.
         j["cursor"] = {{"red", 1}};
       },
       ThemeDecodingError::Case::typeMismatch, "cursor", ""},
      {"missing selection", [](nlohmann::json& j) { j.erase("selection"); },
       ThemeDecodingError::Case::keyNotFound, "selection", ""},
      {"missing name", [](nlohmann::json& j) { j.erase("name"); }, ThemeDecodingError::Case::keyNotFound,
       "name", ""},
      {"blur as text", [](nlohmann::json& j) { j["blur"] = "0.5"; }, ThemeDecodingError::Case::typeMismatch,
       "blur", ""},
      {"font size as bool", [](nlohmann::json& j) { j["fontSize"] = true; },
       ThemeDecodingError::Case::typeMismatch, "fontSize", ""},
      {"font name as number", [](nlohmann::json& j) { j["fontName"] = 1; },
       ThemeDecodingError::Case::typeMismatch, "fontName", ""},
      {"not an object", [](nlohmann::json& j) { j = nlohmann::json::array(); },
       ThemeDecodingError::Case::typeMismatch, "", ""},
  };
  for (const auto& c : cases) {
    // Encoded afresh for each row, so that one change cannot leak into the next.
    auto json = TerminalTheme::clearLight().toJSON();
    c.change(json);
    try {
      TerminalTheme::fromJSON(json);
      ADD_FAILURE() << c.what;
    } catch (const ThemeDecodingError& error) {
      EXPECT_EQ(error.kind(), c.kind) << c.what;
      EXPECT_EQ(error.member(), c.member) << c.what;
      EXPECT_EQ(error.message(), c.message) << c.what;
    }
  }
}

}  // namespace
}  // namespace cvl
