/*
 * Puts real windows under an AppLock and checks what a user or a screen reader meets while it is
 * locked and after it opens. setLock() ties a RootView to the lock; while locked, a LockCover in
 * the window holds the LockScreen, whose controls act on that same lock. Tests steer it by
 * changing the scripted authenticator's result between prompts or by typing into the PIN field.
 * The accessibility test also compares the window before and after a lock, so unlocking must bring
 * back the same widgets, names and title.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDialog>
#include <QTest>
#include <map>
#include <vector>

#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLUI/Lock/LockCover.h"
#include "CVLUI/Lock/LockScreen.h"
#include "CVLUI/MainWindow/RootView.h"
#include "CVLUI/tests/support/FixedAuthenticator.h"
#include "CVLUI/tests/support/MainWindowFixture.h"
#include "CVLUIModel/Lock/AppLock.h"

namespace cvl {
namespace {

using testing::FixedAuthenticator;

class LockScreenTest : public ::testing::Test, public testing::MainWindowFixture {
 protected:
  // The inactivity limit keeps its AppSettings default, and makeLock() passes no clock, so these
  // tests do not steer time.
  AppSettings lockedSettings(bool pin) {
    AppSettings settings;
    settings.appLockEnabled = true;
    settings.pinEnabled = pin;
    return settings;
  }

  std::unique_ptr<AppLock> makeLock(bool can, DeviceAuthResult result, bool pin) {
    device = std::make_shared<FixedAuthenticator>(can, result);
    // The PIN is stored before the lock is built, so the lock finds it when it asks the vault.
    if (pin) vault.setPIN("246802");
    auto lock = std::make_unique<AppLock>(vault, device, lockedSettings(pin));
    LockScreen::install(*lock);
    return lock;
  }

  // Returns null when the window has no cover, so a test that needs the lock screen asserts the
  // pointer first.
  static LockScreen* screenOf(QWidget* window) {
    auto* cover = LockCover::coverOf(window);
    return cover ? cover->findChild<LockScreen*>() : nullptr;
  }

  std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
  PINVault vault{secrets, 10};
  // Kept by the fixture and shared with the lock: changing its result decides the next prompt, and
  // its count tells how often the lock has asked.
  std::shared_ptr<FixedAuthenticator> device;
};

TEST_F(LockScreenTest, MainWindowPromptsSheetsDoNotAndOneUnlockFreesBoth) {
  // A cancelled prompt leaves the lock locked, so the window's automatic prompt cannot remove the
  // covers before they are examined.
  auto lock = makeLock(true, DeviceAuthResult::cancelled(), false);
  RootView root(*model);
  root.resize(900, 600);
  root.setLock(lock.get());
  QApplication::setActiveWindow(&root);
  root.show();
  QDialog sheet(&root);
  sheet.resize(420, 320);
  sheet.show();
  settle();
  auto* main = screenOf(&root);
  auto* sheetScreen = screenOf(&sheet);
  ASSERT_TRUE(main && sheetScreen);
  EXPECT_TRUE(main->deviceButton()->isVisible());
  EXPECT_EQ(main->deviceButton()->text(), "Unlock with Device Password");
  EXPECT_FALSE(main->pinField()->isVisible()) << "no PIN is set";
  // The automatic prompt is checked only if the application really became active, which not every
  // test platform grants.
  if (QGuiApplication::applicationState() == Qt::ApplicationActive) {
    EXPECT_GE(device->asked, 1) << "the main window prompts by itself";
  }
  // Counts from here, because the number of automatic prompts so far may differ; one press must
  // add exactly one.
  const int asked = device->asked;
  sheetScreen->requestDeviceUnlock();
  EXPECT_EQ(device->asked, asked + 1) << "a sheet's screen asks only when pressed";
  saveScreenshot(root, "lock-screen");

  device->result = DeviceAuthResult::success();
  // The sheet's screen and the main window's act on one lock, so a success asked for from the
  // sheet uncovers both.
  sheetScreen->requestDeviceUnlock();
  settle();
  EXPECT_FALSE(lock->isLocked());
  EXPECT_FALSE(LockCover::coverOf(&root));
  EXPECT_FALSE(LockCover::coverOf(&sheet));
}

TEST_F(LockScreenTest, PINFieldWithoutDeviceAuthentication) {
  auto lock = makeLock(false, DeviceAuthResult::unavailable(), true);
  RootView root(*model);
  root.resize(900, 600);
  root.setLock(lock.get());
  root.show();
  // The lock finds out about the PIN after construction, and the field shows once it knows.
  ASSERT_TRUE(QTest::qWaitFor([&] { return lock->pinAvailable(); }, 30000));
  settle();
  auto* screen = screenOf(&root);
  ASSERT_TRUE(screen);
  EXPECT_FALSE(screen->deviceButton()->isVisible());
  ASSERT_TRUE(screen->pinField()->isVisible());
  EXPECT_FALSE(screen->pinButton()->isEnabled()) << "nothing typed yet";
  QTest::keyClick(screen->pinField(), Qt::Key_Return);
  EXPECT_FALSE(lock->isAuthenticating()) << "an empty field sends nothing";

  // The controls stay where they were when the failure appears, so the next click still hits them.
  const auto placeOf = [&](QWidget* widget) { return QRect(widget->mapTo(&root, QPoint()), widget->size()); };
  const QRect field = placeOf(screen->pinField());
  const QRect button = placeOf(screen->pinButton());
  QTest::keyClicks(screen->pinField(), "111111");
  EXPECT_TRUE(screen->pinButton()->isEnabled());
  QTest::keyClick(screen->pinField(), Qt::Key_Return);
  EXPECT_TRUE(screen->pinField()->text().isEmpty()) << "the field empties at once";
  ASSERT_TRUE(QTest::qWaitFor([&] { return lock->message().has_value(); }, 30000));
  settle();
  EXPECT_EQ(screen->messageLabel()->text(), "Wrong PIN.");
  EXPECT_TRUE(screen->messageLabel()->isVisible());
  EXPECT_EQ(placeOf(screen->pinField()), field);
  EXPECT_EQ(placeOf(screen->pinButton()), button);
  EXPECT_GT(screen->messageLabel()->mapTo(&root, QPoint()).y(), button.bottom()) << "the failure shows below";
  saveScreenshot(root, "lock-screen-pin");
  // A failure of several lines is shown whole and still moves nothing.
  const QString longFailure = QString("Wrong PIN. ").repeated(12);
  screen->messageLabel()->setText(longFailure);
  settle();
  EXPECT_EQ(placeOf(screen->pinField()), field);
  // heightForWidth() is the height the wrapped text needs at the label's present width; a smaller
  // label would cut lines off.
  EXPECT_GE(screen->messageLabel()->height(),
            screen->messageLabel()->heightForWidth(screen->messageLabel()->width()));
  saveScreenshot(root, "lock-screen-long-failure");

  // A single wrong entry brings no wait, so the right PIN can follow directly.
  QTest::keyClicks(screen->pinField(), "246802");
  screen->submitPIN();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lock->isLocked(); }, 30000));
  EXPECT_FALSE(LockCover::coverOf(&root));
}

// The widgets of a window outside its cover, with their accessible names while they show.
std::map<QWidget*, QString> shownAccessibleNames(QWidget& window) {
  std::map<QWidget*, QString> names;
  QWidget* cover = LockCover::coverOf(&window);
  for (auto* widget : window.findChildren<QWidget*>()) {
    // The cover and all below it are skipped, so an empty result means that nothing else is
    // exposed. Without a cover each widget of the window is considered.
    if (widget == cover || (cover && cover->isAncestorOf(widget))) continue;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (accessible && !accessible->state().invisible) names[widget] = accessible->text(QAccessible::Name);
  }
  return names;
}

// Every interface reachable from the window's that is not hidden from assistive technology.
void collectShown(QAccessibleInterface* accessible, std::vector<QAccessibleInterface*>& shown) {
  for (int i = 0; i < accessible->childCount(); ++i) {
    QAccessibleInterface* child = accessible->child(i);
    // A hidden child ends the descent, so whatever lies beneath it is not collected. The interface
    // the walk starts from is not collected either.
    if (!child || child->state().invisible) continue;
    shown.push_back(child);
    collectShown(child, shown);
  }
}

TEST_F(LockScreenTest, WhileLockedOnlyTheLockScreenIsExposedToAccessibility) {
  auto lock = makeLock(true, DeviceAuthResult::cancelled(), false);
  RootView root(*model);
  root.resize(900, 600);
  root.setLock(lock.get());
  root.show();
  addSession("router");
  settle();
  ASSERT_TRUE(screenOf(&root));
  device->result = DeviceAuthResult::success();
  screenOf(&root)->requestDeviceUnlock();
  settle();
  ASSERT_FALSE(lock->isLocked());
  // Interfaces made while unlocked, as a screen reader would have them.
  const auto unlockedNames = shownAccessibleNames(root);
  ASSERT_FALSE(unlockedNames.empty());

  root.setWindowTitle("user@vm: ~");

  device->result = DeviceAuthResult::cancelled();
  lock->lockNow();
  settle();
  ASSERT_TRUE(screenOf(&root));
  // Qt keeps an interface once it has been made for a widget, so locking has to hide those made
  // above and not just refuse new ones.
  EXPECT_TRUE(shownAccessibleNames(root).empty());
  std::vector<QAccessibleInterface*> shown;
  collectShown(QAccessible::queryAccessibleInterface(&root), shown);
  ASSERT_FALSE(shown.empty()) << "the lock screen is exposed";
  QWidget* cover = LockCover::coverOf(&root);
  for (auto* accessible : shown) {
    // An object that is not a widget gives null here and fails the check, since it cannot be
    // placed inside the cover.
    auto* widget = qobject_cast<QWidget*>(accessible->object());
    EXPECT_TRUE(widget == cover || (widget && cover->isAncestorOf(widget)))
        << accessible->text(QAccessible::Name).toStdString();
  }
  // The title names only the application, also when the session's title changes meanwhile.
  const auto windowName = [&] {
    return std::pair(root.windowTitle(), QAccessible::queryAccessibleInterface(&root)->text(QAccessible::Name));
  };
  EXPECT_EQ(windowName(), std::pair(QString("CorvelSSH"), QString("CorvelSSH")));
  // Set while locked, this title must stay hidden now and appear after the unlock, in place of the
  // one set before the lock.
  root.setWindowTitle("admin@db: /srv");
  settle();
  EXPECT_EQ(windowName(), std::pair(QString("CorvelSSH"), QString("CorvelSSH")));

  device->result = DeviceAuthResult::success();
  screenOf(&root)->requestDeviceUnlock();
  settle();
  ASSERT_FALSE(lock->isLocked());
  EXPECT_EQ(root.windowTitle(), "admin@db: /srv") << "unlocking shows the session's title again";
  EXPECT_EQ(shownAccessibleNames(root), unlockedNames);
}

}  // namespace
}  // namespace cvl
