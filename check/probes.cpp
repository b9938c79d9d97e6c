// probes.cpp - the child's side of the catalogue checks: what a child process
// does to an add-in. It observes and reports; the judges judge. Every buffer
// ends at a guard page; arguments are read-only.
#include "probes.h"

#include <cstdint>
#include <stdexcept>

#include "addin/check/registry.h"
#include "addin/host/arguments.h"
#include "addin/host/catalogue.h"
#include "addin/host/library.h"

namespace addin::check {

namespace {

using host::CatalogueRow;
using isolation::Channel;
using nlohmann::json;

// Every text buffer handed to the add-in has the catalogue's buffer size.
constexpr std::size_t kTextBuffer = host::kCatalogueBufferSize;

CatalogueFindings CatalogueProbe(const host::SharedObject& object, const Channel& channel) {
  CatalogueFindings f;
  // Step receives each catalogue call's name and the buffer size it uses; GetFunctionCount gets 0
  // as it is given no text buffer.
  f.reading = host::ReadCatalogue(object, [&channel](const std::string& s) {
    channel.Step(s, s == "GetFunctionCount" ? 0 : kTextBuffer);
  });
  const host::CatalogueReading& r = f.reading;
  // A catalogue with missing entry points or an implausible count stops here, so the out-of-range
  // rows and the second count keep their defaults.
  if (!r.missing.empty() || r.count > host::kMaxFunctions) {
    return f;
  }
  const host::CatalogueEntryPoints entry = host::ResolveCatalogue(object);
  // Reads the first index past the end and the last index; with count 5 that is rows 5 and 65535,
  // and a count of 65535 makes both the same index, so the second is skipped.
  for (const std::uint32_t index : {std::uint32_t{r.count}, std::uint32_t{0xFFFF}}) {
    if (index > 0xFFFF || (index == 0xFFFF && r.count == 0xFFFF)) {
      continue;
    }
    channel.Step("GetFunctionData(" + std::to_string(index) + ")", kTextBuffer);
    f.outOfRange.push_back(
        host::ReadCatalogueRow(object, entry.data, static_cast<std::uint16_t>(index)));
  }
  // Further GetFunctionCount calls are harmless: same count, same rows.
  channel.Step("GetFunctionCount (again)");
  // Preset before the call, so countAgain afterwards holds what the call stored or this preset
  // value.
  f.countAgain = host::kUnwrittenCount;
  entry.count(&f.countAgain);
  if (!r.rows.empty()) {
    channel.Step("GetFunctionData(0) (again)", kTextBuffer);
    // Rows are compared through their JSON forms, so every serialised field of row 0 must match;
    // with no rows rowZeroSame keeps its default.
    f.rowZeroSame = json(host::ReadCatalogueRow(object, entry.data, 0)) == json(r.rows[0]);
  }
  return f;
}

}  // namespace

// The catalogue of the request's library, read again in this child.
Opened Open(const isolation::Request& request, const Channel& channel) {
  // Only missing entry points make Open throw; the count is not checked here.
  Opened o{host::SharedObject(request.library), {}};
  o.reading = host::ReadCatalogue(
      o.object, [&channel](const std::string& s) { channel.Step(s, kTextBuffer); });
  if (!o.reading.missing.empty()) {
    throw std::runtime_error(host::UnusableCatalogue(request.library, o.reading));
  }
  return o;
}

void ServeCatalogue(const isolation::Request& request, const Channel& channel) {
  const host::SharedObject object(request.library);
  channel.Result(CatalogueProbe(object, channel));
}

void ServeDescriptions(const isolation::Request& request, const Channel& channel) {
  const Opened o = Open(request, channel);
  const auto function = request.payload.at("function").get<std::uint16_t>();
  // The function's own indices, then the first one out of range and the last
  // one; a function out of range has none of its own.
  std::vector<std::uint32_t> indices;
  // Own indices run 0 to paramCount inclusive, below kMaxParams, so paramCount itself is the first
  // out of range: paramCount 2 asks 0, 1, 2, then 65535; a function past the end asks 0, 1 and
  // 65535.
  if (function < o.reading.rows.size()) {
    const std::uint16_t paramCount = o.reading.rows[function].paramCount;
    for (std::uint32_t p = 0; p <= paramCount && p < host::kMaxParams; ++p) {
      indices.push_back(p);
    }
  } else {
    indices = {0, 1};
  }
  // Keeps 65535 from being asked twice when it already ends the list.
  if (indices.back() != 0xFFFF) {
    indices.push_back(0xFFFF);
  }
  const AddinGetParameterDescription describe = host::ResolveCatalogue(o.object).describe;
  std::vector<DescriptionFinding> out;
  for (const std::uint32_t p : indices) {
    const auto param = static_cast<std::uint16_t>(p);
    channel.Step(
        "GetParameterDescription(" + std::to_string(function) + ", " + std::to_string(param) + ")",
        kTextBuffer);
    // Each finding records the index actually asked, truncated to 16 bits, with the texts read.
    out.push_back({param, host::ReadParameter(describe, function, param)});
  }
  channel.Result(out);
}

const CatalogueRow& CallableRow(const host::CatalogueReading& reading, std::uint16_t function) {
  // Throws for a function past the end of the rows or whose export did not resolve, so a caller
  // gets only a row with a non-null entry.
  if (function >= reading.rows.size()) {
    throw std::invalid_argument("no function " + std::to_string(function));
  }
  const CatalogueRow& row = reading.rows[function];
  if (row.entry == nullptr) {
    throw std::invalid_argument("export " + host::Latin1ToUtf8(row.exportName.text) +
                                " does not resolve");
  }
  return row;
}

void ServeCall(const isolation::Request& request, const Channel& channel) {
  const Opened o = Open(request, channel);
  // The payload's "function" converts to the uint16_t parameter through the JSON library.
  const CatalogueRow& row = CallableRow(o.reading, request.payload.at("function"));
  const auto args = isolation::ArgumentsFromJson(request.payload.at("args"));
  channel.Result(host::Call(row.entry, row.kinds, args,
                            channel.Announcing(host::Latin1ToUtf8(row.exportName.text))));
}

// Maps each request name from probes.h to the function that serves it; the isolation layer
// dispatches by these names.
void RegisterRequests() {
  isolation::RegisterHandler(kCatalogueProbe, ServeCatalogue);
  isolation::RegisterHandler(kDescriptionsProbe, ServeDescriptions);
  isolation::RegisterHandler(kCallProbe, ServeCall);
  isolation::RegisterHandler(kSampleProbe, ServeSample);
  isolation::RegisterHandler(kThreadsProbe, ServeThreads);
}

}  // namespace addin::check
