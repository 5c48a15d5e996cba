#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "CVLUIModel/Lock/AppLocking.h"

namespace cvl {

// While the app is locked every top-level window carries an opaque cover, so no click reaches
// a control behind it; popups and menus close when the lock comes. Windows shown while locked
// get their cover as they appear.
class LockCover : public QObject {
  Q_OBJECT

 public:
  explicit LockCover(AppLocking& lock, QObject* parent = nullptr);
  ~LockCover() override;

  // The cover of a window, while it has one.
  static QWidget* coverOf(QWidget* window);
  // A window whose property of this name is true stays uncovered: the question the unlock
  // itself asks.
  static constexpr const char* uncoveredProperty = "uncoveredWhileLocked";

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void update();
  void cover(QWidget* window);

  AppLocking& lock_;
  std::vector<QPointer<QWidget>> covers_;
};

}  // namespace cvl
