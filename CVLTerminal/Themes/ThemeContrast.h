#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "CVLTerminal/Themes/TerminalColor.h"
#include "CVLTerminal/Themes/TerminalTheme.h"

namespace cvl {

// Which colour of a theme a measurement is about.
struct ThemeColorRole {
  enum class Case { ansi, foreground, bold, cursor, foregroundOnSelection };

  static ThemeColorRole ansi(std::size_t index) { return {Case::ansi, index}; }
  static ThemeColorRole foreground() { return {Case::foreground, 0}; }
  static ThemeColorRole bold() { return {Case::bold, 0}; }
  static ThemeColorRole cursor() { return {Case::cursor, 0}; }
  static ThemeColorRole foregroundOnSelection() { return {Case::foregroundOnSelection, 0}; }

  // "ANSI 3", "foreground", "bold", "cursor", "foreground on selection".
  std::string description() const;

  Case kind;
  // The palette index of `ansi`; 0 for the other cases.
  std::size_t index;

  bool operator==(const ThemeColorRole&) const = default;
};

// One colour below the minimum ratio.
struct ContrastWarning {
  ThemeColorRole role;
  TerminalColor color;
  double ratio;

  bool operator==(const ContrastWarning&) const = default;
};

struct ThemeValidationIssue {
  struct BlurRequired {
    double backgroundOpacity;
    bool operator==(const BlurRequired&) const = default;
  };
  struct LowContrast {
    ContrastWarning warning;
    bool operator==(const LowContrast&) const = default;
  };

  std::variant<BlurRequired, LowContrast> value;

  bool operator==(const ThemeValidationIssue&) const = default;
};

// Mean relative luminance of the seen background below which a theme is dark.
inline constexpr double darkThemeLuminanceThreshold = 0.18;

// The background as seen: itself when opaque, else over black and over white.
std::vector<TerminalColor> effectiveBackgrounds(const TerminalTheme& theme);
// The worst contrast of `color` against the effective backgrounds.
double contrastAgainstBackground(const TerminalTheme& theme, const TerminalColor& color);
// Foreground, bold, cursor, foreground on selection, then ANSI 0-15: those strictly below `minimumRatio`.
std::vector<ContrastWarning> contrastWarnings(const TerminalTheme& theme, double minimumRatio);
std::vector<ThemeValidationIssue> validationIssues(const TerminalTheme& theme);
bool isDark(const TerminalTheme& theme);
// `color` pushed toward white (dark theme) or black until it reaches `minimumRatio` against the background.
TerminalColor adjustedForContrast(const TerminalTheme& theme, const TerminalColor& color,
                                  double minimumRatio);
// The same against the given backgrounds (the worst of them counts), as for text laid on other surfaces.
TerminalColor adjustedForContrast(const std::vector<TerminalColor>& backgrounds, const TerminalColor& color,
                                  double minimumRatio);
// Foreground, bold, cursor and the palette adjusted; everything else kept.
TerminalTheme withMinimumContrast(const TerminalTheme& theme, double minimumRatio);

}  // namespace cvl

template <>
struct std::hash<cvl::ThemeColorRole> {
  std::size_t operator()(const cvl::ThemeColorRole& role) const noexcept {
    return (static_cast<std::size_t>(role.kind) << 8) ^ role.index;
  }
};

template <>
struct std::hash<cvl::ContrastWarning> {
  std::size_t operator()(const cvl::ContrastWarning& warning) const noexcept {
    return std::hash<cvl::ThemeColorRole>{}(warning.role) ^
           (std::hash<cvl::TerminalColor>{}(warning.color) << 12) ^ (std::hash<double>{}(warning.ratio) << 1);
  }
};

template <>
struct std::hash<cvl::ThemeValidationIssue> {
  std::size_t operator()(const cvl::ThemeValidationIssue& issue) const noexcept {
    if (const auto* blur = std::get_if<cvl::ThemeValidationIssue::BlurRequired>(&issue.value)) {
      return std::hash<double>{}(blur->backgroundOpacity);
    }
    return ~std::hash<cvl::ContrastWarning>{}(
        std::get<cvl::ThemeValidationIssue::LowContrast>(issue.value).warning);
  }
};
