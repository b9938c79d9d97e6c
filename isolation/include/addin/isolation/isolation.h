// isolation.h - one request on an add-in, run in a child process with a time
// limit, so that a crash, a hang or an exit of the add-in is reported
// instead of suffered. The child is a fork where there is one (POSIX), or
// else a child program started as `PROGRAM --isolated-child` with the
// request on its standard input: the running program if it serves requests
// (ServeIfChild), else addinhost.
//
// Built in: describe a library, and call a function by name with argument
// texts, found, converted and called in the same child. Other layers add
// requests of their own (request.h).
#ifndef ADDIN_ISOLATION_ISOLATION_H
#define ADDIN_ISOLATION_ISOLATION_H

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "addin/host/call.h"
#include "addin/host/describe.h"

namespace addin::isolation {

// Time limit of a request when none is given.
inline constexpr std::chrono::milliseconds kDefaultCallLimit{10000};

struct Isolation {
  std::chrono::milliseconds timeLimit = kDefaultCallLimit;
  // Runs in the calling process, without a time limit: for a debugger.
  bool inProcess = false;
  // The child program; empty: a fork where there is one, else DefaultChildProgram().
  std::string childProgram;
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

// Loads the library as Library does and describes every function.
Isolated<std::vector<host::FunctionDescription>> DescribeIsolated(const std::string& path,
                                                                  const Isolation& isolation);

// A call by name, as a person asks for it: the function's export name or
// display name, and one text per argument, UTF-8.
struct CallRequest {
  std::string library;
  std::string name;
  std::vector<std::string> arguments;
  // The Text arguments are ISO 8859-1 bytes already, passed as they are
  // (none may hold a NUL); Number arguments are read as before.
  bool latin1 = false;
};

// What the child found and did. Only a reply with problem kNone was called.
struct CallReply {
  enum class Problem { kNone, kNoFunction, kArgumentCount, kBadArgument };
  Problem problem = Problem::kNone;
  std::vector<std::string> names;      // kNoFunction: every display name, ISO 8859-1
  host::FunctionDescription function;  // the function found
  std::size_t argument = 0;            // kBadArgument: its index, 0 for the first
  std::string error;                   // kBadArgument: the message, naming it
  // Converted, one per parameter after the result; Texts are left out (null):
  // the caller has them.
  std::vector<host::Argument> arguments;
  host::CallResult result;
};

// Loads, finds, converts (a Number from a number or date text, a Text from
// UTF-8 to ISO 8859-1 unless latin1; arguments.h) and calls, all in one child.
Isolated<CallReply> CallIsolated(const CallRequest& request, const Isolation& isolation);

// The argument of the child program's command line.
inline constexpr std::string_view kChildArgument = "--isolated-child";

// For main, first of all: with args (without the program name) exactly
// {kChildArgument}, serves the request on standard input and ends the
// process; otherwise returns, and the running program becomes the default
// child. Requests of other layers must be registered before.
void ServeIfChild(const std::vector<std::string>& args);

// The running program if it called ServeIfChild, else addinhost as found on
// the PATH, else "addinhost".
std::string DefaultChildProgram();

}  // namespace addin::isolation

#endif  // ADDIN_ISOLATION_ISOLATION_H
