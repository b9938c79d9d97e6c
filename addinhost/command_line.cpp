// command_line.cpp - ParseCommandLine and the help texts.
#include "command_line.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace addinhost {

namespace {

bool IsCommand(const std::string& s) { return s == "list" || s == "call" || s == "check"; }

// "--name" and "-x"; not "-5", "-.5", "-inf" or "-nan", which are numbers.
bool IsOption(const std::string& a) {
  if (a.size() < 2 || a[0] != '-') {
    return false;
  }
  if (a[1] == '-') {
    return a.size() > 2;
  }
  std::string rest;
  for (std::size_t k = 1; k < a.size(); ++k) {
    rest += static_cast<char>(a[k] >= 'A' && a[k] <= 'Z' ? a[k] + ('a' - 'A') : a[k]);
  }
  const bool number = (a[1] >= '0' && a[1] <= '9') || a[1] == '.' || rest.rfind("inf", 0) == 0 ||
                      rest.rfind("nan", 0) == 0;
  return !number;
}

// "--timeout 500" and "--timeout=500"; i indexes the option and moves past
// its value.
Parsed<std::chrono::milliseconds> TimeoutValue(const std::vector<std::string>& args,
                                               std::size_t& i) {
  std::string value;
  if (args[i].size() > 10 && args[i][9] == '=') {
    value = args[i].substr(10);
  } else if (i + 1 < args.size()) {
    value = args[++i];
  } else {
    return {{}, "--timeout needs a value in milliseconds"};
  }
  long long ms = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
  if (ec != std::errc() || end != value.data() + value.size() || ms < 1 || ms > 3'600'000) {
    return {{},
            "--timeout " + value + ": a whole number of milliseconds from 1 to 3600000 expected"};
  }
  return {std::chrono::milliseconds(ms), {}};
}

// "--name VALUE" and "--name=VALUE"; i indexes the option and moves past
// its value.
Parsed<std::string> OptionValue(const std::vector<std::string>& args, std::size_t& i,
                                const std::string& name, const char* what) {
  if (args[i].size() > name.size() && args[i][name.size()] == '=') {
    return {args[i].substr(name.size() + 1), {}};
  }
  if (i + 1 < args.size()) {
    return {args[++i], {}};
  }
  return {{}, name + " needs " + what};
}

// A whole number from low to high, as the whole text.
template <class T>
Parsed<T> WholeNumber(const std::string& name, const std::string& value, T low, T high) {
  T n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size() || n < low || n > high) {
    return {{},
            name + " " + value + ": a whole number from " + std::to_string(low) + " to " +
                std::to_string(high) + " expected"};
  }
  return {n, {}};
}

// --encoding: true for ISO 8859-1, false for UTF-8.
Parsed<bool> EncodingValue(const std::string& value) {
  std::string lower;
  for (const char c : value) {
    lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
  if (lower == "utf-8" || lower == "utf8") {
    return {false, {}};
  }
  if (lower == "latin1" || lower == "iso-8859-1") {
    return {true, {}};
  }
  return {false, "--encoding " + value + ": utf-8 or latin1 expected"};
}

}  // namespace

