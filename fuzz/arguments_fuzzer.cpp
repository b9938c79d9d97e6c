// arguments_fuzzer.cpp - addinhost's parsing of command-line arguments:
// numbers, ISO dates and UTF-8 texts, on arbitrary bytes.
//
// Properties: every parser answers with a value or a message, never both and
// never neither; an accepted date is a whole serial of the years 0000..65535
// and reads the same as a Number argument; an accepted UTF-8 text converts
// back to the same bytes; any ISO 8859-1 text without NUL survives the trip
// through UTF-8 and back.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "addin/host/arguments.h"
#include "fuzz/check.h"

namespace {

constexpr double kFirstSerial = -693959;  // 0000-01-01, proleptic Gregorian
constexpr double kLastSerial = 23242572;  // 65535-12-31

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto check = [&](bool ok, const char* property) { fuzz::Check(ok, property, data, size); };

  const auto number = addin::host::ParseNumber(text);
  check(number.error.empty() == static_cast<bool>(number), "number: value or message");

  const auto date = addin::host::ParseDate(text);
  if (date) {
    check(date.value == std::trunc(date.value), "date: whole serial");
    check(date.value >= kFirstSerial && date.value <= kLastSerial, "date: years 0000..65535");
    const auto argument = addin::host::ParseNumberArgument(text);
    check(argument && argument.value == date.value, "date: same as a Number argument");
  } else {
    check(!date.error.empty(), "date: a message when refused");
  }

  const auto latin1 = addin::host::Utf8ToLatin1(text);
  if (latin1) {
    check(latin1.value.find('\0') == std::string::npos, "utf-8: no NUL accepted");
    check(addin::host::Latin1ToUtf8(latin1.value) == text, "utf-8: converts back");
  } else {
    check(!latin1.error.empty(), "utf-8: a message when refused");
  }

  if (text.find('\0') == std::string_view::npos) {
    const auto back = addin::host::Utf8ToLatin1(addin::host::Latin1ToUtf8(text));
    check(back && back.value == text, "latin-1: round trip through UTF-8");
  }
  return 0;
}
