#include "CVLUI/Themes/ThemePreview.h"

#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "CVLTerminal/Session/MockShell.h"
#include "CVLTerminal/Session/TerminalSession.h"
#include "CVLTerminal/Session/TerminalSessionHost.h"
#include "CVLTerminal/Themes/ThemePreviewSample.h"
#include "CVLTerminal/View/TerminalEngineView.h"
#include "CVLTerminal/View/TerminalHostView.h"
#include "CVLTerminal/View/TerminalZoom.h"
#include "CVLUIModel/Text/UIText.h"

namespace cvl {

namespace {

// The cells of the sample's longest line: its text without the escape sequences.
int sampleColumns() {
  static const int columns = [] {
    const std::string_view text = ThemePreviewSample::text();
    int widest = 0, line = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
        for (i += 2; i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7e); ++i) {
        }
      } else if (c == '\n') {
        line = 0;
      } else if (c != '\r') {
        widest = std::max(widest, ++line);
      }
    }
    return widest;
  }();
  return columns;
}

}  // namespace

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

constexpr int kMargin = 6;

ThemePreview::ThemePreview(const TerminalTheme& theme, QWidget* parent)
    : Checkerboard(parent),
      session_(std::make_shared<TerminalSession>("", theme, true)),
      widthLimit_(std::numeric_limits<int>::max()) {
  setObjectName("themePreview");
  setAccessibleName(uiQText("Theme preview"));
  setFixedHeight(230);
  host_ = TerminalSessionHost{session_, false, false}.makeView(this);
  host_->setFocusPolicy(Qt::NoFocus);
  for (auto* child : host_->findChildren<QWidget*>()) child->setFocusPolicy(Qt::NoFocus);
  host_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  layout->addWidget(host_);
  session_->start(std::make_shared<MockShell>(ThemePreviewSample::text()));
  fitSample();
}

ThemePreview::~ThemePreview() {
  session_->close();
  TerminalSessionHost::dismantleView(*host_);
}

void ThemePreview::applyTheme(const TerminalTheme& theme) {
  if (session_->theme() == theme) return;
  session_->setTheme(theme);
  fitSample();
}

int ThemePreview::columnsNeeded() { return sampleColumns(); }

void ThemePreview::setWidthLimit(int width) {
  if (width == widthLimit_) return;
  widthLimit_ = width;
  fitSample();
}

int ThemePreview::sampleWidth() const {
  return static_cast<int>(std::ceil(host_->terminal()->cellSize().width() * sampleColumns())) + 2 * kMargin;
}

// The terminal is kept wide enough for the sample's lines: a narrower one would wrap them
// inside a word. Where the theme's font would make it wider than the limit, the preview shows
// the sample smaller.
void ThemePreview::fitSample() {
  if (!host_->terminal()) return;
  if (session_->zoomedFontSize()) session_->resetZoom();
  double size = session_->theme().fontSize();
  const double smallest = TerminalZoom::fontSizeRange.lowerBound;
  while (sampleWidth() > widthLimit_ && size > smallest) {
    const double scaled = std::floor(size * widthLimit_ / sampleWidth() * 2) / 2;
    size = std::max(smallest, std::min(scaled, size - 0.5));
    session_->setZoomedFontSize(size);
  }
  // The host lays its terminal over its whole area; the preview's own minimum reaches the form
  // at once, before the host's layout has run.
  host_->setMinimumWidth(sampleWidth() - 2 * kMargin);
  setMinimumWidth(sampleWidth());
}

}  // namespace cvl
