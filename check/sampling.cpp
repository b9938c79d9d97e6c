// sampling.cpp - the seeded draws of sampling.h and the texts that show them.
#include "addin/check/sampling.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

#include "addin/host/arguments.h"

namespace addin::check {

using host::Argument;
using host::Latin1ToUtf8;
using host::NumberText;

namespace {

// Each of these is used in DrawNumber, plus or minus a step of at most 1, to land on and around
// the edges of 32-bit integers.
constexpr double kTwo31 = 2147483648.0;
constexpr double kTwo32 = 4294967296.0;
// The last date serial of the year 9999.
constexpr double kLastSerial = 2958465;

// clang-format off
constexpr double kBoundaries[] = {
    0, -0.0, 1, -1, 0.5, -0.5, 2, 59, 60, 61, 366, 367, 36526, 65535, 65536,
    kLastSerial, kLastSerial + 0.999999, kLastSerial + 1, -693593, -693594, 1e-9, 0.999999999,
};
// Past 2^53, not every integer is a double: 2^53 + 1 rounds away, so 2^53 + 2 is the next integer
// after 2^53 that a double can hold.
constexpr double kHuge[] = {
    1e15, 9007199254740992.0 /* 2^53 */, 9007199254740994.0, 1e19,
    9223372036854775808.0 /* 2^63 */, 18446744073709551616.0 /* 2^64 */, 1e100, 1e300, 1e308,
    std::numeric_limits<double>::max(),
};
// clang-format on

double Unit(SampleRandom& r) { return static_cast<double>(r.Next() >> 11) * 0x1p-53; }

// Uses one draw for the sign whether or not the sign flips, so that later draws do not depend on
// the value.
double Signed(SampleRandom& r, double v) { return r.Below(2) == 0 ? v : -v; }

template <class T, std::size_t N>
const T& Pick(SampleRandom& r, const T (&table)[N]) {
  // Picks a uniformly random entry; N is taken from the array's type.
  return table[r.Below(N)];
}

void AppendUtf8(std::string& s, unsigned char c) {
  // Takes the byte as ISO 8859-1 and appends its UTF-8 form. For example, 0xE9 becomes two bytes.
  s += Latin1ToUtf8(std::string(1, static_cast<char>(c)));
}

}  // namespace

std::uint64_t SampleRandom::Next() {
  // Adds a fixed increment to the state and scrambles the sum with xor-shift-multiply steps. Each
  // output therefore depends only on the seed and the number of earlier calls.
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
  return z ^ (z >> 31);
}

std::uint64_t SampleSeed(std::uint64_t seed, std::uint16_t function, std::uint32_t repeat) {
  // The function index goes to bits 32 and up, and repeat into the low bits, followed by one
  // scrambling step. Seed 1 with function 3 and repeat 0 starts from 0x300000001.
  SampleRandom r(seed ^ (std::uint64_t{function} << 32) ^ repeat);
  return r.Next();
}

double DrawNumber(SampleRandom& r) {
  // Ten equally likely kinds of number. Cases 0 and 1 both give whole serials, so those come up
  // two times in ten.
  switch (r.Below(10)) {
    case 0:
    case 1:
      return static_cast<double>(r.Below(static_cast<std::uint64_t>(kLastSerial) + 1));
    case 2:
      // Unit is in [0, 1), so this gives a fractional serial below kLastSerial + 1.
      return Unit(r) * (kLastSerial + 1);
    case 3:
      return Pick(r, kBoundaries);
    case 4: {
      const double special[] = {std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity()};
      return Pick(r, special);
    }
    case 5: {
      // Exponent field 0, mantissa not 0: a subnormal.
      const std::uint64_t mantissa = 1 + r.Below((std::uint64_t{1} << 52) - 1);
      const double smallest[] = {std::numeric_limits<double>::denorm_min(),
                                 std::bit_cast<double>(mantissa),
                                 std::nextafter(std::numeric_limits<double>::min(), 0.0)};
      return Signed(r, Pick(r, smallest));
    }
    case 6: {
      const double around[] = {-1, -0.5, 0, 0.5, 1};
      const double base[] = {kTwo31, kTwo32};
      // For example, 2^31 - 0.5 gives 2147483647.5, with either sign.
      return Signed(r, Pick(r, base) + Pick(r, around));
    }
    case 7:
      return Signed(r, Pick(r, kHuge));
    case 8: {
      const double any = std::bit_cast<double>(r.Next());
      // Any 64 bits form a double, including infinities and subnormals. Every NaN payload is
      // replaced by the one quiet NaN.
      return std::isnan(any) ? std::numeric_limits<double>::quiet_NaN() : any;
    }
    default:
      // Below(201) lies in 0..200, so this gives the integers -100..100.
      return static_cast<double>(static_cast<std::int64_t>(r.Below(201)) - 100);
  }
}

std::string DrawText(SampleRandom& r) {
  std::string s;
  switch (r.Below(6)) {
    case 0:
      break;
    case 1:
    case 2: {
      const std::size_t n = r.Below(kMaxSampleText + 1);
      for (std::size_t i = 0; i < n; ++i) {
        // Adding 1 to the draw means no byte is ever 0.
        s += static_cast<char>(1 + r.Below(255));
      }
      break;
    }
    case 3: {
      // Every byte value 1..255 in turn from a random one on, cut anywhere.
      const std::size_t n = r.Below(kMaxSampleText + 1);
      const std::uint64_t start = r.Below(255);
      for (std::size_t i = 0; i < n; ++i) {
        // For example, with start 253 the bytes run 254, 255, 1, 2 and so on, wrapping past 255 to
        // 1 and skipping 0.
        s += static_cast<char>(1 + (start + i) % 255);
      }
      break;
    }
    case 4: {
      static constexpr char kAscii[] = "0123456789-:. ,/+eEaAzZ";
      const std::size_t n = r.Below(21);
      for (std::size_t i = 0; i < n; ++i) {
        // sizeof counts the array's terminating NUL, so one is subtracted to leave only the listed
        // characters.
        s += kAscii[r.Below(sizeof kAscii - 1)];
      }
      break;
    }
    default: {
      // Letters of ISO 8859-1 above 0xBF and of ASCII.
      const std::size_t n = r.Below(101);
      for (std::size_t i = 0; i < n; ++i) {
        s += static_cast<char>(r.Below(2) == 0 ? 0xC0 + r.Below(0x40) : 'a' + r.Below(26));
      }
      break;
    }
  }
  if (r.Below(8) == 0) {
    // One draw in eight sets the text to exactly kMaxSampleText bytes: a shorter text is padded
    // with x, and a longer one would be cut.
    s.resize(kMaxSampleText, 'x');  // the longest text, with its tail of x
  }
  return s;
}

std::vector<Argument> DrawArguments(const std::vector<ParamKind>& kinds, SampleRandom& r) {
  std::vector<Argument> args;
  // kinds[0] is the result's kind, so only kinds 1 and up get arguments.
  for (std::size_t k = 1; k < kinds.size(); ++k) {
    // One argument in twelve is a default Argument, which is the null case. Any other argument is
    // a Number or a Text, following its kind.
    if (r.Below(12) == 0) {
      args.emplace_back();
    } else if (kinds[k] == ParamKind_Number) {
      args.emplace_back(DrawNumber(r));
    } else {
      args.emplace_back(DrawText(r));
    }
  }
  return args;
}

std::vector<std::vector<Argument>> DrawSample(const std::vector<ParamKind>& kinds,
                                              std::uint64_t seed, std::size_t count) {
  // One generator serves every set, so set i depends on all the draws before it. A count of 0
  // gives an empty sample.
  SampleRandom r(seed);
  std::vector<std::vector<Argument>> sample;
  sample.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    sample.push_back(DrawArguments(kinds, r));
  }
  return sample;
}

std::string ArgumentsText(const std::vector<Argument>& args) {
  std::string s = "(";
  for (std::size_t k = 0; k < args.size(); ++k) {
    s += k > 0 ? ", " : "";
    if (const auto* number = std::get_if<double>(&args[k])) {
      s += NumberText(*number);
    } else if (const auto* text = std::get_if<std::string>(&args[k])) {
      s += '"';
      for (const char ch : *text) {
        const auto c = static_cast<unsigned char>(ch);
        // Control bytes, DEL, the C1 range, the quote and the backslash are written as \xHH. For
        // example, a quote becomes \x22, and the backslash used by the escape itself is never
        // ambiguous.
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == '"' || c == '\\') {
          char hex[8];
          // Four characters and a NUL fit in the 8-byte buffer.
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          s += hex;
        } else {
          AppendUtf8(s, c);
        }
      }
      s += '"';
    } else {
      // An argument that is neither a double nor a string is shown as null.
      s += "null";
    }
  }
  return s + ")";
}

}  // namespace addin::check
