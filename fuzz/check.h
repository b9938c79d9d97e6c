// check.h - what a fuzz target does when a property fails: say which, show
// the input, and abort, which libFuzzer reports as a finding and the replay
// main as a failed test.
#ifndef FUZZ_CHECK_H
#define FUZZ_CHECK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void Check(bool ok, const char* property, const std::uint8_t* data, std::size_t size) {
  if (ok) return;
  std::fprintf(stderr, "property failed: %s\ninput (%zu bytes):", property, size);
  for (std::size_t i = 0; i < size && i < 64; ++i) std::fprintf(stderr, " %02x", data[i]);
  std::fprintf(stderr, "%s\n", size > 64 ? " ..." : "");
  std::abort();
}

}  // namespace fuzz

#endif  // FUZZ_CHECK_H
