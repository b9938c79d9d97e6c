// calendar_fuzzer.cpp - the calendar core on any int32 day number and on any
// valid date.
//
// Input: a day number (4 bytes), then day, month and year (2 bytes each),
// zero-filled when short; month and day are folded into the valid range.
// Properties: every day number converts to a valid date; inside the range it
// converts back to itself, outside it gives the nearest end; every valid date
// converts to a day number of the range and back to itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "chronal/calendar.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto check = [&](bool ok, const char* property) { fuzz::Check(ok, property, data, size); };
  struct {
    std::int32_t dayNumber;
    std::uint16_t day, month, year;
  } in{};
  std::uint8_t raw[10] = {};
  std::memcpy(raw, data, std::min(size, sizeof raw));
  std::memcpy(&in.dayNumber, raw, 4);
  std::memcpy(&in.day, raw + 4, 2);
  std::memcpy(&in.month, raw + 6, 2);
  std::memcpy(&in.year, raw + 8, 2);

  std::uint16_t d = 0, m = 0, y = 0;
  chronal::DayNumberToDate(in.dayNumber, d, m, y);
  check(m >= 1 && m <= 12 && d >= 1 && d <= chronal::MonthLength(m, y), "a valid date");
  if (in.dayNumber < chronal::kFirstDayNumber) {
    check(y == 0 && m == 1 && d == 1, "below the range: 1 January of year 0");
  } else if (in.dayNumber > chronal::kLastDayNumber) {
    check(y == 65535 && m == 12 && d == 31, "above the range: 31 December 65535");
  } else {
    check(chronal::DayNumberFromDate(d, m, y) == in.dayNumber, "back to the same day number");
  }

  const auto month = static_cast<std::uint16_t>(1 + in.month % 12);
  const auto day = static_cast<std::uint16_t>(1 + in.day % chronal::MonthLength(month, in.year));
  const std::int32_t n = chronal::DayNumberFromDate(day, month, in.year);
  check(n >= chronal::kFirstDayNumber && n <= chronal::kLastDayNumber, "a day number of the range");
  chronal::DayNumberToDate(n, d, m, y);
  check(y == in.year && m == month && d == day, "back to the same date");
  return 0;
}
