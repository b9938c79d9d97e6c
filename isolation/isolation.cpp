// isolation.cpp - Run: a request in a fork, in a child program or in the
// calling process; the child's side that serves it; and the two requests
// built in, describe and call.
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <map>
#include <stdexcept>
#include <system_error>

#include "addin/host/arguments.h"
#include "addin/host/kinds.h"
#include "addin/host/library.h"
#include "addin/host/messages.h"
#include "addin/isolation/process.h"
#include "addin/isolation/request.h"

namespace addin::isolation {

namespace {

using nlohmann::json;

// How long a child program may take to start before the time limit runs anyway.
constexpr std::chrono::milliseconds kStartAllowance{10000};

// Whether the running program serves requests as a child (ServeIfChild).
bool servesItself = false;

std::map<std::string, Handler>& Handlers() {
  static std::map<std::string, Handler> handlers;
  return handlers;
}

std::string MessageLine(const json& message) {
  return message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

// The outcome from the messages a child sent, one per line; a line without
// its newline was cut short by the child's end.
Outcome FromMessages(const std::string& output) {
  Outcome o;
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

Outcome FromChild(const ChildResult& r) {
  Outcome o = FromMessages(r.output);
  switch (r.status) {
    case ChildResult::Status::kTimedOut:
      o.end = Outcome::End::kTimedOut;
      break;
    case ChildResult::Status::kCrashed:
      o.end = Outcome::End::kCrashed;
      o.crash = r.crash;
      break;
    case ChildResult::Status::kExited:
      if (r.exitCode != 0 || (!o.result && o.error.empty())) {
        o.end = Outcome::End::kExited;
        o.exitCode = r.exitCode;
      }
      break;
  }
  return o;
}

bool LooksLikeOverrun(const std::string& crash) {
  return crash == "SIGSEGV" || crash == "SIGBUS" || crash.rfind("access violation", 0) == 0;
}

void DescribeHandler(const Request& request, const Channel& channel) {
  channel.Step("reading the catalogue", host::kCatalogueBufferSize);
  const host::Library library(request.library);
  channel.Result(host::Describe(
      library, [&channel](const std::string& s) { channel.Step(s, host::kCatalogueBufferSize); }));
}

// Argument texts cross to the child as JSON strings, which must be UTF-8
// whatever the bytes given: each byte goes as the code point of its value
// (Latin1ToUtf8), a NUL as itself, and comes back as that byte.
std::string ToWire(const std::string& bytes) { return host::Latin1ToUtf8(bytes); }
std::string FromWire(const std::string& wire) {
  std::string bytes;
  std::size_t start = 0;
  for (std::size_t nul = wire.find('\0'); start <= wire.size(); nul = wire.find('\0', start)) {
    const std::size_t end = std::min(nul, wire.size());
    bytes += host::Utf8ToLatin1(std::string_view(wire).substr(start, end - start)).value;
    if (nul == std::string::npos) {
      break;
    }
    bytes += '\0';
    start = nul + 1;
  }
  return bytes;
}

// A Text argument from the text given: UTF-8, or ISO 8859-1 bytes with latin1.
host::Parsed<std::string> TextArgument(const std::string& given, bool latin1) {
  if (latin1 && given.find('\0') != std::string::npos) {
    return {{}, "holds a NUL byte, which a text cannot carry"};
  }
  return latin1 ? host::Parsed<std::string>{given, {}} : host::Utf8ToLatin1(given);
}

// The arguments of reply.function converted from the texts given; false
// with the reply's problem set if one does not convert, and its error the
// message that names the argument and, in UTF-8, what is wrong with it.
bool Convert(const std::vector<std::string>& texts, bool latin1, CallReply& reply) {
  for (std::size_t k = 0; k < texts.size(); ++k) {
    const std::string& given = texts[k];
    std::string error;
    if (host::FindKind(reply.function.kinds[k + 1])->text) {
      host::Parsed<std::string> v = TextArgument(given, latin1);
      error = v || latin1 ? v.error : host::BadText(given, v.error);
      reply.arguments.emplace_back(std::move(v.value));
    } else {
      const host::Parsed<double> v = host::ParseNumberArgument(given);
      error = host::EscapeInvalidUtf8(v.error);
      reply.arguments.emplace_back(v.value);
    }
    if (!error.empty()) {
      reply.problem = CallReply::Problem::kBadArgument;
      reply.argument = k;
      reply.error = host::ArgumentName(reply.function, k) + ": " + error;
      return false;
    }
  }
  return true;
}

void CallHandler(const Request& request, const Channel& channel) {
  channel.Step("reading the catalogue", host::kCatalogueBufferSize);
  const host::Library library(request.library);
  std::vector<std::string> texts;
  for (const json& wire : request.payload.at("arguments")) {
    texts.push_back(FromWire(wire.get<std::string>()));
  }
  const host::Parsed<std::string> name =
      host::Utf8ToLatin1(FromWire(request.payload.at("name").get<std::string>()));
  const int index = name ? host::FindFunction(library.functions(), name.value) : -1;
  CallReply reply;
  if (index < 0) {
    reply.problem = CallReply::Problem::kNoFunction;
    for (const host::Function& f : library.functions()) {
      reply.names.push_back(f.displayName);
    }
  } else {
    const auto function = static_cast<std::uint16_t>(index);
    reply.function = host::Describe(library, function, [&channel](const std::string& s) {
      channel.Step(s, host::kCatalogueBufferSize);
    });
    if (texts.size() + 1 != reply.function.kinds.size()) {
      reply.problem = CallReply::Problem::kArgumentCount;
    } else if (Convert(texts, request.payload.value("latin1", false), reply)) {
      const host::Function& f = library.functions()[function];
      reply.result = host::Call(f.entry, f.kinds, reply.arguments,
                                channel.Announcing(host::Latin1ToUtf8(f.exportName)));
      for (host::Argument& a : reply.arguments) {
        if (std::holds_alternative<std::string>(a)) {
          a = std::monostate{};  // the caller has it, and it may be large
        }
      }
    }
  }
  channel.Result(reply);
}

// Runs the request's handler here; whatever it throws becomes its error.
void Execute(const Request& request, const Channel& channel) {
  try {
    channel.Step("loading");
    const Handler builtIn = request.handler == "describe" ? DescribeHandler
                            : request.handler == "call"   ? CallHandler
                                                          : nullptr;
    const auto registered = Handlers().find(request.handler);
    if (builtIn == nullptr && registered == Handlers().end()) {
      throw std::invalid_argument("no request " + request.handler + " in this program");
    }
    (builtIn != nullptr ? builtIn : registered->second)(request, channel);
  } catch (const std::exception& e) {
    channel.Error(e.what());
  }
}

}  // namespace

void Channel::Step(const std::string& name, std::size_t buffer, long long sample) const {
  json m = {{"step", name}, {"buffer", buffer}};
  if (sample >= 0) {
    m["sample"] = sample;
  }
  send_(m);
}

void Channel::Result(const json& result) const { send_({{"result", result}}); }

void Channel::Error(const std::string& message) const { send_({{"error", message}}); }

host::CallOptions Channel::Announcing(const std::string& name, long long sample) const {
  host::CallOptions options;
  options.beforeCall = [this, name, sample](std::size_t bytes) { Step(name, bytes, sample); };
  return options;
}

void RegisterHandler(const std::string& name, Handler handler) { Handlers()[name] = handler; }

Outcome Run(const Request& request, const Isolation& isolation) {
  if (isolation.inProcess) {
    std::string output;
    Execute(request, Channel([&output](const json& m) { output += MessageLine(m); }));
    return FromMessages(output);
  }
  try {
    if (isolation.childProgram.empty() && kCanFork) {
      return FromChild(RunForked(
          [&request](NativeHandle fd) {
            Execute(request, Channel([fd](const json& m) { WriteAll(fd, MessageLine(m)); }));
          },
          isolation.timeLimit));
    }
    // The request goes through standard input: a command line holds 32 K
    // characters on Windows, a Text argument up to the memory of the machine.
    const json wire = {
        {"handler", request.handler}, {"library", request.library}, {"payload", request.payload}};
    const std::string program =
        isolation.childProgram.empty() ? DefaultChildProgram() : isolation.childProgram;
    return FromChild(RunChild({program, std::string(kChildArgument)}, isolation.timeLimit,
                              kStartAllowance, wire.dump()));
  } catch (const std::system_error& e) {
    // A request that cannot start fails alone, not the whole report.
    Outcome o;
    o.error = std::string("no child process: ") + e.what();
    return o;
  }
}

std::string Failure(const Outcome& o, std::chrono::milliseconds limit) {
  if (!o.error.empty()) {
    return o.error;
  }
  const std::string& step = o.step.name;
  switch (o.end) {
    case Outcome::End::kCrashed: {
      std::string s = "crashed in " + step + " (" + o.crash + ")";
      if (o.step.buffer > 0 && LooksLikeOverrun(o.crash)) {
        s += ": writing past a " + std::to_string(o.step.buffer) + "-byte buffer faults like this";
      }
      return s;
    }
    case Outcome::End::kTimedOut:
      return step + " did not return within " + std::to_string(limit.count()) + " ms";
    case Outcome::End::kExited:
      return step + " ended the process with status " + std::to_string(o.exitCode);
    case Outcome::End::kFinished:
      break;
  }
  return o.result ? "" : "the request ended in " + step + " without a result";
}

Isolated<std::vector<host::FunctionDescription>> DescribeIsolated(const std::string& path,
                                                                  const Isolation& isolation) {
  return ResultOf<std::vector<host::FunctionDescription>>(
      Run({"describe", path, json::object()}, isolation), isolation.timeLimit);
}

Isolated<CallReply> CallIsolated(const CallRequest& request, const Isolation& isolation) {
  json texts = json::array();
  for (const std::string& t : request.arguments) {
    texts.push_back(ToWire(t));
  }
  const json payload = {
      {"name", ToWire(request.name)}, {"arguments", texts}, {"latin1", request.latin1}};
  return ResultOf<CallReply>(Run({"call", request.library, payload}, isolation),
                             isolation.timeLimit);
}

void ServeIfChild(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0] != kChildArgument) {
    servesItself = true;
    return;
  }
  ReportCrashesAsExitCodes();
  const std::string wire = ReadStandardInput();
  const NativeHandle messages = TakeStandardOutput();
  const Channel channel([messages](const json& m) { WriteAll(messages, MessageLine(m)); });
  try {
    const json j = json::parse(wire);
    Execute(
        {j.at("handler").get<std::string>(), j.at("library").get<std::string>(), j.at("payload")},
        channel);
  } catch (const std::exception& e) {
    channel.Error(e.what());
  }
  // No exit handlers: the add-in may have left the process in any state.
  std::_Exit(0);
}

std::string DefaultChildProgram() {
  if (servesItself) {
    return ExecutablePath();
  }
  const std::string found = FindOnPath("addinhost");
  return found.empty() ? "addinhost" : found;
}

}  // namespace addin::isolation
