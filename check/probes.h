// probes.h - the requests the checks run in a child process (probes.cpp
// serves them), their payloads and the JSON forms of their findings.
// Private to the checks.
#ifndef ADDIN_CHECK_PROBES_H
#define ADDIN_CHECK_PROBES_H

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "addin/check/findings.h"
#include "addin/host/catalogue.h"
#include "addin/host/shared_object.h"
#include "addin/isolation/request.h"

namespace addin::check {

// The catalogue walk, out-of-range rows and asking again: CatalogueFindings.
inline constexpr const char* kCatalogueProbe = "check: catalogue";
// Every description of payload "function" and out-of-range indices:
// std::vector<DescriptionFinding>.
inline constexpr const char* kDescriptionsProbe = "check: descriptions";
// Function "function" of the raw catalogue called with "args": host::CallResult.
inline constexpr const char* kCallProbe = "check: call";
// Function "function" on DrawSample(kinds, "seed", "iterations"), each call
// twice, backwards with "reverse": std::vector<host::CallResult>.
inline constexpr const char* kSampleProbe = "check: sample";
// The same sample from "threads" threads at once, "rounds" passes each: ThreadFinding.
inline constexpr const char* kThreadsProbe = "check: threads";

// The request's library opened and its catalogue read again in this child;
// throws if the catalogue is unusable.
struct Opened {
  host::SharedObject object;
  host::CatalogueReading reading;
};
Opened Open(const isolation::Request& request, const isolation::Channel& channel);

// The row of function, which must resolve; throws if not.
const host::CatalogueRow& CallableRow(const host::CatalogueReading& reading,
                                      std::uint16_t function);

// Registered by RegisterRequests.
void ServeCatalogue(const isolation::Request& request, const isolation::Channel& channel);
void ServeDescriptions(const isolation::Request& request, const isolation::Channel& channel);
void ServeCall(const isolation::Request& request, const isolation::Channel& channel);
void ServeSample(const isolation::Request& request, const isolation::Channel& channel);
void ServeThreads(const isolation::Request& request, const isolation::Channel& channel);

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(CatalogueFindings, reading, outOfRange, countAgain, rowZeroSame)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(DescriptionFinding, param, texts)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ThreadFinding, calls, differs, sample, thread, alone, found)

}  // namespace addin::check

#endif  // ADDIN_CHECK_PROBES_H
