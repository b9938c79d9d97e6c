// chronal's seven functions, called through the pointers a host resolves
// from the catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "tests/support/chronal_library.h"

namespace {

using testing_support::Serial;

class ChronalFunctions : public ::testing::Test {
 protected:
  testing_support::Chronal c;

  static double Call(AddinNumberFunction1 f, const double* date) {
    double result = -12345.0;
    f(&result, date);
    return result;
  }
  static double Call(AddinNumberFunction1 f, double serial) { return Call(f, &serial); }
  static double Call(AddinNumberFunction3 f, double date1, double date2, double mode) {
    double result = -12345.0;
    f(&result, &date1, &date2, &mode);
    return result;
  }
};

// ISO 8601 week of 28 December, which always lies in the year's last week.
int IsoWeeksInYear(int y) {
  using namespace std::chrono;
  const sys_days dec28 = year{y} / December / 28;
  const sys_days thursday = dec28 + days{4 - static_cast<int>(weekday{dec28}.iso_encoding())};
  return static_cast<int>((thursday - sys_days{year{y} / January / 1}).count() / 7 + 1);
}

// Every day of first..last against std::chrono's calendar and the ISO week count.
void ExpectSingleDateFunctionsMatchStdChrono(const testing_support::Chronal& c,
                                             std::chrono::sys_days first,
                                             std::chrono::sys_days last) {
  using namespace std::chrono;
  const sys_days nullDate = year{1899} / December / 30;
  auto call = [](AddinNumberFunction1 f, double serial) {
    double result = -12345.0;
    f(&result, &serial);
    return result;
  };
  for (sys_days d = first; d <= last; d += days{1}) {
    const year_month_day ymd{d};
    const double serial = static_cast<double>((d - nullDate).count());
    const bool leap = ymd.year().is_leap();
    const auto monthDays =
        static_cast<unsigned>((ymd.year() / ymd.month() / std::chrono::last).day());
    ASSERT_EQ(call(c.isLeapYear, serial), leap ? 1.0 : 0.0) << serial;
    ASSERT_EQ(call(c.daysInMonth, serial), monthDays) << serial;
    ASSERT_EQ(call(c.daysInYear, serial), leap ? 366.0 : 365.0) << serial;
    ASSERT_EQ(call(c.weeksInYear, serial), IsoWeeksInYear(static_cast<int>(ymd.year()))) << serial;
  }
}

TEST_F(ChronalFunctions, SingleDateFunctionsOverFourCenturies) {
  using namespace std::chrono;
  ExpectSingleDateFunctionsMatchStdChrono(c, year{1600} / January / 1, year{2400} / December / 31);
}

// Year 0 is a leap year of the same calendar, one day before 1 January 1.
TEST_F(ChronalFunctions, SingleDateFunctionsFromYearZero) {
  using namespace std::chrono;
  ExpectSingleDateFunctionsMatchStdChrono(c, year{0} / January / 1, year{2} / December / 31);
}

TEST_F(ChronalFunctions, SingleDateCases) {
  const struct {
    const char* what;
    double serial;
    double leap, monthDays, yearDays, weeks;
  } cases[] = {
      {"2000-02-15", Serial("2000-02-15"), 1, 29, 366, 52},
      {"1900-02-15", Serial("1900-02-15"), 0, 28, 365, 52},
      {"2100-04-01", Serial("2100-04-01"), 0, 30, 365, 52},
      {"2004 starts on Thursday", Serial("2004-06-01"), 1, 30, 366, 53},
      {"2020 leap, starts on Wednesday", Serial("2020-06-01"), 1, 30, 366, 53},
      {"2009 starts on Thursday", Serial("2009-12-31"), 0, 31, 365, 53},
      {"2010", Serial("2010-01-01"), 0, 31, 365, 52},
      {"fraction dropped", 36526.9, 1, 31, 366, 52},
      {"-0.5 truncates to 1899-12-30", -0.5, 0, 31, 365, 52},
      {"-0.5 before 1896-03-01 truncates to March", Serial("1896-03-01") - 0.5, 1, 31, 366, 53},
      {"NaN counts as serial 0", std::nan(""), 0, 31, 365, 52},
      {"+inf counts as serial 0", HUGE_VAL, 0, 31, 365, 52},
      {"-inf counts as serial 0", -HUGE_VAL, 0, 31, 365, 52},
      {"65535-12-31, the last day", 23242572.5, 0, 31, 365, 52},
      {"beyond the last day clamps", 1e300, 0, 31, 365, 52},
      {"before year 0 clamps to 0000-01-01", -1e300, 1, 31, 366, 52},
      {"0001-01-01, a common year", -693593, 0, 31, 365, 52},
      {"0000-03-01", Serial("0000-03-01"), 1, 31, 366, 52},
      {"0000-02-29", Serial("0000-02-29"), 1, 29, 366, 52},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(Call(c.isLeapYear, k.serial), k.leap);
    EXPECT_EQ(Call(c.daysInMonth, k.serial), k.monthDays);
    EXPECT_EQ(Call(c.daysInYear, k.serial), k.yearDays);
    EXPECT_EQ(Call(c.weeksInYear, k.serial), k.weeks);
  }
  // A null date is serial 0: 30 December 1899.
  EXPECT_EQ(Call(c.isLeapYear, nullptr), 0.0);
  EXPECT_EQ(Call(c.daysInMonth, nullptr), 31.0);
  EXPECT_EQ(Call(c.daysInYear, nullptr), 365.0);
  EXPECT_EQ(Call(c.weeksInYear, nullptr), 52.0);
}

constexpr double kInterval = 0.0;
constexpr double kCalendar = 1.0;

struct DiffCase {
  const char* date1;
  const char* date2;
  double mode;
  double weeks, months, years;
};

// date2 minus date1. NAN marks a function the row does not check.
const DiffCase kDiffCases[] = {
    // weeks
    {"2021-01-11", "2021-01-04", kInterval, -1, NAN, NAN},
    {"2021-01-14", "2021-01-04", kInterval, -1, NAN, NAN},  // -10 days
    {"2021-01-10", "2021-01-11", kInterval, 0, NAN, NAN},
    {"2021-01-10", "2021-01-11", kCalendar, 1, NAN, NAN},  // Sunday to Monday
    {"2020-12-31", "2021-01-04", kCalendar, 1, NAN, NAN},
    // Monday week starts crossed, whatever side of 4 January the days lie on
    {"2021-01-01", "2021-01-04", kCalendar, 1, NAN, NAN},   // Friday to Monday
    {"2021-01-11", "2020-12-29", kCalendar, -2, NAN, NAN},  // same week as 12-28
    {"2021-01-11", "2020-12-28", kCalendar, -2, NAN, NAN},
    {"2021-01-04", "2021-01-10", kCalendar, 0, NAN, NAN},  // Monday to Sunday
    {"2021-01-03", "2021-01-03", kCalendar, 0, 0, 0},
    // months
    {"2000-01-31", "2000-02-29", kInterval, 4, 0, 0},
    {"2000-01-31", "2000-02-29", kCalendar, 4, 1, 0},
    {"2000-03-15", "2000-01-20", kInterval, -7, -1, 0},
    {"2000-03-15", "2000-01-20", kCalendar, -8, -2, 0},
    {"2000-03-15", "2000-03-15", kInterval, 0, 0, 0},
    {"2000-01-15", "2000-02-15", kInterval, 4, 1, 0},  // a complete month
    {"2000-02-15", "2000-01-15", kInterval, -4, -1, 0},
    // years
    {"1999-06-15", "2001-06-14", kInterval, 104, 23, 1},
    {"1999-06-15", "2001-06-14", kCalendar, 104, 24, 2},
    {"2001-06-14", "1999-06-15", kInterval, -104, -23, -1},
    {"2001-06-14", "1999-06-15", kCalendar, -104, -24, -2},
    {"1999-12-31", "2000-01-01", kCalendar, 0, 1, 1},
    {"1999-12-31", "2000-01-01", kInterval, 0, 0, 0},
    // year 0 ends on a Sunday, one day before 1 January 1
    {"0001-01-01", "0001-01-02", kCalendar, 0, 0, 0},
    {"0001-01-01", "0001-01-02", kInterval, 0, 0, 0},
    {"0000-12-31", "0001-01-01", kCalendar, 1, 1, 1},
    {"0000-12-31", "0001-01-01", kInterval, 0, 0, 0},
    {"0000-02-29", "0000-03-01", kCalendar, 0, 1, 0},
    {"0000-02-29", "0000-03-29", kInterval, 4, 1, 0},
    {"0000-01-01", "0001-01-01", kInterval, 52, 12, 1},  // 366 days
    {"0001-01-01", "0000-01-01", kCalendar, -53, -12, -1},
};

TEST_F(ChronalFunctions, Differences) {
  for (const DiffCase& k : kDiffCases) {
    SCOPED_TRACE(testing::Message() << k.date1 << " to " << k.date2 << " mode " << k.mode);
    const double s1 = Serial(k.date1), s2 = Serial(k.date2);
    if (!std::isnan(k.weeks)) {
      EXPECT_EQ(Call(c.diffWeeks, s1, s2, k.mode), k.weeks);
    }
    if (!std::isnan(k.months)) {
      EXPECT_EQ(Call(c.diffMonths, s1, s2, k.mode), k.months);
    }
    if (!std::isnan(k.years)) {
      EXPECT_EQ(Call(c.diffYears, s1, s2, k.mode), k.years);
    }
  }
}

// Serials are rounded down; mode is truncated, and only 1 counts as calendar.
TEST_F(ChronalFunctions, DifferenceArgumentConversion) {
  EXPECT_EQ(Call(c.diffWeeks, 36526.75, 36533.0, kInterval), 1);  // 36526 to 36533
  EXPECT_EQ(Call(c.diffWeeks, -0.5, 6.0, kInterval), 1);          // -1 to 6
  EXPECT_EQ(Call(c.diffWeeks, 100000000.0, 100000070.0, kInterval), 10);
  const double jan31 = Serial("2000-01-31"), feb29 = Serial("2000-02-29");
  const struct {
    double mode;
    double months;
  } modes[] = {{0.9, 0},      {1.0, 1},       {1.7, 1},          {1.9999999, 1},
               {2.0, 0},      {-1.0, 0},      {0.999999, 0},     {std::nan(""), 0},
               {HUGE_VAL, 0}, {-HUGE_VAL, 0}, {4294967297.0, 0}, {-4294967295.0, 0}};
  for (const auto& m : modes) {
    EXPECT_EQ(Call(c.diffMonths, jan31, feb29, m.mode), m.months) << m.mode;
  }
  double result = -1;
  c.diffMonths(&result, &jan31, &feb29, nullptr);  // null mode is the interval
  EXPECT_EQ(result, 0);
  // A null date is raw day number 0 (31 December of year 0), not serial 0.
  const double zero = 0.0;
  c.diffYears(&result, nullptr, &zero, &kCalendar);
  EXPECT_EQ(result, 1899);
  c.diffMonths(&result, &zero, nullptr, &kCalendar);
  EXPECT_EQ(result, -1899 * 12);
  const double dec31 = Serial("0000-12-31"), jan1 = Serial("0001-01-01");
  c.diffWeeks(&result, nullptr, &dec31, &kInterval);
  EXPECT_EQ(result, 0);
  c.diffYears(&result, nullptr, &jan1, &kCalendar);
  EXPECT_EQ(result, 1);
  c.diffMonths(&result, &dec31, nullptr, &kCalendar);
  EXPECT_EQ(result, 0);
}

// Interval years are whole years passed: the years between the dates, less
// one where the later date's month and day come before the earlier date's.
// Checked on std::chrono dates against that count, for pairs around month
// ends and leap days in both directions, and against the interval month
// difference divided by 12, truncated, out to serials past either end of the
// calendar, where dates clamp.
TEST_F(ChronalFunctions, IntervalYearsAreWholeYearsPassed) {
  using namespace std::chrono;
  const sys_days nullDate = year{1899} / December / 30;
  std::mt19937_64 random(2026);
  std::uniform_int_distribution<int> day(-800, 800);
  const sys_days anchors[] = {year{2000} / February / 29, year{1900} / February / 28,
                              year{2024} / December / 31, year{3} / March / 1};
  for (const sys_days a : anchors) {
    for (int i = 0; i < 4000; ++i) {
      const sys_days b = a + days{day(random)};
      const year_month_day x{a}, y{b};
      const auto [early, late] = a <= b ? std::pair(x, y) : std::pair(y, x);
      int whole = static_cast<int>(late.year()) - static_cast<int>(early.year());
      if (late.month() < early.month() ||
          (late.month() == early.month() && late.day() < early.day())) {
        --whole;
      }
      const double want = a <= b ? whole : -whole;
      ASSERT_EQ(Call(c.diffYears, (a - nullDate).count(), (b - nullDate).count(), kInterval), want)
          << (a - nullDate).count() << " to " << (b - nullDate).count();
    }
  }
  std::uniform_real_distribution<double> serial(-1e6, 2.5e7);  // past both ends
  for (int i = 0; i < 200000; ++i) {
    const double s1 = serial(random), s2 = serial(random);
    ASSERT_EQ(Call(c.diffYears, s1, s2, kInterval),
              std::trunc(Call(c.diffMonths, s1, s2, kInterval) / 12))
        << s1 << " to " << s2;
  }
}

// The calendar week difference counts Monday week starts crossed: checked
// against the Mondays of both weeks, and against the original count from the
// Monday of the week of 4 January, which it equals whenever both days lie on
// or after that Monday.
TEST_F(ChronalFunctions, CalendarWeeksCountMondaysCrossed) {
  using namespace std::chrono;
  const sys_days nullDate = year{1899} / December / 30;
  auto monday = [](sys_days d) { return d - (weekday{d} - Monday); };
  auto truncDiv = [](std::int64_t a) { return a / 7; };
  for (sys_days d1 = year{2019} / January / 1; d1 <= sys_days{year{2022} / December / 31};
       d1 += days{3}) {
    const sys_days jan4 = year_month_day{d1}.year() / January / 4;
    const sys_days firstMonday = monday(jan4);
    for (int offset = -20; offset <= 420; offset += 1) {
      const sys_days d2 = d1 + days{offset};
      const double s1 = (d1 - nullDate).count(), s2 = (d2 - nullDate).count();
      const double got = Call(c.diffWeeks, s1, s2, kCalendar);
      ASSERT_EQ(got, (monday(d2) - monday(d1)).count() / 7) << s1 << " to " << s2;
      if (d1 >= firstMonday && d2 >= firstMonday) {
        const std::int64_t r = (jan4 - nullDate).count(), w = (firstMonday - jan4).count();
        const std::int64_t original =
            truncDiv((d2 - nullDate).count() - r - w) - truncDiv((d1 - nullDate).count() - r - w);
        ASSERT_EQ(got, original) << s1 << " to " << s2;
      }
    }
  }
}

// Around day number 0, where (n - 1) / 7 is negative and floor and
// truncation part: every pair of days from two weeks before to two weeks
// after, against a count of the Mondays between them (std::chrono's weekday).
TEST_F(ChronalFunctions, CalendarWeeksAroundDayNumberZero) {
  using namespace std::chrono;
  const double dayOneSerial = Serial(1, 1, 1);  // day number 1
  const sys_days dayOne = year{1} / January / 1;
  auto isMonday = [&](std::int32_t n) { return weekday{dayOne + days{n - 1}} == Monday; };
  for (std::int32_t n1 = -20; n1 <= 14; ++n1) {
    for (std::int32_t n2 = -20; n2 <= 14; ++n2) {
      int mondays = 0;  // Mondays in (min, max], signed by direction
      for (std::int32_t n = std::min(n1, n2) + 1; n <= std::max(n1, n2); ++n) {
        mondays += isMonday(n) ? 1 : 0;
      }
      const double want = n2 >= n1 ? mondays : -mondays;
      ASSERT_EQ(Call(c.diffWeeks, dayOneSerial + (n1 - 1), dayOneSerial + (n2 - 1), kCalendar),
                want)
          << "day number " << n1 << " to " << n2;
    }
  }
}

// Any double, in any position, null included: whole, finite results within
// each function's range, the same on a second call.
TEST_F(ChronalFunctions, HostileArgumentsGiveWholeResultsInRange) {
  const double lim = std::numeric_limits<double>::max();
  const std::vector<double> values = {0.0,
                                      -0.0,
                                      std::nan(""),
                                      -std::nan(""),
                                      HUGE_VAL,
                                      -HUGE_VAL,
                                      5e-324,
                                      -5e-324,
                                      2.2e-308,
                                      1e300,
                                      -1e300,
                                      lim,
                                      -lim,
                                      2147483647.0,
                                      2147483647.5,
                                      2147483648.0,
                                      2147483649.0,
                                      -2147483648.0,
                                      -2147483648.5,
                                      -2147483649.0,
                                      -2147483650.0,
                                      4294967296.0,
                                      9.3e18,
                                      -9.3e18,
                                      23242572.0,
                                      23242573.0,
                                      -693958.0,
                                      -693959.0,
                                      1.0,
                                      1.5,
                                      1.9999999999999998,
                                      2.0};
  std::vector<const double*> args = {nullptr};
  for (const double& v : values) args.push_back(&v);
  const struct {
    AddinNumberFunction1 f;
    double lo, hi;
  } single[] = {{c.isLeapYear, 0, 1},
                {c.daysInMonth, 28, 31},
                {c.daysInYear, 365, 366},
                {c.weeksInYear, 52, 53}};
  for (const auto& s : single) {
    for (const double* a : args) {
      const double r = Call(s.f, a);
      EXPECT_TRUE(r >= s.lo && r <= s.hi && r == std::trunc(r)) << (a ? *a : -0.0) << " -> " << r;
      EXPECT_EQ(Call(s.f, a), r);
    }
  }
  for (AddinNumberFunction3 f : {c.diffWeeks, c.diffMonths, c.diffYears}) {
    for (const double* a : args) {
      for (const double* b : args) {
        for (const double* m : {args[0], args[1], &values[30]}) {
          double r = NAN, again = NAN;
          f(&r, a, b, m);
          f(&again, a, b, m);
          EXPECT_TRUE(std::isfinite(r) && r == std::trunc(r)) << r;
          EXPECT_EQ(r, again);
        }
      }
    }
  }
  // The extremes: day numbers saturate at the 32-bit limits, the difference
  // is taken in 64 bits.
  EXPECT_EQ(Call(c.diffWeeks, -1e300, 1e300, kInterval),
            (2147483647LL - (-2147483648LL + 693594)) / 7);
  EXPECT_EQ(Call(c.diffYears, -1e300, 1e300, kCalendar), 65535);
  EXPECT_EQ(Call(c.diffMonths, 1e300, -1e300, kCalendar), -(65535 * 12 + 11));
}

}  // namespace
