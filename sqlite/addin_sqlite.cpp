// addin_sqlite.cpp - a SQLite loadable extension that serves the catalogue
// functions of any add-in to SQL.
//
// Exports sqlite3_addinsqlite_init, which registers on its connection:
//   addin_load(path)  loads an add-in, registers every catalogue function under
//                     its display name and its export name for every argument
//                     count from none to the catalogue's, and returns the
//                     number of functions;
//   addin_catalogue   an eponymous table-valued function listing every function
//                     loaded on the connection, with its help texts.
// Loading the extension again on a connection, or an add-in again, changes
// nothing and answers as the first time.
//
// Values cross the boundary as follows: a NULL argument gives a NULL result,
// without a call, as SQL's own functions do; an argument left out at the end
// is a null argument pointer, which gets the add-in's own missing-argument
// value. A Number parameter takes INTEGER and REAL as they are, TEXT that
// SQLite reads as a number (sqlite3_value_numeric_type: '45000', ' 2.5')
// as that number, and TEXT that is a date YYYY-MM-DD (years 0000 to 65535)
// as its serial; a Text parameter takes TEXT, INTEGER and REAL in SQLite's
// text form, converted from UTF-8 to ISO 8859-1. A Number result is INTEGER
// when whole and within 64 bits, else REAL (NaN is NULL); a Text result is
// TEXT in UTF-8. Anything else is an SQL error that names the function and
// the argument.
//
// Lifetime: each registered function holds a reference to its library, so a
// library stays loaded until the last connection that registered it closes.
// Nothing is shared between connections; a loaded library is only read.
#include <sqlite3ext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "addin/host/arguments.h"
#include "addin/host/call.h"
#include "addin/host/describe.h"
#include "addin/host/invoke.h"
#include "addin/host/kinds.h"
#include "addin/host/library.h"

SQLITE_EXTENSION_INIT1

#if defined(_WIN32)
#define ADDIN_SQLITE_EXPORT __declspec(dllexport)
#else
#define ADDIN_SQLITE_EXPORT __attribute__((visibility("default")))
#endif

namespace {

namespace host = addin::host;
using host::Function;
using host::FunctionDescription;
using host::Library;

// A library loaded on one connection, with its description (ISO 8859-1),
// which addin_catalogue shows in UTF-8.
struct LoadedLibrary {
  std::string key;  // the canonical path: one load per file and connection
  Library library;
  std::vector<FunctionDescription> rows;

