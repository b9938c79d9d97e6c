// run_tool.cpp - RunTool with posix_spawn or CreateProcess, output captured
// in temporary files.
#include "tests/support/run_tool.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "addin/isolation/process.h"
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace testing_support {

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

std::string ReadAll(std::FILE* f) {
  std::rewind(f);
  std::string text;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
  return text;
}

}  // namespace

#ifdef _WIN32

ToolRun RunTool(const std::string& program, const std::vector<std::string>& args) {
  const File out(std::tmpfile(), std::fclose);
  const File err(std::tmpfile(), std::fclose);
  if (!out || !err) throw std::runtime_error("tmpfile failed");
  std::string line = addin::isolation::QuoteWindowsArgument(program);
  for (const std::string& a : args) {
    line += ' ';
    line += addin::isolation::QuoteWindowsArgument(a);
  }

  // The child writes into the temporary files through inheritable copies of their handles.
  auto inheritable = [](std::FILE* f) {
    HANDLE h = nullptr;
    DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f))),
                    GetCurrentProcess(), &h, 0, TRUE, DUPLICATE_SAME_ACCESS);
    return h;
  };
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = inheritable(out.get());
  startup.hStdError = inheritable(err.get());
  PROCESS_INFORMATION process{};
  // Arguments reach the program as Unicode, whatever the ANSI code page.
  auto widen = [](const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), n);
    return wide;
  };
  std::wstring wideLine = widen(line);
  const BOOL started = CreateProcessW(widen(program).c_str(), wideLine.data(), nullptr, nullptr,
                                      TRUE, 0, nullptr, nullptr, &startup, &process);
  CloseHandle(startup.hStdOutput);
  CloseHandle(startup.hStdError);
  if (!started) throw std::runtime_error("cannot start " + program);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  ToolRun run;
  run.status = static_cast<int>(code);
  run.out = ReadAll(out.get());
  run.err = ReadAll(err.get());
  return run;
}

#else

ToolRun RunTool(const std::string& program, const std::vector<std::string>& args) {
  const File out(std::tmpfile(), std::fclose);
  const File err(std::tmpfile(), std::fclose);
  if (!out || !err) throw std::runtime_error("tmpfile failed");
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
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fileno(out.get()), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fileno(err.get()), STDERR_FILENO);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, all.front().c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  ToolRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadAll(out.get());
  run.err = ReadAll(err.get());
  return run;
}

#endif

}  // namespace testing_support
