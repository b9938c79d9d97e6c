// rot13_text.h - the Rot13 benchmarks' text: fixed-seed non-NUL bytes, about
// half of them ASCII letters, the same on every run and machine.
#ifndef BENCH_ROT13_TEXT_H
#define BENCH_ROT13_TEXT_H

#include <cstddef>
#include <string>

#include "bench/inputs.h"

namespace bench {

inline std::string Rot13Text(std::size_t size) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  Random random(size);
  std::string s(size, ' ');
  for (char& c : s) {
    c = random.Between(0, 1) == 0 ? kLetters[random.Between(0, 51)]
                                  : static_cast<char>(random.Between(1, 255));
  }
  return s;
}

}  // namespace bench

#endif  // BENCH_ROT13_TEXT_H
