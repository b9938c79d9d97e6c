// random_checks.h - the checks that call each function on a seeded sample of
// arguments (sampling.h): fuzzing, determinism across processes, and thread
// safety; and the selection, repetition and order of all checks of a
// library, which RunChecks adds over CheckLibrary (check.h).
#ifndef HOST_RANDOM_CHECKS_H
#define HOST_RANDOM_CHECKS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/check.h"
#include "host/findings.h"
#include "host/isolation.h"
#include "host/sampling.h"

namespace addinhost {

// Threads that call a function at once, and passes of each over the sample.
inline constexpr std::uint32_t kCheckThreads = 4;
inline constexpr std::uint32_t kThreadRounds = 2;

// What several threads calling one function at once saw: the first result
// that differs from the single-threaded call of the same arguments.
struct ThreadFinding {
  std::size_t calls = 0;  // calls made from the threads
  bool differs = false;
  std::size_t sample = 0;  // differs: the set of arguments
  std::uint32_t thread = 0;
  CallFinding alone;  // differs: the single-threaded result
  CallFinding found;  // differs: the result in that thread
};

// Whether two calls stored the same bits: the same Number bit for bit, or
// the same Text bytes with the same termination.
bool SameResult(const CallFinding& a, const CallFinding& b);

// One sample of one function, as the checks below report it.
struct SampleInfo {
  std::string library;
  std::string exportName;  // ISO 8859-1
  std::uint64_t seed = 0;  // the seed given to check
  std::uint32_t repeat = 0;
  std::vector<std::vector<Argument>> sample;
};

// Every call of the sample returned and stored a result; calls holds the
// results in sample order, each call twice, or is empty if the probe failed
// after `failedAt` (-1: before any call) with `failure`.
CheckLines CheckFuzzing(const std::string& subject, const SampleInfo& info,
                        const std::vector<CallFinding>& calls, long long failedAt,
                        const std::string& failure);

// Both processes' calls, each twice, stored the same bits for every set.
CheckLines CheckDeterminism(const std::string& subject, const SampleInfo& info,
                            const Isolated<std::vector<CallFinding>>& first,
                            const Isolated<std::vector<CallFinding>>& second);

// The threads' results equal the single-threaded ones.
CheckLines CheckThreadSafety(const std::string& subject, const SampleInfo& info,
                             const Isolated<ThreadFinding>& found);

struct CheckOptions {
  std::uint64_t seed = kDefaultSeed;
  std::uint32_t iterations = kDefaultIterations;
  std::uint32_t repeat = 1;  // above 1, the checks run in an order drawn from seed
  // Whether to run the check of this name (CheckNames); all when empty.
  std::function<bool(const std::string& check)> select;
  // Whether to keep the lines of this subject and check, as a line shows
  // them ("Monate", "fuzzing"); all when empty. The catalogue's checks run
  // whole and their lines are kept or dropped; a function's sampled checks
  // run only where kept.
  std::function<bool(const std::string& subject, const std::string& check)> selectLine;
};

// The name of every check, as its lines show it in their check column.
const std::vector<std::string>& CheckNames();

// The checks of the library that options select, each line to onLine as it
// is done. The catalogue's checks run as one block, in CheckLibrary's order;
// with repeats, that block and each sampled check of each function take
// their places in an order drawn from the seed.
CheckReport RunChecks(const std::string& path, const Isolation& isolation,
                      const CheckOptions& options,
                      const std::function<void(const CheckLine&)>& onLine = {});

}  // namespace addinhost

#endif  // HOST_RANDOM_CHECKS_H
