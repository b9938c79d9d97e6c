// check.cpp - CheckLibrary: runs the probes of probes.cpp, each in a child
// process, and judges what they saw against the protocol.
#include "host/check.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "host/arguments.h"
#include "host/invoke.h"
#include "host/loader.h"
#include "host/probe.h"

namespace addinhost {

namespace {

using nlohmann::json;
using Limit = std::chrono::milliseconds;

// Returns the value under key in the first message that is an object holding it. The pointer stays
// valid only while o lives.
const json* Find(const ProbeOutcome& o, const char* key) {
  for (const json& m : o.messages) {
    if (m.is_object() && m.contains(key)) {
      return &m[key];
    }
  }
  return nullptr;
}

// Why a probe brought back no findings.
std::string WhatWentWrong(const ProbeOutcome& o, Limit limit) {
  // A reported error takes precedence over how the process ended.
  if (const json* e = Find(o, "error")) {
    return e->get<std::string>();
  }
  // The last step message names where the probe stopped. If none arrived, the probe never got past
  // loading.
  std::string step = "loading";
  for (const json& m : o.messages) {
    if (m.is_object() && m.contains("step")) {
      step = m["step"].get<std::string>();
    }
  }
  switch (o.end) {
    case ProbeOutcome::End::Crashed:
      return "crashed in " + step + " (" + o.how + ")";
    case ProbeOutcome::End::TimedOut:
      return step + " did not return within " + std::to_string(limit.count()) + " ms";
    case ProbeOutcome::End::Finished:
      break;
  }
  // Reached when the process finished normally but sent no findings.
  return "the process ended in " + step + " before the probe finished";
}

// Concatenation without the temporaries of a chain of operator+.
template <class... Parts>
std::string Cat(const Parts&... parts) {
  // A left fold: each part is appended to s in order.
  std::string s;
  (s += ... += parts);
  return s;
}

// Gives at least two uppercase hex digits, so byte 0xC3 becomes "C3". Callers pass single bytes.
std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

// What keeps a text the add-in wrote from being NUL-terminated ISO 8859-1
// text, or "" if nothing does.
std::string TextProblem(const json& observed) {
  // Checks run in order: termination first, then a UTF-8-looking pair, then control bytes. The
  // first problem found is the one reported.
  if (!observed["terminated"].get<bool>()) {
    return "no terminating NUL within its " + std::to_string(kCatalogueBufferSize) + " bytes";
  }
  // The probe reports texts as UTF-8, so they are turned back into the add-in's ISO 8859-1 bytes
  // before the scan.
  const std::string text = Utf8ToLatin1(observed["text"].get<std::string>()).value;
  // Stops one byte short because each step looks at a byte and its successor. Positions are
  // reported 1-based, so a text starting with C3 BC reports position 1.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = static_cast<unsigned char>(text[i + 1]);
    // A lead byte and a continuation byte: "Ã¼" rather than "ü".
    if (c >= 0xC2 && c <= 0xDF && next >= 0x80 && next <= 0xBF) {
      return "looks UTF-8 encoded (bytes " + Hex(c) + " " + Hex(next) + " at position " +
             std::to_string(i + 1) + "); texts are ISO 8859-1";
    }
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Rejects bytes below 0x20 and the range 0x7F to 0x9F, which covers DEL and the C1 control
    // codes.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      return "holds control byte 0x" + Hex(c) + " at position " + std::to_string(i + 1);
    }
  }
  return "";
}

// The result kind comes first, followed by the parameter kinds in parentheses. kinds must not be
// empty; CheckRow only builds the signature once paramCount 0 has been ruled out.
std::string Signature(const std::vector<ParamKind>& kinds) {
  std::string s = KindName(kinds[0]) + "(";
  for (std::size_t k = 1; k < kinds.size(); ++k) {
    s += (k > 1 ? ", " : "") + KindName(kinds[k]);
  }
  return s + ")";
}

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string s;
  for (const std::string& p : parts) {
    // The separator is skipped while s is still empty. An empty first part therefore also drops
    // the separator before the second part.
    s += (s.empty() ? "" : separator) + p;
  }
  return s;
}

