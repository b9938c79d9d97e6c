// checks_random.cpp - fuzzing, determinism and thread safety on seeded
// samples, and RunChecks: which checks run, how often and in what order.
#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>

#include "host/arguments.h"
#include "host/invoke.h"
#include "host/random_checks.h"
#include "probe.h"

namespace addinhost {

namespace {

using Verdict = CheckLine::Verdict;

// What a child may take per call of a sample beyond the probe's own limit;
// only a hang comes near it.
constexpr std::chrono::milliseconds kPerCallAllowance{2};

// Maps the pass flag to kPass or kFail; kSkip lines are built directly by RunChecks.
CheckLine Line(const std::string& subject, const char* check, bool pass, std::string detail) {
  return {subject, check, pass ? Verdict::kPass : Verdict::kFail, std::move(detail)};
}

std::string Seed(const SampleInfo& info) {
  std::string s = "seed " + std::to_string(info.seed);
  // repeat is 0-based and shown 1-based, and only from the second repetition on. repeat 1 reads
  // "(repeat 2)".
  if (info.repeat > 0) {
    s += " (repeat " + std::to_string(info.repeat + 1) + ")";
  }
  return s;
}

// Where a set of arguments comes from, the set itself and the command that
// repeats its call.
std::string Arguments(const SampleInfo& info, std::size_t set) {
  // set is 0-based and shown 1-based, so set 0 of 50 reads "argument set 1 of 50".
  const std::vector<Argument>& args = info.sample[set];
  std::string s = Seed(info) + ", argument set " + std::to_string(set + 1) + " of " +
                  std::to_string(info.sample.size()) + ": " + ArgumentsText(args);
  // An empty command marks a set that the call command cannot reproduce.
  const std::string command = CallCommand(info.library, info.exportName, args);
  s += command.empty() ? " (a null argument, which call cannot pass)" : "; repeat with: " + command;
  return s;
}

std::string ResultText(const CallFinding& c) {
  if (c.textResult) {
    std::string s = ArgumentsText({Argument(c.text.text)});
    // Drops the first and last characters of ArgumentsText's rendering of the single text.
    s = s.substr(1, s.size() - 2);
    return c.text.terminated ? s : s + " without a NUL";
  }
  if (!c.stored) {
    return "nothing";
  }
  char bits[32];
  // The 16 hex digits expose bits that the decimal form hides, such as NaN payloads or -0 against
  // 0.
  std::snprintf(bits, sizeof bits, "%016" PRIX64, std::bit_cast<std::uint64_t>(c.number));
  return NumberText(c.number) + " (bits " + bits + ")";
}

std::string CallProblem(const CallFinding& c) {
  if (!c.textResult && !c.stored) {
    return "stores no result";
  }
  if (c.textResult && !c.text.terminated) {
    return "leaves its text result without a terminating NUL in " + std::to_string(c.size) +
           " bytes";
  }
  return "";
}

std::chrono::milliseconds SampleLimit(std::chrono::milliseconds limit, std::size_t calls) {
  // Adds kPerCallAllowance per call to the probe's own limit. For example, a limit of 1000 ms and
  // 200 calls give 1000 + 2 × 200 = 1400 ms.
  return limit + kPerCallAllowance * static_cast<long long>(calls);
}

// Selecting any of these names runs the whole CheckLibrary block; lines are filtered afterwards.
const std::vector<std::string> kCatalogueChecks = {
    "catalogue", "entry points", "GetFunctionCount", "counting again", "names",
    "kinds",     "export",       "descriptions",     "null arguments", "hostile numbers",
    "texts",     "calls",        "GetFunctionData"};

}  // namespace

CheckLines CheckFuzzing(const std::string& subject, const SampleInfo& info,
                        const std::vector<CallFinding>& calls, long long failedAt,
                        const std::string& failure) {
  if (!failure.empty()) {
    // A negative failedAt means the failure belongs to no particular argument set, so only the
    // seed is named.
    if (failedAt < 0) {
      return {Line(subject, "fuzzing", false, Seed(info) + ": " + failure)};
    }
    return {Line(subject, "fuzzing", false,
                 failure + "; " + Arguments(info, static_cast<std::size_t>(failedAt)))};
  }
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string problem = CallProblem(calls[i]);
    if (!problem.empty()) {
      // Each set is called twice in a row, so call i belongs to set i / 2. Call 5 falls in set 2,
      // shown as "argument set 3".
      return {Line(subject, "fuzzing", false, problem + "; " + Arguments(info, i / 2))};
    }
  }
  return {Line(subject, "fuzzing", true,
               std::to_string(info.sample.size()) + " argument sets drawn with " + Seed(info) +
                   ", each called twice: every call returns and stores a result")};
}

