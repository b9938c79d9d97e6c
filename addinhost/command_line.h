// command_line.h - the command line of addinhost:
//   addinhost [--help | --version]
//   addinhost help [COMMAND]
//   addinhost [OPTION...] COMMAND [OPTION...] OPERAND...
// Options may stand before or after the command and among the operands; "--"
// ends them, so that an argument may itself start with "-". A hyphen before a
// digit, a point or "inf"/"nan" starts a number, not an option.
#ifndef ADDINHOST_COMMAND_LINE_H
#define ADDINHOST_COMMAND_LINE_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/arguments.h"
#include "host/sampling.h"

namespace addinhost {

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
  std::uint64_t seed = kDefaultSeed;
  std::uint32_t iterations = kDefaultIterations;
  std::uint32_t repeat = 1;
  bool listTests = false;
  bool onlyFailed = false;
  std::string testFilter;  // ECMAScript regular expression; empty: every check
};

// The parsed command line, or what is wrong with it.
Parsed<CommandLine> ParseCommandLine(const std::vector<std::string>& args);

// The help text of a command, or of the tool for "".
std::string HelpText(const std::string& command);

}  // namespace addinhost

#endif  // ADDINHOST_COMMAND_LINE_H
