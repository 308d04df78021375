// Index throughput of the memory table beside its peers: sorting a million
// records on a 20-character string (locale and byte order), on an integer and
// on both; finding 100,000 keys by key search; adding 100,000 records to a
// table with three maintained indexes. Peers run the same work on the same
// keys: std::stable_sort / std::lower_bound over plain vectors with the same
// comparison, and SQLite's in-memory database (its default BINARY collation,
// so its string order is the byte order).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/Collation.h"
#include "store/vyrMemTable.h"

#if __has_include(<sqlite3.h>)
#include <sqlite3.h>
// The SQLite peer runs are compiled only when sqlite3.h is found.
#define ORISONARY_HAVE_SQLITE 1
#endif

using namespace orisonary;

namespace {

constexpr int kSortRecords = 1000000;
constexpr int kSearchKeys = 100000;
constexpr int kAddRecords = 100000;

struct Row {
  std::string s;
  int32_t n;
};

// Seeded generators make the rows the same on every run: 20 lowercase letters and an integer from
// 0 to 999,999, so integers can repeat among the rows.
std::vector<Row> MakeRows(int count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<Row> rows(static_cast<size_t>(count));
  for (Row& r : rows) {
    r.s.resize(20);
    for (char& c : r.s) c = static_cast<char>('a' + random() % 26);
    r.n = static_cast<int32_t>(random() % 1000000);
  }
  return rows;
}

const std::vector<Row>& SortRows() {
  // The rows are built once and shared by every sort and search run, MemTable and peers alike, so
  // all of them see the same keys.
  static const std::vector<Row> rows = MakeRows(kSortRecords, 1);
  return rows;
}

void DefineFields(TvyrMemTable& t) {
  t.FieldDefs().Add("S", ftString, 20);
  t.FieldDefs().Add("N", ftInteger);
  // Fields are added before CreateTable, which builds the table from them.
  t.CreateTable();
}

void Fill(TvyrMemTable& t, const std::vector<Row>& rows) {
  TField* s = t.FieldByName("S");
  TField* n = t.FieldByName("N");
  for (const Row& r : rows) {
    // There is one Append and Post pair per row, so the add benchmark pays that cost for each
    // record.
    t.Append();
    s->SetAsString(r.s);
    n->SetAsInteger(r.n);
    t.Post();
  }
}

TvyrMemTable& SortTable() {
  // The table is built on the first call and never deleted. The sorts and the key search all reuse
  // it.
  static TvyrMemTable* t = [] {
    auto* table = new TvyrMemTable;
    DefineFields(*table);
    table->Open();
    Fill(*table, SortRows());
    return table;
  }();
  return *t;
}

// ---- sorting ----

void BM_MemTableSort(benchmark::State& state, const char* fields) {
  TvyrMemTable& t = SortTable();
  for (auto _ : state) {
    // Each pass re-sorts the same table by the captured field list. Entry(0) is read so that the
    // result is used.
    t.SortByFields(fields, 0);
    benchmark::DoNotOptimize(t.SortIndex()->Entry(0));
  }
  state.SetItemsProcessed(state.iterations() * kSortRecords);
}
// Going by the capture names, "S" is the locale order and "S:L" the byte order. A ";" joins two
// fields, and one iteration is enough for a million records.
BENCHMARK_CAPTURE(BM_MemTableSort, string_locale, "S")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_MemTableSort, string_bytes, "S:L")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_MemTableSort, integer, "N")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_MemTableSort, two_fields, "S:L;N")->Unit(benchmark::kMillisecond)->Iterations(1);

// The same keys in a plain vector, ordered by the same comparison.
template <typename Less>
void StableSortRows(benchmark::State& state, Less less) {
  for (auto _ : state) {
    // The pointer vector is rebuilt inside the timed loop, so each pass sorts the original order,
    // and the sort moves pointers rather than strings.
    std::vector<const Row*> v;
    v.reserve(SortRows().size());
    for (const Row& r : SortRows()) v.push_back(&r);
    std::stable_sort(v.begin(), v.end(), less);
    benchmark::DoNotOptimize(v.front());
  }
  state.SetItemsProcessed(state.iterations() * kSortRecords);
}

