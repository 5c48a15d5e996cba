#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace cvl {

enum class AppLockReason { launch, inactivity, background, systemSleep, screenLocked, manual };

// What the main window's hooks need of the app lock: its state, the system-event lock, the
// activity record and the slot called when the app locks.
class AppLocking : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual bool isLocked() const = 0;
  // Locks only when the lock is enabled, locks on system events and is unlocked now.
  virtual void lockForSystemEvent(AppLockReason reason) = 0;
  virtual void recordActivity() = 0;

  // Called whenever the state changes to locked.
  std::function<void()> onLock;
  // The unlock screen a window's cover shows; `autoPrompt` only on the main window. Without it
  // the cover shows the padlock alone.
  std::function<QWidget*(QWidget* window, bool autoPrompt)> makeLockScreen;

 signals:
  void isLockedChanged();
};

}  // namespace cvl
