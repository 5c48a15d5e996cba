#pragma once

#include <QWidget>
#include <memory>

#include "CVLTerminal/Themes/TerminalTheme.h"

namespace cvl {

class TerminalHostView;
class TerminalSession;

// Grey and white 12-point cells, so a translucent terminal background shows as translucent.
class Checkerboard : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;
  static constexpr int cellSize = 12;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A theme as a session shows it: a real terminal session on a mock shell printing a sample of
// coloured output, framed by the checkerboard. It never takes the keyboard.
class ThemePreview : public Checkerboard {
  Q_OBJECT

 public:
  explicit ThemePreview(const TerminalTheme& theme, QWidget* parent = nullptr);
  ~ThemePreview() override;

  // Re-themes the session only when the theme really differs.
  void applyTheme(const TerminalTheme& theme);
  const std::shared_ptr<TerminalSession>& session() const { return session_; }
  TerminalHostView* host() const { return host_; }
  // The columns of the sample's widest line, which the terminal always gets.
  static int columnsNeeded();
  // The widest the preview may grow. A sample wider than that in the theme's font is shown at
  // the largest size whose lines fit, so no line is cut or wrapped.
  void setWidthLimit(int width);

 private:
  void fitSample();
  // The preview's width that shows the sample's lines whole in the terminal's present font.
  int sampleWidth() const;

  std::shared_ptr<TerminalSession> session_;
  TerminalHostView* host_;
  int widthLimit_;
};

}  // namespace cvl
