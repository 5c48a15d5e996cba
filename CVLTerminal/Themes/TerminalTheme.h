#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CVLBase/Core/Error.h"
#include "CVLTerminal/Themes/TerminalColor.h"

namespace cvl {

// A complete terminal look: name, 16-colour palette, five special colours, background opacity and
// blur, font. Every value holds exactly 16 palette entries and normalised numeric fields.
class TerminalTheme {
 public:
  class ThemeError : public Error {
   public:
    enum class Case { wrongANSICount };
    static ThemeError wrongANSICount(std::size_t count);
    Case kind() const { return Case::wrongANSICount; }
    std::size_t count() const { return count_; }

   private:
    ThemeError(std::size_t count);
    std::size_t count_;
  };

  struct Range {
    double lowerBound;
    double upperBound;
  };

  static constexpr std::size_t ansiCount = 16;
  static constexpr Range opacityRange{0.7, 1.0};
  static constexpr Range fontSizeRange{6, 72};
  static constexpr double defaultFontSize = 12;
  static constexpr std::string_view defaultFontName = "SF Mono";
  static constexpr double minimumContrastRatio = 4.5;
  static constexpr double blurRequiredBelowOpacity = 0.9;

  // Throws ThemeError when `ansi` does not hold 16 colours.
  TerminalTheme(std::string name, const std::vector<TerminalColor>& ansi, TerminalColor background,
                TerminalColor foreground, TerminalColor bold, TerminalColor cursor, TerminalColor selection,
                double backgroundOpacity, double blur, std::string fontName, double fontSize);

  static const TerminalTheme& clearDark();
  static const TerminalTheme& clearLight();
  static const std::vector<TerminalTheme>& builtIns();

  // The normalisations the numeric fields go through on every construction and assignment.
  static double normalisedOpacity(double value);
  static double normalisedBlur(double value);
  static double normalisedFontSize(double value);

  const std::string& name() const { return name_; }
  const std::array<TerminalColor, ansiCount>& ansi() const { return ansi_; }
  TerminalColor background() const { return background_; }
  TerminalColor foreground() const { return foreground_; }
  TerminalColor bold() const { return bold_; }
  TerminalColor cursor() const { return cursor_; }
  TerminalColor selection() const { return selection_; }
  double backgroundOpacity() const { return backgroundOpacity_; }
  double blur() const { return blur_; }
  const std::string& fontName() const { return fontName_; }
  double fontSize() const { return fontSize_; }

  void setName(std::string name) { name_ = std::move(name); }
  // An index outside 0...15 is a programming error.
  void setANSI(std::size_t index, TerminalColor color);
  void setBackground(TerminalColor color) { background_ = color; }
  void setForeground(TerminalColor color) { foreground_ = color; }
  void setBold(TerminalColor color) { bold_ = color; }
  void setCursor(TerminalColor color) { cursor_ = color; }
  void setSelection(TerminalColor color) { selection_ = color; }
  void setBackgroundOpacity(double value) { backgroundOpacity_ = normalisedOpacity(value); }
  void setBlur(double value) { blur_ = normalisedBlur(value); }
  void setFontName(std::string name) { fontName_ = std::move(name); }
  void setFontSize(double value) { fontSize_ = normalisedFontSize(value); }

  // A translucent theme (opacity below 0.9) without blur gets blur 0.5.
  TerminalTheme withRequiredBlur() const;

  // The object of eleven members named like the fields; colours as "#RRGGBB".
  nlohmann::json toJSON() const;
  // Throws ThemeDecodingError; no partial theme is ever returned.
  static TerminalTheme fromJSON(const nlohmann::json& object);

  std::size_t hash() const;
  bool operator==(const TerminalTheme&) const = default;

 private:
  std::string name_;
  std::array<TerminalColor, ansiCount> ansi_;
  TerminalColor background_;
  TerminalColor foreground_;
  TerminalColor bold_;
  TerminalColor cursor_;
  TerminalColor selection_;
  double backgroundOpacity_;
  double blur_;
  std::string fontName_;
  double fontSize_;
};

}  // namespace cvl

template <>
struct std::hash<cvl::TerminalTheme> {
  std::size_t operator()(const cvl::TerminalTheme& theme) const noexcept { return theme.hash(); }
};
