// call_checks.cpp - the checks that call each function once per case: null
// arguments, hostile numbers, hostile texts; each call a probe of its own.
#include <algorithm>
#include <limits>

#include "addin/host/arguments.h"
#include "addin/host/invoke.h"
#include "addin/host/kinds.h"
#include "probes.h"
#include "rows.h"

namespace addin::check {

namespace {

using host::Argument;
using host::CallResult;
using host::Latin1ToUtf8;
using host::NumberText;
using Verdict = CheckLine::Verdict;

// The values that every Number argument gets in turn: not-a-number,
// infinities, the extremes, values beyond 32 and 64-bit integers and beyond
// any calendar, the smallest subnormal and negative zero.
struct Hostile {
  const char* label;
  double value;
};
const Hostile kHostileNumbers[] = {
    {"NaN", std::numeric_limits<double>::quiet_NaN()},
    {"+inf", std::numeric_limits<double>::infinity()},
    {"-inf", -std::numeric_limits<double>::infinity()},
    {"1e308", 1e308},
    {"-1e308", -1e308},
    {"1e19", 1e19},
    {"-1e19", -1e19},
    {"2147483648.5", 2147483648.5},
    {"-2147483649.5", -2147483649.5},
    {"1e9", 1e9},
    {"-1e9", -1e9},
    {"4.9e-324", std::numeric_limits<double>::denorm_min()},
    {"-0", -0.0},
};

// Texts (ISO 8859-1) for every Text argument in turn, with their labels
// (UTF-8): empty, German letters, and long enough to need a result buffer
// above the catalogue buffer size.
std::vector<std::pair<std::string, std::string>> HostileTexts() {
  std::string longText;
  for (std::size_t i = 0; longText.size() < 1000; ++i) {
    const auto c = static_cast<unsigned char>(0x20 + i % 0xE0);
    if (c >= 0x7F && c <= 0x9F) {
      continue;
    }
    longText += static_cast<char>(c);
  }
  return {{"an empty text", ""},
          {"\"Gr\303\274\303\237e\"",
           "Gr\xFC\xDF"
           "e"},
          {"a 1000-byte text", longText}};
}

// Every Number argument number, every Text argument text.
std::vector<Argument> Arguments(const std::vector<ParamKind>& kinds, double number,
                                const std::string& text) {
  std::vector<Argument> args;
  for (std::size_t k = 1; k < kinds.size(); ++k) {
    if (!host::FindKind(kinds[k])->text) {
      args.emplace_back(number);
    } else {
      args.emplace_back(text);
    }
  }
  return args;
}

// What is wrong with one call, or "" with its result in `result`.
std::string CallProblem(const Isolated<CallResult>& call, std::string& result) {
  if (!call) {
    return call.failure;
  }
  const CallResult& c = *call.value;
  if (std::string problem = host::ResultProblem(c); !problem.empty()) {
    return problem;
  }
  result = c.textResult ? '"' + Latin1ToUtf8(c.text.text) + '"' : NumberText(c.number);
  return "";
}

// One call of the context's function with args.
Isolated<CallResult> CallWith(const CheckContext& context, const std::vector<Argument>& args) {
  return isolation::ResultOf<CallResult>(
      Probe(context, kCallProbe,
            {{"function", context.row->index}, {"args", isolation::ArgumentsJson(args)}}),
      context.isolation.timeLimit);
}

bool Takes(const CheckContext& context, ParamKind kind) {
  const std::vector<ParamKind>& kinds = context.row->kinds;
  return Callable(context) && std::find(kinds.begin() + 1, kinds.end(), kind) != kinds.end();
}

CheckLines Line(const CheckContext& context, const char* check, const std::string& problem,
                const std::string& passed) {
  return {{context.subject, check, problem.empty() ? Verdict::kPass : Verdict::kFail,
           problem.empty() ? passed : problem}};
}

}  // namespace

CheckLines TooManyArguments(const CheckContext& context) {
  const std::size_t kinds = context.row->kinds.size();
  if (!Callable(context) || kinds <= host::kMaxInvokeParams) {
    return {};
  }
  return {{context.subject, "calls", Verdict::kSkip,
           "not probed: this host passes at most " + std::to_string(host::kMaxInvokeParams - 1) +
               " arguments, the function takes " + std::to_string(kinds - 1)}};
}

CheckLines NullArguments(const CheckContext& context) {
  if (!Callable(context) || context.row->kinds.size() > host::kMaxInvokeParams) {
    return {};
  }
  std::string result;
  const std::string problem =
      CallProblem(CallWith(context, std::vector<Argument>(context.row->kinds.size() - 1)), result);
  return Line(context, "null arguments", problem, "returns " + result);
}

CheckLines HostileNumbers(const CheckContext& context) {
  if (!Takes(context, ParamKind_Number) || context.row->kinds.size() > host::kMaxInvokeParams) {
    return {};
  }
  std::string problem;
  std::string result;
  for (const Hostile& h : kHostileNumbers) {
    problem = CallProblem(CallWith(context, Arguments(context.row->kinds, h.value, "")), result);
    if (!problem.empty()) {
      problem =
          std::string("with every Number argument ").append(h.label).append(": ").append(problem);
      break;
    }
  }
  return Line(context, "hostile numbers", problem,
              "returns and stores a result for NaN, \xC2\xB1inf, \xC2\xB1"
              "1e308, \xC2\xB1"
              "1e19, 2147483648.5, -2147483649.5, \xC2\xB1"
              "1e9, 4.9e-324 and -0");
}

CheckLines HostileTexts(const CheckContext& context) {
  if (!Takes(context, ParamKind_Text) || context.row->kinds.size() > host::kMaxInvokeParams) {
    return {};
  }
  std::vector<std::string> labels;
  std::string problem;
  std::string result;
  for (const auto& [label, text] : HostileTexts()) {
    problem = CallProblem(CallWith(context, Arguments(context.row->kinds, 1.0, text)), result);
    if (!problem.empty()) {
      problem =
          std::string("with ").append(label).append(" in every Text argument: ").append(problem);
      break;
    }
    labels.push_back(label);
  }
  std::string shown;
  for (const std::string& l : labels) {
    shown += (shown.empty() ? "" : ", ") + l;
  }
  return Line(context, "texts", problem,
              "returns a NUL-terminated result within its buffer for " + shown);
}

}  // namespace addin::check
