// The calendar core against std::chrono over the whole of its years, against
// the year search from day number 2 on, and against calendar facts that need
// neither.
#include "chronal/calendar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

#include "tests/support/reference_calendar.h"

namespace {

using chronal::DayNumberFromDate;
using chronal::DayNumberToDate;
using chronal::kFirstDayNumber;
using chronal::kLastDayNumber;

struct Ymd {
  std::uint16_t year, month, day;
  bool operator==(const Ymd&) const = default;
};

Ymd ToDate(std::int32_t n) {
  Ymd d{};
  DayNumberToDate(n, d.day, d.month, d.year);
  return d;
}

Ymd SearchDate(std::int32_t n) {
  Ymd d{};
  reference::SearchDayNumberToDate(n, d.day, d.month, d.year);
  return d;
}

// Every day number of the range converts to a date and back to itself; from
// day number 2 on the date is also the year search's. (The search puts year 0
// one day late and names 31 December of year 0 for day number 1.)
TEST(CalendarCore, AgreesWithTheYearSearchOverTheWholeRange) {
  std::int64_t mismatches = 0;
  for (std::int32_t n = kFirstDayNumber; n <= kLastDayNumber; ++n) {
    const Ymd got = ToDate(n);
    const bool searchAgrees = n < 2 || got == SearchDate(n);
    if (!searchAgrees || DayNumberFromDate(got.day, got.month, got.year) != n) {
      if (++mismatches <= 10) {
        const Ymd want = SearchDate(n);
        ADD_FAILURE() << "day number " << n << ": got " << got.year << "-" << got.month << "-"
                      << got.day << ", search gives " << want.year << "-" << want.month << "-"
                      << want.day << ", back to "
                      << DayNumberFromDate(got.day, got.month, got.year);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(CalendarCore, KnownDayNumbers) {
  struct Case {
    std::int32_t dayNumber;
    Ymd date;
  } const cases[] = {
      {-365, {0, 1, 1}},         // first day of the range
      {-306, {0, 2, 29}},        // year 0 is a leap year
      {-305, {0, 3, 1}},         //
      {0, {0, 12, 31}},          // the raw null date
      {1, {1, 1, 1}},            //
      {2, {1, 1, 2}},            //
      {693594, {1899, 12, 30}},  // serial 0
      {730120, {2000, 1, 1}},    //
      {730179, {2000, 2, 29}},   //
      {kLastDayNumber, {65535, 12, 31}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dayNumber);
    EXPECT_EQ(ToDate(c.dayNumber), c.date);
    EXPECT_EQ(DayNumberFromDate(c.date.day, c.date.month, c.date.year), c.dayNumber);
  }
  static_assert(DayNumberFromDate(30, 12, 1899) == 693594);
  static_assert(DayNumberFromDate(1, 1, 1) == 1);
  static_assert(DayNumberFromDate(31, 12, 0) == 0);
  static_assert(DayNumberFromDate(1, 1, 0) == kFirstDayNumber);
  static_assert(DayNumberFromDate(31, 12, 65535) == kLastDayNumber);
  static_assert(DayNumberFromDate(1, 1, 2000) == 730120);
}

// Day and month are not validated: day 0 and days past the month's end
// extend the count.
TEST(CalendarCore, DayNumberFromDateExtendsPastTheMonth) {
  EXPECT_EQ(DayNumberFromDate(0, 3, 2000), DayNumberFromDate(29, 2, 2000));
  EXPECT_EQ(DayNumberFromDate(32, 1, 2001), DayNumberFromDate(1, 2, 2001));
  EXPECT_EQ(DayNumberFromDate(366, 1, 2001), DayNumberFromDate(1, 1, 2002));
}

// The axis is the proleptic Gregorian calendar, year 0 included, which
// std::chrono also implements (within its years -32767..32767): every date
// and every weekday, both directions.
TEST(CalendarCore, MatchesStdChronoFromYearZero) {
  using namespace std::chrono;
  const sys_days dayOne = sys_days{year{1} / January / 1};
  for (std::int32_t n = kFirstDayNumber; n <= DayNumberFromDate(31, 12, 32767); n += 1) {
    const sys_days d = dayOne + days{n - 1};
    const year_month_day ymd{d};
    const Ymd want{static_cast<std::uint16_t>(static_cast<int>(ymd.year())),
                   static_cast<std::uint16_t>(static_cast<unsigned>(ymd.month())),
                   static_cast<std::uint16_t>(static_cast<unsigned>(ymd.day()))};
    const auto weekday = static_cast<std::int32_t>(std::chrono::weekday{d}.iso_encoding()) - 1;
    if (ToDate(n) != want || DayNumberFromDate(want.day, want.month, want.year) != n ||
        chronal::Weekday(n) != weekday) {
      FAIL() << "day number " << n;
    }
  }
}

TEST(CalendarCore, LeapYearsAndMonthLengths) {
  for (std::uint16_t y : {0, 4, 400, 1600, 2000, 2004, 2024, 65532}) {
    EXPECT_TRUE(chronal::IsGregorianLeap(y)) << y;
    EXPECT_EQ(chronal::MonthLength(2, y), 29) << y;
  }
  for (std::uint16_t y : {1, 100, 1700, 1800, 1900, 2001, 2100, 65535}) {
    EXPECT_FALSE(chronal::IsGregorianLeap(y)) << y;
    EXPECT_EQ(chronal::MonthLength(2, y), 28) << y;
  }
  const std::uint16_t thirty[] = {4, 6, 9, 11};
  for (std::uint16_t m : thirty) EXPECT_EQ(chronal::MonthLength(m, 2023), 30) << m;
  for (std::uint16_t m : {1, 3, 5, 7, 8, 10, 12}) EXPECT_EQ(chronal::MonthLength(m, 2023), 31) << m;
}

TEST(CalendarCore, Weekdays) {
  EXPECT_EQ(chronal::Weekday(kFirstDayNumber), 5);                  // 1 January 0: Saturday
  EXPECT_EQ(chronal::Weekday(0), 6);                                // 31 December 0: Sunday
  EXPECT_EQ(chronal::Weekday(1), 0);                                // 1 January 1: Monday
  EXPECT_EQ(chronal::Weekday(730120), 5);                           // 1 January 2000: Saturday
  EXPECT_EQ(chronal::Weekday(DayNumberFromDate(12, 12, 2026)), 5);  // Saturday
  EXPECT_EQ(chronal::Weekday(DayNumberFromDate(4, 1, 2021)), 0);    // Monday
}

// Outside the range the conversion clamps to the nearest end.
TEST(CalendarCore, ClampsOutsideTheRange) {
  constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t hi = std::numeric_limits<std::int32_t>::max();
  for (std::int32_t n : {lo, lo + 1, -1000000, kFirstDayNumber - 1}) {
    EXPECT_EQ(ToDate(n), (Ymd{0, 1, 1})) << n;
  }
  for (std::int32_t n : {kLastDayNumber + 1, 30000000, hi - 1, hi}) {
    EXPECT_EQ(ToDate(n), (Ymd{65535, 12, 31})) << n;
  }
}

}  // namespace
