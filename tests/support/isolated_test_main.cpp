// isolated_test_main.cpp - main of a test program that runs add-in code
// isolated: the program serves as its own child where there is no fork.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin/check/registry.h"
#include "addin/isolation/isolation.h"

int main(int argc, char** argv) {
  addin::check::RegisterRequests();
  addin::isolation::ServeIfChild(std::vector<std::string>(argv + 1, argv + argc));
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
