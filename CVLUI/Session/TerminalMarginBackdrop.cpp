#include "CVLUI/Session/TerminalMarginBackdrop.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "CVLTerminal/Session/TerminalSession.h"

namespace cvl {

double TerminalMarginBackdrop::effectiveBlur(const TerminalTheme& theme) {
  if (theme.backgroundOpacity() < 0.9 && theme.blur() <= 0) return 0.5;
  return theme.blur();
}

TerminalMarginBackdrop::Layers TerminalMarginBackdrop::layers(const TerminalTheme& theme, bool transparent) {
  const double blur = effectiveBlur(theme);
  Layers result;
  result.blur = transparent && blur > 0;
  result.blurOpacity = result.blur ? std::min(1.0, 2 * blur) : 0;
  result.colorOpacity = transparent ? theme.backgroundOpacity() : 1;
  return result;
}

TerminalMarginBackdrop::TerminalMarginBackdrop(std::shared_ptr<TerminalSession> session, QWidget* parent)
    : QWidget(parent), session_(std::move(session)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  for (auto signal : {&TerminalSession::themeChanged, &TerminalSession::isWindowActiveChanged,
                      &TerminalSession::allowsWindowTransparencyChanged}) {
    connect(session_.get(), signal, this, qOverload<>(&QWidget::update));
  }
}

void TerminalMarginBackdrop::setTop(int top) {
  top = std::max(top, width);
  if (top == top_) return;
  top_ = top;
  update();
}

TerminalMarginBackdrop::Layers TerminalMarginBackdrop::currentLayers() const {
  return layers(session_->theme(), session_->wantsWindowTransparency());
}

// The ring as four rectangles, the tall sides in bands: Qt's raster engine hands a fill of 96 rows
// or more to its thread pool and waits for it, which on a busy machine stalls the paint.
void TerminalMarginBackdrop::paintEvent(QPaintEvent* event) {
  // The terminal above covers the inside; its repaints reach this widget too, with nothing to draw.
  const QRect inside = rect().adjusted(width, top_, -width, -width);
  if (!inside.isEmpty() && (event->region() - QRegion(inside)).isEmpty()) return;
  const auto color = session_->theme().background();
  QColor fill(color.red, color.green, color.blue);
  fill.setAlphaF(static_cast<float>(currentLayers().colorOpacity));
  QPainter painter(this);
  const auto paint = [&](int x, int y, int w, int h) {
    if (w > 0 && h > 0) painter.fillRect(x, y, w, h, fill);
  };
  const int across = QWidget::width();
  const int right = std::max(width, across - width);
  const int bottom = std::max(width, height() - width);
  paint(0, 0, across, std::min(top_, height()));
  paint(0, bottom, across, height() - bottom);
  constexpr int band = 64;
  for (int top = top_; top < bottom; top += band) {
    const int rows = std::min(band, bottom - top);
    paint(0, top, std::min(width, across), rows);
    paint(right, top, across - right, rows);
  }
}

ChromeBackground::ChromeBackground(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
}

}  // namespace cvl
