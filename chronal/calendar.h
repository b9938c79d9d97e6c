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

// Days of a common year before the first of each month.
inline constexpr std::array<std::uint16_t, 12> kDaysBeforeMonth = [] {
  std::array<std::uint16_t, 12> before{};
  for (unsigned m = 1; m < 12; ++m) {
    before[m] = static_cast<std::uint16_t>(before[m - 1] + DaysPerMonth[m - 1]);
  }
  return before;
}();

constexpr bool IsGregorianLeap(std::uint16_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month: 1..12.
constexpr std::uint16_t MonthLength(std::uint16_t month, std::uint16_t year) {
  return static_cast<std::uint16_t>(DaysPerMonth[month - 1U] +
                                    (month == 2 && IsGregorianLeap(year) ? 1 : 0));
}

// month: 1..12; day is not validated: day 0 or a day beyond the month's
// length simply extends the count.
constexpr std::int32_t DayNumberFromDate(std::uint16_t day, std::uint16_t month,
                                         std::uint16_t year) {
  const std::int32_t y = year;  // [0, 65535]
  // Leap years in [0, y - 1], counted with non-negative divisions only.
  const std::int32_t leaps = (y + 3) / 4 - (y + 99) / 100 + (y + 399) / 400;  // [0, 15892]
  // Day number of the last day before year y; year 0 has 365 + 1 days.
  const std::int32_t days = y * 365 + leaps - (365 + 1);  // [-366, 23935801]
  const std::int32_t before =
      kDaysBeforeMonth[month - 1U] + (month > 2 && IsGregorianLeap(year) ? 1 : 0);  // [0, 335]
  return days + before + day;
}

// Any day number in; the date of the nearest day number in
// [kFirstDayNumber, kLastDayNumber] out. month 1..12, day 1..MonthLength.
//
// Euclidean affine functions after Neri and Schneider (2022), on a
// computational calendar whose years start on 1 March, so that the leap day
// is the last day of its year.
constexpr void DayNumberToDate(std::int32_t dayNumber, std::uint16_t& day, std::uint16_t& month,
                               std::uint16_t& year) {
  const std::int32_t n = dayNumber < kFirstDayNumber  ? kFirstDayNumber
                         : dayNumber > kLastDayNumber ? kLastDayNumber
                                                      : dayNumber;
  // 1 March of year -400 is day number -305 - 146097; shifting by a whole
  // 400-year cycle keeps every value non-negative.
  constexpr std::uint32_t kCycle = 400 * 365 + 97;  // days per 400 years
  constexpr std::uint32_t kShift = 305 + kCycle;
  const std::uint32_t N = static_cast<std::uint32_t>(n + static_cast<std::int32_t>(kShift));
  //                                                  [146037, 24082568]

  const std::uint32_t N1 = 4 * N + 3;        // [584151, 96330275]
  const std::uint32_t C = N1 / kCycle;       // century since -400: [3, 659]
  const std::uint32_t NC = N1 % kCycle / 4;  // day of century: [0, 36524]
  const std::uint32_t N2 = 4 * NC + 3;       // [3, 146099]
  const std::uint64_t P2 = std::uint64_t{2939745} * N2;
  const std::uint32_t Z = static_cast<std::uint32_t>(P2 >> 32);  // year of century: [0, 99]
  // day of the year from 1 March: [0, 365]
  const std::uint32_t NY = static_cast<std::uint32_t>(P2 & 0xFFFFFFFFU) / 2939745 / 4;
  const std::uint32_t N3 = 2141 * NY + 197913;               // [197913, 979378]
  const std::uint32_t M = N3 >> 16;                          // month from March: [3, 14]
  const std::uint32_t D = (N3 & 0xFFFFU) / 2141;             // [0, 30]
  const std::uint32_t J = NY >= 306 ? 1 : 0;                 // January or February: next year
  year = static_cast<std::uint16_t>(100 * C + Z + J - 400);  // [0, 65535]
  month = static_cast<std::uint16_t>(J != 0 ? M - 12 : M);   // [1, 12]
  day = static_cast<std::uint16_t>(D + 1);                   // [1, 31]
}

// 0 Monday .. 6 Sunday, for day numbers of the range: the remainder is taken
// floored, so that year 0 (day numbers -365..0) has its weekdays too.
constexpr std::int32_t Weekday(std::int32_t dayNumber) {
  const std::int32_t r = (dayNumber - 1) % 7;  // truncates: [-6, 6]
  return r < 0 ? r + 7 : r;
}

}  // namespace chronal

#endif  // CHRONAL_CALENDAR_H
