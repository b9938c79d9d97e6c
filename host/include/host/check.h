// check.h - the conformance checks: whether an add-in keeps the protocol, as
// check lines. CheckLibrary runs the probes, each isolated (isolation.h), and
// hands their findings (findings.h) to one function per check; those
// functions judge findings only, and are usable on findings of any source.
#ifndef HOST_CHECK_H
#define HOST_CHECK_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "host/findings.h"
#include "host/isolation.h"

namespace addinhost {

struct CheckLine {
  enum class Verdict { kPass, kFail, kSkip };
  std::string subject;  // "load", "count", a function's display name, ...
  std::string check;    // what was checked of it: "names", "null arguments", ...
  Verdict verdict = Verdict::kFail;
  std::string detail;  // UTF-8: what was found, what is wrong, or why it was not checked

  bool failed() const { return verdict == Verdict::kFail; }
  // As check prints it: "PASS  subject / check: detail", without a newline.
  std::string Text() const;
};

using CheckLines = std::vector<CheckLine>;

struct CheckReport {
  std::string library;
  CheckLines lines;

  std::size_t Failures() const;
};

// Each check, on what the probes found. A check of a function takes its
// subject, the display name people know it by.
CheckLines CheckEntryPoints(const CatalogueReading& reading);
CheckLines CheckCount(const CatalogueReading& reading);
CheckLines CheckCallingOrder(const CatalogueFindings& findings);
CheckLines CheckNames(const std::string& subject, const CatalogueRow& row);
CheckLines CheckKinds(const std::string& subject, const CatalogueRow& row);
CheckLines CheckExport(const std::string& subject, const CatalogueRow& row);
CheckLines CheckDescriptions(const std::string& subject, std::uint16_t paramCount,
                             const Isolated<std::vector<DescriptionFinding>>& found);
CheckLines CheckOutOfRangeRows(std::uint16_t count, const std::vector<CatalogueRow>& rows);
CheckLines CheckOutOfRangeDescriptions(std::uint16_t count,
                                       const Isolated<std::vector<DescriptionFinding>>& found);

// The calls of one function: null arguments, hostile numbers, hostile texts.
// call runs one call probe with the given arguments.
using CallProbe = std::function<Isolated<CallFinding>(const std::vector<Argument>& args)>;
CheckLines CheckCalls(const std::string& subject, const std::vector<ParamKind>& kinds,
                      const CallProbe& call);

// Every check of the library at path, in order; each line also goes to
// onLine as soon as its check is done. isolation.timeLimit limits each probe.
CheckReport CheckLibrary(const std::string& path, const Isolation& isolation,
                         const std::function<void(const CheckLine&)>& onLine = {});

}  // namespace addinhost

#endif  // HOST_CHECK_H
