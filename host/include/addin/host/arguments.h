// arguments.h - turns command-line texts into the values a host passes to an
// add-in, and add-in texts back into terminal text.
//
// Exports ParseNumber, ParseDate, ParseNumberArgument, Utf8ToLatin1,
// Latin1ToUtf8 and NumberText. None of them throws on bad input: each returns either a value
// or a short message that says what was wrong and what would be right.
#ifndef ADDIN_HOST_ARGUMENTS_H
#define ADDIN_HOST_ARGUMENTS_H

#include <string>
#include <string_view>

namespace addin::host {

// A value, or the reason there is none (error is empty on success).
template <class T>
struct Parsed {
  T value{};
  std::string error;

  explicit operator bool() const { return error.empty(); }
};

// A decimal number in the C locale, as the whole text: "42", "-1.5", "1e-3",
// "nan", "inf". No leading or trailing space, no hexadecimal. A magnitude
// below the smallest subnormal is zero; one above the largest double is an
// error.
Parsed<double> ParseNumber(std::string_view text);

// A proleptic Gregorian date "YYYY-MM-DD" (years 0000 to 9999) as the host's
// date serial: days since 1899-12-30, so "1899-12-31" is 1 and "2000-01-01"
// is 36526.
Parsed<double> ParseDate(std::string_view text);

// A Number argument, white space around it ignored (a file written by echo
// ends in a line break): a date when the text starts with digits and a
// hyphen (so "2000-1-5" gets the date's error message), else a number.
// Messages show at most 60 bytes of the text, control characters as \xHH.
Parsed<double> ParseNumberArgument(std::string_view text);

// Strict UTF-8 to ISO 8859-1, one byte per code point. Refuses malformed
// UTF-8 (overlong forms, surrogates, truncated sequences), code points above
// U+00FF and NUL, which a NUL-terminated text cannot carry.
Parsed<std::string> Utf8ToLatin1(std::string_view utf8);

// ISO 8859-1 to UTF-8. Total: every byte is a code point U+0000..U+00FF, so
// Utf8ToLatin1(Latin1ToUtf8(s)) == s for every s without NUL.
std::string Latin1ToUtf8(std::string_view latin1);

// text with every byte that is not part of valid UTF-8 written \xHH, so
// that a message shows it whatever the terminal; valid UTF-8 stays as it is.
std::string EscapeInvalidUtf8(std::string_view text);

// Whether text, not valid UTF-8, reads as ISO 8859-1 text: every byte above
// 0x7F is a letter or sign (0xA0 to 0xFF), none a C1 control.
bool LooksLikeLatin1(std::string_view text);

// The shortest decimal text that reads back as value: "42", "-1.5", "1e+300";
// "NaN" (any sign), "Infinity" and "-Infinity", as JSON output spells them.
std::string NumberText(double value);

}  // namespace addin::host

#endif  // ADDIN_HOST_ARGUMENTS_H
