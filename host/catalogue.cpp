// catalogue.cpp - ReadCatalogue: the catalogue walk with guarded, prefilled buffers.
#include "addin/host/catalogue.h"

#include <algorithm>
#include <cstring>

#include "addin/host/guarded_buffer.h"
#include "addin/host/invoke.h"

namespace addin::host {

namespace {

// Every text buffer the add-in receives is kCatalogueBufferSize bytes, guarded, and prefilled with
// kUnwrittenText. Bytes the add-in leaves alone therefore hold a known value rather than whatever
// the allocation held.
GuardedBuffer TextBuffer() {
  GuardedBuffer b(kCatalogueBufferSize);
  std::memset(b.data(), kUnwrittenText, b.size());
  return b;
}

// The text runs up to the first NUL within the buffer. If no NUL lies within size bytes, the whole
// buffer becomes the text and terminated is false. For example, "abc" followed by a NUL gives n 3
// and terminated true.
ObservedText Observed(const GuardedBuffer& b) {
  const std::size_t n = strnlen(b.data(), b.size());
  return {std::string(b.data(), n), n < b.size()};
}

}  // namespace

CatalogueEntryPoints ResolveCatalogue(const SharedObject& object) {
  return {EntryPoint<AddinGetFunctionCount>(object.symbol("GetFunctionCount")),
          EntryPoint<AddinGetFunctionData>(object.symbol("GetFunctionData")),
          EntryPoint<AddinGetParameterDescription>(object.symbol("GetParameterDescription"))};
}

// Makes one GetFunctionData call. paramCount starts as kUnwrittenCount and every kind starts as
// kUnwrittenKind, so values the add-in never stores stay recognisable.
CatalogueRow ReadCatalogueRow(const SharedObject& object, AddinGetFunctionData data,
                              std::uint16_t index) {
  GuardedBuffer exportName = TextBuffer();
  GuardedBuffer displayName = TextBuffer();
  GuardedBuffer kindBuffer(kMaxParams);
  auto* kinds = reinterpret_cast<ParamKind*>(kindBuffer.data());  // NOLINT: bytes either way
  std::memset(kinds, kUnwrittenKind, kMaxParams);
  CatalogueRow row;
  row.index = index;
  row.paramCount = kUnwrittenCount;
  data(&index, exportName.data(), &row.paramCount, kinds, displayName.data());
  // A paramCount above kMaxParams is clamped, so at most the kMaxParams bytes of the buffer are
  // copied and nothing past it is read.
  const std::size_t used = std::min<std::size_t>(row.paramCount, kMaxParams);
  row.kinds.assign(kinds, kinds + used);
  // Any element at or past the declared count that no longer holds the marker was written beyond
  // paramCount. Its index is recorded in kindsBeyond.
  for (std::size_t k = used; k < kMaxParams; ++k) {
    if (kinds[k] != kUnwrittenKind) {
      row.kindsBeyond.push_back(k);
    }
  }
  row.exportName = Observed(exportName);
  row.displayName = Observed(displayName);
  // The name is looked up as far as its first NUL, and resolved records whether that lookup found
  // a symbol.
  row.entry = object.symbol(row.exportName.text.c_str());
  row.resolved = row.entry != nullptr;
  return row;
}

// If any of the three entry points is missing, the reading holds only their names, and no add-in
// code runs.
CatalogueReading ReadCatalogue(const SharedObject& object, const CatalogueStep& step) {
  CatalogueReading reading;
  const CatalogueEntryPoints entry = ResolveCatalogue(object);
  if (entry.count == nullptr) {
    reading.missing.emplace_back("GetFunctionCount");
  }
  if (entry.data == nullptr) {
    reading.missing.emplace_back("GetFunctionData");
  }
  if (entry.describe == nullptr) {
    reading.missing.emplace_back("GetParameterDescription");
  }
  if (!reading.missing.empty()) {
    return reading;
  }
  // step announces each call before it is made, so a caller can name the call that was in progress
  // if it never returns.
  if (step) {
    step("GetFunctionCount");
  }
  reading.count = kUnwrittenCount;
  entry.count(&reading.count);
  // A count above kMaxFunctions yields no rows, so no rows are read for an implausible count.
  if (reading.count > kMaxFunctions) {
    return reading;
  }
  for (std::uint16_t i = 0; i < reading.count; ++i) {
    if (step) {
      step("GetFunctionData(" + std::to_string(i) + ")");
    }
    reading.rows.push_back(ReadCatalogueRow(object, entry.data, i));
  }
  return reading;
}

// function and param are passed by address. Both output buffers are guarded and prefilled like the
// catalogue's.
ParameterReading ReadParameter(AddinGetParameterDescription describe, std::uint16_t function,
                               std::uint16_t param) {
  GuardedBuffer name = TextBuffer();
  GuardedBuffer description = TextBuffer();
  describe(&function, &param, name.data(), description.data());
  return {Observed(name), Observed(description)};
}

}  // namespace addin::host
