// greeting.cpp - an add-in with two functions: "Hallo" greets a name,
// "Zweimal" doubles a number. A missing argument is an empty name, or 0.
#include <addin/catalogue.h>

#include <algorithm>
#include <cstring>
#include <string_view>

// "Hallo, <name>!", cut short where the buffer the host promises ends.
extern "C" ADDIN_EXPORT void ADDIN_CALL Greeting_Hello(char* resultSlot, const char* name) {
  const std::string_view parts[] = {"Hallo, ", name == nullptr ? "" : name, "!"};
  const std::size_t room = std::max<std::size_t>(ADDIN_TEXT_RESULT_SIZE - 1, parts[1].size());
  std::size_t at = 0;
  for (const std::string_view part : parts) {
    const std::size_t n = std::min(part.size(), room - at);
    std::memcpy(resultSlot + at, part.data(), n);
    at += n;
  }
  resultSlot[at] = '\0';
}

extern "C" ADDIN_EXPORT void ADDIN_CALL Greeting_Twice(double* resultSlot, const double* number) {
  *resultSlot = number == nullptr ? 0.0 : 2 * *number;
}

// Texts are ISO 8859-1: "\xFC" is ü, "\xDF" is ß.
constexpr addin::Function kFunctions[] = {
    {"Greeting_Hello", "Hallo", Greeting_Hello, "Begr\xFC\xDFt jemanden", {{"Name", "Wer"}}},
    {"Greeting_Twice", "Zweimal", Greeting_Twice, "Verdoppelt eine Zahl", {{"Zahl", "Die Zahl"}}},
};
ADDIN_CATALOGUE(kFunctions);
