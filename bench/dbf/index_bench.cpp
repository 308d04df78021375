// Index B-tree workload, with SQLite's B-tree as the peer: a tag on a
// 20-character key is built over 1,000,000 records; then 100,000 random key
// searches; then 100,000 inserts followed by the 100,000 deletes. The MDX tag
// orders keys by their bytes (a table without language driver), as SQLite's
// BINARY collation does; its SQLite peer is an indexed table in memory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbf/DbfFile.h"
#include "dbf/DbfIndexCursor.h"
#include "dbf/DbfIndexFile.h"

#if __has_include(<sqlite3.h>)
#include <sqlite3.h>
// The SQLite peer benchmarks below are compiled only when sqlite3.h is found.
#define ORISONARY_INDEX_PEER 1
#endif

namespace {

using namespace orisonary;

constexpr int kRecords = 1000000;
constexpr int kOperations = 100000;
// Every key is exactly this many bytes. KeyOf, the NAME field width and the SQLite text bindings
// all rely on it.
constexpr int kKeyLength = 20;

// The scratch folder, removed when the program ends.
struct ScratchDir {
  // The process id in the folder name keeps concurrent runs from sharing files.
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("orisonary-index-bench-" + std::to_string(::getpid()));
  ScratchDir() { std::filesystem::create_directories(path); }
  ~ScratchDir() { std::filesystem::remove_all(path); }
} scratch;

// Key n: a 20-character text whose order has nothing to do with n.
std::string KeyOf(uint32_t n) {
  char text[kKeyLength + 1];
  // Multiplying and xoring scramble n so that key order differs from record order, while the
  // zero-padded decimal n keeps keys distinct. The 1 + 8 + 1 + 10 characters fill the 20 exactly,
  // and the buffer's 21st byte takes the terminator. For n = 1 the key ends in "-0000000001".
  std::snprintf(text, sizeof text, "K%08X-%010u", (n * 2654435761u) ^ 0x5bd1e995u, n);
  return std::string(text, kKeyLength);
}

// The leading byte stands before the NAME field, where a DBF record keeps its one-byte deletion
// flag, a space marking a live record.
std::string RecordOf(uint32_t n) { return " " + KeyOf(n); }

struct DbfIndex {
  std::unique_ptr<TDbfFile> table;
  std::unique_ptr<TIndexFile> index;

