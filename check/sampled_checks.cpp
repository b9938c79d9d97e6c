// sampled_checks.cpp - fuzzing, determinism and thread safety on seeded
// samples: the judges, and the rows that run their probes.
#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>

#include "addin/check/registry.h"
#include "addin/host/arguments.h"
#include "addin/host/invoke.h"
#include "addin/host/kinds.h"
#include "probes.h"
#include "rows.h"

namespace addin::check {

namespace {

using host::Argument;
using host::CallResult;
using host::NumberText;
using Verdict = CheckLine::Verdict;

// What a child may take per call of a sample beyond the probe's own limit;
// only a hang comes near it.
constexpr std::chrono::milliseconds kPerCallAllowance{2};

// Turns the judge's bool into a pass or fail verdict; skip lines are built directly by the rows
// instead.
CheckLine Line(const std::string& subject, const char* check, bool pass, std::string detail) {
  return {subject, check, pass ? Verdict::kPass : Verdict::kFail, std::move(detail)};
}

// Repeats count from zero but are shown from one, and the first repeat is not marked: seed 7 with
// repeat 0 gives "seed 7", and with repeat 1 gives "seed 7 (repeat 2)".
std::string Seed(const SampleInfo& info) {
  std::string s = "seed " + std::to_string(info.seed);
  if (info.repeat > 0) {
    s += " (repeat " + std::to_string(info.repeat + 1) + ")";
  }
  return s;
}

// Where a set of arguments comes from, the set itself and the command that
// repeats its call.
std::string Arguments(const SampleInfo& info, std::size_t set) {
  // set is a zero-based index into the sample but is shown from one: set 0 of a 50-set sample
  // reads "argument set 1 of 50".
  const std::vector<Argument>& args = info.sample[set];
  std::string s = Seed(info) + ", argument set " + std::to_string(set + 1) + " of " +
                  std::to_string(info.sample.size()) + ": " + ArgumentsText(args);
  if (info.repeatCommand) {
    // An empty command from repeatCommand means the set holds a null argument that the command
    // cannot express, so no repeat command is offered.
    const std::string command = info.repeatCommand(args);
    s += command.empty() ? " (a null argument, which call cannot pass)"
                         : "; repeat with: " + command;
  }
  return s;
}

// Text results are shown with the same escaping as text arguments. Numbers are shown with their
// raw bits, so results that print alike but compare differently can be told apart.
std::string ResultText(const CallResult& c) {
  if (c.textResult) {
    std::string s = ArgumentsText({Argument(c.text.text)});
    // ArgumentsText wraps its one argument in parentheses; dropping the first and last characters
    // leaves only the quoted, escaped text.
    s = s.substr(1, s.size() - 2);
    return c.text.terminated ? s : s + " without a NUL";
  }
  if (!c.stored) {
    return "nothing";
  }
  char bits[32];
  // 16 hex digits of the IEEE bits. For example, 0 shows 0000000000000000 and -0.0 shows
  // 8000000000000000. The 32-byte buffer has room for the digits and the NUL.
  std::snprintf(bits, sizeof bits, "%016" PRIX64, std::bit_cast<std::uint64_t>(c.number));
  return NumberText(c.number) + " (bits " + bits + ")";
}

// Adds kPerCallAllowance for each call. With a 1000 ms limit and 100 calls, the result is 1000 + 2
// * 100 = 1200 ms.
std::chrono::milliseconds SampleLimit(std::chrono::milliseconds limit, std::size_t calls) {
  return limit + kPerCallAllowance * static_cast<long long>(calls);
}

}  // namespace

// A non-empty failure means the probe itself failed. A negative failedAt means no argument set was
// being called, so only the seed can be named. Otherwise the failing set is named together with
// its repeat command.
CheckLines CheckFuzzing(const std::string& subject, const SampleInfo& info,
                        const std::vector<CallResult>& calls, long long failedAt,
                        const std::string& failure) {
  if (!failure.empty()) {
    if (failedAt < 0) {
      return {Line(subject, "fuzzing", false, Seed(info) + ": " + failure)};
    }
    return {Line(subject, "fuzzing", false,
                 failure + "; " + Arguments(info, static_cast<std::size_t>(failedAt)))};
  }
  // calls holds two results per set, the set's first and second call, so i / 2 is the set: call 5
  // belongs to set 2, shown as set 3. Only the first problem found is reported.
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string problem = host::ResultProblem(calls[i]);
    if (!problem.empty()) {
      return {Line(subject, "fuzzing", false, problem + "; " + Arguments(info, i / 2))};
    }
  }
  return {Line(subject, "fuzzing", true,
               std::to_string(info.sample.size()) + " argument sets drawn with " + Seed(info) +
                   ", each called twice: every call returns and stores a result")};
}

