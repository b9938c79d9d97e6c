// SQL month differences over 1,000,000 fixed-seed rows of dates between
// 1900 and 2099, in one in-memory table:
//   AddinMonate     SELECT sum(Monate(a, b, 0)) through the addin_sqlite extension
//   PlainSql        the same interval month difference in plain SQL, with
//                   strftime on the same dates stored as text
//   AbsFloor        SELECT sum(abs(a - b)): SQLite's own per-row function call
// Items per second are rows per second. Before any timing the plain SQL is
// checked to give the add-in's sum, so both compute the same thing.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>

namespace {

constexpr std::int64_t kRows = 1'000'000;

const char* const kAddinMonths = "SELECT sum(Monate(a, b, 0)) FROM t";
// Whole months from ta to tb, less one where the last month is incomplete.
const char* const kPlainMonths =
    "SELECT sum((strftime('%Y', tb) - strftime('%Y', ta)) * 12"
    " + strftime('%m', tb) - strftime('%m', ta)"
    " - (ta < tb AND strftime('%d', ta) > strftime('%d', tb))"
    " + (ta > tb AND strftime('%d', ta) < strftime('%d', tb))) FROM t";
const char* const kAbsFloor = "SELECT sum(abs(a - b)) FROM t";

void Check(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
  }
}

void Exec(sqlite3* db, const std::string& sql) {
  Check(db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), sql.c_str());
}

sqlite3* OpenTable() {
  sqlite3* db = nullptr;
  Check(db, sqlite3_open(":memory:", &db), "open");
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
  char* error = nullptr;
  if (sqlite3_load_extension(db, ADDIN_SQLITE_EXTENSION, nullptr, &error) != SQLITE_OK) {
    throw std::runtime_error(std::string("cannot load the extension: ") + error);
  }
  Exec(db, std::string("SELECT addin_load('") + CHRONAL_LIBRARY + "')");
  Exec(db, "CREATE TABLE t(a INTEGER, b INTEGER, ta TEXT, tb TEXT)");
  Exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  // Serial to ISO date: serial 0 is 1899-12-30, Julian day 2415018.5.
  Check(db,
        sqlite3_prepare_v2(db,
                           "INSERT INTO t VALUES(?1, ?2, date(?1 + 2415018.5), "
                           "date(?2 + 2415018.5))",
                           -1, &insert, nullptr),
        "prepare");
  std::mt19937_64 random(20260101);
  std::uniform_int_distribution<std::int64_t> serial(2, 73050);  // 1900-01-01 .. 2099-12-31
  for (std::int64_t i = 0; i < kRows; ++i) {
    sqlite3_bind_int64(insert, 1, serial(random));
    sqlite3_bind_int64(insert, 2, serial(random));
    Check(db, sqlite3_step(insert), "insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
  return db;
}

std::int64_t Sum(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  Check(db, sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), sql);
  Check(db, sqlite3_step(stmt), sql);
  const std::int64_t sum = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return sum;
}

// One table for every benchmark, checked once.
sqlite3* Table() {
  static sqlite3* const db = [] {
    sqlite3* d = OpenTable();
    if (Sum(d, kAddinMonths) != Sum(d, kPlainMonths)) {
      throw std::logic_error("the plain SQL month difference disagrees with Monate");
    }
    return d;
  }();
  return db;
}

void RunQuery(benchmark::State& state, const char* sql) {
  sqlite3* db = Table();
  sqlite3_stmt* stmt = nullptr;
  Check(db, sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), sql);
  for (auto _ : state) {
    sqlite3_step(stmt);
    benchmark::DoNotOptimize(sqlite3_column_int64(stmt, 0));
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Sql_AddinMonate(benchmark::State& state) { RunQuery(state, kAddinMonths); }
void BM_Sql_PlainSql(benchmark::State& state) { RunQuery(state, kPlainMonths); }
void BM_Sql_AbsFloor(benchmark::State& state) { RunQuery(state, kAbsFloor); }

BENCHMARK(BM_Sql_AddinMonate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sql_PlainSql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sql_AbsFloor)->Unit(benchmark::kMillisecond);

}  // namespace
