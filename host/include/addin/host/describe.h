// describe.h - an add-in's catalogue as a host shows it: every function with
// its names, kinds and help texts, read once. The tool lists it, the SQL
// extension serves it as a table, isolation carries it between processes.
#ifndef ADDIN_HOST_DESCRIBE_H
#define ADDIN_HOST_DESCRIBE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "addin/addin.h"
#include "addin/host/library.h"

namespace addin::host {

struct ParameterDescription {
  std::string name;         // ISO 8859-1
  std::string description;  // ISO 8859-1
};

struct FunctionDescription {
  std::string exportName;                        // ISO 8859-1
  std::string displayName;                       // ISO 8859-1
  std::vector<ParamKind> kinds;                  // kinds[0] is the result
  std::string description;                       // ISO 8859-1: the function's own help text
  std::vector<ParameterDescription> parameters;  // parameter 1 first
};

// Called with the name of each call into the add-in before it is made, such
// as "GetParameterDescription(3, 1)", so that a caller can tell where a crash
// happened.
using DescribeStep = std::function<void(const std::string& step)>;

// One function of the library, help texts included.
FunctionDescription Describe(const Library& library, std::uint16_t function,
                             const DescribeStep& step = {});

// Every function of the library, in catalogue order.
std::vector<FunctionDescription> Describe(const Library& library, const DescribeStep& step = {});

}  // namespace addin::host

#endif  // ADDIN_HOST_DESCRIBE_H
