// Every kernel of the list behind Rot13, each run directly on texts placed
// against no-access pages: a vector kernel may read whole aligned blocks, but
// never from a page that holds no byte of the text, and it writes exactly
// strlen + 1 bytes, whatever the overlap of result and text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "halfturn/rot13_kernels.h"
#include "tests/support/guarded_pages.h"
#include "tests/support/rot13_reference.h"

namespace {

using halfturn::Rot13Function;
using halfturn::Rot13Kernel;
using testing_support::GuardedPages;

}  // namespace

namespace halfturn {
// Names the kernel in test names and messages.
void PrintTo(const Rot13Kernel& kernel, std::ostream* os) { *os << kernel.name; }
}  // namespace halfturn

namespace {

// A first block, up to three blocks before an aligned group of four, and two
// such groups, of the widest kernel's 64-byte blocks: every kernel's loops
// run, and stop at each position of a block and of a group.
constexpr std::size_t kMaxLength = 64 + 3 * 64 + 2 * 4 * 64;

// Runs the kernel on a NUL-terminated text already in place and checks every
// byte of the window: the result's strlen + 1 bytes hold the rotation of the
// text as it was, all other bytes are as they were.
::testing::AssertionResult RotatesExactly(Rot13Function kernel, char* result, const char* text,
                                          std::span<char> window) {
  const std::string rotated = testing_support::Rot13Reference(text);
  const auto at = static_cast<std::size_t>(result - window.data());
  std::vector<char> expected(window.begin(), window.end());
  std::memcpy(expected.data() + at, rotated.c_str(), rotated.size() + 1);
  kernel(result, text);
  const auto [got, want] = std::mismatch(window.begin(), window.end(), expected.begin());
  if (got == window.end()) return ::testing::AssertionSuccess();
  const auto offset =
      static_cast<std::ptrdiff_t>(got - window.begin()) - static_cast<std::ptrdiff_t>(at);
  return ::testing::AssertionFailure()
         << "byte " << offset << " from the result's start is " << int{*got} << ", expected "
         << int{*want} << " (text length " << rotated.size() << ")";
}

class Kernels : public ::testing::TestWithParam<Rot13Kernel> {
 protected:
  void SetUp() override {
    if (!GetParam().supported()) GTEST_SKIP() << GetParam().name << " does not run on this CPU";
  }

  // Random non-NUL bytes: letters, and bytes from 0x80 up, among them.
  std::string RandomText(std::size_t length) {
    std::uniform_int_distribution<int> byte(1, 255);
    std::string s(length, ' ');
    for (char& c : s) c = static_cast<char>(byte(rng));
    return s;
  }

  // Puts the text at `at` in the source pages, which are otherwise NUL: the
  // bytes before a text that a first aligned block reads must not count.
  char* PlaceText(char* at, const std::string& s) {
    std::fill(source.begin(), source.end(), '\0');
    std::memcpy(at, s.c_str(), s.size() + 1);
    return at;
  }

