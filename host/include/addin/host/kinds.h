// kinds.h - the parameter kinds this host passes, one row each: the code of
// the protocol, the name people read, and how an argument of the kind is
// held and passed. Everything that names, validates or converts a kind reads
// this table; Invoke (invoke.h) turns each row's pointer into a parameter type.
#ifndef ADDIN_HOST_KINDS_H
#define ADDIN_HOST_KINDS_H

#include <cstddef>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "addin/addin.h"

namespace addin::host {

struct Kind {
  ParamKind code;
  const char* name;  // as people read it and as the SQL catalogue shows it
  bool text;         // a NUL-terminated ISO 8859-1 text (char*), else a Number (double*)
};

// clang-format off
inline constexpr Kind kKinds[] = {
    {ParamKind_Number, "Number", false},
    {ParamKind_Text,   "Text",   true},
};
// clang-format on

// The rows stand in the order of their codes, 0 up, so that a code is its
// row's index.
constexpr bool CodesAreIndices() {
  for (std::size_t i = 0; i < std::size(kKinds); ++i) {
    if (kKinds[i].code != i) {
      return false;
    }
  }
  return true;
}
static_assert(CodesAreIndices());

// The row of a code; null for a code this host does not know. Inline and
// constant time: every call looks up each of its kinds.
constexpr const Kind* FindKind(ParamKind code) {
  return code < std::size(kKinds) ? &kKinds[code] : nullptr;
}

constexpr bool IsKnownKind(ParamKind code) { return FindKind(code) != nullptr; }

// Whether every code is known (an empty list is).
bool AllKnownKinds(std::span<const ParamKind> codes);

// The name of a kind: "Number", "Text", or "kind 7" for an unknown code.
std::string KindName(ParamKind code);

// Every known kind as an expectation reads: "0 Number or 1 Text".
std::string KnownKindsText();

// A row's kinds as people read them: "Number(Text, Number)".
std::string Signature(const std::vector<ParamKind>& kinds);

}  // namespace addin::host

#endif  // ADDIN_HOST_KINDS_H
