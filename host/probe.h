// probe.h - one probe of an add-in: a request the child process runs, and
// the messages it sends back. Private to the host library.
//
// A probe is plain data, so that a platform without fork can start a child
// process of its own, hand it the request and read its messages back: one
// JSON document per line, {"step": ...} before each call into the add-in,
// then {"result": ...} or {"error": ...}.
#ifndef HOST_PROBE_H
#define HOST_PROBE_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/findings.h"
#include "host/isolation.h"
#include "host/loader.h"

namespace addinhost {

struct ThreadFinding;  // random_checks.h

enum class ProbeKind {
  kCatalogue,     // CatalogueFindings: the walk, out-of-range rows, asking again
  kDescriptions,  // std::vector<DescriptionFinding> of `function` and out-of-range indices
  kCall,          // CallFinding: `function` with `args`
  kList,          // std::vector<ListedFunction>: a Library's catalogue, described
  kSample,        // std::vector<CallFinding>: `function` on a drawn sample, each call twice
  kThreads,       // ThreadFinding: `function` on a drawn sample from several threads at once
};

struct ProbeRequest {
  std::string library;
  ProbeKind kind = ProbeKind::kCatalogue;
  std::uint16_t function = 0;
  std::vector<Argument> args;
  // kSample and kThreads: the sample is DrawSample(kinds, seed, iterations).
  std::uint64_t seed = 0;
  std::uint32_t iterations = 0;
  bool reverse = false;       // kSample: the sample from its last set to its first
  std::uint32_t threads = 0;  // kThreads: threads that call at once
  std::uint32_t rounds = 0;   // kThreads: passes of each thread over the sample
};

// Where the child was when it ended: a call into the add-in, and the bytes
// of the text buffer that call writes into (0 for none).
struct ProbeStep {
  std::string name = "loading";
  std::size_t buffer = 0;
  long long sample = -1;  // the set of a drawn sample being called, or -1
};

struct ProbeOutcome {
  enum class End { kFinished, kCrashed, kExited, kTimedOut };
  End end = End::kFinished;
  std::string crash;  // kCrashed: "SIGSEGV", "access violation (0xC0000005)"
  int exitCode = 0;   // kExited: the status the process ended with
  ProbeStep step;     // the last step the child announced
  std::string error;  // an error the child reported
  std::optional<nlohmann::json> result;
};

using ProbeSend = std::function<void(const nlohmann::json& message)>;

// Runs the probe in the calling process; an exception becomes {"error": ...}.
void ExecuteProbe(const ProbeRequest& request, const ProbeSend& send);

// kSample and kThreads, on the catalogue the child has read.
void ExecuteSampleProbe(const ProbeRequest& request, const CatalogueReading& reading,
                        const ProbeSend& send);

// One call of a function with guarded buffers, announced through send.
CallFinding CallRow(const CatalogueRow& row, const std::vector<Argument>& values,
                    const ProbeSend& send);

// Runs the probe isolated as isolation says.
ProbeOutcome RunProbe(const ProbeRequest& request, const Isolation& isolation);

// What went wrong, as a phrase: "crashed in Fix_Double (SIGSEGV)", with a
// hint when a crash looks like a buffer overrun; "" if the probe finished
// with a result.
std::string ProbeFailure(const ProbeOutcome& outcome, std::chrono::milliseconds limit);

// The probe's findings, or the reason there are none.
template <class T>
Isolated<T> FindingsOf(const ProbeOutcome& outcome, std::chrono::milliseconds limit) {
  if (outcome.result) {
    return {outcome.result->get<T>(), {}};
  }
  return {std::nullopt, ProbeFailure(outcome, limit)};
}

// JSON forms of the findings and requests; texts cross as UTF-8, numbers as
// their bits, so that every value survives unchanged.
void to_json(nlohmann::json& j, const ObservedText& t);
void from_json(const nlohmann::json& j, ObservedText& t);
void to_json(nlohmann::json& j, const CallFinding& c);
void from_json(const nlohmann::json& j, CallFinding& c);
void to_json(nlohmann::json& j, const ListedParameter& p);
void from_json(const nlohmann::json& j, ListedParameter& p);
void to_json(nlohmann::json& j, const ListedFunction& f);
void from_json(const nlohmann::json& j, ListedFunction& f);
void to_json(nlohmann::json& j, const ThreadFinding& t);
void from_json(const nlohmann::json& j, ThreadFinding& t);
void to_json(nlohmann::json& j, const ProbeRequest& r);
void from_json(const nlohmann::json& j, ProbeRequest& r);
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(CatalogueRow, index, exportName, displayName, paramCount, kinds,
                                   kindsBeyond, resolved)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(CatalogueReading, missing, count, rows)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(CatalogueFindings, reading, outOfRange, countAgain, rowZeroSame)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ParameterReading, name, description)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(DescriptionFinding, param, texts)

}  // namespace addinhost

#endif  // HOST_PROBE_H
