// judges.cpp - the catalogue's checks: one function per check on the
// probes' findings.
#include <algorithm>
#include <cstdio>
#include <limits>

#include "addin/check/check.h"
#include "addin/host/arguments.h"
#include "addin/host/kinds.h"
#include "addin/host/library.h"

namespace addin::check {

namespace {

using host::CatalogueReading;
using host::CatalogueRow;
using host::kCatalogueBufferSize;
using host::kMaxFunctions;
using host::kMaxParams;
using host::Latin1ToUtf8;
using host::ObservedText;
using Verdict = CheckLine::Verdict;

// Wraps one verdict as a CheckLines holding a single line: pass gives kPass and anything else
// kFail, so no judge built on it ever reports kSkip.
CheckLines Line(std::string subject, std::string check, bool pass, std::string detail) {
  return {{std::move(subject), std::move(check), pass ? Verdict::kPass : Verdict::kFail,
           std::move(detail)}};
}

// Concatenation without the temporaries of a chain of operator+.
template <class... Parts>
std::string Cat(const Parts&... parts) {
  // The fold appends each part in order to one string, so Cat("empty ", "export", " name") yields
  // "empty export name".
  std::string s;
  (s += ... += parts);
  return s;
}

// Two uppercase hex digits, so 0xC3 gives "C3"; the callers here pass single bytes, so two digits
// and the NUL fit the buffer.
std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

// The separator goes only before a part when something is already in s, so {"a", "b"} with ", "
// gives "a, b" and an empty list gives "".
std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string s;
  for (const std::string& p : parts) {
    s += (s.empty() ? "" : separator) + p;
  }
  return s;
}

// Adds "s" unless n is exactly 1: 0 and 2 give "0 parameters" and "2 parameters", 1 gives "1
// parameter".
std::string Plural(std::size_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// What keeps a text the add-in wrote from being NUL-terminated ISO 8859-1
// text, or "" if nothing does.
std::string TextProblem(const ObservedText& observed) {
  // A missing NUL is reported first and alone, since the bytes of an unterminated buffer are not a
  // text to be scanned.
  if (!observed.terminated) {
    return "no terminating NUL within its " + std::to_string(kCatalogueBufferSize) + " bytes";
  }
  const std::string& text = observed.text;
  // Scans adjacent pairs, stopping at i + 1 < size so text[i + 1] stays in range; empty and
  // one-byte texts skip this loop.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = static_cast<unsigned char>(text[i + 1]);
    // A lead byte and a continuation byte: "Ã¼" rather than "ü".
    if (c >= 0xC2 && c <= 0xDF && next >= 0x80 && next <= 0xBF) {
      // Positions are 1-based: "Ã¼" at the very start, bytes C3 BC at index 0, reads "bytes C3 BC
      // at position 1".
      return "looks UTF-8 encoded (bytes " + Hex(c) + " " + Hex(next) + " at position " +
             std::to_string(i + 1) + "); texts are ISO 8859-1";
    }
  }
  // Runs only if no UTF-8 pair was found, so a text with both problems reports the UTF-8 one;
  // bytes below 0x20 (tab included), DEL and 0x80 to 0x9F count as control bytes.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      return "holds control byte 0x" + Hex(c) + " at position " + std::to_string(i + 1);
    }
  }
  // The empty string means no problem; callers test it with empty().
  return "";
}

// Only a terminated buffer with no bytes is empty; an unterminated one is not, so it falls through
// to TextProblem and gets the missing-NUL message.
bool Empty(const ObservedText& t) { return t.terminated && t.text.empty(); }

}  // namespace

// Verdict words are padded to six columns, e.g. "FAIL  sum / names: empty export name"; any
// verdict other than pass or skip prints as FAIL.
std::string CheckLine::Text() const {
  const char* shown = verdict == Verdict::kPass   ? "PASS  "
                      : verdict == Verdict::kSkip ? "SKIP  "
                                                  : "FAIL  ";
  return shown + subject + " / " + check + ": " + detail;
}

// Counts lines whose failed() is true.
std::size_t CheckReport::Failures() const {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [](const CheckLine& l) { return l.failed(); }));
}

// The failing detail lists every unresolved entry point, comma separated, in the order
// reading.missing holds them.
CheckLines CheckEntryPoints(const CatalogueReading& reading) {
  if (!reading.missing.empty()) {
    return Line(
        "load", "entry points", false,
        "not an add-in: catalogue entry point " + Joined(reading.missing, ", ") + " missing");
  }
  return Line("load", "entry points", true,
              "GetFunctionCount, GetFunctionData and GetParameterDescription resolve");
}

