#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cvl {

// One 24-bit sRGB colour, written #RRGGBB.
struct TerminalColor {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;

  static constexpr TerminalColor black() { return {0, 0, 0}; }
  static constexpr TerminalColor white() { return {255, 255, 255}; }

  // "#abc", "abc", " #AABBCC\n": surrounding whitespace, one optional "#", three or six hex digits.
  static std::optional<TerminalColor> fromHex(std::string_view text);
  // A literal that must parse; anything else is a programming error and stops the program.
  static TerminalColor literal(std::string_view text);
  // Components in 0...1 (capped, rounded half away from zero); none when one is not finite.
  static std::optional<TerminalColor> fromComponents(double red, double green, double blue);

  std::string hex() const;
  std::array<double, 3> components() const;
  // Linear mix toward `other` by t, clamped to 0...1.
  TerminalColor mixed(const TerminalColor& other, double t) const;

  // WCAG relative luminance of the sRGB colour, 0...1.
  double relativeLuminance() const;
  // WCAG contrast ratio, 1...21, symmetric.
  static double contrastRatio(const TerminalColor& a, const TerminalColor& b);

  bool operator==(const TerminalColor&) const = default;
};

}  // namespace cvl

template <>
struct std::hash<cvl::TerminalColor> {
  std::size_t operator()(const cvl::TerminalColor& color) const noexcept {
    return (std::size_t{color.red} << 16) | (std::size_t{color.green} << 8) | color.blue;
  }
};
