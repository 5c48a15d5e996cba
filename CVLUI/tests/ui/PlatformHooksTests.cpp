/*
 * Checks how the app lock, window input and desktop events work together. The hooks are started
 * with the model, a lock and an event source; a screen lock or sleep event then asks the lock to
 * close, and a change of the lock's state drops focus, closes popups and covers the windows. A
 * small lock class written here makes the rules and the order of notifications visible. Most tests
 * emit the events directly, while the last one sends real signals over two private D-Bus
 * instances.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "CVLTestSupport/Process/ChildProcess.h"
#include "CVLTestSupport/Process/TemporaryDirectory.h"
#include "CVLUI/Lock/LockCover.h"
#include "CVLUI/MainWindow/PlatformHooks.h"
#include "CVLUI/tests/support/MainWindowFixture.h"
#include "CVLUI/tests/support/PrivateBus.h"

namespace cvl {
namespace {

// The app lock's rules as the hooks rely on them.
class TestLock : public AppLocking {
 public:
  bool enabled = true;
  bool lockOnBackground = true;
  int activity = 0;
  // Set only by a system event. Unlocking does not clear it, so a later check sees the most recent
  // event that actually locked.
  std::optional<AppLockReason> reason;

  bool isLocked() const override { return locked_; }
  // Changes something only when the lock is enabled, the setting is on and the app is still
  // unlocked. A second event therefore cannot overwrite the first reason.
  void lockForSystemEvent(AppLockReason why) override {
    if (enabled && lockOnBackground && !locked_) {
      reason = why;
      setLocked(true);
    }
  }
  void recordActivity() override { ++activity; }
  // Setting the same value again notifies nobody. The state changes first, so `isLocked()` is
  // already true inside `onLock`, and `onLock` runs before the signal goes out.
  void setLocked(bool locked) {
    if (locked_ == locked) return;
    locked_ = locked;
    if (locked && onLock) onLock();
    emit isLockedChanged();
  }

 private:
  bool locked_ = false;
};

class PlatformHooksTest : public ::testing::Test, public testing::MainWindowFixture {
 protected:
  // Returns the result of `filterEvent` as it is: true means the event may reach the receiver.
  // That is the reverse of `QObject::eventFilter`, where true stops it.
  bool passes(QWidget* receiver, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    return hooks.filterEvent(receiver, &event);
  }

  // Declared before the hooks and so destroyed after them, as is `events`, because the hooks are
  // started with pointers to both.
  TestLock lock;
  SystemEvents events;
  PlatformHooks hooks;
};

TEST_F(PlatformHooksTest, LockedWindowsKeepOnlyQuitMinimiseAndTyping) {
  QWidget window;
  auto* field = new QLineEdit(&window);
  auto* button = new QPushButton("b", &window);
  window.show();
  hooks.start(*model, &lock, &events);
  lock.setLocked(true);
  button->setFocus();
  // The app's own shortcuts use Ctrl+Shift; of these, only Q and M may pass while locked.
  const auto command = Qt::ControlModifier | Qt::ShiftModifier;
  EXPECT_TRUE(passes(button, Qt::Key_Q, command));
  EXPECT_TRUE(passes(button, Qt::Key_M, command));
  EXPECT_FALSE(passes(button, Qt::Key_Q, Qt::MetaModifier)) << "Super belongs to the desktop";
  EXPECT_FALSE(passes(button, Qt::Key_W, command));
  EXPECT_FALSE(passes(button, Qt::Key_H, command)) << "there is no hide here";
  EXPECT_FALSE(passes(button, Qt::Key_A));
  // With a button in focus, even copying is held back.
  EXPECT_FALSE(passes(button, Qt::Key_C, Qt::ControlModifier));
  // The same key that was refused above now passes, because the focus has moved to a text field.
  field->setFocus();
  EXPECT_TRUE(passes(field, Qt::Key_A)) << "a focused text field takes every key";
  // Mouse presses pass the filter even while locked. Keeping them off the controls is the job of
  // the cover, tested further down.
  QMouseEvent click(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, {});
  EXPECT_TRUE(hooks.filterEvent(button, &click));
  EXPECT_EQ(lock.activity, 0) << "nothing counts as activity while locked";
}

TEST_F(PlatformHooksTest, UnlockedInputIsActivityAndStartRunsOnce) {
  QWidget window;
  window.show();
  hooks.start(*model, &lock, &events);
  TestLock other;
  // A second start with another lock must be ignored; otherwise activity would be counted on
  // `other`.
  hooks.start(*model, &other, &events);
  // Sent through Qt's normal delivery instead of `passes()`, which also shows that `start` put the
  // filter in place.
  QTest::keyClick(&window, Qt::Key_A);
  QTest::mouseClick(&window, Qt::RightButton);
  // Only a lower bound, as one key or click may be counted more than once. For the same reason the
  // next check compares with a stored value.
  EXPECT_GE(lock.activity, 2);
  EXPECT_EQ(other.activity, 0) << "the second start changed nothing";
  const int before = lock.activity;
  QTest::mouseMove(&window, QPoint(5, 5));
  QTest::keyRelease(&window, Qt::Key_A);
  EXPECT_EQ(lock.activity, before) << "moves and key-ups are not activity";
}

TEST_F(PlatformHooksTest, LockingDropsFocusClosesPopupsAndCoversEveryWindow) {
  QWidget window;
  auto* field = new QLineEdit(&window);
  auto* button = new QPushButton("toggle", &window);
  button->move(0, 40);
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  window.resize(300, 200);
  window.show();
  // A widget has focus only inside the active window. Without this step the later check for lost
  // focus would prove nothing.
  QApplication::setActiveWindow(&window);
  field->setFocus();
  QDialog dialog(&window);
  dialog.show();
  QMenu popup;
  popup.addAction("one");
  popup.popup(QPoint(10, 10));
  ASSERT_TRUE(popup.isVisible());
  hooks.start(*model, &lock, &events);
  // Created while unlocked, so the covers have to appear through the change of state.
  LockCover cover(lock);

  emit events.screenLocked();
  EXPECT_TRUE(lock.isLocked());
  EXPECT_EQ(lock.reason, AppLockReason::screenLocked);
  EXPECT_FALSE(popup.isVisible());
  EXPECT_FALSE(field->hasFocus());
  ASSERT_NE(LockCover::coverOf(&window), nullptr);
  ASSERT_NE(LockCover::coverOf(&dialog), nullptr);
  // `childAt` returns the topmost visible child at a point, so this shows that the cover lies
  // above the button.
  EXPECT_EQ(window.childAt(button->geometry().center()), LockCover::coverOf(&window));
  QTest::mouseClick(LockCover::coverOf(&window), Qt::LeftButton, {}, button->geometry().center());
  EXPECT_EQ(clicks, 0) << "no click reaches a control behind the cover";
  saveScreenshot(window, "locked-window");

  QDialog later(&window);
  later.show();
  EXPECT_NE(LockCover::coverOf(&later), nullptr) << "a window shown while locked is covered";
  lock.setLocked(false);
  // Unlocking removes the covers from windows that were open before the lock as well as from the
  // one opened during it.
  EXPECT_EQ(LockCover::coverOf(&window), nullptr);
  EXPECT_EQ(LockCover::coverOf(&later), nullptr);
}

TEST_F(PlatformHooksTest, SleepLocksOnlyWhenTheSettingSaysSo) {
  hooks.start(*model, &lock, &events);
  // The event still reaches the lock; it is `lockForSystemEvent` that declines because of the
  // setting.
  lock.lockOnBackground = false;
  emit events.willSleep();
  EXPECT_FALSE(lock.isLocked());
  lock.lockOnBackground = true;
  emit events.willSleep();
  EXPECT_EQ(lock.reason, AppLockReason::systemSleep);
  emit events.screenLocked();
  EXPECT_EQ(lock.reason, AppLockReason::systemSleep) << "a locked app keeps its first reason";
}

TEST_F(PlatformHooksTest, DesktopSignalsOverDBusLockFromTheirOwnersOnly) {
  // Two separate buses, since the screensaver speaks on the session bus and login1 on the system
  // bus.
  testing::PrivateBus session("cvl-session");
  testing::PrivateBus system("cvl-system");
  const auto sessionPath = DBusSystemEvents::sessionObjectPath("3");
  // A path element for a session may not start with a digit as it stands, so "3" is written as an
  // underscore and its character code in hex: 0x33 gives "_33".
  EXPECT_EQ(sessionPath, "/org/freedesktop/login1/session/_33");
  DBusSystemEvents dbusEvents(system.connection(), session.connection(), sessionPath);
  ASSERT_TRUE(dbusEvents.isConnected());
  hooks.start(*model, &lock, &dbusEvents);
  auto screenSaver = session.owner("org.freedesktop.ScreenSaver");
  auto login = system.owner("org.freedesktop.login1");
  // Builds the screensaver's signal; the flag tells whether it has become active.
  const auto activeChanged = [](bool active) {
    auto signal = QDBusMessage::createSignal("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                                             "ActiveChanged");
    signal << active;
    return signal;
  };

  QSignalSpy screenLocks(&dbusEvents, &SystemEvents::screenLocked);
  // With the setting off, the spy shows that the signal was heard, so the open lock can only be
  // due to the setting.
  lock.lockOnBackground = false;
  screenSaver.send(activeChanged(true));
  ASSERT_TRUE(screenLocks.wait());
  EXPECT_FALSE(lock.isLocked()) << "the setting is off";

  lock.lockOnBackground = true;
  // A separate process sends the same path, interface and member, but does not own the
  // screensaver's name. The setting is on by now, so a lock would mean that the signal had been
  // accepted.
  const auto emitted = runCommand({"gdbus", "emit", "--address", session.address(), "--object-path",
                                   "/org/freedesktop/ScreenSaver", "--signal",
                                   "org.freedesktop.ScreenSaver.ActiveChanged", "true"});
  ASSERT_EQ(emitted.exitCode, 0) << emitted.standardError;
  // Gives a wrongly accepted signal time to arrive; checking at once could succeed merely by being
  // early.
  session.roundTrip();
  QTest::qWait(20);
  EXPECT_FALSE(lock.isLocked()) << "a client that does not own the screensaver's name is not heard";

  // Ends the earlier active state first, so that the next signal is a real change to active.
  screenSaver.send(activeChanged(false));
  screenSaver.send(activeChanged(true));
  ASSERT_TRUE(QTest::qWaitFor([&] { return lock.isLocked(); }));
  EXPECT_EQ(lock.reason, AppLockReason::screenLocked);

  lock.setLocked(false);
  auto sleep = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                          "PrepareForSleep");
  // True announces that the system is about to sleep; login1 sends false after waking.
  sleep << true;
  login.send(sleep);
  ASSERT_TRUE(QTest::qWaitFor([&] { return lock.isLocked(); }));
  EXPECT_EQ(lock.reason, AppLockReason::systemSleep);

  lock.setLocked(false);
  // A lock request for this very session, sent on its own object path, counts as a locked screen
  // just like the screensaver.
  login.send(QDBusMessage::createSignal(sessionPath, "org.freedesktop.login1.Session", "Lock"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return lock.isLocked(); }));
  EXPECT_EQ(lock.reason, AppLockReason::screenLocked);
  // The simulated services leave while both buses still exist.
  session.disconnectOwners();
  system.disconnectOwners();
}

}  // namespace
}  // namespace cvl
