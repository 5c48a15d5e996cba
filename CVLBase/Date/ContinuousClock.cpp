#include "CVLBase/Date/ContinuousClock.h"

#include <time.h>

namespace cvl {

ContinuousClock::time_point ContinuousClock::now() noexcept {
  timespec current{};
  ::clock_gettime(CLOCK_BOOTTIME, &current);
  return time_point(std::chrono::seconds(current.tv_sec) + std::chrono::nanoseconds(current.tv_nsec));
}

}  // namespace cvl
