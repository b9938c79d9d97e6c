// check.h - `addinhost check`: a conformance report for any add-in of the
// protocol, one line per check, each probe run in a child process.
#ifndef ADDINHOST_CHECK_H
#define ADDINHOST_CHECK_H

#include <chrono>
#include <string>
#include <vector>

namespace addinhost {

struct CheckLine {
  std::string subject;  // "load", "count", a function's display name, ...
  std::string check;    // what was checked of it: "names", "null arguments", ...
  bool pass = false;
  std::string detail;  // UTF-8: what was found, or what is wrong
};

struct CheckReport {
  std::string library;
  std::vector<CheckLine> lines;

  std::size_t Failures() const;
};

// Each probe's time limit: a function that takes longer counts as hanging.
inline constexpr std::chrono::milliseconds kDefaultProbeLimit{2000};

CheckReport CheckLibrary(const std::string& path, std::chrono::milliseconds probeLimit);

}  // namespace addinhost

#endif  // ADDINHOST_CHECK_H
