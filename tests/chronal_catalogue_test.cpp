// chronal's catalogue as a host reads it: names, kinds and help texts byte
// for byte, and the empty answers for indices out of range.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "addin/host/library.h"
#include "tests/support/chronal_library.h"
#include "tests/support/latin1.h"

namespace {

using testing_support::Latin1;

// One row of the catalogue as GetFunctionData should report it; a row's position in kRows is the
// function index the test passes in.
struct Row {
  const char* exportName;
  const char* displayName;
  std::uint16_t paramCount;
};

const Row kRows[] = {
    {"VyDate_GetDiffWeeks", "Wochen", 4},      {"VyDate_GetDiffMonths", "Monate", 4},
    {"VyDate_GetDiffYears", "Jahre", 4},       {"VyDate_IsLeapYear", "IstSchaltJahr", 2},
    {"VyDate_DaysInMonth", "TageImMonat", 2},  {"VyDate_DaysInYear", "TageImJahr", 2},
    {"VyDate_WeeksInYear", "WochenImJahr", 2},
};

// Param 0 of each function carries an empty name and the function's own help text, so a function
// with paramCount 4 has entries for params 0 to 3.
struct Description {
  std::uint16_t function, param;
  const char* name;  // UTF-8 here; the add-in writes ISO 8859-1
  const char* description;
};

const Description kDescriptions[] = {
    {0, 0, "", "Bestimmt die Wochendifferenz zweier Daten"},
    {0, 1, "Datum 1", "Jüngeres Datum für die Wochendifferenz"},
    {0, 2, "Datum 2", "Älteres Datum für die Wochendifferenz"},
    {0, 3, "Art", "Art der Differenzbildung Art=0 heißt Intervall, Art=1 heißt in Kalenderwochen"},
    {1, 0, "", "Bestimmt die Monatsdifferenz zweier Daten"},
    {1, 1, "Datum 1", "Jüngeres Datum für die Monatsdifferenz"},
    {1, 2, "Datum 2", "Älteres Datum für die Monatsdifferenz"},
    {1, 3, "Art", "Art der Differenzbildung Art=0 heißt Intervall, Art=1 heißt in Kalendermonaten"},
    {2, 0, "", "Bestimmt die Jahresdifferenz zweier Daten"},
    {2, 1, "Datum 1", "Jüngeres Datum für die Monatsdifferenz"},
    {2, 2, "Datum 2", "Älteres Datum für die Monatsdifferenz"},
    {2, 3, "Art", "Art der Differenzbildung Art=0 heißt Intervall, Art=1 heißt in Kalenderjahren"},
    {3, 0, "", "Liefert 1(WAHR) wenn das Jahr ein Schaltjahr ist sonst 0(FALSCH)"},
    {3, 1, "Datum", "Interne Zahl des Datums"},
    {4, 0, "", "Bestimmt die Anzahl an Tagen im Monat zu einem Datum"},
    {4, 1, "Datum", "Interne Zahl des Datums"},
    {5, 0, "", "Bestimmt die Anzahl an Tagen im Jahr zu einem Datum"},
    {5, 1, "Datum", "Interne Zahl des Datums"},
    {6, 0, "", "Bestimmt die Anzahl an Wochen im Jahr zu einem Datum"},
    {6, 1, "Datum", "Interne Zahl des Datums"},
};

// Prefill value for the kinds array, so the test can tell the slots the add-in wrote from those it
// left alone.
constexpr ParamKind kSentinel = 0xA5;
// Prefill byte for text buffers: it tells an empty answer from an untouched buffer and shows a
// write past the terminating NUL.
constexpr char kUnwritten = '\x7F';

// Members initialise in declaration order, so chronal must come before the two entry points taken
// from its library.
class ChronalCatalogue : public ::testing::Test {
 protected:
  testing_support::Chronal chronal;
  AddinGetFunctionData getFunctionData = chronal.library.getFunctionData();
  AddinGetParameterDescription describe = chronal.library.getParameterDescription();
};

TEST_F(ChronalCatalogue, CountsSevenFunctions) {
  std::uint16_t count = 0;
  chronal.library.getFunctionCount()(&count);
  EXPECT_EQ(count, 7);
  // ASSERT because later loops index kRows by function index and rely on the library listing
  // exactly these rows.
  ASSERT_EQ(chronal.library.functions().size(), std::size(kRows));
}

TEST_F(ChronalCatalogue, RowsNamesAndKinds) {
  for (std::uint16_t i = 0; i < std::size(kRows); ++i) {
    SCOPED_TRACE(kRows[i].exportName);
    std::array<char, 64> exportName{}, displayName{};
    std::array<ParamKind, 8> kinds{};
    kinds.fill(kSentinel);
    // 99 is no valid count, so a call that never writes paramCount fails the check.
    std::uint16_t paramCount = 99;
    getFunctionData(&i, exportName.data(), &paramCount, kinds.data(), displayName.data());
    EXPECT_STREQ(exportName.data(), kRows[i].exportName);
    EXPECT_STREQ(displayName.data(), kRows[i].displayName);
    // ASSERT because the kinds loop below splits the array at paramCount.
    ASSERT_EQ(paramCount, kRows[i].paramCount);
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      // Exactly paramCount kinds are written, each ParamKind_Number; with paramCount 2, kinds 2 to
      // 7 must still hold kSentinel.
      EXPECT_EQ(kinds[k], k < paramCount ? ParamKind{ParamKind_Number} : kSentinel) << "kind " << k;
    }
  }
}

