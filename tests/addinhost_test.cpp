// addinhost, the tool, run as a user runs it: list, call and check against
// the real add-ins and fixtures that each break the protocol in one way, and
// command lines with mistakes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_tool.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using testing_support::ToolRun;

// Whether a string contains a match of an ECMAScript regular expression:
// GoogleTest's own ContainsRegex falls back to a small subset on Windows.
class ContainsRegex {
 public:
  using is_gtest_matcher = void;
  explicit ContainsRegex(std::string pattern) : pattern_(std::move(pattern)), regex_(pattern_) {}
  bool MatchAndExplain(const std::string& s, std::ostream* /*why*/) const {
    return std::regex_search(s, regex_);
  }
  void DescribeTo(std::ostream* os) const { *os << "contains regular expression " << pattern_; }
  void DescribeNegationTo(std::ostream* os) const {
    *os << "does not contain regular expression " << pattern_;
  }

 private:
  std::string pattern_;
  std::regex regex_;
};

ToolRun Tool(const std::vector<std::string>& args) {
  return testing_support::RunTool(ADDINHOST_TOOL, args);
}

// Probe time limits for check, in milliseconds. Only the hanging fixture gets
// a short one, still ample for its probes that return; the rest get one that
// no probe reaches on a slow, loaded or emulated machine, so that a probe that
// dies slowly (a sanitizer writes its report first) is still reported as the
// crash it is.
constexpr const char* kHangLimit = "2000";
constexpr const char* kNoLimit = "600000";

// What RunTool says when a run did not end as expected.
std::string Shown(const ToolRun& r) {
  return "status " + std::to_string(r.status) + "\nstdout:\n" + r.out + "stderr:\n" + r.err;
}

