// The SQLite extension through SQLite's C API: every chronal function on
// 100,000 fixed-seed rows against calls through the host library, Rot13 on
// every ISO 8859-1 character, the value rules and their errors, the two
// security refusals, the catalogue table, and two connections on two threads.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "addin/host/arguments.h"
#include "addin/host/kinds.h"
#include "addin/host/library.h"
#include "tests/support/elf.h"
#include "tests/support/rot13_reference.h"

namespace {

using addin::host::Argument;

// One in-memory database with the extension loaded, as an application would.
class Database {
 public:
  // SQLite's C-API loader needs extension loading switched on first. addin_load reads the same
  // flag from SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, so every Database accepts addin_load unless a
  // test switches the flag off. The flag does not enable SQL's load_extension().
  Database() {
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
    char* error = nullptr;
    // With no entry point named, SQLite derives one from the file name. The built file's name must
    // therefore lead to sqlite3_addinsqlite_init, the only symbol the extension exports.
    if (sqlite3_load_extension(db_, ADDIN_SQLITE_EXTENSION, nullptr, &error) != SQLITE_OK) {
      // SQLite may leave the message null, so "?" stands in for it.
      const std::string message = error != nullptr ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error("cannot load the extension: " + message);
    }
  }
  // Closing the connection makes SQLite drop the registered functions and the module.
  // TwoConnectionsOnTwoThreads relies on that drop to unload an add-in.
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // The raw handle lets tests call the C API directly; Database keeps ownership and closes it.
  sqlite3* get() const { return db_; }

  // Runs sql; the error message, or nothing.
  std::optional<std::string> Error(const std::string& sql) const {
    // sqlite3_exec runs every statement in sql in turn. A user function's sqlite3_result_error
    // text comes back here unchanged, so tests can compare whole messages.
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return {};
    std::string message = error != nullptr ? error : "?";
    sqlite3_free(error);
    return message;
  }

  void Exec(const std::string& sql) const {
    // The failing SQL is put in front of the message, so a broken setup statement names itself.
    if (auto error = Error(sql)) throw std::runtime_error(sql + ": " + *error);
  }

  // The first column of the first row as "type:text" ("integer:7",
  // "null:"), or "error: <message>".
  std::string Value(const std::string& sql, const std::string& bound = {}) const {
    // Only ?1 is ever bound. An empty `bound` leaves it unbound, which is NULL: Value("SELECT
    // Rot13(?)", "") gives "null:", not "text:".
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      return "error: " + std::string(sqlite3_errmsg(db_));
    }
    if (!bound.empty()) {
      sqlite3_bind_text(stmt, 1, bound.data(), static_cast<int>(bound.size()), SQLITE_TRANSIENT);
    }
    std::string out;
    // Only the first row is read. Any step result other than a row is reported as an error with
    // the connection's current message.
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      // These are indexed by sqlite3_column_type: INTEGER 1, FLOAT 2, TEXT 3, BLOB 4, NULL 5.
      // Index 0 is never produced.
      static const char* const kTypes[] = {"?", "integer", "real", "text", "blob", "null"};
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      // The length comes from sqlite3_column_bytes, so embedded NUL bytes survive. A NULL column
      // has null text and becomes "null:".
      out = std::string(kTypes[sqlite3_column_type(stmt, 0)]) + ":" +
            std::string(text != nullptr ? text : "",
                        static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
    } else {
      out = "error: " + std::string(sqlite3_errmsg(db_));
    }
    sqlite3_finalize(stmt);
    return out;
  }

  void LoadAddins() const {
    // Both add-ins load in one statement through Exec, so a failed load throws. The macro paths
    // are spliced into SQL literals and so must hold no quote.
    Exec(std::string("SELECT addin_load('") + CHRONAL_LIBRARY + "'), addin_load('" +
         HALFTURN_LIBRARY + "')");
  }

 private:
  sqlite3* db_ = nullptr;
};

// A Number argument as it goes into SQL and as the host passes it.
struct Cell {
  // sql is what gets bound into the table. host is the same value as the host library receives it:
  // monostate on both sides for NULL, and a double for everything else.
  std::variant<std::monostate, std::int64_t, double, std::string> sql;
  Argument host;
};

