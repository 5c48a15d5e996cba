/*
 * Drives AppLock with a hand-moved clock, a scripted device authenticator and PINs kept in memory,
 * and checks when it locks, what unlocks it and which message it leaves. The fixture gives the
 * locks one shared vault, clock and lock counter, so a PIN set in a test is known to the locks
 * made after it. PIN answers arrive later, so the tests run the Qt event loop until they come,
 * while a device unlock is checked right after the call. The last test sends D-Bus signals over
 * two private buses and follows them through DBusSystemEvents into the lock.
 */
#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

#include "CVLCore/Secrets/InMemorySecretStore.h"
#include "CVLTerminal/Engine/QtMainExecutor.h"
#include "CVLUI/tests/support/FixedAuthenticator.h"
#include "CVLUI/tests/support/PrivateBus.h"
#include "CVLUIModel/Lock/AppLock.h"
#include "CVLUIModel/MainWindow/SystemEvents.h"

namespace cvl {
namespace {

using testing::FixedAuthenticator;

class LockControllerTest : public ::testing::Test {
 protected:
  // The members below, the vault among them, are already built when this body runs; the locks are
  // made later, in the test bodies, and so find the executor installed.
  LockControllerTest() { QtMainExecutor::install(); }

  // The default limit of 5 minutes is the 300 seconds that the inactivity test counts against.
  AppSettings settings(bool enabled, std::optional<std::int64_t> minutes = 5, bool pin = false) {
    AppSettings value;
    value.appLockEnabled = enabled;
    value.autoLockMinutes = minutes;
    value.lockOnBackground = true;
    value.pinEnabled = pin;
    return value;
  }

  // The clock is a lambda that reads now through this, so advance() also moves time for locks that
  // already exist. The lock refers to the fixture and must be destroyed before it, which holds for
  // the local locks in the tests.
  std::unique_ptr<AppLock> makeLock(const AppSettings& settings,
                                    std::shared_ptr<DeviceAuthenticating> authenticator = nullptr) {
    auto lock = std::make_unique<AppLock>(vault, std::move(authenticator), settings, [this] { return now; });
    lock->onLock = [this] { ++locks; };
    return lock;
  }

  // Moves the clock without running any timer: a lock notices the new time when it next reads the
  // clock, so the inactivity test calls checkInactivity() itself. The cast turns fractional
  // seconds into whole ticks of Date.
  void advance(double seconds) {
    now += std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
  }

