// The conformance checks of the host library, run in this process against
// the real add-ins and fixture add-ins that each break the protocol in one
// way: every fault is named, and the checks survive it to the end.
#include "addin/check/check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

namespace {

using addin::check::CheckLine;
using addin::check::CheckReport;
using testing::HasSubstr;
using testing::Not;
using namespace std::chrono_literals;

// Generous: an add-in under a sanitizer or Wine on a loaded machine is slow
// to start and to die. Only the hanging fixture gets a short limit.
constexpr std::chrono::milliseconds kGenerous = 60s;
// Still ample for the hanging fixture's probes that do return.
constexpr std::chrono::milliseconds kShort = 2000ms;

CheckReport Check(const char* library, std::chrono::milliseconds limit = kGenerous) {
  return addin::check::CheckLibrary(library, {limit, false, {}});
}

// Every line as the tool prints it, for messages and matching.
std::string Text(const CheckReport& r) {
  std::string s;
  for (const CheckLine& l : r.lines) {
    s += l.Text() + "\n";
  }
  return s;
}

TEST(Check, ConformingAddinsPassEveryCheck) {
  for (const char* library : {CHRONAL_LIBRARY, HALFTURN_LIBRARY, FIXTURE_GOOD, FIXTURE_MIXED}) {
    SCOPED_TRACE(library);
    const CheckReport r = Check(library);
    EXPECT_EQ(r.Failures(), 0U) << Text(r);
    EXPECT_THAT(Text(r), HasSubstr("/ null arguments: returns"));
    EXPECT_THAT(Text(r), Not(HasSubstr("SKIP  "))) << Text(r);
  }
  const std::string good = Text(Check(FIXTURE_GOOD));
  EXPECT_THAT(good, HasSubstr("PASS  Gross / texts: returns a NUL-terminated result within its "
                              "buffer for an empty text, \"Grüße\", a 1000-byte text\n"));
  EXPECT_THAT(good, HasSubstr("PASS  Summe / hostile numbers: "));
  EXPECT_THAT(good, HasSubstr("PASS  calling order / counting again: "));
  // Seven arguments are the most a host passes, and they are called, not skipped.
  EXPECT_THAT(Text(Check(FIXTURE_MIXED)), HasSubstr("PASS  Sieben / hostile numbers: "));
}

struct FaultCase {
  const char* fixture;
  std::string failure;  // a regular expression for the FAIL line
};

TEST(Check, NamesEachFaultAndSurvivesIt) {
  const FaultCase cases[] = {
      {FIXTURE_MISSING_EXPORT,
       "FAIL  Fehlt / export: listed export Fix_Missing does not resolve\n"},
      {FIXTURE_KINDS_BEYOND,
       "FAIL  Doppelt / kinds: GetFunctionData wrote 2 kinds beyond paramCount 2 \\(elements 2 to "
       "3\\)\n"},
      {FIXTURE_UNKNOWN_KIND,
       "FAIL  Doppelt / kinds: parameter 1 has kind 2 \\(0 Number or 1 Text expected\\)\n"},
      {FIXTURE_LONG_DESCRIPTION,
       "FAIL  Doppelt / descriptions: crashed in GetParameterDescription\\(0, 1\\) \\(.*\\): "
       "writing past a 256-byte buffer faults like this\n"},
      {FIXTURE_UTF8_TEXT,
       "FAIL  Doppelt / descriptions: parameter 1 description: looks UTF-8 encoded \\(bytes C3 BC "
       "at position 11\\)"},
      // The lowest lead byte of a two-byte character: "°".
      {FIXTURE_UTF8_DEGREE,
       "FAIL  Doppelt / descriptions: parameter 1 description: looks UTF-8 encoded \\(bytes C2 B0 "
       "at position 30\\)"},
      {FIXTURE_NULL_CRASH, "FAIL  Doppelt / null arguments: crashed in Fix_Double \\(.*\\)\n"},
      // Only the first hostile value fails; the values after it pass.
      {FIXTURE_NAN_SILENT, "FAIL  Doppelt / hostile numbers: with every Number argument NaN: .*\n"},
      {FIXTURE_NO_DESCRIPTIONS,
       "FAIL  load / entry points: not an add-in: catalogue entry point GetParameterDescription "
       "missing\n"},
      {FIXTURE_EXITING,
       "FAIL  Beenden / null arguments: Fix_Exit ended the process with status 3\n"},
      // Success as the process's status, but the call never returned.
      {FIXTURE_EXITING_ZERO,
       "FAIL  Beenden / null arguments: Fix_Exit ended the process with status 0\n"},
      // A spreadsheet would only ever call the first of the two.
      {FIXTURE_SAME_NAME,
       "FAIL  display names / unique names: functions 0 and 1 are both \"DOPPELT\" ignoring "
       "case; a spreadsheet only ever calls the first\n"},
      // Every byte of the buffer written, none of them a NUL.
      {FIXTURE_UNTERMINATED,
       "FAIL  Voll / texts: with an empty text in every Text argument: leaves its text result "
       "without a terminating NUL in 256 bytes\n"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.fixture);
    const CheckReport r = Check(c.fixture);
    EXPECT_GE(r.Failures(), 1U);
    EXPECT_TRUE(std::regex_search(Text(r), std::regex(c.failure))) << Text(r);
  }
  // Only the null argument crashes this one; the rest of its report passes.
  const CheckReport r = Check(FIXTURE_NULL_CRASH);
  EXPECT_EQ(r.Failures(), 1U) << Text(r);
  EXPECT_THAT(Text(r), HasSubstr("PASS  Doppelt / hostile numbers: "));
  EXPECT_THAT(Text(r), HasSubstr("PASS  Doppelt / descriptions: "));
}

TEST(Check, AHangIsATimeOutWithItsLimit) {
  const CheckReport r = Check(FIXTURE_HANG, kShort);
  EXPECT_THAT(
      Text(r),
      HasSubstr("FAIL  Doppelt / null arguments: Fix_Double did not return within 2000 ms\n"));
  // The catalogue and descriptions do not hang, and pass.
  EXPECT_THAT(Text(r), HasSubstr("PASS  Doppelt / descriptions: "));
}

TEST(Check, WhatTheHostCannotPassIsSkippedNotFailed) {
  const CheckReport r = Check(FIXTURE_MANY_PARAMS);
  EXPECT_EQ(r.Failures(), 0U) << Text(r);
  EXPECT_THAT(Text(r), HasSubstr("SKIP  Viele / calls: not probed: this host passes at most 7 "
                                 "arguments, the function takes 9\n"));
}

TEST(Check, LinesReachTheCallerAsEachCheckFinishes) {
  std::vector<std::string> seen;
  const CheckReport r =
      addin::check::CheckLibrary(FIXTURE_GOOD, {kGenerous, false, {}},
                                 [&seen](const CheckLine& l) { seen.push_back(l.check); });
  ASSERT_EQ(seen.size(), r.lines.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i], r.lines[i].check);
  }
}

// The judges alone, on findings made up here: a row that wrote nothing.
TEST(Check, JudgesFindingsOfAnySource) {
  addin::host::CatalogueRow row;
  row.index = 4;
  row.exportName = {std::string(256, 'X'), false};
  row.displayName = {"", true};
  row.paramCount = 0;
  const CheckLine names = addin::check::CheckNames("function 4", row)[0];
  EXPECT_TRUE(names.failed());
  EXPECT_EQ(names.detail,
            "export name: no terminating NUL within its 256 bytes; empty display name");
  const CheckLine kinds = addin::check::CheckKinds("function 4", row)[0];
  EXPECT_EQ(kinds.detail, "paramCount 0 (the result counts, so 1 at least)");
}

}  // namespace
