// date_functions_fuzzer.cpp - chronal's seven functions, called through the
// pointers a host resolves, on arguments of any bit pattern.
//
// Input: one flag byte (bits 0, 1, 2 pass the first, second, third argument
// as a null pointer), then three doubles, zero-filled when the input is short.
// Properties: every result is a finite whole number; single-date results lie
// in their ranges (0/1, 28-31, 365/366, 52/53) and agree with each other;
// every difference is 0 from a date to itself and changes sign when the dates
// swap; a second call gives the same result.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/check.h"
#include "tests/support/chronal_library.h"

namespace {

const testing_support::Chronal* chronal = nullptr;

// The largest differences two 32-bit day numbers can give.
constexpr double kMostWeeks = 4294967295.0 / 7;
constexpr double kMostMonths = 65535.0 * 12 + 11;
constexpr double kMostYears = 65535.0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // Loading counts the catalogue first, as a host does.
  static const testing_support::Chronal loaded;
  chronal = &loaded;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto check = [&](bool ok, const char* property) { fuzz::Check(ok, property, data, size); };
  const std::uint8_t flags = size > 0 ? data[0] : 0;
  double values[3] = {};
  if (size > 1) std::memcpy(values, data + 1, std::min(size - 1, sizeof values));
  const double* args[3];
  for (int i = 0; i < 3; ++i) args[i] = (flags & (1U << i)) != 0 ? nullptr : &values[i];

  auto whole = [](double r) { return std::isfinite(r) && r == std::trunc(r); };
  auto call1 = [&](AddinNumberFunction1 f) {
    double first = -1, second = -2;
    f(&first, args[0]);
    f(&second, args[0]);
    check(whole(first), "single-date result is a finite whole number");
    check(first == second, "single-date function gives the same result twice");
    return first;
  };
  const double leap = call1(chronal->isLeapYear);
  const double monthDays = call1(chronal->daysInMonth);
  const double yearDays = call1(chronal->daysInYear);
  const double weeks = call1(chronal->weeksInYear);
  check(leap == 0 || leap == 1, "IsLeapYear is 0 or 1");
  check(monthDays >= 28 && monthDays <= 31, "DaysInMonth is 28 to 31");
  check(yearDays == 365 + leap, "DaysInYear is 365 plus IsLeapYear");
  check(monthDays != 29 || leap == 1, "a 29-day month lies in a leap year");
  check(weeks == 52 || weeks == 53, "WeeksInYear is 52 or 53");

  struct Difference {
    AddinNumberFunction3 fn;
    double most;
  } const differences[] = {
      {chronal->diffWeeks, kMostWeeks},
      {chronal->diffMonths, kMostMonths},
      {chronal->diffYears, kMostYears},
  };
  for (const Difference& d : differences) {
    double forward = -1, again = -2, backward = -3, same = -4;
    d.fn(&forward, args[0], args[1], args[2]);
    d.fn(&again, args[0], args[1], args[2]);
    d.fn(&backward, args[1], args[0], args[2]);
    d.fn(&same, args[0], args[0], args[2]);
    check(whole(forward) && std::fabs(forward) <= d.most, "difference is whole and bounded");
    check(forward == again, "difference gives the same result twice");
    check(backward == -forward, "difference changes sign when the dates swap");
    check(same == 0, "difference from a date to itself is 0");
  }
  return 0;
}