CheckLines CheckDeterminism(const std::string& subject, const SampleInfo& info,
                            const Isolated<std::vector<CallFinding>>& first,
                            const Isolated<std::vector<CallFinding>>& second) {
  // A run that failed as a whole is reported before any comparison, the first run's failure taking
  // precedence.
  for (const auto* run : {&first, &second}) {
    if (!*run) {
      return {Line(subject, "determinism", false, Seed(info) + ": " + run->failure)};
    }
  }
  const std::vector<CallFinding>& a = *first.value;
  const std::vector<CallFinding>& b = *second.value;
  // The bound on both vectors keeps 2i + 1 within the shorter run, so a short run is compared only
  // as far as it goes.
  for (std::size_t i = 0; i < info.sample.size() && 2 * i + 1 < std::min(a.size(), b.size()); ++i) {
    const CallFinding* calls[] = {&a[2 * i], &a[2 * i + 1], &b[2 * i], &b[2 * i + 1]};
    const char* names[] = {"the first call", "the second call in the same process",
                           "the first call in another process",
                           "the second call in another process"};
    // Each of the other three calls is compared with the first call of the first run through
    // SameResult. The first mismatch ends the check.
    for (std::size_t k = 1; k < 4; ++k) {
      if (!SameResult(*calls[0], *calls[k])) {
        return {Line(subject, "determinism", false,
                     std::string(names[0]) + " stores " + ResultText(*calls[0]) + ", " + names[k] +
                         " " + ResultText(*calls[k]) + "; " + Arguments(info, i))};
      }
    }
  }
  return {Line(subject, "determinism", true,
               std::to_string(info.sample.size()) + " argument sets drawn with " + Seed(info) +
                   ", each called twice in each of two processes (the second going backwards): "
                   "the same bits every time")};
}

CheckLines CheckThreadSafety(const std::string& subject, const SampleInfo& info,
                             const Isolated<ThreadFinding>& found) {
  if (!found) {
    return {Line(subject, "thread safety", false,
                 "with " + std::to_string(kCheckThreads) + " threads at once, " + Seed(info) +
                     ": " + found.failure)};
  }
  const ThreadFinding& f = *found.value;
  if (f.differs) {
    return {Line(subject, "thread safety", false,
                 "thread " + std::to_string(f.thread + 1) + " of " + std::to_string(kCheckThreads) +
                     " calling at once got " + ResultText(f.found) + " where a single thread got " +
                     ResultText(f.alone) + "; " + Arguments(info, f.sample))};
  }
  return {Line(subject, "thread safety", true,
               std::to_string(kCheckThreads) + " threads at once, " + std::to_string(f.calls) +
                   " calls on " + std::to_string(info.sample.size()) +
                   " argument sets drawn with " + Seed(info) +
                   ": every result as in a single thread")};
}

const std::vector<std::string>& CheckNames() {
  // Built once on first use: the catalogue checks, then the three sampled checks.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n = kCatalogueChecks;
    n.insert(n.end(), {"fuzzing", "determinism", "thread safety"});
    return n;
  }();
  return names;
}

