// arguments.cpp - numbers, ISO dates and the UTF-8 / ISO 8859-1 boundary.
#include "addin/host/arguments.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace addin::host {

namespace {

// Bytes of an argument a message shows; a longer one is cut, at a character
// boundary, and marked with "...".
constexpr std::size_t kShownBytes = 60;

// text in quotes as a message shows it: control characters as \xHH, so that
// a line break never splits the message, and cut to kShownBytes.
std::string Quoted(std::string_view text) {
  std::string_view shown = text;
  if (shown.size() > kShownBytes) {
    std::size_t cut = kShownBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0U) == 0x80U) {
      --cut;  // not inside a UTF-8 character
    }
    shown = text.substr(0, cut);
  }
  std::string q(1, '"');
  for (const char ch : shown) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(c));
      q += hex;
    } else {
      q += ch;
    }
  }
  q += shown.size() < text.size() ? "...\"" : "\"";
  return q;
}

// text without the white space around it.
std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned MonthLength(int y, unsigned m) {
  constexpr unsigned kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kLengths[m - 1];
}

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar, on a
// year that starts 1 March so that 29 February is the year's last day.
constexpr int DaysFromCivil(int y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);                 // [0, 399]
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;  // [0, 365]
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;            // [0, 146096]
  return era * 146097 + static_cast<int>(doe) - 719468;
}

constexpr int kSerialZero = DaysFromCivil(1899, 12, 30);
static_assert(DaysFromCivil(2000, 1, 1) - kSerialZero == 36526);
static_assert(DaysFromCivil(1970, 1, 1) == 0);

// The value of n decimal digits; the caller has checked they are digits.
int DigitsValue(std::string_view digits) {
  int v = 0;
  for (const char c : digits) {
    v = v * 10 + (c - '0');
  }
  return v;
}

std::string CodePoint(std::uint32_t cp) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(cp));
  return text;
}

// ParseNumber, with the message for text that is no number at all chosen by
// the caller.
Parsed<double> ParseNumberOr(std::string_view text, std::string_view notANumber) {
  if (text.empty()) {
    return {0, "an empty text is not a number"};
  }
  std::string_view digits = text;
  // from_chars takes no sign of its own for positive numbers.
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-' && digits[1] != '+') {
    digits.remove_prefix(1);
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                         std::chars_format::general);
  if (ec == std::errc::result_out_of_range && end == digits.data() + digits.size()) {
    // Too small a magnitude rounds to zero or a subnormal, as strtod gives it;
    // only too large a one is out of range.
    const double rounded = std::strtod(std::string(digits).c_str(), nullptr);
    if (std::fabs(rounded) < 1) {
      return {rounded, {}};
    }
    return {0, Quoted(text) + " is beyond the range of a 64-bit floating-point number"};
  }
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    if (text.find(',') != std::string_view::npos) {
      return {0, Quoted(text) + " is not a number: write the decimal separator as a point"};
    }
    return {0, Quoted(text) + std::string(notANumber)};
  }
  return {value, {}};
}

}  // namespace

Parsed<double> ParseNumber(std::string_view text) {
  return ParseNumberOr(text, " is not a number (for example 42, -1.5 or 2.5e3)");
}

Parsed<double> ParseDate(std::string_view text) {
  // The year has four or five digits: 0000 to 65535, the calendar of the add-ins.
  const std::size_t w = text.size() == 11 ? 5 : 4;  // digits of the year
  bool shaped = (text.size() == 10 || text.size() == 11) && text[w] == '-' && text[w + 3] == '-';
  for (std::size_t i = 0; shaped && i < text.size(); ++i) {
    shaped = i == w || i == w + 3 || IsDigit(text[i]);
  }
  if (!shaped) {
    return {0, Quoted(text) +
                   " is not a date YYYY-MM-DD (years 0000 to 65535, for example 2000-01-31)"};
  }
  const int y = DigitsValue(text.substr(0, w));
  const auto m = static_cast<unsigned>(DigitsValue(text.substr(w + 1, 2)));
  const auto d = static_cast<unsigned>(DigitsValue(text.substr(w + 4, 2)));
  if (y > 65535) {
    return {0, Quoted(text) + " is not a date: year " + std::to_string(y) +
                   " (0000 to 65535 expected)"};
  }
  if (m < 1 || m > 12) {
    return {0,
            Quoted(text) + " is not a date: month " + std::to_string(m) + " (01 to 12 expected)"};
  }
  if (d < 1 || d > MonthLength(y, m)) {
    return {0, Quoted(text) + " is not a date: day " + std::to_string(d) + " (01 to " +
                   std::to_string(MonthLength(y, m)) + " expected in that month)"};
  }
  return {static_cast<double>(DaysFromCivil(y, m, d) - kSerialZero), {}};
}

