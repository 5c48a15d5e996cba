/*
 * Turns a theme's plain values into Qt colours and a Qt font and pushes them into a terminal view.
 * apply() drives the work: it converts the palette and the single colours with color(), resolves
 * the font with font(), and sets the opacity last. No state is kept here between calls; the view's
 * own current font decides whether the font is set again.
 */
#include "CVLTerminal/Themes/TerminalThemeApplication.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QString>
#include <array>
#include <optional>

#include "CVLTerminal/View/TerminalEngineView.h"

namespace cvl {

namespace {

QFont systemMonospacedFont(double size) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setWeight(QFont::Normal);
  font.setPointSizeF(size);
  return font;
}

// A face named "Family Style", as installed fonts list them ("DejaVu Sans Mono Bold").
std::optional<QFont> faceNamed(const QString& name, double size) {
  for (const QString& family : QFontDatabase::families()) {
    // Family names can hold spaces themselves, so the name cannot simply be split at one; each
    // family that is a prefix of it is tried with each of its styles.
    if (!name.startsWith(family)) continue;
    for (const QString& style : QFontDatabase::styles(family)) {
      if (family + QLatin1Char(' ') + style != name) continue;
      // The lookup takes a whole point size, so 12 only fills the argument; the theme's size,
      // which may be fractional, is set right after.
      QFont font = QFontDatabase::font(family, style, 12);
      font.setPointSizeF(size);
      return font;
    }
  }
  return std::nullopt;
}

bool sameFont(const QFont& a, const QFont& b) {
  return a.family() == b.family() && a.styleName() == b.styleName() && a.pointSizeF() == b.pointSizeF() &&
         a.weight() == b.weight() && a.style() == b.style();
}

}  // namespace

QColor TerminalThemeApplication::color(const TerminalColor& color, double alpha) {
  QColor result = QColor::fromRgb(color.red, color.green, color.blue);
  result.setAlphaF(static_cast<float>(alpha));
  return result;
}

QFont TerminalThemeApplication::font(const TerminalTheme& theme) {
  const double size = theme.fontSize();
  const QString name = QString::fromStdString(theme.fontName());
  if (name.isEmpty() || name == QString::fromUtf8(TerminalTheme::defaultFontName.data(),
                                                  static_cast<int>(TerminalTheme::defaultFontName.size()))) {
    return systemMonospacedFont(size);
  }
  if (auto face = faceNamed(name, size)) return *face;
  if (QFontDatabase::families().contains(name)) {
    QFont font(name);
    font.setPointSizeF(size);
    // Qt silently substitutes another family when it cannot match one, so the resolved family is
    // checked before the font is accepted.
    if (QFontInfo(font).family() == name) return font;
  }
  return systemMonospacedFont(size);
}

void TerminalThemeApplication::apply(const TerminalTheme& theme, TerminalEngineView& view, bool transparent) {
  std::array<QColor, TerminalTheme::ansiCount> palette;
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = color(theme.ansi()[i]);
  view.installColors(palette);
  view.setForegroundColor(color(theme.foreground()));
  view.setBackgroundColor(color(theme.background()));
  view.setCaretColor(color(theme.cursor()));
  view.setSelectedTextBackgroundColor(color(theme.selection()));
  const QFont resolved = font(theme);
  if (!sameFont(resolved, view.terminalFont())) view.setTerminalFont(resolved);
  view.setBackgroundOpacity(transparent ? theme.backgroundOpacity() : 1.0);
}

}  // namespace cvl
