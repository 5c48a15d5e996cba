#pragma once

#include <cstdint>
#include <optional>

#include "CVLBase/Date/Date.h"

struct timespec;

namespace cvl {

// Time arithmetic on numbers that come from outside (servers, files, settings), checked so
// that nothing overflows a Date's tick.
namespace DateMath {

// `date` moved by `seconds`; nothing when `seconds` is not finite or the result lies beyond
// a Date's range.
std::optional<Date> adding(Date date, double seconds);
// The same, held to a Date's range; NaN leaves the date as it is.
Date clampedAdding(Date date, double seconds);
// `seconds` and `nanoseconds` since 1970-01-01 UTC (file times, parsed times); nothing
// beyond a Date's range.
std::optional<Date> fromSecondsSince1970(std::int64_t seconds, std::int64_t nanoseconds = 0);
// A file's time (`st_mtim` and the like), held to a Date's range.
Date fromFileTime(const struct timespec& time);

}  // namespace DateMath

}  // namespace cvl
