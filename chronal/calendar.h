// calendar.h - the calendar core of chronal: the proleptic Gregorian calendar
// on a day-number axis where day number 1 is Monday, 1 January of year 1.
//
// Year 0 is a leap year of the same calendar: it takes day numbers -365..0,
// so day number 0 is 31 December of year 0.
//
// Valid range: kFirstDayNumber (1 Jan 0) .. kLastDayNumber (31 Dec 65535),
// everything a 16-bit year can express. DayNumberToDate clamps day numbers
// outside that range to its nearest end.
//
// Everything here is inline and constant-time: the date functions call it
// once or twice per cell.
#ifndef CHRONAL_CALENDAR_H
#define CHRONAL_CALENDAR_H

#include <array>
#include <cstdint>

namespace chronal {

static_assert(sizeof(int) >= 4, "day numbers need 32-bit arithmetic");

inline constexpr std::int32_t kFirstDayNumber = -365;     // 1 January of year 0
inline constexpr std::int32_t kLastDayNumber = 23936166;  // 31 December 65535

// Month lengths in a common year, January to December.
inline constexpr std::array<std::uint16_t, 12> DaysPerMonth = {
    31, 28, 31,  // Jan Feb Mar
    30, 31, 30,  // Apr May Jun
    31, 31, 30,  // Jul Aug Sep
    31, 30, 31,  // Oct Nov Dec
};

// A year divisible by 100 is divisible by 400 exactly when it is divisible by
// 16. One test on the low bits, where the rule as written takes branches
// that random years mispredict.
constexpr bool IsGregorianLeap(std::uint16_t year) {
  return (year & (year % 100 == 0 ? 15 : 3)) == 0;
}

// month: 1..12.
constexpr std::uint16_t MonthLength(std::uint16_t month, std::uint16_t year) {
  return static_cast<std::uint16_t>(DaysPerMonth[month - 1U] +
                                    (month == 2 && IsGregorianLeap(year) ? 1 : 0));
}

// For each calendar month, January to December: whether it belongs to the
// year before on a calendar whose years start on 1 March, and the days of
// that year before its first day.
inline constexpr std::array<std::uint8_t, 12> kBeforeMarch = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr std::array<std::uint16_t, 12> kDaysFromMarch = [] {
  std::array<std::uint16_t, 12> days{};
  for (unsigned month = 1; month <= 12; ++month) {
    const unsigned m = month + 12U * kBeforeMarch[month - 1];  // 3..14
    days[month - 1] = static_cast<std::uint16_t>((979U * m - 2919U) / 32);
  }
  return days;
}();

// month: 1..12; day is not validated: day 0 or a day beyond the month's
// length simply extends the count.
//
// Counted on years that start on 1 March, as DayNumberToDate does, so that
// the leap day ends its year and no branch asks whether the year is a leap
// year: January and February belong to the year before. Years are shifted up
// by a whole 400-year cycle so that year 0's January stays non-negative.
// Every value fits in 32 unsigned bits.
constexpr std::int32_t DayNumberFromDate(std::uint16_t day, std::uint16_t month,
                                         std::uint16_t year) {
  const std::uint32_t y = year + 400U - kBeforeMarch[month - 1U];  // [399, 65935]
  const std::uint32_t c = y / 100;                                 // [3, 659]
  const std::uint32_t yearDays = 1461U * y / 4 - c + c / 4;        // days before 1 March of y
  // 1 March of year -400 counts 1 here and is day number -305 - 146097.
  return static_cast<std::int32_t>(yearDays + kDaysFromMarch[month - 1U] + day) - 146403;
}

// Calendar month and the year it falls in (0 this year, 1 the next) of a
// month counted from March, 3..14.
inline constexpr std::array<std::uint8_t, 16> kMonthFromMarch = {0, 0, 0,  3,  4,  5, 6, 7,
                                                                 8, 9, 10, 11, 12, 1, 2, 0};
inline constexpr std::array<std::uint8_t, 16> kYearFromMarch = {0, 0, 0, 0, 0, 0, 0, 0,
                                                                0, 0, 0, 0, 0, 1, 1, 0};

// Any day number in; the date of the nearest day number in
// [kFirstDayNumber, kLastDayNumber] out. month 1..12, day 1..MonthLength.
//
// On a computational calendar whose years start on 1 March, so that the leap
// day is the last day of its year (Neri and Schneider, 2022): the centuries
// first; then, with the leap days that centuries skip put back, as Joffe
// (2025) does, years of 365.25 days. Divisions by constants only, five
// multiplications in all, and no branch but the one for day numbers out of
// range.
constexpr void DayNumberToDate(std::int32_t dayNumber, std::uint16_t& day, std::uint16_t& month,
                               std::uint16_t& year) {
  constexpr auto kSpan = static_cast<std::uint32_t>(kLastDayNumber - kFirstDayNumber);
  // Wraps, in unsigned arithmetic, for day numbers out of range.
  std::uint32_t fromFirst =
      static_cast<std::uint32_t>(dayNumber) - static_cast<std::uint32_t>(kFirstDayNumber);
  if (fromFirst > kSpan) [[unlikely]] {
    fromFirst = dayNumber < kFirstDayNumber ? 0 : kSpan;
  }
  // Days since 1 March of year -400, day number -305 - 146097: a whole
  // 400-year cycle below year 0 keeps every value non-negative.
  constexpr std::uint32_t kCycle = 400 * 365 + 97;  // days per 400 years
  const std::uint32_t N = fromFirst + static_cast<std::uint32_t>(kFirstDayNumber + 305) + kCycle;
  //                                                  [146037, 24082568]
  const std::uint32_t C = (4 * N + 3) / kCycle;   // centuries since -400: [3, 659]
  const std::uint32_t J = N + C - C / 4;          // days, had every 4th year a leap day
  const std::uint32_t J4 = 4 * J + 3;             // [584163, 96332255]
  const std::uint32_t Y = J4 / 1461;              // years since -400: [399, 65935]
  const std::uint32_t NY = J4 % 1461 / 4;         // day of the year from 1 March: [0, 365]
  const std::uint32_t N3 = 2141 * NY + 197913;    // [197913, 979378]
  const std::uint32_t M = N3 >> 16;               // month from March: [3, 14]
  const std::uint32_t D = (N3 & 0xFFFFU) / 2141;  // [0, 30]
  // Tables, where a compare on M becomes a branch that random dates
  // mispredict one time in six.
  year = static_cast<std::uint16_t>(Y + kYearFromMarch[M] - 400);  // [0, 65535]
  month = kMonthFromMarch[M];                                      // [1, 12]
  day = static_cast<std::uint16_t>(D + 1);                         // [1, 31]
}

// 0 Monday .. 6 Sunday, for day numbers of the range: the remainder is taken
// floored, so that year 0 (day numbers -365..0) has its weekdays too.
constexpr std::int32_t Weekday(std::int32_t dayNumber) {
  const std::int32_t r = (dayNumber - 1) % 7;  // truncates: [-6, 6]
  return r < 0 ? r + 7 : r;
}

}  // namespace chronal

#endif  // CHRONAL_CALENDAR_H
