// run_tool.cpp - RunTool with posix_spawn or CreateProcess, output captured
// in temporary files of the test process's own; every failure says why.
#include "tests/support/run_tool.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "addin/isolation/process.h"
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace testing_support {

#ifdef _WIN32

namespace {

// "what failed: error N: the system's text", for the last Windows error.
[[noreturn]] void Fail(const std::string& what) {
  const DWORD code = GetLastError();
  char text[512] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                 sizeof text, nullptr);
  std::string reason = text;
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  throw std::runtime_error(what + ": error " + std::to_string(code) + ": " + reason);
}

std::wstring Widen(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  if (n <= 0) Fail("cannot convert \"" + utf8 + "\" to UTF-16");
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), n);
  return wide;
}

// A temporary file of this process's own, under a name that no other process
// can take (GetTempFileName creates it), inheritable by the child, and gone
// when its handle closes.
class TempFile {
 public:
  TempFile() {
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) Fail("cannot find the temporary folder");
    if (GetTempFileNameW(folder, L"tst", 0, name) == 0) Fail("cannot make a temporary file");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    handle_ = CreateFileW(
        name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
      DeleteFileW(name);
      Fail("cannot open a temporary file");
    }
  }
  ~TempFile() { CloseHandle(handle_); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  HANDLE handle() const { return handle_; }

  // All that the child wrote.
  std::string ReadAll() const {
    if (SetFilePointer(handle_, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
      Fail("cannot rewind a temporary file");
    }
    std::string text;
    char chunk[4096];
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(handle_, chunk, sizeof chunk, &got, nullptr)) Fail("cannot read the output");
      if (got == 0) return text;
      text.append(chunk, got);
    }
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Under Wine a process start fails now and then with ERROR_INTERNAL_ERROR:
// the new process ended before it was set up (seen on Wine 8 with two test
// processes starting programs at once on a loaded machine); the same start
// then succeeds. Such a start, the runner's own or the tool's own child's, is
// tried again, at most kWineStartAttempts times in all, each retry logged on
// stderr. Anywhere else, and on real Windows, a failed start fails the test.
constexpr int kWineStartAttempts = 3;

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// One run; false, with nothing run, where Wine failed to start the program.
bool RunOnce(const std::string& program, const std::string& line, bool underWine, ToolRun& run) {
  const TempFile out;
  const TempFile err;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out.handle();
  startup.hStdError = err.handle();
  PROCESS_INFORMATION process{};
  // Arguments reach the program as Unicode, whatever the ANSI code page.
  std::wstring wideLine = Widen(line);
  if (!CreateProcessW(Widen(program).c_str(), wideLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &process)) {
    if (underWine && GetLastError() == ERROR_INTERNAL_ERROR) return false;
    Fail("cannot start " + program);
  }
  CloseHandle(process.hThread);
  DWORD code = 0;
  const bool waited = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                      GetExitCodeProcess(process.hProcess, &code);
  if (!waited) Fail("cannot wait for " + program);
  CloseHandle(process.hProcess);
  run.status = static_cast<int>(code);
  run.out = out.ReadAll();
  run.err = err.ReadAll();
  // The tool's message when Wine failed to start its own child.
  return !(underWine && run.err.find("CreateProcess: Internal error") != std::string::npos);
}

}  // namespace

ToolRun RunTool(const std::string& program, const std::vector<std::string>& args) {
  std::string line = addin::isolation::QuoteWindowsArgument(program);
  for (const std::string& a : args) {
    line += ' ';
    line += addin::isolation::QuoteWindowsArgument(a);
  }
  const bool underWine = UnderWine();
  ToolRun run;
  for (int attempt = 1;; ++attempt) {
    if (RunOnce(program, line, underWine, run)) return run;
    if (attempt == kWineStartAttempts) {
      throw std::runtime_error("Wine failed to start " + program + " or its child " +
                               std::to_string(kWineStartAttempts) + " times: error 1359");
    }
    std::fprintf(stderr, "run_tool: Wine failed to start %s or its child (error 1359); retrying\n",
                 program.c_str());
  }
}

#else

namespace {

[[noreturn]] void Fail(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + std::strerror(error));
}

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

std::string ReadAll(std::FILE* f) {
  std::rewind(f);
  std::string text;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
  if (std::ferror(f) != 0) Fail("cannot read the output", errno);
  return text;
}

}  // namespace

ToolRun RunTool(const std::string& program, const std::vector<std::string>& args) {
  const File out(std::tmpfile(), std::fclose);
  const File err(std::tmpfile(), std::fclose);
  if (!out || !err) Fail("cannot make a temporary file", errno);
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
#ifdef TEST_PROGRAM_LAUNCHER
  // A cross build's programs run under its emulator.
  all.insert(all.begin(), TEST_PROGRAM_LAUNCHER);
#endif
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (const int e = posix_spawn_file_actions_init(&actions); e != 0) Fail("cannot start", e);
  int spawned = posix_spawn_file_actions_adddup2(&actions, fileno(out.get()), STDOUT_FILENO);
  if (spawned == 0) {
    spawned = posix_spawn_file_actions_adddup2(&actions, fileno(err.get()), STDERR_FILENO);
  }
  pid_t pid = 0;
  if (spawned == 0) {
    spawned = posix_spawn(&pid, all.front().c_str(), &actions, nullptr, argv.data(), environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) Fail("cannot start " + program, spawned);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) Fail("cannot wait for " + program, errno);
  }
  ToolRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadAll(out.get());
  run.err = ReadAll(err.get());
  return run;
}

#endif

}  // namespace testing_support