// INTEGER, REAL, TEXT (read up to its NUL) or NULL, chosen by which alternative the cell holds.
void Bind(sqlite3_stmt* stmt, int index, const Cell& cell) {
  if (const auto* i = std::get_if<std::int64_t>(&cell.sql)) {
    sqlite3_bind_int64(stmt, index, *i);
  } else if (const auto* d = std::get_if<double>(&cell.sql)) {
    sqlite3_bind_double(stmt, index, *d);
  } else if (const auto* s = std::get_if<std::string>(&cell.sql)) {
    sqlite3_bind_text(stmt, index, s->c_str(), -1, SQLITE_TRANSIENT);
  } else {
    sqlite3_bind_null(stmt, index);
  }
}

// Serials of 0000-01-01 to 9999-12-31, as REAL with a fraction, as INTEGER,
// as TEXT dates and as NULL.
std::vector<Cell> RandomCells(std::mt19937_64& random, std::size_t n, sqlite3* db) {
  std::uniform_real_distribution<double> serial(-693593.0, 2958466.0);
  // Out of each 20 draws: 0 gives NULL (1 in 20), 1 to 4 INTEGER (4 in 20), 5 to 7 TEXT date (3 in
  // 20) and 8 to 19 REAL with a fraction (12 in 20).
  std::uniform_int_distribution<int> shape(0, 19);
  sqlite3_stmt* toText = nullptr;
  // date() takes a number as a Julian day, so the serial is shifted by a constant before it is
  // formatted as YYYY-MM-DD.
  sqlite3_prepare_v2(db, "SELECT date(?1 + 2415018.5)", -1, &toText, nullptr);
  std::vector<Cell> cells;
  cells.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double s = serial(random);
    const int k = shape(random);
    if (k == 0) {
      cells.push_back({std::monostate{}, std::monostate{}});
    } else if (k <= 4) {
      // floor, not truncation: a serial of -1.5 becomes -2. The host is handed the same whole
      // number as a double.
      const auto whole = static_cast<std::int64_t>(std::floor(s));
      cells.push_back({whole, static_cast<double>(whole)});
    } else if (k <= 7) {
      // The host side gets ParseDate's reading of the text SQLite printed, not the drawn serial. A
      // date that ParseDate rejects throws at once, so the calendars of SQLite and the host must
      // agree over the whole range.
      sqlite3_bind_int64(toText, 1, static_cast<std::int64_t>(std::floor(s)));
      sqlite3_step(toText);
      const std::string text = reinterpret_cast<const char*>(sqlite3_column_text(toText, 0));
      // The reset lets the statement run again with the next binding.
      sqlite3_reset(toText);
      const addin::host::Parsed<double> parsed = addin::host::ParseDate(text);
      if (!parsed) throw std::logic_error(text + ": " + parsed.error);
      cells.push_back({text, parsed.value});
    } else {
      cells.push_back({s, s});
    }
  }
  sqlite3_finalize(toText);
  return cells;
}

// What SQL must show for a Number result x.
std::string Expected(double x) {
  if (std::isnan(x)) return "null:";
  // SetNumberResult passes NaN to sqlite3_result_double, which yields NULL. 9.2e18 lies below
  // 2^63, so whole values up to it must come back INTEGER. Anything else maps to the bare "real",
  // which no "real:<text>" column equals, so such a result counts as a mismatch.
  if (x == std::trunc(x) && std::fabs(x) < 9.2e18) {
    return "integer:" + std::to_string(static_cast<std::int64_t>(x));
  }
  return "real";
}

