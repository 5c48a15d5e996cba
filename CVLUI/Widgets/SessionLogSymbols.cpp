#include "CVLUI/Widgets/SessionLogSymbols.h"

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
  if ((record || std::strcmp(symbol, "record.circle.fill") == 0) && !SymbolIcon::hasFittingIcon(symbol)) {
    return recordIcon(!record);
  }
  return SymbolIcon::icon(symbol);
}

}  // namespace cvl