  // Runs the event loop until the answer comes or 30 seconds pass; a timeout fails the expectation
  // and returns nullopt. Call it while the lock is locked: an unlocked lock drops the entry
  // without answering, as the end of the back-off test shows.
  std::optional<PINVerification> submit(AppLock& lock, const std::string& pin) {
    bool done = false;
    std::optional<PINVerification> result;
    lock.submitPIN(pin, [&](std::optional<PINVerification> verification) {
      result = verification;
      done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    return result;
  }

  Date now = DateCoding::fromSecondsSinceReferenceDate(800000000);
  // Declared before the vault because members are initialised in order and the vault is built from
  // this pointer.
  std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
  PINVault vault{secrets, 10};
  int locks = 0;
};

TEST_F(LockControllerTest, StartsLockedAndPollsForInactivityOnlyWhileUnlocked) {
  auto device = std::make_shared<FixedAuthenticator>(true, DeviceAuthResult::success());
  auto lock = makeLock(settings(true), device);
  EXPECT_TRUE(lock->isLocked());
  EXPECT_EQ(locks, 0) << "the launch lock runs no lock action";
  EXPECT_FALSE(lock->isPolling());

  lock->unlockWithDevice("Unlock CorvelSSH");
  EXPECT_FALSE(lock->isLocked());
  EXPECT_TRUE(lock->isPolling());
  // 598 seconds pass in all, but the activity in the middle leaves 299 since the last use, one
  // short of 300. The further second below reaches the limit exactly, and that already locks.
  advance(299);
  lock->recordActivity();
  advance(299);
  lock->checkInactivity();
  EXPECT_FALSE(lock->isLocked()) << "activity moved the deadline";
  EXPECT_TRUE(lock->isPolling());
  advance(1);
  lock->checkInactivity();
  EXPECT_TRUE(lock->isLocked());
  EXPECT_EQ(lock->machine().state, AppLockMachine::State::locked(AppLockReason::inactivity));
  EXPECT_EQ(locks, 1);
  EXPECT_FALSE(lock->isPolling());

  lock->apply(settings(false));
  EXPECT_FALSE(lock->isLocked()) << "turning the lock off unlocks";
  EXPECT_FALSE(lock->isPolling());
  lock->lockNow();
  EXPECT_FALSE(lock->isLocked()) << "lock now needs the lock on";
  lock->apply(settings(true));
  EXPECT_FALSE(lock->isLocked()) << "turning it on does not lock";
  EXPECT_TRUE(lock->isPolling());
  lock->lockNow();
  EXPECT_EQ(lock->machine().state, AppLockMachine::State::locked(AppLockReason::manual));
  // The inactivity lock and the last lockNow() make two; the lockNow() called while the lock was
  // off added none.
  EXPECT_EQ(locks, 2);
}

TEST_F(LockControllerTest, DeviceOutcomesAndTheirMessages) {
  // The first two fields script the authenticator, the other two are what must follow. A message
  // of nullopt means none is left, and "earlier" is a marker for the text that stood there before
  // the device was asked.
  struct Row {
    bool can;
    DeviceAuthResult result;
    bool unlocks;
    std::optional<std::string> message;
  };
  const std::vector<Row> rows{
      {true, DeviceAuthResult::cancelled(), false, "earlier"},
      {true, DeviceAuthResult::failed(""), false, "Authentication failed."},
      {true, DeviceAuthResult::failed("PAM said no"), false, "PAM said no"},
      {false, DeviceAuthResult::unavailable(), false,
       "The login password cannot be checked on this computer. Use the app PIN."},
      {true, DeviceAuthResult::success(), true, std::nullopt},
  };
  vault.setPIN("123456");
  for (const auto& row : rows) {
    auto lock = makeLock(settings(true, 5, true), std::make_shared<FixedAuthenticator>(row.can, row.result));
    // The lock learns from the store after construction that a PIN is set, so the entry waits for
    // that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lock->pinAvailable(); }, 30000));
    // Leaves a message standing, so the row shows whether the device outcome keeps, replaces or
    // clears it. Only the cancelled row depends on this text.
    submit(*lock, "999999");
    lock->unlockWithDevice("Unlock CorvelSSH");
    EXPECT_EQ(lock->isLocked(), !row.unlocks);
    EXPECT_FALSE(lock->isAuthenticating());
    const auto expected = row.message == std::optional<std::string>("earlier") ? std::optional<std::string>("Wrong PIN.")
                                                                                : row.message;
    EXPECT_EQ(lock->message(), expected) << "a cancelled dialog keeps the earlier message";
  }
}

TEST_F(LockControllerTest, PINEntriesBackOffThenUnlock) {
  vault.setPIN("123456");
  auto lock = makeLock(settings(true, 5, true));
  ASSERT_TRUE(QTest::qWaitFor([&] { return lock->pinAvailable(); }, 30000));
  // Three wrong entries bring no wait and the fourth brings 30 seconds. After 10 of them even the
  // right PIN is refused with 20 left, and that refusal does not lengthen the wait: 20 seconds
  // later the same PIN unlocks.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(submit(*lock, "000000"), PINVerification::wrong(0));
  EXPECT_EQ(lock->message(), "Wrong PIN.");
  submit(*lock, "000000");
  EXPECT_EQ(lock->message(), "Wrong PIN. Try again in 30 sec.");
  advance(10);
  EXPECT_EQ(submit(*lock, "123456"), PINVerification::lockedOut(20));
  EXPECT_EQ(lock->message(), "Too many wrong PINs. Try again in 20 sec.");
  EXPECT_TRUE(lock->isLocked());
  advance(20);
  EXPECT_EQ(submit(*lock, "123456"), PINVerification::success());
  EXPECT_FALSE(lock->isLocked());
  EXPECT_FALSE(lock->message());
  EXPECT_EQ(lock->machine().nextDeadline(), now + std::chrono::minutes(5)) << "the period restarts at the unlock";
  bool answered = false;
  lock->submitPIN("123456", [&](auto) { answered = true; });
  EXPECT_FALSE(lock->isAuthenticating()) << "an unlocked app examines nothing";
  EXPECT_FALSE(answered);
  // Fractions round up, so 61.2 counts as 62 seconds. Zero seconds are left out, and an hour is
  // still told in minutes.
  EXPECT_EQ(AppLock::durationText(61.2), "1 min, 2 sec");
  EXPECT_EQ(AppLock::durationText(3600), "60 min");
}

TEST_F(LockControllerTest, OwnerConfirmationNeverAnswersYesUnasked) {
  using Answer = DeviceAuthResult::Case;
  // Returns the kind of the answer. A timeout fails the expectation and then reads as unavailable,
  // so it cannot pass for a success.
  const auto confirm = [&](AppLock& lock) {
    std::optional<DeviceAuthResult> answer;
    lock.confirmDeviceOwner("Remove the app PIN", [&](DeviceAuthResult result) { answer = result; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 30000));
    return answer.value_or(DeviceAuthResult::unavailable()).kind;
  };
  auto device = std::make_shared<FixedAuthenticator>(true, DeviceAuthResult::cancelled());
  // The temporary lock lives until the whole expression ends, which is after confirm has its
  // answer. The app lock is off here, and the device is asked all the same.
  EXPECT_EQ(confirm(*makeLock(settings(false), device)), Answer::cancelled);
  EXPECT_EQ(device->asked, 1);

  // With neither an authenticator nor a PIN, the answer depends on the askConfirmation hook:
  // unavailable without one, success when it says yes.
  auto bare = makeLock(settings(false));
  EXPECT_EQ(confirm(*bare), Answer::unavailable) << "nothing can ask";
  std::string asked;
  bare->askConfirmation = [&](const std::string& reason, auto answer) {
    asked = reason;
    answer(true);
  };
  EXPECT_EQ(confirm(*bare), Answer::success);
  EXPECT_EQ(asked, "Remove the app PIN");

  vault.setPIN("123456");
  auto withPIN = makeLock(settings(false, 5, true));
  int confirmations = 0;
  withPIN->askConfirmation = [&](const std::string&, auto answer) {
    ++confirmations;
    answer(true);
  };
  // The hook below reads this variable by reference, so assigning to it changes the next reply. A
  // value of nullopt plays the owner cancelling the PIN question.
  std::optional<std::string> typed = "000000";
  int pinQuestions = 0;
  withPIN->askPIN = [&](const std::string&, auto answer) {
    ++pinQuestions;
    answer(typed);
  };
  // Asked before the store has said whether a PIN is set.
  ASSERT_FALSE(withPIN->pinAvailable());
  EXPECT_EQ(confirm(*withPIN), Answer::failed) << "a PIN may be set: only the PIN confirms";
  EXPECT_EQ(pinQuestions, 1);
  EXPECT_EQ(confirmations, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return withPIN->pinAvailable(); }, 30000));
  EXPECT_EQ(confirm(*withPIN), Answer::failed) << "a PIN is set: only the PIN confirms";
  EXPECT_EQ(confirmations, 0);
  typed = std::nullopt;
  EXPECT_EQ(confirm(*withPIN), Answer::cancelled) << "only the owner's own Cancel reads as cancelled";
  typed = "123456";
  EXPECT_EQ(confirm(*withPIN), Answer::success);
}

TEST_F(LockControllerTest, SleepAndScreenLockArriveOverDBus) {
  testing::PrivateBus session("cvl-lock-session");
  testing::PrivateBus system("cvl-lock-system");
  DBusSystemEvents events(system.connection(), session.connection(), DBusSystemEvents::sessionObjectPath("7"));
  ASSERT_TRUE(events.isConnected());
  auto lock = makeLock(settings(false));
  // The lock is the context object, so the connection ends with it. It is declared after events
  // and therefore destroyed first.
  QObject::connect(&events, &SystemEvents::willSleep, lock.get(),
                   [&] { lock->lockForSystemEvent(AppLockReason::systemSleep); });
  QObject::connect(&events, &SystemEvents::screenLocked, lock.get(),
                   [&] { lock->lockForSystemEvent(AppLockReason::screenLocked); });
  auto login = system.owner("org.freedesktop.login1");
  auto screenSaver = session.owner("org.freedesktop.ScreenSaver");
  // In logind's signal, true announces the coming sleep and false the resume. The spy is in place
  // before the send, so the signal cannot pass before the wait begins.
  const auto sleep = [&] {
    auto signal = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                             "PrepareForSleep");
    signal << true;
    QSignalSpy spy(&events, &SystemEvents::willSleep);
    login.send(signal);
    EXPECT_TRUE(spy.wait());
  };
  sleep();
  EXPECT_FALSE(lock->isLocked()) << "the lock is off";

  lock->apply(settings(true));
  sleep();
  EXPECT_EQ(lock->machine().state, AppLockMachine::State::locked(AppLockReason::systemSleep));
  auto device = std::make_shared<FixedAuthenticator>(true, DeviceAuthResult::success());
  // The first lock is already locked for sleep, so a fresh one is unlocked here to show that the
  // screen lock sets its own reason.
  auto second = makeLock(settings(true), device);
  second->unlockWithDevice("Unlock CorvelSSH");
  QObject::connect(&events, &SystemEvents::screenLocked, second.get(),
                   [&] { second->lockForSystemEvent(AppLockReason::screenLocked); });
  auto active = QDBusMessage::createSignal("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                                           "ActiveChanged");
  active << true;
  QSignalSpy spy(&events, &SystemEvents::screenLocked);
  screenSaver.send(active);
  ASSERT_TRUE(spy.wait());
  EXPECT_EQ(second->machine().state, AppLockMachine::State::locked(AppLockReason::screenLocked));
  session.disconnectOwners();
  system.disconnectOwners();
}

}  // namespace
}  // namespace cvl