CheckReport RunChecks(const std::string& path, const Isolation& isolation,
                      const CheckOptions& options,
                      const std::function<void(const CheckLine&)>& onLine) {
  CheckReport report{path, {}};
  // Without a select filter every check is selected. kept also applies the per-line filter on
  // subject and check.
  auto selected = [&](const std::string& check) {
    return !options.select || options.select(check);
  };
  auto kept = [&](const std::string& subject, const std::string& check) {
    return selected(check) && (!options.selectLine || options.selectLine(subject, check));
  };
  auto add = [&](const CheckLine& l) {
    report.lines.push_back(l);
    if (onLine) {
      onLine(l);
    }
  };
  const bool catalogueChecks =
      std::any_of(kCatalogueChecks.begin(), kCatalogueChecks.end(), selected);
  const bool fuzzing = selected("fuzzing");
  const bool determinism = selected("determinism");
  const bool threads = selected("thread safety");

  // The catalogue, for the functions to sample.
  std::vector<CatalogueRow> rows;
  // The catalogue is read here only when a sampled check needs functions to sample.
  if (fuzzing || determinism || threads) {
    const Isolated<CatalogueFindings> catalogue = FindingsOf<CatalogueFindings>(
        RunProbe({path, ProbeKind::kCatalogue, 0, {}}, isolation), isolation.timeLimit);
    // A catalogue is usable only if it arrived, lacks no entry point and has a count within
    // kMaxFunctions. Otherwise rows stays empty and no sampled unit is built.
    if (catalogue && catalogue.value->reading.missing.empty() &&
        catalogue.value->reading.count <= kMaxFunctions) {
      rows = catalogue.value->reading.rows;
    } else if (!catalogueChecks) {
      add(Line("load", "catalogue", false,
               catalogue ? "the catalogue is unusable (see the catalogue's checks)"
                         : catalogue.failure));
      return report;
    }
  }

  // A unit is the block of catalogue checks (function -1) or the sampled
  // checks of one function (sampled: fuzzing and determinism; else threads).
  struct Unit {
    int function = -1;
    bool sampled = false;
    std::uint32_t repeat = 0;
  };
  std::vector<Unit> units;
  // Runs at least one repetition even when options.repeat is 0. Each repetition adds its own
  // catalogue block and per-function units.
  for (std::uint32_t r = 0; r < std::max(options.repeat, 1U); ++r) {
    if (catalogueChecks) {
      units.push_back({-1, false, r});
    }
    for (const CatalogueRow& row : rows) {
      if (fuzzing || determinism) {
        units.push_back({row.index, true, r});
      }
      if (threads) {
        units.push_back({row.index, false, r});
      }
    }
  }
  if (options.repeat > 1) {
    SampleRandom order(options.seed);
    // Shuffles all units, swapping each position from the end with one drawn by order.Below(i)
    // from options.seed. With one repetition the order stays catalogue block first, then functions
    // in index order.
    for (std::size_t i = units.size(); i > 1; --i) {
      std::swap(units[i - 1], units[order.Below(i)]);
    }
  }

  for (const Unit& unit : units) {
    if (unit.function < 0) {
      CheckLibrary(path, isolation, [&](const CheckLine& l) {
        // A failed load line is kept even when filtered out, so a library that cannot load never
        // passes silently.
        if (kept(l.subject, l.check) || (l.subject == "load" && l.failed())) {
          add(l);
        }
      });
      continue;
    }
    // unit.function is the row's index, which ReadCatalogue assigns in order from 0, so it also
    // gives the row's position.
    const CatalogueRow& row = rows[static_cast<std::size_t>(unit.function)];
    const std::string display = Latin1ToUtf8(row.displayName.text);
    const std::string subject = display.empty() ? "function " + std::to_string(row.index) : display;
    // Mirrors CheckRow's conditions for calling a function, and adds that all paramCount kinds
    // were read.
    const bool kindsValid =
        row.paramCount >= 1 && row.paramCount <= kMaxParams && row.kinds.size() == row.paramCount &&
        std::all_of(row.kinds.begin(), row.kinds.end(),
                    [](ParamKind k) { return k == ParamKind_Number || k == ParamKind_Text; });
    if (!kindsValid || !row.resolved) {
      continue;  // the catalogue's checks name the fault
    }
    const bool fuzzed = fuzzing && kept(subject, "fuzzing");
    const bool determined = determinism && kept(subject, "determinism");
    // A sampled unit needs fuzzing or determinism kept for this subject. A thread unit needs
    // thread safety kept.
    if (unit.sampled ? !fuzzed && !determined : !kept(subject, "thread safety")) {
      continue;
    }
    if (row.kinds.size() > kMaxInvokeParams) {
      const std::string reason =
          "not called: this host passes at most " + std::to_string(kMaxInvokeParams - 1) +
          " arguments, the function takes " + std::to_string(row.kinds.size() - 1);
      for (const char* check : {"fuzzing", "determinism", "thread safety"}) {
        // Each unit reports only its own checks: sampled units fuzzing and determinism, thread
        // units thread safety.
        if (kept(subject, check) && (unit.sampled == (std::string(check) != "thread safety"))) {
          add({subject, check, Verdict::kSkip, reason});
        }
      }
      continue;
    }
    SampleInfo info{path, row.exportName.text, options.seed, unit.repeat, {}};
    // The sample differs per function and per repetition. The request below carries the same seed
    // and iterations that info.sample was drawn from.
    const std::uint64_t seed = SampleSeed(options.seed, row.index, unit.repeat);
    info.sample = DrawSample(row.kinds, seed, options.iterations);
    ProbeRequest request{path, ProbeKind::kSample, row.index, {}};
    request.seed = seed;
    request.iterations = options.iterations;
    if (unit.sampled) {
      Isolation sampling = isolation;
      // Every set is called twice, hence 2 × its size calls in the allowance.
      sampling.timeLimit = SampleLimit(isolation.timeLimit, 2 * info.sample.size());
      const ProbeOutcome forward = RunProbe(request, sampling);
      const Isolated<std::vector<CallFinding>> first =
          FindingsOf<std::vector<CallFinding>>(forward, sampling.timeLimit);
      if (fuzzed) {
        add(CheckFuzzing(subject, info, first ? *first.value : std::vector<CallFinding>{},
                         forward.step.sample, first.failure)[0]);
      }
      // Determinism is skipped only when fuzzing already reports the failure. A failed first run
      // is otherwise passed on again as second, so CheckDeterminism reports its failure instead of
      // running a second probe.
      if (determined && !first && fuzzed) {
        add({subject, "determinism", Verdict::kSkip, "not judged: the calls fail (see fuzzing)"});
      } else if (determined) {
        request.reverse = true;
        const Isolated<std::vector<CallFinding>> second = FindingsOf<std::vector<CallFinding>>(
            first ? RunProbe(request, sampling) : forward, sampling.timeLimit);
        add(CheckDeterminism(subject, info, first, second)[0]);
      }
    } else {
      request.kind = ProbeKind::kThreads;
      request.threads = kCheckThreads;
      request.rounds = kThreadRounds;
      Isolation threaded = isolation;
      threaded.timeLimit = SampleLimit(isolation.timeLimit,
                                       info.sample.size() * (1 + kCheckThreads * kThreadRounds));
      const ProbeOutcome outcome = RunProbe(request, threaded);
      // A failure tied to a set (step.sample ≥ 0) is skipped here only when fuzzing is kept to
      // report it.
      if (!outcome.result && outcome.step.sample >= 0 && fuzzed) {
        // The single-threaded calls come first; one of them failed.
        add({subject, "thread safety", Verdict::kSkip,
             "not judged: a call fails from a single thread too (see fuzzing)"});
        continue;
      }
      add(CheckThreadSafety(subject, info,
                            FindingsOf<ThreadFinding>(outcome, threaded.timeLimit))[0]);
    }
  }
  return report;
}

}  // namespace addinhost
