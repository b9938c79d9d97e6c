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

class CalendarSweep : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(CalendarSweep, EveryInt32GivesAValidDate) {
  const std::int64_t first = std::int64_t{INT32_MIN} + GetParam() * kSliceSize;
  std::int64_t invalid = 0;
  std::int64_t unclamped = 0;
  for (std::int64_t wide = first; wide < first + kSliceSize; ++wide) {
    const auto n = static_cast<std::int32_t>(wide);
    std::uint16_t d = 0, m = 0, y = 0;
    chronal::DayNumberToDate(n, d, m, y);
    const bool valid = m >= 1 && m <= 12 && d >= 1 && d <= chronal::MonthLength(m, y);
    const bool below = n < kFirstDayNumber && !(y == 0 && m == 1 && d == 1);
    const bool above = n > kLastDayNumber && !(y == 65535 && m == 12 && d == 31);
    if (!valid && ++invalid <= 5) {
      ADD_FAILURE() << "day number " << n << " gives " << y << "-" << m << "-" << d;
    }
    if ((below || above) && ++unclamped <= 5) {
      ADD_FAILURE() << "day number " << n << " outside the range gives " << y << "-" << m << "-"
                    << d;
    }
  }
  EXPECT_EQ(invalid, 0);
  EXPECT_EQ(unclamped, 0);
}

INSTANTIATE_TEST_SUITE_P(Int32, CalendarSweep, ::testing::Range(std::int64_t{0}, kSlices));

}  // namespace
