// child_process.cpp - RunChild, RunForked, ExecutablePath,
// ReportCrashesAsExitCodes and WriteAll for POSIX and for Windows.
#include "host/child_process.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#endif

namespace addinhost {

namespace {

using Clock = std::chrono::steady_clock;

#ifndef _WIN32
// The exit status of a forked child whose function threw.
constexpr int kChildFailed = 125;
#endif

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

#ifdef _WIN32

std::system_error SystemError(const char* what) {
  return {static_cast<int>(GetLastError()), std::system_category(), what};
}

std::string ExceptionName(DWORD code) {
  const char* name = nullptr;
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
      name = "access violation";
      break;
    case EXCEPTION_STACK_OVERFLOW:
      name = "stack overflow";
      break;
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      name = "integer division by zero";
      break;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      name = "illegal instruction";
      break;
    case EXCEPTION_BREAKPOINT:
      name = "breakpoint";
      break;
    case EXCEPTION_IN_PAGE_ERROR:
      name = "in-page error";
      break;
    case 0xC0000374:
      name = "heap corruption";
      break;
    case 0xC0000409:
      name = "stack buffer overrun";
      break;
    default:
      name = "exception";
      break;
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  return std::string(name) + " (" + hex + ")";
}

// Exit codes that are exception codes: NTSTATUS errors, and breakpoints.
bool IsExceptionCode(DWORD code) {
  return (code & 0xF0000000u) == 0xC0000000u || code == EXCEPTION_BREAKPOINT;
}

// Reads what the pipe holds without blocking; false once it is broken.
bool ReadAvailable(HANDLE pipe, std::string& out) {
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
      return false;
    }
    if (available == 0) {
      return true;
    }
    char chunk[4096];
    DWORD got = 0;
    if (!ReadFile(pipe, chunk, available < sizeof chunk ? available : sizeof chunk, &got,
                  nullptr)) {
      return false;
    }
    out.append(chunk, got);
  }
}

constexpr UINT kQuietErrorMode =
    SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX;

LONG WINAPI TerminateWithExceptionCode(EXCEPTION_POINTERS* exception) {
  TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  explicit Handle(HANDLE handle) : h(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  void reset() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
    }
    h = nullptr;
  }
};

#else

std::system_error SystemError(const char* what) { return {errno, std::generic_category(), what}; }

std::string SignalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    case SIGTRAP:
      return "SIGTRAP";
    case SIGKILL:
      return "SIGKILL";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "signal " + std::to_string(sig);
  }
}

// Reads what the pipe holds without blocking (the read end is O_NONBLOCK);
// false at end of file.
bool ReadAvailable(int fd, std::string& out) {
  for (;;) {
    char chunk[4096];
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      out.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0) {
      return false;
    } else {
      return errno == EAGAIN || errno == EINTR;
    }
  }
}

struct Fd {
  int fd = -1;
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) {
      close(fd);
    }
    fd = -1;
  }
};

#endif

}  // namespace

#ifdef _WIN32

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

void WriteAll(NativeHandle handle, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 20));
    DWORD wrote = 0;
    if (WriteFile(handle, text.data() + done, chunk, &wrote, nullptr) == 0 || wrote == 0) {
      return;
    }
    done += wrote;
  }
}

