#pragma once

#include <QObject>

namespace cvl {

// A wheel turned over a picker, spin box or slider that does not have the keyboard focus
// scrolls the view around it instead of changing the value the pointer happens to pass over.
class ScrollWheelGuard : public QObject {
  Q_OBJECT

 public:
  // Guards every widget of the application.
  static void install();

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using QObject::QObject;
};

}  // namespace cvl
