/*
 * Checks the conversions between Date, which resolves nanoseconds and ends in 2262, and its text,
 * millisecond, floating-point second and file-time forms. One table of instants drives both the
 * text tests and the round trips. Three rules recur: text must match its layout exactly, fractions
 * of a millisecond are cut toward the past, and numbers beyond the range are either refused or
 * held to its ends, depending on the function.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

#include "CVLBase/Date/ContinuousClock.h"
#include "CVLBase/Date/Date.h"
#include "CVLBase/Date/DateMath.h"

namespace cvl {
namespace {

using namespace std::chrono_literals;
using namespace DateCoding;

// One instant in two forms, each of which must convert to the other.
struct RowCase {
  std::int64_t milliseconds;
  const char* text;
};

// The rows sit on edges: the millisecond before 1970, a leap day, the day after February in 1700
// (not a leap year), both ends of a year, and the last whole millisecond before 2^63 nanoseconds
// run out.
const RowCase kRowCases[] = {
    {0, "1970-01-01 00:00:00.000"},
    {-1, "1969-12-31 23:59:59.999"},
    {978307200000, "2001-01-01 00:00:00.000"},
    {951827696789, "2000-02-29 12:34:56.789"},
    {-14182939877, "1969-07-20 20:17:40.123"},
    {-2208988799999, "1900-01-01 00:00:00.001"},
    {-8515238400000, "1700-03-01 00:00:00.000"},
    {1735689599999, "2024-12-31 23:59:59.999"},
    {9223372036854, "2262-04-11 23:47:16.854"},
};

TEST(ContinuousClock, CountsAtLeastWhatTheMonotonicClockCounts) {
  // steady_clock stops while the computer is suspended; the continuous clock adds that time.
  const auto monotonic = std::chrono::steady_clock::now().time_since_epoch();
  // Read after the other clock, so time passing between the two reads can't break the comparison.
  const auto continuous = ContinuousClock::now().time_since_epoch();
  EXPECT_GE(continuous, monotonic);
}

TEST(DateCoding, RowTextInBothDirections) {
  for (const auto& row : kRowCases) {
    Date date = fromMillisecondsSince1970(row.milliseconds);
    EXPECT_EQ(rowText(date), row.text);
    EXPECT_EQ(fromRowText(row.text), date) << row.text;
    EXPECT_EQ(millisecondsSince1970(date), row.milliseconds);
  }
}

TEST(DateCoding, RowTextAndMillisecondsTruncateTowardThePast) {
  Date epoch{};
  EXPECT_EQ(rowText(epoch + 999999ns), "1970-01-01 00:00:00.000");
  // Cutting toward zero would give 1970-01-01 00:00:00.000; one nanosecond before the epoch
  // belongs to millisecond -1.
  EXPECT_EQ(rowText(epoch - 1ns), "1969-12-31 23:59:59.999");
  EXPECT_EQ(millisecondsSince1970(epoch - 1ns), -1);
  // -1000001 ns is -1.000001 ms, and the next whole millisecond toward the past is -2.
  EXPECT_EQ(millisecondsSince1970(epoch - 1000001ns), -2);
  EXPECT_EQ(millisecondsSince1970(epoch + 1999999ns), 1);
}

TEST(DateCoding, RowTextRejectsAnyOtherLayout) {
  // The two-digit year and the unpadded month are filled up with spaces to the full 23 characters,
  // so a length check alone would let them through.
  for (const char* text : {
           "",
           "2024-01-02 03:04:05",       // no milliseconds
           "2024-01-02 03:04:05.0000",  // too many digits
           "2024-01-02T03:04:05.000",   // ISO separator
           "2024-01-02 03:04:05.000Z",  // zone designator
           "2024/01/02 03:04:05.000",   // other separators
           "24-01-02 03:04:05.000  ",   // two-digit year
           "2024-1-02 03:04:05.000 ",   // unpadded month
           "2024-13-02 03:04:05.000",   // month out of range
           "2023-02-29 03:04:05.000",   // not a leap year
           "2024-04-31 03:04:05.000",   // day out of range
           "2024-01-00 03:04:05.000",   // day zero
           "2024-01-02 24:00:00.000",   // hour out of range
           "2024-01-02 03:60:05.000",   // minute out of range
           "2024-01-02 03:04:60.000",   // leap second
           "2024-01-02 03:04:+5.000",   // sign in a field
           "1600-01-01 00:00:00.000",   // before a Date's range
           "9999-12-31 23:59:59.999",   // after a Date's range
       }) {
    EXPECT_FALSE(fromRowText(text).has_value()) << text;
  }
  // Counterpart of the 2023-02-29 entry: 2024 does have a leap day.
  EXPECT_TRUE(fromRowText("2024-02-29 00:00:00.000").has_value());
}

TEST(DateCoding, MillisecondsBeyondTheRangeSaturate) {
  // Turning milliseconds into nanoseconds multiplies by 1,000,000, which would overflow 64 bits
  // here, so the result is held to the nearest end.
  EXPECT_EQ(fromMillisecondsSince1970(std::numeric_limits<std::int64_t>::max()), Date::max());
  EXPECT_EQ(fromMillisecondsSince1970(std::numeric_limits<std::int64_t>::min()), Date::min());
}

TEST(DateCoding, ReferenceDateSecondsRoundTripMillisecondsExactly) {
  // The reference date is 2001-01-01 UTC, 978307200 seconds after 1970.
  EXPECT_EQ(secondsSinceReferenceDate(fromMillisecondsSince1970(978307200000)), 0.0);
  EXPECT_EQ(secondsSinceReferenceDate(Date{}), -978307200.0);
  EXPECT_EQ(fromSecondsSinceReferenceDate(0.5), fromMillisecondsSince1970(978307200500));
  for (const auto& row : kRowCases) {
    Date date = fromMillisecondsSince1970(row.milliseconds);
    // The 2262 row is about 8.2e9 seconds from the reference date, where doubles lie about 1 µs
    // apart. Its .854 can't be held exactly, so equality shows that the way back removes the error
    // instead of keeping it as stray nanoseconds.
    EXPECT_EQ(fromSecondsSinceReferenceDate(secondsSinceReferenceDate(date)), date) << row.text;
  }
  // A value written elsewhere as a decimal with milliseconds.
  EXPECT_EQ(fromSecondsSinceReferenceDate(756000000.123), fromMillisecondsSince1970(1734307200123));
}

TEST(DateCoding, ReferenceDateSecondsKeepSubMillisecondsWhereRepresentable) {
  Date base = fromMillisecondsSince1970(1734307200123);
  // At 756000000 seconds doubles lie about 119 ns apart: too coarse for single nanoseconds, but
  // enough to keep whole microseconds. Rounding everything to milliseconds would lose these.
  for (auto extra : {1us, 250us, 999us}) {
    Date date = base + extra;
    EXPECT_EQ(fromSecondsSinceReferenceDate(secondsSinceReferenceDate(date)), date);
  }
  // Near the reference date a double resolves nanoseconds.
  Date near = fromMillisecondsSince1970(978307200000) + 1234567ns;
  EXPECT_EQ(fromSecondsSinceReferenceDate(secondsSinceReferenceDate(near)), near);
  // The same distance on the negative side, where rounding in the wrong direction would be off by
  // a nanosecond.
  Date before = fromMillisecondsSince1970(978307200000) - 1234567ns;
  EXPECT_EQ(fromSecondsSinceReferenceDate(secondsSinceReferenceDate(before)), before);
}

TEST(DateCoding, ReferenceDateSecondsOutsideTheRange) {
  EXPECT_EQ(fromSecondsSinceReferenceDate(1e300), Date::max());
  EXPECT_EQ(fromSecondsSinceReferenceDate(-1e300), Date::min());
  EXPECT_EQ(fromSecondsSinceReferenceDate(std::numeric_limits<double>::infinity()), Date::max());
  EXPECT_EQ(fromSecondsSinceReferenceDate(-std::numeric_limits<double>::infinity()), Date::min());
  // NaN lies on neither side of the range, so it counts as zero seconds and gives the reference
  // date.
  EXPECT_EQ(fromSecondsSinceReferenceDate(std::nan("")), fromMillisecondsSince1970(978307200000));
}

}  // namespace
}  // namespace cvl

namespace cvl {
namespace {

TEST(DateCoding, InternetDateTimeHasWholeSecondsInUTC) {
  // The .75 is dropped without rounding up: 788918400 seconds after the start of 2001 is the start
  // of 2026.
  const Date date = DateCoding::fromSecondsSinceReferenceDate(788918400.75);
  EXPECT_EQ(DateCoding::internetDateTime(date), "2026-01-01T00:00:00Z");
  EXPECT_EQ(DateCoding::fromInternetDateTime("2026-01-01T00:00:00Z"),
            DateCoding::fromSecondsSinceReferenceDate(788918400));
  // A space as separator, a missing zone, a day that doesn't exist and fractional seconds are each
  // refused.
  for (const char* bad :
       {"2026-01-01 00:00:00Z", "2026-01-01T00:00:00", "2026-02-30T00:00:00Z", "2026-01-01T00:00:00.000Z"}) {
    EXPECT_EQ(DateCoding::fromInternetDateTime(bad), std::nullopt) << bad;
  }
}

// Numbers from outside never overflow a Date: beyond its range they are refused, or held to
// its ends where the caller asks for that.
TEST(DateMath, OutsideNumbersStayWithinADate) {
  const auto now = fromMillisecondsSince1970(1700000000000);
  EXPECT_EQ(DateMath::adding(now, 3600.5), now + 3600500ms);
  EXPECT_EQ(DateMath::adding(now, -1.25), now - 1250ms);
  // From 2023, 9e9 seconds (about 285 years) leads past 2262. 1e19 exceeds a signed 64-bit integer
  // even as seconds, and converting such a double is undefined, so the range has to be checked
  // first.
  for (const double seconds : {9e9, -2e10, 1e19, -1e19, std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(DateMath::adding(now, seconds), std::nullopt) << seconds;
  }
  EXPECT_EQ(DateMath::clampedAdding(now, 1e19), Date::max());
  // 300000 days are about 821 years, which leads back past the earliest Date.
  EXPECT_EQ(DateMath::clampedAdding(now, -300000.0 * 86400), Date::min());
  // NaN adds nothing here, whereas adding refuses it.
  EXPECT_EQ(DateMath::clampedAdding(now, std::numeric_limits<double>::quiet_NaN()), now);
  // The second argument counts nanoseconds on top of the seconds.
  EXPECT_EQ(DateMath::fromSecondsSince1970(1700000000, 5), now + 5ns);
  EXPECT_EQ(DateMath::fromSecondsSince1970(253402300799), std::nullopt);  // 9999-12-31
  // The same number of seconds that fromSecondsSince1970 refuses is held to the end of the range
  // when it comes as a file time.
  EXPECT_EQ(DateMath::fromFileTime({253402300799, 0}), Date::max());
  EXPECT_EQ(DateMath::fromFileTime({-253402300799, 0}), Date::min());
  EXPECT_EQ(DateMath::fromFileTime({1700000000, 999999999}), now + 999999999ns);
}

}  // namespace
}  // namespace cvl
