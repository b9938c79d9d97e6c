// monate_loop.cpp - the yardstick of the Python module's column calls: a
// plain C++ loop that calls chronal's Monate entry point directly over a
// million pairs of date serials, and the same loop through the host
// library's call path, which the module takes. Prints the best of five
// runs of each in nanoseconds per row; bench/python_bench.py compares them
// with addin.
//
//   monate_loop <chronal library> [rows]
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <span>
#include <vector>

#include "addin/host/call.h"
#include "addin/host/invoke.h"
#include "addin/host/library.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: monate_loop <chronal library> [rows]\n");
    return 2;
  }
  try {
    const addin::host::Library lib(argv[1]);
    const addin::host::Function* f = lib.find("Monate");
    if (f == nullptr) {
      std::fprintf(stderr, "monate_loop: %s has no Monate\n", argv[1]);
      return 1;
    }
    using Months = void(ADDIN_CALL*)(double*, const double*, const double*, const double*);
    const auto months = addin::host::EntryPoint<Months>(f->entry);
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
    // Best of five runs of loop(i) over every row, in nanoseconds per row.
    auto best = [rows](const auto& loop) {
      double fastest = 1e300;
      for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < rows; ++i) {
          loop(i);
        }
        const std::chrono::duration<double, std::nano> took =
            std::chrono::steady_clock::now() - start;
        fastest = std::min(fastest, took.count() / static_cast<double>(rows));
      }
      return fastest;
    };
    const double plain = best([&](std::size_t i) { months(&out[i], &a[i], &b[i], &mode); });
    std::vector<double> viaHost(rows);
    const addin::host::PreparedCall call(f->entry, f->kinds);
    const double host = best([&](std::size_t i) {
      const std::array<const void*, 3> args{&a[i], &b[i], &mode};
      viaHost[i] = call.Number(args).value_or(0);
    });
    if (viaHost != out) {
      std::fprintf(stderr, "monate_loop: the host's call path disagrees with the plain loop\n");
      return 1;
    }
    std::printf("{\"ns_per_row\": %.3f, \"host_call_ns_per_row\": %.3f}\n", plain, host);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "monate_loop: %s\n", e.what());
    return 1;
  }
  return 0;
}
