// request.h - requests of any layer run in a child process (isolation.h):
// the child's side registers a handler under a name, the parent's side runs
// a request and reads its outcome. Needs nlohmann_json: requests, findings
// and messages cross the process boundary as JSON, one document per line:
// {"step": ...} before each call into the add-in, then {"result": ...} or
// {"error": ...}.
#ifndef ADDIN_ISOLATION_REQUEST_H
#define ADDIN_ISOLATION_REQUEST_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "addin/host/call.h"
#include "addin/host/catalogue.h"
#include "addin/host/describe.h"
#include "addin/isolation/isolation.h"

namespace addin::isolation {

struct Request {
  std::string handler;  // a registered name, or "describe" or "call"
  std::string library;
  nlohmann::json payload;  // what the handler needs besides the library
};

// The child's side of a request: what it tells the parent.
class Channel {
 public:
  using Send = std::function<void(const nlohmann::json& message)>;
  explicit Channel(Send send) : send_(std::move(send)) {}

  // Before each call into the add-in: its name, and the bytes of the text
  // buffer it writes into (0 for none); sample: the set of a drawn sample.
  void Step(const std::string& name, std::size_t buffer = 0, long long sample = -1) const;
  void Result(const nlohmann::json& result) const;
  void Error(const std::string& message) const;
  // Call options (all guard pages) whose call announces itself as step name.
  host::CallOptions Announcing(const std::string& name, long long sample = -1) const;

 private:
  Send send_;
};

// Runs on the child's side; an exception becomes the request's error.
using Handler = void (*)(const Request& request, const Channel& channel);

// Makes a handler known under name, in this process and, when it registers
// at the start of main (before ServeIfChild), in its child processes.
void RegisterHandler(const std::string& name, Handler handler);

// Where the child was when it ended.
struct Step {
  std::string name = "loading";
  std::size_t buffer = 0;
  long long sample = -1;
};

struct Outcome {
  enum class End { kFinished, kCrashed, kExited, kTimedOut };
  End end = End::kFinished;
  std::string crash;  // kCrashed: "SIGSEGV", "access violation (0xC0000005)"
  int exitCode = 0;   // kExited: the status the process ended with
  Step step;          // the last step the child announced
  std::string error;  // an error the child reported
  std::optional<nlohmann::json> result;
};

// Runs the request isolated as isolation says.
Outcome Run(const Request& request, const Isolation& isolation);

// What went wrong, as a phrase: "crashed in Fix_Double (SIGSEGV)", with a
// hint when a crash looks like a buffer overrun; "" if it finished with a result.
std::string Failure(const Outcome& outcome, std::chrono::milliseconds limit);

// The outcome's result, or the reason there is none.
template <class T>
Isolated<T> ResultOf(const Outcome& outcome, std::chrono::milliseconds limit) {
  if (outcome.result) {
    return {outcome.result->get<T>(), {}};
  }
  return {std::nullopt, Failure(outcome, limit)};
}

// Arguments as JSON: numbers as their bits, texts as UTF-8, null as null.
nlohmann::json ArgumentsJson(const std::vector<host::Argument>& args);
std::vector<host::Argument> ArgumentsFromJson(const nlohmann::json& j);

void to_json(nlohmann::json& j, const CallReply& r);
void from_json(const nlohmann::json& j, CallReply& r);

}  // namespace addin::isolation

// JSON forms of the core's findings; texts cross as UTF-8, numbers as their
// bits, so that every value survives unchanged.
namespace addin::host {
void to_json(nlohmann::json& j, const ObservedText& t);
void from_json(const nlohmann::json& j, ObservedText& t);
void to_json(nlohmann::json& j, const CallResult& c);
void from_json(const nlohmann::json& j, CallResult& c);
void to_json(nlohmann::json& j, const ParameterDescription& p);
void from_json(const nlohmann::json& j, ParameterDescription& p);
void to_json(nlohmann::json& j, const FunctionDescription& f);
void from_json(const nlohmann::json& j, FunctionDescription& f);
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(CatalogueRow, index, exportName, displayName, paramCount, kinds,
                                   kindsBeyond, resolved)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(CatalogueReading, missing, count, rows)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ParameterReading, name, description)
}  // namespace addin::host

#endif  // ADDIN_ISOLATION_REQUEST_H
