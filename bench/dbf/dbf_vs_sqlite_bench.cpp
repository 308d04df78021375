// The dBase table data set beside SQLite's C API on the same rows. One
// process, the table opened exclusively: 1,000,000 records of eight fields
// (ID N 10, NAME C 20, CITY C 20, QTY N 8, PRICE N 12.2, BORN D, ACTIVE L,
// CODE C 10) are appended, scanned reading every field, indexed on ID (an MDX
// tag against CREATE INDEX), then 100,000 random IDs are sought and their
// NAME read. SQLite writes in one transaction without journal or sync, as the
// dBase engine keeps no journal and does not sync either.
//
// Run the pairs in order (each builds what the next one needs):
//   dbf_bench --benchmark_filter='BM_(Dbf|Sqlite)Table'
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dbf/DbfFields.h"
#include "dbf/DbfFile.h"
#include "dbf/DbfTable.h"
#include "platform/DateTime.h"
#include "platform/Fields.h"

#if __has_include(<sqlite3.h>)
#include <sqlite3.h>
// This macro gates both the SQLite half of the file and the PEER registrations below.
#define ORISONARY_TABLE_PEER 1
#endif

namespace {

using namespace orisonary;

constexpr int kRows = 1000000;
constexpr int kSeeks = 100000;

// One directory per process holds the table, its MDX and the SQLite file. It is created at static
// initialisation and removed together with its contents when the program ends.
struct ScratchDir {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("orisonary-dbf-vs-sqlite-" + std::to_string(::getpid()));
  ScratchDir() { std::filesystem::create_directories(path); }
  ~ScratchDir() { std::filesystem::remove_all(path); }
} scratch;

const char kTable[] = "rows.dbf";
std::filesystem::path TablePath() { return scratch.path / kTable; }
// IndexPath shares kTable's base name; DropDbfIndex removes this file and BM_DbfTableSeek tests
// for it as the table's MDX.
std::filesystem::path IndexPath() { return scratch.path / "rows.mdx"; }
std::filesystem::path DatabasePath() { return scratch.path / "rows.db"; }

// Row n of the workload, the same for both engines.
struct Row {
  int id;
  char name[21];
  char city[21];
  int qty;
  double price;
  int bornDay;  // days after 1 January 1950
  bool active;
  char code[11];