TEST(AddinSqlite, EveryChronalFunctionOnRandomRowsAgreesWithTheHost) {
  constexpr std::size_t kRows = 100'000;
  const Database db;
  db.LoadAddins();
  // A fixed seed makes the 100,000 rows the same on every run. a and b are drawn one after the
  // other from this one generator.
  std::mt19937_64 random(20260101);
  const std::vector<Cell> a = RandomCells(random, kRows, db.get());
  const std::vector<Cell> b = RandomCells(random, kRows, db.get());
  db.Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, a, b)");
  // One transaction for all inserts, so they are committed once rather than row by row.
  db.Exec("BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db.get(), "INSERT INTO t VALUES(?, ?, ?)", -1, &insert, nullptr);
  for (std::size_t i = 0; i < kRows; ++i) {
    sqlite3_bind_int64(insert, 1, static_cast<std::int64_t>(i));
    Bind(insert, 2, a[i]);
    Bind(insert, 3, b[i]);
    ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  db.Exec("COMMIT");

  const addin::host::Library chronal(CHRONAL_LIBRARY);
  for (const addin::host::Function& f : chronal.functions()) {
    // kinds holds the result kind first, then the parameters. Four entries means (a, b, mode).
    // Every other chronal function is called with a alone.
    const bool difference = f.kinds.size() == 4;
    for (const int mode : difference ? std::vector<int>{0, 1} : std::vector<int>{0}) {
      // Display name for one mode, export name for the other: both are registered.
      const std::string name = mode == 0 ? f.displayName : f.exportName;
      // ORDER BY id returns the rows in the order of a and b, so row i pairs with a[i] and b[i].
      const std::string sql =
          difference ? "SELECT " + name + "(a, b, " + std::to_string(mode) + ") FROM t ORDER BY id"
                     : "SELECT " + name + "(a) FROM t ORDER BY id";
      SCOPED_TRACE(sql);
      sqlite3_stmt* stmt = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
      // Every disagreement is counted, but only the first five are reported, so one broken
      // function does not flood the output.
      std::size_t mismatches = 0;
      for (std::size_t i = 0; i < kRows; ++i) {
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW) << sqlite3_errmsg(db.get());
        const std::vector<Argument> args =
            difference ? std::vector<Argument>{a[i].host, b[i].host, static_cast<double>(mode)}
                       : std::vector<Argument>{a[i].host};
        // A NULL argument gives NULL, as NaN shows in Expected.
        const bool null = std::any_of(args.begin(), args.end(), [](const Argument& x) {
          return std::holds_alternative<std::monostate>(x);
        });
        // NULL is never sent to the host, because CallFunction answers NULL without calling. NaN
        // makes Expected give "null:".
        const double want = null ? std::nan("") : std::get<double>(chronal.call(f, args));
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        static const char* const kTypes[] = {"?", "integer", "real", "text", "blob", "null"};
        const std::string got =
            std::string(kTypes[sqlite3_column_type(stmt, 0)]) + ":" + (text != nullptr ? text : "");
        if (got != Expected(want) && ++mismatches <= 5) {
          ADD_FAILURE() << "row " << i << ": SQL " << got << ", host " << want;
        }
      }
      // After exactly kRows rows the statement must be done.
      EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
      sqlite3_finalize(stmt);
      EXPECT_EQ(mismatches, 0U);
    }
  }
}

