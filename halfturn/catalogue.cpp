// catalogue.cpp - halfturn's answers to the three catalogue entry points:
// GetFunctionCount, GetFunctionData, GetParameterDescription.
//
// One function, "Rot13": a Text result and one Text parameter.
#include "addin/catalogue.h"

// Defined in rot13.cpp.
extern "C" ADDIN_EXPORT void ADDIN_CALL Rot13(char* resultSlot, const char* text);

namespace {

constexpr addin::Function kFunctions[] = {
    {"Rot13",
     "Rot13",
     Rot13,
     "ROT13 Algorithmus, jedes alphabetische Zeichen des Textes wird um 13 im Alphabet rotiert.",
     {{"Text", "Der Text der rotiert werden soll"}}},
};
static_assert(addin::LongestText(kFunctions) == 89, "the function's description");

}  // namespace

ADDIN_CATALOGUE(kFunctions);
