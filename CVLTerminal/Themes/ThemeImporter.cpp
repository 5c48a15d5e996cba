/*
 * Turns the bytes of a theme file into a TerminalTheme. importTheme() checks the size, derives a
 * name from the file name, picks the format and hands the bytes to one reader. Property lists are
 * opened by readPropertyList(), which both format detection and the iTerm2 reader use. The colour
 * helpers throw errors that carry the key at fault, so a bad preset stops at its first bad entry.
 */
#include "CVLTerminal/Themes/ThemeImporter.h"

#include <algorithm>
#include <optional>

#include "CVLTerminal/Themes/CorvelThemeFile.h"
#include "CVLTerminal/Themes/TerminalAppProfile.h"
#include "CVLTerminal/Themes/ThemeImportError.h"
#include "CVLTerminal/Themes/ThemeText.h"

namespace cvl {

namespace {

// An iTerm2 colour entry: a dictionary of three numeric components, taken as sRGB.
std::optional<TerminalColor> iTermColor(const PropertyListValue::Dictionary& preset, const std::string& key) {
  const auto found = preset.find(key);
  // Only an absent key yields no value. An entry that is present but malformed throws, so a
  // damaged optional colour fails the import instead of being replaced by a default.
  if (found == preset.end()) return std::nullopt;
  const auto* entry = found->second.dictionary();
  if (!entry) throw ThemeImportError::invalidColor(key);
  const auto component = [&](const char* name) {
    const auto value = entry->find(name);
    const auto number = value == entry->end() ? std::nullopt : value->second.number();
    if (!number) throw ThemeImportError::invalidColor(key);
    return *number;
  };
  const double red = component("Red Component");
  const double green = component("Green Component");
  const double blue = component("Blue Component");
  const auto color = TerminalColor::fromComponents(red, green, blue);
  if (!color) throw ThemeImportError::invalidColor(key);
  return color;
}

TerminalColor requiredITermColor(const PropertyListValue::Dictionary& preset, const std::string& key) {
  const auto color = iTermColor(preset, key);
  if (!color) throw ThemeImportError::missingColor(key);
  return *color;
}

}  // namespace

void ThemeImporter::checkSize(ByteView data) {
  if (data.empty()) throw ThemeImportError::empty();
  // A file of exactly maxFileBytes still passes.
  if (data.size() > maxFileBytes) throw ThemeImportError::tooLarge(data.size(), maxFileBytes);
}

std::string ThemeImporter::fallbackName(const std::string& fileName) {
  const auto extension = ThemeFileFormats::pathExtension(fileName);
  // The extra 1 removes the dot: "Dark.v2.itermcolors" becomes "Dark.v2". A name with no extension
  // is used whole.
  const std::string_view stem =
      extension.empty() ? std::string_view(fileName)
                        : std::string_view(fileName).substr(0, fileName.size() - extension.size() - 1);
  std::string name = ThemeText::cleanedName(stem);
  return name.empty() ? std::string(fallbackThemeName) : name;
}

PropertyListValue::Dictionary ThemeImporter::readPropertyList(ByteView data) {
  auto plist = PropertyList::read(data);
  if (!plist) throw ThemeImportError::notAPropertyList();
  auto* dictionary = std::get_if<PropertyListValue::Dictionary>(&plist->value);
  if (!dictionary) throw ThemeImportError::notAProfile();
  return std::move(*dictionary);
}

ThemeFileFormat ThemeImporter::detectFormat(ByteView data) {
  // Skips the whitespace JSON allows before its first token; an opening brace then marks our own
  // format without parsing anything.
  const auto first = std::find_if(data.begin(), data.end(), [](std::uint8_t c) {
    return c != ' ' && c != '\t' && c != '\n' && c != '\r';
  });
  if (first != data.end() && *first == '{') return ThemeFileFormat::corvel;
  std::optional<PropertyListValue::Dictionary> plist;
  try {
    plist = readPropertyList(data);
  } catch (const ThemeImportError&) {
    // Nothing has claimed a format yet, so either property list failure is reported as an unknown
    // format. When the extension names the format, the more specific error reaches the caller.
    throw ThemeImportError::unknownFormat();
  }
  if (plist->contains("Ansi 0 Color")) return ThemeFileFormat::iTerm2;
  // These keys have no spaces, so iTerm2's "Background Color" does not match here.
  if (plist->contains("ANSIBlackColor") || plist->contains("BackgroundColor"))
    return ThemeFileFormat::terminalApp;
  if (const auto type = plist->find("type");
      type != plist->end() && type->second.string() && *type->second.string() == "Window Settings") {
    return ThemeFileFormat::terminalApp;
  }
  throw ThemeImportError::unknownFormat();
}

TerminalTheme ThemeImporter::importITermColors(ByteView data, const std::string& name) {
  const auto preset = readPropertyList(data);
  std::vector<TerminalColor> ansi;
  for (int n = 0; n < static_cast<int>(TerminalTheme::ansiCount); ++n) {
    ansi.push_back(requiredITermColor(preset, "Ansi " + std::to_string(n) + " Color"));
  }
  const TerminalColor background = requiredITermColor(preset, "Background Color");
  const TerminalColor foreground = requiredITermColor(preset, "Foreground Color");
  // Bold and cursor fall back to the foreground, and the selection to a blend one quarter of the
  // way from background to foreground. The palette, background and foreground have no fallback and
  // must be present.
  const TerminalColor bold = iTermColor(preset, "Bold Color").value_or(foreground);
  const TerminalColor cursor = iTermColor(preset, "Cursor Color").value_or(foreground);
  const TerminalColor selection =
      iTermColor(preset, "Selection Color").value_or(background.mixed(foreground, 0.25));
  // Only colours come from the preset; the theme is made fully opaque and gets the default font
  // and size.
  return TerminalTheme(name, ansi, background, foreground, bold, cursor, selection, 1.0, 0,
                       std::string(TerminalTheme::defaultFontName), TerminalTheme::defaultFontSize);
}

TerminalTheme ThemeImporter::importTheme(ByteView data, const std::string& fileName) {
  checkSize(data);
  const std::string name = fallbackName(fileName);
  const auto named = ThemeFileFormats::forFileName(fileName);
  // A known extension wins without a look at the content. Detection runs only for names such as
  // "theme.txt" or "theme".
  switch (named ? *named : detectFormat(data)) {
    case ThemeFileFormat::terminalApp:
      return TerminalAppProfile::makeTheme(data, name);
    case ThemeFileFormat::iTerm2:
      return importITermColors(data, name);
    case ThemeFileFormat::corvel:
      break;
  }
  // The name derived from the file is not used for this format; the decoder receives only the
  // data.
  return CorvelThemeFile::decode(data);
}

}  // namespace cvl