ChildResult RunChild(const std::vector<std::string>& command, std::chrono::milliseconds timeLimit,
                     std::chrono::milliseconds startAllowance, const std::string& input) {
  if (command.empty()) {
    throw std::system_error(EINVAL, std::generic_category(), "RunChild");
  }
  std::string line;
  for (const std::string& argument : command) {
    if (!line.empty()) {
      line += ' ';
    }
    line += QuoteWindowsArgument(argument);
  }

  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  Handle readEnd, writeEnd, errorEnd, inputRead, inputWrite;
  if (!CreatePipe(&readEnd.h, &writeEnd.h, &inheritable, 1 << 16)) {
    throw SystemError("CreatePipe");
  }
  SetHandleInformation(readEnd.h, HANDLE_FLAG_INHERIT, 0);
  if (!input.empty()) {
    if (!CreatePipe(&inputRead.h, &inputWrite.h, &inheritable, 1 << 16)) {
      throw SystemError("CreatePipe");
    }
    SetHandleInformation(inputWrite.h, HANDLE_FLAG_INHERIT, 0);
  }
  // The child shares standard error; the caller's handle need not be inheritable.
  const HANDLE ownError = GetStdHandle(STD_ERROR_HANDLE);
  if (ownError != nullptr && ownError != INVALID_HANDLE_VALUE) {
    DuplicateHandle(GetCurrentProcess(), ownError, GetCurrentProcess(), &errorEnd.h, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
  }

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inputRead.h;
  startup.hStdOutput = writeEnd.h;
  startup.hStdError = errorEnd.h;
  PROCESS_INFORMATION process{};
  // The child dies with this process: it runs in a job that ends when the
  // job's last handle, ours, closes, however this process ends.
  const Handle job(CreateJobObjectA(nullptr, nullptr));
  if (job.h != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  // The child inherits the error mode: no dialog boxes for its crashes or for
  // DLLs it cannot load.
  const UINT errorMode = GetErrorMode();
  SetErrorMode(errorMode | kQuietErrorMode);
  const BOOL started =
      CreateProcessA(command[0].c_str(), line.data(), nullptr, nullptr, TRUE,
                     CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &startup, &process);
  const std::system_error startError = SystemError("CreateProcess");
  SetErrorMode(errorMode);
  if (!started) {
    throw startError;
  }
  const Handle processHandle(process.hProcess);
  // Suspended until it is in the job, so that nothing it starts escapes.
  if (job.h != nullptr) {
    AssignProcessToJobObject(job.h, process.hProcess);
  }
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  writeEnd.reset();
  errorEnd.reset();
  inputRead.reset();
  if (!input.empty()) {
    WriteAll(inputWrite.h, input);
    inputWrite.reset();
  }

  ChildResult result;
  Deadline deadline(timeLimit, startAllowance);
  bool open = true;
  for (;;) {
    if (open) {
      open = ReadAvailable(readEnd.h, result.output);
    }
    if (WaitForSingleObject(processHandle.h, static_cast<DWORD>(kPollInterval.count())) ==
        WAIT_OBJECT_0) {
      break;
    }
    if (deadline.Passed(!result.output.empty())) {
      TerminateProcess(processHandle.h, 1);
      WaitForSingleObject(processHandle.h, INFINITE);
      result.status = ChildResult::Status::kTimedOut;
      break;
    }
  }
  if (open) {
    ReadAvailable(readEnd.h, result.output);
  }
  if (result.status == ChildResult::Status::kTimedOut) {
    return result;
  }

  DWORD code = 0;
  GetExitCodeProcess(processHandle.h, &code);
  if (IsExceptionCode(code)) {
    result.status = ChildResult::Status::kCrashed;
    result.crash = ExceptionName(code);
  } else {
    result.exitCode = static_cast<int>(code);
  }
  return result;
}

std::string ExecutablePath() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) {
      throw SystemError("GetModuleFileName");
    }
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(2 * path.size());
  }
}

void ReportCrashesAsExitCodes() {
  SetErrorMode(kQuietErrorMode);
  SetUnhandledExceptionFilter(TerminateWithExceptionCode);
}

#else

void WriteAll(NativeHandle handle, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(handle, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

namespace {

// Waits for the child pid, reading its output from readEnd (O_NONBLOCK)
// until it ends or the deadline passes, and tells how it ended.
ChildResult Wait(pid_t pid, Fd& readEnd, Deadline deadline) {
  ChildResult result;
  bool open = true;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      break;
    }
    if (done < 0 && errno != EINTR) {
      throw SystemError("waitpid");
    }
    if (deadline.Passed(!result.output.empty())) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      result.status = ChildResult::Status::kTimedOut;
      break;
    }
    if (open) {
      pollfd readable{readEnd.fd, POLLIN, 0};
      poll(&readable, 1, static_cast<int>(kPollInterval.count()));
      open = ReadAvailable(readEnd.fd, result.output);
    } else {
      std::this_thread::sleep_for(kPollInterval);
    }
  }
  if (open) {
    ReadAvailable(readEnd.fd, result.output);
  }
  if (result.status == ChildResult::Status::kTimedOut) {
    return result;
  }
  if (WIFSIGNALED(status)) {
    result.status = ChildResult::Status::kCrashed;
    result.crash = SignalName(WTERMSIG(status));
  } else {
    result.exitCode = WEXITSTATUS(status);
  }
  return result;
}

