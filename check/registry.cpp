// registry.cpp - the one table of checks, and the runner that reads it:
// which checks run, on what, how often and in what order.
#include "addin/check/registry.h"

#include <algorithm>

#include "addin/host/arguments.h"
#include "addin/host/kinds.h"
#include "addin/host/library.h"
#include "probes.h"
#include "rows.h"

namespace addin::check {

namespace {

using host::CatalogueRow;
using Stage = Check::Stage;

// The judges on the context's findings.
CheckLines EntryPoints(const CheckContext& c) { return CheckEntryPoints(c.catalogue.reading); }
// Adapters from the context to the judges; those reading *c.row run only where a row is set, in
// the kEach stage.
CheckLines Count(const CheckContext& c) { return CheckCount(c.catalogue.reading); }
CheckLines CallingOrder(const CheckContext& c) { return CheckCallingOrder(c.catalogue); }
CheckLines Names(const CheckContext& c) { return CheckNames(c.subject, *c.row); }
CheckLines Kinds(const CheckContext& c) { return CheckKinds(c.subject, *c.row); }
CheckLines Export(const CheckContext& c) { return CheckExport(c.subject, *c.row); }
CheckLines OutOfRangeRows(const CheckContext& c) {
  return CheckOutOfRangeRows(c.catalogue.reading.count, c.catalogue.outOfRange);
}

// Runs the descriptions probe for one function in a child and turns its outcome into a value or a
// failure within the time limit.
Isolated<std::vector<DescriptionFinding>> Descriptions(const CheckContext& c,
                                                       std::uint16_t function) {
  return isolation::ResultOf<std::vector<DescriptionFinding>>(
      Probe(c, kDescriptionsProbe, {{"function", function}}), c.isolation.timeLimit);
}
CheckLines FunctionDescriptions(const CheckContext& c) {
  // An implausible paramCount returns no lines at all, neither pass nor fail, since the kinds
  // check already reports it.
  if (c.row->paramCount < 1 || c.row->paramCount > host::kMaxParams) {
    return {};  // kinds names the fault
  }
  return CheckDescriptions(c.subject, c.row->paramCount, Descriptions(c, c.row->index));
}
CheckLines OutOfRangeDescriptions(const CheckContext& c) {
  const std::uint16_t count = c.catalogue.reading.count;
  // Asks for function index count, the first past the end, whose probe then reads parameters 0, 1
  // and 65535.
  return CheckOutOfRangeDescriptions(count, Descriptions(c, count));
}

// A spreadsheet finds a function by its display name in any letter case, so
// of two names equal but for case it only ever calls the first.
CheckLines UniqueDisplayNames(const CheckContext& c) {
  // Compares every pair once and fails on the first pair found: display names "SUM" at 0 and "sum"
  // at 3 give "functions 0 and 3 are both \"sum\"".
  const std::vector<CatalogueRow>& rows = c.catalogue.reading.rows;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = i + 1; j < rows.size(); ++j) {
      // A row with an empty display name is never the first of a pair, so empty names do not fail
      // this check against each other.
      if (!rows[i].displayName.text.empty() &&
          host::EqualsIgnoringCase(rows[i].displayName.text, rows[j].displayName.text)) {
        return {{"display names", "unique names", CheckLine::Verdict::kFail,
                 "functions " + std::to_string(i) + " and " + std::to_string(j) + " are both \"" +
                     host::Latin1ToUtf8(rows[j].displayName.text) +
                     "\" ignoring case; a spreadsheet only ever calls the first"}};
      }
    }
  }
  return {{"display names", "unique names", CheckLine::Verdict::kPass,
           std::to_string(rows.size()) + " names, no two equal ignoring case"}};
}

// The load failure, when the catalogue probe itself failed (RunCatalogueChecks).
CheckLines Catalogue(const CheckContext& /*context*/) { return {}; }

