// catalogue.h - the one reader of an add-in's catalogue, in the host's
// calling order: resolve the three catalogue entry points, GetFunctionCount,
// then GetFunctionData for every index. It records what the add-in did and
// judges nothing; Library (loader.h) and the conformance checks (check.h)
// each judge the same reading.
//
// Every buffer ends at a guard page, so an add-in that overruns one faults at
// once, and is prefilled, so the reading shows what the add-in wrote.
#ifndef ADDIN_HOST_CATALOGUE_H
#define ADDIN_HOST_CATALOGUE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "addin/addin.h"
#include "addin/host/shared_object.h"

namespace addin::host {

// Every catalogue text buffer the host hands out holds this many bytes.
inline constexpr std::size_t kCatalogueBufferSize = ADDIN_CATALOGUE_BUFFER_SIZE;
// Largest function count a catalogue may claim before it counts as implausible.
inline constexpr std::uint16_t kMaxFunctions = 4096;
// Largest paramCount (result included) before it counts as implausible; the
// kinds buffer holds this many bytes.
inline constexpr std::uint16_t kMaxParams = ADDIN_KINDS_BUFFER_SIZE;

// What the host prefills, so that it can see what the add-in left unwritten.
inline constexpr char kUnwrittenText = 'X';
inline constexpr ParamKind kUnwrittenKind = 0xA5;
inline constexpr std::uint16_t kUnwrittenCount = 0xBEEF;

// A text an add-in wrote into a host buffer.
struct ObservedText {
  std::string text;         // ISO 8859-1, up to the NUL or the buffer's end
  bool terminated = false;  // a NUL ended it within the buffer
};

// What GetFunctionData wrote for one index.
struct CatalogueRow {
  std::uint16_t index = 0;
  ObservedText exportName;
  ObservedText displayName;
  std::uint16_t paramCount = 0;          // kUnwrittenCount if not stored
  std::vector<ParamKind> kinds;          // the first min(paramCount, kMaxParams)
  std::vector<std::size_t> kindsBeyond;  // elements written at paramCount and above
  bool resolved = false;                 // exportName names an export
  void* entry = nullptr;                 // that export; never leaves the process
};

// The catalogue as read in the host's order.
struct CatalogueReading {
  std::vector<std::string> missing;  // catalogue entry points that are not exported
  std::uint16_t count = 0;           // what GetFunctionCount stored
  std::vector<CatalogueRow> rows;    // indices 0..count-1; none if count > kMaxFunctions
};

// Called with the name of each call into the add-in before it is made, such
// as "GetFunctionData(3)", so that a caller can tell where a crash happened.
using CatalogueStep = std::function<void(const std::string& step)>;

// The three catalogue entry points of an open library.
struct CatalogueEntryPoints {
  AddinGetFunctionCount count = nullptr;
  AddinGetFunctionData data = nullptr;
  AddinGetParameterDescription describe = nullptr;
};

// Resolves the entry points and walks the catalogue. Throws only if memory
// for the guarded buffers runs out; whatever the add-in does is recorded.
CatalogueReading ReadCatalogue(const SharedObject& object, const CatalogueStep& step = {});

// The resolved catalogue entry points; null where missing.
CatalogueEntryPoints ResolveCatalogue(const SharedObject& object);

// GetFunctionData for one index, any index, into fresh prefilled buffers.
CatalogueRow ReadCatalogueRow(const SharedObject& object, AddinGetFunctionData data,
                              std::uint16_t index);

// What GetParameterDescription wrote for one index pair.
struct ParameterReading {
  ObservedText name;
  ObservedText description;
};
ParameterReading ReadParameter(AddinGetParameterDescription describe, std::uint16_t function,
                               std::uint16_t param);

}  // namespace addin::host

#endif  // ADDIN_HOST_CATALOGUE_H
