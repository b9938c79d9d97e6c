// probe.h - runs one probe of an add-in in a child process with a time limit,
// so that a crash or a hang of the add-in is reported, not suffered.
//
// A probe is plain data, a JSON request, and ExecuteProbe (probes.cpp) is
// what the child does with it: a platform without fork can start a child
// process of its own, hand it the request and read its messages back.
#ifndef ADDINHOST_PROBE_H
#define ADDINHOST_PROBE_H

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace addinhost {

struct ProbeOutcome {
  enum class End {
    Finished,  // the child ran the probe to its end
    Crashed,   // killed by a signal or exited early; how says which
    TimedOut,  // still running at the time limit, then killed
  };
  End end = End::Finished;
  std::vector<nlohmann::json> messages;  // what the child sent, in order
  std::string how;                       // "signal 11, SIGSEGV" or "exit status 1"
};

// Sends one message from the child to the parent.
using ProbeSend = std::function<void(const nlohmann::json& message)>;

// Runs the probe the request describes, in the calling process. Sends
// {"step": ...} before each call into the add-in, so that the parent can
// tell where a crash happened, and then the findings; an exception becomes
// {"error": message}.
void ExecuteProbe(const nlohmann::json& request, const ProbeSend& send);

// Runs ExecuteProbe(request) in a child process and waits at most limit.
ProbeOutcome RunProbe(const nlohmann::json& request, std::chrono::milliseconds limit);

// The messages in a child's output, one JSON document per line.
std::vector<nlohmann::json> ProbeMessages(const std::string& output);

#ifdef _WIN32
// With this first argument and a request, addinhost is the child process of
// one probe (probe_windows.cpp): `addinhost --probe-child REQUEST-JSON`.
inline constexpr std::string_view kProbeChildArgument = "--probe-child";

// The child's side: runs the request, sends its messages to standard output.
[[noreturn]] void RunProbeChild(const std::string& request);
#endif

}  // namespace addinhost

#endif  // ADDINHOST_PROBE_H
