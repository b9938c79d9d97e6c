// reference_calendar.h - the year search and the month walk that the
// calendar core was first written as, transcribed plainly: the oracle for the
// constant-time core from day number 2 on, and the baseline of its benchmarks.
//
// Both divide the year before with truncation, so they put year 0 one day
// late: day number 1 is 31 December of year 0 for them, and year 0 takes
// -364..1. The core puts year 0 on -365..0 instead.
//
// The search starts from n / 365 and moves one year per pass; near the top of
// the range the 16-bit year wraps and it walks up some 65,500 passes. It
// terminates only for day numbers -364..23,936,166.
#ifndef TESTS_SUPPORT_REFERENCE_CALENDAR_H
#define TESTS_SUPPORT_REFERENCE_CALENDAR_H

#include <cstdint>

namespace reference {

inline bool IsLeap(std::uint16_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

inline std::uint16_t MonthLength(std::uint16_t m, std::uint16_t y) {
  static const std::uint16_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return static_cast<std::uint16_t>(days[m - 1] + (m == 2 && IsLeap(y) ? 1 : 0));
}

inline void SearchDayNumberToDate(std::int32_t n, std::uint16_t& day, std::uint16_t& month,
                                  std::uint16_t& year) {
  const std::int32_t estimate = n / 365;
  std::int32_t correction = 0;
  std::int32_t dayOfYear = 0;
  for (;;) {
    year = static_cast<std::uint16_t>(estimate - correction);
    const std::int32_t p = static_cast<std::int32_t>(year) - 1;
    dayOfYear = n - (static_cast<std::int32_t>(year) * 365 - 365) + p / 100 - p / 4 - p / 400;
    if (dayOfYear < 1) {
      ++correction;
    } else if (dayOfYear <= 365 || (dayOfYear == 366 && IsLeap(year))) {
      break;
    } else {
      --correction;
    }
  }
  month = 1;
  while (static_cast<std::uint32_t>(dayOfYear) > MonthLength(month, year)) {
    dayOfYear -= MonthLength(month, year);
    ++month;
  }
  day = static_cast<std::uint16_t>(dayOfYear);
}

// Whole years before, then the months before, one at a time.
inline std::int32_t PlainDayNumberFromDate(std::uint16_t day, std::uint16_t month,
                                           std::uint16_t year) {
  const std::int32_t p = static_cast<std::int32_t>(year) - 1;
  std::int32_t days = static_cast<std::int32_t>(year) * 365 - 365 + p / 400 + p / 4 - p / 100;
  for (std::uint16_t i = 1; i < month; ++i) days += MonthLength(i, year);
  return days + day;
}

}  // namespace reference

#endif  // TESTS_SUPPORT_REFERENCE_CALENDAR_H
