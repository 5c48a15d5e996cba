/*
 * Builds themes from three sources: the built-in literals, JSON, and callers of the constructor.
 * All of them end in that constructor, which checks the palette size and normalises opacity, blur
 * and font size, so later code can rely on finite values within their ranges. fromJSON validates
 * structure, colours and name beforehand and reports problems as ThemeDecodingError, while toJSON
 * writes the same members back. Built-in themes are created on first use and shared from then on.
 */
#include "CVLTerminal/Themes/TerminalTheme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "CVLTerminal/Themes/ThemeDecodingError.h"
#include "CVLBase/Text/Text.h"
#include "CVLTerminal/Themes/ThemeText.h"

namespace cvl {

namespace {

// Called from the constructor's initialiser list, so a wrong count throws before any theme exists.
std::array<TerminalColor, TerminalTheme::ansiCount> palette(const std::vector<TerminalColor>& ansi) {
  if (ansi.size() != TerminalTheme::ansiCount) throw TerminalTheme::ThemeError::wrongANSICount(ansi.size());
  std::array<TerminalColor, TerminalTheme::ansiCount> entries;
  std::copy(ansi.begin(), ansi.end(), entries.begin());
  return entries;
}

std::vector<TerminalColor> literals(std::initializer_list<std::string_view> hexes) {
  std::vector<TerminalColor> colors;
  for (auto hex : hexes) colors.push_back(TerminalColor::literal(hex));
  return colors;
}

// The built-in themes share their cursor, blur and font; `special` is background, foreground, bold,
// selection.
TerminalTheme builtIn(std::string name, std::initializer_list<std::string_view> ansi,
                      std::initializer_list<std::string_view> special, double opacity) {
  const auto colors = literals(special);
  return TerminalTheme(std::move(name), literals(ansi), colors[0], colors[1], colors[2],
                       TerminalColor::literal("#919191"), colors[3], opacity, 0.5,
                       std::string(TerminalTheme::defaultFontName), TerminalTheme::defaultFontSize);
}

// The result refers into `object`, which must outlive it.
const nlohmann::json& member(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) throw ThemeDecodingError::keyNotFound(key);
  return *found;
}

// `where` only labels the error, for example "ansi[3]". Everything fromHex takes is accepted, so
// "#abc" loads and is written back by toJSON as "#AABBCC".
TerminalColor colorValue(const nlohmann::json& value, const std::string& where) {
  if (!value.is_string()) throw ThemeDecodingError::typeMismatch(where, "a string");
  const auto& text = value.get_ref<const std::string&>();
  const auto color = TerminalColor::fromHex(text);
  if (!color) throw ThemeDecodingError::dataCorrupted(where, "Invalid hex color: " + text);
  return *color;
}

TerminalColor colorMember(const nlohmann::json& object, const char* key) {
  return colorValue(member(object, key), key);
}

double numberMember(const nlohmann::json& object, const char* key) {
  const auto& value = member(object, key);
  // Integers and reals both count as numbers, so 12 and 12.0 load alike; a number in quotes is
  // refused.
  if (!value.is_number()) throw ThemeDecodingError::typeMismatch(key, "a number");
  return value.get<double>();
}

const std::string& stringMember(const nlohmann::json& object, const char* key) {
  const auto& value = member(object, key);
  if (!value.is_string()) throw ThemeDecodingError::typeMismatch(key, "a string");
  return value.get_ref<const std::string&>();
}

// The shifted seed makes the result depend on order, so two themes with background and foreground
// swapped normally hash differently.
void combine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

void combineColor(std::size_t& seed, const TerminalColor& color) {
  combine(seed, color.red);
  combine(seed, color.green);
  combine(seed, color.blue);
}

}  // namespace

TerminalTheme::ThemeError::ThemeError(std::size_t count)
    : Error("A theme needs 16 ANSI colors, got " + std::to_string(count)), count_(count) {}