// Only a count above kMaxFunctions fails; the stored value is shown in both verdicts.
CheckLines CheckCount(const CatalogueReading& reading) {
  if (reading.count > kMaxFunctions) {
    return Line("count", "GetFunctionCount", false,
                "stores " + std::to_string(reading.count) + " (at most " +
                    std::to_string(kMaxFunctions) + " expected)");
  }
  return Line("count", "GetFunctionCount", true, "stores " + std::to_string(reading.count));
}

// A differing second count is named before a differing row 0, so a line carries at most one reason
// even when both hold.
CheckLines CheckCallingOrder(const CatalogueFindings& f) {
  const std::uint16_t count = f.reading.count;
  const bool sameCount = f.countAgain == count;
  return Line("calling order", "counting again", sameCount && f.rowZeroSame,
              !sameCount ? "a second GetFunctionCount stores " + std::to_string(f.countAgain) +
                               ", not " + std::to_string(count)
              : !f.rowZeroSame
                  ? "after a second GetFunctionCount, GetFunctionData(0) answers differently"
                  : "GetFunctionCount, GetFunctionData for each index, then GetFunctionCount "
                    "again: same count, same rows");
}

// Both names are judged the same way and every problem is collected, so one failing line can name
// faults in both; an empty name is reported as such instead of going through TextProblem.
CheckLines CheckNames(const std::string& subject, const CatalogueRow& row) {
  std::vector<std::string> problems;
  for (const auto& [label, text] :
       {std::pair<const char*, const ObservedText*>{"export", &row.exportName},
        {"display", &row.displayName}}) {
    if (Empty(*text)) {
      problems.push_back(Cat("empty ", label, " name"));
    } else if (const std::string p = TextProblem(*text); !p.empty()) {
      problems.push_back(Cat(label, " name: ", p));
    }
  }
  return Line(subject, "names", problems.empty(),
              problems.empty() ? "export " + Latin1ToUtf8(row.exportName.text) +
                                     ", display name \"" + Latin1ToUtf8(row.displayName.text) + "\""
                               : Joined(problems, "; "));
}

// paramCount counts the result as kinds[0], so 0 is always wrong; each unknown kind is reported
// with its index k, where 0 is the result.
CheckLines CheckKinds(const std::string& subject, const CatalogueRow& row) {
  std::vector<std::string> problems;
  const std::uint16_t paramCount = row.paramCount;
  if (paramCount == 0) {
    problems.emplace_back("paramCount 0 (the result counts, so 1 at least)");
  }
  if (paramCount > kMaxParams) {
    problems.push_back("paramCount " + std::to_string(paramCount) + " (at most " +
                       std::to_string(kMaxParams) + " expected)");
  }
  for (std::size_t k = 0; k < row.kinds.size(); ++k) {
    if (!host::IsKnownKind(row.kinds[k])) {
      problems.push_back("parameter " + std::to_string(k) + " has kind " +
                         std::to_string(row.kinds[k]) + " (" + host::KnownKindsText() +
                         " expected)");
    }
  }
  // kindsBeyond holds the element indices written past paramCount; the detail shows how many and
  // the first and last of them.
  if (!row.kindsBeyond.empty()) {
    problems.push_back("GetFunctionData wrote " + std::to_string(row.kindsBeyond.size()) +
                       " kinds beyond paramCount " + std::to_string(paramCount) + " (elements " +
                       std::to_string(row.kindsBeyond.front()) + " to " +
                       std::to_string(row.kindsBeyond.back()) + ")");
  }
  return Line(subject, "kinds", problems.empty(),
              problems.empty() ? "paramCount " + std::to_string(paramCount) + ": " +
                                     host::Signature(row.kinds) + ", nothing written beyond"
                               : Joined(problems, "; "));
}

// Passes exactly when the listed export name resolved in the library; the name is shown in UTF-8.
CheckLines CheckExport(const std::string& subject, const CatalogueRow& row) {
  const std::string name = Latin1ToUtf8(row.exportName.text);
  return Line(subject, "export", row.resolved,
              row.resolved ? name + " resolves" : "listed export " + name + " does not resolve");
}

