// addinhost and chronal on one calendar: a date the tool reads as YYYY-MM-DD
// is the date chronal answers for, from 0000-01-01 to 65535-12-31. Each
// answer is checked against std::chrono.
//
// Every call is a process of its own, so the dates are a deliberate few: the
// first and last day of every month of years 0 to 2, and a fixed-seed sample
// of months up to 65535.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_tool.h"

namespace {

using namespace std::chrono;

// std::chrono's years end at 32767; the calendar repeats every 400 years
// (146097 days, a whole number of weeks), so a later year is taken 82 cycles
// back.
year InChronoRange(int y) { return year{y > 32767 ? y - 400 * 82 : y}; }

std::string Text(int y, unsigned m, unsigned d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", y, m, d);
  return text;
}

// The tool's answer for one function of one date, as printed.
std::string Call(const char* function, const std::string& date) {
  const testing_support::ToolRun r =
      testing_support::RunTool(ADDINHOST_TOOL, {"call", CHRONAL_LIBRARY, function, date});
  EXPECT_EQ(r.status, 0) << date << ": " << r.err;
  EXPECT_EQ(r.err, "") << date;
  return r.out;
}

void ExpectMonthLength(int y, unsigned m) {
  const year_month_day_last last = InChronoRange(y) / month{m} / std::chrono::last;
  const std::string length = std::to_string(static_cast<unsigned>(last.day())) + "\n";
  EXPECT_EQ(Call("TageImMonat", Text(y, m, 1)), length) << Text(y, m, 1);
  EXPECT_EQ(Call("TageImMonat", Text(y, m, static_cast<unsigned>(last.day()))), length)
      << Text(y, m, static_cast<unsigned>(last.day()));
}

// ISO 8601 week of 28 December: the week of its Thursday, counted from the
// first Thursday of that Thursday's year.
void ExpectWeeksInYear(int y) {
  const sys_days dec28 = InChronoRange(y) / December / 28;
  const sys_days thursday = dec28 + days{4 - static_cast<int>(weekday{dec28}.iso_encoding())};
  const auto dayOfYear =
      (thursday - sys_days{year_month_day{thursday}.year() / January / 1}).count();
  EXPECT_EQ(Call("WochenImJahr", Text(y, 12, 28)), std::to_string(dayOfYear / 7 + 1) + "\n")
      << Text(y, 12, 28);
}

TEST(ToolCalendar, MonthLengthsOfYearsZeroToTwo) {
  for (int y = 0; y <= 2; ++y) {
    for (unsigned m = 1; m <= 12; ++m) ExpectMonthLength(y, m);
  }
}

// Random months of years 3 to 65535 (the same on every run), with the ends
// of four-digit years and of the range always among them.
std::vector<std::pair<int, unsigned>> SampleMonths() {
  std::vector<std::pair<int, unsigned>> months = {{9999, 12}, {10000, 1}, {65535, 2}, {65535, 12}};
  std::mt19937 random(20261212);  // the engine's output is fixed by the standard
  while (months.size() < 28) {
    months.emplace_back(3 + static_cast<int>(random() % 65533), 1 + random() % 12);
  }
  return months;
}

TEST(ToolCalendar, MonthLengthsOfASampleUpTo65535) {
  for (const auto& [y, m] : SampleMonths()) ExpectMonthLength(y, m);
}

TEST(ToolCalendar, WeeksInYearIsTheIsoWeekOfDecember28) {
  for (int y = 0; y <= 2; ++y) ExpectWeeksInYear(y);
  // 2004, 2009, 2015 and 2020 have 53 weeks, 2000 and 2010 have 52.
  for (int y : {2000, 2004, 2009, 2010, 2015, 2020}) ExpectWeeksInYear(y);
  for (const auto& sample : SampleMonths()) ExpectWeeksInYear(sample.first);
}

// Past 65535-12-31 the calendar functions count the last day, while Wochen,
// arithmetic on day numbers, counts on: 30000000 days are 4285714 weeks and
// 6 days. 23242572 is the serial of 65535-12-31.
TEST(ToolCalendar, WochenCountsPastTheCalendarsEndMonateStopsThere) {
  auto call = [](std::vector<std::string> args) {
    args.insert(args.begin(), {"call", CHRONAL_LIBRARY});
    const testing_support::ToolRun r = testing_support::RunTool(ADDINHOST_TOOL, args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  EXPECT_EQ(call({"Monate", "0", "65535-12-31", "0"}), call({"Monate", "0", "23242572", "0"}));
  EXPECT_EQ(call({"Wochen", "0", "30000000", "0"}), std::to_string(30000000 / 7) + "\n");
  EXPECT_EQ(call({"Monate", "0", "30000000", "0"}), call({"Monate", "0", "23242572", "0"}));
  // From 1899-12-30 to 65535-12-31: whole years of 12 months, the 30th reached.
  EXPECT_EQ(call({"Monate", "0", "23242572", "0"}), std::to_string((65535 - 1899) * 12) + "\n");
}

}  // namespace
