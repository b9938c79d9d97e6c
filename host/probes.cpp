// probes.cpp - ExecuteProbe: what a child process does to an add-in. It
// observes and reports; check.cpp judges. Every buffer ends at a guard page;
// arguments are read-only.
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "host/arguments.h"
#include "host/catalogue.h"
#include "host/guarded_buffer.h"
#include "host/invoke.h"
#include "host/loader.h"
#include "probe.h"

namespace addinhost {

namespace {

using nlohmann::json;

// This is put into a number result before the call. If the same bits are still there afterwards,
// the add-in stored nothing.
constexpr std::uint64_t kUnwrittenNumber = 0x7FF4DEADBEEF0001;  // a NaN no arithmetic yields

// Announces the next call into the add-in and how many bytes of text buffer it writes, so the
// parent can tell where a child that dies stopped. A buffer of 0 means no text buffer.
void Step(const ProbeSend& send, const std::string& name, std::size_t buffer = 0) {
  send({{"step", name}, {"buffer", buffer}});
}

CatalogueFindings CatalogueProbe(const SharedObject& object, const ProbeSend& send) {
  CatalogueFindings f;
  // GetFunctionCount writes a number, so its step announces no buffer. Every other catalogue call
  // writes into a buffer of kCatalogueBufferSize.
  f.reading = ReadCatalogue(object, [&send](const std::string& s) {
    Step(send, s, s == "GetFunctionCount" ? 0 : kCatalogueBufferSize);
  });
  const CatalogueReading& r = f.reading;
  // Without all entry points, or with a count above kMaxFunctions, the rest of the probe is
  // skipped and only the reading is reported.
  if (!r.missing.empty() || r.count > kMaxFunctions) {
    return f;
  }
  const CatalogueEntryPoints entry = ResolveCatalogue(object);
  // Reads the first row past the end and row 0xFFFF. For example, a count of 3 reads rows 3 and
  // 65535. An index that does not fit in 16 bits is never passed.
  for (const std::uint32_t index : {std::uint32_t{r.count}, std::uint32_t{0xFFFF}}) {
    if (index > 0xFFFF || (index == 0xFFFF && r.count == 0xFFFF)) {
      continue;
    }
    Step(send, "GetFunctionData(" + std::to_string(index) + ")", kCatalogueBufferSize);
    f.outOfRange.push_back(ReadCatalogueRow(object, entry.data, static_cast<std::uint16_t>(index)));
  }
  // Further GetFunctionCount calls are harmless: same count, same rows.
  Step(send, "GetFunctionCount (again)");
  // Prefilled so that a second count call which writes nothing can be told apart from one that
  // writes a count.
  f.countAgain = kUnwrittenCount;
  entry.count(&f.countAgain);
  if (!r.rows.empty()) {
    Step(send, "GetFunctionData(0) (again)", kCatalogueBufferSize);
    // Rows are compared by their JSON forms, so every field that the JSON form holds must match.
    f.rowZeroSame = json(ReadCatalogueRow(object, entry.data, 0)) == json(r.rows[0]);
  }
  return f;
}

std::vector<DescriptionFinding> DescriptionsProbe(const CatalogueReading& r,
                                                  AddinGetParameterDescription describe,
                                                  std::uint16_t function, const ProbeSend& send) {
  // The function's own indices, then the first one out of range and the last
  // one; a function out of range has none of its own.
  std::vector<std::uint32_t> indices;
  // A function in range gets indices 0 through paramCount, kept below kMaxParams; one out of range
  // gets 0 and 1. For example, a paramCount of 2 gives 0, 1, 2 and then 65535.
  if (function < r.rows.size()) {
    const std::uint16_t paramCount = r.rows[function].paramCount;
    for (std::uint32_t p = 0; p <= paramCount && p < kMaxParams; ++p) {
      indices.push_back(p);
    }
  } else {
    indices = {0, 1};
  }
  // 0xFFFF is appended only if it is not already the last index, so it is never asked twice.
  if (indices.back() != 0xFFFF) {
    indices.push_back(0xFFFF);
  }
  std::vector<DescriptionFinding> out;
  for (const std::uint32_t p : indices) {
    const auto param = static_cast<std::uint16_t>(p);
    Step(send,
         "GetParameterDescription(" + std::to_string(function) + ", " + std::to_string(param) + ")",
         kCatalogueBufferSize);
    out.push_back({param, ReadParameter(describe, function, param)});
  }
  return out;
}

CallFinding CallProbe(const CatalogueRow& row, const std::vector<Argument>& values,
                      const ProbeSend& send) {
  // Both checks throw before any buffer is made, and ExecuteProbe sends the message as {"error":
  // ...}.
  if (row.entry == nullptr) {
    throw std::invalid_argument("export " + Latin1ToUtf8(row.exportName.text) +
                                " does not resolve");
  }
  // kinds holds the result's kind first, then one per argument, so kinds[k + 1] belongs to
  // values[k].
  if (values.size() + 1 != row.kinds.size()) {
    throw std::invalid_argument(Latin1ToUtf8(row.exportName.text) + " takes " +
                                std::to_string(row.kinds.size() - 1) + " arguments, not " +
                                std::to_string(values.size()));
  }
  std::vector<GuardedBuffer> buffers;
  std::vector<void*> pointers;
  CallFinding found;
  found.textResult = row.kinds[0] == ParamKind_Text;
  // A text result is sized by TextResultSize and a number result holds one double. Both are
  // prefilled with a marker so that output the add-in never wrote shows afterwards.
  buffers.emplace_back(found.textResult ? TextResultSize(values) : sizeof(double));
  if (found.textResult) {
    std::memset(buffers[0].data(), kUnwrittenText, buffers[0].size());
  } else {
    std::memcpy(buffers[0].data(), &kUnwrittenNumber, sizeof kUnwrittenNumber);
  }
  pointers.push_back(buffers[0].data());
  for (std::size_t k = 0; k < values.size(); ++k) {
    const Argument& v = values[k];
    // An empty argument passes a null pointer and skips the kind check.
    if (std::holds_alternative<std::monostate>(v)) {
      pointers.push_back(nullptr);
      continue;
    }
    // A double must meet a number kind, and a text must meet any other kind; a mismatch throws
    // with the argument counted from one.
    if (std::holds_alternative<double>(v) != (row.kinds[k + 1] == ParamKind_Number)) {
      throw std::invalid_argument("argument " + std::to_string(k + 1) + " must be a " +
                                  KindName(row.kinds[k + 1]));
    }
    if (const auto* number = std::get_if<double>(&v)) {
      buffers.emplace_back(sizeof(double));
      std::memcpy(buffers.back().data(), number, sizeof(double));
    } else {
      const auto& text = std::get<std::string>(v);
      // The buffer holds exactly the text and its terminating zero, so reading past it reaches the
      // guard page.
      buffers.emplace_back(text.size() + 1);
      std::memcpy(buffers.back().data(), text.c_str(), text.size() + 1);
    }
    // Made read-only after filling, so an add-in that writes to an argument faults.
    buffers.back().MakeReadOnly();
    pointers.push_back(buffers.back().data());
  }
  // Announced just before Invoke, so a crash inside the call is blamed on this export. For a text
  // result, the step gives the result buffer's size.
  Step(send, Latin1ToUtf8(row.exportName.text), found.textResult ? buffers[0].size() : 0);
  Invoke(row.entry, row.kinds, pointers);
  if (found.textResult) {
    // strnlen never reads past the buffer. The text is terminated only if a zero lies inside it; a
    // 16-byte buffer with no zero gives 16 bytes, unterminated.
    const std::size_t n = strnlen(buffers[0].data(), buffers[0].size());
    found.text = {std::string(buffers[0].data(), n), n < buffers[0].size()};
    found.size = buffers[0].size();
  } else {
    std::uint64_t bits = 0;
    std::memcpy(&bits, buffers[0].data(), sizeof bits);
    // The bits are kept as they are, so any NaN the add-in writes reaches check.cpp unchanged.
    found.stored = bits != kUnwrittenNumber;
    found.number = std::bit_cast<double>(bits);
  }
  return found;
}

std::vector<ListedFunction> ListProbe(const std::string& path, const ProbeSend& send) {
  Step(send, "reading the catalogue", kCatalogueBufferSize);
  // The step is announced before the Library is built, since building it reads the catalogue.
  const Library lib(path);
  return Describe(lib, [&send](const std::string& s) { Step(send, s, kCatalogueBufferSize); });
}

}  // namespace

CallFinding CallRow(const CatalogueRow& row, const std::vector<Argument>& values,
                    const ProbeSend& send) {
  return CallProbe(row, values, send);
}

// Every probe first announces "loading". kList builds its own Library, and kCatalogue probes even
// an unusable catalogue. All the other kinds need every entry point; kDescriptions accepts an
// out-of-range function, while calls and samples do not.
void ExecuteProbe(const ProbeRequest& request, const ProbeSend& send) {
  try {
    Step(send, "loading");
    if (request.kind == ProbeKind::kList) {
      send({{"result", ListProbe(request.library, send)}});
      return;
    }
    const SharedObject object(request.library);
    if (request.kind == ProbeKind::kCatalogue) {
      send({{"result", CatalogueProbe(object, send)}});
      return;
    }
    const CatalogueReading reading = ReadCatalogue(
        object, [&send](const std::string& s) { Step(send, s, kCatalogueBufferSize); });
    if (!reading.missing.empty()) {
      throw std::runtime_error(UnusableCatalogue(request.library, reading));
    }
    if (request.kind == ProbeKind::kDescriptions) {
      send({{"result", DescriptionsProbe(reading, ResolveCatalogue(object).describe,
                                         request.function, send)}});
      return;
    }
    if (request.function >= reading.rows.size()) {
      throw std::invalid_argument("no function " + std::to_string(request.function));
    }
    if (request.kind == ProbeKind::kSample || request.kind == ProbeKind::kThreads) {
      ExecuteSampleProbe(request, reading, send);
      return;
    }
    send({{"result", CallProbe(reading.rows[request.function], request.args, send)}});
  } catch (const std::exception& e) {
    send({{"error", e.what()}});
  }
}

void to_json(json& j, const ObservedText& t) {
  // The text goes from Latin-1 to UTF-8 for JSON and back in from_json, so every byte value
  // crosses.
  j = {{"text", Latin1ToUtf8(t.text)}, {"terminated", t.terminated}};
}
void from_json(const json& j, ObservedText& t) {
  t.text = Utf8ToLatin1(j.at("text").get<std::string>()).value;
  t.terminated = j.at("terminated").get<bool>();
}

void to_json(json& j, const CallFinding& c) {
  j = {{"textResult", c.textResult},
       {"text", c.text},
       {"size", c.size},
       {"stored", c.stored},
       {"number", std::bit_cast<std::uint64_t>(c.number)}};
}
void from_json(const json& j, CallFinding& c) {
  c.textResult = j.at("textResult").get<bool>();
  c.text = j.at("text").get<ObservedText>();
  c.size = j.at("size").get<std::size_t>();
  c.stored = j.at("stored").get<bool>();
  c.number = std::bit_cast<double>(j.at("number").get<std::uint64_t>());
}

void to_json(json& j, const ListedParameter& p) {
  j = {{"name", Latin1ToUtf8(p.name)}, {"description", Latin1ToUtf8(p.description)}};
}
void from_json(const json& j, ListedParameter& p) {
  p.name = Utf8ToLatin1(j.at("name").get<std::string>()).value;
  p.description = Utf8ToLatin1(j.at("description").get<std::string>()).value;
}

void to_json(json& j, const ListedFunction& f) {
  j = {{"exportName", Latin1ToUtf8(f.exportName)},
       {"displayName", Latin1ToUtf8(f.displayName)},
       {"kinds", f.kinds},
       {"description", Latin1ToUtf8(f.description)},
       {"parameters", f.parameters}};
}
void from_json(const json& j, ListedFunction& f) {
  f.exportName = Utf8ToLatin1(j.at("exportName").get<std::string>()).value;
  f.displayName = Utf8ToLatin1(j.at("displayName").get<std::string>()).value;
  f.kinds = j.at("kinds").get<std::vector<ParamKind>>();
  f.description = Utf8ToLatin1(j.at("description").get<std::string>()).value;
  f.parameters = j.at("parameters").get<std::vector<ListedParameter>>();
}

void to_json(json& j, const ProbeRequest& r) {
  // A number becomes {"number": bits}, a text becomes {"text": UTF-8} and an empty argument
  // becomes null; from_json reads the same three forms back.
  json args = json::array();
  for (const Argument& a : r.args) {
    if (const auto* number = std::get_if<double>(&a)) {
      args.push_back({{"number", std::bit_cast<std::uint64_t>(*number)}});
    } else if (const auto* text = std::get_if<std::string>(&a)) {
      args.push_back({{"text", Latin1ToUtf8(*text)}});
    } else {
      args.push_back(nullptr);
    }
  }
  j = {{"library", r.library},
       {"kind", static_cast<int>(r.kind)},
       {"function", r.function},
       {"args", args}};
  // Seed, iterations, direction, threads and rounds are written only for kSample and kThreads.
  if (r.kind == ProbeKind::kSample || r.kind == ProbeKind::kThreads) {
    j["sample"] = {{"seed", r.seed},
                   {"iterations", r.iterations},
                   {"reverse", r.reverse},
                   {"threads", r.threads},
                   {"rounds", r.rounds}};
  }
}
void from_json(const json& j, ProbeRequest& r) {
  r.library = j.at("library").get<std::string>();
  r.kind = static_cast<ProbeKind>(j.at("kind").get<int>());
  r.function = j.at("function").get<std::uint16_t>();
  r.args.clear();
  // Each argument that is neither null nor holds "number" is read as text.
  for (const json& a : j.at("args")) {
    if (a.is_null()) {
      r.args.emplace_back();
    } else if (a.contains("number")) {
      r.args.emplace_back(std::bit_cast<double>(a["number"].get<std::uint64_t>()));
    } else {
      r.args.emplace_back(Utf8ToLatin1(a["text"].get<std::string>()).value);
    }
  }
  // Without a "sample" object, the sample fields keep the values r already had.
  if (j.contains("sample")) {
    const json& s = j["sample"];
    r.seed = s.at("seed").get<std::uint64_t>();
    r.iterations = s.at("iterations").get<std::uint32_t>();
    r.reverse = s.at("reverse").get<bool>();
    r.threads = s.at("threads").get<std::uint32_t>();
    r.rounds = s.at("rounds").get<std::uint32_t>();
  }
}

}  // namespace addinhost
