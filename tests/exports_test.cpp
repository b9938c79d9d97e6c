// Each add-in exports exactly the three catalogue entry points and the
// export names its catalogue lists: no C++ symbols, no data, nothing else.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "addin/host/library.h"
#include "tests/support/elf.h"

namespace {

class Exports : public ::testing::TestWithParam<const char*> {};

TEST_P(Exports, AreExactlyTheCatalogueEntryPoints) {
  const addin::host::Library library(GetParam());
  std::set<std::string> expected = {"GetFunctionCount", "GetFunctionData",
                                    "GetParameterDescription"};
  for (const addin::host::Function& f : library.functions()) expected.insert(f.exportName);
  EXPECT_EQ(testing_support::ExportedSymbols(GetParam()), expected);
}

INSTANTIATE_TEST_SUITE_P(AddIns, Exports, ::testing::Values(ADDIN_LIBRARIES));

}  // namespace
