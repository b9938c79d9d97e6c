// run_tool.h - runs a program to its end and hands back what it printed.
#ifndef TESTS_SUPPORT_RUN_TOOL_H
#define TESTS_SUPPORT_RUN_TOOL_H

#include <string>
#include <vector>

namespace testing_support {

struct ToolRun {
  int status =
      -1;  // exit status, or 128 + the signal that ended it (on Windows the exception code)
  std::string out;
  std::string err;
};

// Runs program with args (no shell) and waits for it.
ToolRun RunTool(const std::string& program, const std::vector<std::string>& args);

}  // namespace testing_support

#endif  // TESTS_SUPPORT_RUN_TOOL_H
