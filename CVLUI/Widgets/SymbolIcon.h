#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <string_view>

namespace cvl {

// The system symbols the views name, resolved to freedesktop icon-theme names; a symbol the
// theme lacks falls back to one of the style's own pixmaps, so a button never stays blank.
class SymbolIcon {
 public:
  static QIcon icon(std::string_view symbol);
  // The symbol's shape at `size` points, drawn all in one colour.
  static QPixmap tinted(std::string_view symbol, const QColor& color, int size);
  // The icon-theme name the symbol maps to, empty for an unknown symbol.
  static QString themeName(std::string_view symbol);
  // Whether the symbol shows an icon of the theme or a shape of ours, rather than a style pixmap
  // that may not fit it.
  static bool hasFittingIcon(std::string_view symbol);
};

}  // namespace cvl
