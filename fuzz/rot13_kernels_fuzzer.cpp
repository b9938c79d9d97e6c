// rot13_kernels_fuzzer.cpp - every kernel behind Rot13 that this CPU runs,
// called directly on arbitrary non-NUL bytes placed against no-access pages.
//
// Input: byte 0 picks where the text sits and where the result goes; the
// other bytes, NULs dropped, are the text (at most two pages). The text ends
// right before a no-access page or starts right after one; the result is
// apart from it, or overlaps it from up to 80 bytes below or above.
// Properties: each kernel writes the byte table's rotation of the text as it
// was, exactly strlen + 1 bytes, and reads no page that holds no byte of the
// text, which would fault.
//
// The texts live in mapped pages, not on the heap, so a vector kernel's read
// past the NUL within the NUL's page is no finding even under
// AddressSanitizer; the page faults remain one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "halfturn/rot13_kernels.h"
#include "tests/support/guarded_pages.h"
#include "tests/support/rot13_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto check = [&](bool ok, const char* property) { fuzz::Check(ok, property, data, size); };
  if (size == 0) return 0;
  static const testing_support::GuardedPages pages(4);
  const std::size_t page = pages.pageSize();
  std::string text;
  for (std::size_t i = 1; i < size && text.size() < 2 * page - 1; ++i) {
    if (data[i] != 0) text.push_back(static_cast<char>(data[i]));
  }
  const std::size_t n = text.size() + 1;
  const std::string rotated = testing_support::Rot13Reference(text);

  // Byte 0: bit 0 puts the text's NUL last before the pages' end, or the
  // text's first byte right after their start; bit 1 overlaps the result
  // with the text, by (byte 0 >> 2) - 32 bytes, scaled to +-80.
  const bool atEnd = (data[0] & 1) != 0;
  const bool overlap = (data[0] & 2) != 0;
  const std::ptrdiff_t shift = (static_cast<std::ptrdiff_t>(data[0] >> 2) - 32) * 5 / 2;
  const std::size_t room = 4 * page;
  // The text's place, leaving room for the shifted result inside the pages.
  std::size_t at = atEnd ? room - n : 0;
  if (overlap && shift > 0 && at + n + static_cast<std::size_t>(shift) > room) {
    at = room - n - static_cast<std::size_t>(shift);
  }
  if (overlap && shift < 0 && at < static_cast<std::size_t>(-shift)) {
    at = static_cast<std::size_t>(-shift);
  }
  const std::size_t resultAt =
      overlap ? static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + shift)
              : (at >= room / 2 ? 0 : room - n);

  for (const halfturn::Rot13Kernel& kernel : halfturn::Rot13Kernels()) {
    if (!kernel.supported()) continue;
    char* base = pages.begin();
    std::fill(base, base + room, '\x5A');
    std::memcpy(base + at, text.c_str(), n);
    std::vector<char> expected(base, base + room);
    std::memcpy(expected.data() + resultAt, rotated.c_str(), n);
    kernel.run(base + resultAt, base + at);
    check(std::equal(expected.begin(), expected.end(), base),
          "the result is the rotation of the text as it was, and nothing else is written");
  }
  return 0;
}
