// catalogue.cpp - halfturn's answers to the three catalogue entry points:
// GetFunctionCount, GetFunctionData, GetParameterDescription.
//
// One function, "Rot13": a Text result and one Text parameter.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "addin/addin.h"

namespace {

struct Parameter {
  const char* name;
  const char* description;
};

// params[0] describes the function itself and has no name.
struct Function {
  const char* exportName;
  const char* displayName;
  Parameter params[2];
};

// Longest texts: exportName 5, displayName 5, paramName 4, description 89.
constexpr Function kFunctions[] = {
    {"Rot13",
     "Rot13",
     {{"",
       "ROT13 Algorithmus, jedes alphabetische Zeichen des Textes wird um 13 im Alphabet "
       "rotiert."},
      {"Text", "Der Text der rotiert werden soll"}}},
};

constexpr std::uint16_t kFunctionCount = std::size(kFunctions);
constexpr std::uint16_t kParamCount = std::size(kFunctions[0].params);

void CopyText(char* buffer, const char* text) { std::memcpy(buffer, text, std::strlen(text) + 1); }

}  // namespace

extern "C" {

ADDIN_EXPORT void ADDIN_CALL GetFunctionCount(std::uint16_t* functionCount) {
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
  *paramCount = kParamCount;
  std::memset(paramKinds, ParamKind_Text, kParamCount);
}

ADDIN_EXPORT void ADDIN_CALL GetParameterDescription(const std::uint16_t* functionIndex,
                                                     const std::uint16_t* paramIndex,
                                                     char* paramName, char* description) {
  paramName[0] = '\0';
  description[0] = '\0';
  if (*functionIndex >= kFunctionCount || *paramIndex >= kParamCount) {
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