Parsed<CommandLine> ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  bool options = true;
  bool helpWord = false;  // "help [COMMAND]"
  // Any option of check given, whatever its value: a default value is no
  // less a mistake with list or call.
  bool checkOptions = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && a == "--") {
      options = false;
    } else if (options && IsOption(a)) {
      const std::string name = a.substr(0, a.find('='));
      if (name == "--help" || name == "-h") {
        line.help = true;
      } else if (name == "--version") {
        line.version = true;
      } else if (name == "--json") {
        line.json = true;
      } else if (name == "--verbose") {
        line.verbose = true;
      } else if (name == "--in-process") {
        line.inProcess = true;
      } else if (name == "--timeout") {
        Parsed<std::chrono::milliseconds> t = TimeoutValue(args, i);
        if (!t) {
          return {{}, t.error};
        }
        line.timeout = t.value;
      } else if (name == "--raw") {
        line.raw = true;
      } else if (name == "--encoding") {
        const Parsed<std::string> v = OptionValue(args, i, name, "utf-8 or latin1");
        const Parsed<bool> latin1 = v ? EncodingValue(v.value) : Parsed<bool>{false, v.error};
        if (!latin1) {
          return {{}, latin1.error};
        }
        line.latin1 = latin1.value;
      } else if (name == "--list-tests") {
        line.listTests = true;
        checkOptions = true;
      } else if (name == "--only-failed") {
        line.onlyFailed = true;
        checkOptions = true;
      } else if (name == "--seed" || name == "--iterations" || name == "--repeat" ||
                 name == "--test-filter") {
        checkOptions = true;
        const Parsed<std::string> v = OptionValue(
            args, i, name, name == "--test-filter" ? "a regular expression" : "a number");
        if (!v) {
          return {{}, v.error};
        }
        if (name == "--test-filter") {
          line.testFilter = v.value;
          continue;
        }
        if (name == "--seed") {
          const auto n = WholeNumber<std::uint64_t>(name, v.value, 0,
                                                    std::numeric_limits<std::uint64_t>::max());
          if (!n) {
            return {{}, n.error};
          }
          line.seed = n.value;
          continue;
        }
        const auto n =
            WholeNumber<std::uint32_t>(name, v.value, 1, name == "--repeat" ? 1000 : 100000);
        if (!n) {
          return {{}, n.error};
        }
        (name == "--repeat" ? line.repeat : line.iterations) = n.value;
      } else {
        return {{}, "unknown option " + name + " (see addinhost --help)"};
      }
    } else if (line.command.empty() && !helpWord) {
      if (a == "help") {
        helpWord = true;
        line.help = true;
        continue;
      }
      if (!IsCommand(a)) {
        return {
            {},
            "unknown command \"" + a + "\" (list, call or check expected; see addinhost --help)"};
      }
      line.command = a;
    } else if (helpWord && line.command.empty()) {
      if (!IsCommand(a)) {
        return {{}, "no help on \"" + a + "\" (list, call or check expected)"};
      }
      line.command = a;
    } else {
      line.operands.push_back(a);
    }
  }
  if (line.help) {
    return {std::move(line), {}};
  }
  const std::string& c = line.command;
  if (line.version) {
    if (!c.empty()) {
      return {{}, "--version takes no command"};
    }
    return {std::move(line), {}};
  }
  if (c.empty()) {
    return {{}, "no command (list, call or check expected; see addinhost --help)"};
  }
  if (line.verbose && c != "list") {
    return {{}, "--verbose is an option of list only (see addinhost " + c + " --help)"};
  }
  if ((line.raw || line.latin1) && c != "call") {
    return {{}, "--raw and --encoding are options of call only (see addinhost " + c + " --help)"};
  }
  if (line.raw && line.json) {
    return {{}, "--raw and --json exclude each other: --raw writes the bare result"};
  }
  if (checkOptions && c != "check") {
    return {{},
            "--seed, --iterations, --repeat, --list-tests, --test-filter and --only-failed "
            "are options of check only (see addinhost check --help)"};
  }
  if (c == "check" && line.listTests) {
    return {std::move(line), {}};
  }
  if ((c == "list" || c == "check") && line.operands.empty()) {
    return {{}, c + " needs at least one library: addinhost " + c + " LIB..."};
  }
  if (c == "call" && line.operands.size() < 2) {
    return {{}, "call needs a library and a function: addinhost call LIB NAME [ARG...]"};
  }
  return {std::move(line), {}};
}

