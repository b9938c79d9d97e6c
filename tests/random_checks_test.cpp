// The sampled checks (fuzzing, determinism, thread safety) and the selection
// of checks, run in this process against the real add-ins and fixtures whose
// faults only calls on many drawn arguments show.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "addin/check/registry.h"
#include "addin/check/sampling.h"
#include "addinhost/call_command.h"

namespace {

using addin::check::CheckLine;
using addin::check::CheckOptions;
using addin::check::CheckReport;
using addin::host::Argument;
using testing::HasSubstr;
using namespace std::chrono_literals;

// Generous: an add-in under a sanitizer or Wine on a loaded machine is slow.
constexpr std::chrono::milliseconds kGenerous = 60s;

// The names of the three sampled checks; Sampled selects exactly these.
const std::set<std::string> kSampled = {"fuzzing", "determinism", "thread safety"};

// With the default seed, the FAIL lines matched below show it as seed 20261213.
CheckOptions Sampled(std::uint64_t seed = addin::check::kDefaultSeed) {
  CheckOptions o;
  o.seed = seed;
  o.select = [](const std::string& check) { return kSampled.count(check) > 0; };
  return o;
}

// As the tool runs them: a failure shows the tool's command that repeats it.
CheckReport Checks(const char* library, CheckOptions options, bool inProcess = false) {
  // Setting repeatCommand is what makes failure lines end with "repeat with: addinhost call".
  options.repeatCommand = addinhost::CallCommand;
  // Passes the generous limit and the in-process flag; the third member is left empty.
  return addin::check::RunChecks(library, {kGenerous, inProcess, {}}, options);
}

// One line per check line, each ending in a newline; the result serves both as failure message and
// as the text the substring and regex checks search.
std::string Text(const CheckReport& r) {
  std::string s;
  for (const CheckLine& l : r.lines) {
    s += l.Text() + "\n";
  }
  return s;
}

// Checks that failed on several subjects appear only once in the set.
std::set<std::string> Failed(const CheckReport& r) {
  std::set<std::string> checks;
  for (const CheckLine& l : r.lines) {
    if (l.failed()) {
      checks.insert(l.check);
    }
  }
  return checks;
}

TEST(Sampling, GeneratorIsSplitMix64) {
  // The first outputs of SplitMix64 from state 0, as published with it.
  addin::check::SampleRandom r(0);
  EXPECT_EQ(r.Next(), 0xE220A8397B1DCDAFU);
  EXPECT_EQ(r.Next(), 0x6E789E6AA1B965F4U);
  EXPECT_EQ(r.Next(), 0x06C45D188009454FU);
}

// The first comparison checks a single set, number 7; the ones after it compare all 300 sets for
// seeds 42 and 43.
TEST(Sampling, TheSeedAloneDecidesTheSample) {
  // Three kinds give two arguments per set, as the size check in the next test asserts, so the
  // first kind draws no argument.
  const std::vector<ParamKind> kinds = {ParamKind_Number, ParamKind_Number, ParamKind_Text};
  const auto a = addin::check::DrawSample(kinds, 42, 300);
  EXPECT_EQ(addin::check::ArgumentsText(a[7]),
            addin::check::ArgumentsText(addin::check::DrawSample(kinds, 42, 300)[7]));
  std::string all;
  std::string other;
  for (std::size_t i = 0; i < a.size(); ++i) {
    all += addin::check::ArgumentsText(a[i]);
    other += addin::check::ArgumentsText(addin::check::DrawSample(kinds, 43, 300)[i]);
  }
  EXPECT_EQ(all, [&] {
    std::string again;
    for (const auto& args : addin::check::DrawSample(kinds, 42, 300)) {
      again += addin::check::ArgumentsText(args);
    }
    return again;
  }());
  EXPECT_NE(all, other);
}

TEST(Sampling, DrawsTheWholeMix) {
  const auto sample =
      addin::check::DrawSample({ParamKind_Number, ParamKind_Number, ParamKind_Text}, 7, 4000);
  // seen counts the draws in each class of special value, and bytes collects every byte that
  // appears in drawn texts.
  std::map<std::string, int> seen;
  std::set<unsigned char> bytes;
  for (const std::vector<Argument>& args : sample) {
    ASSERT_EQ(args.size(), 2U);
    for (const Argument& a : args) {
      if (std::holds_alternative<std::monostate>(a)) {
        ++seen["null"];
      } else if (const auto* d = std::get_if<double>(&a)) {
        const double x = *d;
        const double two31 = 2147483648.0;
        seen["NaN"] += std::isnan(x) ? 1 : 0;
        seen["+inf"] += x == std::numeric_limits<double>::infinity() ? 1 : 0;
        seen["-inf"] += x == -std::numeric_limits<double>::infinity() ? 1 : 0;
        seen["+subnormal"] += std::fpclassify(x) == FP_SUBNORMAL && x > 0 ? 1 : 0;
        seen["-subnormal"] += std::fpclassify(x) == FP_SUBNORMAL && x < 0 ? 1 : 0;
        seen["2^31-1"] += x == two31 - 1 ? 1 : 0;
        seen["2^31"] += x == two31 ? 1 : 0;
        seen["-2^31-1"] += x == -two31 - 1 ? 1 : 0;
        seen["huge"] += std::isfinite(x) && std::fabs(x) >= 1e300 ? 1 : 0;
        // serial counts whole numbers from 1 to 2958465 and fraction counts non-integers strictly
        // between 0 and 2958466.
        seen["serial"] += x >= 1 && x <= 2958465 && x == std::floor(x) ? 1 : 0;
        seen["fraction"] += x > 0 && x < 2958466 && x != std::floor(x) ? 1 : 0;
      } else {
        const std::string& t = std::get<std::string>(a);
        EXPECT_LE(t.size(), addin::check::kMaxSampleText);
        EXPECT_EQ(t.find('\0'), std::string::npos);
        seen["empty"] += t.empty() ? 1 : 0;
        seen["1000 bytes"] += t.size() == 1000 ? 1 : 0;
        bytes.insert(t.begin(), t.end());
      }
    }
  }
  for (const char* kind :
       {"null", "NaN", "+inf", "-inf", "+subnormal", "-subnormal", "2^31-1", "2^31", "-2^31-1",
        "huge", "serial", "fraction", "empty", "1000 bytes"}) {
    EXPECT_GT(seen[kind], 0) << kind;
  }
  // Together with the no-NUL check above, 255 distinct bytes means every byte value except 0 was
  // drawn.
  EXPECT_EQ(bytes.size(), 255U) << "every byte value but NUL";
}

TEST(SampledChecks, ConformingAddinsPass) {
  for (const char* library : {CHRONAL_LIBRARY, HALFTURN_LIBRARY, FIXTURE_GOOD}) {
    SCOPED_TRACE(library);
    const CheckReport r = Checks(library, Sampled());
    EXPECT_EQ(r.Failures(), 0U) << Text(r);
    EXPECT_FALSE(r.lines.empty());
    // With three checks selected, the line count is expected to be a multiple of three.
    EXPECT_EQ(r.lines.size() % 3, 0U) << Text(r);
  }
  EXPECT_THAT(Text(Checks(FIXTURE_GOOD, Sampled())),
              HasSubstr("PASS  Summe / thread safety: 4 threads at once, 1600 calls on 200 "
                        "argument sets drawn with seed 20261213: every result as in a single "
                        "thread\n"));
}

// Each fixture keeps the catalogue and survives the fixed hostile values;
// only the sampled check aimed at its fault fails, and names it.
TEST(SampledChecks, EachFixtureFailsTheCheckOfItsFault) {
  struct Case {
    const char* fixture;
    std::set<std::string> failing;
    // Matched with regex_search, so one matching line anywhere in the report is enough.
    std::string line;  // a regular expression for one FAIL line
  };
  const Case cases[] = {
      {FIXTURE_COUNTER,
       {"determinism", "thread safety"},
       "FAIL  Zähler / determinism: the first call stores .*, the second call in the same "
       "process .*; seed 20261213, argument set [0-9]+ of 200: \\("},
      {FIXTURE_STATIC_BUFFER,
       {"thread safety"},
       "FAIL  Spiegel / thread safety: thread [1-4] of 4 calling at once got .* where a single "
       "thread got .*; seed 20261213, argument set [0-9]+ of 200: \\("},
      {FIXTURE_FRAGILE,
       {"fuzzing"},
       "FAIL  Heikel / fuzzing: (crashed in Fix_Fragile|Fix_Fragile ended the process).*; seed "
       "20261213, argument set [0-9]+ of 200: \\(\".*\"\\); repeat with: addinhost call "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    // CheckOptions{} runs every check, yet only the listed sampled checks may fail, so each
    // fixture passes the catalogue and fixed-value checks.
    const CheckReport r = Checks(c.fixture, CheckOptions{});
    EXPECT_EQ(Failed(r), c.failing) << Text(r);
    EXPECT_TRUE(std::regex_search(Text(r), std::regex(c.line))) << Text(r);
  }
}

// The failure shows exactly the arguments that the seed draws and on which
// the fixture fails: the first text holding the byte 0x9C. One fixture
// aborts there, the other returns without storing a result.
TEST(SampledChecks, FuzzingNamesTheDrawnArgumentsThatFail) {
  for (const std::uint64_t seed : {addin::check::kDefaultSeed, std::uint64_t{1}}) {
    SCOPED_TRACE(seed);
    // The test relies on SampleSeed(seed, 0, 0) giving the same 200 sets that the fuzzing check
    // draws for these one-function fixtures.
    const auto sample = addin::check::DrawSample({ParamKind_Number, ParamKind_Text},
                                                 addin::check::SampleSeed(seed, 0, 0), 200);
    std::size_t first = sample.size();
    // The condition on first stops the loop at the first match.
    for (std::size_t i = 0; i < sample.size() && first == sample.size(); ++i) {
      const auto* text = std::get_if<std::string>(&sample[i][0]);
      if (text != nullptr && text->find('\x9C') != std::string::npos) {
        first = i;
      }
    }
    ASSERT_LT(first, sample.size()) << "the sample must hold a text that fails the fixtures";
    const std::pair<const char*, const char*> fixtures[] = {
        {FIXTURE_FRAGILE, "FAIL  Heikel / fuzzing: "},
        {FIXTURE_SILENT, "FAIL  Stumm / fuzzing: stores no result"}};
    for (const auto& [fixture, failure] : fixtures) {
      SCOPED_TRACE(fixture);
      const CheckReport r = Checks(fixture, Sampled(seed));
      EXPECT_THAT(Text(r), HasSubstr(failure));
      // Argument sets are counted from 1, so index first + 1 is shown; index 0 appears as
      // "argument set 1 of 200".
      EXPECT_THAT(Text(r), HasSubstr("; seed " + std::to_string(seed) + ", argument set " +
                                     std::to_string(first + 1) +
                                     " of 200: " + addin::check::ArgumentsText(sample[first]) +
                                     "; repeat with: "));
      // Determinism and thread safety have nothing to judge when calls fail alone.
      EXPECT_EQ(Failed(r), std::set<std::string>{"fuzzing"}) << Text(r);
    }
  }
}

// The third argument runs the checks in this process; the good fixture still passes, and the
// static-buffer fixture still fails thread safety.
TEST(SampledChecks, InProcessForADebugger) {
  EXPECT_EQ(Checks(FIXTURE_GOOD, Sampled(), true).Failures(), 0U);
  CheckOptions threads;
  threads.select = [](const std::string& check) { return check == "thread safety"; };
  EXPECT_EQ(Failed(Checks(FIXTURE_STATIC_BUFFER, threads, true)),
            std::set<std::string>{"thread safety"});
}

TEST(CheckSelection, EveryLineBelongsToANamedCheck) {
  const std::vector<std::string> names = addin::check::RegisteredNames();
  const std::set<std::string> known(names.begin(), names.end());
  // Equal sizes mean no check name is registered twice.
  EXPECT_EQ(known.size(), names.size());
  for (const char* library : {CHRONAL_LIBRARY, FIXTURE_NULL_CRASH, FIXTURE_MANY_PARAMS}) {
    for (const CheckLine& l : Checks(library, CheckOptions{}).lines) {
      EXPECT_EQ(known.count(l.check), 1U) << library << ": " << l.subject << " / " << l.check;
    }
  }
}

TEST(CheckSelection, RunsWhatIsSelected) {
  CheckOptions o;
  o.select = [](const std::string& check) { return check == "determinism"; };
  const CheckReport r = Checks(CHRONAL_LIBRARY, o);
  // Seven lines, one for each of the chronal library's seven catalogued functions, all from the
  // determinism check.
  EXPECT_EQ(r.lines.size(), 7U) << Text(r);
  for (const CheckLine& l : r.lines) {
    EXPECT_EQ(l.check, "determinism");
  }
}

// Repeats run every check again with fresh samples, in an order drawn from
// the seed: the same order for the same seed.
TEST(CheckSelection, RepeatsInAnOrderDrawnFromTheSeed) {
  CheckOptions o;
  o.repeat = 3;
  o.select = [](const std::string& check) { return check == "names" || check == "fuzzing"; };
  const CheckReport a = Checks(FIXTURE_GOOD, o);
  // Three repeats of two checks, each repeat giving six lines.
  ASSERT_EQ(a.lines.size(), 3U * 6U) << Text(a);
  // A second run with the same seed must print the same text, order included.
  EXPECT_EQ(Text(a), Text(Checks(FIXTURE_GOOD, o)));
  std::map<std::string, int> times;
  for (const CheckLine& l : a.lines) {
    ++times[l.subject + " / " + l.check];
  }
  for (const auto& [check, n] : times) {
    EXPECT_EQ(n, 3) << check;
  }
  EXPECT_THAT(Text(a), HasSubstr("(repeat 3)"));
  // Not in the order of a plain run, where the catalogue's checks come first.
  EXPECT_NE(a.lines[0].check + a.lines[1].check + a.lines[2].check, "namesnamesnames") << Text(a);
}

}  // namespace
