// addinhost, the tool, run as a user runs it: list, call and check against
// the real add-ins and fixtures that each break the protocol in one way, and
// command lines with mistakes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <random>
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
  // The member order matters: pattern_ is declared before regex_, so it is already holding the
  // moved-in text when regex_ is built from it. Swapping the two declarations would compile the
  // regex from an empty or unset string.
  explicit ContainsRegex(std::string pattern) : pattern_(std::move(pattern)), regex_(pattern_) {}
  // regex_search finds a match anywhere in s. With std::regex's default ECMAScript grammar, ^ and
  // $ anchor only to the start and end of the whole string, not of each line, and the tests rely
  // on that.
  bool MatchAndExplain(const std::string& s, std::ostream* /*why*/) const {
    return std::regex_search(s, regex_);
  }
  // GoogleTest prints these descriptions in failure messages, so the pattern shows up next to the
  // text that failed to match.
  void DescribeTo(std::ostream* os) const { *os << "contains regular expression " << pattern_; }
  void DescribeNegationTo(std::ostream* os) const {
    *os << "does not contain regular expression " << pattern_;
  }

 private:
  std::string pattern_;
  std::regex regex_;
};

// Runs the tool. A command gets a generous time limit unless the test sets
// one: an add-in under a sanitizer or Wine on a loaded machine is slow to
// start and to die, and only the hanging fixture's limit is under test.
ToolRun Tool(std::vector<std::string> args) {
  // Only a command given as the first argument counts. A line that starts with an option, such as
  // "--json call ...", gets no default limit.
  const bool command =
      !args.empty() && (args[0] == "list" || args[0] == "call" || args[0] == "check");
  // An explicit --timeout anywhere on the line is kept, so a test's own limit, such as kHangLimit,
  // is never overridden.
  if (command && std::find(args.begin(), args.end(), "--timeout") == args.end()) {
    // The limit goes right after the command word. For example, {"call", lib, "Rot13"} becomes
    // {"call", "--timeout", "600000", lib, "Rot13"}.
    args.insert(args.begin() + 1, {"--timeout", "600000"});
  }
  // The possibly extended argument list is run as a separate process of the tool whose path
  // ADDINHOST_TOOL holds.
  return testing_support::RunTool(ADDINHOST_TOOL, args);
}

// Probe time limits for check, in milliseconds. Only the hanging fixture gets
// a short one, still ample for its probes that return; the rest get one that
// no probe reaches on a slow, loaded or emulated machine, so that a probe that
// dies slowly (a sanitizer writes its report first) is still reported as the
// crash it is.
constexpr const char* kHangLimit = "2000";
// Equal to the limit Tool adds by default, so a test that passes it explicitly behaves the same as
// one that relies on Tool.
constexpr const char* kNoLimit = "600000";

// What RunTool says when a run did not end as expected.
std::string Shown(const ToolRun& r) {
  // Status and both streams are shown in full, so a failed assertion explains itself without
  // rerunning the tool.
  return "status " + std::to_string(r.status) + "\nstdout:\n" + r.out + "stderr:\n" + r.err;
}