  explicit Row(int n) {
    // The multiplication wraps modulo 2^32. Example, n = 1: mixed is 2654435761, giving name "Name
    // 9E3779B1 1", qty 4435761 and price 544357.61. The widths hold for every n: qty stays below
    // 10,000,000 for N 8, price stays below 1,000,000.00 for N 12.2, and code has at most 8
    // characters.
    const uint32_t mixed = static_cast<uint32_t>(n) * 2654435761u;
    id = n;
    std::snprintf(name, sizeof name, "Name %08X %d", mixed, n % 1000);
    std::snprintf(city, sizeof city, "City %d", n % 977);
    qty = static_cast<int>(mixed % 10000000u);
    price = (mixed % 100000000u) / 100.0;
    bornDay = n % 20000;
    active = n % 3 != 0;
    std::snprintf(code, sizeof code, "C%07d", n % 1000003);
  }
};

// Seek targets: kSeeks IDs drawn from a fixed seed.
std::vector<int> SeekIds() {
  // The fixed seed makes every run, and both engines, seek the same list. Drawing from 1 to kRows
  // means every ID exists; repeats are possible.
  std::mt19937 random(20261214);
  std::uniform_int_distribution<int> pick(1, kRows);
  std::vector<int> ids(kSeeks);
  for (int& id : ids) id = pick(random);
  return ids;
}

// The rate is count times iterations divided by elapsed time.
void RecordsPerSecond(benchmark::State& state, int count) {
  state.counters["records/s"] = benchmark::Counter(double(count) * state.iterations(), benchmark::Counter::kIsRate);
}

// ---- dBase ----

void OpenDbf(TDbfTable& table) {
  table.SetFilePath(scratch.path.string());
  table.SetTableName(kTable);
  table.Exclusive = true;
  table.Open();
}

// Both the table and its MDX are removed first, so the new table is not paired with an index left
// over from an earlier build.
void CreateDbfTable() {
  std::filesystem::remove(TablePath());
  std::filesystem::remove(IndexPath());
  TDbfFieldDefs defs;
  defs.AddFieldDef("ID", 'N', 10);
  defs.AddFieldDef("NAME", 'C', 20);
  defs.AddFieldDef("CITY", 'C', 20);
  defs.AddFieldDef("QTY", 'N', 8);
  defs.AddFieldDef("PRICE", 'N', 12, 2);
  defs.AddFieldDef("BORN", 'D');
  defs.AddFieldDef("ACTIVE", 'L');
  defs.AddFieldDef("CODE", 'C', 10);
  TDbfTable table;
  table.SetFilePath(scratch.path.string());
  table.SetTableName(kTable);
  table.TableLevel = 4;
  table.CreateTable(&defs);
}

// Goes through the table data set, with Append, field setters and Post per row. The eight field
// pointers are fetched once, in definition order, so no name lookups happen inside the loop.
void AppendDbfRows() {
  CreateDbfTable();
  TDbfTable table;
  OpenDbf(table);
  TField* fields[8];
  for (int i = 0; i < 8; ++i) fields[i] = table.Fields()[i];
  const TDateTime base = EncodeDate(1950, 1, 1);
  for (int n = 1; n <= kRows; ++n) {
    const Row row(n);
    table.Append();
    fields[0]->SetAsInteger(row.id);
    fields[1]->SetAsString(row.name);
    fields[2]->SetAsString(row.city);
    fields[3]->SetAsInteger(row.qty);
    fields[4]->SetAsFloat(row.price);
    fields[5]->SetAsDateTime(base + row.bornDay);
    fields[6]->SetAsBoolean(row.active);
    fields[7]->SetAsString(row.code);
    table.Post();
  }
  table.Close();
}

// Checks only that the file exists, which lets the scan, index and seek benchmarks run alone; a
// table left half-written by an interrupted append is used as it is.
void EnsureDbfTable() {
  if (!std::filesystem::exists(TablePath())) AppendDbfRows();
}

// Drops the production index so that the next build starts from none: the
// MDX file goes, and so does the table header's link to it (byte 28).
void DropDbfIndex() {
  std::filesystem::remove(IndexPath());
  // If the open fails, nothing is written and the header keeps its link. The result of pwrite is
  // otherwise ignored.
  const int fd = ::open(TablePath().c_str(), O_WRONLY);
  const uint8_t zero = 0;
  if (fd >= 0) {
    benchmark::DoNotOptimize(::pwrite(fd, &zero, 1, 28));
    ::close(fd);
  }
}

void BuildDbfIndex() {
  TDbfTable table;
  OpenDbf(table);
  table.DbfFile()->OpenIndex("ID", "ID", true, {});
  table.Close();
}

void BM_DbfTableAppend(benchmark::State& state) {
  for (auto _ : state) AppendDbfRows();
  RecordsPerSecond(state, kRows);
}

// The sum exists only to keep every field read from being optimised away; text fields contribute
// their lengths.
void BM_DbfTableScan(benchmark::State& state) {
  EnsureDbfTable();
  TDbfTable table;
  OpenDbf(table);
  TField* fields[8];
  for (int i = 0; i < 8; ++i) fields[i] = table.Fields()[i];
  int64_t sum = 0;
  for (auto _ : state) {
    for (table.First(); !table.Eof(); table.Next()) {
      sum += fields[0]->AsInteger();
      sum += static_cast<int64_t>(fields[1]->AsString().size());
      sum += static_cast<int64_t>(fields[2]->AsString().size());
      sum += fields[3]->AsInteger();
      sum += static_cast<int64_t>(fields[4]->AsFloat());
      sum += static_cast<int64_t>(fields[5]->AsDateTime());
      sum += fields[6]->AsBoolean();
      sum += static_cast<int64_t>(fields[7]->AsString().size());
    }
  }
  benchmark::DoNotOptimize(sum);
  RecordsPerSecond(state, kRows);
}

void BM_DbfTableIndexBuild(benchmark::State& state) {
  EnsureDbfTable();
  for (auto _ : state) {
    // Dropping the index is paused out of the timing, so only the build is measured.
    state.PauseTiming();
    DropDbfIndex();
    state.ResumeTiming();
    BuildDbfIndex();
  }
  RecordsPerSecond(state, kRows);
}

void BM_DbfTableSeek(benchmark::State& state) {
  EnsureDbfTable();
  // Builds the index when this benchmark is run alone; SetIndexName then makes ID the order that
  // SearchKeyValue searches.
  if (!std::filesystem::exists(IndexPath())) BuildDbfIndex();
  const std::vector<int> ids = SeekIds();
  TDbfTable table;
  OpenDbf(table);
  table.SetIndexName("ID");
  TField* name = table.FieldByName("NAME");
  int64_t found = 0;
  for (auto _ : state) {
    for (int id : ids)
      if (table.SearchKeyValue(Variant(id), stEqual)) found += static_cast<int64_t>(name->AsString().size());
  }
  // A total of zero means no seek matched, which marks the result as an error rather than
  // reporting a meaningless rate.
  if (found == 0) state.SkipWithError("no ID was found");
  RecordsPerSecond(state, kSeeks);
}

// ---- SQLite ----
#ifdef ORISONARY_TABLE_PEER

void Exec(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// Every connection turns off the journal and syncing, matching the dBase side as described at the
// top of the file.
sqlite3* OpenSqlite() {
  sqlite3* db = nullptr;
  sqlite3_open(DatabasePath().c_str(), &db);
  Exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
  return db;
}

void AppendSqliteRows() {
  // The file is removed first, because CREATE TABLE fails on a table that already exists.
  std::filesystem::remove(DatabasePath());
  sqlite3* db = OpenSqlite();
  Exec(db, "CREATE TABLE t(id INTEGER, name TEXT, city TEXT, qty INTEGER, price REAL, born TEXT, "
           "active INTEGER, code TEXT)");
  Exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
  const TDateTime base = EncodeDate(1950, 1, 1);
  for (int n = 1; n <= kRows; ++n) {
    const Row row(n);
    int year, month, day;
    DecodeDate(base + row.bornDay, year, month, day);
    char born[16];
    // Dates are stored as YYYYMMDD text, the dBase D layout; bornDay 0 gives "19500101".
    std::snprintf(born, sizeof born, "%04d%02d%02d", year, month, day);
    sqlite3_bind_int(insert, 1, row.id);
    sqlite3_bind_text(insert, 2, row.name, -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, row.city, -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 4, row.qty);
    sqlite3_bind_double(insert, 5, row.price);
    sqlite3_bind_text(insert, 6, born, -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 7, row.active);
    sqlite3_bind_text(insert, 8, row.code, -1, SQLITE_STATIC);
    // SQLITE_STATIC bindings point into row and born, which live until the end of this loop body,
    // past step and reset. Reset keeps the bindings, and the next row rebinds all eight.
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
  sqlite3_close(db);
}

void EnsureSqliteTable() {
  if (!std::filesystem::exists(DatabasePath())) AppendSqliteRows();
}

void BM_SqliteTableAppend(benchmark::State& state) {
  for (auto _ : state) AppendSqliteRows();
  RecordsPerSecond(state, kRows);
}

void BM_SqliteTableScan(benchmark::State& state) {
  EnsureSqliteTable();
  sqlite3* db = OpenSqlite();
  int64_t sum = 0;
  for (auto _ : state) {
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM t", -1, &select, nullptr);
    while (sqlite3_step(select) == SQLITE_ROW) {
      sum += sqlite3_column_int(select, 0);
      // Adds the text's byte count plus one when the text is not null, so each text column adds to
      // the sum on every row.
      sum += sqlite3_column_bytes(select, 1) + (sqlite3_column_text(select, 1) != nullptr);
      sum += sqlite3_column_bytes(select, 2) + (sqlite3_column_text(select, 2) != nullptr);
      sum += sqlite3_column_int(select, 3);
      sum += static_cast<int64_t>(sqlite3_column_double(select, 4));
      sum += sqlite3_column_bytes(select, 5) + (sqlite3_column_text(select, 5) != nullptr);
      sum += sqlite3_column_int(select, 6);
      sum += sqlite3_column_bytes(select, 7) + (sqlite3_column_text(select, 7) != nullptr);
    }
    sqlite3_finalize(select);
  }
  sqlite3_close(db);
  benchmark::DoNotOptimize(sum);
  RecordsPerSecond(state, kRows);
}

void BM_SqliteTableIndexBuild(benchmark::State& state) {
  EnsureSqliteTable();
  sqlite3* db = OpenSqlite();
  for (auto _ : state) {
    state.PauseTiming();
    // As on the dBase side, only CREATE INDEX is timed.
    Exec(db, "DROP INDEX IF EXISTS t_id");
    state.ResumeTiming();
    Exec(db, "CREATE INDEX t_id ON t(id)");
  }
  sqlite3_close(db);
  RecordsPerSecond(state, kRows);
}

void BM_SqliteTableSeek(benchmark::State& state) {
  EnsureSqliteTable();
  sqlite3* db = OpenSqlite();
  // Mirrors BM_DbfTableSeek: the index is created only if it is missing.
  Exec(db, "CREATE INDEX IF NOT EXISTS t_id ON t(id)");
  const std::vector<int> ids = SeekIds();
  sqlite3_stmt* select = nullptr;
  // The statement is prepared once; each ID is bound, stepped once for at most one row, then reset
  // so that it can run again.
  sqlite3_prepare_v2(db, "SELECT name FROM t WHERE id = ?", -1, &select, nullptr);
  int64_t found = 0;
  for (auto _ : state) {
    for (int id : ids) {
      sqlite3_bind_int(select, 1, id);
      if (sqlite3_step(select) == SQLITE_ROW) {
        found += sqlite3_column_bytes(select, 0) + (sqlite3_column_text(select, 0) != nullptr);
      }
      sqlite3_reset(select);
    }
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  if (found == 0) state.SkipWithError("no ID was found");
  RecordsPerSecond(state, kSeeks);
}

#endif

}  // namespace

// Pairs in the order the workload runs; one iteration each (a million rows
// is long enough to time once).
#ifdef ORISONARY_TABLE_PEER
#define PEER(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->Iterations(1)
#else
// Without SQLite, PEER expands to a no-op declaration, so each PEER line with its semicolon still
// compiles at namespace scope.
#define PEER(name) static_assert(true)
#endif
// Registration order sets run order: each dBase step is followed by its SQLite peer, and later
// pairs use the tables and indexes that earlier ones left behind.
BENCHMARK(BM_DbfTableAppend)->Unit(benchmark::kMillisecond)->Iterations(1);
PEER(BM_SqliteTableAppend);
BENCHMARK(BM_DbfTableScan)->Unit(benchmark::kMillisecond)->Iterations(1);
PEER(BM_SqliteTableScan);
BENCHMARK(BM_DbfTableIndexBuild)->Unit(benchmark::kMillisecond)->Iterations(1);
PEER(BM_SqliteTableIndexBuild);
BENCHMARK(BM_DbfTableSeek)->Unit(benchmark::kMillisecond)->Iterations(1);
PEER(BM_SqliteTableSeek);
