#pragma once

#include <chrono>

namespace cvl {

// A clock that keeps counting while the computer is suspended (CLOCK_BOOTTIME), for deadlines
// meant in real time; steady_clock and Qt's timers stop during a suspend.
struct ContinuousClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<ContinuousClock>;
  static constexpr bool is_steady = true;

  static time_point now() noexcept;
};

}  // namespace cvl
