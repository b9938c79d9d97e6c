// probes.cpp - ExecuteProbe: what a child process does to an add-in for
// `addinhost check`. It observes and reports; check.cpp judges.
//
// Requests: {"library": PATH, "probe": P, ...} with P one of
//   "catalogue"     the whole catalogue walk in the host's calling order,
//   "descriptions"  GetParameterDescription for "function" and its indices,
//   "call"          one call of "function" with "args" (null, {"number": BITS}
//                   or {"text": UTF-8}).
// Every probe first walks the catalogue as a host does: count, then every row.
// Every buffer ends at a guard page; arguments are read-only.
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "host/arguments.h"
#include "host/guarded_buffer.h"
#include "host/invoke.h"
#include "host/loader.h"
#include "host/probe.h"

namespace addinhost {

namespace {

using nlohmann::json;

// What the host prefills so that it can see what the add-in wrote.
constexpr char kUnwrittenText = 'X';
constexpr ParamKind kUnwrittenKind = 0xA5;
constexpr std::uint16_t kUnwrittenCount = 0xBEEF;
constexpr std::uint64_t kUnwrittenNumber = 0x7FF4DEADBEEF0001;  // a NaN no arithmetic yields

GuardedBuffer TextBuffer() {
  GuardedBuffer b(kCatalogueBufferSize);
  std::memset(b.data(), kUnwrittenText, b.size());
  return b;
}

// A text buffer's contents as JSON: the text in UTF-8 and whether a NUL ended it.
json TextOf(const GuardedBuffer& b) {
  const std::size_t n = strnlen(b.data(), b.size());
  return {{"text", Latin1ToUtf8({b.data(), n})}, {"terminated", n < b.size()}};
}

// json's destructor is noexcept; the check counts the allocations inside it.
struct Row {  // NOLINT(bugprone-exception-escape)
  std::uint16_t paramCount = 0;
  std::vector<ParamKind> kinds;
  std::string exportName;  // ISO 8859-1
  json observed;
};

// A library loaded and walked in the host's order.
struct Session {
  SharedObject object;
  AddinGetFunctionCount count = nullptr;
  AddinGetFunctionData data = nullptr;
  AddinGetParameterDescription describe = nullptr;
  std::vector<std::string> missing;
  std::uint16_t functionCount = 0;
  std::vector<Row> rows;

  Session(const std::string& path, const ProbeSend& send) : object(path) {
    auto resolve = [this](const char* name) {
      void* s = object.symbol(name);
      if (s == nullptr) {
        missing.emplace_back(name);
      }
      return s;
    };
    count = EntryPoint<AddinGetFunctionCount>(resolve("GetFunctionCount"));
    data = EntryPoint<AddinGetFunctionData>(resolve("GetFunctionData"));
    describe = EntryPoint<AddinGetParameterDescription>(resolve("GetParameterDescription"));
    if (!missing.empty()) {
      return;
    }
    send({{"step", "GetFunctionCount"}});
    functionCount = kUnwrittenCount;
    count(&functionCount);
    if (functionCount > kMaxFunctions) {
      return;
    }
    for (std::uint16_t i = 0; i < functionCount; ++i) {
      send({{"step", "GetFunctionData(" + std::to_string(i) + ")"}});
      rows.push_back(ReadRow(i));
    }
  }

