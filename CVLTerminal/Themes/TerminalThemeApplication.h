#pragma once

#include <QColor>
#include <QFont>

#include "CVLTerminal/Themes/TerminalColor.h"
#include "CVLTerminal/Themes/TerminalTheme.h"

namespace cvl {

class TerminalEngineView;

// A theme on the terminal view: palette, colours, font and background opacity. Main thread only.
struct TerminalThemeApplication {
  // The sRGB colour with the given alpha.
  static QColor color(const TerminalColor& color, double alpha = 1.0);
  // "SF Mono" and the empty name mean the system monospaced font; otherwise a face of that name,
  // then a family of that name, then the system monospaced font, all at the theme's size.
  static QFont font(const TerminalTheme& theme);
  // Sets the font only when it differs from the view's; the opacity is the theme's only when
  // `transparent`. Bold colour and blur are not the view's business.
  static void apply(const TerminalTheme& theme, TerminalEngineView& view, bool transparent);
};

}  // namespace cvl
