// rot13_bench.cpp - Rot13 through the pointer a host resolves, against the C
// library's strcpy (the cost of moving the bytes at all) and against the
// byte-at-a-time loop that defines it, at 16 B, 255 B, 4 KiB and 1 MiB.
//
// The text is fixed-seed non-NUL bytes, about half of them ASCII letters;
// the result goes to a separate buffer. Bytes processed count the text
// without its NUL.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "addin/addin.h"
#include "addinhost/loader.h"
#include "bench/inputs.h"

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

std::string Text(std::size_t size) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  bench::Random random(size);
  std::string s(size, ' ');
  for (char& c : s) {
    c = random.Between(0, 1) == 0 ? kLetters[random.Between(0, 51)]
                                  : static_cast<char>(random.Between(1, 255));
  }
  return s;
}

AddinTextFunction1 LibraryRot13() {
  static const addinhost::Library library(HALFTURN_LIBRARY);
  const addinhost::Function* f = library.find("Rot13");
  if (f == nullptr) throw addinhost::LoadError(std::string(HALFTURN_LIBRARY) + ": no Rot13");
  return addinhost::EntryPoint<AddinTextFunction1>(f->entry);
}

void Rotate(benchmark::State& state, std::size_t size, AddinTextFunction1 fn) {
  const std::string text = Text(size);
  std::vector<char> result(size + 1);
  if (fn != Strcpy) {
    std::vector<char> want(size + 1);
    ByteLoopRot13(want.data(), text.c_str());
    fn(result.data(), text.c_str());
    if (result != want) state.SkipWithError("Rot13 differs from the byte loop");
  }
  benchmark::DoNotOptimize(fn);  // stays an indirect call, as for a host
  for (auto _ : state) {
    fn(result.data(), text.c_str());
    benchmark::DoNotOptimize(result.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

const bool kRegistered = [] {
  struct Size {
    const char* name;
    std::size_t bytes;
  };
  const Size sizes[] = {{"16B", 16}, {"255B", 255}, {"4KiB", 4096}, {"1MiB", 1 << 20}};
  for (const Size& s : sizes) {
    const std::string arg = s.name;
    const std::size_t bytes = s.bytes;
    benchmark::RegisterBenchmark(("rot13/ours/" + arg).c_str(), [bytes](benchmark::State& st) {
      Rotate(st, bytes, LibraryRot13());
    });
    benchmark::RegisterBenchmark(("rot13/strcpy/" + arg).c_str(),
                                 [bytes](benchmark::State& st) { Rotate(st, bytes, Strcpy); });
    benchmark::RegisterBenchmark(("rot13/loop/" + arg).c_str(), [bytes](benchmark::State& st) {
      Rotate(st, bytes, ByteLoopRot13);
    });
  }
  return true;
}();

}  // namespace
