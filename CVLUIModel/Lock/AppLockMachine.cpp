/*
 * Moves the lock between locked and unlocked, using only the times and settings the caller passes
 * in. Inactivity is judged against one deadline, last activity plus timeout, which both the poll
 * and the return to the foreground test. Disabling the lock unlocks at once, while enabling it
 * leaves the state as it was.
 */
#include "CVLUIModel/Lock/AppLockMachine.h"

#include <cmath>

#include "CVLBase/Date/DateMath.h"

namespace cvl {

namespace {

std::optional<double> normalized(std::optional<double> timeout) {
  if (timeout && *timeout > 0 && std::isfinite(*timeout)) return timeout;
  return std::nullopt;
}

Date plusSeconds(Date date, double seconds) {
  return DateMath::clampedAdding(date, seconds);
}

}  // namespace

AppLockMachine::AppLockMachine(bool isEnabled, std::optional<double> timeout, bool lockOnBackground, Date now)
    : isEnabled(isEnabled),
      timeout(normalized(timeout)),
      lockOnBackground(lockOnBackground),
      state(isEnabled ? State::locked(AppLockReason::launch) : State::unlocked()),
      lastActivity(now) {}

void AppLockMachine::configure(bool enabled, std::optional<double> newTimeout, bool onBackground, Date now) {
  // Switching the lock on starts a fresh idle period; with the old lastActivity the deadline could
  // already have passed.
  if (enabled && !isEnabled) lastActivity = now;
  isEnabled = enabled;
  timeout = normalized(newTimeout);
  lockOnBackground = onBackground;
  if (!enabled) state = State::unlocked();
}

void AppLockMachine::recordActivity(Date now) {
  if (isLocked()) return;
  // A clock that steps back must not pull the deadline earlier.
  if (now > lastActivity) lastActivity = now;
}

bool AppLockMachine::inactivityDue(Date now) const {
  const auto deadline = nextDeadline();
  return deadline && now >= *deadline;
}

bool AppLockMachine::checkInactivity(Date now) {
  if (!inactivityDue(now)) return false;
  state = State::locked(AppLockReason::inactivity);
  return true;
}

void AppLockMachine::didEnterBackground(Date now) {
  backgroundedAt = now;
  if (lockOnBackground && isEnabled && !isLocked()) state = State::locked(AppLockReason::background);
}

void AppLockMachine::didBecomeActive(Date now) {
  backgroundedAt.reset();
  // No deadline exists while locked, so a lock set on entering the background keeps its reason.
  if (inactivityDue(now)) state = State::locked(AppLockReason::inactivity);
}

void AppLockMachine::lockForSystemEvent(AppLockReason reason) {
  if (lockOnBackground) lock(reason);
}

void AppLockMachine::lock(AppLockReason reason) {
  if (isEnabled && !isLocked()) state = State::locked(reason);
}

void AppLockMachine::unlock(Date now) {
  state = State::unlocked();
  lastActivity = now;
}

std::optional<Date> AppLockMachine::nextDeadline() const {
  if (!isEnabled || isLocked() || !timeout) return std::nullopt;
  // With last activity at second 100 and a timeout of 60, the check at second 160 is the first to
  // lock.
  return plusSeconds(lastActivity, *timeout);
}

}  // namespace cvl