TEST_F(ChronalCatalogue, FunctionIndexOutOfRangeLeavesKindsUntouched) {
  // 7 is the first index past the seven functions; 65535 is the largest uint16_t.
  for (std::uint16_t i : {7, 8, 255, 65535}) {
    std::array<char, 64> exportName{}, displayName{};
    exportName.fill(kUnwritten);
    displayName.fill(kUnwritten);
    std::array<ParamKind, 8> kinds{};
    kinds.fill(kSentinel);
    std::uint16_t paramCount = 99;
    getFunctionData(&i, exportName.data(), &paramCount, kinds.data(), displayName.data());
    // Out of range, the add-in writes a zero count and empty strings, yet leaves every kind as it
    // was.
    EXPECT_EQ(paramCount, 0) << i;
    EXPECT_EQ(exportName[0], '\0') << i;
    EXPECT_EQ(displayName[0], '\0') << i;
    for (ParamKind k : kinds) EXPECT_EQ(k, kSentinel) << i;
  }
}

// Texts byte for byte: the table above is UTF-8, so ü, Ä and ß must arrive
// as the single bytes 0xFC, 0xC4 and 0xDF.
TEST_F(ChronalCatalogue, DescriptionsByteForByte) {
  for (const Description& d : kDescriptions) {
    SCOPED_TRACE(testing::Message() << d.function << "/" << d.param);
    std::array<char, 256> name{}, description{};
    name.fill(kUnwritten);
    description.fill(kUnwritten);
    describe(&d.function, &d.param, name.data(), description.data());
    // Latin1 turns the UTF-8 table text into the single-byte form the add-in writes.
    EXPECT_EQ(std::string(name.data()), Latin1(d.name));
    EXPECT_EQ(std::string(description.data()), Latin1(d.description));
    // Only the byte right after the NUL is checked, and it must still be the prefill.
    EXPECT_EQ(description[std::strlen(description.data()) + 1], kUnwritten) << "wrote past the NUL";
  }
  std::array<char, 256> name{}, description{};
  const std::uint16_t f = 0, p = 1;
  describe(&f, &p, name.data(), description.data());
  // Checked without Latin1, so a fault shared by the table and that helper cannot hide; index 1
  // follows the "J".
  EXPECT_EQ(description[1], '\xFC');  // "Jüngeres"
}

TEST_F(ChronalCatalogue, ParameterIndexOutOfRangeGivesEmptyTexts) {
  const struct {
    std::uint16_t function, param;
  } cases[] = {{0, 4}, {2, 4}, {3, 2}, {6, 2}, {6, 65535}, {7, 0}, {65535, 1}};
  for (const auto& c : cases) {
    std::array<char, 256> name{}, description{};
    name.fill(kUnwritten);
    description.fill(kUnwritten);
    describe(&c.function, &c.param, name.data(), description.data());
    // Only the first byte is checked: an empty string, whatever follows it.
    EXPECT_EQ(name[0], '\0') << c.function << "/" << c.param;
    EXPECT_EQ(description[0], '\0') << c.function << "/" << c.param;
  }
}

}  // namespace
