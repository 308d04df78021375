// journal.bin end to end: 10,000 prayer items whose four memos hold 0.5 to
// 2 KB of RTF each, held as text in memory as the application holds them
// (BM_JournalLoad and BM_JournalSave also with the memos held
// LZH-compressed value by value, memos_compressed:1, as the application
// held them before), saved to journal.bin (table stream in the "@LHC"
// container) and loaded back. Beside it, the LZH work alone as the floor each direction
// cannot go below, and SQLite storing and reading the same rows (one table,
// one transaction, a file on disk) as the peer.
//
// Counters: items/s, MB/s of the table stream (decompressed), the seconds
// spent in the container's encode (save) or decode (load; each runs on a
// thread of its own beside the save's writing or the load's reading, so it
// overlaps the rest and includes the time it waits for it), the CPU seconds of
// all threads (process_cpu_s), and for the load the peak resident memory it
// added, also as a multiple of the decompressed stream size. Times and rates
// are wall-clock: the load and the save use worker threads.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/Fields.h"
#include "store/lzh.h"
#include "store/vyrCompress.h"
#include "store/vyrMemBinaryStreamFormat.h"
#include "store/vyrMemTable.h"
#include "store/vyrTableSnapshot.h"
#include "app/data/PrayerItem.h"

#if __has_include(<sqlite3.h>)
#define ORISONARY_HAVE_SQLITE 1
#include <sqlite3.h>
#endif

using namespace orisonary;