  LoadedLibrary(std::string k, const std::string& path) : key(std::move(k)), library(path) {}
};

// What addin_load and addin_catalogue share on one connection. SQLite runs
// one call at a time per connection, so this needs no lock.
struct Connection {
  std::vector<std::shared_ptr<const LoadedLibrary>> libraries;
};

// The user data of one registered SQL function.
struct Registered {
  std::shared_ptr<const LoadedLibrary> library;
  const Function* function = nullptr;
  std::string sqlName;      // as registered, UTF-8, for error messages
  host::PreparedCall call;  // the function's call, resolved at registration
};

// One call's arguments as the add-in reads them: pointers[k] at argument
// k, a Number parameter's value in numbers[k], a Text parameter's ISO 8859-1
// text at texts[offsets[k]], NUL-terminated. One string for all the texts
// keeps a Number call free of allocations; the text pointers are set once
// every text is in it. Arguments left out stay null.
struct CallArguments {
  std::array<const void*, host::kMaxInvokeParams - 1> pointers{};
  std::array<double, host::kMaxInvokeParams - 1> numbers;
  std::array<std::size_t, host::kMaxInvokeParams - 1> offsets;
  std::string texts;
};

std::string ArgumentError(const Registered& r, int k, std::string_view what) {
  return r.sqlName + "(): argument " + std::to_string(k + 1) + " " + std::string(what);
}

// Converts value, argument k, of SQLite type `type` (not NULL) for parameter
// kind `kind` into out; false with `error` set if the value does not fit the
// rules above.
bool ToArgument(const Registered& r, int k, ParamKind kind, int type, sqlite3_value* value,
                CallArguments& out, std::string& error) {
  const auto slot = static_cast<std::size_t>(k);
  if (type == SQLITE_BLOB) {
    error = ArgumentError(r, k,
                          kind == ParamKind_Number ? "is a BLOB; a number or a date expected"
                                                   : "is a BLOB; a text expected");
    return false;
  }
  if (kind == ParamKind_Number) {
    const int numeric = type == SQLITE_TEXT ? sqlite3_value_numeric_type(value) : type;
    if (numeric == SQLITE_INTEGER) {
      out.numbers[slot] = static_cast<double>(sqlite3_value_int64(value));
    } else if (numeric == SQLITE_FLOAT) {
      out.numbers[slot] = sqlite3_value_double(value);
    } else {
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
      const std::string_view view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
      const host::Parsed<double> date = host::ParseDate(view);
      if (!date) {
        error = ArgumentError(r, k, "is neither a number nor a date: " + date.error);
        return false;
      }
      out.numbers[slot] = date.value;
    }
    out.pointers[slot] = &out.numbers[slot];
    return true;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  const std::string_view view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
  const host::Parsed<std::string> latin1 = host::Utf8ToLatin1(view);
  if (!latin1) {
    error = ArgumentError(r, k, latin1.error);
    return false;
  }
  out.offsets[slot] = out.texts.size();
  out.texts += latin1.value;
  out.texts += '\0';
  return true;
}

void SetNumberResult(sqlite3_context* context, double x) {
  // [-2^63, 2^63): the whole numbers an INTEGER holds exactly.
  constexpr double kLimit = 9223372036854775808.0;
  if (std::isfinite(x) && x == std::trunc(x) && x >= -kLimit && x < kLimit) {
    sqlite3_result_int64(context, static_cast<sqlite3_int64>(x));
  } else {
    sqlite3_result_double(context, x);  // NaN becomes NULL
  }
}

// A Text result from SQL keeps its guard page; a Number result needs none,
// and a query calls a Number function a million times. Arguments are
// SQLite's values converted here, never shared.
const host::CallOptions kTextCall{true, false, {}};

// Every registered catalogue function.
void CallFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
  const auto& r = *static_cast<const Registered*>(sqlite3_user_data(context));
  const Function& f = *r.function;
  // NULL in, NULL out, as for SQL's own functions: unknown stays unknown,
  // even where another argument is wrong.
  const auto anyNull = [argc, argv](int from) {
    return std::any_of(argv + from, argv + argc,
                       [](sqlite3_value* v) { return sqlite3_value_type(v) == SQLITE_NULL; });
  };
  try {
    CallArguments args;
    std::string error;
    for (int k = 0; k < argc; ++k) {
      const int type = sqlite3_value_type(argv[k]);
      if (type == SQLITE_NULL) {
        return;
      }
      if (!ToArgument(r, k, f.kinds[static_cast<std::size_t>(k) + 1], type, argv[k], args, error)) {
        if (!anyNull(k + 1)) {
          sqlite3_result_error(context, error.c_str(), -1);
        }
        return;
      }
    }
    for (std::size_t k = 0; !args.texts.empty() && k < static_cast<std::size_t>(argc); ++k) {
      if (host::FindKind(f.kinds[k + 1])->text) {
        args.pointers[k] = args.texts.data() + args.offsets[k];
      }
    }
    const std::span<const void* const> arguments(args.pointers.data(), r.call.arity());
    if (!r.call.textResult()) {
      const std::optional<double> number = r.call.Number(arguments);
      if (!number) {
        throw host::CallError(f.exportName + " " + host::kStoresNoResult);
      }
      SetNumberResult(context, *number);
      return;
    }
    // A Text result keeps its guard page.
    const host::CallResult result = r.call.InPlace(arguments, kTextCall);
    if (!result.text.terminated) {
      throw host::CallError(f.exportName + " " + host::ResultProblem(result));
    }
    const std::string utf8 = host::Latin1ToUtf8(result.text.text);
    sqlite3_result_text64(context, utf8.data(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
  } catch (const std::exception& e) {
    sqlite3_result_error(context, (r.sqlName + "(): " + e.what()).c_str(), -1);
  }
}

void DestroyRegistered(void* p) { delete static_cast<Registered*>(p); }

std::string KindNames(const std::vector<ParamKind>& kinds) {
  std::string s;
  for (const ParamKind k : kinds) {
    s += s.empty() ? "" : ", ";
    s += host::KindName(k);
  }
  return s;
}

// One line "name: description" per argument, UTF-8.
std::string ParameterHelp(const FunctionDescription& f) {
  std::string help;
  for (const host::ParameterDescription& p : f.parameters) {
    help += help.empty() ? "" : "\n";
    help += host::Latin1ToUtf8(p.name) + ": " + host::Latin1ToUtf8(p.description);
  }
  return help;
}

// The same file under any spelling of its path loads once per connection.
std::string CanonicalKey(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  return ec ? path : canonical.string();
}

// Registers f under `name` for every argument count from none to all, so
// that trailing arguments may be left out; an error message, empty on success.
std::string Register(sqlite3* db, const std::shared_ptr<const LoadedLibrary>& loaded,
                     const Function& f, const std::string& name) {
  for (int count = 0; count < static_cast<int>(f.kinds.size()); ++count) {
    auto* r = new Registered{loaded, &f, name, host::PreparedCall(f.entry, f.kinds)};
    // Deterministic: a catalogue function's result depends on its arguments
    // only. On failure SQLite calls DestroyRegistered itself.
    const int rc =
        sqlite3_create_function_v2(db, name.c_str(), count, SQLITE_UTF8 | SQLITE_DETERMINISTIC, r,
                                   CallFunction, nullptr, nullptr, DestroyRegistered);
    if (rc != SQLITE_OK) {
      return loaded->library.path() + ": cannot register " + name + ": " + sqlite3_errmsg(db);
    }
  }
  return {};
}

// addin_load(path): loads, registers, answers the number of functions.
void AddinLoad(sqlite3_context* context, int /*argc*/, sqlite3_value** argv) {
  Connection& connection = **static_cast<std::shared_ptr<Connection>*>(sqlite3_user_data(context));
  sqlite3* db = sqlite3_context_db_handle(context);
  int enabled = 0;
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, -1, &enabled) != SQLITE_OK ||
      enabled == 0) {
    sqlite3_result_error(context,
                         "addin_load: extension loading is disabled on this connection; an "
                         "add-in runs native code, so enable it first "
                         "(SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION or sqlite3_enable_load_extension)",
                         -1);
    return;
  }
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
    sqlite3_result_error(context, "addin_load: the path must be a TEXT", -1);
    return;
  }
  const std::string path(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                         static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
  try {
    const std::string key = CanonicalKey(path);
    for (const auto& loaded : connection.libraries) {
      if (loaded->key == key) {
        sqlite3_result_int64(context, static_cast<sqlite3_int64>(loaded->rows.size()));
        return;
      }
    }
    auto loaded = std::make_shared<LoadedLibrary>(key, path);
    for (const Function& f : loaded->library.functions()) {
      if (f.kinds.size() > host::kMaxInvokeParams) {
        throw host::LoadError(path + ": cannot register " + f.exportName + ": it takes " +
                              std::to_string(f.kinds.size() - 1) + " arguments, at most " +
                              std::to_string(host::kMaxInvokeParams - 1) + " are supported");
      }
    }
    loaded->rows = host::Describe(loaded->library);
    const std::shared_ptr<const LoadedLibrary> shared = loaded;
    for (std::size_t i = 0; i < shared->library.functions().size(); ++i) {
      const Function& f = shared->library.functions()[i];
      const std::string displayName = host::Latin1ToUtf8(f.displayName);
      const std::string exportName = host::Latin1ToUtf8(f.exportName);
      std::string error = Register(db, shared, f, displayName);
      if (error.empty() && sqlite3_stricmp(displayName.c_str(), exportName.c_str()) != 0) {
        error = Register(db, shared, f, exportName);
      }
      if (!error.empty()) {
        sqlite3_result_error(context, ("addin_load: " + error).c_str(), -1);
        return;
      }
    }
    connection.libraries.push_back(shared);
    sqlite3_result_int64(context, static_cast<sqlite3_int64>(shared->rows.size()));
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
  } catch (const std::exception& e) {
    sqlite3_result_error(context, (std::string("addin_load: ") + e.what()).c_str(), -1);
  }
}

// addin_catalogue: one row per loaded function. A cursor works on a copy of
// the list, so an addin_load during the scan changes nothing under it.
enum Column { kLibrary, kIndex, kDisplayName, kExportName, kKinds, kDescription, kParameterHelp };

struct CatalogueTable {
  sqlite3_vtab base{};
  Connection* connection = nullptr;
};

struct CatalogueCursor {
  sqlite3_vtab_cursor base{};
  std::vector<std::shared_ptr<const LoadedLibrary>> libraries;
  std::size_t library = 0;
  std::size_t row = 0;
  sqlite3_int64 rowid = 0;
};

int CatalogueConnect(sqlite3* db, void* aux, int /*argc*/, const char* const* /*argv*/,
                     sqlite3_vtab** vtab, char** /*error*/) {
  const int rc = sqlite3_declare_vtab(
      db,
      "CREATE TABLE x(library TEXT, function_index INTEGER, display_name TEXT, export_name TEXT, "
      "kinds TEXT, description TEXT, parameter_help TEXT)");
  if (rc != SQLITE_OK) {
    return rc;
  }
  auto* table = new (std::nothrow) CatalogueTable;
  if (table == nullptr) {
    return SQLITE_NOMEM;
  }
  table->connection = static_cast<std::shared_ptr<Connection>*>(aux)->get();
  *vtab = &table->base;
  return SQLITE_OK;
}

int CatalogueDisconnect(sqlite3_vtab* vtab) {
  delete reinterpret_cast<CatalogueTable*>(vtab);  // NOLINT: base is the first member
  return SQLITE_OK;
}

int CatalogueBestIndex(sqlite3_vtab* /*vtab*/, sqlite3_index_info* info) {
  info->estimatedCost = 100;
  info->estimatedRows = 100;
  return SQLITE_OK;
}

int CatalogueOpen(sqlite3_vtab* /*vtab*/, sqlite3_vtab_cursor** cursor) {
  auto* c = new (std::nothrow) CatalogueCursor;
  if (c == nullptr) {
    return SQLITE_NOMEM;
  }
  *cursor = &c->base;
  return SQLITE_OK;
}

CatalogueCursor& CursorOf(sqlite3_vtab_cursor* cursor) {
  return *reinterpret_cast<CatalogueCursor*>(cursor);  // NOLINT: base is the first member
}

int CatalogueClose(sqlite3_vtab_cursor* cursor) {
  delete &CursorOf(cursor);
  return SQLITE_OK;
}

// Moves to the next existing row, skipping libraries without functions.
void SkipEmpty(CatalogueCursor& c) {
  while (c.library < c.libraries.size() && c.row >= c.libraries[c.library]->rows.size()) {
    ++c.library;
    c.row = 0;
  }
}

int CatalogueFilter(sqlite3_vtab_cursor* cursor, int /*indexNumber*/, const char* /*indexText*/,
                    int /*argc*/, sqlite3_value** /*argv*/) {
  CatalogueCursor& c = CursorOf(cursor);
  const auto* table = reinterpret_cast<const CatalogueTable*>(cursor->pVtab);  // NOLINT
  try {
    c.libraries = table->connection->libraries;
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
  c.library = 0;
  c.row = 0;
  c.rowid = 1;
  SkipEmpty(c);
  return SQLITE_OK;
}

int CatalogueNext(sqlite3_vtab_cursor* cursor) {
  CatalogueCursor& c = CursorOf(cursor);
  ++c.row;
  ++c.rowid;
  SkipEmpty(c);
  return SQLITE_OK;
}

int CatalogueEof(sqlite3_vtab_cursor* cursor) {
  const CatalogueCursor& c = CursorOf(cursor);
  return c.library >= c.libraries.size() ? 1 : 0;
}

void ResultText(sqlite3_context* context, const std::string& text) {
  sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

int CatalogueColumn(sqlite3_vtab_cursor* cursor, sqlite3_context* context, int column) {
  const CatalogueCursor& c = CursorOf(cursor);
  const LoadedLibrary& loaded = *c.libraries[c.library];
  const FunctionDescription& row = loaded.rows[c.row];
  switch (column) {
    case kLibrary:
      ResultText(context, loaded.library.path());
      break;
    case kIndex:
      sqlite3_result_int(context, static_cast<int>(c.row));
      break;
    case kDisplayName:
      ResultText(context, host::Latin1ToUtf8(row.displayName));
      break;
    case kExportName:
      ResultText(context, host::Latin1ToUtf8(row.exportName));
      break;
    case kKinds:
      ResultText(context, KindNames(row.kinds));
      break;
    case kDescription:
      ResultText(context, host::Latin1ToUtf8(row.description));
      break;
    case kParameterHelp:
      ResultText(context, ParameterHelp(row));
      break;
    default:
      break;
  }
  return SQLITE_OK;
}

int CatalogueRowid(sqlite3_vtab_cursor* cursor, sqlite3_int64* rowid) {
  *rowid = CursorOf(cursor).rowid;
  return SQLITE_OK;
}

// Eponymous only: xCreate null, so no CREATE VIRTUAL TABLE can name it.
const sqlite3_module kCatalogueModule = {
    /* iVersion */ 0,
    /* xCreate */ nullptr,
    /* xConnect */ CatalogueConnect,
    /* xBestIndex */ CatalogueBestIndex,
    /* xDisconnect */ CatalogueDisconnect,
    /* xDestroy */ nullptr,
    /* xOpen */ CatalogueOpen,
    /* xClose */ CatalogueClose,
    /* xFilter */ CatalogueFilter,
    /* xNext */ CatalogueNext,
    /* xEof */ CatalogueEof,
    /* xColumn */ CatalogueColumn,
    /* xRowid */ CatalogueRowid,
    /* xUpdate */ nullptr,
    /* xBegin */ nullptr,
    /* xSync */ nullptr,
    /* xCommit */ nullptr,
    /* xRollback */ nullptr,
    /* xFindFunction */ nullptr,
    /* xRename */ nullptr,
    /* xSavepoint */ nullptr,
    /* xRelease */ nullptr,
    /* xRollbackTo */ nullptr,
    /* xShadowName */ nullptr,
};

// The connection's state lives as long as whichever of addin_load and the
// module SQLite drops last.
void DropConnection(void* p) { delete static_cast<std::shared_ptr<Connection>*>(p); }

// The state of every open connection the extension is loaded on, so that
// loading it again finds its functions in place. Registering them again
// would replace them, which SQLite refuses while a statement runs (as the
// one that calls addin_load does). An entry expires when its connection
// closes and SQLite drops the state.
struct Registry {
  std::mutex mutex;
  std::vector<std::pair<sqlite3*, std::weak_ptr<Connection>>> connections;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// Whether the extension is loaded on db already; forgets closed connections.
bool LoadedOn(sqlite3* db) {
  Registry& registry = TheRegistry();
  const std::lock_guard<std::mutex> lock(registry.mutex);
  auto& all = registry.connections;
  all.erase(
      std::remove_if(all.begin(), all.end(), [](const auto& c) { return c.second.expired(); }),
      all.end());
  return std::any_of(all.begin(), all.end(), [db](const auto& c) { return c.first == db; });
}

void Remember(sqlite3* db, const std::shared_ptr<Connection>& connection) {
  Registry& registry = TheRegistry();
  const std::lock_guard<std::mutex> lock(registry.mutex);
  registry.connections.emplace_back(db, connection);
}

}  // namespace

extern "C" ADDIN_SQLITE_EXPORT int sqlite3_addinsqlite_init(sqlite3* db, char** error,
                                                            const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  std::shared_ptr<Connection>* forLoad = nullptr;
  std::shared_ptr<Connection>* forCatalogue = nullptr;
  try {
    if (LoadedOn(db)) {
      return SQLITE_OK;
    }
    const auto connection = std::make_shared<Connection>();
    forLoad = new std::shared_ptr<Connection>(connection);
    forCatalogue = new std::shared_ptr<Connection>(connection);
    Remember(db, connection);
  } catch (const std::bad_alloc&) {
    delete forLoad;
    delete forCatalogue;
    return SQLITE_NOMEM;
  }
  // Direct only: as load_extension(), no view, trigger or schema may run it.
  // Both calls drop their reference themselves if they fail.
  int rc = sqlite3_create_function_v2(db, "addin_load", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, forLoad,
                                      AddinLoad, nullptr, nullptr, DropConnection);
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_module_v2(db, "addin_catalogue", &kCatalogueModule, forCatalogue,
                                  DropConnection);
  } else {
    DropConnection(forCatalogue);
  }
  if (rc != SQLITE_OK && error != nullptr) {
    *error = sqlite3_mprintf("addin_sqlite: %s", sqlite3_errmsg(db));
  }
  return rc;
}