// A pipe whose read end does not block; both ends close on exec.
void OpenPipe(Fd& readEnd, Fd& writeEnd) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    throw SystemError("pipe");
  }
  readEnd.fd = ends[0];
  writeEnd.fd = ends[1];
}

}  // namespace

ChildResult RunChild(const std::vector<std::string>& command, std::chrono::milliseconds timeLimit,
                     std::chrono::milliseconds startAllowance, const std::string& input) {
  if (command.empty()) {
    throw std::system_error(EINVAL, std::generic_category(), "RunChild");
  }
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (const std::string& argument : command) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  Fd readEnd, writeEnd, inputRead, inputWrite;
  OpenPipe(readEnd, writeEnd);
  if (!input.empty()) {
    OpenPipe(inputRead, inputWrite);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, STDOUT_FILENO);
  if (input.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, inputRead.fd, STDIN_FILENO);
  }
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, command[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw std::system_error(spawned, std::generic_category(), "posix_spawn");
  }
  writeEnd.reset();
  inputRead.reset();
  if (!input.empty()) {
    // A child that ends before reading it all breaks the pipe: no SIGPIPE.
    struct sigaction ignoring {};
    struct sigaction previous {};
    ignoring.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignoring, &previous);
    WriteAll(inputWrite.fd, input);
    sigaction(SIGPIPE, &previous, nullptr);
    inputWrite.reset();
  }
  fcntl(readEnd.fd, F_SETFL, O_NONBLOCK);
  return Wait(pid, readEnd, Deadline(timeLimit, startAllowance));
}

ChildResult RunForked(const std::function<void(int fd)>& child,
                      std::chrono::milliseconds timeLimit) {
  Fd readEnd, writeEnd;
  OpenPipe(readEnd, writeEnd);
  std::fflush(nullptr);  // or the child would inherit and repeat unwritten output
  [[maybe_unused]] const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    throw SystemError("fork");
  }
  if (pid == 0) {
#ifdef __linux__
    // The child dies with this process, so that killing the tool (for its
    // own time limit, say) leaves no add-in running. A parent that died
    // before the request took effect is seen here.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
      _exit(kChildFailed);
    }
#endif
    // What the child's code prints, or a sanitizer's report of its crash,
    // would only garble the parent's output.
    const int devNull = open("/dev/null", O_RDWR);
    if (devNull >= 0) {
      dup2(devNull, STDIN_FILENO);
      dup2(devNull, STDOUT_FILENO);
      dup2(devNull, STDERR_FILENO);
      close(devNull);
    }
    ReportCrashesAsExitCodes();
    // A fault ends the child by its signal, not in a handler of the parent
    // (a sanitizer's), so that the parent can name it.
    for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
      signal(sig, SIG_DFL);
    }
    readEnd.reset();
    try {
      child(writeEnd.fd);
    } catch (...) {
      _exit(kChildFailed);
    }
    // No exit handlers: the parent's stdio buffers and atexit work are not ours.
    _exit(0);
  }
  writeEnd.reset();
  fcntl(readEnd.fd, F_SETFL, O_NONBLOCK);
  return Wait(pid, readEnd, Deadline(timeLimit, std::chrono::milliseconds{0}));
}

std::string ExecutablePath() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) {
      throw SystemError("readlink /proc/self/exe");
    }
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    path.resize(2 * path.size());
  }
}

void ReportCrashesAsExitCodes() {
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
}

#endif

}  // namespace addinhost
