/*
 * Lets Qt colours use the terminal themes' contrast adjustment by converting them to TerminalColor
 * and back. The single-background overload wraps its colour in a list and calls the other.
 */
#include "CVLUIModel/Widgets/LegibleColor.h"

#include "CVLTerminal/Themes/ThemeContrast.h"

namespace cvl {

namespace {

// Alpha is dropped, so a translucent colour is measured as opaque and the result is opaque.
TerminalColor terminalColor(const QColor& color) {
  const QColor rgb = color.toRgb();
  return {static_cast<std::uint8_t>(rgb.red()), static_cast<std::uint8_t>(rgb.green()),
          static_cast<std::uint8_t>(rgb.blue())};
}

}  // namespace

QColor legibleOn(const QColor& text, const QColor& background) {
  return legibleOn(text, std::vector{background});
}

QColor legibleOn(const QColor& text, const std::vector<QColor>& backgrounds) {
  std::vector<TerminalColor> surfaces;
  for (const QColor& background : backgrounds) surfaces.push_back(terminalColor(background));
  const auto adjusted = adjustedForContrast(surfaces, terminalColor(text), TerminalTheme::minimumContrastRatio);
  return QColor(adjusted.red, adjusted.green, adjusted.blue);
}

}  // namespace cvl
