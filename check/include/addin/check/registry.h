// registry.h - every check as one row: its name (the check column of its
// lines, what --test-filter matches), a one-line summary, and how it runs.
// The list of checks, the selection, the help and the runner all read the
// one table in registry.cpp; a new check is a row there and its function.
#ifndef ADDIN_CHECK_REGISTRY_H
#define ADDIN_CHECK_REGISTRY_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "addin/check/check.h"
#include "addin/check/findings.h"
#include "addin/check/sampling.h"
#include "addin/isolation/request.h"

namespace addin::check {

// Threads that call a function at once, and passes of each over the sample.
inline constexpr std::uint32_t kCheckThreads = 4;
inline constexpr std::uint32_t kThreadRounds = 2;

// One sample of one function, as the sampled checks report it.
struct SampleInfo {
  std::string library;
  std::string exportName;  // ISO 8859-1
  std::uint64_t seed = 0;  // the seed given to check
  std::uint32_t repeat = 0;
  std::vector<std::vector<host::Argument>> sample;
  // The command line that repeats one call, or "" (CheckOptions::repeatCommand).
  std::function<std::string(const std::vector<host::Argument>& args)> repeatCommand;
};

// Every call of the sample returned and stored a result; calls holds the
// results in sample order, each call twice, or is empty if the probe failed
// after `failedAt` (-1: before any call) with `failure`.
CheckLines CheckFuzzing(const std::string& subject, const SampleInfo& info,
                        const std::vector<host::CallResult>& calls, long long failedAt,
                        const std::string& failure);

// Both processes' calls, each twice, stored the same bits for every set.
CheckLines CheckDeterminism(const std::string& subject, const SampleInfo& info,
                            const Isolated<std::vector<host::CallResult>>& first,
                            const Isolated<std::vector<host::CallResult>>& second);

// The threads' results equal the single-threaded ones.
CheckLines CheckThreadSafety(const std::string& subject, const SampleInfo& info,
                             const Isolated<ThreadFinding>& found);

struct CheckOptions {
  std::uint64_t seed = kDefaultSeed;
  std::uint32_t iterations = kDefaultIterations;
  std::uint32_t repeat = 1;  // above 1, the checks run in an order drawn from seed
  // Whether to run the check of this name (Check::name); all when empty.
  std::function<bool(const std::string& check)> select;
  // Whether to keep the lines of this subject and check, as a line shows
  // them ("Monate", "fuzzing"); all when empty. The catalogue's checks run
  // whole and their lines are kept or dropped; a function's sampled checks
  // run only where kept.
  std::function<bool(const std::string& subject, const std::string& check)> selectLine;
  // The command that repeats a call of a sampled check's failure, as the
  // host's tool writes it; none shown when empty or "".
  std::function<std::string(const std::string& library, const std::string& exportName,
                            const std::vector<host::Argument>& args)>
      repeatCommand;
};

// What a row's function sees. catalogue holds the findings of the catalogue
// probe; row and subject are those of the function at hand (per-function
// stages only).
struct CheckContext {
  const std::string& path;
  const Isolation& isolation;
  const CheckOptions& options;
  const CatalogueFindings& catalogue;
  const host::CatalogueRow* row = nullptr;
  std::string subject;
  std::uint32_t repeat = 0;
  // The sampled stage's probes, shared by its checks of one function and repeat.
  std::map<std::string, isolation::Outcome>* probes = nullptr;
};

using CheckFunction = CheckLines (*)(const CheckContext& context);

struct Check {
  std::string_view name;
  std::string_view summary;  // one line, for the help and --list-tests
  enum class Stage {
    kLibrary,  // once, before the functions' checks
    kEach,     // once per function
    kAfter,    // once, after the functions' checks
    kSampled,  // once per function and repeat, on a drawn sample, in a drawn order
  };
  Stage stage = Stage::kLibrary;
  CheckFunction run = nullptr;
  // kLibrary: a failure here ends the library's checks, as nothing after
  // could read the catalogue.
  bool gate = false;
  // kEach, for checks that also judge the indices out of range once (kAfter).
  CheckFunction after = nullptr;
};

// Every check, in the order their lines appear.
std::span<const Check> Registry();

// The name of every check, in registry order.
std::vector<std::string> RegisteredNames();

// The checks of the library that options select, each line to onLine as it
// is done. The catalogue's checks run as one block, in registry order; with
// repeats, that block and each sampled check of each function take their
// places in an order drawn from the seed.
CheckReport RunChecks(const std::string& path, const Isolation& isolation,
                      const CheckOptions& options,
                      const std::function<void(const CheckLine&)>& onLine = {});

// Registers the requests the checks run in child processes (request.h). A
// program that serves as a child (isolation::ServeIfChild) calls it first.
void RegisterRequests();

}  // namespace addin::check

#endif  // ADDIN_CHECK_REGISTRY_H
