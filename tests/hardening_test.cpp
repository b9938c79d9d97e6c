// The add-ins carry the usual distribution hardening: read-only relocations
// bound at load time, no executable stack, no text relocations; and the
// compile flags that protect stacks and libc calls reach the compiler.
#include <gtest/gtest.h>

#include "tests/support/elf_hardening.h"

namespace {

using testing_support::ReadElfHardening;

class Hardening : public ::testing::TestWithParam<const char*> {};

TEST_P(Hardening, RelroBindNowAndNoExecutableStack) {
  const testing_support::ElfHardening h = ReadElfHardening(GetParam());
  EXPECT_TRUE(h.relro) << "no PT_GNU_RELRO: link with -z relro";
  EXPECT_TRUE(h.bindNow) << "no BIND_NOW: link with -z now";
  EXPECT_TRUE(h.gnuStack) << "no PT_GNU_STACK: the loader would make the stack executable";
  EXPECT_FALSE(h.executableStack) << "executable stack: link with -z noexecstack";
  EXPECT_FALSE(h.textRelocations) << "text relocations: compile position-independent";
}

INSTANTIATE_TEST_SUITE_P(AddIns, Hardening, ::testing::Values(ADDIN_LIBRARIES));

// A library of the add-ins' build whose code needs a canary and a checked
// copy imports the runtime's handlers for both.
TEST(HardeningProbe, StackProtectorAndFortifiedCalls) {
  const testing_support::ElfHardening h = ReadElfHardening(HARDENING_PROBE_LIBRARY);
  EXPECT_TRUE(h.relro && h.bindNow && h.gnuStack && !h.executableStack);
  EXPECT_TRUE(h.imports.count("__stack_chk_fail")) << "built without -fstack-protector-strong";
  if (HARDENING_FORTIFY) {
    EXPECT_TRUE(h.imports.count("__strcpy_chk")) << "built without -D_FORTIFY_SOURCE=2";
  }
}

}  // namespace