TEST(AddinhostList, ShowsChronalsCatalogueInUtf8) {
  const ToolRun r = Tool({"list", CHRONAL_LIBRARY});
  ASSERT_EQ(r.status, 0) << Shown(r);
  // The header line counts the catalogue's entries; the chronal library has seven.
  EXPECT_THAT(r.out, HasSubstr(": 7 functions\n"));
  // In the plain listing, parameter names are padded to the longest name ("Datum 1" and "Datum 2"
  // push "Art" to the same column), and non-ASCII text must come out as UTF-8.
  EXPECT_THAT(r.out, HasSubstr("\nMonate(Datum 1; Datum 2; Art)\n"
                               "    Bestimmt die Monatsdifferenz zweier Daten\n"
                               "    Datum 1  Jüngeres Datum für die Monatsdifferenz\n"
                               "    Datum 2  Älteres Datum für die Monatsdifferenz\n"
                               "    Art      Art der Differenzbildung Art=0 heißt Intervall, "
                               "Art=1 heißt in Kalendermonaten\n"));
  EXPECT_THAT(r.out, HasSubstr("\nWochenImJahr(Datum)\n"));
  // Without --verbose, export names stay hidden.
  EXPECT_THAT(r.out, Not(HasSubstr("VyDate_")));
  EXPECT_EQ(r.err, "");

  // --verbose adds an export and result line under each function and puts each parameter's kind in
  // parentheses.
  const ToolRun verbose = Tool({"list", "--verbose", CHRONAL_LIBRARY});
  EXPECT_THAT(verbose.out,
              HasSubstr("IstSchaltJahr(Datum)\n    export VyDate_IsLeapYear, result Number\n"));
  EXPECT_THAT(verbose.out, HasSubstr("Datum  (Number) Interne Zahl des Datums\n"));
}

TEST(AddinhostList, JsonHoldsEveryFunctionAndParameter) {
  // With several libraries, --json prints one array with an object per library, in command-line
  // order.
  const ToolRun r = Tool({"list", "--json", CHRONAL_LIBRARY, FIXTURE_GOOD});
  ASSERT_EQ(r.status, 0) << Shown(r);
  const nlohmann::json j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j.size(), 2U);
  EXPECT_EQ(j[0]["library"], CHRONAL_LIBRARY);
  ASSERT_EQ(j[0]["functions"].size(), 7U);
  // Functions keep catalogue order: Wochen, Monate, Jahre, and so on (the same order as the "there
  // are:" list below), so index 2 is Jahre.
  const nlohmann::json& years = j[0]["functions"][2];
  EXPECT_EQ(years["displayName"], "Jahre");
  EXPECT_EQ(years["exportName"], "VyDate_GetDiffYears");
  EXPECT_EQ(years["result"], "Number");
  EXPECT_EQ(years["description"], "Bestimmt die Jahresdifferenz zweier Daten");
  ASSERT_EQ(years["parameters"].size(), 3U);
  // Each parameter is an object with exactly name, kind and description; the whole object is
  // compared, so an added key would fail this test.
  EXPECT_EQ(years["parameters"][1],
            nlohmann::json({{"name", "Datum 2"},
                            {"kind", "Number"},
                            {"description", "Älteres Datum für die Monatsdifferenz"}}));
  // Index 1 of the second library is Länge, whose parameter is of kind Text.
  const nlohmann::json& length = j[1]["functions"][1];
  EXPECT_EQ(length["displayName"], "Länge");
  EXPECT_EQ(length["parameters"][0]["kind"], "Text");
}

