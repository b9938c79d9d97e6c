// isolation.cpp - RunProbe: a probe in a fork (POSIX) or in this program
// started as a child (Windows), or in the calling process; and the isolated
// list and call built on it.
#include "host/isolation.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <iterator>
#include <system_error>

#include "host/child_process.h"
#include "probe.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace addinhost {

namespace {

using nlohmann::json;

#ifdef _WIN32
// How long a child may take to start before the time limit runs anyway.
constexpr std::chrono::milliseconds kStartAllowance{10000};
#endif

std::string MessageLine(const json& message) {
  return message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

// The outcome of a probe from the messages a child sent, one per line; a
// line without its newline was cut short by the child's end.
ProbeOutcome FromMessages(const std::string& output) {
  ProbeOutcome o;
  std::size_t start = 0;
  for (std::size_t end = output.find('\n'); end != std::string::npos;
       start = end + 1, end = output.find('\n', start)) {
    const json m = json::parse(output.begin() + static_cast<std::ptrdiff_t>(start),
                               output.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
    if (!m.is_object()) {
      continue;
    }
    if (m.contains("step")) {
      o.step = {m["step"].get<std::string>(), m.value("buffer", std::size_t{0}),
                m.value("sample", -1LL)};
    } else if (m.contains("error")) {
      o.error = m["error"].get<std::string>();
    } else if (m.contains("result")) {
      o.result = m["result"];
    }
  }
  return o;
}

ProbeOutcome FromChild(const ChildResult& r) {
  ProbeOutcome o = FromMessages(r.output);
  switch (r.status) {
    case ChildResult::Status::kTimedOut:
      o.end = ProbeOutcome::End::kTimedOut;
      break;
    case ChildResult::Status::kCrashed:
      o.end = ProbeOutcome::End::kCrashed;
      o.crash = r.crash;
      break;
    case ChildResult::Status::kExited:
      if (r.exitCode != 0 || (!o.result && o.error.empty())) {
        o.end = ProbeOutcome::End::kExited;
        o.exitCode = r.exitCode;
      }
      break;
  }
  return o;
}

bool LooksLikeOverrun(const std::string& crash) {
  return crash == "SIGSEGV" || crash == "SIGBUS" || crash.rfind("access violation", 0) == 0;
}

}  // namespace

ProbeOutcome RunProbe(const ProbeRequest& request, const Isolation& isolation) {
  if (isolation.inProcess) {
    std::string output;
    ExecuteProbe(request, [&output](const json& m) { output += MessageLine(m); });
    return FromMessages(output);
  }
  try {
#ifdef _WIN32
    // The request goes through standard input: a command line holds 32 K
    // characters, a Text argument up to the memory of the machine.
    return FromChild(RunChild({ExecutablePath(), std::string(kIsolatedChildArgument)},
                              isolation.timeLimit, kStartAllowance, json(request).dump()));
#else
    return FromChild(RunForked(
        [&request](int fd) {
          ExecuteProbe(request, [fd](const json& m) { WriteAll(fd, MessageLine(m)); });
        },
        isolation.timeLimit));
#endif
  } catch (const std::system_error& e) {
    // A probe that cannot start fails alone, not the whole report.
    ProbeOutcome o;
    o.error = std::string("no child process: ") + e.what();
    return o;
  }
}

std::string ProbeFailure(const ProbeOutcome& o, std::chrono::milliseconds limit) {
  if (!o.error.empty()) {
    return o.error;
  }
  const std::string& step = o.step.name;
  switch (o.end) {
    case ProbeOutcome::End::kCrashed: {
      std::string s = "crashed in " + step + " (" + o.crash + ")";
      if (o.step.buffer > 0 && LooksLikeOverrun(o.crash)) {
        s += ": writing past a " + std::to_string(o.step.buffer) + "-byte buffer faults like this";
      }
      return s;
    }
    case ProbeOutcome::End::kTimedOut:
      return step + " did not return within " + std::to_string(limit.count()) + " ms";
    case ProbeOutcome::End::kExited:
      return step + " ended the process with status " + std::to_string(o.exitCode);
    case ProbeOutcome::End::kFinished:
      break;
  }
  return o.result ? "" : "the probe ended in " + step + " without a result";
}

Isolated<std::vector<ListedFunction>> ListIsolated(const std::string& path,
                                                   const Isolation& isolation) {
  ProbeRequest request{path, ProbeKind::kList, 0, {}};
  return FindingsOf<std::vector<ListedFunction>>(RunProbe(request, isolation), isolation.timeLimit);
}

Isolated<CallFinding> CallIsolated(const std::string& path, std::uint16_t function,
                                   const std::vector<Argument>& args, const Isolation& isolation) {
  ProbeRequest request{path, ProbeKind::kCall, function, args};
  return FindingsOf<CallFinding>(RunProbe(request, isolation), isolation.timeLimit);
}

bool IsIsolatedChild(const std::vector<std::string>& args) {
  return args.size() == 1 && args[0] == kIsolatedChildArgument;
}

void ServeIsolatedChild() {
  ReportCrashesAsExitCodes();
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  const std::string request{std::istreambuf_iterator<char>(std::cin),
                            std::istreambuf_iterator<char>()};
  // Messages go out through standard output as the parent gave it. The
  // add-in's own output, or the C runtime's, would only garble them: both
  // standard streams go to NUL.
  HANDLE messages = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(),
                  &messages, 0, FALSE, DUPLICATE_SAME_ACCESS);
  std::freopen("NUL", "wb", stdout);
  std::freopen("NUL", "wb", stderr);
  const HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  SetStdHandle(STD_OUTPUT_HANDLE, nul);
  SetStdHandle(STD_ERROR_HANDLE, nul);
  const ProbeSend send = [messages](const json& m) { WriteAll(messages, MessageLine(m)); };
#else
  const std::string request{std::istreambuf_iterator<char>(std::cin),
                            std::istreambuf_iterator<char>()};
  const int messages = dup(STDOUT_FILENO);
  const int devNull = open("/dev/null", O_WRONLY);
  if (devNull >= 0) {
    dup2(devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    close(devNull);
  }
  const ProbeSend send = [messages](const json& m) { WriteAll(messages, MessageLine(m)); };
#endif
  try {
    ExecuteProbe(json::parse(request).get<ProbeRequest>(), send);
  } catch (const std::exception& e) {
    send({{"error", e.what()}});
  }
  // No exit handlers: the add-in may have left the process in any state.
  std::_Exit(0);
}

}  // namespace addinhost
