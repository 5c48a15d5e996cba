/*
 * Checks that encode writes a TerminalTheme as JSON and that decode reads it back or throws a
 * ThemeImportError. Most damaged themes start as a real encoded theme with one field changed, so a
 * refusal can be traced to that field. Header faults are written out as raw text instead. Errors
 * and themes are compared by value, so a decoded theme has to match in full and not just in the
 * field under test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "CVLTerminal/Themes/CorvelThemeFile.h"
#include "CVLTerminal/Themes/ThemeImportError.h"
#include "CVLTerminal/tests/unit/ThemeFixtures.h"

namespace cvl {
namespace {

// Returns the caught error by value so callers can compare it. If decode succeeds, ADD_FAILURE
// marks the test as failed and lets it run on; the empty() returned afterwards only fills the
// return value, and the failure stands even where empty() is the expected error.
ThemeImportError decodeError(const std::string& text) {
  try {
    CorvelThemeFile::decode(bytesFromString(text));
  } catch (const ThemeImportError& error) {
    return error;
  }
  ADD_FAILURE() << text;
  return ThemeImportError::empty();
}

// Builds file text by encoding the dark theme, parsing it, letting the callback edit the JSON and
// dumping it again. dump throws on strings that are not valid UTF-8, so a case with a stray \xFF
// byte has to be written as raw text.
std::string file(const std::function<void(nlohmann::json&)>& change) {
  auto document = nlohmann::json::parse(stringFromBytes(CorvelThemeFile::encode(TerminalTheme::clearDark())));
  change(document);
  return document.dump();
}

TEST(CorvelThemeFile, WritesSortedIndentedJSON) {
  const std::string text = stringFromBytes(CorvelThemeFile::encode(TerminalTheme::clearDark()));
  std::vector<std::size_t> positions;
  // The keys are listed in the order they must appear: the theme's own keys sit between "theme"
  // and "version", since "version" sorts last at the top level. The closing quote is part of each
  // search, so "background" cannot match "backgroundOpacity".
  for (const char* key : {"\"format\"", "\"theme\"", "\"ansi\"", "\"background\"", "\"backgroundOpacity\"",
                          "\"blur\"", "\"bold\"", "\"cursor\"", "\"fontName\"", "\"fontSize\"",
                          "\"foreground\"", "\"name\"", "\"selection\"", "\"version\""}) {
    positions.push_back(text.find(key));
    // A missing key would give npos, the largest value, and a missing last key would then still
    // look sorted.
    EXPECT_NE(positions.back(), std::string::npos) << key;
  }
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_TRUE(text.starts_with("{\n  \"format\": \"corvel-theme\",\n  \"theme\": {\n"));
  const auto document = nlohmann::json::parse(text);
  EXPECT_EQ(document["version"], 1);
  EXPECT_EQ(document["theme"]["name"], "Clear Dark");
}

TEST(CorvelThemeFile, RoundTrips) {
  auto custom = TerminalTheme::clearLight();
  // A name of 128 characters must pass; the error table below has one of 200 refused.
  custom.setName(std::string(128, 'x'));
  custom.setFontName("DejaVu Sans Mono");
  custom.setBackgroundOpacity(0.81);
  custom.setBlur(0);
  custom.setFontSize(13.5);
  for (const auto& theme : {TerminalTheme::clearDark(), TerminalTheme::clearLight(), custom}) {
    EXPECT_EQ(CorvelThemeFile::decode(CorvelThemeFile::encode(theme)), theme) << theme.name();
  }
}

// Encoding keeps the name's outer spaces, and decoding trims them. A theme with such a name
// therefore does not survive a round trip unchanged.
TEST(CorvelThemeFile, EncodesTheThemeAsItIs) {
  auto theme = TerminalTheme::clearDark();
  theme.setName("  spaced  ");
  theme.setBackgroundOpacity(0.7);
  theme.setBlur(0);
  const auto document = nlohmann::json::parse(stringFromBytes(CorvelThemeFile::encode(theme)));
  EXPECT_EQ(document["theme"]["name"], "  spaced  ");
  EXPECT_EQ(document["theme"]["blur"], 0.0);
  EXPECT_EQ(CorvelThemeFile::decode(CorvelThemeFile::encode(theme)).name(), "spaced");
}

// Outer whitespace, control characters and the zero-width space U+200B are stripped. An empty font
// name falls back to "SF Mono", whereas a theme name with nothing left after cleaning is an error
// in the table below.
TEST(CorvelThemeFile, CleansNames) {
  EXPECT_EQ(
      CorvelThemeFile::decode(bytesFromString(file([](auto& j) { j["theme"]["fontName"] = ""; }))).fontName(),
      "SF Mono");
  EXPECT_EQ(CorvelThemeFile::decode(bytesFromString(file([](auto& j) {
              j["theme"]["fontName"] = " Menlo\t";
            }))).fontName(),
            "Menlo");
  EXPECT_EQ(CorvelThemeFile::decode(bytesFromString(file([](auto& j) {
              j["theme"]["name"] = "\u200BNew\u0001 ";
            }))).name(),
            "New");
}

// The header is judged before the theme: version -3 with a theme of 1 reports the version, not the
// theme. A missing or non-integer version is invalidJSON, and a whole number other than 1 is
// unsupportedVersion carrying that number.
TEST(CorvelThemeFile, ErrorsFollowTheHeaderThenTheTheme) {
  const struct {
    std::string text;
    ThemeImportError error;
  } cases[] = {
      {"", ThemeImportError::empty()},
      {"{", ThemeImportError::invalidJSON()},
      {"[1]", ThemeImportError::invalidJSON()},
      {"{\"format\": \"corvel-theme\"}", ThemeImportError::invalidJSON()},
      {"{\"version\": 1}", ThemeImportError::invalidJSON()},
      {"{\"format\": \"corvel-theme\", \"version\": \"1\"}", ThemeImportError::invalidJSON()},
      {"{\"format\": \"corvel-theme\", \"version\": 1.5}", ThemeImportError::invalidJSON()},
      {"{\"format\": \"other\", \"version\": 1}", ThemeImportError::invalidJSON()},
      {"{\"format\": \"corvel-theme\", \"version\": 2}", ThemeImportError::unsupportedVersion(2)},
      {"{\"format\": \"corvel-theme\", \"version\": 0}", ThemeImportError::unsupportedVersion(0)},
      {"{\"format\": \"corvel-theme\", \"version\": -3, \"theme\": 1}",
       ThemeImportError::unsupportedVersion(-3)},
      {"{\"format\": \"corvel-theme\", \"version\": 1}", ThemeImportError::invalidTheme()},
      {"{\"format\": \"corvel-theme\", \"version\": 1, \"theme\": []}", ThemeImportError::invalidTheme()},
      {file([](auto& j) { j["theme"]["name"] = std::string(200, 'n'); }), ThemeImportError::invalidTheme()},
      {file([](auto& j) { j["theme"]["name"] = "\u0007 \u0008  "; }), ThemeImportError::invalidTheme()},
      {file([](auto& j) { j["theme"]["ansi"].erase(0); }), ThemeImportError::invalidTheme()},
      {file([](auto& j) { j["theme"]["bold"] = "#XYZ"; }), ThemeImportError::invalidTheme()},
      {file([](auto& j) { j["theme"].erase("fontSize"); }), ThemeImportError::invalidTheme()},
      {std::string(40, '[') + std::string(40, ']'), ThemeImportError::invalidJSON()},
      {"{\"format\": \"corvel-theme\", \"version\": 1, \"theme\": {\"name\": \"\xFF\"}}",
       ThemeImportError::invalidJSON()},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeError(c.text), c.error) << c.text;
  // 1.0 counts as the whole number 1 and is accepted, while 1.5 in the table is not.
  EXPECT_EQ(CorvelThemeFile::decode(bytesFromString(file([](auto& j) { j["version"] = 1.0; }))),
            TerminalTheme::clearDark());
}

TEST(CorvelThemeFile, RefusesDeepNestingBeforeParsing) {
  const std::string deep = file([](auto& j) {
    nlohmann::json nested = 1;
    // array() forces a new one-element array around the old value; with a bare brace list, some
    // compilers copy the value instead of wrapping it.
    for (int i = 0; i < 40; ++i) nested = nlohmann::json::array({nested});
    j["extra"] = nested;
  });
  EXPECT_EQ(decodeError(deep), ThemeImportError::invalidJSON());
  // Brackets inside a string are no nesting, so the depth check has to skip strings. This also
  // shows that an unknown top-level key is ignored, which leaves depth as the cause of the refusal
  // above.
  const std::string shallow =
      file([](auto& j) { j["extra"] = "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["; });
  EXPECT_EQ(CorvelThemeFile::decode(bytesFromString(shallow)), TerminalTheme::clearDark());
}

}  // namespace
}  // namespace cvl
