// loader.cpp - Library: load, find, describe, call.
#include "host/loader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "host/guarded_buffer.h"

namespace addinhost {

namespace {

// ISO 8859-1 lower case: A-Z and À-Þ except × (0xD7) map 0x20 up.
unsigned char FoldCase(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  // À-Þ map to à-þ; 0xD7 (×) lies in that range but is not a letter, and 0xDF (ß) lies outside it,
  // so both stay.
  const bool upper = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
  return upper ? static_cast<unsigned char>(c + 0x20) : c;
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // Lengths must match too: std::equal with both ends is false for "ab" against "abc".
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

std::string KindName(ParamKind kind) {
  switch (kind) {
    case ParamKind_Number:
      return "Number";
    case ParamKind_Text:
      return "Text";
    default:
      // Codes other than the two known kinds still get a name, so 7 gives "kind 7" and a message
      // about a bad row can show it.
      return "kind " + std::to_string(kind);
  }
}

std::size_t TextResultSize(std::span<const Argument> args) {
  // Null and Number arguments add nothing; a 100-byte Text raises the size to 101 only if
  // ADDIN_TEXT_RESULT_SIZE is smaller, so the buffer can hold a copy of any argument with its NUL.
  std::size_t size = ADDIN_TEXT_RESULT_SIZE;
  for (const Argument& a : args) {
    if (const auto* text = std::get_if<std::string>(&a)) {
      size = std::max(size, text->size() + 1);
    }
  }
  return size;
}

std::string Signature(const std::vector<ParamKind>& kinds) {
  // For {Text, Number, Text} this gives "Text(Number, Text)".
  std::string s = KindName(kinds[0]) + "(";
  for (std::size_t k = 1; k < kinds.size(); ++k) {
    s += (k > 1 ? ", " : "") + KindName(kinds[k]);
  }
  return s + ")";
}

std::string UnusableCatalogue(const std::string& path, const CatalogueReading& reading) {
  // The first failing check is the message, in this order: entry point, count, then for each row
  // its parameter count, kinds and export.
  if (!reading.missing.empty()) {
    return path + ": not an add-in: catalogue entry point " + reading.missing[0] + " is missing";
  }
  if (reading.count > kMaxFunctions) {
    return path + ": implausible function count " + std::to_string(reading.count) + " (at most " +
           std::to_string(kMaxFunctions) + " expected)";
  }
  for (const CatalogueRow& row : reading.rows) {
    const std::string where = path + ": function " + std::to_string(row.index);
    if (row.paramCount == 0 || row.paramCount > kMaxParams) {
      return where + ": implausible parameter count " + std::to_string(row.paramCount) + " (1 to " +
             std::to_string(kMaxParams) + " expected)";
    }
    for (std::size_t k = 0; k < row.kinds.size(); ++k) {
      // Index 0 is the result's kind, so a bad result kind is reported as parameter 0.
      if (row.kinds[k] != ParamKind_Number && row.kinds[k] != ParamKind_Text) {
        return where + " (" + row.exportName.text + "): parameter " + std::to_string(k) +
               " has unknown kind " + std::to_string(row.kinds[k]) +
               " (0 Number or 1 Text expected)";
      }
    }
    if (!row.resolved) {
      return where + ": listed export " + row.exportName.text + " is missing";
    }
  }
  return "";
}

// object_ opens path_ after the move; this works because Library declares path_ before object_.
Library::Library(std::string path) : path_(std::move(path)), object_(path_) {
  const CatalogueReading reading = ReadCatalogue(object_);
  if (std::string unusable = UnusableCatalogue(path_, reading); !unusable.empty()) {
    throw LoadError(unusable);
  }
  const CatalogueEntryPoints entry = ResolveCatalogue(object_);
  getFunctionCount_ = entry.count;
  getFunctionData_ = entry.data;
  getParameterDescription_ = entry.describe;
  for (const CatalogueRow& row : reading.rows) {
    functions_.push_back({row.exportName.text, row.displayName.text, row.kinds, row.entry});
  }
}

const Function* Library::find(std::string_view name) const {
  // Exact export names are tried over all functions before any display name, so an export match
  // wins over another function's display name; within each pass the first in catalogue order wins.
  for (const Function& f : functions_) {
    if (f.exportName == name) {
      return &f;
    }
  }
  for (const Function& f : functions_) {
    if (EqualsIgnoringCase(f.displayName, name)) {
      return &f;
    }
  }
  return nullptr;
}

ParameterText Library::describe(std::uint16_t functionIndex, std::uint16_t paramIndex) const {
  ParameterReading p = ReadParameter(getParameterDescription_, functionIndex, paramIndex);
  return {std::move(p.name.text), std::move(p.description.text)};
}

Result Library::call(const Function& f, std::span<const Argument> args, TextResult text) const {
  // The result is not an argument: a function of kinds {Number, Text} takes one argument.
  if (args.size() + 1 != f.kinds.size()) {
    throw std::invalid_argument(f.exportName + " takes " + std::to_string(f.kinds.size() - 1) +
                                " arguments, not " + std::to_string(args.size()));
  }
  std::array<void*, kMaxInvokeParams> pointers{};
  // Checked after the count, so writing kinds.size() slots cannot overrun the array.
  if (f.kinds.size() > pointers.size()) {
    throw std::length_error(f.exportName + " takes " + std::to_string(f.kinds.size() - 1) +
                            " arguments, at most " + std::to_string(kMaxInvokeParams - 1) +
                            " are supported");
  }
  const bool textResult = f.kinds[0] == ParamKind_Text;
  double number = 0;
  // A Number result needs no buffer, so size stays 0 and neither a mapping nor a vector is made.
  const std::size_t size = textResult ? TextResultSize(args) : 0;
  // A mapping only where a Text result asks for a guard page.
  std::optional<GuardedBuffer> guarded;
  std::vector<char> plain;
  char* buffer = nullptr;
  if (textResult && text == TextResult::kGuarded) {
    buffer = guarded.emplace(size).data();
  } else if (textResult) {
    plain.resize(size);
    buffer = plain.data();
  }
  pointers[0] = textResult ? static_cast<void*>(buffer) : static_cast<void*>(&number);
  // The argument values stay where they are; const_cast only because the
  // pointer list is untyped: Invoke passes them as pointers to const.
  for (std::size_t k = 1; k < f.kinds.size(); ++k) {
    const Argument& a = args[k - 1];
    // A null argument leaves its slot a null pointer, since pointers was value-initialised.
    if (std::holds_alternative<std::monostate>(a)) {
      continue;
    }
    const bool isNumber = std::holds_alternative<double>(a);
    if (isNumber != (f.kinds[k] == ParamKind_Number)) {
      throw std::invalid_argument(f.exportName + ": argument " + std::to_string(k) + " must be a " +
                                  KindName(f.kinds[k]));
    }
    if (isNumber) {
      // The pointers point into args itself, which stays alive until Invoke returns.
      pointers[k] = const_cast<double*>(&std::get<double>(a));  // NOLINT
    } else {
      pointers[k] = const_cast<char*>(std::get<std::string>(a).c_str());  // NOLINT
    }
  }
  Invoke(f.entry, f.kinds, std::span<void* const>(pointers.data(), f.kinds.size()));
  if (!textResult) {
    return number;
  }
  // strnlen stops at size, so a buffer without a NUL gives length equal to size instead of reading
  // past it.
  const std::size_t length = strnlen(buffer, size);
  if (length == size) {
    throw CallError(f.exportName + " left its text result without a terminating NUL in " +
                    std::to_string(size) + " bytes");
  }
  return std::string(buffer, length);
}

std::vector<ListedFunction> Describe(const Library& library, const CatalogueStep& step) {
  std::vector<ListedFunction> out;
  const std::vector<Function>& functions = library.functions();
  for (std::size_t i = 0; i < functions.size(); ++i) {
    const Function& f = functions[i];
    const auto index = static_cast<std::uint16_t>(i);
    // index is the catalogue position; p 0 asks for the function's own description, and 1 upward
    // for each parameter's name and description.
    ListedFunction l{f.exportName, f.displayName, f.kinds, {}, {}};
    for (std::size_t k = 0; k < f.kinds.size(); ++k) {
      const auto p = static_cast<std::uint16_t>(k);
      // step hears of each call before it is made, so that a crash inside it can be placed.
      if (step) {
        step("GetParameterDescription(" + std::to_string(index) + ", " + std::to_string(p) + ")");
      }
      ParameterText t = library.describe(index, p);
      if (p == 0) {
        l.description = std::move(t.description);
      } else {
        l.parameters.push_back({std::move(t.name), std::move(t.description)});
      }
    }
    out.push_back(std::move(l));
  }
  return out;
}

}  // namespace addinhost
