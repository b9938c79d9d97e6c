// addinhost check's options for the sampled checks and for choosing checks,
// run as a user runs them; the checks themselves are tested in
// random_checks_test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "addin/check/registry.h"
#include "tests/support/run_tool.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using testing_support::ToolRun;

// Each probe's time limit, in milliseconds: generous, for sanitizers and
// Wine on a loaded machine.
constexpr const char* kGenerous = "60000";

// Runs the built tool with these arguments as a separate process, so each test sees exactly the
// status, stdout and stderr a user would.
ToolRun Tool(const std::vector<std::string>& args) {
  return testing_support::RunTool(ADDINHOST_TOOL, args);
}

// Formats a whole run (status, then stdout, then stderr) for streaming after a failed expectation,
// so the report shows what the tool said.
std::string Shown(const ToolRun& r) {
  return "status " + std::to_string(r.status) + "\nstdout:\n" + r.out + "stderr:\n" + r.err;
}

// Splits on '\n' with getline, so a trailing newline adds no empty last element: "a\nb\n" gives
// {"a", "b"}, and empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

TEST(AddinhostCheckOptions, ListTestsNeedsNoLibrary) {
  // No library operand is given, so listing must work without loading one. The output must be one
  // name per line, in the same order as the registry.
  const ToolRun r = Tool({"check", "--list-tests"});
  ASSERT_EQ(r.status, 0) << Shown(r);
  EXPECT_EQ(Lines(r.out), addin::check::RegisteredNames());
  const ToolRun j = Tool({"check", "--list-tests", "--json"});
  ASSERT_EQ(j.status, 0) << Shown(j);
  EXPECT_EQ(nlohmann::json::parse(j.out), nlohmann::json(addin::check::RegisteredNames()));
}

TEST(AddinhostCheckOptions, FilterSeedIterationsAndOnlyFailed) {
  // "^determ" selects only checks whose names start with "determ". Seed 7 and 10 iterations make
  // the counter fixture fail, and status 1 reports a failed check.
  const ToolRun r = Tool({"check", "--test-filter", "^determ", "--seed", "7", "--iterations", "10",
                          "--only-failed", FIXTURE_COUNTER});
  EXPECT_EQ(r.status, 1) << Shown(r);
  const std::vector<std::string> lines = Lines(r.out);
  // With --only-failed the output is exactly three lines: the header, one FAIL line and the
  // summary. A PASS line would make it four.
  ASSERT_EQ(lines.size(), 3U) << Shown(r);
  EXPECT_EQ(lines[0], std::string("check ") + FIXTURE_COUNTER);
  EXPECT_THAT(lines[1], HasSubstr("FAIL  Zähler / determinism: "));
  EXPECT_THAT(lines[1], HasSubstr("; seed 7, argument set "));
  EXPECT_THAT(lines[1], HasSubstr(" of 10: "));
  EXPECT_EQ(lines[2], std::string(FIXTURE_COUNTER) + ": 1 check, 1 failed");

  const ToolRun good =
      Tool({"check", "--only-failed", "--repeat", "2", "--timeout", kGenerous, FIXTURE_GOOD});
  EXPECT_EQ(good.status, 0) << Shown(good);
  EXPECT_THAT(good.out, Not(HasSubstr("PASS")));
  EXPECT_TRUE(std::regex_search(good.out, std::regex(": [0-9]+ checks, 0 failed\n$"))) << good.out;
}

