/*
 * Checks the import of Terminal profiles, which are property lists holding archived colours and
 * fonts, into a TerminalTheme. The input is written as Python expressions that the python fixture
 * turns into bytes, and makeTheme then returns a theme or throws a ThemeImportError. The profile
 * helper serves tests that expect a theme, and profileError those that expect a refusal. Colour
 * decoding is also tested directly, where a failure is an empty optional and not an exception.
 */
#include <gtest/gtest.h>

#include <string>

#include "CVLTerminal/Themes/TerminalAppProfile.h"
#include "CVLTerminal/Themes/ThemeImportError.h"
#include "CVLTerminal/tests/unit/ThemeFixtures.h"

namespace cvl {
namespace {

using test::python;

// The entries are the inside of a Python dict literal, so an empty string makes an empty
// dictionary. The fallback is the theme name for a profile that has no usable one.
TerminalTheme profile(const std::string& entries, const std::string& fallback = "Fallback") {
  return TerminalAppProfile::makeTheme(python("out(plistlib.dumps({" + entries + "}))"), fallback);
}

// Returns the error for comparison. If the import succeeds, the failure is recorded with its
// entries and an empty error is returned, so a caller's loop can go on to its next case.
ThemeImportError profileError(const std::string& entries) {
  try {
    profile(entries);
  } catch (const ThemeImportError& error) {
    return error;
  }
  ADD_FAILURE() << entries;
  return ThemeImportError::empty();
}

TEST(TerminalAppProfile, OnlyABackgroundTakesTheDefaults) {
  // One colour key is enough for a profile. Its alpha of 0.5 comes out as an opacity of 0.7, so a
  // background that is too transparent is raised.
  const auto theme = profile("'BackgroundColor': rgb(0, 0, 0, 0.5)");
  for (std::size_t i = 0; i < TerminalTheme::ansiCount; ++i)
    EXPECT_EQ(theme.ansi()[i], TerminalAppProfile::defaultANSI()[i]);
  // The loop compares the theme with the defaults' own table, so these two literals are what would
  // catch a change in the table itself.
  EXPECT_EQ(theme.ansi()[1].hex(), "#990000");
  EXPECT_EQ(theme.ansi()[15].hex(), "#E5E5E5");
  EXPECT_EQ(theme.background().hex(), "#000000");
  EXPECT_EQ(theme.backgroundOpacity(), 0.7);
  EXPECT_EQ(theme.foreground().hex(), "#000000");
  EXPECT_EQ(theme.bold().hex(), "#000000");
  EXPECT_EQ(theme.cursor().hex(), "#919191");
  EXPECT_EQ(theme.selection().hex(), "#000000");
  EXPECT_EQ(theme.blur(), 0);
  EXPECT_EQ(theme.fontName(), "SF Mono");
  EXPECT_EQ(theme.fontSize(), 12);
  EXPECT_EQ(theme.name(), "Fallback");
}

TEST(TerminalAppProfile, ReadsEveryKey) {
  // The name loses its outer spaces and the zero-width space U+200B. The alpha of 0.2 on red
  // leaves its hex value unchanged, a blur of 2.5 is capped at 1, and with no background key the
  // theme gets opaque white.
  const auto theme = profile(
      "'name': '  Ocean\\u200b ', 'ANSIRedColor': rgb(1, 0, 0, 0.2), 'ANSIBrightWhiteColor': white(0.5),"
      "'TextColor': rgb(0.8, 0.8, 0.8), 'TextBoldColor': rgb(1, 1, 1), 'CursorColor': rgb(0, 1, 0),"
      "'SelectionColor': rgb(0, 0, 1), 'BackgroundBlur': 2.5, 'Font': font('Menlo-Regular', 13),"
      "'type': 'Window Settings'");
  EXPECT_EQ(theme.name(), "Ocean");
  EXPECT_EQ(theme.ansi()[1].hex(), "#FF0000");
  EXPECT_EQ(theme.ansi()[15].hex(), "#808080");
  EXPECT_EQ(theme.background().hex(), "#FFFFFF");
  EXPECT_EQ(theme.backgroundOpacity(), 1.0);
  EXPECT_EQ(theme.foreground().hex(), "#CCCCCC");
  EXPECT_EQ(theme.bold().hex(), "#FFFFFF");
  EXPECT_EQ(theme.cursor().hex(), "#00FF00");
  EXPECT_EQ(theme.selection().hex(), "#0000FF");
  EXPECT_EQ(theme.blur(), 1.0);
  EXPECT_EQ(theme.fontName(), "Menlo-Regular");
  EXPECT_EQ(theme.fontSize(), 13);
}

TEST(TerminalAppProfile, DefaultSelectionMixesBackgroundTowardText) {
  const auto theme = profile("'BackgroundColor': rgb(1, 1, 1), 'TextColor': rgb(0, 0, 0)");
  EXPECT_EQ(theme.selection(), TerminalColor::white().mixed(TerminalColor::black(), 0.25));
  // A quarter of the way from white to black is 255 * 0.75 = 191.25, which rounds to 191, or BF.
  EXPECT_EQ(theme.selection().hex(), "#BFBFBF");
}

TEST(TerminalAppProfile, ConvertsColourSpaces) {
  // Components are scaled by 255 and rounded: 0.5 gives 127.5, hence 128 or 80. A further number
  // after the colour components is the alpha, which is otherwise 1. The catalogue colour has no
  // components of its own, so the decoder follows its NSColor reference to the black entry. Values
  // out of range are clamped: rgb(2, -1, 0.5, 7) is read as 1, 0, 0.5 with alpha 1.
  const struct {
    const char* archive;
    const char* hex;
    double alpha;
  } cases[] = {
      {"white(0.5, 1)", "#808080", 1},
      {"white(0.25)", "#404040", 1},
      {"color(2, NSRGB=numbers(0, 0.5, 1))", "#0080FF", 1},
      {"color(4, NSWhite=numbers(1, 0.3))", "#FFFFFF", 0.3},
      {"color(5, NSCYMK=numbers(1, 0, 0, 0))", "#00FFFF", 1},
      {"color(5, NSCYMK=numbers(0, 0, 0, 0.5, 0.8))", "#808080", 0.8},
      {"color(7, NSComponents=numbers(0.2, 0.4, 0.6, 1))", "#336699", 1},
      {"keyed([{'NSColorSpace': 6, 'NSCatalogName': UID(3), 'NSColorName': UID(4), 'NSColor': UID(5),"
       " '$class': UID(2)}, {'$classname': 'NSColor', '$classes': ['NSColor', 'NSObject']}, 'System', "
       "'textColor',"
       " {'NSColorSpace': 3, 'NSWhite': numbers(0), '$class': UID(2)}])",
       "#000000", 1},
      {"rgb(2, -1, 0.5, 7)", "#FF0080", 1},
  };
  for (const auto& c : cases) {
    const auto decoded = TerminalAppProfile::decodeColor(python(std::string("out(") + c.archive + ")"));
    // Leaves the test on failure, because the next lines dereference the optional.
    ASSERT_TRUE(decoded) << c.archive;
    EXPECT_EQ(decoded->color.hex(), c.hex) << c.archive;
    EXPECT_DOUBLE_EQ(decoded->alpha, c.alpha) << c.archive;
  }
}

TEST(TerminalAppProfile, ArchivedColorReadsComponentsOnly) {
  EXPECT_EQ(TerminalAppProfile::decodeArchivedColor(python("out(rgb(0, 0.5, 1, 0.5))")),
            (TerminalAppProfile::RawColor{TerminalColor::literal("#0080FF"), 0.5}));
  // Two components are read as grey and alpha, so 1 and 0.5 give white at half alpha.
  EXPECT_EQ(TerminalAppProfile::decodeArchivedColor(python("out(color(7, NSComponents=numbers(1, 0.5)))")),
            (TerminalAppProfile::RawColor{TerminalColor::literal("#FFFFFF"), 0.5}));
  // This decoder refuses the NSCYMK data that decodeColor converts, so the two are not
  // interchangeable.
  EXPECT_FALSE(TerminalAppProfile::decodeArchivedColor(python("out(color(5, NSCYMK=numbers(1, 0, 0, 0)))")));
}

TEST(TerminalAppProfile, RejectsUnreadableColours) {
  // One bad number rejects the whole colour; there is no partial result. In the catalogue case
  // NSColor is UID(1), the colour itself, so following references has to stop at a cycle. The last
  // archive has a root index that points past its objects.
  const char* archives[] = {
      "b'not an archive'",
      "color(1, NSRGB=b'0.5 x 1')",
      "color(1, NSRGB=b'0.5  nan 1')",
      "color(1, NSRGB=b'')",
      "color(1, NSRGB=b'1 ' * 200)",
      "color(1, NSRGB=numbers(1, 1, 1, 1, 1))",
      "color(9, NSRGB=numbers(1, 1, 1))",
      "color(1)",
      "keyed([{'NSRGB': numbers(1, 1, 1), 'NSColorSpace': 1, '$class': UID(2)}, {'$classname': 'NSImage'}])",
      "keyed([{'NSColorSpace': 6, 'NSColor': UID(1), '$class': UID(2)}, {'$classname': 'NSColor'}])",
      "keyed([], root=9)",
  };
  for (const char* archive : archives) {
    EXPECT_FALSE(TerminalAppProfile::decodeColor(python(std::string("out(") + archive + ")"))) << archive;
  }
  // The number text ends at the zero byte, so the garbage after it does not spoil the colour.
  EXPECT_EQ(
      TerminalAppProfile::decodeColor(python("out(color(1, NSRGB=b'1 0 0.5\\x00garbage'))"))->color.hex(),
      "#FF0080");
}

TEST(TerminalAppProfile, ReportsTheFirstBadColourKey) {
  // With two bad keys the error names just one: an ANSI colour comes before the text colour, and
  // the background before the selection. By default plistlib.dumps sorts keys, so the order
  // written here is not the order in the bytes.
  const struct {
    const char* entries;
    const char* key;
  } cases[] = {
      {"'ANSIBlueColor': b'x' * 40000", "ANSIBlueColor"},
      {"'ANSIRedColor': 'red'", "ANSIRedColor"},
      {"'TextColor': b'junk', 'ANSIBrightCyanColor': b'junk'", "ANSIBrightCyanColor"},
      {"'BackgroundColor': b'junk', 'SelectionColor': b'junk'", "BackgroundColor"},
      {"'BackgroundColor': rgb(0, 0, 0), 'CursorColor': color(1, NSRGB=b'1 x 0')", "CursorColor"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(profileError(c.entries), ThemeImportError::invalidColor(c.key)) << c.entries;
  }
}

TEST(TerminalAppProfile, ReadsFonts) {
  // A font is taken whole or not at all: Menlo at size 0 gives the default name as well as the
  // default size. A size of 200 is only capped at 72, and a font that is not installed keeps its
  // name. A readable archive of something else, here a colour, also falls back to the defaults.
  const struct {
    const char* font;
    const char* name;
    double size;
  } cases[] = {
      {"font('SFMono-Regular', 11)", "SF Mono", 11},
      {"font('SFMono-Bold', 14)", "SF Mono", 14},
      {"font('Not Installed Anywhere', 15)", "Not Installed Anywhere", 15},
      {"font('Menlo', 0)", "SF Mono", 12},
      {"font(None, 11)", "SF Mono", 12},
      {"font('Menlo', 200)", "Menlo", 72},
      {"font('\\u0001  ', 11)", "SF Mono", 12},
      {"rgb(1, 1, 1)", "SF Mono", 12},
  };
  for (const auto& c : cases) {
    const auto theme = profile(std::string("'BackgroundColor': rgb(0, 0, 0), 'Font': ") + c.font);
    EXPECT_EQ(theme.fontName(), c.name) << c.font;
    EXPECT_EQ(theme.fontSize(), c.size) << c.font;
  }
  // Unlike a readable archive without a usable font, a value of the wrong type or unreadable data
  // fails the whole import.
  for (const char* font : {"'Menlo'", "b'not an archive'", "b'x' * 40000", "3"}) {
    EXPECT_EQ(profileError(std::string("'BackgroundColor': rgb(0, 0, 0), 'Font': ") + font),
              ThemeImportError::invalidTheme())
        << font;
  }
}

TEST(TerminalAppProfile, NamesAndBlur) {
  const std::string longName(300, 'n');
  EXPECT_EQ(profile("'BackgroundColor': rgb(0, 0, 0), 'name': '" + longName + "'").name(),
            longName.substr(0, 128));
  EXPECT_EQ(profile("'BackgroundColor': rgb(0, 0, 0), 'name': '   '", "From File").name(), "From File");
  EXPECT_EQ(profile("'BackgroundColor': rgb(0, 0, 0), 'name': 5", "From File").name(), "From File");
  EXPECT_EQ(profile("'BackgroundColor': rgb(0, 0, 0), 'BackgroundBlur': 'much'").blur(), 0);
  // NaN compares false with both limits, so an ordinary clamp could let it through.
  EXPECT_EQ(profile("'BackgroundColor': rgb(0, 0, 0), 'BackgroundBlur': float('nan')").blur(), 0);
  EXPECT_EQ(profile("'BackgroundColor': rgb(0, 0, 0), 'BackgroundBlur': 0.25").blur(), 0.25);
}

TEST(TerminalAppProfile, RefusesWhatIsNoProfile) {
  EXPECT_EQ(profileError("'CursorColor': rgb(0, 0, 0)"), ThemeImportError::notAProfile());
  EXPECT_EQ(profileError("'type': 'Window Settings'"), ThemeImportError::notAProfile());
  EXPECT_EQ(profileError(""), ThemeImportError::notAProfile());
  // An array is a valid property list but not a dictionary, so it gets a different error from the
  // JSON text below, which does not parse as a property list at all.
  try {
    TerminalAppProfile::makeTheme(python("out(plistlib.dumps([1, 2]))"), "x");
    ADD_FAILURE();
  } catch (const ThemeImportError& error) {
    EXPECT_EQ(error, ThemeImportError::notAProfile());
  }
  try {
    TerminalAppProfile::makeTheme(bytesFromString("{\"a\": 1}"), "x");
    ADD_FAILURE();
  } catch (const ThemeImportError& error) {
    EXPECT_EQ(error, ThemeImportError::notAPropertyList());
  }
  // This key is enough for the import to be accepted, yet it sets no palette entry: colour 0 stays
  // black and does not turn red.
  EXPECT_EQ(profile("'ANSIColor': rgb(1, 0, 0)").ansi()[0].hex(), "#000000");
}

}  // namespace
}  // namespace cvl
