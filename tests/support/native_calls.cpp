// native_calls.cpp - calls a native add-in's functions in bulk for the
// comparison with its WebAssembly module (tests/wasm_vs_native.mjs).
//
//   native_calls <library>    one call per line of stdin, one result per line of stdout
//
// A line is the function's export name, then one word per argument: "-" for
// a missing one, n<16 hex digits> for a Number's bits, t<hex bytes> for a
// Text. A result is n<16 hex digits> or t<hex bytes>; "!<message>" for a
// call that failed.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "addin/host/call.h"
#include "addin/host/library.h"

namespace {

constexpr char kHex[] = "0123456789abcdef";

int Nibble(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(Nibble(hex[i]) * 16 + Nibble(hex[i + 1]));
  }
  return bytes;
}

std::string ToHex(std::string_view bytes) {
  std::string hex;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    hex += kHex[b >> 4U];
    hex += kHex[b & 15U];
  }
  return hex;
}

addin::host::Argument ArgumentOf(std::string_view word) {
  if (word == "-") {
    return std::monostate{};
  }
  if (word[0] == 'n') {
    return std::bit_cast<double>(std::stoull(std::string(word.substr(1)), nullptr, 16));
  }
  return FromHex(word.substr(1));
}

std::string Shown(const addin::host::CallResult& r) {
  if (r.textResult) {
    if (!r.text.terminated) {
      return "!a text result without its NUL";
    }
    std::string shown(1, 't');
    shown += ToHex(r.text.text);
    return shown;
  }
  if (!r.stored) {
    return "!stores no result";
  }
  char bits[20];
  std::snprintf(bits, sizeof bits, "n%016llx",
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(r.number)));
  return bits;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: native_calls <library>   (calls on stdin, results on stdout)\n";
    return 2;
  }
  try {
    const addin::host::Library library(argv[1]);
    const addin::host::CallOptions unguarded{false, false, {}};
    std::string line;
    while (std::getline(std::cin, line)) {
      std::istringstream words(line);
      std::string name;
      words >> name;
      const addin::host::Function* f = library.find(name);
      if (f == nullptr) {
        std::cout << "!no function " << name << '\n';
        continue;
      }
      std::vector<addin::host::Argument> args;
      for (std::string word; words >> word;) {
        args.push_back(ArgumentOf(word));
      }
      try {
        std::cout << Shown(addin::host::Call(f->entry, f->kinds, args, unguarded)) << '\n';
      } catch (const std::exception& e) {
        std::cout << '!' << e.what() << '\n';
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "native_calls: " << e.what() << '\n';
    return 1;
  }
  return std::cout.good() ? 0 : 1;
}
