// catalogue.h - the three catalogue entry points of a C++ add-in, made from
// one constant table of rows (C++17 or later):
//
//   constexpr addin::Function kFunctions[] = {
//       {"Demo_Double", "Doppelt", Demo_Double, "Verdoppelt eine Zahl",
//        {{"Zahl", "Die Zahl, die verdoppelt wird"}}},
//   };
//   ADDIN_CATALOGUE(kFunctions);
//
// A row holds the export name, the display name, the function itself, the
// function's description and a {name, description} pair per argument. The
// kinds come from the function's parameter types (double* is a Number,
// char* a Text), so they cannot disagree with the function. Rows are built
// at compile time: nothing runs when the library loads. The longest text of
// a table is checked against ADDIN_CATALOGUE_BUFFER_SIZE at compile time.
//
// An add-in that needs more in one entry point (state that GetFunctionCount
// prepares, say) defines that one itself around addin::Catalogue<kFunctions>
// and takes the other two from ADDIN_GET_FUNCTION_COUNT,
// ADDIN_GET_FUNCTION_DATA and ADDIN_GET_PARAMETER_DESCRIPTION.
#ifndef ADDIN_CATALOGUE_H
#define ADDIN_CATALOGUE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <type_traits>

#include "addin/addin.h"

namespace addin {

// ISO 8859-1 texts of one argument.
struct Parameter {
  const char* name;
  const char* description;
};

namespace detail {

// The kind of a parameter type; no other type names a kind.
template <class T>
struct KindOf;
template <>
struct KindOf<double*> : std::integral_constant<ParamKind, ParamKind_Number> {};
template <>
struct KindOf<const double*> : std::integral_constant<ParamKind, ParamKind_Number> {};
template <>
struct KindOf<char*> : std::integral_constant<ParamKind, ParamKind_Text> {};
template <>
struct KindOf<const char*> : std::integral_constant<ParamKind, ParamKind_Text> {};

// Not constexpr on purpose: a row that reaches it does not compile.
inline void RowNeedsOneParameterTextPerArgument() {}

constexpr std::size_t Length(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') {
    ++n;
  }
  return n;
}

inline void CopyText(char* buffer, const char* text) {
  std::memcpy(buffer, text, std::strlen(text) + 1);
}

}  // namespace detail

// One catalogue row. kinds[0] and the result belong together, as do
// params[k - 1] and parameter k; entries from paramCount on stay zero.
struct Function {
  const char* exportName = nullptr;
  const char* displayName = nullptr;
  const char* description = nullptr;
  std::uint16_t paramCount = 0;  // [1, ADDIN_MAX_CALL_PARAMS], result included
  ParamKind kinds[ADDIN_MAX_CALL_PARAMS] = {};
  Parameter params[ADDIN_MAX_CALL_PARAMS - 1] = {};

  template <class Result, class... Args>
  constexpr Function(const char* exportName, const char* displayName,
                     void(ADDIN_CALL* /*function*/)(Result*, Args...), const char* description,
                     std::initializer_list<Parameter> arguments)
      : exportName(exportName),
        displayName(displayName),
        description(description),
        paramCount(1 + sizeof...(Args)),
        kinds{detail::KindOf<Result*>::value, detail::KindOf<Args>::value...} {
    static_assert(1 + sizeof...(Args) <= ADDIN_MAX_CALL_PARAMS,
                  "more parameters than a host calls");
    if (arguments.size() != sizeof...(Args)) {
      detail::RowNeedsOneParameterTextPerArgument();
      return;
    }
    std::size_t k = 0;
    for (const Parameter& p : arguments) {
      params[k++] = p;
    }
  }
};

// Bytes of the longest text in the rows, the NUL not counted.
template <std::size_t N>
constexpr std::size_t LongestText(const Function (&rows)[N]) {
  std::size_t longest = 0;
  for (const Function& f : rows) {
    longest = std::max({longest, detail::Length(f.exportName), detail::Length(f.displayName),
                        detail::Length(f.description)});
    for (std::size_t k = 0; k + 1 < f.paramCount; ++k) {
      longest = std::max(
          {longest, detail::Length(f.params[k].name), detail::Length(f.params[k].description)});
    }
  }
  return longest;
}