// clang-format off
constexpr Check kChecks[] = {
    {"catalogue", "the catalogue can be read at all", Stage::kLibrary, Catalogue, true},
    {"entry points", "the three catalogue entry points are exported", Stage::kLibrary,
     EntryPoints, true},
    {"GetFunctionCount", "the count is plausible", Stage::kLibrary, Count, true},
    {"counting again", "a second GetFunctionCount gives the same count and rows",
     Stage::kLibrary, CallingOrder},
    {"names", "export and display names: NUL-terminated ISO 8859-1, not empty", Stage::kEach,
     Names},
    {"kinds", "a plausible paramCount, known kinds, none written beyond", Stage::kEach,
     Kinds},
    {"export", "the listed export resolves", Stage::kEach, Export},
    {"descriptions", "every parameter described; indices out of range empty",
     Stage::kEach, FunctionDescriptions, false, OutOfRangeDescriptions},
    {"null arguments", "a call with every argument null returns a result", Stage::kEach,
     NullArguments},
    {"hostile numbers", "NaN, infinities, extremes, subnormals in every Number",
     Stage::kEach, HostileNumbers},
    {"texts", "empty, German and 1000-byte texts in every Text argument", Stage::kEach,
     HostileTexts},
    {"calls", "notes a function with more arguments than this host passes", Stage::kEach,
     TooManyArguments},
    {"GetFunctionData", "indices out of range give empty rows", Stage::kAfter, OutOfRangeRows},
    {"unique names", "no two display names are equal ignoring case", Stage::kAfter,
     UniqueDisplayNames},
    {"fuzzing", "every call on a seeded sample returns and stores a result", Stage::kSampled,
     Fuzzing},
    {"determinism", "each call gives the same bits twice, in two processes", Stage::kSampled,
     Determinism},
    {"thread safety", "4 threads calling at once get what one thread gets", Stage::kSampled,
     ThreadSafety},
};
// clang-format on

bool Selected(const CheckOptions& options, std::string_view check) {
  // With no select function every check counts as selected.
  return !options.select || options.select(std::string(check));
}

std::string Subject(const CatalogueRow& row) {
  const std::string display = host::Latin1ToUtf8(row.displayName.text);
  // A row without a display name is shown as "function N", N being its index.
  return display.empty() ? "function " + std::to_string(row.index) : display;
}

using Add = std::function<void(const CheckLine&)>;

// Runs the rows of one stage; false if a gate failed.
bool RunStage(Stage stage, const CheckContext& context, const Add& add, bool after = false) {
  // A pass with after set uses each row's after function instead of run, so only rows with one
  // take part.
  for (const Check& check : kChecks) {
    const CheckFunction run = after ? check.after : check.run;
    if (check.stage != stage || run == nullptr) {
      continue;
    }
    const bool selected = Selected(context.options, check.name);
    // An unselected gate still runs, so its failure stops the stage even when it was not asked
    // for; its lines show only if kept.
    if (!selected && !check.gate) {
      continue;
    }
    const CheckLines lines = run(context);
    const bool failed = std::any_of(lines.begin(), lines.end(), [](auto& l) { return l.failed(); });
    for (const CheckLine& l : lines) {
      // A failing "load" line is always added, even when the line filter would drop it.
      if (Kept(context.options, l.subject, check.name) || (l.failed() && l.subject == "load")) {
        add(l);
      }
    }
    // The gate's own lines are already added before the stage stops here.
    if (check.gate && failed) {
      return false;
    }
  }
  return true;
}

// The catalogue's checks, in registry order.
void RunCatalogueChecks(const CheckContext& library, const Add& add) {
  // A failed library gate ends the whole catalogue block: no per-function, after or after-pass
  // checks run.
  if (!RunStage(Stage::kLibrary, library, add)) {
    return;
  }
  // Each row gets its own copy of the context with row and subject set.
  for (const CatalogueRow& row : library.catalogue.reading.rows) {
    CheckContext each = library;
    each.row = &row;
    each.subject = Subject(row);
    RunStage(Stage::kEach, each, add);
  }
  // Library context again, so row is null here; the after pass of kEach runs once for the whole
  // library, not per row.
  RunStage(Stage::kAfter, library, add);
  RunStage(Stage::kEach, library, add, true);
}

// sampled true asks about the sampled checks, false about all the others.
bool AnySelected(const CheckOptions& options, bool sampled) {
  return std::any_of(std::begin(kChecks), std::end(kChecks), [&](const Check& c) {
    return (c.stage == Stage::kSampled) == sampled && Selected(options, c.name);
  });
}

// One place in the order of a run: the catalogue's block (row null) or the
// sampled checks of one function (check set).
struct Unit {
  const CatalogueRow* row = nullptr;
  const Check* check = nullptr;
  std::uint32_t repeat = 0;
};

// Per repeat (at least one): a catalogue block if any unsampled check is selected, then one unit
// per row and selected sampled check; 2 repeats, 3 rows and 2 sampled checks give 2 * (1 + 6) = 14
// units.
std::vector<Unit> Units(const std::vector<CatalogueRow>& rows, const CheckOptions& options) {
  std::vector<Unit> units;
  for (std::uint32_t r = 0; r < std::max(options.repeat, 1U); ++r) {
    if (AnySelected(options, false)) {
      units.push_back({nullptr, nullptr, r});
    }
    for (const CatalogueRow& row : rows) {
      for (const Check& check : kChecks) {
        if (check.stage == Stage::kSampled && Selected(options, check.name)) {
          units.push_back({&row, &check, r});
        }
      }
    }
  }
  // Only with more than one repeat is the order shuffled, backwards swap by swap with Below(i) in
  // [0, i), so one seed always gives one order; a single run keeps registry order.
  if (options.repeat > 1) {
    SampleRandom order(options.seed);
    for (std::size_t i = units.size(); i > 1; --i) {
      std::swap(units[i - 1], units[order.Below(i)]);
    }
  }
  return units;
}

}  // namespace

