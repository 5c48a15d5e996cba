/*
 * Drives AppLockMachine through a table of transitions and then checks its next deadline. The
 * machine takes its time from the caller, so the tests pass moments made by at() and need no
 * waiting. Each row supplies a starting machine, a step that changes it, and the state and last
 * activity expected afterwards.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "CVLUIModel/Lock/AppLockMachine.h"

namespace cvl {
namespace {

const Date t0 = DateCoding::fromSecondsSinceReferenceDate(800000000);
// Converts fractional seconds to the clock's own unit, so 299.9 can stand for a moment just before
// a deadline of 300.
Date at(double seconds) {
  return t0 + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
}

using State = AppLockMachine::State;

// An enabled machine starts locked for launch, so it must be unlocked first; the last activity is
// then at(0), from which the rows count.
AppLockMachine unlocked(std::optional<double> timeout = 300, bool onBackground = true) {
  AppLockMachine machine(true, timeout, onBackground, at(0));
  machine.unlock(at(0));
  return machine;
}

// The expected last activity is in seconds after t0; a row without one skips that check.
struct Transition {
  std::string name;
  AppLockMachine start;
  std::function<void(AppLockMachine&)> step;
  State state;
  std::optional<double> lastActivity;
};

TEST(LockMachine, Transitions) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Transition> table{
      {"enabled start", AppLockMachine(true, 300, true, at(0)), [](auto&) {}, State::locked(AppLockReason::launch), 0},
      {"disabled start", AppLockMachine(false, 300, true, at(0)), [](auto&) {}, State::unlocked(), 0},
      {"inactivity before the deadline", unlocked(), [](auto& m) { EXPECT_FALSE(m.checkInactivity(at(299.9))); },
       State::unlocked(), 0},
      {"inactivity at the deadline", unlocked(), [](auto& m) { EXPECT_TRUE(m.checkInactivity(at(300))); },
       State::locked(AppLockReason::inactivity), 0},
      {"no timeout never locks for inactivity", unlocked(std::nullopt),
       [](auto& m) { EXPECT_FALSE(m.checkInactivity(at(1e9))); }, State::unlocked(), 0},
      {"activity moves the deadline", unlocked(),
       [](auto& m) {
         // The deadline becomes 299 + 300 = 599, so 598 is still early and 599 itself locks.
         m.recordActivity(at(299));
         EXPECT_FALSE(m.checkInactivity(at(598)));
         EXPECT_TRUE(m.checkInactivity(at(599)));
       },
       State::locked(AppLockReason::inactivity), 299},
      {"earlier activity keeps the later one", unlocked(),
       [](auto& m) {
         // recordActivity() never moves the time back: 50 stays when 10 follows.
         m.recordActivity(at(50));
         m.recordActivity(at(10));
       },
       State::unlocked(), 50},
      {"activity while locked is ignored", AppLockMachine(true, 300, true, at(0)),
       [](auto& m) { m.recordActivity(at(40)); }, State::locked(AppLockReason::launch), 0},
      {"sleep with the background setting", unlocked(), [](auto& m) { m.lockForSystemEvent(AppLockReason::systemSleep); },
       State::locked(AppLockReason::systemSleep), 0},
      {"screen lock without the background setting", unlocked(300, false),
       [](auto& m) { m.lockForSystemEvent(AppLockReason::screenLocked); }, State::unlocked(), 0},
      {"a lock keeps its first reason", AppLockMachine(true, 300, true, at(0)),
       [](auto& m) { m.lock(AppLockReason::manual); }, State::locked(AppLockReason::launch), 0},
      {"manual lock of a disabled lock", AppLockMachine(false, 300, true, at(0)),
       [](auto& m) { m.lock(AppLockReason::manual); }, State::unlocked(), 0},
      {"unlock takes the earlier time", unlocked(),
       [](auto& m) {
         // Unlike recordActivity(), unlock() sets the time outright, so 20 replaces the later 100.
         m.recordActivity(at(100));
         m.lock(AppLockReason::manual);
         m.unlock(at(20));
       },
       State::unlocked(), 20},
      {"turning on restarts the period and does not lock", AppLockMachine(false, 300, true, at(0)),
       [](auto& m) { m.configure(true, 300, true, at(70)); }, State::unlocked(), 70},
      {"keeping it on leaves the activity", unlocked(), [](auto& m) { m.configure(true, 60, true, at(70)); },
       State::unlocked(), 0},
      {"turning off unlocks", unlocked(),
       [](auto& m) {
         // Turning the feature off clears even a manual lock, and leaves the last activity at 0
         // rather than 70.
         m.lock(AppLockReason::manual);
         m.configure(false, 300, true, at(70));
       },
       State::unlocked(), 0},
      {"background locks with the setting", unlocked(), [](auto& m) { m.didEnterBackground(at(5)); },
       State::locked(AppLockReason::background), 0},
      {"coming back after a long absence", unlocked(300, false),
       [](auto& m) {
         // Without the background setting, going to the background does not lock. The return does,
         // since 1000 seconds have passed since the last activity at 0 and the timeout is 300; it
         // also clears the background time.
         m.didEnterBackground(at(5));
         m.didBecomeActive(at(1000));
         EXPECT_FALSE(m.backgroundedAt);
       },
       State::locked(AppLockReason::inactivity), 0},
  };
  // The row is copied because the table is const and the step changes the machine in it.
  for (auto row : table) {
    row.step(row.start);
    EXPECT_EQ(row.start.state, row.state) << row.name;
    if (row.lastActivity) {
      EXPECT_EQ(row.start.lastActivity, at(*row.lastActivity)) << row.name;
    }
  }
  // Zero, negative, infinite and NaN timeouts are all stored as no timeout, so they can yield no
  // deadline.
  for (const double timeout : {0.0, -5.0, inf, nan}) EXPECT_FALSE(unlocked(timeout).timeout) << timeout;
}

TEST(LockMachine, DeadlineOnlyWhileUnlockedWithATimeout) {
  // A locked machine has nothing left to time, even though a timeout of 300 is set.
  EXPECT_FALSE(AppLockMachine(true, 300, true, at(0)).nextDeadline()) << "locked";
  EXPECT_FALSE(unlocked(std::nullopt).nextDeadline());
  EXPECT_FALSE(AppLockMachine(false, 300, true, at(0)).nextDeadline());
  EXPECT_EQ(unlocked().nextDeadline(), at(300));
}

}  // namespace
}  // namespace cvl