Parsed<double> ParseNumberArgument(std::string_view text) {
  text = Trimmed(text);
  std::size_t digits = 0;
  while (digits < text.size() && IsDigit(text[digits])) {
    ++digits;
  }
  if (digits > 0 && digits < text.size() && text[digits] == '-') {
    return ParseDate(text);
  }
  return ParseNumberOr(text, " is neither a number nor a date YYYY-MM-DD");
}

namespace {

// Well-formed UTF-8 sequences by lead byte (ASCII aside): the second byte's
// range excludes overlong forms, surrogates and code points above U+10FFFF;
// every later byte is 80 to BF.
struct Utf8Lead {
  unsigned char first;
  unsigned char last;
  std::size_t length;
  unsigned char low;  // the second byte's range
  unsigned char high;
};
// clang-format off
constexpr Utf8Lead kUtf8Leads[] = {
    // first last  length low   high
    {0xC2, 0xDF, 2,     0x80, 0xBF},
    {0xE0, 0xE0, 3,     0xA0, 0xBF},
    {0xE1, 0xEC, 3,     0x80, 0xBF},
    {0xED, 0xED, 3,     0x80, 0x9F},
    {0xEE, 0xEF, 3,     0x80, 0xBF},
    {0xF0, 0xF0, 4,     0x90, 0xBF},
    {0xF1, 0xF3, 4,     0x80, 0xBF},
    {0xF4, 0xF4, 4,     0x80, 0x8F},
};
// clang-format on

const Utf8Lead* FindLead(unsigned char lead) {
  for (const Utf8Lead& l : kUtf8Leads) {
    if (lead >= l.first && lead <= l.last) {
      return &l;
    }
  }
  return nullptr;
}

}  // namespace

Parsed<std::string> Utf8ToLatin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t length = 1;
    std::uint32_t cp = lead;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0x80) {
      const Utf8Lead* form = FindLead(lead);
      if (form == nullptr) {
        return {{}, "not valid UTF-8 (byte " + std::to_string(i + 1) + ")"};
      }
      length = form->length;
      cp = lead & (0x7FU >> length);  // the lead's payload bits
      low = form->low;
      high = form->high;
    }
    if (utf8.size() - i < length) {
      return {{}, "not valid UTF-8 (truncated character at byte " + std::to_string(i + 1) + ")"};
    }
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(utf8[i + k]);
      const unsigned char lo = k == 1 ? low : 0x80;
      const unsigned char hi = k == 1 ? high : 0xBF;
      if (c < lo || c > hi) {
        return {{}, "not valid UTF-8 (byte " + std::to_string(i + k + 1) + ")"};
      }
      cp = (cp << 6U) | (c & 0x3FU);
    }
    if (cp == 0) {
      return {{}, "holds a NUL character, which a text cannot carry"};
    }
    if (cp > 0xFF) {
      return {{},
              "holds \"" + std::string(utf8.substr(i, length)) + "\" (" + CodePoint(cp) +
                  "), which ISO 8859-1 cannot hold (only U+0001 to U+00FF)"};
    }
    out += static_cast<char>(cp);
    i += length;
  }
  return {std::move(out), {}};
}

std::string Latin1ToUtf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size() * 2);
  for (const char ch : latin1) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0U | (c >> 6U));
      out += static_cast<char>(0x80U | (c & 0x3FU));
    }
  }
  return out;
}

namespace {

// Bytes of the valid UTF-8 character at text[i], or 0 if none starts there.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    return 1;
  }
  // The character's own bytes as a text: valid if it converts or names a
  // code point beyond U+00FF (which Utf8ToLatin1 refuses for that reason).
  for (std::size_t n = 2; n <= 4 && i + n <= text.size(); ++n) {
    const Parsed<std::string> one = Utf8ToLatin1(text.substr(i, n));
    if (one || one.error.find("ISO 8859-1 cannot hold") != std::string::npos) {
      return n;
    }
  }
  return 0;
}

}  // namespace

std::string EscapeInvalidUtf8(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = Utf8Length(text, i);
    if (n > 0) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X",
                    static_cast<unsigned>(static_cast<unsigned char>(text[i])));
      out += hex;
      ++i;
    }
  }
  return out;
}

bool LooksLikeLatin1(std::string_view text) {
  // Valid UTF-8 is read as such, even where ISO 8859-1 cannot hold it.
  if (const Parsed<std::string> r = Utf8ToLatin1(text);
      r || r.error.rfind("not valid UTF-8", 0) != 0) {
    return false;
  }
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0 || (c >= 0x80 && c < 0xA0)) {
      return false;
    }
  }
  return true;
}

std::string NumberText(double value) {
  if (std::isnan(value)) {
    return "NaN";  // whatever its sign bit
  }
  if (std::isinf(value)) {
    return value > 0 ? "Infinity" : "-Infinity";
  }
  char text[32];
  const auto r = std::to_chars(text, text + sizeof text, value);
  return {text, r.ptr};
}

}  // namespace addin::host