std::span<const Check> Registry() { return kChecks; }

std::vector<std::string> RegisteredNames() {
  std::vector<std::string> names;
  for (const Check& c : kChecks) {
    names.emplace_back(c.name);
  }
  return names;
}

isolation::Outcome Probe(const CheckContext& context, const char* request,
                         const nlohmann::json& payload) {
  return Probe(context, request, payload, context.isolation.timeLimit);
}

isolation::Outcome Probe(const CheckContext& context, const char* request,
                         const nlohmann::json& payload, std::chrono::milliseconds limit) {
  // The function-local static calls RegisterRequests once, on the first probe, so the handler
  // table is filled before any child is run.
  static const bool registered = (RegisterRequests(), true);  // a fork serves what we know
  (void)registered;
  // A copy, so the changed time limit applies to this probe only.
  Isolation isolation = context.isolation;
  isolation.timeLimit = limit;
  return isolation::Run({request, context.path, payload}, isolation);
}

// A line is kept when its check is selected and, if a line filter is set, the filter accepts
// subject and check.
bool Kept(const CheckOptions& options, const std::string& subject, std::string_view check) {
  return Selected(options, check) &&
         (!options.selectLine || options.selectLine(subject, std::string(check)));
}

// Callable only when the kinds judge passes (its single line) and the export resolved.
bool Callable(const CheckContext& context) {
  return !CheckKinds(context.subject, *context.row)[0].failed() && context.row->resolved;
}

CheckReport RunChecks(const std::string& path, const Isolation& isolation,
                      const CheckOptions& options, const Add& onLine) {
  CheckReport report{path, {}};
  const Add add = [&](const CheckLine& l) {
    report.lines.push_back(l);
    if (onLine) {
      onLine(l);
    }
  };
  // Before the catalogue is read there are no findings, so the first probe gets an empty static
  // set and no row.
  static const CatalogueFindings none;
  const CheckContext start{path, isolation, options, none, nullptr, {}, 0, nullptr};
  const Isolated<CatalogueFindings> catalogue = isolation::ResultOf<CatalogueFindings>(
      Probe(start, kCatalogueProbe, nlohmann::json::object()), isolation.timeLimit);
  // A failed catalogue probe yields one load line and ends the report.
  if (!catalogue) {
    add({"load", "catalogue", CheckLine::Verdict::kFail, catalogue.failure});
    return report;
  }
  const host::CatalogueReading& reading = catalogue.value->reading;
  const bool usable = reading.missing.empty() && reading.count <= host::kMaxFunctions;
  // An unusable catalogue with no catalogue check selected gets one load line; otherwise the units
  // are built from no rows, so only the catalogue block runs and its gates report why.
  if (!usable && !AnySelected(options, false)) {
    add({"load", "catalogue", CheckLine::Verdict::kFail,
         "the catalogue is unusable (see the catalogue's checks)"});
    return report;
  }
  // Keyed by row and repeat, so the sampled checks of one function in one repeat share one map of
  // outcomes by name for the whole run.
  std::map<std::pair<const CatalogueRow*, std::uint32_t>, std::map<std::string, isolation::Outcome>>
      probes;
  static const std::vector<CatalogueRow> noRows;
  for (const Unit& unit : Units(usable ? reading.rows : noRows, options)) {
    CheckContext c{path, isolation, options, *catalogue.value, unit.row, {}, unit.repeat, nullptr};
    if (unit.row == nullptr) {
      RunCatalogueChecks(c, add);
      continue;
    }
    c.subject = Subject(*unit.row);
    // Filtered before running, so a dropped line costs no probe.
    if (!Kept(options, c.subject, unit.check->name)) {
      continue;
    }
    c.probes = &probes[{unit.row, unit.repeat}];
    for (const CheckLine& l : unit.check->run(c)) {
      add(l);
    }
  }
  return report;
}

// Selects every check except the sampled ones, so a plain library check runs the catalogue checks
// alone.
CheckReport CheckLibrary(const std::string& path, const Isolation& isolation, const Add& onLine) {
  CheckOptions options;
  options.select = [](const std::string& check) {
    return std::none_of(std::begin(kChecks), std::end(kChecks), [&](const Check& c) {
      return c.stage == Stage::kSampled && c.name == check;
    });
  };
  return RunChecks(path, isolation, options, onLine);
}

}  // namespace addin::check
