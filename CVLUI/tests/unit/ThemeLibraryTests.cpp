/*
 * Covers the path of a theme from file or record to the terminal. Custom records are loaded into a
 * ThemeLibrary behind the built-in themes, and resolveTheme() turns a reference and the settings
 * into the theme to show, falling back where either is unusable. Further tests check the limits on
 * imported files, an export read back, and the list of monospaced fonts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "CVLTerminal/Themes/CorvelThemeFile.h"
#include "CVLTerminal/Themes/ThemeImportError.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUIModel/Themes/MonospacedFonts.h"
#include "CVLUIModel/Themes/ThemeDocument.h"
#include "CVLUIModel/Themes/ThemeLibrary.h"
#include "CVLUIModel/Themes/ThemeResolution.h"

namespace cvl {
namespace {

// The theme's own name goes into the JSON and the record's name is set afterwards, so the two
// differ and a test can see which one the library shows.
CustomTheme record(const std::string& name, TerminalTheme theme = TerminalTheme::clearDark()) {
  theme.setName("inside the JSON");
  auto made = makeCustomTheme(theme, std::nullopt);
  made.name = name;
  return made;
}

std::vector<std::string> names(const ThemeLibrary& library) {
  std::vector<std::string> result;
  for (const auto& entry : library.entries) result.push_back(entry.theme.name());
  return result;
}

TEST(ThemeLibrary, BuiltInsFirstThenCustomByNameUnderTheRecordName) {
  EXPECT_EQ(names(ThemeLibrary::load({})), (std::vector<std::string>{"Clear Dark", "Clear Light"}));
  const auto ten = record("Theme 10");
  const auto library = ThemeLibrary::load({ten, record("theme 2"), record("Alpha"), record("Clear Dark")});
  // Case is ignored and digits compare as numbers. By bytes "Theme 10" would precede "theme 2",
  // both for its capital and for its 1. The custom "Clear Dark" sorts among the custom themes and
  // does not replace the built-in.
  EXPECT_EQ(names(library),
            (std::vector<std::string>{"Clear Dark", "Clear Light", "Alpha", "Clear Dark", "theme 2", "Theme 10"}));
  EXPECT_FALSE(library.entries[0].customID);
  EXPECT_EQ(library.entries[0].reference, "Clear Dark");
  // Custom themes are referred to by id, so the two themes called "Clear Dark" stay distinct.
  EXPECT_EQ(library.entries[5].reference, "custom:" + ten.id.uuidString());
  EXPECT_EQ(library.entry(std::string("Clear Dark"))->customID, std::nullopt) << "the built-in wins its own name";
  EXPECT_EQ(library.themeName(std::string("custom:nothing")), "Clear Dark");
  EXPECT_EQ(library.themeName(std::nullopt), "Clear Dark");
}

TEST(ThemeLibrary, RecordsTooLongOrUndecodableAreLeftOut) {
  auto fits = record("Fits");
  auto json = nlohmann::json::parse(fits.themeJSON);
  json["padding"] = "";
  const auto base = json.dump().size();
  // `base` is the length with empty padding, and a space takes one byte in JSON without escaping,
  // so the text comes out at exactly the limit.
  json["padding"] = std::string(CustomTheme::maxThemeJSONBytes - base, ' ');
  fits.themeJSON = json.dump();
  ASSERT_EQ(fits.themeJSON.size(), CustomTheme::maxThemeJSONBytes);
  auto over = fits;
  // A fresh id, so that the record is dropped for its one byte too many and not as a duplicate of
  // `fits`.
  over.id = UUID();
  over.name = "Over";
  json["padding"] = std::string(CustomTheme::maxThemeJSONBytes - base + 1, ' ');
  over.themeJSON = json.dump();
  auto broken = record("Broken");
  // Valid JSON but no theme. The bad record is dropped alone and the others still load.
  broken.themeJSON = "{}";
  EXPECT_EQ(names(ThemeLibrary::load({fits, over, broken})),
            (std::vector<std::string>{"Clear Dark", "Clear Light", "Fits"}));
}

TEST(ThemeLibrary, ResolutionRules) {
  AppSettings settings;
  const ThemeLibrary builtIns = ThemeLibrary::load({});
  EXPECT_EQ(resolveTheme(std::nullopt, settings, builtIns).name(), "Clear Dark");
  settings.defaultThemeRef = "custom:00000000-0000-4000-8000-000000000000";
  EXPECT_EQ(resolveTheme(std::nullopt, settings, builtIns).name(), "Clear Dark") << "a deleted default";
  settings.defaultThemeRef = "Clear Light";
  EXPECT_EQ(resolveTheme(std::nullopt, settings, builtIns).name(), "Clear Light");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Sizes are held to 6 through 72, so 100 gives 72 and 3 gives 6. NaN compares with nothing and
  // cannot be clamped, so it gives 12.
  for (const auto& [size, expected] : std::vector<std::pair<double, double>>{{100, 72}, {3, 6}, {nan, 12}}) {
    settings.terminalFontSize = size;
    EXPECT_EQ(resolveTheme(std::nullopt, settings, builtIns).fontSize(), expected) << size;
  }

  // At opacity 0.8 a missing blur becomes 0.5, while a blur of 0.2 is kept; at 0.95 it stays 0.
  // The change is made when the record is built, so it is already in the stored JSON and resolving
  // only passes it on.
  for (const auto& [opacity, blur, expected] :
       std::vector<std::tuple<double, double, double>>{{0.8, 0, 0.5}, {0.8, 0.2, 0.2}, {0.95, 0, 0}}) {
    auto theme = TerminalTheme::clearDark();
    theme.setBackgroundOpacity(opacity);
    theme.setBlur(blur);
    auto stored = makeCustomTheme(theme, std::nullopt);
    EXPECT_EQ(TerminalTheme::fromJSON(nlohmann::json::parse(stored.themeJSON)).blur(), expected) << opacity;
    const auto library = ThemeLibrary::load({stored});
    EXPECT_EQ(resolveTheme(stored.themeReference(), AppSettings(), library).blur(), expected);
  }
  const UUID id;
  const auto first = makeCustomTheme(TerminalTheme::clearDark(), std::nullopt);
  EXPECT_NE(first.id, makeCustomTheme(TerminalTheme::clearDark(), std::nullopt).id);
  // Passing an id keeps it, so an edited theme replaces its record; without one, each call makes a
  // new id.
  const auto kept = makeCustomTheme(TerminalTheme::clearDark(), id);
  EXPECT_EQ(kept.id, id);
  EXPECT_EQ(kept.version, 0u);
  EXPECT_FALSE(kept.deletedAt);
}

TEST(ThemeDocument, ImportReadsRegularFilesWithinTheLimit) {
  TemporaryDirectory folder;
  const auto write = [&](const std::string& name, std::size_t size) {
    std::ofstream(folder.path() / name, std::ios::binary) << std::string(size, 'x');
    return folder.path() / name;
  };
  // The limit is inclusive: 524288 bytes are read, one more is refused.
  EXPECT_EQ(ThemeDocument::readImportFile(write("exact", 524288)).size(), 524288u);
  // Caught by hand because the kind, the size and the limit in the error are checked, not just its
  // type.
  try {
    ThemeDocument::readImportFile(write("over", 524289));
    ADD_FAILURE() << "an oversized file was read";
  } catch (const ThemeImportError& error) {
    EXPECT_EQ(error.kind(), ThemeImportError::Case::tooLarge);
    EXPECT_EQ(error.size(), 524289u);
    EXPECT_EQ(error.limit(), 524288u);
  }
  try {
    ThemeDocument::readImportFile(folder.path());
    ADD_FAILURE() << "a folder was read";
  } catch (const ThemeImportError& error) {
    EXPECT_EQ(error.kind(), ThemeImportError::Case::notAProfile);
  }
  const auto types = ThemeDocument::importContentTypes();
  EXPECT_TRUE(types.first().contains("*.corvel-theme"));
  EXPECT_TRUE(types.last().contains("*.json"));
  const ThemeDocument document{CorvelThemeFile::encode(TerminalTheme::clearLight())};
  ASSERT_TRUE(document.write(folder.path() / "out.corvel-theme"));
  EXPECT_EQ(ThemeDocument::readImportFile(folder.path() / "out.corvel-theme"), document.data);
}

TEST(MonospacedFonts, FixedPitchFamiliesSortedWithTheDefaultAlwaysOffered) {
  // "Sans" falls to the predicate, and 9 sorts before 10 as in the theme list. SF Mono appears
  // once although it is both installed and the default; the next check shows it offered with
  // nothing installed.
  const auto families = monospacedFontFamilies({"Mono 10", "mono 9", "Sans", "DejaVu Sans Mono", "SF Mono"},
                                               [](const std::string& family) { return family != "Sans"; });
  EXPECT_EQ(families, (std::vector<std::string>{"DejaVu Sans Mono", "mono 9", "Mono 10", "SF Mono"}));
  EXPECT_EQ(monospacedFontFamilies({}, [](const std::string&) { return true; }),
            (std::vector<std::string>{"SF Mono"}));
}

}  // namespace
}  // namespace cvl
