// check.h - the conformance checks: whether an add-in keeps the protocol, as
// check lines. Each check is a row of the registry (registry.h) and a
// function that judges findings (findings.h); the judges below are usable on
// findings of any source.
#ifndef ADDIN_CHECK_CHECK_H
#define ADDIN_CHECK_CHECK_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "addin/check/findings.h"
#include "addin/isolation/isolation.h"

namespace addin::check {

using isolation::Isolated;
using isolation::Isolation;

// Time limit of each probe when none is given.
inline constexpr std::chrono::milliseconds kDefaultProbeLimit{2000};

struct CheckLine {
  enum class Verdict { kPass, kFail, kSkip };
  std::string subject;  // "load", "count", a function's display name, ...
  std::string check;    // the registry's name of the check: "names", "null arguments", ...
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

// Judges of the catalogue's findings. A check of a function takes its
// subject, the display name people know it by.
CheckLines CheckEntryPoints(const host::CatalogueReading& reading);
CheckLines CheckCount(const host::CatalogueReading& reading);
CheckLines CheckCallingOrder(const CatalogueFindings& findings);
CheckLines CheckNames(const std::string& subject, const host::CatalogueRow& row);
CheckLines CheckKinds(const std::string& subject, const host::CatalogueRow& row);
CheckLines CheckExport(const std::string& subject, const host::CatalogueRow& row);
CheckLines CheckDescriptions(const std::string& subject, std::uint16_t paramCount,
                             const Isolated<std::vector<DescriptionFinding>>& found);
CheckLines CheckOutOfRangeRows(std::uint16_t count, const std::vector<host::CatalogueRow>& rows);
CheckLines CheckOutOfRangeDescriptions(std::uint16_t count,
                                       const Isolated<std::vector<DescriptionFinding>>& found);

// Every check of the catalogue (all but the sampled ones) of the library at
// path, in order; each line also goes to onLine as soon as its check is
// done. isolation.timeLimit limits each probe.
CheckReport CheckLibrary(const std::string& path, const Isolation& isolation,
                         const std::function<void(const CheckLine&)>& onLine = {});

}  // namespace addin::check

#endif  // ADDIN_CHECK_CHECK_H