TerminalTheme::ThemeError TerminalTheme::ThemeError::wrongANSICount(std::size_t count) {
  return ThemeError(count);
}

// The name is stored as given, even when empty; the length limits are applied only in fromJSON.
TerminalTheme::TerminalTheme(std::string name, const std::vector<TerminalColor>& ansi,
                             TerminalColor background, TerminalColor foreground, TerminalColor bold,
                             TerminalColor cursor, TerminalColor selection, double backgroundOpacity,
                             double blur, std::string fontName, double fontSize)
    : name_(std::move(name)),
      ansi_(palette(ansi)),
      background_(background),
      foreground_(foreground),
      bold_(bold),
      cursor_(cursor),
      selection_(selection),
      backgroundOpacity_(normalisedOpacity(backgroundOpacity)),
      blur_(normalisedBlur(blur)),
      fontName_(std::move(fontName)),
      fontSize_(normalisedFontSize(fontSize)) {}

// Out-of-range values move to the nearest bound, so 0.3 becomes 0.7, while NaN and both infinities
// mean fully opaque. Keeping NaN out also matters for operator==, because a theme holding one
// would not equal itself.
double TerminalTheme::normalisedOpacity(double value) {
  return std::isfinite(value) ? std::clamp(value, opacityRange.lowerBound, opacityRange.upperBound) : 1.0;
}

// A NaN blur could not be written to JSON and read back, so it counts as none.
double TerminalTheme::normalisedBlur(double value) {
  // Infinities are clamped here, to 1 or 0, unlike in the other two normalisations, which replace
  // them by a default.
  return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
}

// A size of 200 becomes 72 and 2 becomes 6; a non-finite one becomes 12.
double TerminalTheme::normalisedFontSize(double value) {
  return std::isfinite(value) ? std::clamp(value, fontSizeRange.lowerBound, fontSizeRange.upperBound)
                              : defaultFontSize;
}

// The palette lists the eight normal colours first and their bright versions after them, in the
// order of TerminalAppProfile::ansiKeys.
const TerminalTheme& TerminalTheme::clearDark() {
  static const TerminalTheme theme =
      builtIn("Clear Dark",
              {"#35424C", "#B45648", "#6CAA71", "#C4AC62", "#6D96B4", "#BD7BCD", "#7CCBCD", "#DEE5EB",
               "#465C6D", "#DF6C5A", "#79BE7E", "#E5C872", "#67B5ED", "#D389E5", "#84DDE0", "#E5EFF5"},
              {"#191D27", "#E0E0E0", "#EDEDED", "#273D4C"}, 0.95);
  return theme;
}

const TerminalTheme& TerminalTheme::clearLight() {
  static const TerminalTheme theme =
      builtIn("Clear Light",
              {"#2D3840", "#B45648", "#6CAA71", "#C4AC62", "#5685A8", "#AD64BE", "#69C6C9", "#C1C8CC",
               "#506573", "#DF6C5A", "#79BE7E", "#E5C872", "#49A2E1", "#D389E5", "#77E1E5", "#D8E1E7"},
              {"#FFFFFF", "#2D3840", "#252E34", "#DFE8EE"}, 0.93);
  return theme;
}

const std::vector<TerminalTheme>& TerminalTheme::builtIns() {
  // The list holds copies, so compare its entries with clearDark() and clearLight() by value, not
  // by address.
  static const std::vector<TerminalTheme> themes{clearDark(), clearLight()};
  return themes;
}

void TerminalTheme::setANSI(std::size_t index, TerminalColor color) {
  // Stops the program instead of writing past the end of the array.
  if (index >= ansiCount) {
    std::fprintf(stderr, "ANSI palette index %zu out of range\n", index);
    std::abort();
  }
  ansi_[index] = color;
}