namespace {

constexpr int kItems = 10000;

constexpr int kColumns = static_cast<int>(std::size(kPrayerItemFields));
constexpr int kFirstMemo = 19;

const char* const kWords[] = {"Lord", "grace", "mercy", "pray", "for", "my", "family", "and", "the", "church",
                              "healing", "strength", "peace", "guidance", "thank", "you", "faith", "hope",
                              "love", "today", "work", "friends", "patience", "wisdom", "Jesus", "heart"};

// An RTF memo of 500 to 2000 bytes, as the rich edit writes one.
std::string Memo(std::mt19937& rng) {
  std::uniform_int_distribution<size_t> length(500, 2000), word(0, std::size(kWords) - 1);
  size_t target = length(rng);
  std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n"
      "\\viewkind4\\uc1\\pard\\f0\\fs20 ";
  while (rtf.size() + 8 < target) {
    rtf += kWords[word(rng)];
    rtf += (rng() % 11 == 0) ? "\\par\r\n" : (rng() % 17 == 0) ? " \\b bold\\b0 " : " ";
  }
  return rtf + "\\par\r\n}";
}

// Wall-clock seconds spent in the "@LHC" container's encode and decode, the
// part of a save or load that works on the whole table stream.
struct ContainerSeconds {
  double encode = 0;
  double decode = 0;
};

// CPU seconds of the whole process, every thread: the work a load or save
// costs, which a busy machine does not change as it changes wall time.
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

template <typename Step>
void Timed(double& seconds, const Step& step) {
  auto start = std::chrono::steady_clock::now();
  step();
  seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// As the data module sets the prayer table up: memos held as text, empty
// ones apart from null ones, and the container expanded alongside the load
// and compressed alongside the save. CompressedMemos: the memos held
// LZH-compressed instead, compressed in parallel as a load reads them.
void UseJournalCompression(TvyrCustomMemTable& t, TvyrCustomStreamFormat& f, ContainerSeconds* timing = nullptr,
                           bool compressedMemos = false) {
  t.KeepEmptyBlobs = true;
  if (compressedMemos) {
    t.ParallelBlobCompression = true;
    t.OnCompressBlobStream = [](TvyrCustomMemTable&, TStream& in, TStream& out) { LzhCompressBlob(in, out); };
    t.OnCompressBlobStreams = [](TvyrCustomMemTable&, std::span<TStream* const> in, std::span<TStream* const> out) {
      LzhCompressBlobs(in, out);
    };
    t.OnDecompressBlobStream = [](TvyrCustomMemTable&, TStream& in, TStream& out) { LzhDecompressBlob(in, out); };
  }
  f.OnCompress = [timing](TvyrCustomMemTable&, TStream& in, TStream& out) {
    double unused = 0;
    Timed(timing ? timing->encode : unused, [&] { LzhCompressWithHeader(in, out); });
  };
  f.DeCompressAlongside = true;
  f.CompressAlongside = true;
  f.OnDeCompress = [timing](TvyrCustomMemTable&, TStream& in, TStream& out) {
    double unused = 0;
    Timed(timing ? timing->decode : unused, [&] { LzhDecompressWithHeader(in, out); });
  };
}

struct Journal {
  std::vector<std::vector<std::string>> memos;  // [item][4]
  std::string path = "/tmp/orisonary_journal_bench_" + std::to_string(::getpid()) + ".bin";
  std::string sqlitePath = path + ".sqlite";
  int64_t streamSize = 0;  // decompressed table stream

  Journal() {
    std::mt19937 rng(1234);
    memos.resize(kItems);
    for (auto& m : memos)
      for (int k = 0; k < 4; ++k) m.push_back(Memo(rng));
  }
  ~Journal() {
    std::remove(path.c_str());
    std::remove(sqlitePath.c_str());
  }

  void Fill(TvyrMemTable& t) {
    for (const TFieldDescription& c : kPrayerItemFields) t.FieldDefs().Add(c.Name, c.Type, c.Size);
    t.CreateTable();
    t.Open();
    for (int i = 0; i < kItems; ++i) {
      t.Append();
      t.FieldByName("PRINT")->SetAsBoolean(false);
      t.FieldByName("REQUST_TXT")->SetAsString(memos[i][0].substr(100, 100));
      t.FieldByName("ARCHIVE")->SetAsBoolean(i % 7 == 0);
      t.FieldByName("DATE_LAST")->SetAsFloat(45000 + i % 300);
      t.FieldByName("LORDS_ORD")->SetAsInteger(1 + i % 11);
      t.FieldByName("FREQUENCY")->SetAsString("Weekly");
      t.FieldByName("USER_NAME")->SetAsString("Anna");
      t.FieldByName("DATE_ENTER")->SetAsFloat(44000 + i % 1000);
      t.FieldByName("DUETOPRAY")->SetAsBoolean(i % 3 == 0);
      for (int k = 0; k < 4; ++k) t.Fields()[kFirstMemo + k]->SetAsString(memos[i][k]);
      t.Post();
    }
  }
};

Journal& TheJournal() {
  static Journal j;
  return j;
}

void ReportThroughput(benchmark::State& state, int64_t streamSize) {
  state.counters["items/s"] = benchmark::Counter(static_cast<double>(kItems), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(streamSize) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

int64_t ProcStatusKB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, std::strlen(key), key) == 0) return std::stoll(line.substr(std::strlen(key)));
  return 0;
}

// Resets the resident high-water mark, so VmHWM then measures from here.
void ResetPeakRss() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_JournalSave(benchmark::State& state) {
  Journal& j = TheJournal();
  TvyrMemTable t;
  TvyrBinaryStreamFormat f;
  ContainerSeconds timing;
  UseJournalCompression(t, f, &timing, state.range(0) != 0);
  j.Fill(t);
  const double cpu = ProcessCpuSeconds();
  for (auto _ : state) t.SaveToFileWithFormat(j.path, &f);
  state.counters["process_cpu_s"] = (ProcessCpuSeconds() - cpu) / static_cast<double>(state.iterations());
  state.counters["container_encode_s"] = timing.encode / static_cast<double>(state.iterations());
  TMemoryStream packed, plain;
  packed.LoadFromFile(j.path);
  LzhDecompressWithHeader(packed, plain);
  j.streamSize = plain.Size();
  ReportThroughput(state, j.streamSize);
  state.counters["file_MB"] = static_cast<double>(packed.Size()) / 1e6;
  state.counters["stream_MB"] = static_cast<double>(plain.Size()) / 1e6;
}
BENCHMARK(BM_JournalSave)->ArgName("memos_compressed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JournalLoad(benchmark::State& state) {
  Journal& j = TheJournal();
  double peakMB = 0;
  double cpu = 0;
  ContainerSeconds timing;
  for (auto _ : state) {
    TvyrMemTable t;
    TvyrBinaryStreamFormat f;
    UseJournalCompression(t, f, &timing, state.range(0) != 0);
    ResetPeakRss();
    int64_t base = ProcStatusKB("VmRSS:");
    const double cpu0 = ProcessCpuSeconds();
    t.LoadFromFileWithFormat(j.path, &f);
    cpu += ProcessCpuSeconds() - cpu0;
    peakMB = std::max(peakMB, static_cast<double>(ProcStatusKB("VmHWM:") - base) / 1024.0);
    if (t.RecordCount() != kItems) state.SkipWithError("items lost");
  }
  ReportThroughput(state, j.streamSize);
  state.counters["process_cpu_s"] = cpu / static_cast<double>(state.iterations());
  state.counters["container_decode_s"] = timing.decode / static_cast<double>(state.iterations());
  state.counters["peak_load_MB"] = peakMB;
  state.counters["peak/stream"] = peakMB * 1024 * 1024 / static_cast<double>(j.streamSize);
}
BENCHMARK(BM_JournalLoad)->ArgName("memos_compressed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The application's idle save, in its two steps: the table stream taken on
// the user-interface thread (what typing may wait for: the records listed),
// then the records kept, the "@LHC" container and the file written by the
// save worker (off that thread).
void BM_JournalIdleSaveSnapshot(benchmark::State& state) {
  Journal& j = TheJournal();
  TvyrMemTable t;
  TvyrBinaryStreamFormat f;
  UseJournalCompression(t, f);
  j.Fill(t);
  for (auto _ : state) benchmark::DoNotOptimize(TakeTableSnapshot(t, f, j.path, true).RecordCount);
  ReportThroughput(state, j.streamSize);
}
BENCHMARK(BM_JournalIdleSaveSnapshot)->Unit(benchmark::kMillisecond);

void BM_JournalIdleSaveWorker(benchmark::State& state) {
  Journal& j = TheJournal();
  TvyrMemTable t;
  TvyrBinaryStreamFormat f;
  UseJournalCompression(t, f);
  j.Fill(t);
  for (auto _ : state) {
    state.PauseTiming();
    TTableSnapshot snapshot = TakeTableSnapshot(t, f, j.path, true);
    state.ResumeTiming();
    WriteTableSnapshot(snapshot);
  }
  ReportThroughput(state, j.streamSize);
}
BENCHMARK(BM_JournalIdleSaveWorker)->Unit(benchmark::kMillisecond);

// Load floor of memos held compressed: decode the container and encode
// every memo value.
void BM_LzhFloorLoad(benchmark::State& state) {
  Journal& j = TheJournal();
  TMemoryStream packed;
  packed.LoadFromFile(j.path);
  for (auto _ : state) {
    TMemoryStream plain;
    LzhDecompressWithHeader(packed, plain);
    for (const auto& item : j.memos)
      for (const std::string& m : item) {
        TMemoryStream in(m), out;
        LzhCompressBlob(in, out);
        benchmark::DoNotOptimize(out.Size());
      }
  }
  ReportThroughput(state, j.streamSize);
}
BENCHMARK(BM_LzhFloorLoad)->Unit(benchmark::kMillisecond);

// The memo values' compression alone on one thread: LzhCompressBlob value by
// value, then LzhEncodeEach with 1 to 4 coders interleaved (the bytes are the
// same), and LzhCompressBlobs as the load calls it. MB/s of memo text.
int64_t MemoBytes(const Journal& j) {
  int64_t bytes = 0;
  for (const auto& item : j.memos)
    for (const std::string& m : item) bytes += static_cast<int64_t>(m.size());
  return bytes;
}

void ReportMemoRate(benchmark::State& state, const Journal& j) {
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(MemoBytes(j)) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_MemoCompressSerial(benchmark::State& state) {
  Journal& j = TheJournal();
  for (auto _ : state) {
    for (const auto& item : j.memos)
      for (const std::string& m : item) {
        TMemoryStream in(m), out;
        LzhCompressBlob(in, out);
        benchmark::DoNotOptimize(out.Size());
      }
  }
  ReportMemoRate(state, j);
}
BENCHMARK(BM_MemoCompressSerial)->Unit(benchmark::kMillisecond);

void BM_MemoEncodeInterleaved(benchmark::State& state) {
  Journal& j = TheJournal();
  std::vector<TLzhInput> inputs;
  for (const auto& item : j.memos)
    for (const std::string& m : item) inputs.emplace_back(reinterpret_cast<const uint8_t*>(m.data()), m.size());
  int64_t code = 0;
  for (auto _ : state) {
    LzhEncodeEach(inputs, [&](size_t, const void*, int64_t n) { code += n; }, static_cast<int>(state.range(0)));
  }
  benchmark::DoNotOptimize(code);
  ReportMemoRate(state, j);
}
BENCHMARK(BM_MemoEncodeInterleaved)->DenseRange(1, 4)->ArgName("lanes")->Unit(benchmark::kMillisecond);

// As the load's helper threads call it: groups of values, streams in and out.
void BM_MemoCompressBlobs(benchmark::State& state) {
  Journal& j = TheJournal();
  const size_t group = static_cast<size_t>(state.range(0));
  std::vector<const std::string*> all;
  for (const auto& item : j.memos)
    for (const std::string& m : item) all.push_back(&m);
  for (auto _ : state) {
    for (size_t at = 0; at < all.size(); at += group) {
      size_t n = std::min(group, all.size() - at);
      std::vector<std::unique_ptr<TMemoryStream>> ins, outs;
      std::vector<TStream*> sources, dests;
      for (size_t i = 0; i < n; ++i) {
        sources.push_back(ins.emplace_back(std::make_unique<TMemoryStream>(*all[at + i])).get());
        dests.push_back(outs.emplace_back(std::make_unique<TMemoryStream>()).get());
      }
      LzhCompressBlobs(sources, dests);
      benchmark::DoNotOptimize(outs.back()->Size());
    }
  }
  ReportMemoRate(state, j);
}
BENCHMARK(BM_MemoCompressBlobs)->Arg(12)->ArgName("group")->Unit(benchmark::kMillisecond);

// Save floor: decode every memo value and encode the container.
void BM_LzhFloorSave(benchmark::State& state) {
  Journal& j = TheJournal();
  std::vector<std::string> blobs;
  for (const auto& item : j.memos)
    for (const std::string& m : item) {
      TMemoryStream in(m), out;
      LzhCompressBlob(in, out);
      blobs.push_back(out.TakeBytes());
    }
  TMemoryStream packed, plain;
  packed.LoadFromFile(j.path);
  LzhDecompressWithHeader(packed, plain);
  for (auto _ : state) {
    for (const std::string& b : blobs) {
      TMemoryStream in(b), out;
      LzhDecompressBlob(in, out);
      benchmark::DoNotOptimize(out.Size());
    }
    TMemoryStream out;
    LzhCompressWithHeader(plain, out);
  }
  ReportThroughput(state, j.streamSize);
}
BENCHMARK(BM_LzhFloorSave)->Unit(benchmark::kMillisecond);

#ifdef ORISONARY_HAVE_SQLITE
void BM_SqliteSave(benchmark::State& state) {
  Journal& j = TheJournal();
  for (auto _ : state) {
    std::remove(j.sqlitePath.c_str());
    sqlite3* db = nullptr;
    sqlite3_open(j.sqlitePath.c_str(), &db);
    std::string create = "CREATE TABLE prayers(";
    for (int c = 0; c < kColumns; ++c) create += std::string(c ? "," : "") + kPrayerItemFields[c].Name;
    sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    std::string insert = "INSERT INTO prayers VALUES(?";
    for (int c = 1; c < kColumns; ++c) insert += ",?";
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &stmt, nullptr);
    for (int i = 0; i < kItems; ++i) {
      sqlite3_bind_int(stmt, 1, 0);
      sqlite3_bind_text(stmt, 2, j.memos[i][0].c_str() + 100, 100, SQLITE_STATIC);
      sqlite3_bind_int(stmt, 7, i % 7 == 0);
      sqlite3_bind_double(stmt, 8, 45000 + i % 300);
      sqlite3_bind_int(stmt, 9, 1 + i % 11);
      sqlite3_bind_text(stmt, 10, "Weekly", -1, SQLITE_STATIC);
      sqlite3_bind_text(stmt, 16, "Anna", -1, SQLITE_STATIC);
      sqlite3_bind_double(stmt, 18, 44000 + i % 1000);
      sqlite3_bind_int(stmt, 19, i % 3 == 0);
      for (int k = 0; k < 4; ++k)
        sqlite3_bind_text(stmt, kFirstMemo + 1 + k, j.memos[i][k].c_str(), static_cast<int>(j.memos[i][k].size()),
                          SQLITE_STATIC);
      sqlite3_step(stmt);
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  ReportThroughput(state, j.streamSize);
}
BENCHMARK(BM_SqliteSave)->Unit(benchmark::kMillisecond);

void BM_SqliteLoad(benchmark::State& state) {
  Journal& j = TheJournal();
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open(j.sqlitePath.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM prayers", -1, &stmt, nullptr);
    int64_t bytes = 0;
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      ++rows;
      for (int c = 0; c < kColumns; ++c) bytes += sqlite3_column_bytes(stmt, c);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (rows != kItems) state.SkipWithError("rows lost");
    benchmark::DoNotOptimize(bytes);
  }
  ReportThroughput(state, j.streamSize);
}
BENCHMARK(BM_SqliteLoad)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
