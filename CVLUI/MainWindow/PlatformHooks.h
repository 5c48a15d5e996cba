#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

#include "CVLUIModel/Lock/AppLocking.h"
#include "CVLUIModel/MainWindow/SystemEvents.h"

class QKeyCombination;

namespace cvl {

class AppModel;

// Ties the main window to the desktop for the app lock: locks on sleep, screen lock and session
// switch, records input as activity while unlocked, keeps key presses from locked windows
// except quit and minimise (and typing into a focused text field), and drops keyboard focus
// everywhere when the app locks. Installed once; it stays for the life of the process.
class PlatformHooks : public QObject {
  Q_OBJECT

 public:
  explicit PlatformHooks(QObject* parent = nullptr);
  ~PlatformHooks() override;

  // Installs the hooks once; later calls return at once, whatever they pass. Without a lock
  // the hooks let everything through.
  void start(AppModel& model, AppLocking* lock, SystemEvents* events);
  bool isStarted() const { return started_; }

  // X11 and Wayland cannot keep a window out of captures: the setting is kept, nothing applied.
  bool hideFromCapture = false;
  void applySharingType() {}

  // True to let the event through.
  bool filterEvent(QObject* receiver, QEvent* event);
  // Whether a key combination passes while locked: Super with Q (quit) or M (minimise).
  static bool passesWhileLocked(QKeyCombination key);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void lockFor(AppLockReason reason);

  QPointer<AppModel> model_;
  QPointer<AppLocking> lock_;
  bool started_ = false;
};

}  // namespace cvl
