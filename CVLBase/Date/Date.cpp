#include "CVLBase/Date/Date.h"

#include <fmt/format.h>

#include <cmath>
#include <ctime>
#include <ratio>

#include "CVLBase/Date/DateMath.h"

namespace cvl {

namespace DateCoding {

namespace {

using std::chrono::days;
using std::chrono::floor;
using Millis = std::chrono::milliseconds;

// Nanoseconds, wide enough for any Date and for instants beyond its range, so that
// conversions can check the range instead of overflowing whatever a Date's tick is.
using Wide = __int128;

constexpr Wide kNanosPerSecond = 1'000'000'000;
constexpr Wide kNanosPerMilli = 1'000'000;

// Seconds from 1970-01-01 to 2001-01-01.
constexpr Wide kReferenceDateOffset = 978307200;

// A Date's tick in nanoseconds, as a fraction.
using TickInNanos = std::ratio_divide<Date::period, std::nano>;

constexpr Wide floorDiv(Wide value, Wide divisor) {
  Wide quotient = value / divisor;
  return value % divisor < 0 ? quotient - 1 : quotient;
}

constexpr Wide nanosSince1970(Date date) {
  return Wide(date.time_since_epoch().count()) * TickInNanos::num / TickInNanos::den;
}

constexpr Wide kMinNanos = nanosSince1970(Date::min());
constexpr Wide kMaxNanos = nanosSince1970(Date::max());

// Floors to a Date's tick; the caller keeps `nanos` within [kMinNanos, kMaxNanos].
Date dateFromNanos(Wide nanos) {
  return Date(Date::duration(static_cast<Date::rep>(floorDiv(nanos * TickInNanos::den, TickInNanos::num))));
}

Date clampedDateFromNanos(Wide nanos) {
  if (nanos < kMinNanos) return Date::min();
  if (nanos > kMaxNanos) return Date::max();
  return dateFromNanos(nanos);
}

double encodeReferenceSeconds(Wide nanos) {
  Wide whole = floorDiv(nanos, kNanosPerSecond);
  Wide rest = nanos - whole * kNanosPerSecond;
  return static_cast<double>(whole - kReferenceDateOffset) + static_cast<double>(rest) / 1e9;
}

Wide roundTo(Wide value, Wide unit) {
  Wide down = floorDiv(value, unit) * unit;
  return value - down >= unit / 2 ? down + unit : down;
}

// Reads exactly `count` decimal digits at `at`.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::string rowText(Date date) {
  auto millis = floor<Millis>(date.time_since_epoch());
  auto day = floor<days>(millis);
  std::chrono::year_month_day ymd{std::chrono::sys_days(day)};
  std::chrono::hh_mm_ss<Millis> time(millis - day);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count(),
                     time.subseconds().count());
}

std::optional<Date> fromRowText(std::string_view text) {
  constexpr std::string_view kLayout = "0000-00-00 00:00:00.000";
  if (text.size() != kLayout.size()) return std::nullopt;
  for (std::size_t i = 0; i < kLayout.size(); ++i) {
    if (kLayout[i] != '0' && text[i] != kLayout[i]) return std::nullopt;
  }
  auto year = digits(text, 0, 4);
  auto month = digits(text, 5, 2);
  auto day = digits(text, 8, 2);
  auto hour = digits(text, 11, 2);
  auto minute = digits(text, 14, 2);
  auto second = digits(text, 17, 2);
  auto millis = digits(text, 20, 3);
  if (!year || !month || !day || !hour || !minute || !second || !millis) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                  std::chrono::day(static_cast<unsigned>(*day))};
  if (!ymd.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  Wide seconds =
      ((Wide(std::chrono::sys_days(ymd).time_since_epoch().count()) * 24 + *hour) * 60 + *minute) * 60 +
      *second;
  Wide nanos = seconds * kNanosPerSecond + *millis * kNanosPerMilli;
  if (nanos < kMinNanos || nanos > kMaxNanos) return std::nullopt;
  return dateFromNanos(nanos);
}

std::string internetDateTime(Date date) {
  std::string text = rowText(date).substr(0, 19);
  text[10] = 'T';
  return text + "Z";
}

std::optional<Date> fromInternetDateTime(std::string_view text) {
  if (text.size() != 20 || text[10] != 'T' || text[19] != 'Z') return std::nullopt;
  std::string row(text.substr(0, 19));
  row[10] = ' ';
  return fromRowText(row + ".000");
}

std::int64_t millisecondsSince1970(Date date) { return floor<Millis>(date.time_since_epoch()).count(); }

Date fromMillisecondsSince1970(std::int64_t milliseconds) {
  return clampedDateFromNanos(Wide(milliseconds) * kNanosPerMilli);
}

double secondsSinceReferenceDate(Date date) { return encodeReferenceSeconds(nanosSince1970(date)); }

Date fromSecondsSinceReferenceDate(double seconds) {
  if (std::isnan(seconds)) return dateFromNanos(kReferenceDateOffset * kNanosPerSecond);
  // Beyond any Date (a nanosecond tick reaches about 9.2e9 s, a microsecond one 9.2e12 s),
  // yet small enough for the wide arithmetic below.
  constexpr double kFarBeyond = 1e18;
  if (seconds <= -kFarBeyond) return Date::min();
  if (seconds >= kFarBeyond) return Date::max();
  double whole = std::floor(seconds);
  Wide nanos = (static_cast<Wide>(whole) + kReferenceDateOffset) * kNanosPerSecond +
               std::llround((seconds - whole) * 1e9);
  // The double is the nearest one to some instant; prefer the coarsest of milliseconds and
  // microseconds that encodes back to it, so dates written to either precision come back exact.
  for (Wide unit : {kNanosPerMilli, Wide(1000)}) {
    Wide rounded = roundTo(nanos, unit);
    if (rounded >= kMinNanos && rounded <= kMaxNanos && encodeReferenceSeconds(rounded) == seconds) {
      return dateFromNanos(rounded);
    }
  }
  return clampedDateFromNanos(nanos);
}

}  // namespace DateCoding