TEST(AddinhostList, ShowsChronalsCatalogueInUtf8) {
  const ToolRun r = Tool({"list", CHRONAL_LIBRARY});
  ASSERT_EQ(r.status, 0) << Shown(r);
  EXPECT_THAT(r.out, HasSubstr(": 7 functions\n"));
  EXPECT_THAT(r.out, HasSubstr("\nMonate(Datum 1; Datum 2; Art)\n"
                               "    Bestimmt die Monatsdifferenz zweier Daten\n"
                               "    Datum 1  Jüngeres Datum für die Monatsdifferenz\n"
                               "    Datum 2  Älteres Datum für die Monatsdifferenz\n"
                               "    Art      Art der Differenzbildung Art=0 heißt Intervall, "
                               "Art=1 heißt in Kalendermonaten\n"));
  EXPECT_THAT(r.out, HasSubstr("\nWochenImJahr(Datum)\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("VyDate_")));
  EXPECT_EQ(r.err, "");

  const ToolRun verbose = Tool({"list", "--verbose", CHRONAL_LIBRARY});
  EXPECT_THAT(verbose.out,
              HasSubstr("IstSchaltJahr(Datum)\n    export VyDate_IsLeapYear, result Number\n"));
  EXPECT_THAT(verbose.out, HasSubstr("Datum  (Number) Interne Zahl des Datums\n"));
}

TEST(AddinhostList, JsonHoldsEveryFunctionAndParameter) {
  const ToolRun r = Tool({"list", "--json", CHRONAL_LIBRARY, FIXTURE_GOOD});
  ASSERT_EQ(r.status, 0) << Shown(r);
  const nlohmann::json j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j.size(), 2U);
  EXPECT_EQ(j[0]["library"], CHRONAL_LIBRARY);
  ASSERT_EQ(j[0]["functions"].size(), 7U);
  const nlohmann::json& years = j[0]["functions"][2];
  EXPECT_EQ(years["displayName"], "Jahre");
  EXPECT_EQ(years["exportName"], "VyDate_GetDiffYears");
  EXPECT_EQ(years["result"], "Number");
  EXPECT_EQ(years["description"], "Bestimmt die Jahresdifferenz zweier Daten");
  ASSERT_EQ(years["parameters"].size(), 3U);
  EXPECT_EQ(years["parameters"][1],
            nlohmann::json({{"name", "Datum 2"},
                            {"kind", "Number"},
                            {"description", "Älteres Datum für die Monatsdifferenz"}}));
  const nlohmann::json& length = j[1]["functions"][1];
  EXPECT_EQ(length["displayName"], "Länge");
  EXPECT_EQ(length["parameters"][0]["kind"], "Text");
}

struct CallCase {
  const char* library;
  std::vector<std::string> args;  // NAME ARG...
  std::string result;
};

TEST(AddinhostCall, PrintsResults) {
  const CallCase cases[] = {
      {CHRONAL_LIBRARY, {"Monate", "2000-01-31", "2000-02-29", "0"}, "0"},
      {CHRONAL_LIBRARY, {"Monate", "2000-01-31", "2000-02-29", "1"}, "1"},
      {CHRONAL_LIBRARY, {"MONATE", "2000-03-15", "2000-01-20", "0"}, "-1"},
      {CHRONAL_LIBRARY, {"jahre", "1999-06-15", "2001-06-14", "0"}, "1"},
      {CHRONAL_LIBRARY, {"Wochen", "2021-01-11", "2020-12-28", "1"}, "-2"},
      {CHRONAL_LIBRARY, {"Wochen", "2021-01-14", "2021-01-04", "0.9"}, "-1"},
      {CHRONAL_LIBRARY, {"WochenImJahr", "2020-06-01"}, "53"},
      {CHRONAL_LIBRARY, {"TageImMonat", "1900-02-10"}, "28"},
      // An export name, and a serial in place of a date: 36526 is 2000-01-01.
      {CHRONAL_LIBRARY, {"VyDate_IsLeapYear", "36526"}, "1"},
      {CHRONAL_LIBRARY, {"TageImJahr", "-1"}, "365"},
      {FIXTURE_GOOD, {"gross", "Grüße, Welt: àéîõü ÿ"}, "GRÜßE, WELT: ÀÉÎÕÜ ÿ"},
      {FIXTURE_GOOD, {"Gross", ""}, ""},
      // "Grüße" is five ISO 8859-1 bytes, seven in UTF-8.
      {FIXTURE_GOOD, {"Länge", "Grüße"}, "5"},
      {FIXTURE_GOOD, {"LÄNGE", "Grüße"}, "5"},
      {FIXTURE_GOOD, {"Summe", "-1.5", "+2.5e1"}, "23.5"},
      {HALFTURN_LIBRARY, {"Rot13", "Grüße 2000"}, "Teüßr 2000"},
      {HALFTURN_LIBRARY, {"rot13", "Hello, World!"}, "Uryyb, Jbeyq!"},
  };
  for (const CallCase& c : cases) {
    std::vector<std::string> args = {"call", c.library};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ToolRun r = Tool(args);
    ASSERT_EQ(r.status, 0) << Shown(r);
    EXPECT_EQ(r.out, c.result + "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(AddinhostCall, Json) {
  const ToolRun r = Tool({"call", "--json", FIXTURE_GOOD, "Gross", "--", "--grüße"});
  ASSERT_EQ(r.status, 0) << Shown(r);
  EXPECT_EQ(nlohmann::json::parse(r.out), nlohmann::json({{"library", FIXTURE_GOOD},
                                                          {"function", "Gross"},
                                                          {"exportName", "Fix_Upper"},
                                                          {"arguments", {"--grüße"}},
                                                          {"result", "--GRÜßE"}}));
  const ToolRun n = Tool({"call", "--json", CHRONAL_LIBRARY, "Monate", "2000-01-31", "36585", "1"});
  ASSERT_EQ(n.status, 0) << Shown(n);
  const nlohmann::json j = nlohmann::json::parse(n.out);
  EXPECT_EQ(j["arguments"], nlohmann::json({36556.0, 36585.0, 1.0}));
  EXPECT_EQ(j["result"], 1.0);
}

std::vector<const char*> ConformingAddins() {
  return {
      CHRONAL_LIBRARY,
      FIXTURE_GOOD,
      HALFTURN_LIBRARY,
  };
}

TEST(AddinhostCheck, ConformingAddinsPassEveryCheck) {
  for (const char* library : ConformingAddins()) {
    SCOPED_TRACE(library);
    const ToolRun r = Tool({"check", "--timeout", kNoLimit, library});
    EXPECT_EQ(r.status, 0) << Shown(r);
    EXPECT_THAT(r.out, Not(HasSubstr("FAIL")));
    EXPECT_THAT(r.out, ContainsRegex(" checks, 0 failed\n$"));
    EXPECT_THAT(r.out, HasSubstr("/ null arguments: returns"));
  }
  const ToolRun good = Tool({"check", "--timeout", kNoLimit, FIXTURE_GOOD});
  EXPECT_THAT(good.out, HasSubstr("PASS  Gross / texts: returns a NUL-terminated result within its "
                                  "buffer for an empty text, \"Grüße\", a 1000-byte text\n"));
  EXPECT_THAT(good.out, HasSubstr("PASS  Summe / hostile numbers: "));
}

TEST(AddinhostCheck, Json) {
  const ToolRun r =
      Tool({"check", "--json", "--timeout", kNoLimit, CHRONAL_LIBRARY, FIXTURE_NULL_CRASH});
  EXPECT_EQ(r.status, 1) << Shown(r);
  const nlohmann::json j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j.size(), 2U);
  EXPECT_EQ(j[0]["failures"], 0);
  EXPECT_EQ(j[1]["failures"], 1);
  for (const nlohmann::json& c : j[1]["checks"]) {
    EXPECT_EQ(c["pass"], c["check"] != "null arguments") << c.dump();
  }
}

struct FaultCase {
  const char* fixture;
  std::string failure;  // a regular expression for the report's FAIL line
};

// Each fixture's fault is named, and check survives it to the summary.
TEST(AddinhostCheck, NamesEachFaultAndSurvivesIt) {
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
      {FIXTURE_NULL_CRASH, "FAIL  Doppelt / null arguments: crashed in Fix_Double \\(.*\\)\n"},
      {FIXTURE_HANG, "FAIL  Doppelt / null arguments: Fix_Double did not return within 2000 ms\n"},
      {FIXTURE_NO_DESCRIPTIONS,
       "FAIL  load / entry points: not an add-in: catalogue entry point GetParameterDescription "
       "missing\n"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.fixture);
    const bool hangs = std::string(c.fixture) == FIXTURE_HANG;
    const ToolRun r = Tool({"check", "--timeout", hangs ? kHangLimit : kNoLimit, c.fixture});
    EXPECT_EQ(r.status, 1) << Shown(r);
    EXPECT_THAT(r.out, ContainsRegex(c.failure)) << Shown(r);
    EXPECT_THAT(r.out, ContainsRegex(" checks?, [1-9][0-9]* failed\n$"));
  }
  // Only the null argument crashes this one; the rest of its report passes.
  const ToolRun r = Tool({"check", "--timeout", kNoLimit, FIXTURE_NULL_CRASH});
  EXPECT_THAT(r.out, HasSubstr("PASS  Doppelt / hostile numbers: "));
  EXPECT_THAT(r.out, HasSubstr("PASS  Doppelt / descriptions: "));
  EXPECT_THAT(r.out, HasSubstr(" checks, 1 failed\n"));
}

struct BadLine {
  std::vector<std::string> args;
  int status;
  std::string message;  // a regular expression for stderr after "addinhost: "
};

TEST(AddinhostCommandLine, MistakesGetAMessageAndAnExitStatus) {
  const BadLine cases[] = {
      {{}, 2, "no command \\(list, call or check expected"},
      {{"frobnicate"}, 2, "unknown command \"frobnicate\" \\(list, call or check expected"},
      {{"list"}, 2, "list needs at least one library"},
      {{"list", "--frob", CHRONAL_LIBRARY}, 2, "unknown option --frob for list"},
      {{"call", CHRONAL_LIBRARY}, 2, "call needs a library and a function"},
      {{"check", "--timeout", "0", CHRONAL_LIBRARY},
       2,
       "--timeout 0: a whole number of milliseconds"},
      {{"list", "no-such-addin.so"}, 1, "no-such-addin.so: cannot load: "},
      {{"list", FIXTURE_MISSING_EXPORT},
       1,
       ".*missing_export.*: function 1: listed export Fix_Missing is missing"},
      {{"list", FIXTURE_UNKNOWN_KIND},
       1,
       ".*unknown_kind.*: function 0 \\(Fix_Double\\): parameter 1 has unknown kind 2 \\(0 Number "
       "or 1 Text"},
      {{"list", FIXTURE_NO_DESCRIPTIONS},
       1,
       ".*no_descriptions.*: not an add-in: catalogue entry point GetParameterDescription is "
       "missing"},
      {{"call", CHRONAL_LIBRARY, "Tage"},
       2,
       "no function \"Tage\" in .*; there are: Wochen, Monate, Jahre, IstSchaltJahr, TageImMonat, "
       "TageImJahr, WochenImJahr\n"},
      {{"call", CHRONAL_LIBRARY, "Monate", "2000-01-31"},
       2,
       "Monate takes 3 arguments, not 1: Monate\\(Datum 1; Datum 2; Art\\)\n"},
      {{"call", CHRONAL_LIBRARY, "WochenImJahr", "2000-02-30"},
       2,
       "argument 1 of WochenImJahr \\(Datum\\): \"2000-02-30\" is not a date: day 30 \\(01 to 29"},
      {{"call", CHRONAL_LIBRARY, "WochenImJahr", "2000-1-5"},
       2,
       "argument 1 of WochenImJahr \\(Datum\\): \"2000-1-5\" is not a date YYYY-MM-DD"},
      {{"call", CHRONAL_LIBRARY, "Monate", "2000-01-01", "31.01.2000", "0"},
       2,
       "argument 2 of Monate \\(Datum 2\\): \"31.01.2000\" is neither a number nor a date"},
      {{"call", CHRONAL_LIBRARY, "Monate", "2000-01-01", "2000-02-01", "1,5"},
       2,
       "argument 3 of Monate \\(Art\\): \"1,5\" is not a number: write the decimal separator as a"},
      {{"call", FIXTURE_GOOD, "Gross", "20 €"},
       2,
       "argument 1 of Gross \\(Text\\): \"20 €\" holds \"€\" \\(U\\+20AC\\), which ISO 8859-1 "
       "cannot hold"},
  };
  for (const BadLine& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ToolRun r = Tool(c.args);
    EXPECT_EQ(r.status, c.status) << Shown(r);
    EXPECT_THAT(r.err, ContainsRegex("^addinhost: " + c.message));
    EXPECT_EQ(r.out, "");
  }
}

TEST(AddinhostCommandLine, HelpForTheToolAndEachCommand) {
  for (const char* command : {"", "list", "call", "check"}) {
    SCOPED_TRACE(command);
    const ToolRun r = *command == '\0' ? Tool({"--help"}) : Tool({command, "--help"});
    EXPECT_EQ(r.status, 0) << Shown(r);
    EXPECT_THAT(r.out, ContainsRegex(std::string("^Usage: addinhost ") +
                                     (*command == '\0' ? "COMMAND" : command)));
  }
}

}  // namespace