// The catalogue entry points' answers for a constant table of rows.
template <const auto& kRows>
struct Catalogue {
  static_assert(
      std::is_same_v<std::remove_cv_t<std::remove_reference_t<decltype(kRows[0])>>, Function>,
      "a catalogue is an array of addin::Function");
  static_assert(std::size(kRows) <= std::numeric_limits<std::uint16_t>::max(),
                "a function index is 16 bits wide");
  static_assert(LongestText(kRows) < ADDIN_CATALOGUE_BUFFER_SIZE,
                "a catalogue text, with its NUL, must fit ADDIN_CATALOGUE_BUFFER_SIZE");

  static constexpr auto kCount = static_cast<std::uint16_t>(std::size(kRows));

  static void GetFunctionCount(std::uint16_t* functionCount) { *functionCount = kCount; }

  static void GetFunctionData(const std::uint16_t* functionIndex, char* exportName,
                              std::uint16_t* paramCount, ParamKind* paramKinds, char* displayName) {
    if (*functionIndex >= kCount) {
      *paramCount = 0;
      exportName[0] = '\0';
      displayName[0] = '\0';
      return;
    }
    const Function& f = kRows[*functionIndex];
    detail::CopyText(exportName, f.exportName);
    detail::CopyText(displayName, f.displayName);
    *paramCount = f.paramCount;
    std::memcpy(paramKinds, f.kinds, f.paramCount);
  }

  static void GetParameterDescription(const std::uint16_t* functionIndex,
                                      const std::uint16_t* paramIndex, char* paramName,
                                      char* description) {
    paramName[0] = '\0';
    description[0] = '\0';
    if (*functionIndex >= kCount || *paramIndex >= kRows[*functionIndex].paramCount) {
      return;
    }
    const Function& f = kRows[*functionIndex];
    if (*paramIndex == 0) {
      detail::CopyText(description, f.description);
      return;
    }
    detail::CopyText(paramName, f.params[*paramIndex - 1].name);
    detail::CopyText(description, f.params[*paramIndex - 1].description);
  }
};

}  // namespace addin

// Each defines one exported catalogue entry point answering from the table;
// write a semicolon after it. NOLINTBEGIN(bugprone-macro-parentheses): a
// template argument cannot be parenthesised.
#define ADDIN_GET_FUNCTION_COUNT(rows)                                                \
  extern "C" ADDIN_EXPORT void ADDIN_CALL GetFunctionCount(uint16_t* functionCount) { \
    ::addin::Catalogue<rows>::GetFunctionCount(functionCount);                        \
  }                                                                                   \
  static_assert(true)

#define ADDIN_GET_FUNCTION_DATA(rows)                                                            \
  extern "C" ADDIN_EXPORT void ADDIN_CALL GetFunctionData(                                       \
      const uint16_t* functionIndex, char* exportName, uint16_t* paramCount,                     \
      ParamKind* paramKinds, char* displayName) {                                                \
    ::addin::Catalogue<rows>::GetFunctionData(functionIndex, exportName, paramCount, paramKinds, \
                                              displayName);                                      \
  }                                                                                              \
  static_assert(true)

#define ADDIN_GET_PARAMETER_DESCRIPTION(rows)                                               \
  extern "C" ADDIN_EXPORT void ADDIN_CALL GetParameterDescription(                          \
      const uint16_t* functionIndex, const uint16_t* paramIndex, char* paramName,           \
      char* description) {                                                                  \
    ::addin::Catalogue<rows>::GetParameterDescription(functionIndex, paramIndex, paramName, \
                                                      description);                         \
  }                                                                                         \
  static_assert(true)
// NOLINTEND(bugprone-macro-parentheses)

// All three catalogue entry points from one table.
#define ADDIN_CATALOGUE(rows)     \
  ADDIN_GET_FUNCTION_COUNT(rows); \
  ADDIN_GET_FUNCTION_DATA(rows);  \
  ADDIN_GET_PARAMETER_DESCRIPTION(rows)

#endif  // ADDIN_CATALOGUE_H
