// findings.h - what the probes of an add-in observe, as plain data: the
// probes (run in a child process) fill these, and the checks (check.h)
// judge them. They cross the process boundary as JSON.
#ifndef ADDIN_CHECK_FINDINGS_H
#define ADDIN_CHECK_FINDINGS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "addin/addin.h"
#include "addin/host/call.h"
#include "addin/host/catalogue.h"

namespace addin::check {

// The catalogue walk, and what a host sees when it asks again.
struct CatalogueFindings {
  host::CatalogueReading reading;
  std::vector<host::CatalogueRow> outOfRange;  // GetFunctionData(count) and (65535)
  std::uint16_t countAgain = 0;                // a second GetFunctionCount
  bool rowZeroSame = true;                     // GetFunctionData(0) answers as before
};

// GetParameterDescription for one parameter index of one function.
struct DescriptionFinding {
  std::uint16_t param = 0;
  host::ParameterReading texts;
};

// What several threads calling one function at once saw: the first result
// that differs from the single-threaded call of the same arguments.
struct ThreadFinding {
  std::size_t calls = 0;  // calls made from the threads
  bool differs = false;
  std::size_t sample = 0;  // differs: the set of arguments
  std::uint32_t thread = 0;
  host::CallResult alone;  // differs: the single-threaded result
  host::CallResult found;  // differs: the result in that thread
};

}  // namespace addin::check

#endif  // ADDIN_CHECK_FINDINGS_H
