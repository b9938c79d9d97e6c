// commands.cpp - list, call and check: the catalogue for people and scripts,
// one call by name, and the conformance report. The add-in runs isolated
// (addin/isolation/isolation.h) unless the command line asks for --in-process.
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

#include "addin/check/check.h"
#include "addin/check/registry.h"
#include "addin/host/arguments.h"
#include "addin/host/kinds.h"
#include "addin/host/messages.h"
#include "addin/isolation/isolation.h"
#include "call_command.h"
#include "find_addin.h"

namespace addinhost {

namespace {

using addin::check::CheckLine;
using addin::check::CheckReport;
using addin::host::ArgumentCountError;
using addin::host::EscapeInvalidUtf8;
using addin::host::FunctionDescription;
using addin::host::KindName;
using addin::host::Latin1ToUtf8;
using addin::host::NoSuchFunction;
using addin::host::NumberText;
using addin::host::ParameterDescription;
using addin::host::Signature;
using addin::isolation::Isolated;
using addin::isolation::Isolation;

// Keys in the order written, so that "library" comes first.
using json = nlohmann::ordered_json;

// Every catalogue text (names, descriptions) passes through this before output, so the JSON writer
// and the terminal receive UTF-8 rather than the add-in's ISO 8859-1 bytes.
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
  // A timeout of zero, the CommandLine default, falls back to the command's limit; for example,
  // list without --timeout runs under kDefaultCallLimit.
  return {line.timeout.count() > 0 ? line.timeout : defaultLimit, line.inProcess, {}};
}

// Characters of a UTF-8 text, for alignment.
std::size_t Width(const std::string& utf8) {
  std::size_t n = 0;
  for (const char c : utf8) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "é" (0xC3 0xA9)
    // counts as one character.
    n += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
  }
  return n;
}

