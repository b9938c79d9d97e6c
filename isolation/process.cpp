// process.cpp - child processes and threads: what every platform shares,
// then the platform's own part, unix/process.inc or windows/process.inc,
// included below. No function here or there interleaves platforms.
#include "addin/isolation/process.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <system_error>
#include <thread>

namespace addin::isolation {

namespace {

using Clock = std::chrono::steady_clock;

// How long the parent waits between looks at a running child.
constexpr std::chrono::milliseconds kPollInterval{2};

// The time limit of a child, from its start or from its first output.
class Deadline {
 public:
  Deadline(std::chrono::milliseconds limit, std::chrono::milliseconds startAllowance)
      : limit_(limit),
        awaitingOutput_(startAllowance.count() > 0),
        end_(Clock::now() + startAllowance + limit) {}

  bool Passed(bool childHasWritten) {
    const auto now = Clock::now();
    if (awaitingOutput_ && childHasWritten) {
      awaitingOutput_ = false;
      end_ = std::min(end_, now + limit_);
    }
    return now >= end_;
  }

 private:
  std::chrono::milliseconds limit_;
  bool awaitingOutput_;
  Clock::time_point end_;
};

std::string ReadAllOf(std::istream& in) {
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::string QuoteWindowsArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    return argument;
  }
  // Backslashes are literal except before a quote, where 2n+1 of them give n
  // backslashes and a literal quote; so double those before a quote or the end.
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  quoted += '"';
  return quoted;
}

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "";
  std::size_t start = 0;
  while (start <= folders.size()) {
    const std::size_t end = std::min(folders.find(kPathListSeparator, start), folders.size());
    if (end > start) {
      const std::filesystem::path file = std::filesystem::path(folders.substr(start, end - start)) /
                                         (name + std::string(kProgramSuffix));
      std::error_code ec;
      if (std::filesystem::is_regular_file(file, ec)) {
        return file.string();
      }
    }
    start = end + 1;
  }
  return "";
}

}  // namespace addin::isolation

#ifdef _WIN32
#include "windows/process.inc"
#else
#include "unix/process.inc"
#endif