// One successful call: the library, the command-line words after it, and the exact text expected
// on stdout.
struct CallCase {
  const char* library;
  std::vector<std::string> args;  // NAME ARG...
  // Expected stdout without its trailing newline; the loop adds it.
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
      // The most arguments a host passes.
      {FIXTURE_MIXED, {"Sieben", "1", "2", "3", "4", "5", "6", "7"}, "28"},
      {HALFTURN_LIBRARY, {"Rot13", "Grüße 2000"}, "Teüßr 2000"},
      {HALFTURN_LIBRARY, {"rot13", "Hello, World!"}, "Uryyb, Jbeyq!"},
  };
  // Function names match regardless of case, including non-ASCII letters ("LÄNGE"). Sums check
  // number parsing: -1.5 + 25 = 23.5, and 1 + ... + 7 = 28.
  for (const CallCase& c : cases) {
    std::vector<std::string> args = {"call", c.library};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Names the failing case in the output, since all cases share one test.
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ToolRun r = Tool(args);
    // ASSERT returns from the whole test, so a call that fails stops the remaining cases.
    ASSERT_EQ(r.status, 0) << Shown(r);
    EXPECT_EQ(r.out, c.result + "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(AddinhostCall, Json) {
  // "--" ends option parsing, so "--grüße" is passed as a Text argument rather than read as an
  // option.
  const ToolRun r = Tool({"call", "--json", FIXTURE_GOOD, "Gross", "--", "--grüße"});
  ASSERT_EQ(r.status, 0) << Shown(r);
  EXPECT_EQ(nlohmann::json::parse(r.out), nlohmann::json({{"library", FIXTURE_GOOD},
                                                          {"function", "Gross"},
                                                          {"exportName", "Fix_Upper"},
                                                          {"arguments", {"--grüße"}},
                                                          {"result", "--GRÜßE"}}));
  // A date and a serial number may be mixed. 2000-01-31 is 36526 + 30 = 36556, and 36585 is 36557
  // (2000-02-01) + 28, that is 2000-02-29.
  const ToolRun n = Tool({"call", "--json", CHRONAL_LIBRARY, "Monate", "2000-01-31", "36585", "1"});
  ASSERT_EQ(n.status, 0) << Shown(n);
  const nlohmann::json j = nlohmann::json::parse(n.out);
  // JSON echoes arguments after conversion, as numbers, not as the typed text.
  EXPECT_EQ(j["arguments"], nlohmann::json({36556.0, 36585.0, 1.0}));
  EXPECT_EQ(j["result"], 1.0);
}

// The checks themselves are tested in check_test; here, what check prints.
TEST(AddinhostCheck, PrintsALinePerCheckAndASummary) {
  const ToolRun r = Tool({"check", FIXTURE_GOOD});
  EXPECT_EQ(r.status, 0) << Shown(r);
  // ^ ties the "check" line to the very start of stdout.
  EXPECT_THAT(r.out, ContainsRegex(std::string("^check ") + FIXTURE_GOOD + "\n"));
  EXPECT_THAT(r.out, HasSubstr("\nPASS  load / entry points: "));
  // $ makes the count summary the last line of stdout.
  EXPECT_THAT(r.out, ContainsRegex("\n[^\n]*: [0-9]+ checks, 0 failed\n$"));
  EXPECT_THAT(r.out, Not(HasSubstr("FAIL")));
}

// The exit status is that of the whole run, whichever library fails.
TEST(AddinhostCheck, FailsWhenAnyLibraryFails) {
  // Both orders, so the exit status cannot come from only the first or only the last library.
  for (const std::vector<std::string>& libraries :
       {std::vector<std::string>{FIXTURE_NULL_CRASH, FIXTURE_GOOD},
        std::vector<std::string>{FIXTURE_GOOD, FIXTURE_NULL_CRASH}}) {
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), libraries.begin(), libraries.end());
    const ToolRun r = Tool(args);
    EXPECT_EQ(r.status, 1) << Shown(r);
    EXPECT_THAT(r.out, HasSubstr("FAIL  Doppelt / null arguments: crashed in Fix_Double ("));
    // null arguments and fuzzing, which draws null pointers too.
    EXPECT_THAT(r.out, HasSubstr(" checks, 2 failed\n"));
    EXPECT_THAT(r.out, HasSubstr(" checks, 0 failed\n"));
  }
}

TEST(AddinhostCheck, Json) {
  // The explicit --timeout means Tool adds none; the value is the same as its default.
  const ToolRun r =
      Tool({"check", "--json", "--timeout", kNoLimit, CHRONAL_LIBRARY, FIXTURE_NULL_CRASH});
  EXPECT_EQ(r.status, 1) << Shown(r);
  const nlohmann::json j = nlohmann::json::parse(r.out);
  ASSERT_EQ(j.size(), 2U);
  EXPECT_EQ(j[0]["failures"], 0);
  EXPECT_EQ(j[1]["failures"], 2);
  for (const nlohmann::json& c : j[1]["checks"]) {
    // Each check of the crashing library must pass unless it is one of the two named ones. The
    // comparison builds the expected bool from the check's name.
    EXPECT_EQ(c["pass"], c["check"] != "null arguments" && c["check"] != "fuzzing") << c.dump();
  }
}