std::string HelpText(const std::string& command) {
  static const char* const kIsolation = R"(
The add-in runs in a child process, so that its crash, hang or exit is
reported on one line of standard error (exit status 1), and what it prints
never mixes into this tool's output.

  --timeout MS  time limit of the child in milliseconds (default 10000)
  --in-process  run the add-in in this process, without a time limit: for a
                debugger
)";
  if (command == "list") {
    return std::string(
               R"(Usage: addinhost list [--verbose] [--json] [--timeout MS] [--in-process] LIB...

Shows the catalogue of each add-in library as a host reads it: every function
with its signature, its description and the description of each parameter.
Texts are ISO 8859-1 in the add-in and UTF-8 here.

  --verbose     also show export names and parameter kinds
  --json        one JSON array with an object per library; a library that
                cannot be listed has an "error" member instead of "functions"
)") + kIsolation;
  }
  if (command == "call") {
    return std::string(
               R"(Usage: addinhost call [--json | --raw] [--encoding E] [--timeout MS] [--in-process]
                      LIB NAME [ARG...]

Calls the function NAME of the add-in LIB and prints its result. NAME is a
display name in any letter case or an export name. Each ARG is one argument:
  Number  a decimal number (42, -1.5, 2.5e3, nan, inf) or a date YYYY-MM-DD,
          which becomes the host's date serial (days since 1899-12-30);
          white space around it is ignored
  Text    UTF-8 text that ISO 8859-1 can hold
  @PATH   the contents of the file PATH, at most )") +
           std::to_string(kMaxFileArgumentBytes >> 20U) +
           R"( MiB; @- reads standard
          input, and @@ stands for a literal @ at the start of an argument
Write -- before arguments that start with a hyphen and a letter. A Number
result that is not finite prints as NaN, Infinity or -Infinity.

  --raw         write exactly the result's bytes, without a newline, so that
                call --raw Rot13 @IN > OUT and back gives IN again
  --encoding E  utf-8 (default) or latin1: with latin1, Text arguments and
                Text results are ISO 8859-1 bytes, passed through unchanged
  --json        print the call and its result as a JSON object; a Number that
                is not finite is the string "NaN", "Infinity" or "-Infinity";
                every failure prints the object with an "error" member
                instead of "result"
)" + kIsolation +
           R"(
Example: addinhost call libchronal.so Monate 2000-01-31 2000-02-29 1
)";
  }
  if (command == "check") {
    return R"(Usage: addinhost check [OPTION...] LIB...
       addinhost check --list-tests

Checks that each add-in keeps the protocol: the catalogue in the host's
calling order, every listed export, parameter counts and kinds, answers for
indices out of range, descriptions, texts that stay within their buffers
and are NUL-terminated ISO 8859-1, and functions that survive null
arguments and hostile numbers and texts. Each probe runs in a child process
with a time limit, so a crash or a hang is reported. Buffers end at guard
pages, so an overrun faults. Each line is printed as its check finishes:
PASS, FAIL, or SKIP for what this host cannot try (more arguments than it
passes). Exits with 1 if any check fails.

Then each function is called on a sample of arguments drawn from a seed:
Numbers from ordinary date serials, boundaries, NaN, +-inf, subnormals,
neighbours of +-2^31 and huge values; Texts of 0 to 1000 ISO 8859-1 bytes
with every byte value; null pointers. fuzzing: every call returns and stores
a result (each result buffer ends at a guard page); determinism: each set
called twice in each of two processes stores the same bits; thread safety:
4 threads calling at once get what a single thread gets. A failure shows the
seed, the arguments and the addinhost call command that repeats the call.

  --timeout MS         time limit of each probe in milliseconds (default
                       2000; a sample's probe gets 2 ms more per call)
  --json               one JSON array with an object per library
  --seed N             seed of the samples (default )" +
           std::to_string(kDefaultSeed) + R"()
  --iterations K       argument sets per function (default )" +
           std::to_string(kDefaultIterations) + R"()
  --list-tests         print the name of every check (--json: as an array)
  --test-filter REGEX  run the checks whose name as a line prints it
                       ("Monate / fuzzing") or as --list-tests prints it
                       REGEX matches (ECMAScript, anywhere in the name):
                       --test-filter '^determinism$', --test-filter Monate;
                       a filter that selects no check is an error (exit 2)
  --in-process         run the checks in this process, without time limits:
                       for a debugger, with --test-filter
  --only-failed        print only the lines that failed
  --repeat N           run every check N times, in an order drawn from the
                       seed, each repeat with fresh samples
)";
  }
  return R"(Usage: addinhost COMMAND [OPTION...] ARG...

The reference host for spreadsheet add-ins of the catalogue protocol.

Commands:
  list LIB...             show the catalogue of each add-in
  call LIB NAME [ARG...]  call one function and print its result
  check LIB...            check that each add-in keeps the protocol
  help [COMMAND]          this text, or a command's

Options:
  -h, --help     this text, or a command's (addinhost call --help)
  --version      the tool's version
  --json         JSON output (every command)
  --timeout MS   time limit of the add-in's child process
  --in-process   no child process

Exit status: 0 success, 1 a library failed to load, a call failed or a
check failed, 2 a mistake on the command line.
)";
}

}  // namespace addinhost
