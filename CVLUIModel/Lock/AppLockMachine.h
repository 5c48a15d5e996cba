#pragma once

#include <optional>

#include "CVLBase/Date/Date.h"
#include "CVLUIModel/Lock/AppLocking.h"

namespace cvl {

// Decides whether the window must be hidden. A plain value without clock or timer: every
// operation that needs the time is given it.
struct AppLockMachine {
  struct State {
    // Absent while unlocked.
    std::optional<AppLockReason> lockedReason;

    static State unlocked() { return {}; }
    static State locked(AppLockReason reason) { return {reason}; }
    bool operator==(const State&) const = default;
  };

  bool isEnabled = false;
  // Seconds; present only when above 0 and finite.
  std::optional<double> timeout;
  bool lockOnBackground = false;
  State state;
  Date lastActivity;
  std::optional<Date> backgroundedAt;

  AppLockMachine(bool isEnabled, std::optional<double> timeout, bool lockOnBackground, Date now);

  void configure(bool isEnabled, std::optional<double> timeout, bool lockOnBackground, Date now);
  void recordActivity(Date now);
  // True when this call locked.
  bool checkInactivity(Date now);
  void didEnterBackground(Date now);
  void didBecomeActive(Date now);
  void lockForSystemEvent(AppLockReason reason);
  void lock(AppLockReason reason);
  void unlock(Date now);
  std::optional<Date> nextDeadline() const;
  bool isLocked() const { return state.lockedReason.has_value(); }

  bool operator==(const AppLockMachine&) const = default;

 private:
  bool inactivityDue(Date now) const;
};

}  // namespace cvl