void BM_StdStableSort_string_locale(benchmark::State& state) {
  StableSortRows(state, [](const Row* a, const Row* b) {
    // CompareLocaleStrings returns a sign, and a result below zero orders a before b.
    return CompareLocaleStrings(LOCALE_USER_DEFAULT, false, a->s, b->s) < 0;
  });
}
void BM_StdStableSort_string_bytes(benchmark::State& state) {
  StableSortRows(state, [](const Row* a, const Row* b) { return a->s < b->s; });
}
void BM_StdStableSort_integer(benchmark::State& state) {
  StableSortRows(state, [](const Row* a, const Row* b) { return a->n < b->n; });
}
void BM_StdStableSort_two_fields(benchmark::State& state) {
  // This sorts by byte order on the string first, then by the integer to break ties, as "S:L;N"
  // orders.
  StableSortRows(state, [](const Row* a, const Row* b) { return a->s != b->s ? a->s < b->s : a->n < b->n; });
}
BENCHMARK(BM_StdStableSort_string_locale)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StdStableSort_string_bytes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StdStableSort_integer)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StdStableSort_two_fields)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- key search ----

std::vector<int32_t> SearchKeys() {
  std::mt19937 random(2);
  std::vector<int32_t> keys(kSearchKeys);
  // Keys are drawn from existing rows with a fixed seed, so every key is present in the sorted
  // data.
  for (int32_t& k : keys) k = SortRows()[random() % SortRows().size()].n;
  return keys;
}

void BM_MemTableKeySearch(benchmark::State& state) {
  TvyrMemTable& t = SortTable();
  // Sorting by N first gives Search an index over N to look in.
  t.SortByFields("N", 0);
  std::vector<int32_t> keys = SearchKeys();
  TvyrFieldList fields;
  t.ParseFieldList(fields, "N");
  // The key record comes from the table's own store and is freed after the loop. Only its N value
  // is set for each key.
  TvyrRecord* key = t.Store().AllocRecord();
  TField* n = t.FieldByName("N");
  int64_t hits = 0;
  for (auto _ : state) {
    for (int32_t k : keys) {
      t.SetFieldValue(key, n, Variant(static_cast<int64_t>(k)));
      int position;
      bool found;
      t.Indexes().Search(fields, key, true, false, position, found);
      hits += found;
    }
  }
  t.Store().FreeRecord(key, true, false);
  // hits accumulates over all iterations, so it is checked against the iteration count times the
  // key count.
  if (hits != static_cast<int64_t>(state.iterations()) * kSearchKeys) state.SkipWithError("a key was not found");
  state.SetItemsProcessed(state.iterations() * kSearchKeys);
}
BENCHMARK(BM_MemTableKeySearch)->Unit(benchmark::kMillisecond);

void BM_StdLowerBound(benchmark::State& state) {
  std::vector<int32_t> sorted;
  for (const Row& r : SortRows()) sorted.push_back(r.n);
  std::stable_sort(sorted.begin(), sorted.end());
  std::vector<int32_t> keys = SearchKeys();
  for (auto _ : state) {
    int64_t hits = 0;
    // Every key is present, so lower_bound never returns end(), and the dereference compares a
    // real element.
    for (int32_t k : keys) hits += *std::lower_bound(sorted.begin(), sorted.end(), k) == k;
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * kSearchKeys);
}
BENCHMARK(BM_StdLowerBound)->Unit(benchmark::kMillisecond);

// ---- adds with three maintained indexes ----

void BM_MemTableAddThreeIndexes(benchmark::State& state) {
  std::vector<Row> rows = MakeRows(kAddRecords, 3);
  for (auto _ : state) {
    TvyrMemTable t;
    // Index definitions are added before the fields and Open, so all three are maintained as Fill
    // appends. A fresh table each iteration starts them empty.
    t.IndexDefs().Add("BYS", "S", 0);
    t.IndexDefs().Add("BYN", "N", 0);
    t.IndexDefs().Add("BYSN", "S:L;N", 0);
    DefineFields(t);
    t.Open();
    Fill(t, rows);
    benchmark::DoNotOptimize(t.Indexes()[1]->Count());
  }
  state.SetItemsProcessed(state.iterations() * kAddRecords);
}
BENCHMARK(BM_MemTableAddThreeIndexes)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StdSortedInsertThree(benchmark::State& state) {
  std::vector<Row> rows = MakeRows(kAddRecords, 3);
  for (auto _ : state) {
    std::vector<const Row*> byS, byN, bySN;
    auto insert = [](std::vector<const Row*>& v, const Row* r, auto less) {
      // upper_bound places each row after its equals, keeping arrival order as a stable sort does.
      // Each insert also shifts the vector's tail.
      v.insert(std::upper_bound(v.begin(), v.end(), r, less), r);
    };
    for (const Row& r : rows) {
      insert(byS, &r, [](const Row* a, const Row* b) {
        return CompareLocaleStrings(LOCALE_USER_DEFAULT, false, a->s, b->s) < 0;
      });
      insert(byN, &r, [](const Row* a, const Row* b) { return a->n < b->n; });
      insert(bySN, &r, [](const Row* a, const Row* b) { return a->s != b->s ? a->s < b->s : a->n < b->n; });
    }
    benchmark::DoNotOptimize(byS.size() + byN.size() + bySN.size());
  }
  state.SetItemsProcessed(state.iterations() * kAddRecords);
}
BENCHMARK(BM_StdSortedInsertThree)->Unit(benchmark::kMillisecond)->Iterations(1);

