// latin1.h - UTF-8 test literals as the ISO 8859-1 bytes an add-in writes.
#ifndef TESTS_SUPPORT_LATIN1_H
#define TESTS_SUPPORT_LATIN1_H

#include <stdexcept>
#include <string>
#include <string_view>

namespace testing_support {

// Decodes UTF-8 whose code points are all below U+0100 into one byte each.
inline std::string Latin1(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[++i]);
      out += static_cast<char>(((c & 0x03U) << 6) | (next & 0x3FU));
    } else {
      throw std::invalid_argument("not ISO 8859-1: " + std::string(utf8));
    }
  }
  return out;
}

}  // namespace testing_support

#endif  // TESTS_SUPPORT_LATIN1_H