TEST(AddinhostCheckOptions, MistakesAreUsageErrors) {
  struct Bad {
    std::vector<std::string> args;
    std::string message;
  };
  // Each mistake must give usage status 2 and its message on stderr. The messages for --seed and
  // --iterations stop before their upper bound, so only --repeat's bound of 1000 is fixed here.
  // The "--repeat=1001" case shows that the joined form is parsed too.
  const Bad cases[] = {
      {{"check", "--seed", "x", FIXTURE_GOOD}, "--seed x: a whole number from 0 to "},
      {{"check", "--seed", "-1", FIXTURE_GOOD}, "--seed -1: a whole number"},
      {{"check", "--iterations", "0", FIXTURE_GOOD}, "--iterations 0: a whole number from 1 to "},
      {{"check", "--repeat=1001", FIXTURE_GOOD}, "--repeat 1001: a whole number from 1 to 1000"},
      {{"check", FIXTURE_GOOD, "--test-filter"}, "--test-filter needs a regular expression"},
      {{"check", "--test-filter", "(", FIXTURE_GOOD}, "--test-filter (: not a regular expression"},
      {{"list", "--seed", "3", FIXTURE_GOOD}, "are options of check only"},
  };
  for (const Bad& c : cases) {
    const ToolRun r = Tool(c.args);
    EXPECT_EQ(r.status, 2) << Shown(r);
    EXPECT_THAT(r.err, HasSubstr(c.message)) << Shown(r);
  }
}

// list and call refuse every option of check, even one that gives its
// default value: it would do nothing there.
TEST(AddinhostCheckOptions, ListAndCallRefuseThem) {
  const std::vector<std::vector<std::string>> options = {
      {"--repeat", "2"},
      {"--repeat", "1"},
      {"--seed", "7"},
      {"--seed", std::to_string(addin::check::kDefaultSeed)},
      {"--iterations", "10"},
      {"--iterations", std::to_string(addin::check::kDefaultIterations)},
      {"--test-filter", "fuzzing"},
      {"--test-filter="},
      {"--only-failed"},
      {"--list-tests"}};
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"list", FIXTURE_GOOD},
        std::vector<std::string>{"call", FIXTURE_GOOD, "Summe", "1", "2"}}) {
    for (const std::vector<std::string>& option : options) {
      std::vector<std::string> args = command;
      // Inserts the option right after the subcommand, e.g. {"list", "--seed", "7", FIXTURE_GOOD},
      // so it is seen before any operand.
      args.insert(args.begin() + 1, option.begin(), option.end());
      SCOPED_TRACE(testing::PrintToString(args));
      const ToolRun r = Tool(args);
      EXPECT_EQ(r.status, 2) << Shown(r);
      EXPECT_THAT(r.err, HasSubstr("are options of check only")) << Shown(r);
      // A refused option must stop the run before anything is printed to stdout.
      EXPECT_EQ(r.out, "");
    }
  }
}

#ifndef _WIN32
// The command a fuzzing failure prints repeats the failing call.
TEST(AddinhostCheckOptions, PrintedCommandRepeatsTheFailure) {
#ifdef TEST_PROGRAM_LAUNCHER
  // The run is skipped because the printed command starts the tool directly, without the launcher.
  GTEST_SKIP() << "the printed command starts the tool itself, which only the emulator can run";
#endif
  struct Case {
    const char* fixture;
    std::vector<std::string> failure;  // what the repeated call's error holds
  };
  const Case cases[] = {
      {FIXTURE_FRAGILE, {"Fix_Fragile", "SIGABRT"}},
      {FIXTURE_SILENT, {"Fix_Silent stored no result"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const ToolRun r =
        Tool({"check", "--test-filter", "fuzzing", "--timeout", kGenerous, c.fixture});
    ASSERT_EQ(r.status, 1) << Shown(r);
    const std::string marker = "; repeat with: addinhost ";
    const std::size_t at = r.out.find(marker);
    ASSERT_NE(at, std::string::npos) << Shown(r);
    const std::string command =
        r.out.substr(at + marker.size(), r.out.find('\n', at) - at - marker.size());
    // bash parses the printed words, including their quoting, and exec runs them with the built
    // tool's path in place of the name addinhost.
    const std::string script = "exec '" ADDINHOST_TOOL "' " + command;
    const ToolRun again = testing_support::RunTool("/bin/bash", {"-c", script});
    // Status 1, together with each expected text in stderr, shows that the single repeated call
    // reproduces the failure.
    EXPECT_EQ(again.status, 1) << Shown(again);
    for (const std::string& part : c.failure) {
      EXPECT_THAT(again.err, HasSubstr(part)) << Shown(again);
    }
  }
}
#endif

}  // namespace