  DbfIndex() {
    const std::string tablePath = (scratch.path / "bench.dbf").string();
    TDbfFieldDefs defs;
    defs.SetTableVersion(tvDBase3);
    defs.AddFieldDef("NAME", 'C', kKeyLength);
    {
      // This is scoped so that the created file is closed before it is reopened exclusively below.
      TDbfFile file(tablePath);
      file.SetMode(opCreateExclusive);
      file.SetTableVersion(tvDBase3);
      file.OpenFile();
      file.FinishCreate(defs, ".dbt", 512);
      file.CloseFile();
    }
    table = std::make_unique<TDbfFile>(tablePath);
    table->SetMode(opOpenExclusive);
    table->OpenFile();
    index = std::make_unique<TIndexFile>((scratch.path / "bench.mdx").string(), table.get());
    index->SetMode(opCreateExclusive);
    index->OpenFile();
    index->CreateIndex("NAME", "NAME", {});
  }
  void Build() {
    // Keys go into the tag straight from record buffers built in memory, with record numbers 1 to
    // kRecords. No record is written to the table file.
    for (uint32_t n = 1; n <= kRecords; ++n) {
      const std::string record = RecordOf(n);
      index->Insert(static_cast<int32_t>(n), reinterpret_cast<const uint8_t*>(record.data()));
    }
    index->Flush();
  }
};

DbfIndex& BuiltDbfIndex() {
  // The index is built on the first call and never deleted, so the search and insert/delete runs
  // share one tag of a million keys without rebuilding it.
  static DbfIndex* built = [] {
    auto* index = new DbfIndex();
    index->Build();
    return index;
  }();
  return *built;
}

std::vector<uint32_t> RandomRecords(uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint32_t> out(kOperations);
  // Record numbers run from 1 to kRecords, all present in the built tag. The fixed seed gives the
  // MDX and SQLite searches the same keys.
  for (uint32_t& n : out) n = 1 + random() % kRecords;
  return out;
}

void BM_MdxBuildTag(benchmark::State& state) {
  for (auto _ : state) {
    DbfIndex index;
    index.Build();
  }
  state.counters["keys/s"] = benchmark::Counter(double(kRecords) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_MdxSearch(benchmark::State& state) {
  DbfIndex& index = BuiltDbfIndex();
  TIndexCursor cursor(index.index.get());
  const std::vector<uint32_t> records = RandomRecords(1);
  for (auto _ : state) {
    int found = 0;
    for (uint32_t n : records) {
      const std::string key = KeyOf(n);
      found += cursor.Search(reinterpret_cast<const uint8_t*>(key.data()), 0) ? 1 : 0;
    }
    // Every searched key was inserted by Build, so any shortfall means the tag lost a key.
    if (found != kOperations) state.SkipWithError("a key was not found");
  }
  state.counters["searches/s"] =
      benchmark::Counter(double(kOperations) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_MdxInsertDelete(benchmark::State& state) {
  DbfIndex& index = BuiltDbfIndex();
  for (auto _ : state) {
    // Record numbers above kRecords are absent from the built tag. Deleting each one again leaves
    // the tag as Build left it, so later iterations and the search run find the same contents.
    for (uint32_t n = kRecords + 1; n <= kRecords + kOperations; ++n) {
      const std::string record = RecordOf(n);
      index.index->Insert(static_cast<int32_t>(n), reinterpret_cast<const uint8_t*>(record.data()));
    }
    for (uint32_t n = kRecords + 1; n <= kRecords + kOperations; ++n) {
      const std::string record = RecordOf(n);
      // Delete receives both the record number and the buffer holding its key.
      index.index->Delete(static_cast<int32_t>(n), reinterpret_cast<const uint8_t*>(record.data()));
    }
    index.index->Flush();
  }
  state.counters["updates/s"] =
      benchmark::Counter(2.0 * kOperations * state.iterations(), benchmark::Counter::kIsRate);
}

// One iteration is enough, since a single build already covers a million inserts.
BENCHMARK(BM_MdxBuildTag)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MdxSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MdxInsertDelete)->Unit(benchmark::kMillisecond);

#ifdef ORISONARY_INDEX_PEER

struct SqliteIndex {
  sqlite3* db = nullptr;
  SqliteIndex() {
    // An in-memory database with an index on name is the counterpart of the MDX tag.
    sqlite3_open(":memory:", &db);
    Exec("CREATE TABLE t(name TEXT, rec INTEGER)");
    Exec("CREATE INDEX byname ON t(name)");
  }
  ~SqliteIndex() { sqlite3_close(db); }
  void Exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
  void Insert(uint32_t first, uint32_t last) {
    // All inserts go into one transaction, so a single commit ends the batch.
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?)", -1, &insert, nullptr);
    for (uint32_t n = first; n <= last; ++n) {
      const std::string key = KeyOf(n);
      // SQLITE_TRANSIENT makes SQLite copy the bytes, because key is destroyed at the end of each
      // loop pass.
      sqlite3_bind_text(insert, 1, key.data(), kKeyLength, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 2, static_cast<int>(n));
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }
};

SqliteIndex& BuiltSqliteIndex() {
  static SqliteIndex* built = [] {
    auto* index = new SqliteIndex();
    index->Insert(1, kRecords);
    return index;
  }();
  return *built;
}

void BM_SqliteBuildIndex(benchmark::State& state) {
  for (auto _ : state) {
    SqliteIndex index;
    index.Insert(1, kRecords);
  }
  state.counters["keys/s"] = benchmark::Counter(double(kRecords) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_SqliteSearch(benchmark::State& state) {
  SqliteIndex& index = BuiltSqliteIndex();
  const std::vector<uint32_t> records = RandomRecords(1);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(index.db, "SELECT rec FROM t WHERE name=?", -1, &select, nullptr);
  for (auto _ : state) {
    int found = 0;
    for (uint32_t n : records) {
      const std::string key = KeyOf(n);
      sqlite3_bind_text(select, 1, key.data(), kKeyLength, SQLITE_TRANSIENT);
      found += sqlite3_step(select) == SQLITE_ROW ? 1 : 0;
      sqlite3_reset(select);
    }
    if (found != kOperations) state.SkipWithError("a key was not found");
  }
  sqlite3_finalize(select);
  state.counters["searches/s"] =
      benchmark::Counter(double(kOperations) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_SqliteInsertDelete(benchmark::State& state) {
  SqliteIndex& index = BuiltSqliteIndex();
  for (auto _ : state) {
    // Insert commits its own transaction before the deletes open a second one.
    index.Insert(kRecords + 1, kRecords + kOperations);
    index.Exec("BEGIN");
    sqlite3_stmt* remove = nullptr;
    // Matching on rec as well as name deletes only the row inserted for n.
    sqlite3_prepare_v2(index.db, "DELETE FROM t WHERE name=? AND rec=?", -1, &remove, nullptr);
    for (uint32_t n = kRecords + 1; n <= kRecords + kOperations; ++n) {
      const std::string key = KeyOf(n);
      sqlite3_bind_text(remove, 1, key.data(), kKeyLength, SQLITE_TRANSIENT);
      sqlite3_bind_int(remove, 2, static_cast<int>(n));
      sqlite3_step(remove);
      sqlite3_reset(remove);
    }
    sqlite3_finalize(remove);
    index.Exec("COMMIT");
  }
  state.counters["updates/s"] =
      benchmark::Counter(2.0 * kOperations * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_SqliteBuildIndex)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteInsertDelete)->Unit(benchmark::kMillisecond);

#endif

}  // namespace