// UTF-8 of one ISO 8859-1 byte, written out: U+0080..U+00FF take two bytes.
std::string Utf8Of(unsigned char c) {
  // For example, 0xE9 gives 0xC0|(0xE9>>6) = 0xC3 and 0x80|(0xE9&0x3F) = 0xA9, so the output is C3
  // A9.
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  return {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
}

TEST(AddinSqlite, Rot13OnEveryIso88591Character) {
  const Database db;
  db.LoadAddins();
  std::string all;
  std::string allRotated;
  // The loop starts at 1 because the conversion to ISO 8859-1 accepts U+0001 to U+00FF only.
  for (int c = 1; c <= 0xFF; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    const std::string in = Utf8Of(byte);
    const std::string want =
        Utf8Of(static_cast<unsigned char>(testing_support::Rot13Table()[byte]));
    EXPECT_EQ(db.Value("SELECT Rot13(?)", in), "text:" + want) << "U+" << std::hex << c;
    all += in;
    allRotated += want;
  }
  // Longer than the smallest result buffer: the buffer grows with the text.
  EXPECT_EQ(db.Value("SELECT Rot13(?)", all + all), "text:" + allRotated + allRotated);
  // Rot13 applied twice is the identity, so this checks both conversions in a round trip over
  // every character.
  EXPECT_EQ(db.Value("SELECT Rot13(Rot13(?))", all), "text:" + all);
}

TEST(AddinSqlite, ValueRules) {
  const Database db;
  db.LoadAddins();
  db.Exec(std::string("SELECT addin_load('") + FIXTURE_GOOD + "')");
  db.Exec(std::string("SELECT addin_load('") + FIXTURE_MIXED + "')");
  const addin::host::Library chronal(CHRONAL_LIBRARY);
  const addin::host::Function& monate = *chronal.find("Monate");
  // All three arguments are left out on the host side. SQL Monate() with no arguments must give
  // the same value, because missing trailing arguments arrive as null pointers.
  const double nullMonths = std::get<double>(chronal.call(monate, {{}, {}, {}}));
  // The third argument is left out here, just as SQL Monate called with two arguments leaves it
  // out.
  const double missingArt = std::get<double>(chronal.call(monate, {36556.0, 36586.0, {}}));
  // In the first NULL-wins case ToArgument fails on the BLOB, then anyNull finds the later NULL,
  // so no error is set. In the second case the loop meets the NULL first and returns before
  // reading the BLOB.
  struct Case {
    const char* sql;
    std::string want;
  } const cases[] = {
      {"SELECT Monate('2000-01-31', '2000-02-29', 0)", "integer:0"},
      {"SELECT Monate('2000-01-31', '2000-02-29', 1)", "integer:1"},
      {"SELECT monate(36556, 36585.75, 1)", "integer:1"},  // names ignore case
      {"SELECT VyDate_GetDiffYears('1999-06-15', '2001-06-14', 0)", "integer:1"},
      {"SELECT Jahre('1999-06-15', '2001-06-14', 1.7)", "integer:2"},
      // NULL in, NULL out; an argument left out gets the add-in's own value.
      {"SELECT Monate(NULL, NULL, NULL)", "null:"},
      {"SELECT Monate('2000-01-01', NULL, 0)", "null:"},
      {"SELECT TageImMonat(NULL)", "null:"},
      {"SELECT Monate()", Expected(nullMonths)},
      {"SELECT Monate('2000-01-31', '2000-03-01')", Expected(missingArt)},
      {"SELECT Monate('2000-01-31', '2000-03-01', NULL)", "null:"},
      // NULL wins over an argument in error, wherever it stands.
      {"SELECT Monate(x'00', NULL, 0)", "null:"},
      {"SELECT Monate(NULL, x'00', 0)", "null:"},
      // Text and Number parameters side by side each get their own value.
      {"SELECT Verbinden('ab', 3, 'cd')", "text:ab   cd"},
      {"SELECT Verbinden('Grüße', '2', 7)", "text:Grüße  7"},
      {"SELECT Finden('Grüße aus Köln', 'Köln', 1)", "integer:11"},
      {"SELECT Finden('abcabc', 'bc', '2000-01-01')", "integer:0"},
      {"SELECT Finden('abcabc', 'bc')", "integer:2"},
      {"SELECT Sieben(1, 2, 3, 4, 5, 6, 7)", "integer:28"},  // the most arguments
      // Text that SQLite reads as a number is that number; dates stay dates.
      {"SELECT TageImMonat('45000')", "integer:31"},
      {"SELECT TageImMonat(' 45000 ')", "integer:31"},
      {"SELECT TageImMonat('36557.75')", "integer:29"},
      {"SELECT TageImMonat('3.6557e4')", "integer:29"},
      {"SELECT Monate('36556', '2000-02-29', '1')", "integer:1"},
      {"SELECT TageImMonat('2000-02-01')", "integer:29"},
      {"SELECT TageImJahr(36526.9)", "integer:366"},
      {"SELECT WochenImJahr('2020-06-01')", "integer:53"},
      {"SELECT TageImMonat('0004-02-01')", "integer:29"},
      {"SELECT TageImMonat('9999-12-31')", "integer:31"},
      // Five-digit years: 12000 is a leap year, 65535 is not.
      {"SELECT IstSchaltJahr('12000-02-29')", "integer:1"},
      {"SELECT TageImMonat('65535-02-01')", "integer:28"},
      {"SELECT Wochen('10000-01-01', '10000-01-08', 0)", "integer:1"},
      {"SELECT Rot13('Grüße 2000')", "text:Teüßr 2000"},
      {"SELECT Rot13(NULL)", "null:"},
      {"SELECT Rot13()", "text:"},
      {"SELECT Rot13('')", "text:"},
      {"SELECT Rot13(42)", "text:42"},
      {"SELECT Rot13(2.5)", "text:2.5"},
      {"SELECT typeof(Rot13('x'))", "text:text"},
      // A whole Number is an INTEGER where int64 holds it exactly, [-2^63, 2^63),
      // else a REAL: 2^63 - 1024 is the largest double below 2^63.
      {"SELECT Summe(4611686018427387904, 4611686018427387904)", "real:9.22337203685478e+18"},
      {"SELECT Summe(4611686018427387904, 4611686018427387904) = 9223372036854775808.0",
       "integer:1"},
      {"SELECT Summe(9223372036854774784, 0)", "integer:9223372036854774784"},
      {"SELECT Summe(-4611686018427387904, -4611686018427387904)", "integer:-9223372036854775808"},
  };
  for (const Case& c : cases) {
    // Summe of 2^62 twice gives 2^63, which fails x < kLimit in SetNumberResult and comes back
    // REAL. Twice -2^62 gives -2^63, which passes x >= -kLimit and comes back INTEGER.
    EXPECT_EQ(db.Value(c.sql), c.want) << c.sql;
  }
}

TEST(AddinSqlite, ErrorsNameTheFunctionAndTheArgument) {
  const Database db;
  db.LoadAddins();
  db.Exec(std::string("SELECT addin_load('") + FIXTURE_MIXED + "')");
  struct Case {
    std::string sql;
    std::string want;  // the whole message
  } const cases[] = {
      {"SELECT Monate('2000-02-30', 0, 0)",
       "Monate(): argument 1 is neither a number nor a date: \"2000-02-30\" is not a date: day 30 "
       "(01 to 29 expected in that month)"},
      {"SELECT Monate(0, '2000-13-01', 0)",
       "Monate(): argument 2 is neither a number nor a date: \"2000-13-01\" is not a date: month "
       "13 (01 to 12 expected)"},
      {"SELECT VyDate_GetDiffMonths(0, 0, '1,5')",
       "VyDate_GetDiffMonths(): argument 3 is neither a number nor a date: \"1,5\" is not a date "
       "YYYY-MM-DD (years 0000 to 65535, for example 2000-01-31)"},
      {"SELECT TageImJahr('65536-01-01')",
       "TageImJahr(): argument 1 is neither a number nor a date: \"65536-01-01\" is not a date: "
       "year 65536 (0000 to 65535 expected)"},
      {"SELECT TageImJahr('12000-02-30')",
       "TageImJahr(): argument 1 is neither a number nor a date: \"12000-02-30\" is not a date: "
       "day 30 (01 to 29 expected in that month)"},
      {"SELECT TageImJahr(x'00')",
       "TageImJahr(): argument 1 is a BLOB; a number or a date expected"},
      {"SELECT Rot13(x'41')", "Rot13(): argument 1 is a BLOB; a text expected"},
      {"SELECT Finden('a', x'41', 1)", "Finden(): argument 2 is a BLOB; a text expected"},
      {"SELECT Rot13('€')",
       "Rot13(): argument 1 holds \"€\" (U+20AC), which ISO 8859-1 cannot hold (only U+0001 to "
       "U+00FF)"},
      {"SELECT Rot13(CAST(x'41ff' AS TEXT))", "Rot13(): argument 1 not valid UTF-8 (byte 2)"},
      {"SELECT TageImMonat('45000x')",
       "TageImMonat(): argument 1 is neither a number nor a date: \"45000x\" is not a date "
       "YYYY-MM-DD (years 0000 to 65535, for example 2000-01-31)"},
      {"SELECT Monate(1, 2, 3, 4)", "wrong number of arguments to function Monate()"},
      {"SELECT Rot13('a', 'b')", "wrong number of arguments to function Rot13()"},
      {"SELECT addin_load(NULL)", "addin_load: the path must be a TEXT"},
      {"SELECT addin_load('no/such/addin.so')",
       "addin_load: no/such/addin.so: cannot load: no/such/addin.so: cannot open shared object "
       "file: No such file or directory"},
      {std::string("SELECT addin_load('") + ADDIN_SQLITE_EXTENSION + "')",
       std::string("addin_load: ") + ADDIN_SQLITE_EXTENSION +
           ": not an add-in: catalogue entry point GetFunctionCount is missing"},
  };
  for (const Case& c : cases) {
    // value_or turns an unexpected success into the text "no error", so the mismatch reads
    // plainly.
    EXPECT_EQ(db.Error(c.sql).value_or("no error"), c.want) << c.sql;
  }
}

TEST(AddinSqlite, LoadingTwiceRegistersOnceAndCountsTheFunctions) {
  const Database db;
  // The second load finds the canonical key already present and answers from its rows without
  // registering again.
  EXPECT_EQ(db.Value(std::string("SELECT addin_load('") + CHRONAL_LIBRARY + "')"), "integer:7");
  EXPECT_EQ(db.Value(std::string("SELECT addin_load('") + CHRONAL_LIBRARY + "')"), "integer:7");
  EXPECT_EQ(db.Value(std::string("SELECT addin_load('") + HALFTURN_LIBRARY + "')"), "integer:1");
  // Chronal's 7 rows plus halfturn's 1 give 8.
  EXPECT_EQ(db.Value("SELECT count(*) FROM addin_catalogue"), "integer:8");

  // The same file under other spellings: through "." and through a symbolic link.
  const std::filesystem::path chronal(CHRONAL_LIBRARY);
  const std::filesystem::path link =
      std::filesystem::temp_directory_path() /
      ("addin_sqlite_test_" + std::to_string(std::random_device{}()) + ".so");
  std::filesystem::create_symlink(chronal, link);
  for (const std::filesystem::path& other :
       {chronal.parent_path() / "." / chronal.filename(), link}) {
    SCOPED_TRACE(other.string());
    // CanonicalKey resolves both "." and the link to chronal's key, so no new library is added.
    EXPECT_EQ(db.Value("SELECT addin_load(?)", other.string()), "integer:7");
  }
  // The link goes before the count, which shows the count does not depend on the spelling of the
  // path.
  std::filesystem::remove(link);
  EXPECT_EQ(db.Value("SELECT count(*) FROM addin_catalogue"), "integer:8");
}

TEST(AddinSqlite, LoadingTheExtensionAgainKeepsEverything) {
  const Database db;
  db.LoadAddins();
  // The db_config flag set in Database covers only the C API. This call also enables SQL's
  // load_extension(), which is used below.
  sqlite3_enable_load_extension(db.get(), 1);  // for SQL's load_extension() too
  for (int again = 0; again < 2; ++again) {
    char* error = nullptr;
    // LoadedOn finds this connection in the registry, so init returns SQLITE_OK without
    // registering anything. Re-registering would fail while a statement runs.
    ASSERT_EQ(sqlite3_load_extension(db.get(), ADDIN_SQLITE_EXTENSION, nullptr, &error), SQLITE_OK)
        << (error != nullptr ? error : "?");
    EXPECT_EQ(db.Value(std::string("SELECT addin_load('") + CHRONAL_LIBRARY + "')"), "integer:7");
    // A successful load_extension() yields NULL in SQL.
    EXPECT_EQ(db.Value("SELECT load_extension('" + std::string(ADDIN_SQLITE_EXTENSION) + "')"),
              "null:");
    EXPECT_EQ(db.Value(std::string("SELECT addin_load('") + HALFTURN_LIBRARY + "')"), "integer:1");
    EXPECT_EQ(db.Value("SELECT count(*) FROM addin_catalogue"), "integer:8");
    EXPECT_EQ(db.Value("SELECT Monate('2000-01-31', '2000-02-29', 1)"), "integer:1");
  }
}

TEST(AddinSqlite, LoadingRefusesWhereLoadExtensionWould) {
  const std::string load = std::string("addin_load('") + CHRONAL_LIBRARY + "')";
  {
    // Not from a view or a trigger: a schema must not run native code.
    const Database db;
    db.Exec("CREATE VIEW v AS SELECT " + load + " AS n");
    // Creating the view succeeds; SQLITE_DIRECTONLY refuses the call only when the view runs.
    EXPECT_EQ(db.Error("SELECT * FROM v").value_or("no error"), "unsafe use of addin_load()");
    db.Exec("CREATE TABLE t(x); CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT " + load +
            "; END");
    EXPECT_EQ(db.Error("INSERT INTO t VALUES(1)").value_or("no error"),
              "unsafe use of addin_load()");
    // A count of 0 proves that neither refused call loaded anything.
    EXPECT_EQ(db.Value("SELECT count(*) FROM addin_catalogue"), "integer:0");
  }
  {
    // Not once the application has switched extension loading off again.
    const Database db;
    // AddinLoad queries this flag on each call, so switching it off after the extension has loaded
    // still refuses.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    EXPECT_EQ(db.Value("SELECT " + load),
              "error: addin_load: extension loading is disabled on this connection; an add-in runs "
              "native code, so enable it first (SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION or "
              "sqlite3_enable_load_extension)");
    // The refusal came before any registration, so Monate does not exist on this connection.
    EXPECT_EQ(db.Value("SELECT Monate(1, 2, 0)"), "error: no such function: Monate");
  }
}

