// greeting.cpp - an add-in with two functions: "Hallo" greets a name,
// "Zweimal" doubles a number. A missing argument is an empty name, or 0.
#include <addin/catalogue.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

extern "C" {

// "Hallo, <name>!", cut short where the host's buffer ends.
ADDIN_EXPORT void ADDIN_CALL Greeting_Hello(char* resultSlot, const char* name) {
  if (name == nullptr) name = "";
  const std::size_t size = std::max<std::size_t>(ADDIN_TEXT_RESULT_SIZE, std::strlen(name) + 1);
  std::snprintf(resultSlot, size, "Hallo, %s!", name);
}

ADDIN_EXPORT void ADDIN_CALL Greeting_Twice(double* resultSlot, const double* number) {
  *resultSlot = number == nullptr ? 0.0 : 2 * *number;
}

}  // extern "C"

namespace {

constexpr addin::Function kFunctions[] = {
    {"Greeting_Hello",
     "Hallo",
     Greeting_Hello,
     "Begr\xFC\xDFt jemanden",
     {{"Name", "Wer begr\xFC\xDFt wird"}}},
    {"Greeting_Twice", "Zweimal", Greeting_Twice, "Verdoppelt eine Zahl", {{"Zahl", "Die Zahl"}}},
};

}  // namespace

ADDIN_CATALOGUE(kFunctions);