  Rot13Function kernel = GetParam().run;
  std::mt19937 rng{13};
  GuardedPages source{2};
  GuardedPages target{2};
};

// The NUL is the last byte before a no-access page, for every length, and so
// for every alignment of the text's start; the result likewise.
TEST_P(Kernels, TextEndsBeforeNoAccessPage) {
  for (std::size_t length = 0; length <= kMaxLength; ++length) {
    const std::string s = RandomText(length);
    const char* text = PlaceText(source.end() - (length + 1), s);
    char* result = target.end() - (length + 1);
    ASSERT_TRUE(RotatesExactly(kernel, result, text, {result - 64, target.end()}));
    ASSERT_EQ(std::string(text), s) << "the text changed";
    char* inPlace = PlaceText(source.end() - (length + 1), s);
    ASSERT_TRUE(RotatesExactly(kernel, inPlace, inPlace, {inPlace - 64, source.end()}));
  }
}

// Texts that start right after a no-access page, and texts whose first block
// straddles two pages, at every alignment and length.
TEST_P(Kernels, TextStartsAnywhere) {
  const std::size_t page = source.pageSize();
  std::vector<std::size_t> starts;
  for (std::size_t a = 0; a < 64; ++a) starts.push_back(a);
  for (std::size_t a = page - 64; a < page + 64; ++a) starts.push_back(a);
  for (const std::size_t start : starts) {
    for (std::size_t length = 0; length <= kMaxLength; ++length) {
      const std::string s = RandomText(length);
      const char* text = PlaceText(source.begin() + start, s);
      char* result = target.end() - (length + 1);
      ASSERT_TRUE(RotatesExactly(kernel, result, text, {result - 64, target.end()}))
          << "start " << start;
      char* inPlace = PlaceText(source.begin() + start, s);
      ASSERT_TRUE(RotatesExactly(kernel, inPlace, inPlace, {source.begin(), source.end()}))
          << "start " << start;
    }
  }
}

// A result that starts below or above the text and overlaps it: the result
// is the rotation of the text as it was, as memmove gives a copy. Every shift
// up to a block and a bit either way, and shifts around the five blocks a
// short text above the result is read whole within.
TEST_P(Kernels, ResultOverlapsText) {
  constexpr std::ptrdiff_t kMaxShift = 70;
  std::vector<std::ptrdiff_t> shifts;
  for (std::ptrdiff_t shift = -kMaxShift; shift <= kMaxShift; ++shift) shifts.push_back(shift);
  for (const std::ptrdiff_t shift : {100, 128, 200, 255, 256, 257, 319, 320, 321, 400}) {
    shifts.push_back(shift);
  }
  for (const std::ptrdiff_t shift : shifts) {
    for (std::size_t length = 0; length <= kMaxLength; ++length) {
      // Text and result both end inside the source pages, the higher of the
      // two right before the no-access page.
      const std::size_t above = shift > 0 ? static_cast<std::size_t>(shift) : 0;
      char* text = PlaceText(source.end() - (length + 1) - above, RandomText(length));
      ASSERT_TRUE(RotatesExactly(kernel, text + shift, text, {source.begin(), source.end()}))
          << "result " << shift << " bytes above the text";
    }
  }
}

// A result above the text, apart from it or a few blocks above: the text
// ends right before a no-access page, or starts right after one, and the
// result lies in the higher of the two mappings, so that a kernel takes the
// paths of results above the text, short texts read whole among them.
TEST_P(Kernels, ResultAboveTheText) {
  const bool sourceLower = source.begin() < target.begin();
  GuardedPages& low = sourceLower ? source : target;
  GuardedPages& high = sourceLower ? target : source;
  for (std::size_t length = 0; length <= kMaxLength; ++length) {
    const std::string s = RandomText(length);
    for (char* text : {low.end() - (length + 1), low.begin()}) {
      std::fill(low.begin(), low.end(), '\0');
      std::memcpy(text, s.c_str(), length + 1);
      char* result = high.end() - (length + 1);
      ASSERT_TRUE(RotatesExactly(kernel, result, text, {result - 64, high.end()}))
          << "text at " << (text - low.begin());
      ASSERT_EQ(std::string(text), s) << "the text changed";
    }
  }
}

// The list ends with the byte loop, which runs everywhere, and the choice for
// this process is the first kernel of the list that this CPU runs, or the byte
// loop where a memory checker watches.
TEST(KernelList, EndsWithByteLoopAndChoosesFirstSupported) {
  const auto kernels = halfturn::Rot13Kernels();
  ASSERT_FALSE(kernels.empty());
  EXPECT_EQ(kernels.back().run, &halfturn::Rot13Bytes);
  EXPECT_TRUE(kernels.back().supported());
  const auto first = std::find_if(kernels.begin(), kernels.end(),
                                  [](const Rot13Kernel& k) { return k.supported(); });
  ASSERT_NE(first, kernels.end());
  const Rot13Function chosen = halfturn::ChooseRot13();
  if (halfturn::MemoryCheckerWatches()) {
    EXPECT_EQ(chosen, &halfturn::Rot13Bytes);
  } else {
    EXPECT_EQ(chosen, first->run) << "expected " << first->name;
  }
}

#ifdef HALFTURN_X86_KERNELS
// Each x86 row needs what the row after it needs and more, so a CPU that
// runs one runs all below it; the table lookup comes before the arithmetic
// kernels of the same width.
TEST(KernelList, X86RowsNarrowDown) {
  EXPECT_TRUE(!halfturn::CpuHasVbmi() || halfturn::CpuHasAvx512());
  EXPECT_TRUE(!halfturn::CpuHasAvx512() || halfturn::CpuHasAvx2());
  EXPECT_TRUE(!halfturn::CpuHasAvx2() || halfturn::CpuHasSse2());
  const auto kernels = halfturn::Rot13Kernels();
  const auto at = [&](const char* name) {
    return std::find_if(kernels.begin(), kernels.end(),
                        [&](const Rot13Kernel& k) { return std::string(k.name) == name; });
  };
  ASSERT_NE(at("vbmi512"), kernels.end());
  EXPECT_LT(at("vbmi512"), at("avx512"));
  if (halfturn::CpuHasVbmi() && !halfturn::MemoryCheckerWatches()) {
    EXPECT_EQ(halfturn::ChooseRot13(), &halfturn::Rot13Vbmi512);
  }
}
#endif

#if defined(__aarch64__)
// NEON is baseline on AArch64: its row comes first, and every CPU runs it.
TEST(KernelList, Arm64ChoosesNeon) {
  const auto kernels = halfturn::Rot13Kernels();
  ASSERT_FALSE(kernels.empty());
  EXPECT_STREQ(kernels.front().name, "neon");
  EXPECT_TRUE(kernels.front().supported());
  if (!halfturn::MemoryCheckerWatches()) {
    EXPECT_EQ(halfturn::ChooseRot13(), &halfturn::Rot13Neon);
  }
}
#endif

INSTANTIATE_TEST_SUITE_P(Each, Kernels, ::testing::ValuesIn(halfturn::Rot13Kernels()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
