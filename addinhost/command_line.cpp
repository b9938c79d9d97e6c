// command_line.cpp - the table of options, ParseCommandLine and the help
// texts, all read from the table.
#include "command_line.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include "addin/check/check.h"
#include "addin/check/registry.h"
#include "addin/isolation/isolation.h"

namespace addinhost {

namespace {

// Turns a duration into its count of milliseconds as decimal text, so that the help can show
// defaults: 2000 ms gives "2000".
std::string Ms(std::chrono::milliseconds ms) { return std::to_string(ms.count()); }

// A whole number from low to high, as the whole text; the message if not.
template <class T>
std::string WholeNumber(const std::string& name, const std::string& value, T low, T high, T& out) {
  // from_chars must consume the whole text. So "12x", "" and " 5" fail, and so does a value that
  // overflows T. For the unsigned types used here, a leading '-' also fails. On any failure, out
  // keeps its old value; for example, "--iterations 0" passes the parse and then fails the check
  // against low, giving "--iterations 0: a whole number from 1 to 100000 expected".
  T n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size() || n < low || n > high) {
    return name + " " + value + ": a whole number from " + std::to_string(low) + " to " +
           std::to_string(high) + " expected";
  }
  out = n;
  return "";
}

// Parsed as long long, so that a negative or huge value gets this message rather than a generic
// one. The accepted range is 1 ms to 3,600,000 ms; from_chars accepts no leading '+' or white
// space.
std::string StoreTimeout(CommandLine& line, const std::string& value) {
  long long ms = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
  if (ec != std::errc() || end != value.data() + value.size() || ms < 1 || ms > 3'600'000) {
    return "--timeout " + value + ": a whole number of milliseconds from 1 to 3600000 expected";
  }
  line.timeout = std::chrono::milliseconds(ms);
  return "";
}

// Every 64-bit value is a valid seed, 0 included.
std::string StoreSeed(CommandLine& line, const std::string& value) {
  return WholeNumber<std::uint64_t>("--seed", value, 0, std::numeric_limits<std::uint64_t>::max(),
                                    line.seed);
}
// At least one argument set per function, at most 100000.
std::string StoreIterations(CommandLine& line, const std::string& value) {
  return WholeNumber<std::uint32_t>("--iterations", value, 1, 100000, line.iterations);
}
// At least one run of the checks, at most 1000.
std::string StoreRepeat(CommandLine& line, const std::string& value) {
  return WholeNumber<std::uint32_t>("--repeat", value, 1, 1000, line.repeat);
}
// --encoding: ISO 8859-1 or UTF-8, in any letter case.
std::string StoreEncoding(CommandLine& line, const std::string& value) {
  // Only ASCII A-Z are lowered, so "UTF-8", "Utf8" and "LATIN1" are all accepted; other bytes are
  // compared as they are.
  std::string lower;
  for (const char c : value) {
    lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
  if (lower != "utf-8" && lower != "utf8" && lower != "latin1" && lower != "iso-8859-1") {
    return "--encoding " + value + ": utf-8 or latin1 expected";
  }
  // Assigned both ways, so with several --encoding options the last one wins: "--encoding latin1
  // --encoding utf-8" leaves latin1 false.
  line.latin1 = lower == "latin1" || lower == "iso-8859-1";
  return "";
}

// Stored as given; this parser does not check whether the text is a valid regular expression.
std::string StoreFilter(CommandLine& line, const std::string& value) {
  line.testFilter = value;
  return "";
}

// One store function per bool member of CommandLine. A flag row has an empty value placeholder, so
// TakeOption hands it "" and the value is ignored.
template <bool CommandLine::*flag>
std::string Set(CommandLine& line, const std::string& /*value*/) {
  line.*flag = true;
  return "";
}

// Every command bit. Together with kTool, it puts --help in the tool's help and in each command's
// help.
constexpr unsigned kAll = kList | kCall | kCheck;

std::vector<Option> MakeOptions() {
  using addin::check::kDefaultIterations;
  using addin::check::kDefaultSeed;
  // The defaults are turned into text once, when the table is built, and show in help as "(default
  // ...)".
  const std::string callLimit = Ms(addin::isolation::kDefaultCallLimit);
  const std::string probeLimit = Ms(addin::check::kDefaultProbeLimit);
  // Fields in order: name, alias, value placeholder, command bits, help, default, store function,
  // and what a missing value "needs". A name may have several rows for different commands, each
  // with its own help. Parsing stores through the first row of a name, so all rows of one name use
  // the same store function. A '\n' in a help text starts a continuation line that OptionLines
  // indents.
  return {
      {"--help", "-h", "", kTool | kAll, "this text, or a command's (addinhost call --help)", "",
       Set<&CommandLine::help>, ""},
      {"--version", "", "", kTool, "the tool's version", "", Set<&CommandLine::version>, ""},
      {"--verbose", "", "", kList, "also show export names and parameter kinds", "",
       Set<&CommandLine::verbose>, ""},
      {"--json", "", "", kList,
       "one JSON array with an object per library; a library that\ncannot be listed has an "
       "\"error\" member instead of \"functions\"",
       "", Set<&CommandLine::json>, ""},
      {"--raw", "", "", kCall,
       "write exactly the result's bytes, without a newline, so that\ncall --raw Rot13 @IN > OUT "
       "and back gives IN again",
       "", Set<&CommandLine::raw>, ""},
      {"--encoding", "", "E", kCall,
       "utf-8 or latin1: with latin1, Text arguments and Text\nresults are ISO 8859-1 bytes, "
       "passed through unchanged",
       "utf-8", StoreEncoding, "utf-8 or latin1"},
      {"--json", "", "", kCall,
       "print the call and its result as a JSON object; a Number that\nis not finite is the "
       "string \"NaN\", \"Infinity\" or \"-Infinity\";\nevery failure prints the object with "
       "an \"error\" member\ninstead of \"result\"",
       "", Set<&CommandLine::json>, ""},
      {"--json", "", "", kCheck, "one JSON array with an object per library", "",
       Set<&CommandLine::json>, ""},
      {"--timeout", "", "MS", kList | kCall, "time limit of the child in milliseconds", callLimit,
       StoreTimeout, "a value in milliseconds"},
      {"--timeout", "", "MS", kCheck,
       "time limit of each probe in milliseconds (a sample's\nprobe gets 2 ms more per call)",
       probeLimit, StoreTimeout, "a value in milliseconds"},
      {"--seed", "", "N", kCheck, "seed of the samples", std::to_string(kDefaultSeed), StoreSeed,
       "a number"},
      {"--iterations", "", "K", kCheck, "argument sets per function",
       std::to_string(kDefaultIterations), StoreIterations, "a number"},
      {"--list-tests", "", "", kCheck, "print the name of every check (--json: as an array)", "",
       Set<&CommandLine::listTests>, ""},
      {"--test-filter", "", "REGEX", kCheck,
       "run the checks whose name as a line prints it\n(\"Monate / fuzzing\") or as --list-tests "
       "prints it\nREGEX matches (ECMAScript, anywhere in the name):\n--test-filter "
       "'^determinism$', --test-filter Monate;\na filter that selects no check is an error "
       "(exit 2)",
       "", StoreFilter, "a regular expression"},
      {"--only-failed", "", "", kCheck, "print only the lines that failed", "",
       Set<&CommandLine::onlyFailed>, ""},
      {"--repeat", "", "N", kCheck,
       "run every check N times, in an order drawn from the\nseed, each repeat with fresh samples",
       "1", StoreRepeat, "a number"},
      {"--in-process", "", "", kList | kCall,
       "run the add-in in this process, without a time limit: for a\ndebugger", "",
       Set<&CommandLine::inProcess>, ""},
      {"--in-process", "", "", kCheck,
       "run the checks in this process, without time limits:\nfor a debugger, with --test-filter",
       "", Set<&CommandLine::inProcess>, ""},
  };
}

// The bits array must follow the order of kCommands. An unknown word, or "", gives 0.
unsigned CommandBitOf(std::string_view command) {
  const unsigned bits[] = {kList, kCall, kCheck};
  for (std::size_t i = 0; i < std::size(kCommands); ++i) {
    if (kCommands[i] == command) {
      return bits[i];
    }
  }
  return 0;
}

bool IsCommand(const std::string& s) { return CommandBitOf(s) != 0; }

// "--name" and "-x"; not "-5", "-.5", "-inf" or "-nan", which are numbers.
bool IsOption(const std::string& a) {
  // A lone "-", and any word not starting with '-', is an operand.
  if (a.size() < 2 || a[0] != '-') {
    return false;
  }
  // "--x" is an option. "--" itself gives false here; ParseCommandLine catches it before calling
  // this.
  if (a[1] == '-') {
    return a.size() > 2;
  }
  // Lowered so that "-INF" and "-NaN" also count as numbers. For example, "-5", "-.5" and
  // "-Infinity" are numbers, while "-h" and "-in" are options, since "in" does not start with
  // "inf".
  std::string rest;
  for (std::size_t k = 1; k < a.size(); ++k) {
    rest += static_cast<char>(a[k] >= 'A' && a[k] <= 'Z' ? a[k] + ('a' - 'A') : a[k]);
  }
  const bool number = (a[1] >= '0' && a[1] <= '9') || a[1] == '.' || rest.rfind("inf", 0) == 0 ||
                      rest.rfind("nan", 0) == 0;
  return !number;
}

// The rows of an option name or alias; empty if none.
std::vector<const Option*> RowsOf(const std::string& name) {
  // A row matches on its long name or on a non-empty alias, so "-h" finds the --help row.
  std::vector<const Option*> rows;
  for (const Option& o : Options()) {
    if (o.name == name || (!o.alias.empty() && o.alias == name)) {
      rows.push_back(&o);
    }
  }
  return rows;
}

// "--name VALUE" and "--name=VALUE"; i indexes the option and moves past its
// value. An error message, or "".
std::string TakeOption(const std::vector<std::string>& args, std::size_t& i, const Option& row,
                       CommandLine& line) {
  // In "--timeout=50", the byte after the name is '=', so the value is "50". A flag row skips
  // value handling entirely.
  const std::string& a = args[i];
  std::string value;
  if (!row.value.empty()) {
    if (a.size() > row.name.size() && a[row.name.size()] == '=') {
      value = a.substr(row.name.size() + 1);
    } else if (i + 1 < args.size()) {
      // The next word is taken whatever it looks like, so "--test-filter --json" stores "--json"
      // as the filter.
      value = args[++i];
    } else {
      // For example, "--seed" as the last word gives "--seed needs a number".
      return row.name + " needs " + row.needs;
    }
  }
  return row.store(line, value);
}

// What is wrong with giving the option name to command, or "".
std::string WrongCommand(const std::string& name, const std::string& command) {
  // The union of every row of the name: --timeout gives the bits of list, call and check. Tool
  // options such as --version pass with any command.
  unsigned takers = 0;
  for (const Option* row : RowsOf(name)) {
    takers |= row->commands;
  }
  if ((takers & (CommandBitOf(command) | kTool)) != 0) {
    return "";
  }
  // Gathers every option name whose rows together cover exactly the same commands, so the message
  // names them all. Giving --raw to list finds --raw and --encoding, which are both call-only.
  std::vector<std::string> same;  // every option of exactly these commands
  for (const Option& o : Options()) {
    unsigned its = 0;
    for (const Option* row : RowsOf(o.name)) {
      its |= row->commands;
    }
    if (its == takers && std::find(same.begin(), same.end(), o.name) == same.end()) {
      same.push_back(o.name);
    }
  }
  std::string owners;
  std::string listed;
  for (const std::string_view c : kCommands) {
    if ((takers & CommandBitOf(c)) != 0) {
      owners += (owners.empty() ? "" : " and ") + std::string(c);
    }
  }
  for (std::size_t k = 0; k < same.size(); ++k) {
    listed += (k == 0 ? "" : k + 1 == same.size() ? " and " : ", ") + same[k];
  }
  // With a single owner, the message points at that owner's help. With several, it points at the
  // help of the command the user gave. Example: --verbose on call gives "--verbose is an option of
  // list only (see addinhost list --help)".
  const std::string see = " only (see addinhost " +
                          std::string(owners.find(' ') == std::string::npos ? owners : command) +
                          " --help)";
  return same.size() == 1 ? listed + " is an option of " + owners + see
                          : listed + " are options of " + owners + see;
}

// What is wrong with a parsed line as a whole, or "".
std::string Incomplete(const CommandLine& line, const std::vector<std::string>& given) {
  // --version is tested first, so "addinhost --version" needs no command.
  const std::string& c = line.command;
  if (line.version) {
    return c.empty() ? "" : "--version takes no command";
  }
  if (c.empty()) {
    return "no command (list, call or check expected; see addinhost --help)";
  }
  // Options may come before the command word, so each one can only be checked against the command
  // here, once parsing is done.
  for (const std::string& name : given) {
    if (std::string wrong = WrongCommand(name, c); !wrong.empty()) {
      return wrong;
    }
  }
  // Tested after WrongCommand, so --raw given to list reports the wrong command first.
  if (line.raw && line.json) {
    return "--raw and --json exclude each other: --raw writes the bare result";
  }
  // --list-tests needs no library.
  if (c == "check" && line.listTests) {
    return "";
  }
  if ((c == "list" || c == "check") && line.operands.empty()) {
    return c + " needs at least one library: addinhost " + c + " LIB...";
  }
  if (c == "call" && line.operands.size() < 2) {
    return "call needs a library and a function: addinhost call LIB NAME [ARG...]";
  }
  return "";
}

// The operand a, as a command, help's topic or an operand; an error, or "".
std::string TakeWord(const std::string& a, bool& helpWord, CommandLine& line) {
  // "help" counts as a word only before any command and only once. "help call" gives call's help,
  // while "help help" reaches the else branch and fails as "no help on \"help\"".
  if (line.command.empty() && !helpWord && a == "help") {
    helpWord = true;
    line.help = true;
  } else if (line.command.empty()) {
    if (!IsCommand(a)) {
      return helpWord ? "no help on \"" + a + "\" (list, call or check expected)"
                      : "unknown command \"" + a +
                            "\" (list, call or check expected; see addinhost --help)";
    }
    line.command = a;
  } else {
    // Once a command is known, every word is an operand, even "help" or "list".
    line.operands.push_back(a);
  }
  return "";
}

}  // namespace

// Built on first use and kept for the life of the program. RowsOf keeps pointers into it.
const std::vector<Option>& Options() {
  static const std::vector<Option> options = MakeOptions();
  return options;
}

// Options are recognised anywhere until "--"; after that, every word goes to TakeWord. "given"
// records the long name even when an alias was typed.
Parsed<CommandLine> ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  std::vector<std::string> given;
  bool options = true;
  bool helpWord = false;  // "help [COMMAND]"
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string error;
    if (options && a == "--") {
      options = false;
    } else if (options && IsOption(a)) {
      const std::string name = a.substr(0, a.find('='));
      const std::vector<const Option*> rows = RowsOf(name);
      if (rows.empty()) {
        // An unknown option stops parsing at once, with an empty CommandLine.
        return {{}, "unknown option " + name + " (see addinhost --help)"};
      }
      given.push_back(rows[0]->name);
      error = TakeOption(args, i, *rows[0], line);
    } else {
      error = TakeWord(a, helpWord, line);
    }
    if (!error.empty()) {
      return {{}, error};
    }
  }
  // Help skips the completeness checks, so "addinhost call --help" needs no library or function.
  if (line.help) {
    return {std::move(line), {}};
  }
  if (std::string error = Incomplete(line, given); !error.empty()) {
    return {{}, error};
  }
  return {std::move(line), {}};
}

