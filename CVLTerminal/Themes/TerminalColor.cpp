/*
 * Converts colours between hex text, 0...1 components and 8-bit channels, and derives mixes,
 * luminance and contrast from them. Channels computed from doubles are rounded and capped in one
 * helper, whose callers must keep NaN out. Contrast builds on luminance, which first undoes the
 * sRGB curve for each channel.
 */
#include "CVLTerminal/Themes/TerminalColor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "CVLBase/Text/Text.h"

namespace cvl {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Clamping before the cast keeps the value representable. NaN would survive the clamp, so
// fromComponents refuses it and mixed replaces a NaN weight by 0.
std::uint8_t roundedComponent(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
}

double linearised(std::uint8_t component) {
  const double v = component / 255.0;
  // Channels up to 10 (0.0392) take the straight part of the curve; from 11 (0.0431) the power
  // applies.
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

}  // namespace

std::optional<TerminalColor> TerminalColor::fromHex(std::string_view text) {
  // text becomes a view into this string, so it has to live until parsing ends.
  const std::string trimmed = Text::trimmingWhitespaceAndNewlines(text);
  text = trimmed;
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 3 && text.size() != 6) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    const int digit = hexDigit(c);
    if (digit < 0) return std::nullopt;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
    // Short form doubles each digit: "abc" becomes AABBCC.
    if (text.size() == 3) value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  // The casts keep the low eight bits, which isolates each channel.
  return TerminalColor{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                       static_cast<std::uint8_t>(value)};
}

TerminalColor TerminalColor::literal(std::string_view text) {
  const auto color = fromHex(text);
  if (!color) {
    std::fprintf(stderr, "invalid colour literal \"%.*s\"\n", static_cast<int>(text.size()), text.data());
    std::abort();
  }
  return *color;
}

std::optional<TerminalColor> TerminalColor::fromComponents(double red, double green, double blue) {
  if (!std::isfinite(red) || !std::isfinite(green) || !std::isfinite(blue)) return std::nullopt;
  const auto component = [](double c) {
    return c <= 0 ? std::uint8_t{0} : roundedComponent(std::min(c, 1.0) * 255);
  };
  return TerminalColor{component(red), component(green), component(blue)};
}

std::string TerminalColor::hex() const {
  // Holds "#", six digits and the terminator.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", red, green, blue);
  return text;
}

std::array<double, 3> TerminalColor::components() const { return {red / 255.0, green / 255.0, blue / 255.0}; }

TerminalColor TerminalColor::mixed(const TerminalColor& other, double t) const {
  t = std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0);
  const auto mix = [t](std::uint8_t own, std::uint8_t theirs) {
    return roundedComponent((1 - t) * own + t * theirs);
  };
  return {mix(red, other.red), mix(green, other.green), mix(blue, other.blue)};
}

double TerminalColor::relativeLuminance() const {
  return 0.2126 * linearised(red) + 0.7152 * linearised(green) + 0.0722 * linearised(blue);
}

double TerminalColor::contrastRatio(const TerminalColor& a, const TerminalColor& b) {
  const double la = a.relativeLuminance();
  const double lb = b.relativeLuminance();
  // The 0.05 keeps the divisor above zero; white on black gives 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace cvl
