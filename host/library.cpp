// library.cpp - Library: load, find, describe, call.
#include "addin/host/library.h"

#include <utility>

#include "addin/host/kinds.h"

namespace addin::host {

namespace {

// ISO 8859-1 lower case: A-Z and À-Þ except × (0xD7) map 0x20 up.
unsigned char FoldCase(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  // Only single bytes shift, by 0x20: 0xC4 (Ä) becomes 0xE4 (ä), while 0xD7 (×), 0xDF (ß) and
  // bytes already lower stay as they are.
  const bool upper = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
  return upper ? static_cast<unsigned char>(c + 0x20) : c;
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // The four-iterator std::equal makes names of different lengths unequal before any byte is
  // compared.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

std::string UnusableCatalogue(const std::string& path, const CatalogueReading& reading) {
  // Checks run in a fixed order and the first failure is the whole message: a missing entry point,
  // then the count, then each row's parameter count, kinds and export, row by row.
  if (!reading.missing.empty()) {
    return path + ": not an add-in: catalogue entry point " + reading.missing[0] + " is missing";
  }
  if (reading.count > kMaxFunctions) {
    return path + ": implausible function count " + std::to_string(reading.count) + " (at most " +
           std::to_string(kMaxFunctions) + " expected)";
  }
  for (const CatalogueRow& row : reading.rows) {
    const std::string where = path + ": function " + std::to_string(row.index);
    // paramCount includes the result, so zero means a row with no result kind.
    if (row.paramCount == 0 || row.paramCount > kMaxParams) {
      return where + ": implausible parameter count " + std::to_string(row.paramCount) + " (1 to " +
             std::to_string(kMaxParams) + " expected)";
    }
    for (std::size_t k = 0; k < row.kinds.size(); ++k) {
      if (!IsKnownKind(row.kinds[k])) {
        return where + " (" + row.exportName.text + "): parameter " + std::to_string(k) +
               " has unknown kind " + std::to_string(row.kinds[k]) + " (" + KnownKindsText() +
               " expected)";
      }
    }
    if (!row.resolved) {
      return where + ": listed export " + row.exportName.text + " is missing";
    }
  }
  return "";
}

// object_ is built from path_ after the move, which holds only while path_ is declared before
// object_.
Library::Library(std::string path) : path_(std::move(path)), object_(path_) {
  const CatalogueReading reading = ReadCatalogue(object_);
  if (std::string unusable = UnusableCatalogue(path_, reading); !unusable.empty()) {
    throw LoadError(unusable);
  }
  // Entry points are resolved only after the reading has passed, so a refused library throws
  // before any of them is set.
  const CatalogueEntryPoints entry = ResolveCatalogue(object_);
  getFunctionCount_ = entry.count;
  getFunctionData_ = entry.data;
  getParameterDescription_ = entry.describe;
  // Rows keep catalogue order, so a Function's position here is the index describe expects.
  for (const CatalogueRow& row : reading.rows) {
    functions_.push_back({row.exportName.text, row.displayName.text, row.kinds, row.entry});
  }
}

const Function* Library::find(std::string_view name) const {
  // A negative index from FindFunction means no match.
  const int i = FindFunction(functions_, name);
  return i < 0 ? nullptr : &functions_[static_cast<std::size_t>(i)];
}

ParameterText Library::describe(std::uint16_t functionIndex, std::uint16_t paramIndex) const {
  ParameterReading p = ReadParameter(getParameterDescription_, functionIndex, paramIndex);
  return {std::move(p.name.text), std::move(p.description.text)};
}

Result Library::call(const Function& f, const std::vector<Argument>& args) const {
  CallResult r;
  try {
    r = Call(f.entry, f.kinds, args);
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument(f.exportName + ": " + e.what());
  }
  if (const std::string problem = ResultProblem(r); !problem.empty()) {
    throw CallError(f.exportName + " " + problem);
  }
  if (r.textResult) {
    return std::move(r.text.text);
  }
  return r.number;
}

}  // namespace addin::host
