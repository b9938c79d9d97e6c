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

// month: 1..12; day is not validated: day 0 or a day beyond the month's
// length simply extends the count.
//
// Counted on years that start on 1 March, as DayNumberToDate does, so that
// the leap day ends its year and no branch asks whether the year is a leap
// year: January and February count as months 13 and 14 of the year before.
// Years are shifted up by a whole 400-year cycle so that year 0's January
// stays non-negative. Every value fits in 32 unsigned bits.
constexpr std::int32_t DayNumberFromDate(std::uint16_t day, std::uint16_t month,
                                         std::uint16_t year) {
  const std::uint32_t janFeb = month <= 2 ? 1 : 0;           // a setcc, not a branch
  const std::uint32_t y = year + 400U - janFeb;              // [399, 65935]
  const std::uint32_t m = month + 12U * janFeb;              // [3, 14]
  const std::uint32_t c = y / 100;                           // [3, 659]
  const std::uint32_t yearDays = 1461U * y / 4 - c + c / 4;  // days before 1 March of y
  const std::uint32_t monthDays = (979U * m - 2919U) / 32;   // days from 1 March: [0, 337]
  // 1 March of year -400 counts 1 here and is day number -305 - 146097.
  return static_cast<std::int32_t>(yearDays + monthDays + day) - 146403;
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
  const std::uint32_t N2 = N1 % kCycle | 3;  // 4 * day of century + 3: [3, 146099]
  const std::uint64_t P2 = std::uint64_t{2939745} * N2;
  const std::uint32_t Z = static_cast<std::uint32_t>(P2 >> 32);  // year of century: [0, 99]
  // day of the year from 1 March: [0, 365]
  const std::uint32_t NY = static_cast<std::uint32_t>(P2 & 0xFFFFFFFFU) / 2939745 / 4;
  const std::uint32_t N3 = 2141 * NY + 197913;    // [197913, 979378]
  const std::uint32_t M = N3 >> 16;               // month from March: [3, 14]
  const std::uint32_t D = (N3 & 0xFFFFU) / 2141;  // [0, 30]
  // January or February (M 13 or 14) belong to the next year. Written as
  // arithmetic on M: a compare here becomes a branch that random dates
  // mispredict one time in six.
  const std::uint32_t J = (M + 3) >> 4;                      // [0, 1]
  year = static_cast<std::uint16_t>(100 * C + Z + J - 400);  // [0, 65535]
  month = static_cast<std::uint16_t>(M - 12 * J);            // [1, 12]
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
