#pragma once

#include <QWidget>
#include <memory>

namespace cvl {

class TerminalSession;
class TerminalTheme;

// The 4-point margin around a session's terminal in the theme's background, translucent with
// the theme when the window may show what lies behind it. The desktop blurs nothing behind
// windows on X11 or Wayland, so the blur layer is computed but not drawn.
class TerminalMarginBackdrop : public QWidget {
  Q_OBJECT

 public:
  static constexpr int width = 4;

  struct Layers {
    bool blur = false;
    double blurOpacity = 0;
    double colorOpacity = 1;
    bool operator==(const Layers&) const = default;
  };
  static double effectiveBlur(const TerminalTheme& theme);
  static Layers layers(const TerminalTheme& theme, bool transparent);

  explicit TerminalMarginBackdrop(std::shared_ptr<TerminalSession> session, QWidget* parent = nullptr);
  Layers currentLayers() const;
  // The height of the top band, at least `width`: taller while something sits above the text.
  int top() const { return top_; }
  void setTop(int top);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::shared_ptr<TerminalSession> session_;
  int top_ = width;
};

// The plain window colour behind the session column's chrome.
class ChromeBackground : public QWidget {
  Q_OBJECT

 public:
  explicit ChromeBackground(QWidget* parent = nullptr);
};

}  // namespace cvl