#ifdef ORISONARY_HAVE_SQLITE

struct SqliteDb {
  sqlite3* db = nullptr;
  SqliteDb() { sqlite3_open(":memory:", &db); }
  ~SqliteDb() { sqlite3_close(db); }
  void Exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
  void Insert(const std::vector<Row>& rows) {
    Exec("BEGIN");
    sqlite3_stmt* st;
    sqlite3_prepare_v2(db, "INSERT INTO t(s, n) VALUES(?, ?)", -1, &st, nullptr);
    for (const Row& r : rows) {
      // SQLITE_STATIC is enough because rows outlive each step. The length is passed, so no
      // terminator is read.
      sqlite3_bind_text(st, 1, r.s.data(), static_cast<int>(r.s.size()), SQLITE_STATIC);
      sqlite3_bind_int(st, 2, r.n);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Exec("COMMIT");
  }
};

SqliteDb& SortDb() {
  static SqliteDb* db = [] {
    auto* d = new SqliteDb;
    d->Exec("CREATE TABLE t(s TEXT, n INTEGER)");
    // The table starts without indexes; BM_SqliteKeySearch later adds one on n.
    d->Insert(SortRows());
    return d;
  }();
  return *db;
}

void BM_SqliteSort(benchmark::State& state, const char* sql) {
  SqliteDb& d = SortDb();
  for (auto _ : state) {
    sqlite3_stmt* st;
    // The statement is prepared on each pass, so compiling it is timed along with stepping through
    // every row.
    sqlite3_prepare_v2(d.db, sql, -1, &st, nullptr);
    int64_t rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) ++rows;
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * kSortRecords);
}
BENCHMARK_CAPTURE(BM_SqliteSort, string_bytes, "SELECT rowid FROM t ORDER BY s")
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_SqliteSort, integer, "SELECT rowid FROM t ORDER BY n")
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_SqliteSort, two_fields, "SELECT rowid FROM t ORDER BY s, n")
    ->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SqliteKeySearch(benchmark::State& state) {
  SqliteDb& d = SortDb();
  // IF NOT EXISTS lets repeated runs reuse the index on the shared database.
  d.Exec("CREATE INDEX IF NOT EXISTS tn ON t(n)");
  std::vector<int32_t> keys = SearchKeys();
  sqlite3_stmt* st;
  // LIMIT 1 stops at the first match, since integers can repeat.
  sqlite3_prepare_v2(d.db, "SELECT rowid FROM t WHERE n = ? LIMIT 1", -1, &st, nullptr);
  for (auto _ : state) {
    int64_t hits = 0;
    for (int32_t k : keys) {
      sqlite3_bind_int(st, 1, k);
      hits += sqlite3_step(st) == SQLITE_ROW;
      sqlite3_reset(st);
    }
    benchmark::DoNotOptimize(hits);
  }
  sqlite3_finalize(st);
  state.SetItemsProcessed(state.iterations() * kSearchKeys);
}
BENCHMARK(BM_SqliteKeySearch)->Unit(benchmark::kMillisecond);

void BM_SqliteAddThreeIndexes(benchmark::State& state) {
  std::vector<Row> rows = MakeRows(kAddRecords, 3);
  for (auto _ : state) {
    SqliteDb d;
    d.Exec("CREATE TABLE t(s TEXT, n INTEGER)");
    // The indexes exist before Insert, so every row maintains all three, matching BYS, BYN and
    // BYSN.
    d.Exec("CREATE INDEX ts ON t(s)");
    d.Exec("CREATE INDEX tn ON t(n)");
    d.Exec("CREATE INDEX tsn ON t(s, n)");
    d.Insert(rows);
  }
  state.SetItemsProcessed(state.iterations() * kAddRecords);
}
BENCHMARK(BM_SqliteAddThreeIndexes)->Unit(benchmark::kMillisecond)->Iterations(1);

#endif  // ORISONARY_HAVE_SQLITE

}  // namespace