// One faulty command line: its arguments, the exit status, and the start of the stderr message.
struct BadLine {
  std::vector<std::string> args;
  // 2 for mistakes on the command line or in arguments, 1 where a library cannot be loaded or is
  // malformed.
  int status;
  // Matched only from the start, so the message may run on; regex characters such as parentheses
  // are escaped.
  std::string message;  // a regular expression for stderr after "addinhost: "
};

TEST(AddinhostCommandLine, MistakesGetAMessageAndAnExitStatus) {
  const BadLine cases[] = {
      {{}, 2, "no command \\(list, call or check expected"},
      {{"frobnicate"}, 2, "unknown command \"frobnicate\" \\(list, call or check expected"},
      {{"list"}, 2, "list needs at least one library"},
      {{"list", "--frob", CHRONAL_LIBRARY}, 2, "unknown option --frob \\(see addinhost --help"},
      {{"list", "-v", CHRONAL_LIBRARY}, 2, "unknown option -v "},
      {{"call", "--verbose", FIXTURE_GOOD, "Summe", "1", "2"}, 2, "--verbose is an option of list"},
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
    // ^ requires the "addinhost: " prefix at the very start of stderr.
    EXPECT_THAT(r.err, ContainsRegex("^addinhost: " + c.message));
    // On any mistake, stdout stays empty.
    EXPECT_EQ(r.out, "");
  }
}

TEST(AddinhostCommandLine, HelpForTheToolAndEachCommand) {
  // The empty string stands for help on the tool as a whole, whose usage line shows COMMAND.
  for (const char* command : {"", "list", "call", "check"}) {
    SCOPED_TRACE(command);
    const std::string usage =
        std::string("^Usage: addinhost ") + (*command == '\0' ? "COMMAND" : command);
    // Four spellings per command. The last puts --help before the command and adds a library,
    // which must still print help with status 0 instead of running the command.
    const std::vector<std::vector<std::string>> asks =
        *command == '\0' ? std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}}
                         : std::vector<std::vector<std::string>>{{command, "--help"},
                                                                 {command, "-h"},
                                                                 {"help", command},
                                                                 {"--help", command, FIXTURE_GOOD}};
    for (const std::vector<std::string>& ask : asks) {
      SCOPED_TRACE(testing::PrintToString(ask));
      const ToolRun r = Tool(ask);
      EXPECT_EQ(r.status, 0) << Shown(r);
      EXPECT_THAT(r.out, ContainsRegex(usage));
    }
  }
}

TEST(AddinhostCommandLine, OptionsBeforeOrAfterTheCommand) {
  // The first and third lines start with an option, so Tool adds no limit; the third sets its own.
  // Each must give 1 + 2 = 3.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--json", "call", FIXTURE_GOOD, "Summe", "1", "2"},
        std::vector<std::string>{"call", FIXTURE_GOOD, "Summe", "1", "2", "--json"},
        std::vector<std::string>{"--timeout", "60000", "call", "--json", FIXTURE_GOOD, "Summe", "1",
                                 "2"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ToolRun r = Tool(args);
    ASSERT_EQ(r.status, 0) << Shown(r);
    EXPECT_EQ(nlohmann::json::parse(r.out)["result"], 3.0);
  }
}

// list and call survive any add-in: one line on stderr names the library,
// the call and what happened; nothing of the add-in's own output shows.
struct Failure {
  std::vector<std::string> args;
  std::string message;  // a regular expression for all of stderr after "addinhost: "
};

