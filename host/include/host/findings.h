// findings.h - what the probes of an add-in observe, as plain data: the
// probes (run in a child process) fill these, and the conformance checks
// (check.h) judge them. They cross the process boundary as JSON.
#ifndef HOST_FINDINGS_H
#define HOST_FINDINGS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "addin/addin.h"
#include "host/catalogue.h"

namespace addinhost {

// The catalogue walk, and what a host sees when it asks again.
struct CatalogueFindings {
  CatalogueReading reading;
  std::vector<CatalogueRow> outOfRange;  // GetFunctionData(count) and (65535)
  std::uint16_t countAgain = 0;          // a second GetFunctionCount
  bool rowZeroSame = true;               // GetFunctionData(0) answers as before
};

// GetParameterDescription for one parameter index of one function.
struct DescriptionFinding {
  std::uint16_t param = 0;
  ParameterReading texts;
};

// One call of a function with guarded, read-only arguments.
struct CallFinding {
  bool textResult = false;
  ObservedText text;     // a Text result
  std::size_t size = 0;  // bytes of the Text result's buffer
  bool stored = false;   // a Number result was written
  double number = 0;     // a Number result, bit for bit
};

// One function of a usable library, as a host lists it.
struct ListedParameter {
  std::string name;         // ISO 8859-1
  std::string description;  // ISO 8859-1
};
struct ListedFunction {
  std::string exportName;   // ISO 8859-1
  std::string displayName;  // ISO 8859-1
  std::vector<ParamKind> kinds;
  std::string description;                  // ISO 8859-1
  std::vector<ListedParameter> parameters;  // parameter 1 first
};

}  // namespace addinhost

#endif  // HOST_FINDINGS_H
