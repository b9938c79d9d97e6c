// rot13_kernel_ratios.cpp - every kernel of halfturn's list that this CPU
// runs, against the list's byte loop, on fixed texts of 16 B to 64 KiB; for
// builds without Google Benchmark, the aarch64 cross build under qemu-aarch64
// among them. Prints one Markdown table: each kernel's time per call over
// the byte loop's, the median of the rounds. Asserts nothing about time;
// exits 1 if a kernel's result differs from the byte loop's.
//
// Usage: rot13_kernel_ratios [rounds]    rounds in [1, 1000], default 21
//
// In each round every kernel in turn rotates the text, result below it and
// both 64-byte aligned, as many times as make about 4 MiB, so a slowdown of
// a loaded or emulating machine falls on all kernels of a round alike.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/rot13_text.h"
#include "halfturn/rot13_kernels.h"

namespace {

using halfturn::Rot13Function;
using halfturn::Rot13Kernel;

constexpr std::size_t kSizes[] = {16, 64, 255, 4096, 65536};
constexpr std::size_t kBytesPerSample = std::size_t{4} << 20;

// Seconds per call of `calls` calls; the compiler cannot drop a call through
// a pointer it does not know into memory it does not see again.
double SecondsPerCall(Rot13Function run, char* result, const char* text, std::size_t calls) {
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < calls; ++i) run(result, text);
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / static_cast<double>(calls);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 21;
  if (argc > 2 || (argc == 2 && ((rounds = std::atoi(argv[1])) < 1 || rounds > 1000))) {
    std::fprintf(stderr, "usage: rot13_kernel_ratios [rounds], rounds from 1 to 1000\n");
    return 2;
  }
  std::vector<Rot13Kernel> kernels;
  // Under a memory checker, which cannot tell a vector kernel's read past the
  // NUL, within its page, from an overrun of these heap texts: bytes only.
  for (const Rot13Kernel& k : halfturn::Rot13Kernels()) {
    if (k.supported() && (!halfturn::MemoryCheckerWatches() || k.run == halfturn::Rot13Bytes)) {
      kernels.push_back(k);
    }
  }
  const Rot13Function bytes = halfturn::Rot13Bytes;

  std::string header = "| text |";
  std::string rule = "|---:|";
  for (const Rot13Kernel& k : kernels) {
    header += std::string(" `") + k.name + "` / `bytes` |";
    rule += "---:|";
  }
  std::printf("%s\n%s\n", header.c_str(), rule.c_str());

  for (const std::size_t size : kSizes) {
    // Result, then text, each 64-byte aligned: the result below the text.
    const std::size_t slot = (size + 1 + 63) / 64 * 64;
    std::vector<char> memory(2 * slot + 64);
    char* result = memory.data() + (64 - reinterpret_cast<std::uintptr_t>(memory.data()) % 64);
    char* text = result + slot;
    const std::string content = bench::Rot13Text(size);
    std::memcpy(text, content.c_str(), size + 1);
    std::vector<char> want(size + 1);
    bytes(want.data(), text);
    for (const Rot13Kernel& k : kernels) {
      std::memset(result, 0x55, size + 1);
      k.run(result, text);
      if (std::memcmp(result, want.data(), size + 1) != 0) {
        std::fprintf(stderr, "%s differs from the byte loop at %zu bytes\n", k.name, size);
        return 1;
      }
    }

    const std::size_t calls = std::max<std::size_t>(1, kBytesPerSample / size);
    std::vector<std::vector<double>> ratios(kernels.size());
    for (int r = 0; r < rounds; ++r) {
      const double base = SecondsPerCall(bytes, result, text, calls);
      for (std::size_t i = 0; i < kernels.size(); ++i) {
        ratios[i].push_back(SecondsPerCall(kernels[i].run, result, text, calls) / base);
      }
    }
    std::string row = "| " + std::to_string(size) + " B |";
    for (const auto& r : ratios) {
      char cell[32];
      std::snprintf(cell, sizeof cell, " %.3f |", Median(r));
      row += cell;
    }
    std::printf("%s\n", row.c_str());
  }
  return 0;
}
