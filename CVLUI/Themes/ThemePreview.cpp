#include "CVLUI/Themes/ThemePreview.h"

#include <QPainter>
#include <QVBoxLayout>

#include "CVLTerminal/Session/MockShell.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/Session/TerminalSessionHost.h"
#include "CVLTerminal/Themes/ThemePreviewSample.h"
#include "CVLTerminal/View/TerminalHostView.h"
#include "CVLUI/Text/UIText.h"

namespace cvl {

void Checkerboard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  QColor grey(128, 128, 128);
  grey.setAlphaF(0.45);
  const int rows = height() / cellSize;
  const int columns = width() / cellSize;
  for (int r = 0; r <= rows; ++r) {
    for (int c = 0; c <= columns; ++c) {
      if ((r + c) % 2 == 0) painter.fillRect(c * cellSize, r * cellSize, cellSize, cellSize, grey);
    }
  }
}

ThemePreview::ThemePreview(const TerminalTheme& theme, QWidget* parent)
    : Checkerboard(parent), session_(std::make_shared<TerminalSession>("", theme, true)) {
  setObjectName("themePreview");
  setAccessibleName(uiQText("Theme preview"));
  setFixedHeight(230);
  host_ = TerminalSessionHost{session_, false, false}.makeView(this);
  host_->setFocusPolicy(Qt::NoFocus);
  for (auto* child : host_->findChildren<QWidget*>()) child->setFocusPolicy(Qt::NoFocus);
  host_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addWidget(host_);
  session_->start(std::make_shared<MockShell>(ThemePreviewSample::text()));
}

ThemePreview::~ThemePreview() {
  session_->close();
  TerminalSessionHost::dismantleView(*host_);
}

void ThemePreview::applyTheme(const TerminalTheme& theme) {
  if (!(session_->theme() == theme)) session_->setTheme(theme);
}

}  // namespace cvl