TEST(AddinhostIsolation, EachFailureIsOneLineAndExitStatusOne) {
  // Crash messages accept either POSIX signal names or a Windows access violation. The
  // --in-process case must give the same text as the isolated one.
  const Failure cases[] = {
      {{"list", FIXTURE_LONG_DESCRIPTION},
       ".*long_description.*: crashed in GetParameterDescription\\(0, 1\\) "
       "\\((SIGSEGV|SIGBUS|access "
       "violation.*)\\): writing past a 256-byte buffer faults like this\n"},
      {{"call", FIXTURE_OVERRUN, "Lang", "abc"},
       ".*overrun.*: crashed in Fix_Long \\((SIGSEGV|SIGBUS|access violation.*)\\): writing past a "
       "256-byte buffer faults like this\n"},
      {{"call", FIXTURE_EXITING, "Beenden", "1"},
       ".*exiting.*: Fix_Exit ended the process with status 3\n"},
      {{"call", FIXTURE_EXITING_ZERO, "Beenden", "1"},
       ".*exiting_zero.*: Fix_Exit ended the process with status 0\n"},
      // 256 bytes fill the result buffer that a short argument gets; no NUL is left.
      {{"call", FIXTURE_UNTERMINATED, "Voll", "abc"},
       ".*unterminated.*: Fix_Full left its text result without a terminating NUL in 256 bytes\n"},
      {{"call", "--in-process", FIXTURE_UNTERMINATED, "Voll", "abc"},
       ".*unterminated.*: Fix_Full left its text result without a terminating NUL in 256 bytes\n"},
      {{"list", FIXTURE_MISSING_EXPORT},
       ".*missing_export.*: function 1: listed export Fix_Missing is missing\n"},
      // Only the hanging add-in gets a short limit.
      {{"call", "--timeout", kHangLimit, FIXTURE_HANG, "Doppelt", "1"},
       ".*hang.*: Fix_Double did not return within 2000 ms\n"},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ToolRun r = Tool(c.args);
    EXPECT_EQ(r.status, 1) << Shown(r);
    // Anchored at both ends with a single trailing newline, so stderr must be exactly this one
    // line.
    EXPECT_THAT(r.err, ContainsRegex("^addinhost: " + c.message + "$")) << Shown(r);
    EXPECT_EQ(r.out, "");
  }
}

// The printing fixture writes output of its own; the listing must still parse as JSON, and stderr
// must stay empty.
TEST(AddinhostIsolation, WhatTheAddinPrintsNeverMixesIn) {
  const ToolRun list = Tool({"list", "--json", FIXTURE_PRINTING});
  ASSERT_EQ(list.status, 0) << Shown(list);
  EXPECT_EQ(nlohmann::json::parse(list.out)[0]["functions"][0]["displayName"], "Laut");
  EXPECT_EQ(list.err, "");
  // Stdout holds only the result line.
  const ToolRun call = Tool({"call", FIXTURE_PRINTING, "Laut", "5"});
  EXPECT_EQ(call.out, "5\n") << Shown(call);
  EXPECT_EQ(call.err, "");
}

TEST(AddinhostIsolation, InProcessCallsTheSame) {
  // Running without a separate process must give the same result: 1.5 + 2 = 3.5.
  const ToolRun r = Tool({"call", "--in-process", FIXTURE_GOOD, "Summe", "1.5", "2"});
  EXPECT_EQ(r.status, 0) << Shown(r);
  EXPECT_EQ(r.out, "3.5\n");
  const ToolRun l = Tool({"list", "--in-process", HALFTURN_LIBRARY});
  EXPECT_EQ(l.status, 0) << Shown(l);
  EXPECT_THAT(l.out, HasSubstr("Rot13(Text)"));
}

