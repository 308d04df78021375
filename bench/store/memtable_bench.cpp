// Memory table throughput on the journal's record: append a million prayer
// items (23 fields: short strings, dates, Booleans, small integer, empty
// memos), walk them with Next, and edit every tenth. Reports records per
// second and the heap bytes each record costs, beside the record layout's
// own size.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "store/vyrMemTable.h"
#include "app/data/PrayerItem.h"

using namespace orisonary;

namespace {

// Every benchmark here appends, walks or edits this many records, and the items-processed counters
// use it too, so rates come out in records per second.
constexpr int kRecords = 1000000;


// Reads glibc's count of heap bytes currently handed out by malloc, so taking the difference
// around a fill gives what the records cost on the heap.
size_t HeapInUse() { return mallinfo2().uordblks; }

// Defines the fields in the order kPrayerItemFields lists them and sets the performance mode
// before CreateTable and Open. The result is an open, empty table that is ready for Append.
std::unique_ptr<TvyrMemTable> MakeTable(TvyrPerformance performance) {
  auto t = std::make_unique<TvyrMemTable>();
  for (const TFieldDescription& f : kPrayerItemFields) t->FieldDefs().Add(f.Name, f.Type, f.Size);
  t->SetPerformance(performance);
  t->CreateTable();
  t->Open();
  return t;
}

// Looks each field up by name once, so the per-record loops make no FieldByName calls. It covers
// 19 fields; the memo fields are not looked up, so they stay empty.
struct PrayerFields {
  TField *print, *request, *category, *answer, *verses, *thoughts, *archive, *dateLast, *order, *frequency,
      *restricted, *verseRef, *bible, *memory, *praise, *user, *password, *dateEntered, *due;
  explicit PrayerFields(TDataSet& t)
      : print(t.FieldByName("PRINT")), request(t.FieldByName("REQUST_TXT")), category(t.FieldByName("PRINT_CAT")),
        answer(t.FieldByName("GOD_SH_TXT")), verses(t.FieldByName("ATTACHED_V")),
        thoughts(t.FieldByName("MY_THO_TXT")), archive(t.FieldByName("ARCHIVE")),
        dateLast(t.FieldByName("DATE_LAST")), order(t.FieldByName("LORDS_ORD")),
        frequency(t.FieldByName("FREQUENCY")), restricted(t.FieldByName("RESTRICTED")),
        verseRef(t.FieldByName("VERSE_REFE")), bible(t.FieldByName("BIBLE_VERS")),
        memory(t.FieldByName("MEMORY_LIS")), praise(t.FieldByName("PRAISE_LIS")),
        user(t.FieldByName("USER_NAME")), password(t.FieldByName("USER_PWORD")),
        dateEntered(t.FieldByName("DATE_ENTER")), due(t.FieldByName("DUETOPRAY")) {}
};

void AppendPrayerItems(TvyrMemTable& t, int count) {
  PrayerFields f(t);
  const TDateTime today = EncodeDate(2026, 12, 14);
  const std::string request = "Pray for the family's health and peace";
  // LORDS_ORD cycles from 1 to 11: i=0 gives 1, i=10 gives 11, and i=11 gives 1 again. PRAISE_LIS
  // is true for every seventh record (i=0, 7, 14, ...).
  for (int i = 0; i < count; ++i) {
    t.Append();
    f.print->SetAsBoolean(false);
    f.request->SetAsString(request);
    f.category->SetAsString("Thy kingdom come");
    f.answer->SetAsString("Patience");
    f.verses->SetAsString("Phil 4:6");
    f.thoughts->SetAsString("Keep asking");
    f.archive->SetAsBoolean(false);
    f.dateLast->SetAsDateTime(0);
    f.order->SetAsInteger(i % 11 + 1);
    f.frequency->SetAsString("Daily");
    f.restricted->SetAsString("No");
    f.verseRef->SetAsString("Phil 4:6-7");
    f.bible->SetAsString("KJV");
    f.memory->SetAsBoolean(false);
    f.praise->SetAsBoolean(i % 7 == 0);
    f.user->SetAsString("Anna");
    f.password->SetAsString("");
    f.dateEntered->SetAsDateTime(today);
    f.due->SetAsBoolean(true);
    t.Post();
  }
}

// Each iteration builds a fresh table and divides the heap growth by kRecords: for example,
// 200,000,000 bytes over a million records gives 200 bytes per record. Destroying the table is
// paused so that freeing is not timed.
void BM_AppendPrayerItems(benchmark::State& state) {
  auto performance = static_cast<TvyrPerformance>(state.range(0));
  double bytesPerRecord = 0;
  int layout = 0;
  for (auto _ : state) {
    auto t = MakeTable(performance);
    size_t before = HeapInUse();
    AppendPrayerItems(*t, kRecords);
    bytesPerRecord = static_cast<double>(HeapInUse() - before) / kRecords;
    // The record layout size is reported beside the measured heap cost, so the two can be
    // compared.
    layout = t->Store().RecordAllocSize();
    state.PauseTiming();
    t.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["heap_bytes_per_record"] = bytesPerRecord;
  state.counters["layout_bytes_per_record"] = layout;
}

// The same appends into memory the process already holds (the records of a
// first fill, freed by EmptyTable and kept from the system): the engine's own
// cost without the first-touch page faults, which dominate a fresh million
// records on a virtual machine.
void BM_AppendPrayerItemsReusedMemory(benchmark::State& state) {
  auto performance = static_cast<TvyrPerformance>(state.range(0));
  // With both thresholds raised to 1 GiB, freed memory stays in the heap instead of going back to
  // the system, and large blocks come from the heap rather than from separate mappings. The timed
  // fill can then reuse pages already touched.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  auto t = MakeTable(performance);
  for (auto _ : state) {
    state.PauseTiming();
    // This untimed fill and EmptyTable leave the records' memory freed but held by malloc, ready
    // for the timed fill below.
    AppendPrayerItems(*t, kRecords);
    t->EmptyTable();
    state.ResumeTiming();
    AppendPrayerItems(*t, kRecords);
    // The second EmptyTable is also untimed, so the next iteration starts from an empty table.
    state.PauseTiming();
    t->EmptyTable();
    state.ResumeTiming();
  }
  t.reset();
  // Puts both thresholds back at 128 KiB, glibc's defaults, and trims the heap, so later
  // benchmarks do not inherit the held memory.
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  malloc_trim(0);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// Reference: allocating and clearing fresh memory of one record layout per
// record, the floor under a cold append on this machine.
void BM_TouchRecordMemory(benchmark::State& state) {
  // The table is a temporary, used only to read the layout size for the given performance mode,
  // and it is destroyed at the end of this statement.
  auto layout = static_cast<size_t>(MakeTable(static_cast<TvyrPerformance>(state.range(0)))->Store().RecordAllocSize());
  for (auto _ : state) {
    std::vector<void*> blocks;
    blocks.reserve(kRecords);
    // The memset writes every byte, so each page is touched as a cold append would touch it. The
    // pointers are kept so the frees can happen outside the timing.
    for (int i = 0; i < kRecords; ++i) {
      void* p = std::malloc(layout);
      std::memset(p, 0, layout);
      blocks.push_back(p);
    }
    state.PauseTiming();
    for (void* p : blocks) std::free(p);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// Builds and fills one table per performance mode on first use, then caches it in a static array
// indexed by the mode, which must lie in 0..2. The walk and the edit benchmarks share it.
TvyrMemTable& Filled(TvyrPerformance performance) {
  static std::unique_ptr<TvyrMemTable> tables[3];
  auto& t = tables[performance];
  if (!t) {
    t = MakeTable(performance);
    AppendPrayerItems(*t, kRecords);
  }
  return *t;
}

// Each pass sums LORDS_ORD over all records: 90909 full cycles of 1..11 give 5,999,994, and the
// last record adds 1, for 5,999,995. The edit benchmark never changes this field.
void BM_WalkPrayerItemFieldss(benchmark::State& state) {
  TvyrMemTable& t = Filled(static_cast<TvyrPerformance>(state.range(0)));
  TField* order = t.FieldByName("LORDS_ORD");
  int64_t sum = 0;
  for (auto _ : state) {
    int n = 0;
    for (t.First(); !t.Eof(); t.Next()) {
      sum += order->AsInteger();
      ++n;
    }
    // Reports an error if the walk saw a different number of records than were appended.
    if (n != kRecords) state.SkipWithError("walk lost records");
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// Edits records by their position in the walk (n = 0, 10, 20, ...). The values alternate with each
// round (odd rounds write false and "Monthly", even rounds true and "Weekly"), so every Post
// changes the record.
void BM_EditEveryTenthPrayerItem(benchmark::State& state) {
  TvyrMemTable& t = Filled(static_cast<TvyrPerformance>(state.range(0)));
  PrayerFields f(t);
  int round = 0;
  for (auto _ : state) {
    ++round;
    int n = 0;
    for (t.First(); !t.Eof(); t.Next(), ++n) {
      if (n % 10 != 0) continue;
      t.Edit();
      f.due->SetAsBoolean(round % 2 == 0);
      f.frequency->SetAsString(round % 2 == 0 ? "Weekly" : "Monthly");
      t.Post();
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// Append benchmarks run a single iteration each, because one iteration already writes a million
// records. The Arg values are cast back to TvyrPerformance.
BENCHMARK(BM_AppendPrayerItems)->Arg(mtpfFast)->Arg(mtpfBalanced)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TouchRecordMemory)->Arg(mtpfFast)->Arg(mtpfBalanced)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AppendPrayerItemsReusedMemory)
    ->Arg(mtpfFast)
    ->Arg(mtpfBalanced)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_WalkPrayerItemFieldss)->Arg(mtpfFast)->Arg(mtpfBalanced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditEveryTenthPrayerItem)->Arg(mtpfFast)->Arg(mtpfBalanced)->Unit(benchmark::kMillisecond);

}  // namespace

#if __has_include(<sqlite3.h>)
#include <sqlite3.h>

namespace {

// The same appends and walk in an in-memory SQLite table, one transaction,
// one prepared statement: a peer for the figures above.
struct SqliteDb {
  sqlite3* db = nullptr;
  // No column types are given, so SQLite stores each bound value with the type it was bound with.
  SqliteDb() {
    sqlite3_open(":memory:", &db);
    std::string sql = "CREATE TABLE prayers (";
    for (size_t i = 0; i < std::size(kPrayerItemFields); ++i)
      sql += std::string(i ? ", " : "") + kPrayerItemFields[i].Name;
    sqlite3_exec(db, (sql + ")").c_str(), nullptr, nullptr, nullptr);
  }
  ~SqliteDb() { sqlite3_close(db); }
};

// One INSERT with a placeholder per field is prepared once and rebound for each row, and all rows
// go inside a single BEGIN/COMMIT.
void SqliteAppend(SqliteDb& s) {
  std::string sql = "INSERT INTO prayers VALUES (";
  for (size_t i = 0; i < std::size(kPrayerItemFields); ++i) sql += i ? ", ?" : "?";
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(s.db, (sql + ")").c_str(), -1, &st, nullptr);
  sqlite3_exec(s.db, "BEGIN", nullptr, nullptr, nullptr);
  const char* texts[] = {nullptr, "Pray for the family's health and peace", "Thy kingdom come", "Patience",
                         "Phil 4:6", "Keep asking"};
  for (int i = 0; i < kRecords; ++i) {
    sqlite3_bind_int(st, 1, 0);
    // texts[0] is never read; texts[1..5] go to parameters 2..6. SQLITE_STATIC is used because
    // string literals outlive the statement, so SQLite need not copy them.
    for (int k = 1; k <= 5; ++k) sqlite3_bind_text(st, k + 1, texts[k], -1, SQLITE_STATIC);
    sqlite3_bind_int(st, 7, 0);
    sqlite3_bind_double(st, 8, 0);
    sqlite3_bind_int(st, 9, i % 11 + 1);
    sqlite3_bind_text(st, 10, "Daily", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 11, "No", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 12, "Phil 4:6-7", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 13, "KJV", -1, SQLITE_STATIC);
    sqlite3_bind_int(st, 14, 0);
    sqlite3_bind_int(st, 15, i % 7 == 0);
    sqlite3_bind_text(st, 16, "Anna", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 17, "", -1, SQLITE_STATIC);
    sqlite3_bind_double(st, 18, 46370);
    sqlite3_bind_int(st, 19, 1);
    // Parameters 20 to 23 are the four memo columns, bound as NULL to match the empty memos of the
    // memory table.
    for (int k = 20; k <= 23; ++k) sqlite3_bind_null(st, k);
    sqlite3_step(st);
    // The reset lets the statement be stepped again; every parameter is rebound on the next row.
    sqlite3_reset(st);
  }
  sqlite3_exec(s.db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(st);
}

void BM_SqliteAppendPrayerItems(benchmark::State& state) {
  for (auto _ : state) {
    // The database is opened and closed inside the timed loop, so setup and teardown count toward
    // each iteration.
    SqliteDb s;
    SqliteAppend(s);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_SqliteWalkPrayerItemFieldss(benchmark::State& state) {
  SqliteDb s;
  SqliteAppend(s);
  int64_t sum = 0;
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    // Column 8 is zero-based, so it is LORDS_ORD, the same field the memory-table walk sums.
    sqlite3_prepare_v2(s.db, "SELECT * FROM prayers", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) sum += sqlite3_column_int(st, 8);
    sqlite3_finalize(st);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

BENCHMARK(BM_SqliteAppendPrayerItems)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SqliteWalkPrayerItemFieldss)->Unit(benchmark::kMillisecond);

}  // namespace
#endif
