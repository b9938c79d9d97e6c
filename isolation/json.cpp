// json.cpp - the JSON forms of request.h, and of CallReply.
#include <bit>
#include <cstdint>

#include "addin/host/arguments.h"
#include "addin/isolation/request.h"

namespace addin::host {

using nlohmann::json;

namespace {

// Strings are held as ISO 8859-1 bytes but go into JSON as UTF-8, since nlohmann's dump rejects
// text that is not valid UTF-8; each Latin1 call undoes a Utf8 call made when the value was
// written.
std::string Utf8(const std::string& latin1) { return Latin1ToUtf8(latin1); }
std::string Latin1(const json& utf8) { return Utf8ToLatin1(utf8.get<std::string>()).value; }

}  // namespace

void to_json(json& j, const ObservedText& t) {
  j = {{"text", Utf8(t.text)}, {"terminated", t.terminated}};
}
// Each at() throws when its key is absent, so a reply missing "text" or "terminated" fails instead
// of leaving a default.
void from_json(const json& j, ObservedText& t) {
  t.text = Latin1(j.at("text"));
  t.terminated = j.at("terminated").get<bool>();
}

void to_json(json& j, const CallResult& c) {
  // number travels as the bit pattern of the double and comes back through the opposite bit_cast,
  // so NaN, infinities and every bit survive, which a JSON number would not keep; 1.5 goes as
  // 4609434218613702656.
  j = {{"textResult", c.textResult},
       {"text", c.text},
       {"size", c.size},
       {"stored", c.stored},
       {"number", std::bit_cast<std::uint64_t>(c.number)}};
}
void from_json(const json& j, CallResult& c) {
  c.textResult = j.at("textResult").get<bool>();
  c.text = j.at("text").get<ObservedText>();
  c.size = j.at("size").get<std::size_t>();
  c.stored = j.at("stored").get<bool>();
  c.number = std::bit_cast<double>(j.at("number").get<std::uint64_t>());
}

void to_json(json& j, const ParameterDescription& p) {
  j = {{"name", Utf8(p.name)}, {"description", Utf8(p.description)}};
}
void from_json(const json& j, ParameterDescription& p) {
  p.name = Latin1(j.at("name"));
  p.description = Latin1(j.at("description"));
}

// parameters reuses ParameterDescription's to_json for each element, in order, so from_json reads
// them back at the same positions as kinds.
void to_json(json& j, const FunctionDescription& f) {
  j = {{"exportName", Utf8(f.exportName)},
       {"displayName", Utf8(f.displayName)},
       {"kinds", f.kinds},
       {"description", Utf8(f.description)},
       {"parameters", f.parameters}};
}
void from_json(const json& j, FunctionDescription& f) {
  f.exportName = Latin1(j.at("exportName"));
  f.displayName = Latin1(j.at("displayName"));
  f.kinds = j.at("kinds").get<std::vector<ParamKind>>();
  f.description = Latin1(j.at("description"));
  f.parameters = j.at("parameters").get<std::vector<ParameterDescription>>();
}

}  // namespace addin::host

namespace addin::isolation {

using nlohmann::json;

// One JSON element per argument, in order: {"number": bits} for a double, {"text": UTF-8} for a
// string, and null for any other alternative, so ArgumentsFromJson rebuilds each argument at its
// own index.
json ArgumentsJson(const std::vector<host::Argument>& args) {
  json all = json::array();
  for (const host::Argument& a : args) {
    if (const auto* number = std::get_if<double>(&a)) {
      all.push_back({{"number", std::bit_cast<std::uint64_t>(*number)}});
    } else if (const auto* text = std::get_if<std::string>(&a)) {
      all.push_back({{"text", host::Latin1ToUtf8(*text)}});
    } else {
      all.push_back(nullptr);
    }
  }
  return all;
}

// The inverse of ArgumentsJson: null gives a default-constructed Argument, an object with "number"
// gives the double from its bits, and any other object is read as text.
std::vector<host::Argument> ArgumentsFromJson(const json& j) {
  std::vector<host::Argument> args;
  for (const json& a : j) {
    if (a.is_null()) {
      args.emplace_back();
    } else if (a.contains("number")) {
      args.emplace_back(std::bit_cast<double>(a["number"].get<std::uint64_t>()));
    } else {
      args.emplace_back(host::Utf8ToLatin1(a["text"].get<std::string>()).value);
    }
  }
  return args;
}

void to_json(json& j, const CallReply& r) {
  std::vector<std::string> names;
  for (const std::string& n : r.names) {
    names.push_back(host::Latin1ToUtf8(n));
  }
  // problem goes as its integer value for from_json to cast back, and names are re-encoded one by
  // one like the other texts.
  j = {{"problem", static_cast<int>(r.problem)},
       {"names", names},
       {"function", r.function},
       {"argument", r.argument},
       {"error", r.error},
       {"arguments", ArgumentsJson(r.arguments)},
       {"result", r.result}};
}
void from_json(const json& j, CallReply& r) {
  r.problem = static_cast<CallReply::Problem>(j.at("problem").get<int>());
  // Cleared first, so decoding into a reused CallReply does not append to the names it already
  // held.
  r.names.clear();
  for (const json& n : j.at("names")) {
    r.names.push_back(host::Utf8ToLatin1(n.get<std::string>()).value);
  }
  r.function = j.at("function").get<host::FunctionDescription>();
  r.argument = j.at("argument").get<std::size_t>();
  r.error = j.at("error").get<std::string>();
  r.arguments = ArgumentsFromJson(j.at("arguments"));
  r.result = j.at("result").get<host::CallResult>();
}

}  // namespace addin::isolation