// kinds[0] is the result's kind and kinds[k + 1] belongs to parameter k, so kinds holds one entry
// more than parameters.
json ListJson(const std::string& path, const std::vector<FunctionDescription>& functions) {
  json all = json::array();
  for (const FunctionDescription& f : functions) {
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

void ListText(const std::string& path, const std::vector<FunctionDescription>& functions,
              bool verbose, std::ostream& out) {
  const std::size_t n = functions.size();
  out << path << ": " << n << (n == 1 ? " function\n" : " functions\n");
  for (const FunctionDescription& f : functions) {
    out << '\n' << Signature(f) << '\n';
    if (verbose) {
      out << "    export " << Utf8(f.exportName) << ", result " << KindName(f.kinds[0]) << '\n';
    }
    out << "    " << Utf8(f.description) << '\n';
    // Each name is padded to the longest name plus two spaces, counted in characters: for names
    // "x" and "value" the width is 5, so "x" gets 6 spaces and "value" gets 2.
    std::size_t width = 0;
    for (const ParameterDescription& p : f.parameters) {
      width = std::max(width, Width(Utf8(p.name)));
    }
    for (std::size_t k = 0; k < f.parameters.size(); ++k) {
      const std::string name = Utf8(f.parameters[k].name);
      // width is the maximum over these same names, so the subtraction cannot go below zero.
      out << "    " << name << std::string(width - Width(name) + 2, ' ');
      if (verbose) {
        out << '(' << KindName(f.kinds[k + 1]) << ") ";
      }
      out << Utf8(f.parameters[k].description) << '\n';
    }
  }
}

// All of file, at most kMaxFileArgumentBytes; name is what a message calls it.
Parsed<std::string> ReadLimited(std::FILE* file, const std::string& name) {
  std::string contents;
  // Reads in 64 KiB chunks until a short read.
  std::vector<char> chunk(std::size_t{1} << 16U);
  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
    // Written as got > limit - size rather than size + got > limit, so the sum cannot overflow;
    // contents never exceeds the limit, so the subtraction stays non-negative, and a file of
    // exactly 256 MiB is still accepted.
    if (got > kMaxFileArgumentBytes - contents.size()) {
      return {{},
              name + " holds more than " + std::to_string(kMaxFileArgumentBytes >> 20U) +
                  " MiB, the most an @ argument reads"};
    }
    contents.append(chunk.data(), got);
    // A short read means end of file or an error; the ferror test below tells the two apart.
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
  // Texts shorter than two characters, "@" itself among them, are taken literally.
  if (arg.size() < 2 || arg[0] != '@') {
    return {arg, {}};
  }
  if (arg[1] == '@') {
    // "@@x" gives "@x": only the first @ is dropped.
    return {arg.substr(1), {}};
  }
  if (arg == "@-") {
    return ReadLimited(stdin, "standard input");
  }
  // The escaped form is only for messages; fopen gets the raw bytes after the @.
  const std::string name = "the file " + EscapeInvalidUtf8(arg.substr(1));
  errno = 0;
  // The unique_ptr closes the file on every return path, including when ReadLimited fails.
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
  // A failure is left as it is only when it already begins with "PATH:". With path "a.so", the
  // failure "a.so: cannot load: x" stays unchanged, while "timed out" becomes "a.so: timed out".
  // The size test keeps failure[path.size()] in range.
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
    // errno is read right after the stream failure, and the reason is added only when it is
    // non-zero.
    const int error = errno;
    throw OutputError(std::string("cannot write the output") +
                      (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
  }
}

int RunList(const CommandLine& line, std::ostream& out, std::ostream& err) {
  const Isolation isolation = IsolationOf(line, addin::isolation::kDefaultCallLimit);
  json all = json::array();
  int status = kExitSuccess;
  bool first = true;
  // Each operand is listed on its own: a failed one is reported and the rest still run, and the
  // exit status becomes 1.
  for (const std::string& operand : line.operands) {
    const Parsed<std::string> found = FindAddin(operand);
    // When no file is found, the operand as typed names the library in messages and JSON.
    const std::string& path = found ? found.value : operand;
    // A lookup failure is wrapped as an Isolated failure, so it takes the same reporting path as a
    // load failure or a timeout.
    const Isolated<std::vector<FunctionDescription>> listed =
        found ? addin::isolation::DescribeIsolated(path, isolation)
              : Isolated<std::vector<FunctionDescription>>{std::nullopt, found.error};
    if (!listed) {
      const std::string message = WithLibrary(path, listed.failure);
      err << "addinhost: " << message << '\n';
      // With --json, a failed library still appears in the array with "error" instead of
      // "functions"; in text mode this entry is built but never printed.
      all.push_back({{"library", path}, {"error", message}});
      status = kExitFailure;
      continue;
    }
    if (line.json) {
      all.push_back(ListJson(path, *listed.value));
    } else {
      // Puts a blank line between libraries, but not before the first. first changes only after a
      // listing is printed, so a failed library adds no gap.
      if (!first) {
        out << '\n';
      }
      ListText(path, *listed.value, line.verbose, out);
      first = false;
    }
  }
  if (line.json) {
    // The whole output is one JSON array, even for a single operand.
    PrintJson(out, all);
  }
  return status;
}

namespace {

// What the child found instead of a call, as a message; "" if it called.
std::string Mismatch(const addin::isolation::CallReply& r, const CommandLine& line,
                     std::size_t given) {
  using Problem = addin::isolation::CallReply::Problem;
  const FunctionDescription& f = r.function;
  switch (r.problem) {
    case Problem::kNoFunction:
      // Uses the library operand and the function name as typed, together with the names the child
      // reported.
      return NoSuchFunction(line.operands[0], line.operands[1], r.names);
    case Problem::kArgumentCount:
      return ArgumentCountError(f, given);
    case Problem::kBadArgument:
      return r.error;
    case Problem::kNone:
      break;
  }
  return "";
}

// The arguments as the document shows them: Numbers as converted, Texts as given.
json ArgumentsJson(const addin::isolation::CallReply& r, const std::vector<std::string>& texts,
                   bool latin1) {
  json args = json::array();
  for (std::size_t k = 0; k < texts.size(); ++k) {
    // A Number argument shows as the double the child converted it to; a Text argument shows as
    // given, converted to UTF-8 first when --latin1 marks it as Latin-1 bytes.
    const auto* number = std::get_if<double>(&r.arguments[k]);
    args.push_back(number != nullptr ? NumberJson(*number)
                                     : json(latin1 ? Utf8(texts[k]) : texts[k]));
  }
  return args;
}

}  // namespace

int RunCall(const CommandLine& line, std::ostream& out, std::ostream& err) {
  // Reads operands[0] and operands[1] without checking the count, so the caller must pass at least
  // two: LIB and the function name. Any further operands are the arguments.
  const Parsed<std::string> found = FindAddin(line.operands[0]);
  const std::string& path = found ? found.value : line.operands[0];
  // Starts with the name as typed; the catalogue's names replace it once the child finds the
  // function.
  json document = {{"library", path}, {"function", line.operands[1]}};
  // Every failure: a line on err and, with --json, the document with "error".
  auto fail = [&](const std::string& message, int status) {
    err << "addinhost: " << message << '\n';
    if (line.json) {
      document["error"] = message;
      PrintJson(out, document);
    }
    return status;
  };
  if (!found) {
    return fail(found.error, kExitFailure);
  }
  // The texts of the arguments, each read from its file for @PATH.
  std::vector<std::string> texts;
  // Messages count arguments from 1, so operand 2 is "argument 1".
  for (std::size_t k = 2; k < line.operands.size(); ++k) {
    Parsed<std::string> text = ArgumentText(line.operands[k]);
    if (!text) {
      // An unreadable @ argument is a usage mistake (exit 2), and the add-in is never started.
      return fail("argument " + std::to_string(k - 1) + ": " + text.error, kExitUsage);
    }
    texts.push_back(std::move(text.value));
  }
  const Isolated<addin::isolation::CallReply> called =
      addin::isolation::CallIsolated({path, line.operands[1], texts, line.latin1},
                                     IsolationOf(line, addin::isolation::kDefaultCallLimit));
  // A load failure, timeout or crash of the isolated call exits with 1.
  if (!called) {
    return fail(WithLibrary(path, called.failure), kExitFailure);
  }
  const addin::isolation::CallReply& r = *called.value;
  const FunctionDescription& f = r.function;
  if (r.problem != addin::isolation::CallReply::Problem::kNoFunction) {
    document["function"] = Utf8(f.displayName);
    document["exportName"] = Utf8(f.exportName);
  }
  // A wrong name, a wrong argument count or an argument that does not convert counts as a
  // command-line mistake and exits with 2.
  if (const std::string mismatch = Mismatch(r, line, texts.size()); !mismatch.empty()) {
    return fail(mismatch, kExitUsage);
  }
  document["arguments"] = ArgumentsJson(r, texts, line.latin1);
  const addin::host::CallResult& c = r.result;
  // A text result with no NUL within its c.size bytes is treated as the add-in's failure and is
  // not printed.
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
    // With --latin1 the text's bytes go out unconverted, and --raw drops the newline; Numbers are
    // formatted by NumberText.
    out << (c.textResult ? (line.latin1 ? c.text.text : Utf8(c.text.text)) : NumberText(c.number))
        << (line.raw ? "" : "\n");
  }
  return kExitSuccess;
}

namespace {

// A library's report as check --json shows it.
json ReportJson(const CheckReport& report, bool onlyFailed) {
  json checks = json::array();
  for (const CheckLine& c : report.lines) {
    // --only-failed shortens the "checks" array, but "failures" below still counts the whole
    // report.
    if (onlyFailed && !c.failed()) {
      continue;
    }
    checks.push_back({{"subject", c.subject},
                      {"check", c.check},
                      {"pass", !c.failed()},
                      {"skipped", c.verdict == CheckLine::Verdict::kSkip},
                      {"detail", c.detail}});
  }
  return {{"library", report.library}, {"checks", checks}, {"failures", report.Failures()}};
}

}  // namespace

int RunCheck(const CommandLine& line, std::ostream& out, std::ostream& err) {
  const Isolation isolation = IsolationOf(line, addin::check::kDefaultProbeLimit);
  // --list-tests answers before any operand is looked up or loaded.
  if (line.listTests && line.json) {
    PrintJson(out, addin::check::RegisteredNames());
    return kExitSuccess;
  }
  if (line.listTests) {
    for (const std::string& name : addin::check::RegisteredNames()) {
      out << name << '\n';
    }
    return kExitSuccess;
  }
  addin::check::CheckOptions options{line.seed, line.iterations, line.repeat, {}, {}, CallCommand};
  // The pattern is compiled once, before any library runs, so a bad pattern exits with 2 without
  // running any check.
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
      // regex_search matches anywhere in a name, so a pattern needs ^ and $ to match whole names
      // only.
      return std::regex_search(subject + " / " + check, *filter) ||
             std::regex_search(check, *filter);
    };
  }
  json all = json::array();
  bool failed = false;
  std::size_t lines = 0;
  for (std::size_t i = 0; i < line.operands.size(); ++i) {
    const Parsed<std::string> found = FindAddin(line.operands[i]);
    const std::string& path = found ? found.value : line.operands[i];
    if (!line.json) {
      // The header is flushed and checked before the checks start, so a full output stops the run
      // before a long library is checked.
      out << (i > 0 ? "\n" : "") << "check " << path << '\n' << std::flush;
      CheckWritten(out);
    }
    // RunChecks calls this for each line as it is produced, so text output shows progress; JSON
    // output waits for the whole report.
    const auto onLine = [&](const CheckLine& c) {
      if (!line.json && (!line.onlyFailed || c.failed())) {
        out << c.Text() << '\n' << std::flush;
        CheckWritten(out);
      }
    };
    CheckReport report;
    if (found) {
      report = addin::check::RunChecks(path, isolation, options, onLine);
    } else {
      // A name found nowhere fails as a library that does not load.
      report = {path, {{"load", "catalogue", CheckLine::Verdict::kFail, found.error}}};
      onLine(report.lines.front());
    }
    failed = failed || report.Failures() > 0;
    lines += report.lines.size();
    if (line.json) {
      all.push_back(ReportJson(report, line.onlyFailed));
      continue;
    }
    out << path << ": " << report.lines.size()
        << (report.lines.size() == 1 ? " check, " : " checks, ") << report.Failures()
        << " failed\n";
  }
  if (line.json) {
    PrintJson(out, all);
  }
  // Exits with 2 only when a filter left every report empty; in JSON mode the array of empty
  // reports has already been printed by then.
  if (lines == 0 && !line.testFilter.empty()) {
    err << "addinhost: --test-filter " << line.testFilter
        << " selects no check (it matches names as the lines show them, \"Monate / fuzzing\", "
           "or a name of addinhost check --list-tests)\n";
    return kExitUsage;
  }
  return failed ? kExitFailure : kExitSuccess;
}

}  // namespace addinhost
