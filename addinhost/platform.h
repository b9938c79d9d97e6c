// platform.h - what the host tool needs from the operating system besides
// loading libraries, the same on POSIX and Windows:
//   GuardedBuffer        a host buffer whose end touches an inaccessible page
//   RunChild             a program run as a child with a time limit, its
//                        standard output captured, a crash or hang reported
//   ExecutablePath       the running program's own file, to run itself again
//   ReportCrashesAsExitCodes  for a child: die quietly on a crash
// so that a probe runs in a process of its own and an overrun shows at once.
#ifndef ADDINHOST_PLATFORM_H
#define ADDINHOST_PLATFORM_H

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace addinhost {

// size bytes of read-write memory directly followed by an inaccessible page
// (mmap/mprotect PROT_NONE, VirtualAlloc/VirtualProtect PAGE_NOACCESS): the
// first access past the end faults. data() + size() is page-aligned, so
// data() is as aligned as size() allows: give a multiple of 8 for doubles.
// The memory starts zeroed. Throws std::system_error if the system refuses.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(std::size_t size);
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  void* mapping_ = nullptr;
  std::size_t mappingSize_ = 0;
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

struct ChildResult {
  enum class Status { kExited, kCrashed, kTimedOut };
  Status status = Status::kExited;
  int exitCode = 0;    // kExited: what the child returned from main or passed to exit
  std::string crash;   // kCrashed: what ended it, "SIGSEGV" or "access violation (0xC0000005)"
  std::string output;  // every byte the child wrote to standard output, untranslated
};

// Runs command[0] with arguments command[1..] (no shell, no path search),
// standard output captured, standard error shared with the caller, and no
// standard input. A child still running after timeLimit is killed. Throws
// std::system_error if the child cannot be started.
ChildResult RunChild(const std::vector<std::string>& command, std::chrono::milliseconds timeLimit);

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

#endif  // ADDINHOST_PLATFORM_H
