// The tool's argument parsing: dates against std::chrono over the years
// 0000 to 65535, numbers, and the UTF-8 / ISO 8859-1 boundary both ways.
#include "addin/host/arguments.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

using addin::host::Latin1ToUtf8;
using addin::host::LooksLikeLatin1;
using addin::host::NumberText;
using addin::host::ParseDate;
using addin::host::ParseNumber;
using addin::host::ParseNumberArgument;
using addin::host::Utf8ToLatin1;
using testing::HasSubstr;

// Every day of the years 0000 to 9999, spelt YYYY-MM-DD, against std::chrono.
TEST(ParseDate, EveryDayOfTenThousandYears) {
  using namespace std::chrono;
  const sys_days nullDate = year{1899} / December / 30;
  for (sys_days d = year{0} / January / 1; d <= sys_days{year{9999} / December / 31};
       d += days{1}) {
    const year_month_day ymd{d};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    const auto parsed = ParseDate(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error;
    ASSERT_EQ(parsed.value, static_cast<double>((d - nullDate).count())) << text;
  }
}

// The first and last day of every month of 0000 to 65535. std::chrono's years
// end at 32767; the calendar repeats every 400 years (146097 days), so later
// years are checked 82 cycles back.
TEST(ParseDate, MonthEndsOfEveryYearUpTo65535) {
  using namespace std::chrono;
  const sys_days nullDate = year{1899} / December / 30;
  constexpr int kCycles = 82;
  for (int y = 0; y <= 65535; ++y) {
    const int shift = y > 32767 ? kCycles : 0;
    for (unsigned m = 1; m <= 12; ++m) {
      const year_month ym = year{y - 400 * shift} / month{m};
      for (const year_month_day ymd : {ym / 1, year_month_day{ym / last}}) {
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02u-%02u", y, m, static_cast<unsigned>(ymd.day()));
        const auto parsed = ParseDate(text);
        ASSERT_TRUE(parsed) << text << ": " << parsed.error;
        ASSERT_EQ(parsed.value, (sys_days{ymd} - nullDate).count() + shift * 146097.0) << text;
      }
    }
  }
  EXPECT_EQ(ParseDate("65535-12-31").value, 23242572);
  EXPECT_EQ(ParseDate("10000-01-01").value, ParseDate("9999-12-31").value + 1);
}

TEST(ParseDate, RefusesWhatIsNoDate) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"2000-02-30", "day 30 (01 to 29 expected in that month)"},
      {"1900-02-29", "day 29 (01 to 28 expected in that month)"},
      {"2000-04-31", "day 31 (01 to 30 expected"},
      {"2000-01-00", "day 0 (01 to 31 expected"},
      {"2000-13-01", "month 13 (01 to 12 expected)"},
      {"2000-00-10", "month 0 (01 to 12 expected)"},
      {"65536-01-01", "year 65536 (0000 to 65535 expected)"},
      {"99999-12-31", "year 99999 (0000 to 65535 expected)"},
      {"2000-1-5", "is not a date YYYY-MM-DD (years 0000 to 65535"},
      {"200000-01-01", "is not a date YYYY-MM-DD"},
      {"200-01-01", "is not a date YYYY-MM-DD"},
      {"2000/01/01", "is not a date YYYY-MM-DD"},
      {"2000-01-01 ", "is not a date YYYY-MM-DD"},
      {"-200-01-01", "is not a date YYYY-MM-DD"},
      {"2000-0:-15", "is not a date YYYY-MM-DD"},
      {"", "is not a date YYYY-MM-DD"},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseDate(c.text);
    EXPECT_FALSE(parsed) << c.text;
    EXPECT_THAT(parsed.error, HasSubstr(c.message)) << c.text;
  }
}

// Every digit position of a four- and a five-digit date, in turn, holds the
// characters just below '0' and just above '9', and a hyphen, a space and a
// letter; each is refused as no date at all, never read as some other date.
TEST(ParseDate, EveryDigitPositionRefusesANonDigit) {
  for (const std::string date : {"2000-01-15", "12000-11-25"}) {
    for (std::size_t i = 0; i < date.size(); ++i) {
      if (date[i] == '-') continue;
      for (const char c : {'/', ':', '-', ' ', 'a'}) {
        std::string text = date;
        text[i] = c;
        const auto parsed = ParseDate(text);
        EXPECT_FALSE(parsed) << text << " read as " << parsed.value;
        EXPECT_THAT(parsed.error, HasSubstr("is not a date YYYY-MM-DD")) << text;
      }
    }
  }
}

