// isolated_test_main.cpp - main of a test program that runs add-in code
// isolated: on Windows the isolated child is the program itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/isolation.h"

int main(int argc, char** argv) {
  if (addinhost::IsIsolatedChild(std::vector<std::string>(argv + 1, argv + argc))) {
    addinhost::ServeIsolatedChild();
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