// Only exactly 1 stays singular: 0 gives "0 parameters", 1 gives "1 parameter".
std::string Plural(std::size_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

std::string NumberText(double value) {
  char text[32];
  // to_chars without a format gives the shortest text that reads back to the same double, which
  // fits well within 32 characters.
  const auto r = std::to_chars(text, text + sizeof text, value);
  return {text, r.ptr};
}

// The values that every Number argument gets in turn: not-a-number,
// infinities, the extremes, values beyond 32 and 64-bit integers and beyond
// any calendar, the smallest subnormal and negative zero.
struct Hostile {
  const char* label;
  double value;
};
// CheckCalls stops at the first value whose call fails, so this order decides which value gets
// reported. 2147483648.5 lies just above the largest 32-bit signed integer and -2147483649.5 just
// below the smallest. 1e19 exceeds the largest 64-bit signed integer.
const Hostile kHostileNumbers[] = {
    {"NaN", std::numeric_limits<double>::quiet_NaN()},
    {"+inf", std::numeric_limits<double>::infinity()},
    {"-inf", -std::numeric_limits<double>::infinity()},
    {"1e308", 1e308},
    {"-1e308", -1e308},
    {"1e19", 1e19},
    {"-1e19", -1e19},
    {"2147483648.5", 2147483648.5},
    {"-2147483649.5", -2147483649.5},
    {"1e9", 1e9},
    {"-1e9", -1e9},
    {"4.9e-324", std::numeric_limits<double>::denorm_min()},
    {"-0", -0.0},
};

// Texts for every Text argument in turn: empty, German letters, and long
// enough to need a result buffer above the catalogue buffer size.
std::vector<std::pair<std::string, std::string>> HostileTexts() {
  std::string longText;
  // Cycles through bytes 0x20 to 0xFF, since i % 0xE0 ranges over 0 to 223. The 0x7F to 0x9F range
  // is skipped, so every byte passes TextProblem's control check.
  for (std::size_t i = 0; longText.size() < 1000; ++i) {
    const auto c = static_cast<unsigned char>(0x20 + i % 0xE0);
    if (c >= 0x7F && c <= 0x9F) {
      continue;
    }
    longText += static_cast<char>(c);
  }
  const std::string greetings = "Gr\303\274\303\237e";  // "Grüße" in UTF-8
  // The long text is stored as UTF-8 like the others, because Latin1ToUtf8 converts it for
  // transport. The call side sizes a Text result at least one byte above the longest text
  // argument, which here means 1001 bytes.
  return {{"an empty text", ""},
          {"\"" + greetings + "\"", greetings},
          {"a 1000-byte text", Latin1ToUtf8(longText)}};
}

// Builds one CheckReport line by line. Each check runs in a fresh probe through RunProbe with the
// same time limit. current_ and lastResult_ carry state between CheckCalls and CallProblem.
class Checker {
 public:
  Checker(std::string path, Limit limit) : limit_(limit) { report_.library = std::move(path); }

  // Each fatal finding (no catalogue, missing entry points, too large a count) ends the run right
  // after its line. Row checks and the out-of-range checks need a usable catalogue.
  CheckReport Run() {
    const ProbeOutcome o = Probe({{"probe", "catalogue"}});
    const json* catalogue = Find(o, "catalogue");
    if (catalogue == nullptr) {
      Add("load", "catalogue", false, WhatWentWrong(o, limit_));
      return report_;
    }
    const json& c = *catalogue;
    if (!c["missing"].empty()) {
      std::vector<std::string> missing = c["missing"].get<std::vector<std::string>>();
      Add("load", "entry points", false,
          "not an add-in: catalogue entry point " + Joined(missing, ", ") + " missing");
      return report_;
    }
    Add("load", "entry points", true,
        "GetFunctionCount, GetFunctionData and GetParameterDescription resolve");
    const auto count = c["count"].get<std::uint16_t>();
    if (count > kMaxFunctions) {
      Add("count", "GetFunctionCount", false,
          "stores " + std::to_string(count) + " (at most " + std::to_string(kMaxFunctions) +
              " expected)");
      return report_;
    }
    Add("count", "GetFunctionCount", true, "stores " + std::to_string(count));
    const bool sameCount = c["countAgain"] == c["count"];
    // A catalogue without rowZeroAgain passes this half of the check.
    const bool sameRow = !c.contains("rowZeroAgain") || c["rowZeroAgain"].get<bool>();
    Add("calling order", "counting again", sameCount && sameRow,
        !sameCount ? "a second GetFunctionCount stores " + c["countAgain"].dump() + ", not " +
                         std::to_string(count)
        : !sameRow ? "after a second GetFunctionCount, GetFunctionData(0) answers differently"
                   : "GetFunctionCount, GetFunctionData for each index, then GetFunctionCount "
                     "again: same count, same rows");

    for (const json& row : c["rows"]) {
      CheckRow(row);
    }
    CheckOutOfRange(count, c["outOfRange"]);
    return report_;
  }

 private:
  // pass true means the line counts as passed; Failures counts the others.
  void Add(std::string subject, std::string check, bool pass, std::string detail) {
    report_.lines.push_back({std::move(subject), std::move(check), pass, std::move(detail)});
  }

  // Every request names the library under check, so callers pass only the probe kind and its
  // parameters.
  ProbeOutcome Probe(json request) {
    request["library"] = report_.library;
    return RunProbe(request, limit_);
  }

  void CheckRow(const json& row) {
    const auto index = row["index"].get<std::uint16_t>();
    const std::string exportName = row["exportName"]["text"].get<std::string>();
    const std::string display = row["displayName"]["text"].get<std::string>();
    // Functions with an empty display name are reported as "function N".
    const std::string subject = display.empty() ? "function " + std::to_string(index) : display;

    std::vector<std::string> problems;
    for (const char* which : {"exportName", "displayName"}) {
      const std::string label = which == std::string("exportName") ? "export" : "display";
      // An empty name is reported as such. Only a non-empty name goes on to TextProblem.
      if (row[label == "export" ? "exportEmpty" : "displayEmpty"].get<bool>()) {
        problems.push_back("empty " + label + " name");
      } else if (const std::string p = TextProblem(row[which]); !p.empty()) {
        problems.push_back(Cat(label, " name: ", p));
      }
    }
    Add(subject, "names", problems.empty(),
        problems.empty() ? "export " + exportName + ", display name \"" + display + "\""
                         : Joined(problems, "; "));

    problems.clear();
    // The catalogue read clamps the kinds to kMaxParams, so kinds can be shorter than paramCount.
    const auto paramCount = row["paramCount"].get<std::uint16_t>();
    const auto kinds = row["kinds"].get<std::vector<ParamKind>>();
    const auto beyond = row["kindsBeyond"].get<std::vector<std::size_t>>();
    // paramCount includes the result as element 0, so a valid function has a count of at least 1.
    if (paramCount == 0) {
      problems.emplace_back("paramCount 0 (the result counts, so 1 at least)");
    }
    if (paramCount > kMaxParams) {
      problems.push_back("paramCount " + std::to_string(paramCount) + " (at most " +
                         std::to_string(kMaxParams) + " expected)");
    }
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      if (kinds[k] != ParamKind_Number && kinds[k] != ParamKind_Text) {
        problems.push_back("parameter " + std::to_string(k) + " has kind " +
                           std::to_string(kinds[k]) + " (0 Number or 1 Text expected)");
      }
    }
    if (!beyond.empty()) {
      problems.push_back("GetFunctionData wrote " + std::to_string(beyond.size()) +
                         " kinds beyond paramCount " + std::to_string(paramCount) + " (elements " +
                         std::to_string(beyond.front()) + " to " + std::to_string(beyond.back()) +
                         ")");
    }
    // Every kinds problem found above makes the function unfit for calls, so this flag also gates
    // CheckCalls.
    const bool kindsValid = problems.empty();
    Add(subject, "kinds", kindsValid,
        kindsValid ? "paramCount " + std::to_string(paramCount) + ": " + Signature(kinds) +
                         ", nothing written beyond"
                   : Joined(problems, "; "));

    const bool resolved = row["resolved"].get<bool>();
    Add(subject, "export", resolved,
        resolved ? exportName + " resolves" : "listed export " + exportName + " does not resolve");

    // Descriptions are read only for a count the protocol allows. This also keeps paramCount - 1
    // in CheckDescriptions from wrapping below zero.
    if (paramCount >= 1 && paramCount <= kMaxParams) {
      CheckDescriptions(subject, index, paramCount);
    }
    if (kindsValid && resolved) {
      CheckCalls(subject, index, kinds);
    }
  }

  // Parameter 0 describes the function itself: its name must stay empty but it needs a
  // description. Indices from paramCount up are probed as out of range and must give empty texts.
  void CheckDescriptions(const std::string& subject, std::uint16_t index,
                         std::uint16_t paramCount) {
    const ProbeOutcome o = Probe({{"probe", "descriptions"}, {"function", index}});
    const json* found = Find(o, "descriptions");
    if (found == nullptr) {
      std::string why = WhatWentWrong(o, limit_);
      if (o.end == ProbeOutcome::End::Crashed) {
        why += ": writing past a " + std::to_string(kCatalogueBufferSize) +
               "-byte buffer faults like this";
      }
      Add(subject, "descriptions", false, why);
      return;
    }
    std::vector<std::string> problems;
    std::vector<std::string> names;
    std::vector<std::string> outOfRange;
    for (const json& d : *found) {
      const auto p = d["param"].get<std::uint16_t>();
      const std::string at = "parameter " + std::to_string(p);
      // An index from paramCount up contributes only its index and an emptiness check, and none of
      // the per-parameter checks below.
      if (p >= paramCount) {
        outOfRange.push_back(std::to_string(p));
        if (!d["nameEmpty"].get<bool>() || !d["descriptionEmpty"].get<bool>()) {
          problems.push_back("index " + std::to_string(p) +
                             " is out of range but its texts are not empty");
        }
        continue;
      }
      if (p == 0 && !d["nameEmpty"].get<bool>()) {
        problems.emplace_back("parameter 0 (the function) has a name; it must stay empty");
      }
      if (p > 0) {
        if (d["nameEmpty"].get<bool>()) {
          problems.push_back(at + " has no name");
        } else if (const std::string t = TextProblem(d["name"]); !t.empty()) {
          problems.push_back(Cat(at, " name: ", t));
        } else {
          // Only names that pass are collected, for the summary of a passing line.
          names.push_back(d["name"]["text"].get<std::string>());
        }
      }
      if (d["descriptionEmpty"].get<bool>()) {
        problems.push_back(p == 0 ? "the function has no description" : at + " has no description");
      } else if (const std::string t = TextProblem(d["description"]); !t.empty()) {
        problems.push_back(Cat(at, " description: ", t));
      }
    }
    Add(subject, "descriptions", problems.empty(),
        problems.empty() ? "the function and " + Plural(paramCount - 1, "parameter") +
                               " described (" + Joined(names, "; ") + "); indices " +
                               Joined(outOfRange, " and ") + " give empty texts"
                         : Joined(problems, "; "));
  }

  // What went wrong in one call probe, or "".
  std::string CallProblem(const json& args) {
    // current_ must already name the function; CheckCalls sets it before its first call.
    const ProbeOutcome o = Probe({{"probe", "call"}, {"function", current_}, {"args", args}});
    const json* call = Find(o, "call");
    if (call == nullptr) {
      return WhatWentWrong(o, limit_);
    }
    // The probe sends stored only for a Number result and terminated only for a Text result, so
    // each test applies to just one result kind.
    if (call->contains("stored") && !(*call)["stored"].get<bool>()) {
      return "stores no result";
    }
    if (call->contains("terminated") && !(*call)["terminated"].get<bool>()) {
      return "leaves its text result without a terminating NUL in " +
             std::to_string((*call)["size"].get<std::size_t>()) + " bytes";
    }
    // A Number result arrives as its raw 64-bit pattern and is rebuilt bit for bit. lastResult_
    // changes only on success, so callers read it only when the problem is empty.
    lastResult_ = call->contains("number")
                      ? NumberText(std::bit_cast<double>((*call)["number"].get<std::uint64_t>()))
                      : "\"" + (*call)["text"].get<std::string>() + "\"";
    return "";
  }

  void CheckCalls(const std::string& subject, std::uint16_t index,
                  const std::vector<ParamKind>& kinds) {
    current_ = index;
    // kMaxInvokeParams counts the result slot too, so at most kMaxInvokeParams - 1 arguments can
    // be passed.
    if (kinds.size() > kMaxInvokeParams) {
      Add(subject, "calls", false,
          "not probed: calls of more than " + std::to_string(kMaxInvokeParams - 1) +
              " arguments are not supported");
      return;
    }
    const std::size_t arguments = kinds.size() - 1;
    // One JSON null per argument: every argument of the call is a null pointer.
    const json nulls(std::vector<json>(arguments, nullptr));
    const std::string nullProblem = CallProblem(nulls);
    Add(subject, "null arguments", nullProblem.empty(),
        nullProblem.empty() ? "returns " + lastResult_ : nullProblem);

    const bool hasNumber = std::count(kinds.begin() + 1, kinds.end(), ParamKind_Number) > 0;
    const bool hasText = std::count(kinds.begin() + 1, kinds.end(), ParamKind_Text) > 0;
    if (hasNumber) {
      std::string problem;
      for (const Hostile& h : kHostileNumbers) {
        // Every Number argument gets the same value in one call. Text arguments, if any, get the
        // empty text.
        problem = CallProblem(Arguments(kinds, std::bit_cast<std::uint64_t>(h.value), ""));
        if (!problem.empty()) {
          problem = Cat("with every Number argument ", h.label, ": ", problem);
          break;
        }
      }
      Add(subject, "hostile numbers", problem.empty(),
          problem.empty() ? "returns and stores a result for NaN, \xC2\xB1inf, \xC2\xB1"
                            "1e308, "
                            "\xC2\xB1"
                            "1e19, 2147483648.5, -2147483649.5, \xC2\xB1"
                            "1e9, "
                            "4.9e-324 and -0"
                          : problem);
    }
    if (hasText) {
      std::vector<std::string> labels;
      std::string problem;
      for (const auto& [label, text] : HostileTexts()) {
        // Number arguments stay at 1.0, so only the texts vary between calls.
        problem = CallProblem(Arguments(kinds, std::bit_cast<std::uint64_t>(1.0), text));
        if (!problem.empty()) {
          problem = Cat("with ", label, " in every Text argument: ", problem);
          // The crash hint relies on WhatWentWrong's wording for a crashed probe.
          if (problem.find("crashed") != std::string::npos) {
            problem +=
                ": writing past the result buffer or into a read-only argument faults "
                "like this";
          }
          break;
        }
        // Only texts that passed are listed, so labels feed the passing summary alone.
        labels.push_back(label);
      }
      Add(subject, "texts", problem.empty(),
          problem.empty()
              ? "returns a NUL-terminated result within its buffer for " + Joined(labels, ", ")
              : problem);
    }
  }

  // Every Number argument the number with these bits, every Text argument text.
  static json Arguments(const std::vector<ParamKind>& kinds, std::uint64_t bits,
                        const std::string& text) {
    // kinds[0] is the result and gets no argument. Any kind other than Number gets text, which
    // holds because CheckCalls runs only with valid kinds.
    json args = json::array();
    for (std::size_t k = 1; k < kinds.size(); ++k) {
      if (kinds[k] == ParamKind_Number) {
        args.push_back({{"number", bits}});
      } else {
        args.push_back({{"text", text}});
      }
    }
    return args;
  }

  // rows holds the catalogue's readings of indices at or past count. Each must store paramCount 0
  // and empty names, and must write no kind at all.
  void CheckOutOfRange(std::uint16_t count, const json& rows) {
    const std::string subject = "index " + std::to_string(count) + " (out of range)";
    std::vector<std::string> problems;
    std::vector<std::string> indices;
    for (const json& row : rows) {
      const std::string at = "GetFunctionData(" + row["index"].dump() + ")";
      indices.push_back(row["index"].dump());
      if (row["paramCount"].get<std::uint16_t>() != 0) {
        problems.push_back(at + " stores paramCount " + row["paramCount"].dump() + ", not 0");
      }
      if (!row["exportEmpty"].get<bool>() || !row["displayEmpty"].get<bool>()) {
        problems.push_back(at + " leaves the names not empty");
      }
      if (!row["kindsBeyond"].empty() || !row["kinds"].empty()) {
        problems.push_back(at + " writes kinds");
      }
    }
    Add(subject, "GetFunctionData", problems.empty(),
        problems.empty() ? "indices " + Joined(indices, " and ") +
                               " store paramCount 0 and empty names, and leave the kinds untouched"
                         : Joined(problems, "; "));

    // Asks for the descriptions of function count, the first index past the end.
    const ProbeOutcome o = Probe({{"probe", "descriptions"}, {"function", count}});
    const json* found = Find(o, "descriptions");
    if (found == nullptr) {
      Add(subject, "descriptions", false, WhatWentWrong(o, limit_));
      return;
    }
    std::vector<std::string> params;
    bool empty = true;
    for (const json& d : *found) {
      params.push_back(d["param"].dump());
      // With no entries the line passes, listing no parameters.
      empty = empty && d["nameEmpty"].get<bool>() && d["descriptionEmpty"].get<bool>();
    }
    Add(subject, "descriptions", empty,
        std::string(empty ? "" : "not all ") + "empty for parameters " + Joined(params, ", "));
  }

  Limit limit_;
  CheckReport report_;
  // Index of the function CheckCalls is probing, read by CallProblem.
  std::uint16_t current_ = 0;
  // Rendering of the latest successful call's result, for the passing line of the null-argument
  // check.
  std::string lastResult_;
};

}  // namespace

// Counts the lines whose pass is false.
std::size_t CheckReport::Failures() const {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [](const CheckLine& l) { return !l.pass; }));
}

// One Checker per library. probeLimit bounds each probe separately, not the whole check.
CheckReport CheckLibrary(const std::string& path, std::chrono::milliseconds probeLimit) {
  return Checker(path, probeLimit).Run();
}

}  // namespace addinhost
