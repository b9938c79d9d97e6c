// command_line.h - the command line of addinhost:
//   addinhost [--help | --version]
//   addinhost help [COMMAND]
//   addinhost [OPTION...] COMMAND [OPTION...] OPERAND...
// Options may stand before or after the command and among the operands; "--"
// ends them, so that an argument may itself start with "-". A hyphen before a
// digit, a point or "inf"/"nan" starts a number, not an option.
//
// Every option is one row of kOptions (command_line.cpp): the parser, the
// help texts and the man page's synopsis (held equal by a test) read it.
#ifndef ADDINHOST_COMMAND_LINE_H
#define ADDINHOST_COMMAND_LINE_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "addin/check/sampling.h"
#include "addin/host/arguments.h"

namespace addinhost {

using addin::host::Parsed;

// The largest file an argument @PATH may name, and standard input for @-.
inline constexpr std::size_t kMaxFileArgumentBytes = std::size_t{256} << 20U;

struct CommandLine {
  std::string command;  // "list", "call", "check"; empty with --help or --version alone
  std::vector<std::string> operands;
  bool help = false;
  bool version = false;
  bool json = false;
  bool verbose = false;                 // list
  bool inProcess = false;               // no child process, no time limit
  std::chrono::milliseconds timeout{};  // zero: the command's default
  // call: the result's bytes without a newline; texts in and out as
  // ISO 8859-1 bytes rather than UTF-8.
  bool raw = false;
  bool latin1 = false;
  // check: the sampled checks' seed and sample size, repeats, selection.
  std::uint64_t seed = addin::check::kDefaultSeed;
  std::uint32_t iterations = addin::check::kDefaultIterations;
  std::uint32_t repeat = 1;
  bool listTests = false;
  bool onlyFailed = false;
  std::string testFilter;  // ECMAScript regular expression; empty: every check
};

// Which commands take an option: a set of these bits; kTool for options
// that also stand without a command.
enum CommandBit : unsigned { kList = 1, kCall = 2, kCheck = 4, kTool = 8 };

// One row per option and group of commands it means the same for; an option
// whose help or default differs between commands has a row for each.
struct Option {
  std::string name;      // "--timeout"
  std::string alias;     // "-h", or ""
  std::string value;     // what follows it, "MS"; "" for a flag
  unsigned commands;     // CommandBit set
  std::string help;      // for the help texts; lines after the first start with "\n"
  std::string fallback;  // the default, as help shows it; "" for none
  // Stores the option's value: what is wrong with it, or "".
  std::string (*store)(CommandLine& line, const std::string& value);
  std::string needs;  // what a missing value should have been: "a number"
};

// Every option, in the order help shows them.
const std::vector<Option>& Options();

// The commands, in the order help shows them.
inline constexpr std::string_view kCommands[] = {"list", "call", "check"};

// The parsed command line, or what is wrong with it.
Parsed<CommandLine> ParseCommandLine(const std::vector<std::string>& args);

// The help text of a command, or of the tool for "".
std::string HelpText(const std::string& command);

// The usage line of a command: "addinhost list [--verbose] ... LIB...".
std::string Usage(std::string_view command);

}  // namespace addinhost

#endif  // ADDINHOST_COMMAND_LINE_H