TEST(ParseNumber, DecimalNumbersAsTheWholeText) {
  const struct {
    const char* text;
    double value;
  } good[] = {{"42", 42},        {"-1.5", -1.5},
              {"+3", 3},         {"1e-3", 1e-3},
              {".5", 0.5},       {"0", 0},
              {"-0", -0.0},      {"1.7976931348623157e308", 1.7976931348623157e308},
              {"inf", INFINITY}, {"-inf", -INFINITY}};
  for (const auto& c : good) {
    const auto parsed = ParseNumber(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error;
    EXPECT_EQ(parsed.value, c.value) << c.text;
  }
  EXPECT_TRUE(std::isnan(ParseNumber("nan").value));

  const struct {
    const char* text;
    const char* message;
  } bad[] = {
      {"", "an empty text is not a number"},
      {" 1", "is not a number"},
      {"1 ", "is not a number"},
      {"0x10", "is not a number"},
      {"abc", "is not a number"},
      {"+-1", "is not a number"},
      {"--1", "is not a number"},
      {"+", "is not a number"},
      {"1,5", "write the decimal separator as a point"},
      {"1e999", "beyond the range of a 64-bit floating-point number"},
  };
  for (const auto& c : bad) {
    const auto parsed = ParseNumber(c.text);
    EXPECT_FALSE(parsed) << c.text;
    EXPECT_THAT(parsed.error, HasSubstr(c.message)) << c.text;
  }
}

TEST(ParseNumberArgument, DatesWhereDigitsMeetAHyphen) {
  EXPECT_EQ(ParseNumberArgument("2000-01-01").value, 36526);
  EXPECT_EQ(ParseNumberArgument("1899-12-30").value, 0);
  EXPECT_EQ(ParseNumberArgument("-5").value, -5);
  EXPECT_EQ(ParseNumberArgument("1e-5").value, 1e-5);
  EXPECT_THAT(ParseNumberArgument("2000-1-5").error, HasSubstr("is not a date YYYY-MM-DD"));
  EXPECT_THAT(ParseNumberArgument("31.01.2000").error,
              HasSubstr("is neither a number nor a date YYYY-MM-DD"));
  EXPECT_THAT(ParseNumberArgument("1,5").error, HasSubstr("decimal separator"));
}

TEST(ParseNumber, UnderflowIsZeroOrSubnormalOverflowIsAnError) {
  const struct {
    const char* text;
    double value;
  } tiny[] = {{"1e-400", 0.0}, {"-1e-400", -0.0}, {"4.9e-324", 4.9e-324}, {"1e-310", 1e-310}};
  for (const auto& c : tiny) {
    const auto parsed = ParseNumber(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error;
    EXPECT_EQ(parsed.value, c.value) << c.text;
    EXPECT_EQ(std::signbit(parsed.value), std::signbit(c.value)) << c.text;
  }
  EXPECT_THAT(ParseNumber("-1e400").error, HasSubstr("beyond the range"));
}

TEST(ParseNumberArgument, WhiteSpaceAroundIsIgnoredAndMessagesStayShort) {
  EXPECT_EQ(ParseNumberArgument("2000-02-01\n").value, 36557);
  EXPECT_EQ(ParseNumberArgument(" \t42\r\n").value, 42);
  EXPECT_THAT(ParseNumberArgument(" \n").error, HasSubstr("an empty text is not a number"));
  // Inside, a line break is no white space to ignore; the message shows it escaped.
  const std::string inner = ParseNumberArgument("12\n34").error;
  EXPECT_THAT(inner, HasSubstr("\"12\\x0A34\" is neither"));
  const std::string huge = ParseNumberArgument(std::string(1'200'000, '9') + "x").error;
  EXPECT_LT(huge.size(), 200U) << huge;
  EXPECT_THAT(huge, HasSubstr("\"" + std::string(60, '9') + "...\" is neither"));
  // Cut between characters, never inside one: 41 bytes and 9 of 12 two-byte
  // characters make 59 bytes, the 10th would end at byte 61.
  std::string three;
  std::string nine;
  for (int k = 0; k < 12; ++k) (k < 9 ? nine : three) += "\xC3\xBC";
  const std::string umlauts = ParseNumberArgument("1" + std::string(40, 'x') + nine + three).error;
  EXPECT_THAT(umlauts, HasSubstr("\"1" + std::string(40, 'x') + nine + "...\""));
}

TEST(NumberText, OneSpellingForWhatIsNotFinite) {
  EXPECT_EQ(NumberText(std::nan("")), "NaN");
  EXPECT_EQ(NumberText(-std::nan("")), "NaN");
  EXPECT_EQ(NumberText(INFINITY), "Infinity");
  EXPECT_EQ(NumberText(-INFINITY), "-Infinity");
  EXPECT_EQ(NumberText(-1.5), "-1.5");
  // What the tool prints, it reads back.
  EXPECT_TRUE(std::isnan(ParseNumber("NaN").value));
  EXPECT_EQ(ParseNumber("Infinity").value, INFINITY);
  EXPECT_EQ(ParseNumber("-Infinity").value, -INFINITY);
}

TEST(Latin1, EveryByteRoundTripsThroughUtf8) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  const std::string utf8 = Latin1ToUtf8(all);
  // U+0080 to U+00FF take two bytes each.
  EXPECT_EQ(utf8.size(), 127U + 2 * 128U);
  const auto back = Utf8ToLatin1(utf8);
  ASSERT_TRUE(back) << back.error;
  EXPECT_EQ(back.value, all);
  EXPECT_EQ(Latin1ToUtf8("Gr\xFC\xDF"
                         "e \xC4"),
            "Grüße Ä");
  EXPECT_EQ(Utf8ToLatin1("Grüße Ä").value,
            "Gr\xFC\xDF"
            "e \xC4");
}

TEST(Latin1, RefusesMalformedUtf8AndWhatIso88591CannotHold) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"20 €", "holds \"€\" (U+20AC), which ISO 8859-1 cannot hold"},
      {"\xF0\x9F\x98\x80", "(U+1F600), which ISO 8859-1 cannot hold"},
      {"\xC4\x80", "(U+0100)"},
      {std::string("a\0b", 3), "NUL"},
      {"\xC0\xAF", "not valid UTF-8 (byte 1)"},          // overlong '/'
      {"\xC1\xBF", "not valid UTF-8 (byte 1)"},          // overlong
      {"\xE0\x80\xAF", "not valid UTF-8 (byte 2)"},      // overlong
      {"\xED\xA0\x80", "not valid UTF-8 (byte 2)"},      // surrogate U+D800
      {"\xF4\x90\x80\x80", "not valid UTF-8 (byte 2)"},  // above U+10FFFF
      {"\xF0\x8F\xBF\xBF", "not valid UTF-8 (byte 2)"},  // overlong U+FFFF
      // The edges of the lead bytes' ranges are characters.
      {"\xED\x9F\xBF", "(U+D7FF)"},
      {"\xEE\x80\x80", "(U+E000)"},
      {"\xF4\x8F\xBF\xBF", "(U+10FFFF)"},
      {"\xF5\x80\x80\x80", "not valid UTF-8 (byte 1)"},
      {"ab\x80", "not valid UTF-8 (byte 3)"},
      {"\xFF", "not valid UTF-8 (byte 1)"},
      {"x\xC3", "truncated character at byte 2"},
      {"\xE2\x82", "truncated character at byte 1"},
      {"\xC3(", "not valid UTF-8 (byte 2)"},
  };
  for (const auto& c : cases) {
    const auto parsed = Utf8ToLatin1(c.text);
    EXPECT_FALSE(parsed) << c.text;
    EXPECT_THAT(parsed.error, HasSubstr(c.message)) << c.text;
  }
}

// The hint "give it in UTF-8" is for raw ISO 8859-1 bytes only: valid UTF-8
// that ISO 8859-1 cannot hold ("中" is E4 B8 AD, all letters in ISO 8859-1)
// is text in the right encoding.
TEST(Latin1, LooksLikeLatin1OnlyWhereTheTextIsNoUtf8) {
  const struct {
    std::string text;
    bool latin1;
  } cases[] = {
      {"Gr\xFC\xDF\x65", true},  // "Grüße" in ISO 8859-1
      {"\xC4pfel", true},        // "Äpfel" in ISO 8859-1
      {"Grüße", false},          // UTF-8
      {"中文", false},           // UTF-8 beyond ISO 8859-1
      {"20 €", false},           // UTF-8 beyond ISO 8859-1
      {"abc", false},            // both alike
      {"\x85", false},           // a C1 control: neither
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LooksLikeLatin1(c.text), c.latin1) << c.text;
  }
}

}  // namespace
