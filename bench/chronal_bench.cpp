// chronal_bench.cpp - the calendar core against the plain year search and
// std::chrono, each exported date function through the pointer a host
// resolves against its twin written on std::chrono, and the cost of a
// conversion by year.
//
// Inputs come from a fixed seed and are computed before timing; every
// variant of a comparison runs in the same process on the same inputs, so
// their ratios hold on a noisy machine. One iteration is one call.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "bench/inputs.h"
#include "chronal/calendar.h"
#include "tests/support/chronal_library.h"
#include "tests/support/reference_calendar.h"

namespace {

using namespace std::chrono;
using bench::kInputs;
using bench::Random;

// ---------------------------------------------------------------- inputs

struct DayRange {
  const char* name;
  std::int32_t first;
  std::int32_t last;
};

// The three classes: the serials a spreadsheet sees, the years 1 to 9999,
// and the top of the range where the search's 16-bit year wraps.
const DayRange kClasses[] = {
    {"1900-2100", chronal::DayNumberFromDate(1, 1, 1900), chronal::DayNumberFromDate(31, 12, 2100)},
    {"1-9999", 2, chronal::DayNumberFromDate(31, 12, 9999)},
    {"top", 23920640, chronal::kLastDayNumber},
};

std::vector<std::int32_t> DayNumbers(std::int32_t first, std::int32_t last, std::uint64_t seed) {
  Random random(seed);
  std::vector<std::int32_t> v(kInputs);
  for (std::int32_t& n : v) n = static_cast<std::int32_t>(random.Between(first, last));
  return v;
}

struct Date {
  std::uint16_t day, month, year;
};

std::vector<Date> Dates(const std::vector<std::int32_t>& dayNumbers) {
  std::vector<Date> v;
  for (std::int32_t n : dayNumbers) {
    Date d{};
    chronal::DayNumberToDate(n, d.day, d.month, d.year);
    v.push_back(d);
  }
  return v;
}

// std::chrono counts from 1 January 1970; our day number 1 is 1 January of
// year 1. Its years end at 32767, so above that it converts wrapped years:
// only its cost counts there.
constexpr std::int32_t kToSysDays =
    static_cast<std::int32_t>(sys_days{year{1} / January / 1}.time_since_epoch().count()) - 1;

std::uint64_t Pack(std::uint16_t d, std::uint16_t m, std::uint16_t y) {
  return std::uint64_t{y} << 32 | std::uint64_t{m} << 16 | d;
}

// ------------------------------------------------------- calendar core

template <class Convert>
void ToDate(benchmark::State& state, const std::vector<std::int32_t>& in, Convert convert) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(convert(in[i++ % kInputs]));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Each conversion is inlined into its timing loop, as std::chrono's is: an
// out-of-line call would be timed along with ours alone.
[[gnu::always_inline]] inline std::uint64_t OursToDate(std::int32_t n) {
  std::uint16_t d = 0, m = 0, y = 0;
  chronal::DayNumberToDate(n, d, m, y);
  return Pack(d, m, y);
}

std::uint64_t SearchToDate(std::int32_t n) {
  std::uint16_t d = 0, m = 0, y = 0;
  reference::SearchDayNumberToDate(n, d, m, y);
  return Pack(d, m, y);
}

[[gnu::always_inline]] inline year_month_day ChronoToDate(std::int32_t n) {
  return year_month_day{sys_days{days{n + kToSysDays}}};
}

template <class Convert>
void FromDate(benchmark::State& state, const std::vector<Date>& in, Convert convert) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(convert(in[i++ % kInputs]));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// ------------------------------------------- exports and their twins

// The twins take the same pointers, convert serials the same way (null is
// serial 0; NaN, infinities and values beyond 32 bits count as 0) and answer
// on std::chrono's calendar.
const sys_days kSerialZero = year{1899} / December / 30;

sys_days TwinDay(const double* serial, bool floor) {
  double x = serial != nullptr ? *serial : 0.0;
  x = floor ? std::floor(x) : std::trunc(x);
  if (!(x > -2147483649.0 && x < 2147483648.0)) x = 0.0;
  return kSerialZero + days{static_cast<std::int32_t>(x)};
}

bool TwinCalendarMode(const double* mode) { return mode != nullptr && *mode >= 1.0 && *mode < 2.0; }

void TwinIsLeapYear(double* result, const double* date) {
  *result = year_month_day{TwinDay(date, false)}.year().is_leap() ? 1.0 : 0.0;
}

void TwinDaysInMonth(double* result, const double* date) {
  const year_month_day ymd{TwinDay(date, false)};
  *result = static_cast<unsigned>((ymd.year() / ymd.month() / last).day());
}

void TwinDaysInYear(double* result, const double* date) {
  *result = year_month_day{TwinDay(date, false)}.year().is_leap() ? 366.0 : 365.0;
}

void TwinWeeksInYear(double* result, const double* date) {
  const year y = year_month_day{TwinDay(date, false)}.year();
  const weekday jan1{sys_days{y / January / 1}};
  *result = jan1 == Thursday || (jan1 == Wednesday && y.is_leap()) ? 53.0 : 52.0;
}

void TwinDiffWeeks(double* result, const double* date1, const double* date2, const double* mode) {
  const sys_days d1 = TwinDay(date1, true);
  const sys_days d2 = TwinDay(date2, true);
  if (TwinCalendarMode(mode)) {
    // sys_days weeks start on Thursday, 1 January 1970; four days back makes
    // them start on Monday.
    auto week = [](sys_days d) { return floor<weeks>(d - days{4}).time_since_epoch().count(); };
    *result = static_cast<double>(week(d2) - week(d1));
  } else {
    *result = static_cast<double>((d2 - d1).count() / 7);
  }
}

int TwinMonths(sys_days d1, sys_days d2, bool calendar) {
  const year_month_day a{d1};
  const year_month_day b{d2};
  int months = (static_cast<int>(b.year()) - static_cast<int>(a.year())) * 12 +
               static_cast<int>(static_cast<unsigned>(b.month())) -
               static_cast<int>(static_cast<unsigned>(a.month()));
  if (!calendar) {
    if (d1 < d2 && a.day() > b.day()) --months;
    if (d1 > d2 && a.day() < b.day()) ++months;
  }
  return months;
}

void TwinDiffMonths(double* result, const double* date1, const double* date2, const double* mode) {
  *result = TwinMonths(TwinDay(date1, true), TwinDay(date2, true), TwinCalendarMode(mode));
}

void TwinDiffYears(double* result, const double* date1, const double* date2, const double* mode) {
  const sys_days d1 = TwinDay(date1, true);
  const sys_days d2 = TwinDay(date2, true);
  if (TwinCalendarMode(mode)) {
    *result =
        static_cast<int>(year_month_day{d2}.year()) - static_cast<int>(year_month_day{d1}.year());
  } else {
    *result = TwinMonths(d1, d2, false) / 12;
  }
}

// Hides a function pointer from the optimiser: every call stays an indirect
// call, as it is for a host.
template <class Fn>
Fn Opaque(Fn f) {
  benchmark::DoNotOptimize(f);
  return f;
}

struct Arguments {
  double date1, date2, mode;
};

// Serials of days in 1900-2100 with a fraction, and mode 0 or 1.
std::vector<Arguments> ExportArguments() {
  Random random(5);
  const DayRange& modern = kClasses[0];
  auto serial = [&] {
    return static_cast<double>(random.Between(modern.first, modern.last) -
                               chronal::DayNumberFromDate(30, 12, 1899)) +
           static_cast<double>(random.Between(0, 99)) / 100.0;
  };
  std::vector<Arguments> v(kInputs);
  for (Arguments& a : v) {
    a.date1 = serial();
    a.date2 = serial();
    a.mode = static_cast<double>(random.Between(0, 1));
  }
  return v;
}

void Call1(benchmark::State& state, AddinNumberFunction1 fn) {
  static const std::vector<Arguments> in = ExportArguments();
  fn = Opaque(fn);
  std::size_t i = 0;
  double result = 0;
  for (auto _ : state) {
    fn(&result, &in[i++ % kInputs].date1);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void Call3(benchmark::State& state, AddinNumberFunction3 fn) {
  static const std::vector<Arguments> in = ExportArguments();
  fn = Opaque(fn);
  std::size_t i = 0;
  double result = 0;
  for (auto _ : state) {
    const Arguments& a = in[i++ % kInputs];
    fn(&result, &a.date1, &a.date2, &a.mode);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

const testing_support::Chronal& Library() {
  static const testing_support::Chronal chronal;
  return chronal;
}

// --------------------------------------------------------- registration

// The variants must compute the same thing, or their ratios mean nothing;
// a sample of each class shows they do.
void CheckAgreement(const std::vector<std::int32_t>& in, bool chronoInRange) {
  for (std::size_t i = 0; i < 64; ++i) {
    const std::int32_t n = in[i];
    const Date d = Dates({n})[0];
    const year_month_day c = ChronoToDate(n);
    const bool chronoAgrees = !chronoInRange || (static_cast<int>(c.year()) == d.year &&
                                                 static_cast<unsigned>(c.month()) == d.month &&
                                                 static_cast<unsigned>(c.day()) == d.day);
    if (OursToDate(n) != SearchToDate(n) || !chronoAgrees ||
        reference::PlainDayNumberFromDate(d.day, d.month, d.year) != n) {
      std::fprintf(stderr, "variants disagree at day number %d\n", n);
      std::abort();
    }
  }
}

const bool kRegistered = [] {
  using benchmark::RegisterBenchmark;
  // Inputs live as long as the benchmarks; a deque keeps them in place.
  static std::deque<std::vector<std::int32_t>> dayNumbers;
  static std::deque<std::vector<Date>> dates;
  std::uint64_t seed = 1;
  for (const DayRange& c : kClasses) {
    const auto& n = dayNumbers.emplace_back(DayNumbers(c.first, c.last, seed++));
    const auto& d = dates.emplace_back(Dates(n));
    CheckAgreement(n, c.last < chronal::DayNumberFromDate(1, 1, 32768));
    const std::string cls = c.name;

    RegisterBenchmark(("scan/baseline/" + cls).c_str(), [&n](benchmark::State& s) {
      ToDate(s, n, [](std::int32_t x) { return x; });
    });
    RegisterBenchmark(("to_date/ours/" + cls).c_str(),
                      [&n](benchmark::State& s) { ToDate(s, n, OursToDate); });
    RegisterBenchmark(("to_date/chrono/" + cls).c_str(),
                      [&n](benchmark::State& s) { ToDate(s, n, ChronoToDate); });
    RegisterBenchmark(("to_date/search/" + cls).c_str(),
                      [&n](benchmark::State& s) { ToDate(s, n, SearchToDate); });

    RegisterBenchmark(("from_date/ours/" + cls).c_str(), [&d](benchmark::State& s) {
      FromDate(s, d, [](Date x) { return chronal::DayNumberFromDate(x.day, x.month, x.year); });
    });
    RegisterBenchmark(("from_date/chrono/" + cls).c_str(), [&d](benchmark::State& s) {
      FromDate(s, d, [](Date x) {
        return sys_days{year{x.year} / month{x.month} / day{x.day}}.time_since_epoch().count();
      });
    });
    RegisterBenchmark(("from_date/plain/" + cls).c_str(), [&d](benchmark::State& s) {
      FromDate(s, d,
               [](Date x) { return reference::PlainDayNumberFromDate(x.day, x.month, x.year); });
    });
  }

  struct Export1 {
    const char* name;
    AddinNumberFunction1 testing_support::Chronal::*ours;
    AddinNumberFunction1 twin;
  };
  const Export1 single[] = {
      {"VyDate_IsLeapYear", &testing_support::Chronal::isLeapYear, TwinIsLeapYear},
      {"VyDate_DaysInMonth", &testing_support::Chronal::daysInMonth, TwinDaysInMonth},
      {"VyDate_DaysInYear", &testing_support::Chronal::daysInYear, TwinDaysInYear},
      {"VyDate_WeeksInYear", &testing_support::Chronal::weeksInYear, TwinWeeksInYear},
  };
  for (const Export1& e : single) {
    RegisterBenchmark((std::string("export/ours/") + e.name).c_str(),
                      [e](benchmark::State& s) { Call1(s, Library().*e.ours); });
    RegisterBenchmark((std::string("export/chrono/") + e.name).c_str(),
                      [e](benchmark::State& s) { Call1(s, e.twin); });
  }
  struct Export3 {
    const char* name;
    AddinNumberFunction3 testing_support::Chronal::*ours;
    AddinNumberFunction3 twin;
  };
  const Export3 differences[] = {
      {"VyDate_GetDiffWeeks", &testing_support::Chronal::diffWeeks, TwinDiffWeeks},
      {"VyDate_GetDiffMonths", &testing_support::Chronal::diffMonths, TwinDiffMonths},
      {"VyDate_GetDiffYears", &testing_support::Chronal::diffYears, TwinDiffYears},
  };
  for (const Export3& e : differences) {
    RegisterBenchmark((std::string("export/ours/") + e.name).c_str(),
                      [e](benchmark::State& s) { Call3(s, Library().*e.ours); });
    RegisterBenchmark((std::string("export/chrono/") + e.name).c_str(),
                      [e](benchmark::State& s) { Call3(s, e.twin); });
  }

  // Cost against year: days of one year each. The search moves one year per
  // pass from n / 365, whose error grows with the year, until the 16-bit
  // year wraps on 27 June 65493.
  for (int y :
       {1, 5000, 10000, 20000, 30000, 40000, 50000, 60000, 65000, 65492, 65493, 65494, 65535}) {
    const auto yy = static_cast<std::uint16_t>(y);
    const auto& n = dayNumbers.emplace_back(DayNumbers(
        chronal::DayNumberFromDate(1, 1, yy), chronal::DayNumberFromDate(31, 12, yy), seed++));
    const std::string arg = std::to_string(y);
    RegisterBenchmark(("by_year/ours/" + arg).c_str(),
                      [&n](benchmark::State& s) { ToDate(s, n, OursToDate); });
    RegisterBenchmark(("by_year/search/" + arg).c_str(),
                      [&n](benchmark::State& s) { ToDate(s, n, SearchToDate); });
  }
  return true;
}();

}  // namespace
