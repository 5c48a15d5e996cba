#pragma once

#include <QWidget>

namespace cvl {

// A card over a session's terminal: its background the window colour with rounded corners, painted
// here rather than through a style sheet, so that the card and what it holds keep the plain style
// and none of the caches a style sheet keeps for each widget under it.
class SessionCard : public QWidget {
  Q_OBJECT

 public:
  explicit SessionCard(int cornerRadius, QWidget* parent = nullptr);

  int cornerRadius() const { return cornerRadius_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int cornerRadius_;
};

}  // namespace cvl
