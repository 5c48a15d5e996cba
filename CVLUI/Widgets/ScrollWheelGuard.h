#pragma once

#include <QObject>

class QWidget;

namespace cvl {

// A wheel turned over a picker, spin box or slider that does not have the keyboard focus
// scrolls the view around it instead of changing the value the pointer happens to pass over.
class ScrollWheelGuard : public QObject {
  Q_OBJECT

 public:
  // Guards every widget of the application.
  static void install();
  // A picker whose change does something (adds, runs, removes) never takes the wheel, focused
  // or not: the wheel scrolls the view around it, or does nothing. Guarded without install().
  static void guardActingPicker(QWidget* picker);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using QObject::QObject;
  static ScrollWheelGuard* shared();
};

}  // namespace cvl