TEST(AddinhostJson, NumbersThatAreNotFiniteAreNamedStrings) {
  // JSON has no NaN or infinity, so these appear as named strings. nan + 1 is NaN and -inf + 1 is
  // -Infinity, and the arguments are echoed in the same spelling.
  const std::pair<const char*, const char*> cases[] = {
      {"nan", "NaN"}, {"inf", "Infinity"}, {"-inf", "-Infinity"}};
  for (const auto& [argument, shown] : cases) {
    SCOPED_TRACE(argument);
    const ToolRun r = Tool({"call", "--json", FIXTURE_GOOD, "Summe", argument, "1"});
    ASSERT_EQ(r.status, 0) << Shown(r);
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["result"], shown);
    EXPECT_EQ(j["arguments"][0], shown);
  }
}

TEST(AddinhostJson, AFailedCallIsStillOneDocument) {
  // Even when the add-in ends the process, stdout holds one parseable document with an error field
  // and no result.
  const ToolRun r = Tool({"call", "--json", FIXTURE_EXITING, "Beenden", "1"});
  EXPECT_EQ(r.status, 1) << Shown(r);
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["function"], "Beenden");
  EXPECT_THAT(j["error"].get<std::string>(), HasSubstr("ended the process with status 3"));
  EXPECT_FALSE(j.contains("result"));

  // A failing library gets an error entry in place of functions, while the others are still
  // listed; the exit status becomes 1.
  const ToolRun l = Tool({"list", "--json", FIXTURE_GOOD, FIXTURE_NO_DESCRIPTIONS});
  EXPECT_EQ(l.status, 1) << Shown(l);
  const nlohmann::json all = nlohmann::json::parse(l.out);
  ASSERT_EQ(all.size(), 2U);
  EXPECT_TRUE(all[0].contains("functions"));
  EXPECT_EQ(all[1]["library"], FIXTURE_NO_DESCRIPTIONS);
  EXPECT_THAT(all[1]["error"].get<std::string>(),
              HasSubstr("catalogue entry point GetParameterDescription is missing"));
}