TEST(AddinSqlite, DeterministicFunctionsServeIndexesAndGeneratedColumns) {
  const Database db;
  db.LoadAddins();
  // SQLite accepts a STORED generated column and an index on an expression only for deterministic
  // functions. This works because every catalogue function is registered with
  // SQLITE_DETERMINISTIC.
  db.Exec(
      "CREATE TABLE t(a, b, months AS (Monate(a, b, 0)) STORED);"
      "CREATE INDEX t_years ON t(Jahre(a, b, 1));"
      "INSERT INTO t VALUES('2000-01-31', '2000-02-29'), ('1999-06-15', '2001-06-14')");
  EXPECT_EQ(db.Value("SELECT group_concat(months) FROM t"), "text:0,23");
  sqlite3_stmt* plan = nullptr;
  // The planner uses t_years only when the WHERE expression matches the indexed Jahre(a, b, 1)
  // exactly.
  ASSERT_EQ(
      sqlite3_prepare_v2(db.get(), "EXPLAIN QUERY PLAN SELECT a FROM t WHERE Jahre(a, b, 1) = 2",
                         -1, &plan, nullptr),
      SQLITE_OK);
  std::string details;
  while (sqlite3_step(plan) == SQLITE_ROW) {
    // Column 3 of EXPLAIN QUERY PLAN holds the detail text that is searched below.
    details += reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
  }
  sqlite3_finalize(plan);
  EXPECT_NE(details.find("USING INDEX t_years"), std::string::npos) << details;
  EXPECT_EQ(db.Value("SELECT a FROM t WHERE Jahre(a, b, 1) = 2"), "text:1999-06-15");
}

