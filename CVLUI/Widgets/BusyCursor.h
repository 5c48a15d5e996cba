#pragma once

#include <QWidget>

namespace cvl {

// The busy cursor over a widget while any of the pieces of work it started runs: each begin()
// is matched by one end().
class BusyCursor {
 public:
  explicit BusyCursor(QWidget& widget) : widget_(widget) {}

  void begin() {
    if (count_++ == 0) widget_.setCursor(Qt::BusyCursor);
  }
  void end() {
    if (count_ > 0 && --count_ == 0) widget_.unsetCursor();
  }
  bool isBusy() const { return count_ > 0; }

 private:
  QWidget& widget_;
  int count_ = 0;
};

}  // namespace cvl