TerminalTheme TerminalTheme::withRequiredBlur() const {
  TerminalTheme copy = *this;
  // Works on a copy and leaves this theme as it is. Opacity 0.85 with blur 0 gets 0.5; opacity of
  // exactly 0.9, or a blur already above 0, changes nothing.
  if (backgroundOpacity_ < blurRequiredBelowOpacity && blur_ <= 0) copy.blur_ = 0.5;
  return copy;
}

// The numeric fields are finite by construction. A NaN would be written out as null, which
// fromJSON refuses.
nlohmann::json TerminalTheme::toJSON() const {
  nlohmann::json ansi = nlohmann::json::array();
  for (const auto& color : ansi_) ansi.push_back(color.hex());
  return {{"name", name_},
          {"ansi", std::move(ansi)},
          {"background", background_.hex()},
          {"foreground", foreground_.hex()},
          {"bold", bold_.hex()},
          {"cursor", cursor_.hex()},
          {"selection", selection_.hex()},
          {"backgroundOpacity", backgroundOpacity_},
          {"blur", blur_},
          {"fontName", fontName_},
          {"fontSize", fontSize_}};
}

// Every member read here is required, and unknown members are ignored. Numbers outside their range
// are no error: the constructor normalises them.
TerminalTheme TerminalTheme::fromJSON(const nlohmann::json& object) {
  if (!object.is_object()) throw ThemeDecodingError::typeMismatch("", "an object");
  const auto& ansiValue = member(object, "ansi");
  if (!ansiValue.is_array()) throw ThemeDecodingError::typeMismatch("ansi", "an array");
  std::vector<TerminalColor> ansi;
  for (std::size_t i = 0; i < ansiValue.size(); ++i) {
    ansi.push_back(colorValue(ansiValue[i], "ansi[" + std::to_string(i) + "]"));
  }
  // Checked before the constructor runs, so that a wrong count in JSON surfaces as
  // ThemeDecodingError and not as ThemeError.
  if (ansi.size() != ansiCount) {
    throw ThemeDecodingError::dataCorrupted("ansi",
                                            "Expected 16 ANSI colors, got " + std::to_string(ansi.size()));
  }
  const auto& name = stringMember(object, "name");
  // The limit counts characters, not bytes, so a name in a non-Latin script is not cut short by
  // its longer encoding.
  const auto length = Text::characterCount(name);
  if (length < 1 || length > ThemeText::maxNameCharacters) {
    throw ThemeDecodingError::dataCorrupted("name", "Theme name must be 1\u2013128 characters");
  }
  const auto background = colorMember(object, "background");
  const auto foreground = colorMember(object, "foreground");
  const auto bold = colorMember(object, "bold");
  const auto cursor = colorMember(object, "cursor");
  const auto selection = colorMember(object, "selection");
  const auto backgroundOpacity = numberMember(object, "backgroundOpacity");
  const auto blur = numberMember(object, "blur");
  const auto& fontName = stringMember(object, "fontName");
  const auto fontSize = numberMember(object, "fontSize");
  return TerminalTheme(name, ansi, background, foreground, bold, cursor, selection, backgroundOpacity, blur,
                       fontName, fontSize);
}

// Takes in the same fields that operator== compares, so equal themes hash equally. A field left
// out of the comparison must stay out of here too, or equal themes could land in different
// buckets.
std::size_t TerminalTheme::hash() const {
  std::size_t seed = 0;
  combine(seed, std::hash<std::string>{}(name_));
  combine(seed, ansi_.size());
  for (const auto& color : ansi_) combineColor(seed, color);
  for (const auto& color : {background_, foreground_, bold_, cursor_, selection_}) combineColor(seed, color);
  combine(seed, std::hash<double>{}(backgroundOpacity_));
  combine(seed, std::hash<double>{}(blur_));
  combine(seed, std::hash<std::string>{}(fontName_));
  combine(seed, std::hash<double>{}(fontSize_));
  return seed;
}

}  // namespace cvl
