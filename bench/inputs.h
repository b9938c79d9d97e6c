// inputs.h - the benchmarks' fixed-seed inputs: the same on every run and
// every machine, computed before any timing starts.
#ifndef BENCH_INPUTS_H
#define BENCH_INPUTS_H

#include <cstddef>
#include <cstdint>

namespace bench {

// Inputs per benchmark; a power of two, so cycling through them costs an AND,
// and small enough to stay in the first-level cache.
inline constexpr std::size_t kInputs = 4096;

// SplitMix64: tiny, fast and fully specified, unlike the standard
// distributions, whose output differs between standard libraries.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() {
    std::uint64_t z = state_ += 0x9E3779B97F4A7C15U;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9U;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBU;
    return z ^ (z >> 31);
  }

  // Uniform enough in [first, last] for spans far below 2^64.
  std::int64_t Between(std::int64_t first, std::int64_t last) {
    return first + static_cast<std::int64_t>(Next() % static_cast<std::uint64_t>(last - first + 1));
  }

 private:
  std::uint64_t state_;
};

}  // namespace bench

#endif  // BENCH_INPUTS_H