// Both runs must have returned results. If either failed, its failure text is the verdict and no
// results are compared.
CheckLines CheckDeterminism(const std::string& subject, const SampleInfo& info,
                            const Isolated<std::vector<CallResult>>& first,
                            const Isolated<std::vector<CallResult>>& second) {
  for (const auto* run : {&first, &second}) {
    if (!*run) {
      return {Line(subject, "determinism", false, Seed(info) + ": " + run->failure)};
    }
  }
  const std::vector<CallResult>& a = *first.value;
  const std::vector<CallResult>& b = *second.value;
  // Stops at whichever run is shorter. For example, with 6 results in a and 4 in b, only sets 0
  // and 1 are compared.
  for (std::size_t i = 0; i < info.sample.size() && 2 * i + 1 < std::min(a.size(), b.size()); ++i) {
    // The first call of the forward run is the reference: each of the other three calls on the
    // same set is compared with it. The first mismatch is reported, naming both calls.
    const CallResult* calls[] = {&a[2 * i], &a[2 * i + 1], &b[2 * i], &b[2 * i + 1]};
    const char* names[] = {"the first call", "the second call in the same process",
                           "the first call in another process",
                           "the second call in another process"};
    for (std::size_t k = 1; k < 4; ++k) {
      if (!host::SameResult(*calls[0], *calls[k])) {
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
  // The probe's failure is reported with the thread count and seed so that the run can be
  // repeated.
  if (!found) {
    return {Line(subject, "thread safety", false,
                 "with " + std::to_string(kCheckThreads) + " threads at once, " + Seed(info) +
                     ": " + found.failure)};
  }
  const ThreadFinding& f = *found.value;
  // f.thread is zero-based and shown from one. f.sample names the set on which that thread's
  // result differed.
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

namespace {

// Whether fuzzing runs on the context's function: the other sampled checks
// leave the calls that fail alone to it.
bool Fuzzed(const CheckContext& c) { return Kept(c.options, c.subject, "fuzzing"); }

// The sample of the context's function and repeat, as the judges show it.
SampleInfo Info(const CheckContext& c) {
  // The sample is drawn from the same derived seed and iteration count that SampleProbe sends to
  // the child, so the sets shown are the ones the child called.
  SampleInfo info{c.path, c.row->exportName.text, c.options.seed, c.repeat, {}, {}};
  info.sample = DrawSample(c.row->kinds, SampleSeed(c.options.seed, c.row->index, c.repeat),
                           c.options.iterations);
  if (c.options.repeatCommand) {
    // The lambda keeps a reference to the context, so the returned info must not outlive c.
    info.repeatCommand = [&c](const std::vector<Argument>& args) {
      return c.options.repeatCommand(c.path, c.row->exportName.text, args);
    };
  }
  return info;
}

// The sampled probe of the context's function and repeat, run once for all
// the checks that judge it: "forward", "backward" or "threads".
const isolation::Outcome& SampleProbe(const CheckContext& c, const std::string& which,
                                      std::chrono::milliseconds limit) {
  // Probes are cached in c.probes under their name. Fuzzing and Determinism both ask for
  // "forward", and only the first request runs it; a later caller's limit is then ignored.
  const auto found = c.probes->find(which);
  if (found != c.probes->end()) {
    return found->second;
  }
  nlohmann::json payload = {{"function", c.row->index},
                            {"seed", SampleSeed(c.options.seed, c.row->index, c.repeat)},
                            {"iterations", c.options.iterations}};
  if (which == "threads") {
    payload["threads"] = kCheckThreads;
    payload["rounds"] = kThreadRounds;
  } else {
    // Only the backward run calls the sets in reverse order. Its results are still stored by set,
    // so they line up with the forward run.
    payload["reverse"] = which == "backward";
  }
  return c.probes
      ->emplace(which, Probe(c, which == "threads" ? kThreadsProbe : kSampleProbe, payload, limit))
      .first->second;
}

std::chrono::milliseconds CallsLimit(const CheckContext& c) {
  // Two calls per set. With 100 iterations, that is 200 calls, or the time limit plus 400 ms.
  return SampleLimit(c.isolation.timeLimit, 2 * std::size_t{c.options.iterations});
}

// The skip line of a sampled check of a function this host cannot call.
CheckLines NotCallable(const CheckContext& c, const char* check) {
  // The first kind is the result's and the rest are arguments', which is why both counts drop one.
  const std::size_t kinds = c.row->kinds.size();
  return {{c.subject, check, Verdict::kSkip,
           "not called: this host passes at most " + std::to_string(host::kMaxInvokeParams - 1) +
               " arguments, the function takes " + std::to_string(kinds - 1)}};
}

// A row that fails these tests gets no sampled line at all. Its argument kinds or its export would
// make the calls meaningless.
bool Sampleable(const CheckContext& c) {
  const host::CatalogueRow& row = *c.row;
  return row.paramCount >= 1 && row.paramCount <= host::kMaxParams &&
         row.kinds.size() == row.paramCount && host::AllKnownKinds(row.kinds) && row.resolved;
}

}  // namespace

CheckLines Fuzzing(const CheckContext& c) {
  if (!Sampleable(c)) {
    return {};  // the catalogue's checks name the fault
  }
  // A function with more kinds than the host can invoke gets a skip line instead of probe calls.
  if (c.row->kinds.size() > host::kMaxInvokeParams) {
    return NotCallable(c, "fuzzing");
  }
  const isolation::Outcome& forward = SampleProbe(c, "forward", CallsLimit(c));
  const Isolated<std::vector<CallResult>> first =
      isolation::ResultOf<std::vector<CallResult>>(forward, CallsLimit(c));
  // On failure, the judge gets an empty result list. forward.step.sample is the set being called
  // when the child failed, or negative when no set was being called.
  return CheckFuzzing(c.subject, Info(c), first ? *first.value : std::vector<CallResult>{},
                      forward.step.sample, first.failure);
}

CheckLines Determinism(const CheckContext& c) {
  if (!Sampleable(c)) {
    return {};
  }
  if (c.row->kinds.size() > host::kMaxInvokeParams) {
    return NotCallable(c, "determinism");
  }
  const isolation::Outcome& forward = SampleProbe(c, "forward", CallsLimit(c));
  const auto first = isolation::ResultOf<std::vector<CallResult>>(forward, CallsLimit(c));
  // If fuzzing is kept, it already reports the failed calls, so this check skips. If fuzzing is
  // not kept, the failure is reported here instead.
  if (!first && Fuzzed(c)) {
    return {{c.subject, "determinism", Verdict::kSkip, "not judged: the calls fail (see fuzzing)"}};
  }
  const auto second = isolation::ResultOf<std::vector<CallResult>>(
      first ? SampleProbe(c, "backward", CallsLimit(c)) : forward, CallsLimit(c));
  return CheckDeterminism(c.subject, Info(c), first, second);
}

CheckLines ThreadSafety(const CheckContext& c) {
  if (!Sampleable(c)) {
    return {};
  }
  if (c.row->kinds.size() > host::kMaxInvokeParams) {
    return NotCallable(c, "thread safety");
  }
  // One single-threaded pass over the sample, plus rounds passes for each thread. With 100
  // iterations, 4 threads and 3 rounds, that is 1300 calls, adding 2600 ms.
  const std::chrono::milliseconds limit =
      SampleLimit(c.isolation.timeLimit,
                  std::size_t{c.options.iterations} * (1 + kCheckThreads * kThreadRounds));
  const isolation::Outcome& outcome = SampleProbe(c, "threads", limit);
  if (!outcome.result && outcome.step.sample >= 0 && Fuzzed(c)) {
    // The single-threaded calls come first; one of them failed.
    return {{c.subject, "thread safety", Verdict::kSkip,
             "not judged: a call fails from a single thread too (see fuzzing)"}};
  }
  // The limit passed to ResultOf is the same one given to the probe.
  return CheckThreadSafety(c.subject, Info(c), isolation::ResultOf<ThreadFinding>(outcome, limit));
}

}  // namespace addin::check