CheckLines CheckDescriptions(const std::string& subject, std::uint16_t paramCount,
                             const Isolated<std::vector<DescriptionFinding>>& found) {
  // When the isolated probe returned no value, its failure text becomes the single failing detail.
  if (!found) {
    return Line(subject, "descriptions", false, found.failure);
  }
  std::vector<std::string> problems;
  std::vector<std::string> names;
  std::vector<std::string> outOfRange;
  for (const DescriptionFinding& d : *found.value) {
    const std::uint16_t p = d.param;
    const std::string at = "parameter " + std::to_string(p);
    const ObservedText& name = d.texts.name;
    const ObservedText& description = d.texts.description;
    // With paramCount 3 the own indices are 0, 1 and 2 (0 is the function); the probe's extras 3
    // and 65535 land here and must give both texts empty.
    if (p >= paramCount) {
      outOfRange.push_back(std::to_string(p));
      if (!Empty(name) || !Empty(description)) {
        problems.push_back("index " + std::to_string(p) +
                           " is out of range but its texts are not empty");
      }
      continue;
    }
    // Index 0 describes the function itself: its name must stay empty but it still needs a
    // description, checked below.
    if (p == 0 && !Empty(name)) {
      problems.emplace_back("parameter 0 (the function) has a name; it must stay empty");
    }
    if (p > 0) {
      if (Empty(name)) {
        problems.push_back(at + " has no name");
      } else if (const std::string t = TextProblem(name); !t.empty()) {
        problems.push_back(Cat(at, " name: ", t));
      } else {
        names.push_back(Latin1ToUtf8(name.text));
      }
    }
    if (Empty(description)) {
      problems.push_back(p == 0 ? "the function has no description" : at + " has no description");
    } else if (const std::string t = TextProblem(description); !t.empty()) {
      problems.push_back(Cat(at, " description: ", t));
    }
  }
  // paramCount - 1 parameters, since the result is counted; for paramCount 3 the pass reads "the
  // function and 2 parameters described (a; b); indices 3 and 65535 give empty texts".
  return Line(subject, "descriptions", problems.empty(),
              problems.empty() ? "the function and " + Plural(paramCount - 1, "parameter") +
                                     " described (" + Joined(names, "; ") + "); indices " +
                                     Joined(outOfRange, " and ") + " give empty texts"
                               : Joined(problems, "; "));
}

// Each row is one of the probe's out-of-range reads (count and 65535); a row passes only with
// paramCount 0, both names terminated and empty, and no kind written anywhere.
CheckLines CheckOutOfRangeRows(std::uint16_t count, const std::vector<CatalogueRow>& rows) {
  const std::string subject = "index " + std::to_string(count) + " (out of range)";
  std::vector<std::string> problems;
  std::vector<std::string> indices;
  for (const CatalogueRow& row : rows) {
    const std::string index = std::to_string(row.index);
    const std::string at = "GetFunctionData(" + index + ")";
    indices.push_back(index);
    if (row.paramCount != 0) {
      problems.push_back(at + " stores paramCount " + std::to_string(row.paramCount) + ", not 0");
    }
    // Any byte or a missing NUL in either name counts as not empty.
    if (row.exportName.text.size() > 0 || !row.exportName.terminated ||
        row.displayName.text.size() > 0 || !row.displayName.terminated) {
      problems.push_back(at + " leaves the names not empty");
    }
    if (!row.kindsBeyond.empty() || !row.kinds.empty()) {
      problems.push_back(at + " writes kinds");
    }
  }
  return Line(subject, "GetFunctionData", problems.empty(),
              problems.empty()
                  ? "indices " + Joined(indices, " and ") +
                        " store paramCount 0 and empty names, and leave the kinds untouched"
                  : Joined(problems, "; "));
}

CheckLines CheckOutOfRangeDescriptions(std::uint16_t count,
                                       const Isolated<std::vector<DescriptionFinding>>& found) {
  const std::string subject = "index " + std::to_string(count) + " (out of range)";
  if (!found) {
    return Line(subject, "descriptions", false, found.failure);
  }
  std::vector<std::string> params;
  bool empty = true;
  for (const DescriptionFinding& d : *found.value) {
    params.push_back(std::to_string(d.param));
    // Stays true only while every finding has both texts empty; no findings at all leaves it true.
    empty = empty && Empty(d.texts.name) && Empty(d.texts.description);
  }
  return Line(
      subject, "descriptions", empty,
      std::string(empty ? "" : "not all ") + "empty for parameters " + Joined(params, ", "));
}

}  // namespace addin::check
