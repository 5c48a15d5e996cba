#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cvl {

using Date = std::chrono::system_clock::time_point;

// The three coded forms of a date.
namespace DateCoding {

// Row text "yyyy-MM-dd HH:mm:ss.SSS" in UTC (milliseconds truncated toward the past).
std::string rowText(Date date);
// Exactly that layout, a valid calendar date and time, within a Date's range.
std::optional<Date> fromRowText(std::string_view text);

// Milliseconds since 1970-01-01 00:00:00 UTC (JSON inside row documents), floored.
// Values beyond what a Date holds (about 1677 to 2262) give the nearest end.
std::int64_t millisecondsSince1970(Date date);
Date fromMillisecondsSince1970(std::int64_t milliseconds);

// Seconds since 2001-01-01 00:00:00 UTC as a double (sync bodies). Dates at millisecond
// or microsecond precision come back exactly. Out-of-range and infinite values give the
// nearest end; NaN gives the reference date itself.
double secondsSinceReferenceDate(Date date);
Date fromSecondsSinceReferenceDate(double seconds);

// ISO 8601 internet date-time in UTC with whole seconds: "2026-12-15T11:27:37Z" (floored).
std::string internetDateTime(Date date);
// Exactly that layout.
std::optional<Date> fromInternetDateTime(std::string_view text);

}  // namespace DateCoding

}  // namespace cvl
