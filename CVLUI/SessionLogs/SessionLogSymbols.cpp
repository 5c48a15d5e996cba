/*
 * Turns a symbol name into an icon by trying the desktop's icon theme first and `SymbolIcon`
 * second. The two record symbols are special: when the theme has no record icon they are painted
 * here.
 */
#include "CVLUI/SessionLogs/SessionLogSymbols.h"

#include <QPainter>
#include <QPixmap>
#include <cstring>

#include "CVLUI/Widgets/SymbolIcon.h"

namespace cvl {

namespace {

// A red ring, or a red dot in a ring, for themes without a record icon.
QIcon recordIcon(bool filled) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor red(224, 53, 43);
  painter.setPen(QPen(red, 3));
  // The 3-pixel pen reaches 1.5 beyond the path, so the ring spans 2 to 30 of the 32 pixels and is
  // not clipped.
  painter.drawEllipse(QRectF(3.5, 3.5, 25, 25));
  if (filled) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(red);
    painter.drawEllipse(QRectF(9, 9, 14, 14));
  }
  return QIcon(pixmap);
}

}  // namespace

QIcon sessionLogIcon(const char* symbol) {
  const bool record = std::strcmp(symbol, "record.circle") == 0;
  // Checked ahead of the table, whose fallback would otherwise be used for these two. With a
  // themed icon, both names give the same picture.
  if ((record || std::strcmp(symbol, "record.circle.fill") == 0) && !QIcon::hasThemeIcon("media-record")) {
    return recordIcon(!record);
  }
  struct Entry {
    const char* symbol;
    const char* themeName;
  };
  static constexpr Entry table[] = {
      {"record.circle", "media-record"},
      {"record.circle.fill", "media-record"},
      {"stop.circle", "media-playback-stop"},
      {"bookmark", "bookmark-new"},
      {"doc.text.magnifyingglass", "system-search"},
      {"doc.text", "text-x-generic"},
      {"square.and.arrow.up", "document-send"},
      {"square.and.arrow.up.on.square", "document-send"},
      {"trash", "edit-delete"},
      {"chevron.up", "go-up"},
      {"chevron.down", "go-down"},
      {"ellipsis.circle", "open-menu"},
      {"exclamationmark.triangle", "dialog-warning"},
      {"exclamationmark.triangle.fill", "dialog-warning"},
      {"arrow.up.doc", "document-send"},
      {"doc", "text-x-generic"},
  };
  // The second argument is what `fromTheme()` returns when the theme lacks the name.
  for (const auto& entry : table)
    if (std::strcmp(entry.symbol, symbol) == 0) return QIcon::fromTheme(entry.themeName, SymbolIcon::icon(symbol));
  return SymbolIcon::icon(symbol);
}

}  // namespace cvl