namespace DateMath {

namespace {

using DateCoding::kMaxNanos;
using DateCoding::kMinNanos;
using DateCoding::kNanosPerSecond;
using DateCoding::Wide;

// Wider than any span between two Dates, small enough for the wide arithmetic.
constexpr double kBeyondAnySpan = 1e12;

std::optional<DateCoding::Wide> offsetNanos(Date date, double seconds) {
  if (!std::isfinite(seconds) || std::fabs(seconds) > kBeyondAnySpan) return std::nullopt;
  const double whole = std::floor(seconds);
  return DateCoding::nanosSince1970(date) + static_cast<Wide>(whole) * kNanosPerSecond +
         std::llround((seconds - whole) * 1e9);
}

}  // namespace

std::optional<Date> adding(Date date, double seconds) {
  const auto nanos = offsetNanos(date, seconds);
  if (!nanos || *nanos < kMinNanos || *nanos > kMaxNanos) return std::nullopt;
  return DateCoding::dateFromNanos(*nanos);
}

Date clampedAdding(Date date, double seconds) {
  if (std::isnan(seconds)) return date;
  if (const auto nanos = offsetNanos(date, seconds)) return DateCoding::clampedDateFromNanos(*nanos);
  return seconds < 0 ? Date::min() : Date::max();
}

std::optional<Date> fromSecondsSince1970(std::int64_t seconds, std::int64_t nanoseconds) {
  const Wide nanos = Wide(seconds) * kNanosPerSecond + nanoseconds;
  if (nanos < kMinNanos || nanos > kMaxNanos) return std::nullopt;
  return DateCoding::dateFromNanos(nanos);
}

Date fromFileTime(const struct timespec& time) {
  return DateCoding::clampedDateFromNanos(Wide(time.tv_sec) * kNanosPerSecond + time.tv_nsec);
}

}  // namespace DateMath

}  // namespace cvl