TEST(AddinSqlite, CatalogueListsEveryLoadedFunctionWithItsHelp) {
  const Database db;
  db.LoadAddins();
  const addin::host::Library chronal(CHRONAL_LIBRARY);
  const addin::host::Library halfturn(HALFTURN_LIBRARY);
  std::vector<std::string> want;
  for (const addin::host::Library* library : {&chronal, &halfturn}) {
    // Expected rows follow load order and then catalogue order, the same walk the cursor makes. i
    // matches function_index, which is the cursor's row within its library.
    for (std::size_t i = 0; i < library->functions().size(); ++i) {
      const addin::host::Function& f = library->functions()[i];
      std::string kinds;
      for (const ParamKind k : f.kinds) {
        kinds += (kinds.empty() ? "" : ", ") + addin::host::KindName(k);
      }
      want.push_back(library->path() + "|" + std::to_string(i) + "|" +
                     addin::host::Latin1ToUtf8(f.displayName) + "|" + f.exportName + "|" + kinds);
    }
  }
  std::vector<std::string> got;
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db.get(),
                               "SELECT library || '|' || function_index || '|' || display_name || "
                               "'|' || export_name || '|' || kinds "
                               "FROM addin_catalogue",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  // No ORDER BY: the comparison relies on CatalogueNext's order.
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    got.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  }
  sqlite3_finalize(stmt);
  EXPECT_EQ(got, want);

  EXPECT_EQ(db.Value("SELECT kinds FROM addin_catalogue WHERE display_name = 'Rot13'"),
            "text:Text, Text");
  EXPECT_EQ(db.Value("SELECT description FROM addin_catalogue WHERE display_name = 'Wochen'"),
            "text:Bestimmt die Wochendifferenz zweier Daten");
  EXPECT_EQ(db.Value("SELECT parameter_help FROM addin_catalogue WHERE display_name = 'Wochen'"),
            "text:Datum 1: Jüngeres Datum für die Wochendifferenz\n"
            "Datum 2: Älteres Datum für die Wochendifferenz\n"
            "Art: Art der Differenzbildung Art=0 heißt Intervall, Art=1 heißt in Kalenderwochen");
}

