// kinds.cpp - lookups on the table of kinds.
#include "addin/host/kinds.h"

#include <algorithm>

namespace addin::host {

// An empty span counts as all known: std::all_of is true over no elements.
bool AllKnownKinds(std::span<const ParamKind> codes) {
  return std::all_of(codes.begin(), codes.end(), IsKnownKind);
}

std::string KindName(ParamKind code) {
  const Kind* k = FindKind(code);
  return k != nullptr ? k->name : "kind " + std::to_string(code);
}

std::string KnownKindsText() {
  std::string s;
  for (std::size_t i = 0; i < std::size(kKinds); ++i) {
    // The first entry gets no separator, the last of several gets " or ", and every other one gets
    // ", ".
    s += i == 0 ? "" : i + 1 == std::size(kKinds) ? " or " : ", ";
    s += std::to_string(kKinds[i].code) + " " + kKinds[i].name;
  }
  return s;
}

std::string Signature(const std::vector<ParamKind>& kinds) {
  // kinds must hold at least the result's kind, since kinds[0] is read unchecked.
  std::string s = KindName(kinds[0]) + "(";
  for (std::size_t k = 1; k < kinds.size(); ++k) {
    s += (k > 1 ? ", " : "") + KindName(kinds[k]);
  }
  return s + ")";
}

}  // namespace addin::host
