#include <gtest/gtest.h>

#include <string>

#include "CVLTerminal/Themes/CorvelThemeFile.h"
#include "CVLTerminal/Themes/ThemeImportError.h"
#include "CVLTerminal/Themes/ThemeImporter.h"
#include "CVLTerminal/tests/unit/ThemeFixtures.h"

namespace cvl {
namespace {

using test::python;

// A complete iTerm2 preset as Python source, with `changes` applied to the dictionary `p`.
Bytes preset(const std::string& changes = "", const char* format = "FMT_XML") {
  return python(R"PY(
def c(r, g, b):
    return {'Red Component': r, 'Green Component': g, 'Blue Component': b, 'Color Space': 'sRGB'}
p = {'Ansi %d Color' % n: c(n / 15, 0, 1 - n / 15) for n in range(16)}
p['Background Color'] = c(0, 0, 0)
p['Foreground Color'] = c(1, 1, 1)
)PY" + changes + "\nout(plistlib.dumps(p, fmt=plistlib." +
                format + "))");
}

ThemeImportError importError(const Bytes& data, const std::string& fileName) {
  try {
    ThemeImporter::importTheme(data, fileName);
  } catch (const ThemeImportError& error) {
    return error;
  }
  ADD_FAILURE() << fileName;
  return ThemeImportError::empty();
}

TEST(ThemeImporter, ReadsITermPresets) {
  const auto theme = ThemeImporter::importTheme(preset(), "My Theme.itermcolors");
  EXPECT_EQ(theme.name(), "My Theme");
  EXPECT_EQ(theme.ansi()[0].hex(), "#0000FF");
  EXPECT_EQ(theme.ansi()[15].hex(), "#FF0000");
  EXPECT_EQ(theme.ansi()[3].hex(), "#3300CC");
  EXPECT_EQ(theme.background().hex(), "#000000");
  EXPECT_EQ(theme.foreground().hex(), "#FFFFFF");
  EXPECT_EQ(theme.bold(), theme.foreground());
  EXPECT_EQ(theme.cursor(), theme.foreground());
  EXPECT_EQ(theme.selection().hex(), "#404040");
  EXPECT_EQ(theme.backgroundOpacity(), 1.0);
  EXPECT_EQ(theme.blur(), 0);
  EXPECT_EQ(theme.fontName(), "SF Mono");
  EXPECT_EQ(theme.fontSize(), 12);

  const auto full = ThemeImporter::importTheme(
      preset(
          "p['Bold Color'] = c(1, 0, 0)\np['Cursor Color'] = c(0, 1, 0)\np['Selection Color'] = c(0, 0, 1)\n"
          "p['Ansi 2 Color']['Alpha Component'] = 0.1",
          "FMT_BINARY"),
      "x.ITERMCOLORS");
  EXPECT_EQ(full.bold().hex(), "#FF0000");
  EXPECT_EQ(full.cursor().hex(), "#00FF00");
  EXPECT_EQ(full.selection().hex(), "#0000FF");
  EXPECT_EQ(full.backgroundOpacity(), 1.0);
}

TEST(ThemeImporter, ITermColourErrors) {
  const struct {
    const char* change;
    ThemeImportError error;
  } cases[] = {
      {"del p['Ansi 7 Color']", ThemeImportError::missingColor("Ansi 7 Color")},
      {"del p['Ansi 7 Color']['Blue Component']", ThemeImportError::invalidColor("Ansi 7 Color")},
      {"p['Ansi 0 Color']['Red Component'] = '1'", ThemeImportError::invalidColor("Ansi 0 Color")},
      {"p['Ansi 9 Color'] = 'red'", ThemeImportError::invalidColor("Ansi 9 Color")},
      {"p['Ansi 4 Color']['Green Component'] = float('inf')", ThemeImportError::invalidColor("Ansi 4 Color")},
      {"del p['Background Color']", ThemeImportError::missingColor("Background Color")},
      {"del p['Foreground Color']", ThemeImportError::missingColor("Foreground Color")},
      {"p['Selection Color'] = [1, 2, 3]", ThemeImportError::invalidColor("Selection Color")},
      {"del p['Ansi 3 Color']\ndel p['Ansi 1 Color']", ThemeImportError::missingColor("Ansi 1 Color")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(importError(preset(c.change), "t.itermcolors"), c.error) << c.change;
  }
}

TEST(ThemeImporter, ChecksSizeFirst) {
  EXPECT_EQ(importError({}, "t.corvel-theme"), ThemeImportError::empty());
  EXPECT_EQ(importError(Bytes(524289, ' '), "t.itermcolors"), ThemeImportError::tooLarge(524289, 524288));
  EXPECT_STREQ(ThemeImportError::tooLarge(524289, 524288).what(),
               "The file is too large for a theme (limit 524 KB).");
  // Exactly at the limit the size passes and the content decides.
  Bytes padded = CorvelThemeFile::encode(TerminalTheme::clearDark());
  padded.resize(524288, ' ');
  EXPECT_EQ(ThemeImporter::importTheme(padded, "t.corvel-theme"), TerminalTheme::clearDark());
}

TEST(ThemeImporter, FallbackNames) {
  const struct {
    const char* fileName;
    const char* name;
  } cases[] = {
      {"My Theme.itermcolors", "My Theme"},
      {"   .itermcolors", "Imported"},
      {"Solarized.dark.itermcolors", "Solarized.dark"},
      {"\xE2\x80\x8B Zero\x07Width .itermcolors", "ZeroWidth"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(ThemeImporter::fallbackName(c.fileName), c.name) << c.fileName;
  EXPECT_EQ(ThemeImporter::fallbackName(std::string(200, 'a') + ".terminal"), std::string(128, 'a'));
}

TEST(ThemeImporter, DetectsFormatByContent) {
  const auto own = CorvelThemeFile::encode(TerminalTheme::clearLight());
  Bytes spaced = bytesFromString(" \n\t\r");
  appendBytes(spaced, own);
  EXPECT_EQ(ThemeImporter::importTheme(spaced, "theme.json"), TerminalTheme::clearLight());
  EXPECT_EQ(ThemeImporter::importTheme(preset(), "download").name(), "download");
  const auto terminal = python("out(plistlib.dumps({'BackgroundColor': rgb(0, 0, 0), 'name': 'Pro'}))");
  EXPECT_EQ(ThemeImporter::importTheme(terminal, "profile.plist").name(), "Pro");
  const auto windowSettings = python(
      "out(plistlib.dumps({'type': 'Window Settings', 'TextColor': rgb(1, 1, 1)}, fmt=plistlib.FMT_BINARY))");
  EXPECT_EQ(ThemeImporter::importTheme(windowSettings, "x").foreground().hex(), "#FFFFFF");
  EXPECT_EQ(importError(python("out(plistlib.dumps({'type': 'Window Settings'}))"), "x"),
            ThemeImportError::notAProfile());
  EXPECT_EQ(importError(bytesFromString("{ not json"), "x.txt"), ThemeImportError::invalidJSON());
  EXPECT_EQ(importError(bytesFromString("hello"), "x.txt"), ThemeImportError::unknownFormat());
  EXPECT_EQ(importError(python("out(plistlib.dumps(['a']))"), "x"), ThemeImportError::unknownFormat());
  EXPECT_EQ(importError(python("out(plistlib.dumps({'other': 1}))"), "x"), ThemeImportError::unknownFormat());
}

TEST(ThemeImporter, ExtensionWinsOverContent) {
  EXPECT_EQ(importError(preset(), "x.corvel-theme"), ThemeImportError::invalidJSON());
  EXPECT_EQ(importError(bytesFromString("hello"), "x.terminal"), ThemeImportError::notAPropertyList());
  EXPECT_EQ(importError(python("out(plistlib.dumps([1]))"), "x.itermcolors"),
            ThemeImportError::notAProfile());
  EXPECT_EQ(importError(preset(), "x.Terminal"), ThemeImportError::notAProfile());
}

TEST(ThemeImporter, Sentences) {
  const struct {
    ThemeImportError error;
    const char* sentence;
  } cases[] = {
      {ThemeImportError::unsupportedVersion(2), "This theme was made by a newer CorvelSSH (format 2)."},
      {ThemeImportError::missingColor("Ansi 7 Color"), "The theme has no \"Ansi 7 Color\" color."},
      {ThemeImportError::invalidColor("TextColor"),
       "The \"TextColor\" color is damaged or uses an unsupported color type."},
      {ThemeImportError::empty(), "The file is empty."},
      {ThemeImportError::unknownFormat(),
       "Unknown theme format. Use a .terminal, .itermcolors or .corvel-theme file."},
      {ThemeImportError::notAPropertyList(), "The file is not a Terminal.app or iTerm2 color profile."},
      {ThemeImportError::notAProfile(), "The file is not a Terminal.app or iTerm2 color profile."},
      {ThemeImportError::invalidJSON(), "The file is not a CorvelSSH theme."},
      {ThemeImportError::invalidTheme(), "The theme is damaged or incomplete."},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.error.what(), c.sentence);
  EXPECT_NE(ThemeImportError::notAPropertyList(), ThemeImportError::notAProfile());
  EXPECT_NE(ThemeImportError::missingColor("a"), ThemeImportError::missingColor("b"));
  const struct {
    std::uint64_t bytes;
    const char* text;
  } counts[] = {{0, "0 bytes"},     {1, "1 byte"},      {999, "999 bytes"},  {1000, "1 KB"},
                {524288, "524 KB"}, {999499, "999 KB"}, {1500000, "1.5 MB"}, {2345678901, "2.35 GB"}};
  for (const auto& c : counts) EXPECT_EQ(ThemeImportError::fileStyleByteCount(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace cvl
