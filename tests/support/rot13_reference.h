// rot13_reference.h - ROT13 as a 256-entry table built from the two alphabets
// written out, with no arithmetic on letters, to check the add-in against.
#ifndef TESTS_SUPPORT_ROT13_REFERENCE_H
#define TESTS_SUPPORT_ROT13_REFERENCE_H

#include <array>
#include <cstring>
#include <string>
#include <string_view>

namespace testing_support {

// The image of every byte: letters from the alphabet strings, all else itself.
inline const std::array<char, 256>& Rot13Table() {
  static const std::array<char, 256> table = [] {
    const char plain[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const char rotated[] = "NOPQRSTUVWXYZABCDEFGHIJKLMnopqrstuvwxyzabcdefghijklm";
    static_assert(sizeof plain == sizeof rotated);
    std::array<char, 256> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<char>(i);
    for (std::size_t i = 0; plain[i] != '\0'; ++i) {
      t[static_cast<unsigned char>(plain[i])] = rotated[i];
    }
    return t;
  }();
  return table;
}

inline std::string Rot13Reference(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Rot13Table()[static_cast<unsigned char>(c)];
  return out;
}

}  // namespace testing_support

#endif  // TESTS_SUPPORT_ROT13_REFERENCE_H
