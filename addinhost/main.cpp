// main.cpp - addinhost: the reference host for add-ins of the catalogue
// protocol. See HelpText in command_line.cpp for its command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "addin/check/registry.h"
#include "addin/isolation/isolation.h"
#include "command_line.h"
#include "commands.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

int Command(const std::vector<std::string>& args) {
  using namespace addinhost;
  // The child's side of isolation first: the tool is its own child, and
  // that of any host that isolates through it.
  addin::check::RegisterRequests();
  addin::isolation::ServeIfChild(args);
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
  } catch (const OutputError&) {
    throw;
  } catch (const std::exception& e) {
    std::cerr << "addinhost: " << e.what() << '\n';
    return kExitFailure;
  }
}

// The end of every run: output may go to a full disk or a closed pipe, and
// a command whose output did not all arrive has failed, whatever it found.
void FinishOutput() {
  errno = 0;
  std::cout.flush();
  addinhost::CheckWritten(std::cout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || std::fclose(stdout) != 0) {
    throw addinhost::OutputError(std::string("cannot write the output: ") +
                                 std::strerror(errno != 0 ? errno : EIO));
  }
}

int Run(const std::vector<std::string>& args) {
  try {
    const int status = Command(args);
    FinishOutput();
    return status;
  } catch (const addinhost::OutputError& e) {
    std::cerr << "addinhost: " << e.what() << '\n';
    return addinhost::kExitFailure;
  }
}

}  // namespace

#ifdef _WIN32
// Windows hands a program its arguments in UTF-16 (the narrow argv would be
// in the ANSI code page); the tool works in UTF-8, as everywhere.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg.data(), n, nullptr, nullptr);
    arg.pop_back();  // the NUL
    args.push_back(std::move(arg));
  }
  // Output is UTF-8 text and JSON, byte for byte as elsewhere: no \r\n, and
  // a console shows it as UTF-8 while the tool runs. An argument @- is read
  // byte for byte too.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  const UINT consoleCodePage = GetConsoleOutputCP();
  SetConsoleOutputCP(CP_UTF8);
  const int status = Run(args);
  std::cerr.flush();
  if (consoleCodePage != 0) {
    SetConsoleOutputCP(consoleCodePage);
  }
  return status;
}
#else
int main(int argc, char** argv) { return Run({argv + 1, argv + argc}); }
#endif