namespace {

// The operands of each command, as usage shows them.
std::string_view OperandsOf(std::string_view command) {
  // list and check share "LIB...".
  return command == "call" ? "LIB NAME [ARG...]" : "LIB...";
}

// What each command does, before its options.
std::string_view AboutOf(std::string_view command) {
  if (command == "list") {
    return R"(Shows the catalogue of each add-in library as a host reads it: every function
with its signature, its description and the description of each parameter.
Texts are ISO 8859-1 in the add-in and UTF-8 here.
)";
  }
  if (command == "call") {
    return R"(Calls the function NAME of the add-in LIB and prints its result. NAME is a
display name in any letter case or an export name. Each ARG is one argument:
  Number  a decimal number (42, -1.5, 2.5e3, nan, inf) or a date YYYY-MM-DD,
          which becomes the host's date serial (days since 1899-12-30);
          white space around it is ignored
  Text    UTF-8 text that ISO 8859-1 can hold
  @PATH   the contents of the file PATH, at most @LIMIT@ MiB; @- reads standard
          input, and @@ stands for a literal @ at the start of an argument
Write -- before arguments that start with a hyphen and a letter. A Number
result that is not finite prints as NaN, Infinity or -Infinity.
)";
  }
  return R"(Checks that each add-in keeps the protocol, with one line per check and
