/*
 * Fills the whole widget with the palette's window colour, antialiased at the corners and without
 * an outline, as the ground its children paint over.
 */
#include "CVLUI/Session/SessionCard.h"

#include <QPainter>

namespace cvl {

SessionCard::SessionCard(int cornerRadius, QWidget* parent) : QWidget(parent), cornerRadius_(cornerRadius) {}

void SessionCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette().window());
  painter.drawRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
}

}  // namespace cvl
