// child_process.h - a program run as a child process, the same on POSIX and
// Windows, for hosts that run each probe of an add-in in a process of its own
// (on Windows, where there is no fork, addinhost runs itself):
//   RunChild                  runs a program with a time limit, its standard
//                             output captured, a crash or hang reported
//   ExecutablePath            the running program's own file
//   ReportCrashesAsExitCodes  for the child: die at once and quietly on a crash
#ifndef ADDINHOST_CHILD_PROCESS_H
#define ADDINHOST_CHILD_PROCESS_H

#include <chrono>
#include <string>
#include <vector>

namespace addinhost {

struct ChildResult {
  enum class Status { kExited, kCrashed, kTimedOut };
  Status status = Status::kExited;
  int exitCode = 0;    // kExited: what the child returned from main or passed to exit
  std::string crash;   // kCrashed: what ended it, "SIGSEGV" or "access violation (0xC0000005)"
  std::string output;  // every byte the child wrote to standard output, untranslated
};

// Runs command[0] with arguments command[1..] (no shell, no path search),
// standard output captured, standard error shared with the caller, and no
// standard input. A child still running timeLimit after it started is
// killed; with a startAllowance, the time limit starts with the child's first
// output instead, or after startAllowance at the latest, so that a slow start
// (a process under Wine) does not count. Throws std::system_error if the
// child cannot be started.
ChildResult RunChild(const std::vector<std::string>& command, std::chrono::milliseconds timeLimit,
                     std::chrono::milliseconds startAllowance = std::chrono::milliseconds{0});

// The file of the running program, as the system names it.
std::string ExecutablePath();

// For a child process: a crash ends the process at once with no core file,
// dialog box or debugger, so that RunChild reports it promptly. On Windows
// the exit code is then the exception code, e.g. 0xC0000005 (abort() still
// exits with 3 there, and RunChild reports that as an exit).
void ReportCrashesAsExitCodes();

#ifdef _WIN32
// One argument quoted for a Windows command line so that the C runtime's
// parser gives it back unchanged.
std::string QuoteWindowsArgument(const std::string& argument);
#endif

}  // namespace addinhost

#endif  // ADDINHOST_CHILD_PROCESS_H