function as the check finishes: PASS, FAIL, or SKIP for what this host cannot
try (more arguments than it passes). Each probe runs in a child process with
a time limit, so a crash or a hang is reported; buffers end at guard pages, so
an overrun faults. Exits with 1 if any check fails.

The sampled checks call each function on argument sets drawn from a seed:
Numbers from ordinary date serials, boundaries, NaN, +-inf, subnormals,
neighbours of +-2^31 and huge values; Texts of 0 to 1000 ISO 8859-1 bytes
with every byte value; null pointers. A failure shows the seed, the
arguments and the addinhost call command that repeats the call.
)";
}

// Added only to the help of list and call.
constexpr std::string_view kIsolation = R"(
The add-in runs in a child process, so that its crash, hang or exit is
reported on one line of standard error (exit status 1), and what it prints
never mixes into this tool's output.
)";

// Rows as help lists them: the option and its value, then its help, its
// later lines indented as far, then the default.
std::string OptionLines(unsigned command) {
  // Two passes: the first finds the widest head, the second pads every head to it. With "--json"
  // and "--timeout MS", the width is 12 and "--json" gets 8 spaces. A continuation line is
  // indented width + 4, which lines it up with the first help column.
  std::vector<std::pair<std::string, std::string>> rows;
  std::size_t width = 0;
  for (const Option& o : Options()) {
    if ((o.commands & command) == 0) {
      continue;
    }
    std::string head = o.alias.empty() ? o.name : o.alias + ", " + o.name;
    if (!o.value.empty()) {
      head += ' ';
      head += o.value;
    }
    std::string help = o.help;
    if (!o.fallback.empty()) {
      help += " (default ";
      help += o.fallback;
      help += ')';
    }
    rows.emplace_back(head, help);
    width = std::max(width, head.size());
  }
  std::string s;
  for (const auto& [head, help] : rows) {
    s.append(2, ' ').append(head).append(width - head.size() + 2, ' ');
    for (const char c : help) {
      s += c;
      if (c == '\n') {
        s.append(width + 4, ' ');
      }
    }
    s += '\n';
  }
  return s;
}

