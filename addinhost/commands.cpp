// commands.cpp - list, call and check: the catalogue for people and scripts,
// one call by name, and the conformance report. The add-in runs isolated
// (host/isolation.h) unless the command line asks for --in-process.
#include "commands.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <vector>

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

// All of file, at most kMaxFileArgumentBytes; name is what a message calls it.
Parsed<std::string> ReadLimited(std::FILE* file, const std::string& name) {
  std::string contents;
  std::vector<char> chunk(std::size_t{1} << 16U);
  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
    if (got > kMaxFileArgumentBytes - contents.size()) {
      return {{},
              name + " holds more than " + std::to_string(kMaxFileArgumentBytes >> 20U) +
                  " MiB, the most an @ argument reads"};
    }
    contents.append(chunk.data(), got);
    if (got < chunk.size()) {
      break;
    }
  }
  if (std::ferror(file) != 0) {
    return {{}, "cannot read " + name + ": " + std::strerror(errno)};
  }
  return {std::move(contents), {}};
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
    return ReadLimited(stdin, "standard input");
  }
  const std::string name = "the file " + EscapeInvalidUtf8(arg.substr(1));
  errno = 0;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(arg.c_str() + 1, "rb"),
                                                             std::fclose);
  if (!file) {
    return {{},
            "cannot read " + name + ": " + std::strerror(errno) +
                " (write @@ for a text that starts with @)"};
  }
  return ReadLimited(file.get(), name);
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

void CheckWritten(const std::ostream& out) {
  if (!out) {
    const int error = errno;
    throw OutputError(std::string("cannot write the output") +
                      (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
  }
}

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
  // A text result as this call writes it: ISO 8859-1 bytes with --encoding
  // latin1, else UTF-8.
  auto shown = [&](const std::string& latin1) { return line.latin1 ? latin1 : Utf8(latin1); };
  json document = {{"library", path}, {"function", name}};
  // Every failure: a line on err and, with --json, the document with "error".
  auto fail = [&](const std::string& message, int status) {
    err << "addinhost: " << message << '\n';
    if (line.json) {
      document["error"] = message;
      PrintJson(out, document);
    }
    return status;
  };

  const Isolated<std::vector<ListedFunction>> listed = ListIsolated(path, isolation);
  if (!listed) {
    return fail(WithLibrary(path, listed.failure), kExitFailure);
  }
  const std::vector<ListedFunction>& functions = *listed.value;
  const Parsed<std::string> latin1Name = Utf8ToLatin1(name);
  const int index = latin1Name ? Find(functions, latin1Name.value) : -1;
  if (index < 0) {
    return fail(NoSuchFunction(path, name, functions), kExitUsage);
  }
  const ListedFunction& f = functions[static_cast<std::size_t>(index)];
  document["function"] = Utf8(f.displayName);
  document["exportName"] = Utf8(f.exportName);
  const std::size_t wanted = f.kinds.size() - 1;
  if (texts.size() != wanted) {
    return fail(ArgumentCountError(f, texts.size()), kExitUsage);
  }
  std::vector<Argument> args;
  json argsJson = json::array();
  for (std::size_t k = 0; k < texts.size(); ++k) {
    const std::string which = ArgumentName(f, k);
    const Parsed<std::string> text = ArgumentText(texts[k]);
    if (!text) {
      return fail(which + ": " + text.error, kExitUsage);
    }
    if (f.kinds[k + 1] == ParamKind_Number) {
      const Parsed<double> v = ParseNumberArgument(text.value);
      if (!v) {
        return fail(which + ": " + EscapeInvalidUtf8(v.error), kExitUsage);
      }
      args.emplace_back(v.value);
      argsJson.push_back(NumberJson(v.value));
    } else if (line.latin1) {
      if (text.value.find('\0') != std::string::npos) {
        return fail(which + ": holds a NUL byte, which a text cannot carry", kExitUsage);
      }
      argsJson.push_back(Utf8(text.value));
      args.emplace_back(text.value);
    } else {
      Parsed<std::string> v = Utf8ToLatin1(text.value);
      if (!v) {
        return fail(which + ": " + BadText(text.value, v.error), kExitUsage);
      }
      args.emplace_back(std::move(v.value));
      argsJson.push_back(text.value);
    }
  }
  document["arguments"] = argsJson;

  const Isolated<CallFinding> called =
      CallIsolated(path, static_cast<std::uint16_t>(index), args, isolation);
  if (!called) {
    return fail(WithLibrary(path, called.failure), kExitFailure);
  }
  const CallFinding& c = *called.value;
  if (c.textResult && !c.text.terminated) {
    return fail(WithLibrary(path, Utf8(f.exportName) +
                                      " left its text result without a terminating NUL in " +
                                      std::to_string(c.size) + " bytes"),
                kExitFailure);
  }
  if (!c.textResult && !c.stored) {
    return fail(WithLibrary(path, Utf8(f.exportName) + " stored no result"), kExitFailure);
  }
  if (line.json) {
    document["result"] = c.textResult ? json(Utf8(c.text.text)) : NumberJson(c.number);
    PrintJson(out, document);
  } else {
    out << (c.textResult ? shown(c.text.text) : NumberText(c.number)) << (line.raw ? "" : "\n");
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
  CheckOptions options{line.seed, line.iterations, line.repeat, {}, {}};
  if (!line.testFilter.empty()) {
    std::shared_ptr<const std::regex> filter;
    try {
      filter = std::make_shared<const std::regex>(line.testFilter);
    } catch (const std::regex_error& e) {
      err << "addinhost: --test-filter " << line.testFilter << ": not a regular expression ("
          << e.what() << ")\n";
      return kExitUsage;
    }
    // The name as a line prints it, "Monate / fuzzing", or the check's
    // name alone, as --list-tests prints it.
    options.selectLine = [filter](const std::string& subject, const std::string& check) {
      return std::regex_search(subject + " / " + check, *filter) ||
             std::regex_search(check, *filter);
    };
  }
  json all = json::array();
  bool failed = false;
  std::size_t lines = 0;
  for (std::size_t i = 0; i < line.operands.size(); ++i) {
    const std::string& path = line.operands[i];
    if (!line.json) {
      out << (i > 0 ? "\n" : "") << "check " << path << '\n' << std::flush;
      CheckWritten(out);
    }
    const CheckReport report = RunChecks(path, isolation, options, [&](const CheckLine& c) {
      if (!line.json && (!line.onlyFailed || c.failed())) {
        out << c.Text() << '\n' << std::flush;
        CheckWritten(out);
      }
    });
    failed = failed || report.Failures() > 0;
    lines += report.lines.size();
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
  if (lines == 0 && !line.testFilter.empty()) {
    err << "addinhost: --test-filter " << line.testFilter
        << " selects no check (it matches names as the lines show them, \"Monate / fuzzing\", "
           "or a name of addinhost check --list-tests)\n";
    return kExitUsage;
  }
  return failed ? kExitFailure : kExitSuccess;
}

}  // namespace addinhost
