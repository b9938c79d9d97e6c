// commands.cpp - list, call and check: the catalogue for people and scripts,
// one call by name, and the conformance report. The add-in runs isolated
// (host/isolation.h) unless the command line asks for --in-process.
#include "commands.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "host/arguments.h"
#include "host/check.h"
#include "host/isolation.h"
#include "host/loader.h"
#include "host/messages.h"
#include "host/random_checks.h"

namespace addinhost {

namespace {

// Keys in the order written, so that "library" comes first.
using json = nlohmann::ordered_json;

std::string Utf8(std::string_view latin1) { return Latin1ToUtf8(latin1); }

void PrintJson(std::ostream& out, const json& j) {
  out << j.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
}

// A Number in JSON: a number when finite, else "NaN", "Infinity" or
// "-Infinity", so that no value reads as a missing one (null).
json NumberJson(double value) {
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value > 0 ? "Infinity" : "-Infinity";
  }
  return value;
}

Isolation IsolationOf(const CommandLine& line, std::chrono::milliseconds defaultLimit) {
  return {line.timeout.count() > 0 ? line.timeout : defaultLimit, line.inProcess};
}

// Characters of a UTF-8 text, for alignment.
std::size_t Width(const std::string& utf8) {
  std::size_t n = 0;
  for (const char c : utf8) {
    n += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
  }
  return n;
}

json ListJson(const std::string& path, const std::vector<ListedFunction>& functions) {
  json all = json::array();
  for (const ListedFunction& f : functions) {
    json params = json::array();
    for (std::size_t k = 0; k < f.parameters.size(); ++k) {
      params.push_back({{"name", Utf8(f.parameters[k].name)},
                        {"kind", KindName(f.kinds[k + 1])},
                        {"description", Utf8(f.parameters[k].description)}});
    }
    all.push_back({{"displayName", Utf8(f.displayName)},
                   {"exportName", Utf8(f.exportName)},
                   {"result", KindName(f.kinds[0])},
                   {"description", Utf8(f.description)},
                   {"parameters", params}});
  }
  return {{"library", path}, {"functions", all}};
}

void ListText(const std::string& path, const std::vector<ListedFunction>& functions, bool verbose,
              std::ostream& out) {
  const std::size_t n = functions.size();
  out << path << ": " << n << (n == 1 ? " function\n" : " functions\n");
  for (const ListedFunction& f : functions) {
    out << '\n' << Signature(f) << '\n';
    if (verbose) {
      out << "    export " << Utf8(f.exportName) << ", result " << KindName(f.kinds[0]) << '\n';
    }
    out << "    " << Utf8(f.description) << '\n';
    std::size_t width = 0;
    for (const ListedParameter& p : f.parameters) {
      width = std::max(width, Width(Utf8(p.name)));
    }
    for (std::size_t k = 0; k < f.parameters.size(); ++k) {
      const std::string name = Utf8(f.parameters[k].name);
      out << "    " << name << std::string(width - Width(name) + 2, ' ');
      if (verbose) {
        out << '(' << KindName(f.kinds[k + 1]) << ") ";
      }
      out << Utf8(f.parameters[k].description) << '\n';
    }
  }
}

// By export name, or by display name ignoring case as spreadsheets do;
// the catalogue index, or -1.
int Find(const std::vector<ListedFunction>& functions, const std::string& latin1Name) {
  for (std::size_t i = 0; i < functions.size(); ++i) {
    if (functions[i].exportName == latin1Name) {
      return static_cast<int>(i);
    }
  }
  for (std::size_t i = 0; i < functions.size(); ++i) {
    if (EqualsIgnoringCase(functions[i].displayName, latin1Name)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// The text of an argument: itself, or read from the file @PATH or from
// standard input for @-; @@ stands for a literal leading @.
Parsed<std::string> ArgumentText(const std::string& arg) {
  if (arg.size() < 2 || arg[0] != '@') {
    return {arg, {}};
  }
  if (arg[1] == '@') {
    return {arg.substr(1), {}};
  }
  if (arg == "@-") {
    return {std::string(std::istreambuf_iterator<char>(std::cin), {}), {}};
  }
  std::ifstream file(arg.substr(1), std::ios::binary);
  if (!file) {
    return {{},
            "cannot read the file " + EscapeInvalidUtf8(arg.substr(1)) +
                " (write @@ for a text that starts with @)"};
  }
  std::ostringstream contents;
  contents << file.rdbuf();
  return {contents.str(), {}};
}

// A failure that names the library: a load failure does already.
std::string WithLibrary(const std::string& path, const std::string& failure) {
  if (failure.size() > path.size() && failure.compare(0, path.size(), path) == 0 &&
      failure[path.size()] == ':') {
    return failure;
  }
  std::string message = path;
  message += ": ";
  message += failure;
  return message;
}

}  // namespace

int RunList(const CommandLine& line, std::ostream& out, std::ostream& err) {
  const Isolation isolation = IsolationOf(line, kDefaultCallLimit);
  json all = json::array();
  int status = kExitSuccess;
  bool first = true;
  for (const std::string& path : line.operands) {
    const Isolated<std::vector<ListedFunction>> listed = ListIsolated(path, isolation);
    if (!listed) {
      const std::string message = WithLibrary(path, listed.failure);
      err << "addinhost: " << message << '\n';
      all.push_back({{"library", path}, {"error", message}});
      status = kExitFailure;
      continue;
    }
    if (line.json) {
      all.push_back(ListJson(path, *listed.value));
    } else {
      if (!first) {
        out << '\n';
      }
      ListText(path, *listed.value, line.verbose, out);
      first = false;
    }
  }
  if (line.json) {
    PrintJson(out, all);
  }
  return status;
}

int RunCall(const CommandLine& line, std::ostream& out, std::ostream& err) {
  const Isolation isolation = IsolationOf(line, kDefaultCallLimit);
  const std::string& path = line.operands[0];
  const std::string& name = line.operands[1];
  const std::vector<std::string> texts(line.operands.begin() + 2, line.operands.end());
  json document = {{"library", path}, {"function", name}};
  auto fail = [&](const std::string& failure) {
    const std::string message = WithLibrary(path, failure);
    err << "addinhost: " << message << '\n';
    if (line.json) {
      document["error"] = message;
      PrintJson(out, document);
    }
    return kExitFailure;
  };

  const Isolated<std::vector<ListedFunction>> listed = ListIsolated(path, isolation);
  if (!listed) {
    return fail(listed.failure);
  }
  const std::vector<ListedFunction>& functions = *listed.value;
  const Parsed<std::string> latin1Name = Utf8ToLatin1(name);
  const int index = latin1Name ? Find(functions, latin1Name.value) : -1;
  if (index < 0) {
    err << "addinhost: " << NoSuchFunction(path, name, functions) << '\n';
    return kExitUsage;
  }
  const ListedFunction& f = functions[static_cast<std::size_t>(index)];
  const std::size_t wanted = f.kinds.size() - 1;
  if (texts.size() != wanted) {
    err << "addinhost: " << ArgumentCountError(f, texts.size()) << '\n';
    return kExitUsage;
  }
  std::vector<Argument> args;
  json argsJson = json::array();
  for (std::size_t k = 0; k < texts.size(); ++k) {
    const std::string which = ArgumentName(f, k);
    const Parsed<std::string> text = ArgumentText(texts[k]);
    if (!text) {
      err << "addinhost: " << which << ": " << text.error << '\n';
      return kExitUsage;
    }
    if (f.kinds[k + 1] == ParamKind_Number) {
      const Parsed<double> v = ParseNumberArgument(text.value);
      if (!v) {
        err << "addinhost: " << which << ": " << EscapeInvalidUtf8(v.error) << '\n';
        return kExitUsage;
      }
      args.emplace_back(v.value);
      argsJson.push_back(NumberJson(v.value));
    } else {
      Parsed<std::string> v = Utf8ToLatin1(text.value);
      if (!v) {
        err << "addinhost: " << which << ": " << BadText(text.value, v.error) << '\n';
        return kExitUsage;
      }
      args.emplace_back(std::move(v.value));
      argsJson.push_back(text.value);
    }
  }
  document = {{"library", path},
              {"function", Utf8(f.displayName)},
              {"exportName", Utf8(f.exportName)},
              {"arguments", argsJson}};

  const Isolated<CallFinding> called =
      CallIsolated(path, static_cast<std::uint16_t>(index), args, isolation);
  if (!called) {
    return fail(called.failure);
  }
  const CallFinding& c = *called.value;
  if (c.textResult && !c.text.terminated) {
    return fail(Utf8(f.exportName) + " left its text result without a terminating NUL in " +
                std::to_string(c.size) + " bytes");
  }
  if (!c.textResult && !c.stored) {
    return fail(Utf8(f.exportName) + " stored no result");
  }
  if (line.json) {
    document["result"] = c.textResult ? json(Utf8(c.text.text)) : NumberJson(c.number);
    PrintJson(out, document);
  } else {
    out << (c.textResult ? Utf8(c.text.text) : NumberText(c.number)) << '\n';
  }
  return kExitSuccess;
}

int RunCheck(const CommandLine& line, std::ostream& out, std::ostream& err) {
  const Isolation isolation = IsolationOf(line, kDefaultProbeLimit);
  if (line.listTests && line.json) {
    PrintJson(out, CheckNames());
    return kExitSuccess;
  }
  if (line.listTests) {
    for (const std::string& name : CheckNames()) {
      out << name << '\n';
    }
    return kExitSuccess;
  }
  CheckOptions options{line.seed, line.iterations, line.repeat, {}};
  if (!line.testFilter.empty()) {
    std::shared_ptr<const std::regex> filter;
    try {
      filter = std::make_shared<const std::regex>(line.testFilter);
    } catch (const std::regex_error& e) {
      err << "addinhost: --test-filter " << line.testFilter << ": not a regular expression ("
          << e.what() << ")\n";
      return kExitUsage;
    }
    options.select = [filter](const std::string& check) {
      return std::regex_search(check, *filter);
    };
  }
  json all = json::array();
  bool failed = false;
  for (std::size_t i = 0; i < line.operands.size(); ++i) {
    const std::string& path = line.operands[i];
    if (!line.json) {
      out << (i > 0 ? "\n" : "") << "check " << path << '\n' << std::flush;
    }
    const CheckReport report = RunChecks(path, isolation, options, [&](const CheckLine& c) {
      if (!line.json && (!line.onlyFailed || c.failed())) {
        out << c.Text() << '\n' << std::flush;
      }
    });
    failed = failed || report.Failures() > 0;
    if (line.json) {
      json checks = json::array();
      for (const CheckLine& c : report.lines) {
        if (line.onlyFailed && !c.failed()) {
          continue;
        }
        checks.push_back({{"subject", c.subject},
                          {"check", c.check},
                          {"pass", !c.failed()},
                          {"skipped", c.verdict == CheckLine::Verdict::kSkip},
                          {"detail", c.detail}});
      }
      all.push_back({{"library", path}, {"checks", checks}, {"failures", report.Failures()}});
      continue;
    }
    out << path << ": " << report.lines.size()
        << (report.lines.size() == 1 ? " check, " : " checks, ") << report.Failures()
        << " failed\n";
  }
  if (line.json) {
    PrintJson(out, all);
  }
  return failed ? kExitFailure : kExitSuccess;
}

}  // namespace addinhost