// The checks, from their registry, as check's help lists them.
std::string CheckList() {
  // The width of the longest check name, so that the summaries line up.
  std::size_t width = 0;
  for (const addin::check::Check& c : addin::check::Registry()) {
    width = std::max(width, c.name.size());
  }
  std::string s = "\nChecks (what --test-filter matches, and --list-tests prints):\n";
  for (const addin::check::Check& c : addin::check::Registry()) {
    s += "  " + std::string(c.name) + std::string(width - c.name.size() + 2, ' ') +
         std::string(c.summary) + '\n';
  }
  return s;
}

}  // namespace

// One bracketed word per distinct name and value of the command's options, --help left out. The
// duplicate test keeps two rows of the same name and value from showing twice.
std::string Usage(std::string_view command) {
  std::vector<std::string> words;
  for (const Option& o : Options()) {
    const std::string word = "[" + o.name + (o.value.empty() ? "" : " " + o.value) + "]";
    if ((o.commands & CommandBitOf(command)) != 0 && o.name != "--help" &&
        std::find(words.begin(), words.end(), word) == words.end()) {
      words.push_back(word);
    }
  }
  words.emplace_back(OperandsOf(command));
  // Lines of at most 79 characters after "Usage: ", later ones indented
  // to the first option.
  std::string s = "addinhost " + std::string(command);
  // Counts "Usage: " because HelpText writes it in front. For call, the indent is 7 + 14 = 21.
  const std::size_t indent = std::string_view("Usage: ").size() + s.size();
  std::size_t column = indent;
  for (const std::string& w : words) {
    // A word that would pass column 79 moves to a new line. A word longer than the room after the
    // indent still stands alone and passes 79.
    if (column + 1 + w.size() > 79) {
      s += '\n';
      s.append(indent, ' ');
      column = indent;
    }
    s += " " + w;
    column += 1 + w.size();
  }
  return s;
}

