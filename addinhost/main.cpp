// main.cpp - addinhost: the reference host for add-ins of the catalogue
// protocol. See HelpText in command_line.cpp for its command line.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "addinhost/command_line.h"
#include "addinhost/commands.h"

int main(int argc, char** argv) {
  using namespace addinhost;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const Parsed<CommandLine> line = ParseCommandLine(args);
  if (!line) {
    std::cerr << "addinhost: " << line.error << '\n';
    return kExitUsage;
  }
  if (line.value.help) {
    std::cout << HelpText(line.value.command);
    return kExitSuccess;
  }
  if (line.value.version) {
    std::cout << "addinhost " << ADDINHOST_VERSION << '\n';
    return kExitSuccess;
  }
  try {
    const std::string& c = line.value.command;
    if (c == "list") {
      return RunList(line.value, std::cout, std::cerr);
    }
    if (c == "call") {
      return RunCall(line.value, std::cout, std::cerr);
    }
    return RunCheck(line.value, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "addinhost: " << e.what() << '\n';
    return kExitFailure;
  }
}
