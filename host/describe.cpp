// describe.cpp - Describe: the catalogue with its help texts.
#include "addin/host/describe.h"

#include <utility>

namespace addin::host {

// Calls library.describe once for each entry of f.kinds, in order. Index 0 supplies the function's
// own description, and each later index appends one parameter, so three kinds give two parameters.
// The at() call throws std::out_of_range for an unknown function index.
FunctionDescription Describe(const Library& library, std::uint16_t function,
                             const DescribeStep& step) {
  const Function& f = library.functions().at(function);
  FunctionDescription d{f.exportName, f.displayName, f.kinds, {}, {}};
  for (std::size_t k = 0; k < f.kinds.size(); ++k) {
    const auto p = static_cast<std::uint16_t>(k);
    if (step) {
      // The step callback, if set, is told of each call before it runs.
      step("GetParameterDescription(" + std::to_string(function) + ", " + std::to_string(p) + ")");
    }
    ParameterText t = library.describe(function, p);
    if (p == 0) {
      d.description = std::move(t.description);
    } else {
      d.parameters.push_back({std::move(t.name), std::move(t.description)});
    }
  }
  return d;
}

std::vector<FunctionDescription> Describe(const Library& library, const DescribeStep& step) {
  std::vector<FunctionDescription> all;
  all.reserve(library.functions().size());
  // Entry i of the result describes function i.
  for (std::size_t i = 0; i < library.functions().size(); ++i) {
    all.push_back(Describe(library, static_cast<std::uint16_t>(i), step));
  }
  return all;
}

}  // namespace addin::host