// A scratch folder of its own for each test, removed at its end.
class Scratch {
 public:
  // The folder name ends in a number from std::random_device; create_directories makes the folder,
  // including any missing parents.
  Scratch()
      : path_(std::filesystem::temp_directory_path() /
              ("addinhost_test_" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(path_);
  }
  // Removes the folder together with every file Write put in it. Copying is deleted so that only
  // one object does this.
  ~Scratch() { std::filesystem::remove_all(path_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // Binary mode writes the bytes unchanged, with no newline translation on Windows. The temporary
  // stream is flushed and closed at the end of its statement, before the path is returned for the
  // tool to read.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path file = path_ / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
  }

 private:
  std::filesystem::path path_;
};

// An argument that names a file.
std::string At(const std::string& path) {
  // A leading '@' makes the tool read the argument's text from the named file.
  std::string argument(1, '@');
  argument.append(path);
  return argument;
}

TEST(AddinhostArguments, LargeTextsFromFilesRoundTrip) {
  // 16 MiB of letters, digits and umlauts (two bytes each in UTF-8).
  std::mt19937 random(20261212);
  const std::string alphabet[] = {"a", "N", "z", "M", "7", " ", "\u00FC", "\u00C4"};
  std::string text;
  // 16 << 20 is 16777216 bytes. The loop stops at the first size at or above that, which may be
  // one byte more when the last pick is a two-byte umlaut.
  while (text.size() < (std::size_t{16} << 20)) {
    text += alphabet[random() % 8];
  }
  const Scratch scratch;
  // Generous: 16 MiB crosses two processes each way.
  const std::vector<std::string> call = {"call", "--timeout", "600000", HALFTURN_LIBRARY, "Rot13"};
  auto rot13 = [&](const std::string& file) {
    std::vector<std::string> args = call;
    args.push_back(At(file));
    return Tool(args);
  };
  const ToolRun once = rot13(scratch.Write("plain.txt", text));
  // Shows only stderr, since printing stdout could dump megabytes.
  ASSERT_EQ(once.status, 0) << once.err;
  // Rot13 keeps the byte count, so stdout is the text's size plus the newline.
  ASSERT_EQ(once.out.size(), text.size() + 1);
  // A sample of the start must differ, which shows the text was actually transformed.
  EXPECT_NE(once.out.substr(0, 1000), text.substr(0, 1000));
  // The trailing newline is dropped before the output is written back, so applying rot13 a second
  // time must restore the original exactly.
  const ToolRun twice = rot13(scratch.Write("rotated.txt", once.out.substr(0, text.size())));
  ASSERT_EQ(twice.status, 0) << twice.err;
  // EXPECT_TRUE rather than EXPECT_EQ, so a failure does not print two 16 MiB strings.
  EXPECT_TRUE(twice.out == text + "\n");
}

TEST(AddinhostArguments, AtSignsAndBadBytes) {
  const Scratch scratch;
  // A doubled '@' escapes a literal '@' instead of naming a file: "@@home" is passed as "@home"
  // and comes back as "@HOME".
  const ToolRun literal = Tool({"call", FIXTURE_GOOD, "Gross", "@@home"});
  EXPECT_EQ(literal.out, "@HOME\n") << Shown(literal);
  // A file's contents are taken as they are, even when they start with '@'; they are not read as
  // another file name.
  const ToolRun file = Tool({"call", FIXTURE_GOOD, "Gross", At(scratch.Write("a.txt", "@b"))});
  EXPECT_EQ(file.out, "@B\n") << Shown(file);

  // "été" in ISO 8859-1: shown escaped, and named for what it looks like.
  const ToolRun latin1 =
      Tool({"call", FIXTURE_GOOD, "Gross", At(scratch.Write("latin1.txt", "\xE9t\xE9"))});
  // Bad argument bytes count as a mistake in the arguments (status 2), not as a library failure.
  EXPECT_EQ(latin1.status, 2) << Shown(latin1);
  // E9 starts a three-byte UTF-8 character, so the error is found at byte 2, where 't' is no
  // continuation byte; bytes are counted from 1.
  EXPECT_THAT(latin1.err, HasSubstr("\"\\xE9t\\xE9\" not valid UTF-8 (byte 2); it looks like ISO "
                                    "8859-1, give it in UTF-8\n"));
  // Whole characters of two, three and four bytes are shown as they are; a
  // stray byte and a cut-off four-byte character byte by byte.
  const ToolRun mixed =
      Tool({"call", FIXTURE_GOOD, "Gross",
            At(scratch.Write("mixed.txt", "\u00FC\u20AC\U0001F600\xE9\xF0\x9F\x98"))});
  // The message reports €, the first character ISO 8859-1 cannot hold, while the whole argument is
  // still shown, with its bad bytes escaped.
  EXPECT_EQ(mixed.status, 2) << Shown(mixed);
  EXPECT_THAT(mixed.err,
              HasSubstr("\"\u00FC\u20AC\U0001F600\\xE9\\xF0\\x9F\\x98\" holds \"\u20AC\" "
                        "(U+20AC), which ISO 8859-1 cannot hold"));
  // A Number argument's stray byte is shown as a Text argument's is.
  const ToolRun number =
      Tool({"call", CHRONAL_LIBRARY, "TageImJahr", At(scratch.Write("number.txt", "\xE9"))});
  EXPECT_EQ(number.status, 2) << Shown(number);
  // A Number argument that cannot be read is reported with the parameter's name, here Datum.
  EXPECT_THAT(number.err, HasSubstr("(Datum): \"\\xE9\" is neither a number nor a date"));
  const ToolRun missing = Tool({"call", FIXTURE_GOOD, "Gross", "@no-such-file.txt"});
  EXPECT_EQ(missing.status, 2) << Shown(missing);
  // The message names the file without the '@', and a missing file is treated as a mistake in the
  // arguments (status 2).
  EXPECT_THAT(missing.err, HasSubstr("cannot read the file no-such-file.txt"));
}

}  // namespace
