// commands.cpp - list, call and check: the catalogue for people and scripts,
// one call by name, and the conformance report.
#include "commands.h"

#include <nlohmann/json.hpp>

#include "host/arguments.h"
#include "host/check.h"
#include "host/loader.h"

namespace addinhost {

namespace {

// Keys in the order written, so that "library" comes first.
using json = nlohmann::ordered_json;

std::string Utf8(std::string_view latin1) { return Latin1ToUtf8(latin1); }

void PrintJson(std::ostream& out, const json& j) {
  out << j.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
}

// A function's catalogue entry with every description, in UTF-8.
struct Entry {
  const Function* function;
  std::string description;
  std::vector<ParameterText> params;  // the arguments, parameter 1 first

  std::string Signature() const {
    std::string s = Utf8(function->displayName) + "(";
    for (std::size_t k = 0; k < params.size(); ++k) {
      s += (k > 0 ? "; " : "") + params[k].name;
    }
    return s + ")";
  }
};

Entry Describe(const Library& lib, const Function& f) {
  const auto index = static_cast<std::uint16_t>(&f - lib.functions().data());
  Entry e{&f, Utf8(lib.describe(index, 0).description), {}};
  for (std::size_t k = 1; k < f.kinds.size(); ++k) {
    const ParameterText p = lib.describe(index, static_cast<std::uint16_t>(k));
    e.params.push_back({Utf8(p.name), Utf8(p.description)});
  }
  return e;
}

// Characters of a UTF-8 text, for alignment.
std::size_t Width(const std::string& utf8) {
  std::size_t n = 0;
  for (const char c : utf8) {
    n += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
  }
  return n;
}

json ListJson(const Library& lib) {
  json functions = json::array();
  for (const Function& f : lib.functions()) {
    const Entry e = Describe(lib, f);
    json params = json::array();
    for (std::size_t k = 0; k < e.params.size(); ++k) {
      params.push_back({{"name", e.params[k].name},
                        {"kind", KindName(f.kinds[k + 1])},
                        {"description", e.params[k].description}});
    }
    functions.push_back({{"displayName", Utf8(f.displayName)},
                         {"exportName", Utf8(f.exportName)},
                         {"result", KindName(f.kinds[0])},
                         {"description", e.description},
                         {"parameters", params}});
  }
  return {{"library", lib.path()}, {"functions", functions}};
}

void ListText(const Library& lib, bool verbose, std::ostream& out) {
  const std::size_t n = lib.functions().size();
  out << lib.path() << ": " << n << (n == 1 ? " function\n" : " functions\n");
  for (const Function& f : lib.functions()) {
    const Entry e = Describe(lib, f);
    out << '\n' << e.Signature() << '\n';
    if (verbose) {
      out << "    export " << Utf8(f.exportName) << ", result " << KindName(f.kinds[0]) << '\n';
    }
    out << "    " << e.description << '\n';
    std::size_t width = 0;
    for (const ParameterText& p : e.params) {
      width = std::max(width, Width(p.name));
    }
    for (std::size_t k = 0; k < e.params.size(); ++k) {
      const ParameterText& p = e.params[k];
      out << "    " << p.name << std::string(width - Width(p.name) + 2, ' ');
      if (verbose) {
        out << '(' << KindName(f.kinds[k + 1]) << ") ";
      }
      out << p.description << '\n';
    }
  }
}

}  // namespace

int RunList(const CommandLine& line, std::ostream& out, std::ostream& err) {
  json all = json::array();
  int status = kExitSuccess;
  bool first = true;
  for (const std::string& path : line.operands) {
    try {
      const Library lib(path);
      if (line.json) {
        all.push_back(ListJson(lib));
      } else {
        if (!first) {
          out << '\n';
        }
        ListText(lib, line.verbose, out);
        first = false;
      }
    } catch (const LoadError& e) {
      err << "addinhost: " << e.what() << '\n';
      status = kExitFailure;
    }
  }
  if (line.json) {
    PrintJson(out, all);
  }
  return status;
}

int RunCall(const CommandLine& line, std::ostream& out, std::ostream& err) {
  const std::string& path = line.operands[0];
  const std::string& name = line.operands[1];
  const std::vector<std::string> texts(line.operands.begin() + 2, line.operands.end());
  const Library lib(path);

  const Parsed<std::string> latin1Name = Utf8ToLatin1(name);
  const Function* f = latin1Name ? lib.find(latin1Name.value) : nullptr;
  if (f == nullptr) {
    std::string names;
    for (const Function& g : lib.functions()) {
      names += (names.empty() ? "" : ", ") + Utf8(g.displayName);
    }
    err << "addinhost: no function \"" << name << "\" in " << path
        << (names.empty() ? "; it lists none" : "; there are: " + names) << '\n';
    return kExitUsage;
  }
  const Entry e = Describe(lib, *f);
  const std::size_t wanted = f->kinds.size() - 1;
  if (texts.size() != wanted) {
    err << "addinhost: " << Utf8(f->displayName) << " takes " << wanted
        << (wanted == 1 ? " argument" : " arguments") << ", not " << texts.size() << ": "
        << e.Signature() << '\n';
    return kExitUsage;
  }
  std::vector<Argument> args;
  json argsJson = json::array();
  for (std::size_t k = 0; k < texts.size(); ++k) {
    const std::string which = "argument " + std::to_string(k + 1) + " of " + Utf8(f->displayName) +
                              " (" + e.params[k].name + ")";
    if (f->kinds[k + 1] == ParamKind_Number) {
      const Parsed<double> v = ParseNumberArgument(texts[k]);
      if (!v) {
        err << "addinhost: " << which << ": " << v.error << '\n';
        return kExitUsage;
      }
      args.emplace_back(v.value);
      argsJson.push_back(v.value);
    } else {
      Parsed<std::string> v = Utf8ToLatin1(texts[k]);
      if (!v) {
        err << "addinhost: " << which << ": \"" << texts[k] << "\" " << v.error << '\n';
        return kExitUsage;
      }
      args.emplace_back(std::move(v.value));
      argsJson.push_back(texts[k]);
    }
  }
  const Result r = lib.call(*f, args);
  const bool number = std::holds_alternative<double>(r);
  if (line.json) {
    json j = {{"library", path},
              {"function", Utf8(f->displayName)},
              {"exportName", Utf8(f->exportName)},
              {"arguments", argsJson}};
    if (number) {
      j["result"] = std::get<double>(r);
    } else {
      j["result"] = Utf8(std::get<std::string>(r));
    }
    PrintJson(out, j);
  } else {
    out << (number ? NumberText(std::get<double>(r)) : Utf8(std::get<std::string>(r))) << '\n';
  }
  return kExitSuccess;
}

int RunCheck(const CommandLine& line, std::ostream& out, std::ostream& /*err*/) {
  const Isolation isolation{line.timeout.count() > 0 ? line.timeout : kDefaultProbeLimit, false};
  json all = json::array();
  bool failed = false;
  for (std::size_t i = 0; i < line.operands.size(); ++i) {
    const std::string& path = line.operands[i];
    if (!line.json) {
      out << (i > 0 ? "\n" : "") << "check " << path << '\n' << std::flush;
    }
    const CheckReport report = CheckLibrary(path, isolation);
    failed = failed || report.Failures() > 0;
    if (line.json) {
      json checks = json::array();
      for (const CheckLine& c : report.lines) {
        checks.push_back({{"subject", c.subject},
                          {"check", c.check},
                          {"pass", !c.failed()},
                          {"detail", c.detail}});
      }
      all.push_back({{"library", path}, {"checks", checks}, {"failures", report.Failures()}});
      continue;
    }
    for (const CheckLine& c : report.lines) {
      out << (c.failed() ? "FAIL  " : "PASS  ") << c.subject << " / " << c.check << ": " << c.detail
          << '\n';
    }
    out << path << ": " << report.lines.size()
        << (report.lines.size() == 1 ? " check, " : " checks, ") << report.Failures()
        << " failed\n";
  }
  if (line.json) {
    PrintJson(out, all);
  }
  return failed ? kExitFailure : kExitSuccess;
}

}  // namespace addinhost
