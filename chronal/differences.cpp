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

// The branches below are written as arithmetic: a host calls these for a
// column of cells whose dates and modes need not follow any pattern, and a
// mispredicted branch costs more than both answers together.

std::int32_t DayNumberOfArgument(const double* date) {
  return date != nullptr ? chronal::DayNumberOfSerial(*date, chronal::Rounding::Floor) : 0;
}

// The values whose truncation is 1; false for NaN.
bool CalendarMode(const double* mode) {
  return mode != nullptr && (static_cast<int>(*mode >= 1.0) & static_cast<int>(*mode < 2.0)) != 0;
}

// calendar ? a : b, without a branch.
constexpr std::int64_t Choose(bool calendar, std::int64_t a, std::int64_t b) {
  const std::int64_t all = -static_cast<std::int64_t>(calendar);
  return b ^ ((a ^ b) & all);
}

// Monday weeks since the week of day number 1 (a Monday), rounded down:
// floor((n - 1) / 7) shifted by a constant number of weeks, so that the
// division is unsigned. For any 32-bit n.
constexpr std::uint64_t MondayWeek(std::int32_t n) {
  constexpr std::int64_t kWeeksUp = 306783379;  // 7 * kWeeksUp > 2^31
  return static_cast<std::uint64_t>(std::int64_t{n} - 1 + 7 * kWeeksUp) / 7;
}

// Both arguments' day numbers and dates.
struct Dates {
  std::int32_t dayNo1, dayNo2;
  std::uint16_t d1, mo1, y1, d2, mo2, y2;
};

// Inlined into each export: as a call it returns Dates through the stack,
// which also costs each export a stack-protector check.
[[gnu::always_inline]] inline Dates DatesOf(const double* date1, const double* date2) {
  Dates x{DayNumberOfArgument(date1), DayNumberOfArgument(date2), 0, 0, 0, 0, 0, 0};
  chronal::DayNumberToDate(x.dayNo1, x.d1, x.mo1, x.y1);
  chronal::DayNumberToDate(x.dayNo2, x.d2, x.mo2, x.y2);
  return x;
}

// (y2 - y1) * 12 + mo2 - mo1, in interval mode less a month that is not
// complete. |result| <= 65535 * 12 + 11.
std::int32_t MonthDifference(const Dates& x, bool calendar) {
  const std::int32_t months = (x.y2 - x.y1) * 12 + x.mo2 - x.mo1;
  const int later = static_cast<int>(x.dayNo1 < x.dayNo2) & static_cast<int>(x.d1 > x.d2);
  const int earlier = static_cast<int>(x.dayNo1 > x.dayNo2) & static_cast<int>(x.d1 < x.d2);
  return months + ((earlier - later) & -static_cast<int>(!calendar));
}

}  // namespace

extern "C" {

// Interval: whole weeks between the days, truncated toward zero.
// Calendar: Monday week starts crossed; day number 1 is a Monday, so days
// n and n' share a week exactly when floor((n - 1) / 7) agree.
ADDIN_EXPORT void ADDIN_CALL VyDate_GetDiffWeeks(double* resultSlot, const double* date1,
                                                 const double* date2, const double* mode) {
  const std::int32_t dayNo1 = DayNumberOfArgument(date1);
  const std::int32_t dayNo2 = DayNumberOfArgument(date2);
  const auto calendar =
      static_cast<std::int64_t>(MondayWeek(dayNo2)) - static_cast<std::int64_t>(MondayWeek(dayNo1));
  const std::int64_t interval = (std::int64_t{dayNo2} - dayNo1) / 7;
  *resultSlot = static_cast<double>(Choose(CalendarMode(mode), calendar, interval));
}

ADDIN_EXPORT void ADDIN_CALL VyDate_GetDiffMonths(double* resultSlot, const double* date1,
                                                  const double* date2, const double* mode) {
  *resultSlot = MonthDifference(DatesOf(date1, date2), CalendarMode(mode));
}

// Calendar: y2 - y1. Interval: the interval month difference divided by 12,
// truncated toward zero, which is y2 - y1 less one where the later date's
// month and day come before the earlier date's (more one, counted down).
ADDIN_EXPORT void ADDIN_CALL VyDate_GetDiffYears(double* resultSlot, const double* date1,
                                                 const double* date2, const double* mode) {
  const Dates x = DatesOf(date1, date2);
  const std::int32_t years = x.y2 - x.y1;
  const std::int32_t monthDay1 = x.mo1 * 32 + x.d1;
  const std::int32_t monthDay2 = x.mo2 * 32 + x.d2;
  const int later = static_cast<int>(x.dayNo1 < x.dayNo2) & static_cast<int>(monthDay2 < monthDay1);
  const int earlier =
      static_cast<int>(x.dayNo1 > x.dayNo2) & static_cast<int>(monthDay2 > monthDay1);
  *resultSlot = static_cast<double>(Choose(CalendarMode(mode), years, years - later + earlier));
}

}  // extern "C"

static_assert(std::is_same_v<decltype(&VyDate_GetDiffWeeks), AddinNumberFunction3>);
static_assert(std::is_same_v<decltype(&VyDate_GetDiffMonths), AddinNumberFunction3>);
static_assert(std::is_same_v<decltype(&VyDate_GetDiffYears), AddinNumberFunction3>);
