// single_date.cpp - the four functions of one date serial, exported as
// VyDate_IsLeapYear, VyDate_DaysInMonth, VyDate_DaysInYear, VyDate_WeeksInYear.
//
// Each takes (resultSlot, date) and stores a whole number. A null date means
// serial 0; the serial's fraction is truncated toward zero, so -1.5 counts as -1.
#include <array>
#include <cstdint>
#include <type_traits>

#include "addin/addin.h"
#include "chronal/calendar.h"
#include "chronal/functions.h"
#include "chronal/serial.h"

namespace {

struct Date {
  std::uint16_t day;
  std::uint16_t month;
  std::uint16_t year;
};

Date DateOfSerial(const double* date) {
  const double serial = date != nullptr ? *date : 0.0;
  Date d{};
  chronal::DayNumberToDate(chronal::DayNumberOfSerial(serial, chronal::Rounding::Truncate), d.day,
                           d.month, d.year);
  return d;
}

// Bit y % 8 of byte y / 8 is set when year y, 0..399, has 53 ISO 8601 weeks:
// when 1 January is a Thursday, or a Wednesday in a leap year. 400 years are
// exactly 20,871 weeks, so every year y counts as y % 400; year 0 included.
constexpr std::array<std::uint8_t, 50> kLongYears = [] {
  std::array<std::uint8_t, 50> bits{};
  for (std::uint16_t y = 0; y < 400; ++y) {
    const std::int32_t weekday = chronal::Weekday(chronal::DayNumberFromDate(1, 1, y));
    if (weekday == 3 || (weekday == 2 && chronal::IsGregorianLeap(y))) {
      bits[y / 8U] = static_cast<std::uint8_t>(bits[y / 8U] | (1U << (y % 8U)));
    }
  }
  return bits;
}();
static_assert(146097 % 7 == 0, "400 Gregorian years are whole weeks");

// 1.0 or 0.0 by conversion: a choice between two constants becomes a branch,
// which random leap years mispredict.
double OneIf(bool condition) { return static_cast<double>(static_cast<int>(condition)); }

}  // namespace

extern "C" {

ADDIN_EXPORT void ADDIN_CALL VyDate_IsLeapYear(double* resultSlot, const double* date) {
  *resultSlot = OneIf(chronal::IsGregorianLeap(DateOfSerial(date).year));
}

ADDIN_EXPORT void ADDIN_CALL VyDate_DaysInMonth(double* resultSlot, const double* date) {
  const Date d = DateOfSerial(date);
  *resultSlot = chronal::MonthLength(d.month, d.year);
}

ADDIN_EXPORT void ADDIN_CALL VyDate_DaysInYear(double* resultSlot, const double* date) {
  *resultSlot = 365.0 + OneIf(chronal::IsGregorianLeap(DateOfSerial(date).year));
}

// The ISO 8601 week count of the date's year, 52 or 53.
ADDIN_EXPORT void ADDIN_CALL VyDate_WeeksInYear(double* resultSlot, const double* date) {
  const std::uint16_t year = DateOfSerial(date).year;
  *resultSlot = 52.0 + OneIf(((kLongYears[year % 400 / 8] >> (year % 8)) & 1U) != 0);
}

}  // extern "C"

static_assert(std::is_same_v<decltype(&VyDate_IsLeapYear), AddinNumberFunction1>);
static_assert(std::is_same_v<decltype(&VyDate_DaysInMonth), AddinNumberFunction1>);
static_assert(std::is_same_v<decltype(&VyDate_DaysInYear), AddinNumberFunction1>);
static_assert(std::is_same_v<decltype(&VyDate_WeeksInYear), AddinNumberFunction1>);
