// monate_loop.cpp - the yardstick of the Python module's column calls: a
// plain C++ loop that calls chronal's Monate entry point directly over a
// million pairs of date serials. Prints the best of five runs in
// nanoseconds per row; bench/python_bench.py compares it with addin.
//
//   monate_loop <chronal library> [rows]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <vector>

#include "host/invoke.h"
#include "host/loader.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: monate_loop <chronal library> [rows]\n");
    return 2;
  }
  try {
    const addinhost::Library lib(argv[1]);
    const addinhost::Function* f = lib.find("Monate");
    if (f == nullptr) {
      std::fprintf(stderr, "monate_loop: %s has no Monate\n", argv[1]);
      return 1;
    }
    using Months = void(ADDIN_CALL*)(double*, const double*, const double*, const double*);
    const auto months = addinhost::EntryPoint<Months>(f->entry);
    const std::size_t rows = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1000000;
    // Days of 1990 to 2044, as the Python benchmark draws them.
    std::mt19937_64 random(20);
    std::uniform_int_distribution<int> day(32874, 32874 + 20000);
    std::vector<double> a(rows);
    std::vector<double> b(rows);
    std::vector<double> out(rows);
    for (std::size_t i = 0; i < rows; ++i) {
      a[i] = day(random);
      b[i] = day(random);
    }
    const double mode = 0;
    double best = 1e300;
    for (int run = 0; run < 5; ++run) {
      const auto start = std::chrono::steady_clock::now();
      for (std::size_t i = 0; i < rows; ++i) {
        months(&out[i], &a[i], &b[i], &mode);
      }
      const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
      best = std::min(best, took.count() / static_cast<double>(rows));
    }
    double sum = 0;
    for (const double x : out) {
      sum += x;
    }
    std::printf("{\"ns_per_row\": %.3f, \"checksum\": %.0f}\n", best, sum);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "monate_loop: %s\n", e.what());
    return 1;
  }
  return 0;
}
