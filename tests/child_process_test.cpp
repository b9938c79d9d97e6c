// RunChild on this platform: a child's output, exit code, crash or hang
// reach the parent; and GuardedBuffer, whose overrun is such a crash. The
// child is child_program.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "addin/host/guarded_buffer.h"
#include "addin/isolation/process.h"

namespace {

using addin::isolation::ChildResult;
using Status = ChildResult::Status;
using namespace std::chrono_literals;

// child_program with arguments; in a cross build, under the build's emulator.
std::vector<std::string> ChildCommand(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), CHILD_PROGRAM);
#ifdef TEST_PROGRAM_LAUNCHER
  arguments.insert(arguments.begin(), TEST_PROGRAM_LAUNCHER);
#endif
  return arguments;
}

// The default limit is one that no child here reaches unless it hangs, however
// slow, loaded or emulated the machine.
ChildResult Child(std::vector<std::string> arguments, std::chrono::milliseconds limit = 10min) {
  return addin::isolation::RunChild(ChildCommand(std::move(arguments)), limit);
}

TEST(GuardedBuffer, EndsAtAPageBoundaryAndStartsZeroed) {
  for (const std::size_t size : {0, 1, 7, 8, 255, 4095, 4096, 4097, 10000}) {
    SCOPED_TRACE(size);
    const addin::host::GuardedBuffer buffer(size);
    ASSERT_EQ(buffer.size(), size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data() + size) % 4096, 0u);
    for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(buffer.data()[i], 0) << i;
    for (std::size_t i = 0; i < size; ++i) buffer.data()[i] = static_cast<char>(i);
    for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(buffer.data()[i], static_cast<char>(i)) << i;
  }
}

TEST(RunChild, WriteOnePastTheEndOfAGuardedBufferCrashes) {
  for (const char* size : {"1", "8", "256", "4096", "5000"}) {
    SCOPED_TRACE(size);
    const ChildResult r = Child({"overrun", size});
    EXPECT_EQ(r.output, "filled\n");
    ASSERT_EQ(r.status, Status::kCrashed) << "exit code " << r.exitCode;
#ifndef ADDINS_SANITIZE  // the sanitizer runtime reports the fault and aborts
#ifdef _WIN32
    EXPECT_EQ(r.crash, "access violation (0xC0000005)");
#else
    EXPECT_EQ(r.crash, "SIGSEGV");
#endif
#endif
  }
}

TEST(RunChild, ArgumentsArriveUnchanged) {
  const std::vector<std::string> arguments = {
      "plain",           "",           "two words",
      "quote\"inside",   "trailing\\", "\\\\server\\share\\",
      "back\\\\\"quote", "\"",         "tab\tand\nnewline",
      "%PATH% $HOME *"};
  std::vector<std::string> command = {"args"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::string expected;
  for (const std::string& a : arguments) expected += a + '\0';
  const ChildResult r = Child(command);
  EXPECT_EQ(r.status, Status::kExited);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, expected);
}

TEST(RunChild, ExitCodesPassThrough) {
  for (const char* code : {"0", "1", "3", "42", "255"}) {
    SCOPED_TRACE(code);
    const ChildResult r = Child({"exit", code});
    EXPECT_EQ(r.status, Status::kExited);
    EXPECT_EQ(r.exitCode, std::stoi(code));
  }
}

TEST(RunChild, ChildStillRunningAtTheTimeLimitIsKilled) {
  const ChildResult r = Child({"hang"}, 300ms);
  EXPECT_EQ(r.status, Status::kTimedOut);
}

