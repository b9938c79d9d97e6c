// differences.cpp - the three differences of two date serials, exported as
// VyDate_GetDiffWeeks, VyDate_GetDiffMonths, VyDate_GetDiffYears.
//
// Each takes (resultSlot, date1, date2, mode) and stores date2 minus date1 as
// a whole number: positive when date2 is the later date. mode 1 (any value in
// [1, 2)) counts calendar units, anything else whole-unit intervals. A null
// date is raw day number 0 (not the null date), a null mode is 0; serials
// are rounded down, so -0.5 counts as -1.
#include <cstdint>
#include <type_traits>

#include "addin/addin.h"
#include "chronal/calendar.h"
#include "chronal/functions.h"
#include "chronal/serial.h"

namespace {

std::int32_t DayNumberOfArgument(const double* date) {
  return date != nullptr ? chronal::DayNumberOfSerial(*date, chronal::Rounding::Floor) : 0;
}

bool CalendarMode(const double* mode) {
  return mode != nullptr && chronal::WholePart(*mode, chronal::Rounding::Truncate) == 1;
}

// Rounds toward negative infinity.
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - (a % b < 0 ? 1 : 0);
}

// (y2 - y1) * 12 + mo2 - mo1, in interval mode less a month that is not
// complete. |result| <= 65535 * 12 + 11.
std::int32_t MonthDifference(std::int32_t dayNo1, std::int32_t dayNo2, bool calendar) {
  std::uint16_t d1 = 0, mo1 = 0, y1 = 0, d2 = 0, mo2 = 0, y2 = 0;
  chronal::DayNumberToDate(dayNo1, d1, mo1, y1);
  chronal::DayNumberToDate(dayNo2, d2, mo2, y2);
  std::int32_t months = (y2 - y1) * 12 + mo2 - mo1;
  if (!calendar) {
    if (dayNo1 < dayNo2 && d1 > d2) {
      --months;
    } else if (dayNo1 > dayNo2 && d1 < d2) {
      ++months;
    }
  }
  return months;
}

}  // namespace

extern "C" {

// Interval: whole weeks between the days, truncated toward zero.
// Calendar: Monday week starts crossed; day number 1 is a Monday, so days
// n and n' share a week exactly when floor((n - 1) / 7) agree.
ADDIN_EXPORT void ADDIN_CALL VyDate_GetDiffWeeks(double* resultSlot, const double* date1,
                                                 const double* date2, const double* mode) {
  const std::int64_t dayNo1 = DayNumberOfArgument(date1);
  const std::int64_t dayNo2 = DayNumberOfArgument(date2);
  const std::int64_t weeks = CalendarMode(mode) ? FloorDiv(dayNo2 - 1, 7) - FloorDiv(dayNo1 - 1, 7)
                                                : (dayNo2 - dayNo1) / 7;
  *resultSlot = static_cast<double>(weeks);
}

ADDIN_EXPORT void ADDIN_CALL VyDate_GetDiffMonths(double* resultSlot, const double* date1,
                                                  const double* date2, const double* mode) {
  *resultSlot =
      MonthDifference(DayNumberOfArgument(date1), DayNumberOfArgument(date2), CalendarMode(mode));
}

// Calendar: y2 - y1. Interval: the interval month difference divided by 12,
// truncated toward zero.
ADDIN_EXPORT void ADDIN_CALL VyDate_GetDiffYears(double* resultSlot, const double* date1,
                                                 const double* date2, const double* mode) {
  const std::int32_t dayNo1 = DayNumberOfArgument(date1);
  const std::int32_t dayNo2 = DayNumberOfArgument(date2);
  if (CalendarMode(mode)) {
    std::uint16_t d = 0, mo = 0, y1 = 0, y2 = 0;
    chronal::DayNumberToDate(dayNo1, d, mo, y1);
    chronal::DayNumberToDate(dayNo2, d, mo, y2);
    *resultSlot = y2 - y1;
  } else {
    const std::int32_t years = MonthDifference(dayNo1, dayNo2, false) / 12;  // truncates
    *resultSlot = years;
  }
}

}  // extern "C"

static_assert(std::is_same_v<decltype(&VyDate_GetDiffWeeks), AddinNumberFunction3>);
static_assert(std::is_same_v<decltype(&VyDate_GetDiffMonths), AddinNumberFunction3>);
static_assert(std::is_same_v<decltype(&VyDate_GetDiffYears), AddinNumberFunction3>);
