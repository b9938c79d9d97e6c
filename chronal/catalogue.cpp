// catalogue.cpp - chronal's answers to the three catalogue entry points:
// GetFunctionCount, GetFunctionData, GetParameterDescription.
//
// Texts are ISO 8859-1: "\xFC" is ü, "\xC4" is Ä, "\xDF" is ß. Every
// parameter, the result included, is a Number.
#include "addin/catalogue.h"

#include <atomic>
#include <cstdint>

#include "chronal/calendar.h"
#include "chronal/functions.h"
#include "chronal/serial.h"

namespace chronal {

constinit std::atomic<std::int32_t> NullDateDayNumber{0};

static_assert(DayNumberFromDate(30, 12, 1899) == kNullDate);

}  // namespace chronal

namespace {

// clang-format off
constexpr addin::Function kFunctions[] = {
    {"VyDate_GetDiffWeeks", "Wochen", VyDate_GetDiffWeeks,
     "Bestimmt die Wochendifferenz zweier Daten",
     {{"Datum 1", "J\xFCngeres Datum f\xFCr die Wochendifferenz"},
      {"Datum 2", "\xC4lteres Datum f\xFCr die Wochendifferenz"},
      {"Art", "Art der Differenzbildung Art=0 hei\xDFt Intervall, Art=1 hei\xDFt in Kalenderwochen"}}},
    {"VyDate_GetDiffMonths", "Monate", VyDate_GetDiffMonths,
     "Bestimmt die Monatsdifferenz zweier Daten",
     {{"Datum 1", "J\xFCngeres Datum f\xFCr die Monatsdifferenz"},
      {"Datum 2", "\xC4lteres Datum f\xFCr die Monatsdifferenz"},
      {"Art", "Art der Differenzbildung Art=0 hei\xDFt Intervall, Art=1 hei\xDFt in Kalendermonaten"}}},
    // The year difference shares the month difference's date texts.
    {"VyDate_GetDiffYears", "Jahre", VyDate_GetDiffYears,
     "Bestimmt die Jahresdifferenz zweier Daten",
     {{"Datum 1", "J\xFCngeres Datum f\xFCr die Monatsdifferenz"},
      {"Datum 2", "\xC4lteres Datum f\xFCr die Monatsdifferenz"},
      {"Art", "Art der Differenzbildung Art=0 hei\xDFt Intervall, Art=1 hei\xDFt in Kalenderjahren"}}},
    {"VyDate_IsLeapYear", "IstSchaltJahr", VyDate_IsLeapYear,
     "Liefert 1(WAHR) wenn das Jahr ein Schaltjahr ist sonst 0(FALSCH)",
     {{"Datum", "Interne Zahl des Datums"}}},
    {"VyDate_DaysInMonth", "TageImMonat", VyDate_DaysInMonth,
     "Bestimmt die Anzahl an Tagen im Monat zu einem Datum",
     {{"Datum", "Interne Zahl des Datums"}}},
    {"VyDate_DaysInYear", "TageImJahr", VyDate_DaysInYear,
     "Bestimmt die Anzahl an Tagen im Jahr zu einem Datum",
     {{"Datum", "Interne Zahl des Datums"}}},
    {"VyDate_WeeksInYear", "WochenImJahr", VyDate_WeeksInYear,
     "Bestimmt die Anzahl an Wochen im Jahr zu einem Datum",
     {{"Datum", "Interne Zahl des Datums"}}},
};
// clang-format on
static_assert(addin::LongestText(kFunctions) == 78, "the Art description of Monate");

}  // namespace

// Every count also fixes the null date that the date functions count from.
extern "C" ADDIN_EXPORT void ADDIN_CALL GetFunctionCount(std::uint16_t* functionCount) {
  chronal::NullDateDayNumber.store(chronal::kNullDate, std::memory_order_relaxed);
  addin::Catalogue<kFunctions>::GetFunctionCount(functionCount);
}
ADDIN_GET_FUNCTION_DATA(kFunctions);
ADDIN_GET_PARAMETER_DESCRIPTION(kFunctions);
