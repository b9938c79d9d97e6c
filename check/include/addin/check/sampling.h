// sampling.h - seeded samples of arguments for the checks that call a
// function many times (fuzzing, determinism, thread safety), and the text
// that shows one set of arguments.
//
// A sample depends only on its seed and the parameter kinds, the same on
// every platform and compiler: the generator is SplitMix64 and every draw is
// made from its raw 64-bit outputs, not from <random>'s distributions.
#ifndef ADDIN_CHECK_SAMPLING_H
#define ADDIN_CHECK_SAMPLING_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "addin/addin.h"
#include "addin/host/call.h"

namespace addin::check {

// What check uses when no seed is given; it prints it with every finding.
inline constexpr std::uint64_t kDefaultSeed = 20261213;
// Argument sets per function and check when no count is given.
inline constexpr std::uint32_t kDefaultIterations = 200;
// Longest Text drawn, in bytes before the NUL.
inline constexpr std::size_t kMaxSampleText = 1000;

class SampleRandom {
 public:
  explicit SampleRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next();
  // Uniform in [0, n) for n >= 1; the modulo bias is below 2^-40 for the n used here.
  std::uint64_t Below(std::uint64_t n) { return Next() % n; }

 private:
  std::uint64_t state_;
};

// The seed of one sample: one per function, and a fresh one per repeat.
std::uint64_t SampleSeed(std::uint64_t seed, std::uint16_t function, std::uint32_t repeat);

// A Number from the mix: ordinary date serials, whole and fractional;
// boundaries; NaN and the infinities; subnormals; neighbours of +-2^31 and
// +-2^32; huge values; any finite bit pattern. Every NaN drawn is the quiet
// NaN that "nan" parses to, so that a call on the command line repeats it.
double DrawNumber(SampleRandom& random);

// An ISO 8859-1 Text of 0 to kMaxSampleText bytes: empty; any bytes 1..255;
// runs through every byte value 1..255; short ASCII; Latin-1 letters.
std::string DrawText(SampleRandom& random);

// One argument per parameter after the result (kinds[0]); about one in
// twelve is a null pointer.
std::vector<host::Argument> DrawArguments(const std::vector<ParamKind>& kinds,
                                          SampleRandom& random);

// count argument sets for a function of these kinds.
std::vector<std::vector<host::Argument>> DrawSample(const std::vector<ParamKind>& kinds,
                                                    std::uint64_t seed, std::size_t count);

// The arguments as a check line shows them: (2147483648, null, "Gr\xFC...")
// with Texts as UTF-8 in double quotes, control bytes as \xHH.
std::string ArgumentsText(const std::vector<host::Argument>& args);

}  // namespace addin::check

#endif  // ADDIN_CHECK_SAMPLING_H