std::string HelpText(const std::string& command) {
  // With no command, only the kTool rows are listed.
  if (command.empty()) {
    std::string s = R"(Usage: addinhost COMMAND [OPTION...] ARG...

The reference host for spreadsheet add-ins of the catalogue protocol.

Commands:
  list LIB...             show the catalogue of each add-in
  call LIB NAME [ARG...]  call one function and print its result
  check LIB...            check that each add-in keeps the protocol
  help [COMMAND]          this text, or a command's

Options (each command's help has its own):
)";
    s += OptionLines(kTool);
    return s + R"(Every command takes --json, --timeout MS and --in-process.

Exit status: 0 success, 1 a library failed to load, a call failed or a
check failed, 2 a mistake on the command line.
)";
  }
  std::string s = "Usage: " + Usage(command) + "\n";
  // check gets a second usage line, aligned under the first one's command.
  s += command == "check" ? "       addinhost check --list-tests\n\n" : "\n";
  std::string about(AboutOf(command));
  // Replaces the 7-character "@LIMIT@", found only in call's text, with the limit in whole MiB,
  // rounded down: 16777216 bytes shows as 16.
  if (const std::size_t at = about.find("@LIMIT@"); at != std::string::npos) {
    about.replace(at, 7, std::to_string(kMaxFileArgumentBytes >> 20U));
  }
  s += about;
  s += command == "check" ? "" : kIsolation;
  s += "\nOptions:\n" + OptionLines(CommandBitOf(command));
  s += command == "check" ? CheckList() : "";
  s += command == "call"
           ? "\nExample: addinhost call libchronal.so Monate 2000-01-31 2000-02-29 1\n"
           : "";
  return s;
}

}  // namespace addinhost
