// catalogue.cpp - chronal's answers to the three catalogue entry points:
// GetFunctionCount, GetFunctionData, GetParameterDescription.
//
// Texts are ISO 8859-1: "\xFC" is ü, "\xC4" is Ä, "\xDF" is ß. Every
// parameter, the result included, is a Number.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "addin/addin.h"
#include "chronal/calendar.h"
#include "chronal/serial.h"

namespace chronal {

constinit std::atomic<std::int32_t> NullDateDayNumber{0};

static_assert(DayNumberFromDate(30, 12, 1899) == kNullDate);

}  // namespace chronal

namespace {

struct Parameter {
  const char* name;
  const char* description;
};

// params[0] describes the function itself and has no name; the rows in
// use come first, the rest stay null.
struct Function {
  const char* exportName;
  const char* displayName;
  Parameter params[4];

  constexpr std::uint16_t paramCount() const {
    std::uint16_t n = 0;
    while (n < std::size(params) && params[n].description != nullptr) {
      ++n;
    }
    return n;
  }
};

// Longest texts: exportName 20, displayName 13, paramName 7, description 78.
// clang-format off
constexpr Function kFunctions[] = {
    {"VyDate_GetDiffWeeks", "Wochen",
     {{"", "Bestimmt die Wochendifferenz zweier Daten"},
      {"Datum 1", "J\xFCngeres Datum f\xFCr die Wochendifferenz"},
      {"Datum 2", "\xC4lteres Datum f\xFCr die Wochendifferenz"},
      {"Art", "Art der Differenzbildung Art=0 hei\xDFt Intervall, Art=1 hei\xDFt in Kalenderwochen"}}},
    {"VyDate_GetDiffMonths", "Monate",
     {{"", "Bestimmt die Monatsdifferenz zweier Daten"},
      {"Datum 1", "J\xFCngeres Datum f\xFCr die Monatsdifferenz"},
      {"Datum 2", "\xC4lteres Datum f\xFCr die Monatsdifferenz"},
      {"Art", "Art der Differenzbildung Art=0 hei\xDFt Intervall, Art=1 hei\xDFt in Kalendermonaten"}}},
    // The year difference shares the month difference's date texts.
    {"VyDate_GetDiffYears", "Jahre",
     {{"", "Bestimmt die Jahresdifferenz zweier Daten"},
      {"Datum 1", "J\xFCngeres Datum f\xFCr die Monatsdifferenz"},
      {"Datum 2", "\xC4lteres Datum f\xFCr die Monatsdifferenz"},
      {"Art", "Art der Differenzbildung Art=0 hei\xDFt Intervall, Art=1 hei\xDFt in Kalenderjahren"}}},
    {"VyDate_IsLeapYear", "IstSchaltJahr",
     {{"", "Liefert 1(WAHR) wenn das Jahr ein Schaltjahr ist sonst 0(FALSCH)"},
      {"Datum", "Interne Zahl des Datums"}}},
    {"VyDate_DaysInMonth", "TageImMonat",
     {{"", "Bestimmt die Anzahl an Tagen im Monat zu einem Datum"},
      {"Datum", "Interne Zahl des Datums"}}},
    {"VyDate_DaysInYear", "TageImJahr",
     {{"", "Bestimmt die Anzahl an Tagen im Jahr zu einem Datum"},
      {"Datum", "Interne Zahl des Datums"}}},
    {"VyDate_WeeksInYear", "WochenImJahr",
     {{"", "Bestimmt die Anzahl an Wochen im Jahr zu einem Datum"},
      {"Datum", "Interne Zahl des Datums"}}},
};
// clang-format on

constexpr std::uint16_t kFunctionCount = std::size(kFunctions);

void CopyText(char* buffer, const char* text) { std::memcpy(buffer, text, std::strlen(text) + 1); }

}  // namespace

extern "C" {

ADDIN_EXPORT void ADDIN_CALL GetFunctionCount(std::uint16_t* functionCount) {
  chronal::NullDateDayNumber.store(chronal::kNullDate, std::memory_order_relaxed);
  *functionCount = kFunctionCount;
}

ADDIN_EXPORT void ADDIN_CALL GetFunctionData(const std::uint16_t* functionIndex, char* exportName,
                                             std::uint16_t* paramCount, ParamKind* paramKinds,
                                             char* displayName) {
  if (*functionIndex >= kFunctionCount) {
    *paramCount = 0;
    exportName[0] = '\0';
    displayName[0] = '\0';
    return;
  }
  const Function& f = kFunctions[*functionIndex];
  CopyText(exportName, f.exportName);
  CopyText(displayName, f.displayName);
  *paramCount = f.paramCount();
  std::memset(paramKinds, ParamKind_Number, f.paramCount());
}

ADDIN_EXPORT void ADDIN_CALL GetParameterDescription(const std::uint16_t* functionIndex,
                                                     const std::uint16_t* paramIndex,
                                                     char* paramName, char* description) {
  paramName[0] = '\0';
  description[0] = '\0';
  if (*functionIndex >= kFunctionCount || *paramIndex >= kFunctions[*functionIndex].paramCount()) {
    return;
  }
  const Parameter& p = kFunctions[*functionIndex].params[*paramIndex];
  CopyText(paramName, p.name);
  CopyText(description, p.description);
}

}  // extern "C"

static_assert(std::is_same_v<decltype(&GetFunctionCount), AddinGetFunctionCount>);
static_assert(std::is_same_v<decltype(&GetFunctionData), AddinGetFunctionData>);
static_assert(std::is_same_v<decltype(&GetParameterDescription), AddinGetParameterDescription>);
