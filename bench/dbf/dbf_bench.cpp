// dBase engine throughput: a dBase IV table of 1,000,000 records with
// character, numeric, date and logical fields is written, then every field of
// every record is read back through the record codec.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dbf/DbfFile.h"
#include "platform/ByteOrder.h"
#include "platform/DateTime.h"

using namespace orisonary;

namespace {

// A million records; the same constant sets the count written into the header and the records/s
// counters.
constexpr int kRecords = 1000000;

// The scratch file, removed when the program ends. Its path lives in the
// same object, so it is still there when the destructor runs.
struct ScratchFile {
  // The process id in the name keeps two runs of this program at once from sharing one file. The
  // path is built once, during static initialisation, before any benchmark runs.
  std::string path = (std::filesystem::temp_directory_path() /
                      ("orisonary-dbf-bench-" + std::to_string(::getpid()) + ".dbf")).string();
  ~ScratchFile() { std::filesystem::remove(path); }
} scratch;

const std::string& TablePath() { return scratch.path; }

// Eight fields in a fixed order: their positions 0 to 7 are the indexes that CreateTable passes to
// SetFieldData and BM_ReadAllFields passes to Items, so reordering here means changing both.
void DefineFields(TDbfFieldDefs& defs) {
  defs.AddFieldDef("NAME", 'C', 20);
  defs.AddFieldDef("CITY", 'C', 30);
  defs.AddFieldDef("QTY", 'N', 10, 0);
  defs.AddFieldDef("PRICE", 'N', 12, 2);
  defs.AddFieldDef("BORN", 'D');
  defs.AddFieldDef("SEEN", 'D');
  defs.AddFieldDef("ACTIVE", 'L');
  defs.AddFieldDef("PAID", 'L');
}

// Writes through the low-level file rather than a data set: one reused record buffer is reset,
// filled field by field, and written at record number n for n from 1 to kRecords.
void CreateTable() {
  TDbfFieldDefs defs;
  DefineFields(defs);
  TDbfFile file(TablePath());
  file.SetMode(opCreateExclusive);
  file.SetTableVersion(tvDBase4);
  file.OpenFile();
  file.FinishCreate(defs, ".dbt", 512);
  // The buffer is sized from RecordSize, which is only known once FinishCreate has laid out the
  // fields.
  std::vector<uint8_t> record(static_cast<size_t>(file.RecordSize()));
  // Example, n = 3: qty 3, price 0.75, born and seen both base + 3, active 1, paid 1. Born repeats
  // every 20,000 days and seen every 30,000.
  const TDateTime base = EncodeDate(1950, 1, 1);
  for (int n = 1; n <= kRecords; ++n) {
    file.InitRecord(record.data());
    std::string name = "Name " + std::to_string(n);
    int32_t qty = n;
    double price = n * 0.25;
    TDateTime born = base + n % 20000, seen = base + n % 30000;
    uint16_t active = n % 2, paid = n % 3 == 0;
    file.SetFieldData(0, ftString, name.c_str(), record.data());
    file.SetFieldData(1, ftString, "Springfield", record.data());
    file.SetFieldData(2, ftInteger, &qty, record.data());
    file.SetFieldData(3, ftFloat, &price, record.data());
    file.SetFieldData(4, ftDate, &born, record.data());
    file.SetFieldData(5, ftDate, &seen, record.data());
    file.SetFieldData(6, ftBoolean, &active, record.data());
    file.SetFieldData(7, ftBoolean, &paid, record.data());
    file.WriteRecord(n, record.data());
  }
  // The record count is stored straight into header bytes 4 to 7 as a little-endian 32-bit value
  // and then written by WriteHeader; BM_ReadAllFields takes its loop bound from GetRecordCount.
  PutLE32(file.Header() + 4, kRecords);
  file.WriteHeader();
  file.CloseFile();
}

// Each iteration rebuilds the whole table; the rates divide kRecords, or eight fields per record,
// times iterations by the elapsed time.
void BM_CreateTable(benchmark::State& state) {
  for (auto _ : state) CreateTable();
  state.counters["records/s"] = benchmark::Counter(double(kRecords) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["fields/s"] = benchmark::Counter(8.0 * kRecords * state.iterations(), benchmark::Counter::kIsRate);
}

// Arg: the open mode. Exclusive access reads through the paged file's
// read-ahead window; read-only access (others may write) reads each record
// from the file.
void BM_ReadAllFields(benchmark::State& state) {
  // Creates the table when this benchmark is run alone, for instance through a filter, so it does
  // not depend on BM_CreateTable having run first.
  if (!std::filesystem::exists(TablePath())) CreateTable();
  TDbfFile file(TablePath());
  file.SetMode(static_cast<TPagedFileMode>(state.range(0)));
  file.OpenFile();
  std::vector<uint8_t> record(static_cast<size_t>(file.RecordSize()));
  const TDbfFieldDefs& defs = file.FieldDefs();
  // One buffer, large enough for the widest character field (30), serves both NAME and CITY.
  char text[256];
  double number;
  int32_t integer;
  uint16_t flag;
  int64_t values = 0;
  for (auto _ : state) {
    const int count = file.GetRecordCount();
    for (int n = 1; n <= count; ++n) {
      file.ReadRecord(n, record.data());
      const uint8_t* r = record.data();
      // The fields/s rate is the sum of what GetFieldData returns, not a fixed eight per record.
      values += file.GetFieldData(defs.Items(0), ftString, r, text);
      values += file.GetFieldData(defs.Items(1), ftString, r, text);
      values += file.GetFieldData(defs.Items(2), ftInteger, r, &integer);
      values += file.GetFieldData(defs.Items(3), ftFloat, r, &number);
      values += file.GetFieldData(defs.Items(4), ftDate, r, &number);
      values += file.GetFieldData(defs.Items(5), ftDate, r, &number);
      values += file.GetFieldData(defs.Items(6), ftBoolean, r, &flag);
      values += file.GetFieldData(defs.Items(7), ftBoolean, r, &flag);
      benchmark::DoNotOptimize(text);
      benchmark::DoNotOptimize(number);
    }
  }
  state.counters["records/s"] = benchmark::Counter(double(kRecords) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["fields/s"] = benchmark::Counter(double(values), benchmark::Counter::kIsRate);
}


}  // namespace

// One iteration: a million records are long enough to time once.
BENCHMARK(BM_CreateTable)->Unit(benchmark::kMillisecond)->Iterations(1);
// The argument is cast to TPagedFileMode in BM_ReadAllFields; the two modes show up in the report
// as mode=value.
BENCHMARK(BM_ReadAllFields)->ArgName("mode")->Arg(opOpenExclusive)->Arg(opReadOnly)->Unit(benchmark::kMillisecond)->MinTime(0.1);
