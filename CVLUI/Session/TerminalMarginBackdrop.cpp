#include "CVLUI/Session/TerminalMarginBackdrop.h"

#include <QPainter>
#include <QPainterPath>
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

TerminalMarginBackdrop::Layers TerminalMarginBackdrop::currentLayers() const {
  return layers(session_->theme(), session_->wantsWindowTransparency());
}

void TerminalMarginBackdrop::paintEvent(QPaintEvent*) {
  const auto color = session_->theme().background();
  QColor fill(color.red, color.green, color.blue);
  fill.setAlphaF(static_cast<float>(currentLayers().colorOpacity));
  QPainterPath ring;
  ring.setFillRule(Qt::OddEvenFill);
  ring.addRect(rect());
  ring.addRect(rect().adjusted(width, width, -width, -width));
  QPainter painter(this);
  painter.fillPath(ring, fill);
}

ChromeBackground::ChromeBackground(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
}

}  // namespace cvl
