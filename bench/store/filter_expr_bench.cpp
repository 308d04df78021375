// Filter evaluation over a table of rows, beside SQLite evaluating the same
// condition over the same rows in an in-memory table.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/Collation.h"
#include "platform/SysStrings.h"
#include "store/vyrFilterExpr.h"

#if __has_include(<sqlite3.h>)
#include <sqlite3.h>
// The SQLite comparison runs are compiled only when sqlite3.h is found.
#define ORISONARY_HAVE_SQLITE 1
#endif

using namespace orisonary;

namespace {

constexpr int kRows = 10000;

struct Person {
  std::string name;
  int64_t age;
};

std::vector<Person> MakeRows() {
  static const char* kNames[] = {"Anna", "Bert", "Carl", "Alma", "Dora", "Abel", "Eve", "Zoe"};
  std::vector<Person> rows;
  // Eight names cycle with i appended, and ages run from 0 to 89. For i = 9 the row is "Bert9",
  // aged 9. The names starting with A are Anna, Alma and Abel.
  for (int i = 0; i < kRows; ++i) rows.push_back({std::string(kNames[i % 8]) + std::to_string(i), i % 90});
  return rows;
}

class Schema : public TFilterSchema {
 public:
  bool FindField(std::string_view name, TFilterField& field) const override {
    // Field names match case-insensitively. The indexes 0 and 1 returned here are the ones
    // RowRecord::FieldValue maps to name and age, and an unknown name returns false.
    if (SameText(name, "NAME")) field = {0, TFilterFieldType::String};
    else if (SameText(name, "AGE")) field = {1, TFilterFieldType::Integer};
    else return false;
    return true;
  }
};

class RowRecord : public TFilterRecord {
 public:
  const Person* row = nullptr;
  // row must point at a Person before the filter reads a field. Any index other than 0 yields the
  // age.
  Variant FieldValue(int index) const override { return index == 0 ? Variant(row->name) : Variant(row->age); }
};

void BM_FilterEvaluate(benchmark::State& state, const char* filter) {
  std::vector<Person> rows = MakeRows();
  Schema schema;
  // The filter is parsed once, outside the loop, so only Accepts is timed.
  TvyrFilterExpr expr(filter, schema, {});
  RowRecord record;
  for (auto _ : state) {
    int accepted = 0;
    for (const Person& p : rows) {
      // The one record object is repointed at each row instead of a record being built per row.
      record.row = &p;
      accepted += expr.Accepts(record);
    }
    benchmark::DoNotOptimize(accepted);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
// The LIKE wildcard in this filter language is *, where the SQLite versions below use %.
BENCHMARK_CAPTURE(BM_FilterEvaluate, like_and_compare, "NAME LIKE 'A*' AND AGE > 30");
BENCHMARK_CAPTURE(BM_FilterEvaluate, in_list, "AGE IN (1, 5, 9, 30, 45, 77)");
BENCHMARK_CAPTURE(BM_FilterEvaluate, text_order, "NAME >= 'Carl' AND NAME < 'Eve'");

void BM_FilterParse(benchmark::State& state) {
  Schema schema;
  for (auto _ : state) {
    TvyrFilterExpr expr("(NAME LIKE 'A*' OR UPPER(NAME) = 'BERT') AND AGE IN (1, 2, 3) OR AGE > 30 + 4", schema, {});
    benchmark::DoNotOptimize(&expr);
  }
}
BENCHMARK(BM_FilterParse);

void BM_CompareLocale(benchmark::State& state) {
  // state.range(0), which is 0 or 1 from the Arg calls, is passed as the flag argument, so both
  // settings compare the same pair of strings.
  for (auto _ : state) benchmark::DoNotOptimize(CompareLocaleStrings(1033, state.range(0), "Anderson, \xC9lise", "anderson, elise"));
}
BENCHMARK(BM_CompareLocale)->Arg(0)->Arg(1);

#ifdef ORISONARY_HAVE_SQLITE
void BM_SqliteWhere(benchmark::State& state, const char* where) {
  std::vector<Person> rows = MakeRows();
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "CREATE TABLE t(name TEXT, age INTEGER)", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &insert, nullptr);
  for (const Person& p : rows) {
    // SQLITE_STATIC is enough here, because rows outlives every step of this statement.
    sqlite3_bind_text(insert, 1, p.name.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 2, p.age);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  std::string sql = std::string("SELECT count(*) FROM t WHERE ") + where;
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr);
  // The query is prepared once. Each step runs count(*) over all rows, and the reset readies it
  // for the next iteration.
  for (auto _ : state) {
    sqlite3_step(query);
    benchmark::DoNotOptimize(sqlite3_column_int(query, 0));
    sqlite3_reset(query);
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK_CAPTURE(BM_SqliteWhere, like_and_compare, "name LIKE 'A%' AND age > 30");
BENCHMARK_CAPTURE(BM_SqliteWhere, in_list, "age IN (1, 5, 9, 30, 45, 77)");
BENCHMARK_CAPTURE(BM_SqliteWhere, text_order, "name >= 'Carl' AND name < 'Eve'");
#endif

}  // namespace