TEST(AddinSqlite, ExportsOnlyItsEntryPoint) {
  // The extension's exported symbols must be exactly its entry point. Because the add-in entry
  // points are absent, addin_load on the extension answers "not an add-in".
  EXPECT_EQ(testing_support::ExportedSymbols(ADDIN_SQLITE_EXTENSION),
            std::set<std::string>{"sqlite3_addinsqlite_init"});
}

bool ChronalIsLoaded() {
  // RTLD_NOLOAD returns a handle only when the library is already in the process, without loading
  // it. dlclose gives back the reference that dlopen just took.
  void* handle = dlopen(CHRONAL_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

// Two connections on two threads, each summing every function over the same
// rows many times; then the library outlives the first connection to close.
TEST(AddinSqlite, TwoConnectionsOnTwoThreads) {
  // Every earlier Database and Library must have released chronal, or the unload check at the end
  // would prove nothing.
  ASSERT_FALSE(ChronalIsLoaded());
  // i runs from 0 to 19999, and each row calls seven functions, so each query makes 140,000 calls.
  const char* const sums =
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999) "
      "SELECT sum(Wochen(i * 37, i * 11, i % 2) + Monate(i * 37, i * 11, i % 2) + "
      "Jahre(i * 37, i * 11, i % 2) + IstSchaltJahr(i * 13) + TageImMonat(i * 13) + "
      "TageImJahr(i * 13) + WochenImJahr(i * 13)) FROM n";
  auto first = std::make_unique<Database>();
  auto second = std::make_unique<Database>();
  first->LoadAddins();
  second->LoadAddins();
  // The reference sum is taken on one connection before the threads start.
  const std::string want = first->Value(sums);
  ASSERT_EQ(want.rfind("integer:", 0), 0U) << want;
  std::vector<std::string> got(2);
  // Each thread uses only its own connection and writes only its own element of got. It stops at
  // the first differing value.
  std::thread t1([&] {
    for (int k = 0; k < 20 && got[0].empty(); ++k) {
      if (const std::string v = first->Value(sums); v != want) got[0] = v;
    }
  });
  std::thread t2([&] {
    for (int k = 0; k < 20 && got[1].empty(); ++k) {
      if (const std::string v = second->Value(sums); v != want) got[1] = v;
    }
  });
  t1.join();
  t2.join();
  EXPECT_EQ(got[0], "");
  EXPECT_EQ(got[1], "");

  first.reset();
  // The second connection's registrations still hold the library, so closing the first does not
  // unload it.
  EXPECT_TRUE(ChronalIsLoaded());
  EXPECT_EQ(second->Value(sums), want);
  second.reset();
  // The last connection holding chronal is gone, so the library leaves the process.
  EXPECT_FALSE(ChronalIsLoaded());
}

}  // namespace
