// probe_windows.cpp - RunProbe where there is no fork: addinhost starts
// itself as the child, `addinhost --probe-child REQUEST-JSON`, which runs the
// probe and writes one JSON message per line to its standard output.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "host/child_process.h"
#include "host/probe.h"

namespace addinhost {

namespace {

// How long a child may take to start before the time limit runs anyway.
constexpr std::chrono::milliseconds kStartAllowance{10000};

// Every byte of text to handle, or as much as the pipe takes before it breaks.
void WriteAll(HANDLE handle, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD wrote = 0;
    if (WriteFile(handle, text.data() + done, static_cast<DWORD>(text.size() - done), &wrote,
                  nullptr) == 0 ||
        wrote == 0) {
      return;
    }
    done += wrote;
  }
}

}  // namespace

ProbeOutcome RunProbe(const nlohmann::json& request, std::chrono::milliseconds limit) {
  // ASCII only, so that the request passes the command line's code page unchanged.
  const std::string text = request.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  // The limit counts from the child's first message, sent before it loads the
  // add-in: starting a process takes long under Wine, and is not the add-in's.
  ProbeOutcome outcome;
  ChildResult r;
  try {
    r = RunChild({ExecutablePath(), std::string(kProbeChildArgument), text}, limit,
                 kStartAllowance);
  } catch (const std::system_error& e) {
    // One probe that cannot start fails that check, not the whole report.
    outcome.end = ProbeOutcome::End::Crashed;
    outcome.how = std::string("no child process: ") + e.what();
    return outcome;
  }
  outcome.messages = ProbeMessages(r.output);
  switch (r.status) {
    case ChildResult::Status::kTimedOut:
      outcome.end = ProbeOutcome::End::TimedOut;
      break;
    case ChildResult::Status::kCrashed:
      outcome.end = ProbeOutcome::End::Crashed;
      outcome.how = r.crash;
      break;
    case ChildResult::Status::kExited:
      if (r.exitCode != 0) {
        outcome.end = ProbeOutcome::End::Crashed;
        outcome.how = "exit status " + std::to_string(r.exitCode);
      }
      break;
  }
  return outcome;
}

void RunProbeChild(const std::string& request) {
  ReportCrashesAsExitCodes();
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

  const ProbeSend send = [messages](const nlohmann::json& message) {
    WriteAll(messages,
             message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  };
  try {
    ExecuteProbe(nlohmann::json::parse(request), send);
  } catch (const std::exception& e) {
    send({{"error", e.what()}});
  }
  // No exit handlers: the add-in may have left the process in any state.
  std::_Exit(0);
}

}  // namespace addinhost
