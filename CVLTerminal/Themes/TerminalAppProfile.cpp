/*
 * Turns a property-list profile into a TerminalTheme. makeTheme looks up known keys in the profile
 * dictionary; a colour entry is itself a nested keyed archive, which passes through color,
 * decodeColor and srgbComponents to a component list, and then through rawColor to 8-bit channels
 * plus alpha. An absent colour key takes a default, while one that is present but unreadable ends
 * the import with an error naming the key. The font is treated more leniently: an archive that
 * opens but holds no usable font falls back to the default font.
 */
#include "CVLTerminal/Themes/TerminalAppProfile.h"

#include <algorithm>
#include <cmath>

#include "CVLTerminal/Themes/ArchivedColor.h"
#include "CVLTerminal/Themes/ArchivedFont.h"
#include "CVLTerminal/Themes/KeyedArchive.h"
#include "CVLTerminal/Themes/ThemeImportError.h"
#include "CVLTerminal/Themes/ThemeImporter.h"
#include "CVLTerminal/Themes/ThemeText.h"

namespace cvl {

namespace {

// Bounds the recursion in srgbComponents, since a catalog colour can refer to another one or to
// itself. Nesting starts at 0, so at most four references are followed.
constexpr int maxCatalogNesting = 4;

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Decides whether a dictionary looks like a profile at all. A cursor or selection colour alone
// does not count, while a key such as "ANSIFooColor" does, though it names no palette slot.
bool isProfileColorKey(std::string_view key) {
  return endsWith(key, "Color") &&
         (key.starts_with("ANSI") || key == "BackgroundColor" || key == "TextColor");
}

// Colour and font archives both pass through here, so the size limit holds before any parsing
// starts.
std::optional<KeyedArchive> openArchive(ByteView data) {
  if (data.size() > TerminalAppProfile::maxArchiveBytes) return std::nullopt;
  return KeyedArchive::open(data);
}

// The components of an NSColor object as sRGB (with alpha where archived).
std::optional<std::vector<double>> srgbComponents(const KeyedArchive& archive,
                                                  const KeyedArchive::Object& color, int nesting) {
  // className gives an optional, and an empty one compares unequal to the text, so an object
  // without a class name is refused too.
  if (archive.className(color) != "NSColor") return std::nullopt;
  // ArchivedColor has the first say; the branches below handle only colours for which it gives no
  // components.
  if (auto components = ArchivedColor::decode(archive, color).components) return components;
  const auto space = archive.integer(color, "NSColorSpace");
  if (space == 5) {
    const auto cymk = ArchivedColor::decodeComponents(archive.bytes(color, "NSCYMK"));
    if (!cymk || cymk->size() < 4 || cymk->size() > 5) return std::nullopt;
    // Yellow comes before magenta, as in the key name. Reading the list in the usual CMYK order
    // would swap green and blue in the result.
    const double cyan = (*cymk)[0], yellow = (*cymk)[1], magenta = (*cymk)[2], black = (*cymk)[3];
    // Each channel is reduced by its complementary ink and by black: cyan 0.2, yellow 0.5, magenta
    // 0, black 0.1 gives red 0.8 * 0.9 = 0.72, green 0.9 and blue 0.45.
    std::vector<double> rgb{(1 - cyan) * (1 - black), (1 - magenta) * (1 - black),
                            (1 - yellow) * (1 - black)};
    // A fifth component is alpha; appended as the fourth value, it makes rawColor read the list as
    // RGB with alpha.
    if (cymk->size() == 5) rgb.push_back((*cymk)[4]);
    return rgb;
  }
  if (space == 6 && nesting < maxCatalogNesting) {
    // A catalog (named) colour carries its resolved colour under "NSColor".
    if (const auto* resolved = archive.object(color, "NSColor"))
      return srgbComponents(archive, *resolved, nesting + 1);
  }
  return std::nullopt;
}

}  // namespace

// The order is the palette order: makeTheme uses one index for this table, for defaultANSI and for
// the theme's slot, so the two tables must stay aligned.
const std::array<std::string, TerminalTheme::ansiCount>& TerminalAppProfile::ansiKeys() {
  static const std::array<std::string, TerminalTheme::ansiCount> keys{
      "ANSIBlackColor",       "ANSIRedColor",           "ANSIGreenColor",       "ANSIYellowColor",
      "ANSIBlueColor",        "ANSIMagentaColor",       "ANSICyanColor",        "ANSIWhiteColor",
      "ANSIBrightBlackColor", "ANSIBrightRedColor",     "ANSIBrightGreenColor", "ANSIBrightYellowColor",
      "ANSIBrightBlueColor",  "ANSIBrightMagentaColor", "ANSIBrightCyanColor",  "ANSIBrightWhiteColor"};
  return keys;
}

const std::array<TerminalColor, TerminalTheme::ansiCount>& TerminalAppProfile::defaultANSI() {
  static const std::array<TerminalColor, TerminalTheme::ansiCount> colors = [] {
    std::array<TerminalColor, TerminalTheme::ansiCount> palette;
    const std::array<std::string_view, TerminalTheme::ansiCount> hexes{
        "#000000", "#990000", "#00A600", "#999900", "#0000B2", "#B200B2", "#00A6B2", "#BFBFBF",
        "#666666", "#E50000", "#00D900", "#E5E500", "#0000FF", "#E500E5", "#00E5E5", "#E5E5E5"};
    // literal stops the program on text that does not parse, so a mistyped entry shows up on the
    // first call, when the table is built.
    std::transform(hexes.begin(), hexes.end(), palette.begin(), &TerminalColor::literal);
    return palette;
  }();
  return colors;
}

// The number of components alone selects the layout. A single 0.5 becomes gray 127.5, rounded to
// 128, so the colour is #808080 with alpha 1.
std::optional<TerminalAppProfile::RawColor> TerminalAppProfile::rawColor(
    const std::vector<double>& components) {
  double red, green, blue, alpha = 1;
  switch (components.size()) {
    case 1:
    case 2:
      red = green = blue = components[0];
      if (components.size() == 2) alpha = components[1];
      break;
    case 3:
    case 4:
      red = components[0];
      green = components[1];
      blue = components[2];
      if (components.size() == 4) alpha = components[3];
      break;
    default:
      return std::nullopt;
  }
  const auto color = TerminalColor::fromComponents(red, green, blue);
  // std::clamp would let a NaN alpha through unchanged, so non-finite values are refused before
  // it.
  if (!color || !std::isfinite(alpha)) return std::nullopt;
  return RawColor{*color, std::clamp(alpha, 0.0, 1.0)};
}

std::optional<TerminalAppProfile::RawColor> TerminalAppProfile::decodeColor(ByteView data) {
  const auto archive = openArchive(data);
  const auto* root = archive ? archive->root() : nullptr;
  if (!root) return std::nullopt;
  const auto components = srgbComponents(*archive, *root, 0);
  return components ? rawColor(*components) : std::nullopt;
}

// Unlike decodeColor, this has no fallback for CMYK or catalog colours, so it can give none where
// decodeColor succeeds.
std::optional<TerminalAppProfile::RawColor> TerminalAppProfile::decodeArchivedColor(ByteView data) {
  const auto archive = openArchive(data);
  const auto* root = archive ? archive->root() : nullptr;
  if (!root || archive->className(*root) != "NSColor") return std::nullopt;
  const auto components = ArchivedColor::decode(*archive, *root).components;
  return components ? rawColor(*components) : std::nullopt;
}

std::optional<TerminalAppProfile::RawColor> TerminalAppProfile::color(
    const PropertyListValue::Dictionary& profile, const std::string& key) {
  const auto found = profile.find(key);
  if (found == profile.end()) return std::nullopt;
  const auto* data = found->second.data();
  // An entry of another type, such as a string, is an error here and is not treated like an absent
  // key.
  if (!data || data->size() > maxArchiveBytes) throw ThemeImportError::invalidColor(key);
  auto decoded = decodeColor(*data);
  if (!decoded) throw ThemeImportError::invalidColor(key);
  return decoded;
}

// Throws until the archive is open, which includes an oversized one; after that, a missing root,
// another class or an unusable name or size gives none, and makeTheme uses the default font.
std::optional<TerminalAppProfile::FontChoice> TerminalAppProfile::decodeFont(const PropertyListValue& entry) {
  const auto* data = entry.data();
  if (!data) throw ThemeImportError::invalidTheme();
  const auto archive = openArchive(*data);
  if (!archive) throw ThemeImportError::invalidTheme();
  const auto* root = archive->root();
  if (!root || archive->className(*root) != "NSFont") return std::nullopt;
  const auto font = ArchivedFont::decode(*archive, *root);
  if (!font.name) return std::nullopt;
  std::string name = ThemeText::cleanedName(*font.name);
  // Only non-positive and non-finite sizes are refused. A size of 200 passes and is later cut to
  // 72 by the TerminalTheme constructor.
  if (name.empty() || !std::isfinite(font.size) || font.size <= 0) return std::nullopt;
  // A name such as "SFMono-Bold" is replaced as a whole, so its style suffix is dropped.
  if (name.starts_with("SFMono")) name = std::string(TerminalTheme::defaultFontName);
  return FontChoice{std::move(name), font.size};
}

TerminalTheme TerminalAppProfile::makeTheme(ByteView data, const std::string& fallbackName) {
  const PropertyListValue::Dictionary profile = ThemeImporter::readPropertyList(data);
  // Without this test, an unrelated dictionary would pass as a theme made up of defaults.
  if (std::none_of(profile.begin(), profile.end(),
                   [](const auto& entry) { return isProfileColorKey(entry.first); })) {
    throw ThemeImportError::notAProfile();
  }
  std::vector<TerminalColor> ansi;
  for (std::size_t i = 0; i < TerminalTheme::ansiCount; ++i) {
    const auto entry = color(profile, ansiKeys()[i]);
    // Each round adds exactly one colour, found or default, which gives the constructor the 16
    // entries it insists on.
    ansi.push_back(entry ? entry->color : defaultANSI()[i]);
  }
  const auto background = color(profile, "BackgroundColor");
  const auto text = color(profile, "TextColor");
  const auto bold = color(profile, "TextBoldColor");
  const auto cursor = color(profile, "CursorColor");
  const auto selection = color(profile, "SelectionColor");
  const TerminalColor backgroundColor = background ? background->color : TerminalColor::white();
  const TerminalColor foreground = text ? text->color : TerminalColor::black();

  double blur = 0;
  if (const auto found = profile.find("BackgroundBlur"); found != profile.end()) {
    blur = found->second.number().value_or(0);
    // Infinity counts as no blur; left to the clamp below it would become full blur.
    if (!std::isfinite(blur)) blur = 0;
  }

  std::optional<FontChoice> font;
  if (const auto found = profile.find("Font"); found != profile.end()) font = decodeFont(found->second);

  std::string name = fallbackName;
  if (const auto found = profile.find("name"); found != profile.end() && found->second.string()) {
    // A name that is empty after cleaning keeps the fallback, as does a missing or non-string one.
    if (auto cleaned = ThemeText::cleanedName(*found->second.string()); !cleaned.empty())
      name = std::move(cleaned);
  }

  // Only the background's alpha is used, as the opacity, which the constructor then raises to at
  // least 0.7. A missing selection is a quarter of the way from background to foreground: white
  // and black give 191.25, so #BFBFBF.
  return TerminalTheme(std::move(name), ansi, backgroundColor, foreground, bold ? bold->color : foreground,
                       cursor ? cursor->color : TerminalColor::literal("#919191"),
                       selection ? selection->color : backgroundColor.mixed(foreground, 0.25),
                       background ? background->alpha : 1.0, std::clamp(blur, 0.0, 1.0),
                       font ? font->name : std::string(TerminalTheme::defaultFontName),
                       font ? font->size : TerminalTheme::defaultFontSize);
}

}  // namespace cvl
