// process.h - child processes with a time limit, the same on every platform,
// for hosts that run add-in code in a process of its own:
//   RunChild                  runs a program with a time limit, its standard
//                             output captured, a crash or hang reported
//   RunForked                 the same for a function run in a fork (POSIX)
//   ExecutablePath            the running program's own file
//   ReportCrashesAsExitCodes  for the child: die at once and quietly on a crash
//   TakeStandardOutput        for the child: standard output kept for messages
//   WriteAll                  every byte to a pipe, for the child's messages
//   RunConcurrently           a function on several threads at once
// process.cpp holds what every platform shares; unix/process.inc and
// windows/process.inc hold the rest.
#ifndef ADDIN_ISOLATION_PROCESS_H
#define ADDIN_ISOLATION_PROCESS_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace addin::isolation {

struct ChildResult {
  enum class Status { kExited, kCrashed, kTimedOut };
  Status status = Status::kExited;
  int exitCode = 0;    // kExited: what the child returned from main or passed to exit
  std::string crash;   // kCrashed: what ended it, "SIGSEGV" or "access violation (0xC0000005)"
  std::string output;  // every byte the child wrote to standard output, untranslated
};

// Runs command[0] with arguments command[1..] (no shell, no path search),
// standard output captured, standard error shared with the caller, and input
// as its standard input (written whole before the child's output is read, so
// a child reads all of its input first). A child still running timeLimit after it started is
// killed; with a startAllowance, the time limit starts with the child's first
// output instead, or after startAllowance at the latest, so that a slow start
// (a process under Wine) does not count. Throws std::system_error if the
// child cannot be started.
ChildResult RunChild(const std::vector<std::string>& command, std::chrono::milliseconds timeLimit,
                     std::chrono::milliseconds startAllowance = std::chrono::milliseconds{0},
                     const std::string& input = {});

#ifdef _WIN32
using NativeHandle = void*;
inline constexpr bool kCanFork = false;
inline constexpr char kPathListSeparator = ';';
inline constexpr std::string_view kProgramSuffix = ".exe";
#else
using NativeHandle = int;
inline constexpr bool kCanFork = true;
inline constexpr char kPathListSeparator = ':';
inline constexpr std::string_view kProgramSuffix;  // none
#endif

// Runs child(fd) in a forked process, with fd the write end of the pipe whose
// bytes become the result's output, and the child's standard output and
// error going nowhere. The child ends with _exit(0) when child returns. A
// child still running timeLimit after the fork is killed. Throws
// std::system_error if there is no pipe or no fork, and always where
// kCanFork is false.
ChildResult RunForked(const std::function<void(NativeHandle fd)>& child,
                      std::chrono::milliseconds timeLimit);

// Writes every byte of text, or as much as the pipe takes before it breaks.
void WriteAll(NativeHandle handle, std::string_view text);

// The file of the running program, as the system names it. Throws
// std::system_error where the system cannot tell.
std::string ExecutablePath();

// For a child process: a crash ends the process at once with no core file,
// dialog box or debugger, so that RunChild reports it promptly. On Windows
// the exit code is then the exception code, e.g. 0xC0000005 (abort() still
// exits with 3 there, and RunChild reports that as an exit).
void ReportCrashesAsExitCodes();

// For a child process: the handle of standard output as the parent gave it,
// for messages; standard output and error then go to the null device, so
// that what the add-in or the C runtime prints cannot garble the messages.
NativeHandle TakeStandardOutput();

// Every byte of standard input, untranslated.
std::string ReadStandardInput();

// Runs work(0) .. work(threads - 1), each on a thread of its own, and
// returns when all have returned. Throws std::system_error if a thread
// cannot be started.
void RunConcurrently(std::size_t threads, const std::function<void(std::size_t)>& work);

// The file of the program name (with kProgramSuffix) in the first folder of
// the PATH that has it; "" if none does.
std::string FindOnPath(const std::string& name);

// One argument quoted for a Windows command line so that the C runtime's
// parser gives it back unchanged (any platform: it is only text).
std::string QuoteWindowsArgument(const std::string& argument);

}  // namespace addin::isolation

#endif  // ADDIN_ISOLATION_PROCESS_H
