// serial.h - the one path from a host date serial to a day number, shared by
// every date function, and the module-wide null-date day number.
//
// A serial is a double counting days from 30 December 1899 (serial 0). Any
// double is accepted: NaN and infinities count as 0, whole parts beyond the
// signed 32-bit range saturate, and every sum is computed wide and saturated,
// so no input reaches a conversion or an addition that could overflow.
#ifndef CHRONAL_SERIAL_H
#define CHRONAL_SERIAL_H

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

namespace chronal {

// Day number of serial 0; 0 from load until the first GetFunctionCount, which
// sets it to DayNumberFromDate(30, 12, 1899). Only ever set to that one value,
// so relaxed order is enough for concurrent recalculation threads.
extern std::atomic<std::int32_t> NullDateDayNumber;

inline constexpr std::int32_t kNullDate = 693594;  // DayNumberFromDate(30, 12, 1899)

enum class Rounding { Truncate, Floor };

constexpr std::int32_t SaturateInt32(std::int64_t v) {
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v < lo ? lo : v > hi ? hi : v);
}

// The whole part of x as a signed 32-bit value: NaN and +-inf give 0, finite
// values outside the 32-bit range saturate.
inline std::int32_t WholePart(double x, Rounding rounding) {
  // Inside (-2^31 - 1, 2^31) the conversion to int64 is exact and defined;
  // the comparisons are false for NaN.
  if (x > -2147483649.0 && x < 2147483648.0) [[likely]] {
    std::int64_t w = static_cast<std::int64_t>(x);  // truncates toward zero
    if (rounding == Rounding::Floor && static_cast<double>(w) > x) {
      --w;
    }
    return SaturateInt32(w);
  }
  if (std::isnan(x) || std::isinf(x)) {
    return 0;
  }
  return x > 0 ? std::numeric_limits<std::int32_t>::max()
               : std::numeric_limits<std::int32_t>::min();
}

// Day number of a serial: its whole part plus the null-date day number.
inline std::int32_t DayNumberOfSerial(double serial, Rounding rounding) {
  return SaturateInt32(std::int64_t{WholePart(serial, rounding)} +
                       NullDateDayNumber.load(std::memory_order_relaxed));
}

}  // namespace chronal

#endif  // CHRONAL_SERIAL_H