// The child writes only after the limit, then never ends: the allowance keeps
// it alive until it writes, and from then on the limit ends it, long before
// the allowance would have. No step has to be quick.
TEST(RunChild, StartAllowanceHoldsTheLimitUntilTheFirstOutput) {
  const auto start = std::chrono::steady_clock::now();
  const ChildResult r = addin::isolation::RunChild(ChildCommand({"late", "500"}), 100ms, 5min);
  EXPECT_EQ(r.status, Status::kTimedOut);
  EXPECT_EQ(r.output, "late\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4min);
}

// Output after the allowance has run out gives the child no more time: the
// limit still ends at allowance + limit, 5.1 s. Here the time itself is under
// test. The child writes 2 s after its start, so a limit counted from its
// output would end it at 7 s at the earliest; 3.1 s are left for a slow start
// (Wine) and 1.9 s for a slow kill.
TEST(RunChild, OutputAfterTheAllowanceDoesNotMoveTheLimit) {
  const auto start = std::chrono::steady_clock::now();
  const ChildResult r = addin::isolation::RunChild(ChildCommand({"late", "2000"}), 5s, 100ms);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, Status::kTimedOut);
  ASSERT_EQ(r.output, "late\n") << "the child did not write within the limit";
  EXPECT_LT(elapsed, 7s);
}

TEST(RunChild, OutputLargerThanAPipeIsCapturedWhole) {
  constexpr std::size_t kSize = 1 << 20;
  const ChildResult r = Child({"flood", std::to_string(kSize)});
  EXPECT_EQ(r.status, Status::kExited);
  ASSERT_EQ(r.output.size(), kSize);
  for (std::size_t i = 0; i < kSize; ++i) {
    ASSERT_EQ(static_cast<unsigned char>(r.output[i]), i % 251) << i;
  }
}

TEST(RunChild, InputLargerThanAPipeArrivesWhole) {
  std::string input;
  for (std::size_t i = 0; i < (std::size_t{1} << 20); ++i) {
    input += static_cast<char>(i % 253);
  }
  const ChildResult r = addin::isolation::RunChild(ChildCommand({"echo"}), 10min, 0ms, input);
  EXPECT_EQ(r.status, Status::kExited);
  EXPECT_TRUE(r.output == input) << r.output.size() << " bytes";
}

#ifndef _WIN32
// A function in a fork: its pipe is its output, what it prints goes nowhere.
TEST(RunForked, ReportsOutputExitCrashAndHang) {
  const ChildResult done = addin::isolation::RunForked(
      [](int fd) {
        std::puts("printed");
        addin::isolation::WriteAll(fd, "sent\n");
      },
      60s);
  EXPECT_EQ(done.status, Status::kExited);
  EXPECT_EQ(done.exitCode, 0);
  EXPECT_EQ(done.output, "sent\n");

  const ChildResult exited = addin::isolation::RunForked([](int) { std::exit(3); }, 60s);
  EXPECT_EQ(exited.status, Status::kExited);
  EXPECT_EQ(exited.exitCode, 3);

  const ChildResult threw =
      addin::isolation::RunForked([](int) { throw std::runtime_error("no result"); }, 60s);
  EXPECT_EQ(threw.status, Status::kExited);
  EXPECT_NE(threw.exitCode, 0) << "a function that throws must not end as a success";

  const ChildResult crashed = addin::isolation::RunForked([](int) { std::raise(SIGSEGV); }, 60s);
  EXPECT_EQ(crashed.status, Status::kCrashed);
  EXPECT_EQ(crashed.crash, "SIGSEGV");

  const ChildResult hung = addin::isolation::RunForked(
      [](int) {
        for (;;) std::this_thread::sleep_for(1s);
      },
      300ms);
  EXPECT_EQ(hung.status, Status::kTimedOut);
}
#endif

TEST(RunChild, ProgramThatCannotStartThrows) {
#ifdef TEST_PROGRAM_LAUNCHER
  // qemu-user runs posix_spawn's shared-memory vfork as a plain fork, so the
  // exec failure reaches the parent as exit status 127, not as an error.
  GTEST_SKIP() << "spawn errors are not reported under the emulator";
#endif
  EXPECT_THROW(addin::isolation::RunChild({"no-such-folder/no-such-program"}, 10s),
               std::system_error);
}

TEST(ExecutablePath, NamesTheRunningProgram) {
  const ChildResult r = Child({"self"});
  ASSERT_EQ(r.status, Status::kExited);
  EXPECT_TRUE(std::filesystem::equivalent(r.output, CHILD_PROGRAM)) << r.output;
}

}  // namespace
