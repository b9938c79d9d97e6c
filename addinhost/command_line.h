// command_line.h - the command line of addinhost:
//   addinhost [--help | --version]
//   addinhost COMMAND [OPTION...] OPERAND...
// Options start with "--" and may stand anywhere after the command; "--"
// ends them, so that a Text argument may itself start with "--". A single
// hyphen is no option: "-5" is a negative number.
#ifndef ADDINHOST_COMMAND_LINE_H
#define ADDINHOST_COMMAND_LINE_H

#include <chrono>
#include <string>
#include <vector>

#include "host/arguments.h"

namespace addinhost {

struct CommandLine {
  std::string command;  // "list", "call", "check"; empty with --help or --version alone
  std::vector<std::string> operands;
  bool help = false;
  bool version = false;
  bool json = false;
  bool verbose = false;                 // list
  std::chrono::milliseconds timeout{};  // check; zero: the default
};

// The parsed command line, or what is wrong with it.
Parsed<CommandLine> ParseCommandLine(const std::vector<std::string>& args);

// The help text of a command, or of the tool for "".
std::string HelpText(const std::string& command);

}  // namespace addinhost

#endif  // ADDINHOST_COMMAND_LINE_H
