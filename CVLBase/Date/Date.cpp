#include "CVLBase/Date/Date.h"

#include <fmt/format.h>

#include <cmath>

namespace cvl {

namespace DateCoding {

namespace {

using std::chrono::days;
using std::chrono::floor;
using Millis = std::chrono::milliseconds;

// Seconds from 1970-01-01 to 2001-01-01.
constexpr std::int64_t kReferenceDateOffset = 978307200;

using Nanos = std::chrono::duration<std::int64_t, std::nano>;

Date fromNanosecondsSince1970(std::int64_t nanos) {
  return Date(std::chrono::duration_cast<Date::duration>(Nanos(nanos)));
}

std::int64_t nanosecondsSince1970(Date date) {
  return std::chrono::duration_cast<Nanos>(date.time_since_epoch()).count();
}

constexpr std::int64_t kMinNanos = std::chrono::duration_cast<Nanos>(Date::duration::min()).count();
constexpr std::int64_t kMaxNanos = std::chrono::duration_cast<Nanos>(Date::duration::max()).count();

// Reads exactly `count` decimal digits at `at`.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

double encodeReferenceSeconds(std::int64_t nanos) {
  std::int64_t whole = nanos / 1'000'000'000;
  std::int64_t rest = nanos % 1'000'000'000;
  if (rest < 0) {
    rest += 1'000'000'000;
    whole -= 1;
  }
  return static_cast<double>(whole - kReferenceDateOffset) + static_cast<double>(rest) / 1e9;
}

// Wide enough that instants just outside a Date's range can still be computed and compared.
using Wide = __int128;

Wide roundTo(Wide value, Wide unit) {
  Wide down = value / unit * unit;
  if (value % unit < 0) down -= unit;
  return value - down >= unit / 2 ? down + unit : down;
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
  // yyyy-MM-dd HH:mm:ss.SSS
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
  std::int64_t dayCount = std::chrono::sys_days(ymd).time_since_epoch().count();
  std::int64_t total = ((dayCount * 24 + *hour) * 60 + *minute) * 60 + *second;
  total = total * 1000 + *millis;
  if (total < kMinNanos / 1'000'000 || total > kMaxNanos / 1'000'000) return std::nullopt;
  return fromNanosecondsSince1970(total * 1'000'000);
}

std::int64_t millisecondsSince1970(Date date) { return floor<Millis>(date.time_since_epoch()).count(); }

Date fromMillisecondsSince1970(std::int64_t milliseconds) {
  if (milliseconds < kMinNanos / 1'000'000) return Date::min();
  if (milliseconds > kMaxNanos / 1'000'000) return Date::max();
  return fromNanosecondsSince1970(milliseconds * 1'000'000);
}

double secondsSinceReferenceDate(Date date) { return encodeReferenceSeconds(nanosecondsSince1970(date)); }

Date fromSecondsSinceReferenceDate(double seconds) {
  if (std::isnan(seconds)) return fromNanosecondsSince1970(kReferenceDateOffset * 1'000'000'000);
  // Well beyond a Date's range either way (about 9.2e9 s), yet small enough for the wide arithmetic.
  constexpr double kFarBeyond = 1e11;
  if (seconds <= -kFarBeyond) return Date::min();
  if (seconds >= kFarBeyond) return Date::max();
  double whole = std::floor(seconds);
  Wide nanos = (static_cast<Wide>(whole) + kReferenceDateOffset) * 1'000'000'000 +
               std::llround((seconds - whole) * 1e9);
  // The double is the nearest one to some instant; prefer the coarsest of milliseconds and
  // microseconds that encodes back to it, so dates written to either precision come back exact.
  for (Wide unit : {1'000'000, 1'000}) {
    Wide rounded = roundTo(nanos, unit);
    if (rounded >= kMinNanos && rounded <= kMaxNanos &&
        encodeReferenceSeconds(static_cast<std::int64_t>(rounded)) == seconds) {
      return fromNanosecondsSince1970(static_cast<std::int64_t>(rounded));
    }
  }
  if (nanos < kMinNanos) return Date::min();
  if (nanos > kMaxNanos) return Date::max();
  return fromNanosecondsSince1970(static_cast<std::int64_t>(nanos));
}

}  // namespace DateCoding

}  // namespace cvl
