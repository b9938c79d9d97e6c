// isolation.h - reads and calls of an add-in, each in a child process with a
// time limit, so that a crash, a hang or an exit of the add-in is reported
// instead of suffered: a fork on POSIX, the program itself started as a
// child on Windows (which must then call ServeIsolatedChild early in main).
#ifndef HOST_ISOLATION_H
#define HOST_ISOLATION_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/findings.h"
#include "host/loader.h"

namespace addinhost {

// Time limits of list and call, and of each probe of check.
inline constexpr std::chrono::milliseconds kDefaultCallLimit{10000};
inline constexpr std::chrono::milliseconds kDefaultProbeLimit{2000};

struct Isolation {
  std::chrono::milliseconds timeLimit = kDefaultCallLimit;
  // Runs in the calling process, without a time limit: for a debugger.
  bool inProcess = false;
};

// A value, or one line that says what went wrong: "Fix_Double crashed
// (SIGSEGV)", "Fix_Hang did not return within 2000 ms", "Fix_Exit ended the
// process with status 3", or the reason the library is unusable.
template <class T>
struct Isolated {
  std::optional<T> value;
  std::string failure;

  explicit operator bool() const { return value.has_value(); }
};

// Loads the library as Library does and reads every description.
Isolated<std::vector<ListedFunction>> ListIsolated(const std::string& path,
                                                   const Isolation& isolation);

// Calls function number `function` of the catalogue with args.
Isolated<CallFinding> CallIsolated(const std::string& path, std::uint16_t function,
                                   const std::vector<Argument>& args, const Isolation& isolation);

// On Windows the child process is this program run with this argument, its
// request on standard input.
inline constexpr std::string_view kIsolatedChildArgument = "--isolated-child";

// Whether args (without the program name) ask for the child's side.
bool IsIsolatedChild(const std::vector<std::string>& args);

// The child's side: reads the request from standard input, runs it, writes
// its messages to standard output and ends the process.
[[noreturn]] void ServeIsolatedChild();

}  // namespace addinhost

#endif  // HOST_ISOLATION_H