  Row ReadRow(std::uint16_t index) const {
    GuardedBuffer exportName = TextBuffer();
    GuardedBuffer displayName = TextBuffer();
    GuardedBuffer kindBuffer(kMaxParams);
    auto* kinds = reinterpret_cast<ParamKind*>(kindBuffer.data());  // NOLINT: bytes either way
    std::memset(kinds, kUnwrittenKind, kMaxParams);
    Row row;
    row.paramCount = kUnwrittenCount;
    data(&index, exportName.data(), &row.paramCount, kinds, displayName.data());
    const std::size_t used = std::min<std::size_t>(row.paramCount, kMaxParams);
    row.kinds.assign(kinds, kinds + used);
    json beyond = json::array();
    for (std::size_t k = used; k < kMaxParams; ++k) {
      if (kinds[k] != kUnwrittenKind) {
        beyond.push_back(k);
      }
    }
    row.exportName.assign(exportName.data(), strnlen(exportName.data(), exportName.size()));
    row.observed = {{"index", index},
                    {"exportName", TextOf(exportName)},
                    {"displayName", TextOf(displayName)},
                    {"exportEmpty", exportName.data()[0] == '\0'},
                    {"displayEmpty", displayName.data()[0] == '\0'},
                    {"paramCount", row.paramCount},
                    {"kinds", row.kinds},
                    {"kindsBeyond", beyond}};
    return row;
  }
};

void CatalogueProbe(const Session& s, const ProbeSend& send) {
  json result = {{"missing", s.missing}};
  if (s.missing.empty()) {
    result["count"] = s.functionCount;
    if (s.functionCount <= kMaxFunctions) {
      json rows = json::array();
      for (const Row& r : s.rows) {
        rows.push_back(r.observed);
        rows.back()["resolved"] = s.object.symbol(r.exportName.c_str()) != nullptr;
      }
      result["rows"] = rows;
      json outOfRange = json::array();
      for (const std::uint32_t index : {std::uint32_t{s.functionCount}, std::uint32_t{0xFFFF}}) {
        if (index > 0xFFFF || (index == 0xFFFF && s.functionCount == 0xFFFF)) {
          continue;
        }
        send({{"step", "GetFunctionData(" + std::to_string(index) + ")"}});
        outOfRange.push_back(s.ReadRow(static_cast<std::uint16_t>(index)).observed);
      }
      result["outOfRange"] = outOfRange;
      // Further GetFunctionCount calls are harmless: same count, same rows.
      send({{"step", "GetFunctionCount (again)"}});
      std::uint16_t again = kUnwrittenCount;
      s.count(&again);
      result["countAgain"] = again;
      if (!s.rows.empty()) {
        send({{"step", "GetFunctionData(0) (again)"}});
        result["rowZeroAgain"] = s.ReadRow(0).observed == s.rows[0].observed;
      }
    }
  }
  send({{"catalogue", result}});
}

void DescriptionsProbe(const Session& s, std::uint16_t function, const ProbeSend& send) {
  // The function's own indices, then the first one out of range and the last
  // one; a function out of range has none of its own.
  std::vector<std::uint32_t> indices;
  if (function < s.rows.size()) {
    const std::uint16_t paramCount = s.rows[function].paramCount;
    for (std::uint32_t p = 0; p <= paramCount && p < kMaxParams; ++p) {
      indices.push_back(p);
    }
  } else {
    indices = {0, 1};
  }
  if (indices.back() != 0xFFFF) {
    indices.push_back(0xFFFF);
  }
  json out = json::array();
  for (const std::uint32_t p : indices) {
    GuardedBuffer name = TextBuffer();
    GuardedBuffer description = TextBuffer();
    const auto param = static_cast<std::uint16_t>(p);
    send({{"step", "GetParameterDescription(" + std::to_string(function) + ", " +
                       std::to_string(param) + ")"}});
    s.describe(&function, &param, name.data(), description.data());
    out.push_back({{"param", param},
                   {"name", TextOf(name)},
                   {"description", TextOf(description)},
                   {"nameEmpty", name.data()[0] == '\0'},
                   {"descriptionEmpty", description.data()[0] == '\0'}});
  }
  send({{"descriptions", out}});
}

void CallProbe(const Session& s, std::uint16_t function, const json& args, const ProbeSend& send) {
  if (function >= s.rows.size()) {
    throw std::invalid_argument("no such function");
  }
  const Row& row = s.rows[function];
  void* entry = s.object.symbol(row.exportName.c_str());
  if (entry == nullptr) {
    throw std::invalid_argument("export does not resolve");
  }
  if (args.size() + 1 != row.kinds.size()) {
    throw std::invalid_argument("argument count");
  }

  std::vector<Argument> values;
  for (const json& a : args) {
    if (a.is_null()) {
      values.emplace_back();
    } else if (a.contains("number")) {
      values.emplace_back(std::bit_cast<double>(a["number"].get<std::uint64_t>()));
    } else {
      values.emplace_back(Utf8ToLatin1(a["text"].get<std::string>()).value);
    }
  }
  std::vector<GuardedBuffer> buffers;
  std::vector<void*> pointers;
  const bool textResult = row.kinds[0] == ParamKind_Text;
  buffers.emplace_back(textResult ? TextResultSize(values) : sizeof(double));
  if (textResult) {
    std::memset(buffers[0].data(), kUnwrittenText, buffers[0].size());
  } else {
    std::memcpy(buffers[0].data(), &kUnwrittenNumber, sizeof kUnwrittenNumber);
  }
  pointers.push_back(buffers[0].data());
  for (const Argument& v : values) {
    if (const auto* number = std::get_if<double>(&v)) {
      buffers.emplace_back(sizeof(double));
      std::memcpy(buffers.back().data(), number, sizeof(double));
    } else if (const auto* text = std::get_if<std::string>(&v)) {
      buffers.emplace_back(text->size() + 1);
      std::memcpy(buffers.back().data(), text->c_str(), text->size() + 1);
    } else {
      pointers.push_back(nullptr);
      continue;
    }
    buffers.back().MakeReadOnly();
    pointers.push_back(buffers.back().data());
  }
  send({{"step", Latin1ToUtf8(row.exportName)}});
  Invoke(entry, row.kinds, pointers);
  json result;
  if (textResult) {
    result = TextOf(buffers[0]);
    result["size"] = buffers[0].size();
  } else {
    std::uint64_t bits = 0;
    std::memcpy(&bits, buffers[0].data(), sizeof bits);
    result = {{"stored", bits != kUnwrittenNumber}, {"number", bits}};
  }
  send({{"call", result}});
}

}  // namespace

std::vector<json> ProbeMessages(const std::string& output) {
  std::vector<json> messages;
  std::size_t start = 0;
  // A line without its newline was cut short by the child's end.
  for (std::size_t end = output.find('\n'); end != std::string::npos;
       start = end + 1, end = output.find('\n', start)) {
    json m = json::parse(output.begin() + static_cast<std::ptrdiff_t>(start),
                         output.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
    if (!m.is_discarded()) {
      messages.push_back(std::move(m));
    }
  }
  return messages;
}

void ExecuteProbe(const json& request, const ProbeSend& send) {
  send({{"step", "load"}});
  Session session(request.at("library").get<std::string>(), send);
  const std::string probe = request.at("probe").get<std::string>();
  if (probe == "catalogue") {
    return CatalogueProbe(session, send);
  }
  if (!session.missing.empty()) {
    throw std::runtime_error("catalogue entry points missing");
  }
  const auto function = request.at("function").get<std::uint16_t>();
  if (probe == "descriptions") {
    return DescriptionsProbe(session, function, send);
  }
  if (probe == "call") {
    return CallProbe(session, function, request.at("args"), send);
  }
  throw std::invalid_argument("unknown probe " + probe);
}

}  // namespace addinhost
