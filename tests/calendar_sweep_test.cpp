// Every one of the 2^32 int32 day numbers through DayNumberToDate: each gives
// a valid date, and outside the range exactly the nearest end. (Inside the
// range, calendar_test checks every day number against the year search and
// back to itself.) Sliced into eighths so that CTest spreads them over cores.
#include <gtest/gtest.h>

#include <cstdint>

#include "chronal/calendar.h"

namespace {

using chronal::kFirstDayNumber;
using chronal::kLastDayNumber;

constexpr std::int64_t kSlices = 8;
constexpr std::int64_t kSliceSize = (std::int64_t{1} << 32) / kSlices;

// A valid date, and outside the range the nearest end.
bool Converts(std::int32_t n) {
  std::uint16_t d = 0, m = 0, y = 0;
  chronal::DayNumberToDate(n, d, m, y);
  const bool valid = m >= 1 && m <= 12 && d >= 1 && d <= chronal::MonthLength(m, y);
  const bool below = n < kFirstDayNumber && !(y == 0 && m == 1 && d == 1);
  const bool above = n > kLastDayNumber && !(y == 65535 && m == 12 && d == 31);
  return valid && !below && !above;
}

class CalendarSweep : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(CalendarSweep, EveryInt32GivesAValidDate) {
  const std::int64_t first = std::int64_t{INT32_MIN} + GetParam() * kSliceSize;
  const std::int64_t end = first + kSliceSize;
  // Count without branching, so the loop stays tight; name the failures after.
  std::int64_t failures = 0;
  for (std::int64_t n = first; n < end; ++n) {
    failures += Converts(static_cast<std::int32_t>(n)) ? 0 : 1;
  }
  for (std::int64_t n = first, shown = 0; failures != 0 && n < end && shown < 5; ++n) {
    if (!Converts(static_cast<std::int32_t>(n))) {
      std::uint16_t d = 0, m = 0, y = 0;
      chronal::DayNumberToDate(static_cast<std::int32_t>(n), d, m, y);
      ADD_FAILURE() << "day number " << n << " gives " << y << "-" << m << "-" << d;
      ++shown;
    }
  }
  EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(Int32, CalendarSweep, ::testing::Range(std::int64_t{0}, kSlices));

}  // namespace
