// catalogue_compile.cpp - catalogue tables that addin/catalogue.h must
// reject at compile time, one per value of ROWS, and two it must accept.
// Compiled by the tests in CMakeLists.txt, never linked.
#include "addin/catalogue.h"

extern "C" void Twice(double* resultSlot, const double* number);
extern "C" void Counted(double* resultSlot, const int* number);

#define TEXT_16 "0123456789abcdef"
#define TEXT_255                                                                                  \
  TEXT_16 TEXT_16 TEXT_16 TEXT_16 TEXT_16 TEXT_16 TEXT_16 TEXT_16 TEXT_16 TEXT_16 TEXT_16 TEXT_16 \
      TEXT_16 TEXT_16 TEXT_16 "0123456789abcde"

namespace {

#if ROWS == 1  // accepted: the longest text that fits, with its NUL
constexpr addin::Function kRows[] = {{"Twice", "Zweimal", Twice, TEXT_255, {{"Zahl", "Zahl"}}}};
static_assert(addin::LongestText(kRows) == 255);
#elif ROWS == 2  // a text one byte longer than a host's buffer
constexpr addin::Function kRows[] = {
    {"Twice", "Zweimal", Twice, "Zweimal", {{"Zahl", TEXT_255 "f"}}}};
#elif ROWS == 3  // two parameter texts for one argument
constexpr addin::Function kRows[] = {
    {"Twice", "Zweimal", Twice, "Zweimal", {{"Zahl", "Zahl"}, {"Mehr", "Mehr"}}}};
#elif ROWS == 4  // a parameter type of no kind
constexpr addin::Function kRows[] = {{"Counted", "Zahl", Counted, "Zahl", {{"Zahl", "Zahl"}}}};
#else            // accepted
constexpr addin::Function kRows[] = {{"Twice", "Zweimal", Twice, "Zweimal", {{"Zahl", "Zahl"}}}};
#endif

}  // namespace

ADDIN_CATALOGUE(kRows);
