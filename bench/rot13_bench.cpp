// rot13_bench.cpp - Rot13 through the pointer a host resolves, against the C
// library's strcpy (the cost of moving the bytes at all), and every kernel of
// halfturn's list called directly, at 16 B, 64 B, 255 B, 4 KiB and 1 MiB.
//
// The text is fixed-seed non-NUL bytes, about half of them ASCII letters.
// The result goes below the text in memory, or above it, both 64-byte
// aligned, or 8 bytes above the text, overlapping it: above and apart, Rot13
// reads a short text whole before it writes, and must find a longer text's
// length first, in case the two overlap.
// Bytes processed count the text without its NUL. Besides: the first call,
// which chooses the kernel, against the steady state, and a host that calls Rot13 between
// stretches of other work, to show whether a kernel slows that work.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "addin/addin.h"
#include "addin/host/library.h"
#include "bench/inputs.h"
#include "bench/rot13_text.h"
#include "halfturn/rot13_kernels.h"

namespace {

// The definition, one signed character at a time up to and including the NUL.
void ADDIN_CALL ByteLoopRot13(char* resultSlot, const char* text) {
  if (resultSlot == nullptr) return;
  if (text == nullptr) {
    *resultSlot = '\0';
    return;
  }
  for (std::size_t i = 0;; ++i) {
    const signed char c = static_cast<signed char>(text[i]);
    int r = c;
    if (c >= 'A' && c <= 'Z') {
      r = c + 13 > 'Z' ? c + 13 - 26 : c + 13;
    } else if (c >= 'a' && c <= 'm') {
      r = c + 13;
    } else if (c >= 'n' && c <= 'z') {
      r = c - 13;
    }
    resultSlot[i] = static_cast<char>(r);
    if (c == 0) return;
  }
}

void ADDIN_CALL Strcpy(char* resultSlot, const char* text) { std::strcpy(resultSlot, text); }

AddinTextFunction1 LibraryRot13() {
  static const addin::host::Library library(HALFTURN_LIBRARY);
  const addin::host::Function* f = library.find("Rot13");
  if (f == nullptr) throw addin::host::LoadError(std::string(HALFTURN_LIBRARY) + ": no Rot13");
  return addin::host::EntryPoint<AddinTextFunction1>(f->entry);
}

enum class Placement { Below, Above, Overlapping };

// The overlapping result starts kShift bytes above the text, and becomes the
// next call's text; after kSteps calls one memmove takes it back down. Short
// texts take turns among kRing such buffers, so that no call reads bytes the
// call just before wrote, which a host's text never is.
constexpr std::size_t kShift = 8;
constexpr std::size_t kSteps = 64;
constexpr std::size_t kRing = 8;

void RotateOverlapping(benchmark::State& state, std::size_t size, AddinTextFunction1 fn) {
  const std::size_t rings = size <= 4096 ? kRing : 1;
  const std::size_t span = size + 1 + kShift * kSteps;
  std::vector<char> memory(rings * span);
  const std::string content = bench::Rot13Text(size);
  std::vector<char> want(size + 1);
  ByteLoopRot13(want.data(), content.c_str());
  for (std::size_t r = 0; r < rings; ++r) {
    char* base = memory.data() + r * span;
    std::memcpy(base, content.c_str(), size + 1);
    fn(base + kShift, base);
    if (std::memcmp(base + kShift, want.data(), size + 1) != 0) {
      state.SkipWithError("Rot13 differs from the byte loop");
    }
    std::memcpy(base, content.c_str(), size + 1);
  }
  benchmark::DoNotOptimize(fn);
  std::size_t step = 0;
  std::size_t ring = 0;
  for (auto _ : state) {
    char* base = memory.data() + ring * span;
    fn(base + kShift * (step + 1), base + kShift * step);
    benchmark::ClobberMemory();
    if (++ring == rings) {
      ring = 0;
      if (++step == kSteps) {
        for (std::size_t r = 0; r < rings; ++r) {
          char* b = memory.data() + r * span;
          std::memmove(b, b + kShift * kSteps, size + 1);
        }
        step = 0;
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void Rotate(benchmark::State& state, std::size_t size, AddinTextFunction1 fn, Placement placement) {
  if (placement == Placement::Overlapping) {
    RotateOverlapping(state, size, fn);
    return;
  }
  // One allocation holds both, 64 bytes apart, each starting 64-byte aligned.
  const std::size_t slot = (size + 1 + 127) / 64 * 64;
  std::vector<char> memory(2 * slot + 64);
  char* base = memory.data() + (64 - reinterpret_cast<std::uintptr_t>(memory.data()) % 64);
  char* text = placement == Placement::Below ? base + slot : base;
  char* result = placement == Placement::Below ? base : base + slot;
  const std::string content = bench::Rot13Text(size);
  std::memcpy(text, content.c_str(), size + 1);
  if (fn != Strcpy) {
    std::vector<char> want(size + 1);
    ByteLoopRot13(want.data(), text);
    fn(result, text);
    if (std::memcmp(result, want.data(), size + 1) != 0) {
      state.SkipWithError("Rot13 differs from the byte loop");
    }
  }
  benchmark::DoNotOptimize(fn);  // stays an indirect call, as for a host
  for (auto _ : state) {
    fn(result, text);
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Whether to time a kernel: this CPU runs it, and, where a memory checker
// watches, it is the byte loop: the checker cannot tell a vector kernel's
// read past the NUL, within its page, from an overrun of these heap texts.
bool Measurable(const halfturn::Rot13Kernel& k) {
  return k.supported() && (!halfturn::MemoryCheckerWatches() || k.run == halfturn::Rot13Bytes);
}

// A host that calls Rot13 now and then between other work: some 20 us of
// scalar work, then one 255-byte text. A kernel whose wide registers cost the
// core clock speed would slow the work, which dominates the time; the kernel
// itself takes some 0.05% of it.
std::uint64_t ScalarWork(std::uint64_t x) {
  for (int i = 0; i < 20000; ++i) {
    x = x * 6364136223846793005U + 1442695040888963407U;
    x ^= x >> 29;
  }
  return x;
}

void Intermittent(benchmark::State& state, AddinTextFunction1 fn) {
  const std::string content = bench::Rot13Text(255);
  std::vector<char> result(256);
  benchmark::DoNotOptimize(fn);
  std::uint64_t x = 1;
  for (auto _ : state) {
    x = ScalarWork(x);
    benchmark::DoNotOptimize(x);
    if (fn != nullptr) fn(result.data(), content.c_str());
    benchmark::ClobberMemory();
  }
}

// The first call through the library, timed once before any other: it
// chooses the kernel, asking the CPU what it runs, and then rotates 64 bytes.
double FirstCallNanoseconds() {
  static const double nanoseconds = [] {
    const AddinTextFunction1 fn = LibraryRot13();
    const std::string content = bench::Rot13Text(64);
    std::vector<char> result(65);
    const auto start = std::chrono::steady_clock::now();
    fn(result.data(), content.c_str());
    const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    return spent.count();
  }();
  return nanoseconds;
}

const bool kRegistered = [] {
  // Reported as a counter beside the steady state of the same text.
  FirstCallNanoseconds();
  benchmark::RegisterBenchmark("rot13/first_call", [](benchmark::State& st) {
    const AddinTextFunction1 fn = LibraryRot13();
    const std::string content = bench::Rot13Text(64);
    std::vector<char> result(65);
    for (auto _ : st) {
      fn(result.data(), content.c_str());
      benchmark::ClobberMemory();
    }
    st.counters["first_call_ns"] = FirstCallNanoseconds();
  });
  benchmark::RegisterBenchmark("rot13/intermittent/none",
                               [](benchmark::State& st) { Intermittent(st, nullptr); });
  benchmark::RegisterBenchmark("rot13/intermittent/strcpy",
                               [](benchmark::State& st) { Intermittent(st, Strcpy); });
  for (const halfturn::Rot13Kernel& k : halfturn::Rot13Kernels()) {
    if (!Measurable(k)) {
      continue;
    }
    const halfturn::Rot13Function run = k.run;
    benchmark::RegisterBenchmark(("rot13/intermittent/kernel_" + std::string(k.name)).c_str(),
                                 [run](benchmark::State& st) { Intermittent(st, run); });
  }
  struct Size {
    const char* name;
    std::size_t bytes;
  };
  const Size sizes[] = {{"16B", 16}, {"64B", 64}, {"255B", 255}, {"4KiB", 4096}, {"1MiB", 1 << 20}};
  for (const Size& s : sizes) {
    const std::string arg = s.name;
    const std::size_t bytes = s.bytes;
    const struct {
      const char* name;
      AddinTextFunction1 (*fn)();
      Placement placement;
    } variants[] = {
        {"ours", LibraryRot13, Placement::Below},
        {"ours_above", LibraryRot13, Placement::Above},
        {"ours_overlapping", LibraryRot13, Placement::Overlapping},
        {"strcpy", [] { return AddinTextFunction1{Strcpy}; }, Placement::Below},
    };
    for (const auto& v : variants) {
      benchmark::RegisterBenchmark(
          ("rot13/" + std::string(v.name) + "/" + arg).c_str(),
          [bytes, v](benchmark::State& st) { Rotate(st, bytes, v.fn(), v.placement); });
    }
    // Each kernel this CPU runs, called directly, result below the text.
    for (const halfturn::Rot13Kernel& k : halfturn::Rot13Kernels()) {
      if (!Measurable(k)) {
        continue;
      }
      const halfturn::Rot13Function run = k.run;
      benchmark::RegisterBenchmark(
          ("rot13/kernel_" + std::string(k.name) + "/" + arg).c_str(),
          [bytes, run](benchmark::State& st) { Rotate(st, bytes, run, Placement::Below); });
    }
  }
  return true;
}();

}  // namespace
