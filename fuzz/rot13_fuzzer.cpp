// rot13_fuzzer.cpp - Rot13, called through the pointer a host resolves, on
// arbitrary non-NUL bytes of any length.
//
// Input: the text; NUL bytes are dropped. Buffers are exactly the text's
// length plus its NUL, so AddressSanitizer sees any byte written past them.
// Properties: the result has the text's length; ASCII letters move 13 places
// round their alphabet and every other byte stays; applying Rot13 twice gives
// the text back; in place and into a separate buffer agree, and so does a
// result that overlaps the text from below or above (up to 40 bytes off, by
// the input's length); a null text gives an empty result and a null result
// slot is left alone.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "addin/addin.h"
#include "addin/host/library.h"
#include "fuzz/check.h"

namespace {

AddinTextFunction1 rot13 = nullptr;

unsigned char Rotated(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>('A' + (c - 'A' + 13) % 26);
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>('a' + (c - 'a' + 13) % 26);
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  static const addin::host::Library library(HALFTURN_LIBRARY);
  const addin::host::Function* f = library.find("Rot13");
  if (f != nullptr) rot13 = addin::host::EntryPoint<AddinTextFunction1>(f->entry);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto check = [&](bool ok, const char* property) { fuzz::Check(ok, property, data, size); };
  check(rot13 != nullptr, "the catalogue lists Rot13");
  std::vector<char> text;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != 0) text.push_back(static_cast<char>(data[i]));
  }
  const std::size_t n = text.size();
  text.push_back('\0');

  std::vector<char> once(n + 1, '\x5A');
  rot13(once.data(), text.data());
  check(std::strlen(once.data()) == n, "the result has the text's length");
  for (std::size_t i = 0; i < n; ++i) {
    check(static_cast<unsigned char>(once[i]) == Rotated(static_cast<unsigned char>(text[i])),
          "letters move 13 places, other bytes stay");
  }
  std::vector<char> twice(n + 1, '\x5A');
  rot13(twice.data(), once.data());
  check(twice == text, "Rot13 twice gives the text back");
  std::vector<char> inPlace = text;
  rot13(inPlace.data(), inPlace.data());
  check(inPlace == once, "in place and separate buffers agree");

  constexpr std::ptrdiff_t kMaxShift = 40;
  const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(size % (2 * kMaxShift + 1)) - kMaxShift;
  std::vector<char> shared(n + 1 + 2 * kMaxShift, '\x5A');
  std::copy(text.begin(), text.end(), shared.begin() + kMaxShift);
  rot13(shared.data() + kMaxShift + shift, shared.data() + kMaxShift);
  check(std::equal(once.begin(), once.end(), shared.begin() + kMaxShift + shift),
        "an overlapping result is the rotation of the text as it was");

  std::vector<char> empty(1, '\x5A');
  rot13(empty.data(), nullptr);
  check(empty[0] == '\0', "a null text gives an empty result");
  rot13(nullptr, text.data());  // must neither write nor crash
  return 0;
}
