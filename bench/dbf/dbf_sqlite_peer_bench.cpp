// The dBase benchmark's workload against SQLite as a peer: a table of
// 1,000,000 rows with the same eight columns (two texts, an integer, a real,
// two dates as day numbers, two flags) is written in one transaction, then
// every column of every row is read back.
#if __has_include(<sqlite3.h>)

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

constexpr int kRows = 1000000;

// The scratch file, removed when the program ends. Its path lives in the
// same object, so it is still there when the destructor runs.
struct ScratchFile {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("orisonary-dbf-peer-" + std::to_string(::getpid()) + ".db")).string();
  ~ScratchFile() { std::filesystem::remove(path); }
} scratch;

const std::string& DatabasePath() { return scratch.path; }

void Exec(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

void CreateDatabase() {
  std::filesystem::remove(DatabasePath());
  sqlite3* db = nullptr;
  sqlite3_open(DatabasePath().c_str(), &db);
  Exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
  Exec(db, "CREATE TABLE t(name TEXT, city TEXT, qty INTEGER, price REAL, born INTEGER, seen INTEGER, "
           "active INTEGER, paid INTEGER)");
  Exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
  for (int n = 1; n <= kRows; ++n) {
    std::string name = "Name " + std::to_string(n);
    sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, "Springfield", -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 3, n);
    sqlite3_bind_double(insert, 4, n * 0.25);
    sqlite3_bind_int(insert, 5, 18264 + n % 20000);
    sqlite3_bind_int(insert, 6, 18264 + n % 30000);
    sqlite3_bind_int(insert, 7, n % 2);
    sqlite3_bind_int(insert, 8, n % 3 == 0);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
  sqlite3_close(db);
}

void BM_SqliteCreateTable(benchmark::State& state) {
  for (auto _ : state) CreateDatabase();
  state.counters["records/s"] = benchmark::Counter(double(kRows) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_SqliteReadAllFields(benchmark::State& state) {
  if (!std::filesystem::exists(DatabasePath())) CreateDatabase();
  sqlite3* db = nullptr;
  sqlite3_open_v2(DatabasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  int64_t values = 0;
  for (auto _ : state) {
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM t", -1, &select, nullptr);
    while (sqlite3_step(select) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_text(select, 0));
      benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
      benchmark::DoNotOptimize(sqlite3_column_int(select, 2));
      benchmark::DoNotOptimize(sqlite3_column_double(select, 3));
      benchmark::DoNotOptimize(sqlite3_column_int(select, 4));
      benchmark::DoNotOptimize(sqlite3_column_int(select, 5));
      benchmark::DoNotOptimize(sqlite3_column_int(select, 6));
      benchmark::DoNotOptimize(sqlite3_column_int(select, 7));
      values += 8;
    }
    sqlite3_finalize(select);
  }
  sqlite3_close(db);
  state.counters["records/s"] = benchmark::Counter(double(values) / 8, benchmark::Counter::kIsRate);
  state.counters["fields/s"] = benchmark::Counter(double(values), benchmark::Counter::kIsRate);
}


}  // namespace

BENCHMARK(BM_SqliteCreateTable)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteReadAllFields)->Unit(benchmark::kMillisecond)->MinTime(0.1);

#endif
