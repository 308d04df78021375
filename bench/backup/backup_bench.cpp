// Backup and restore of a folder of mixed files (text-like and random) against
// the floor: the same bytes through zlib alone, in memory, at the same level
// and block size (one stream per 16384-byte block, deflateReset between
// blocks; inflate likewise, raw blocks copied).
//
// ORISONARY_BENCH_MB sets the amount of data (default 200); ORISONARY_BENCH_DIR
// the folder the files and archives go to (default $TMPDIR or /tmp). Backup and
// restore include reading and writing the files and syncing each completed
// file to its device; BM_ZlibFloorInflateToFiles is the inflate floor with
// those same file writes and syncs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "backup/BackupFile.h"

namespace {

namespace fs = std::filesystem;
using namespace orisonary;

constexpr size_t kBlock = 16384;
constexpr size_t kFileSize = 2 << 20;

int ZlibLevel(TCompressionLevel level) { return level == clFastest ? 1 : level == clNone ? 0 : level == clMax ? 9 : -1; }

std::string MakeText(size_t size, std::mt19937& rng) {
  static const char* const kWords[] = {"Lord ", "grace ", "prayer ", "thanks ", "for ", "my ", "family ",
                                       "peace ", "\r\n", "healing ", "Psalm ", "23 ", "and ", "the "};
  std::string text;
  text.reserve(size + 16);
  while (text.size() < size) text += kWords[rng() % 14];
  text.resize(size);
  return text;
}

// The data set: files of 2 MiB, alternately text-like and random, kept in
// memory too for the zlib floor.
class TDataSet {
 public:
  TDataSet() {
    const char* dir = std::getenv("ORISONARY_BENCH_DIR");
    const char* tmp = std::getenv("TMPDIR");
    fs::path parent = dir && *dir ? dir : tmp && *tmp ? tmp : "/tmp";
    std::string pattern = (parent / "orisonary-backup-bench-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    const char* mb = std::getenv("ORISONARY_BENCH_MB");
    size_t total = static_cast<size_t>(mb && *mb ? std::atoi(mb) : 200) << 20;
    std::mt19937 rng(2026);
    fs::create_directories(root_ / "src");
    for (size_t i = 0; i * kFileSize < total; ++i) {
      std::string bytes = i % 2 == 0 ? MakeText(kFileSize, rng) : std::string(kFileSize, '\0');
      if (i % 2 == 1)
        for (char& c : bytes) c = static_cast<char>(rng());
      std::ofstream(root_ / "src" / ("file" + std::to_string(i) + (i % 2 ? ".bin" : ".txt")), std::ios::binary)
          .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      bytes_ += bytes.size();
      files_.push_back(std::move(bytes));
    }
  }
  ~TDataSet() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  const fs::path& Root() const { return root_; }
  const std::vector<std::string>& Files() const { return files_; }
  int64_t Bytes() const { return static_cast<int64_t>(bytes_); }
  std::string Archive(TCompressionLevel level) const {
    return (root_ / (std::to_string(level) + ".bck")).string();
  }

 private:
  fs::path root_;
  std::vector<std::string> files_;
  size_t bytes_ = 0;
};

TDataSet& Data() {
  static TDataSet data;
  return data;
}

void BM_Backup(benchmark::State& state) {
  auto level = static_cast<TCompressionLevel>(state.range(0));
  Data();  // made before the clock runs
  TBackupFile backup;
  backup.SetCompressionLevel(level);
  for (auto _ : state) {
    if (!backup.Backup({(Data().Root() / "src/*.*").string()}, Data().Archive(level))) state.SkipWithError("backup failed");
  }
  state.SetBytesProcessed(state.iterations() * Data().Bytes());
  state.counters["rate%"] = backup.CompressionRate();
}

void BM_ZlibFloorDeflate(benchmark::State& state) {
  Data();
  z_stream z{};
  deflateInit2(&z, ZlibLevel(static_cast<TCompressionLevel>(state.range(0))), Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  std::vector<unsigned char> out(kBlock);
  for (auto _ : state) {
    for (const std::string& file : Data().Files()) {
      for (size_t at = 0; at < file.size(); at += kBlock) {
        deflateReset(&z);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + at));
        z.avail_in = static_cast<uInt>(std::min(kBlock, file.size() - at));
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(kBlock);
        benchmark::DoNotOptimize(deflate(&z, Z_FINISH));
      }
    }
  }
  deflateEnd(&z);
  state.SetBytesProcessed(state.iterations() * Data().Bytes());
}

void BM_Restore(benchmark::State& state) {
  auto level = static_cast<TCompressionLevel>(state.range(0));
  TBackupFile backup;
  backup.SetCompressionLevel(level);
  if (!fs::exists(Data().Archive(level)) && !backup.Backup({(Data().Root() / "src/*.*").string()}, Data().Archive(level)))
    state.SkipWithError("backup failed");
  std::string out = (Data().Root() / ("out" + std::to_string(level))).string();
  for (auto _ : state) {
    if (!backup.Restore(Data().Archive(level), out)) state.SkipWithError("restore failed");
  }
  state.SetBytesProcessed(state.iterations() * Data().Bytes());
}

// The blocks as the archive stores them: a zlib stream, or the raw bytes when
// the stream does not fit.
struct TStoredBlock {
  std::string bytes;
  bool packed;
};

std::vector<TStoredBlock> StoredBlocks(int level) {
  std::vector<TStoredBlock> blocks;
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  std::string out(kBlock, '\0');
  for (const std::string& file : Data().Files()) {
    for (size_t at = 0; at < file.size(); at += kBlock) {
      size_t count = std::min(kBlock, file.size() - at);
      deflateReset(&z);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + at));
      z.avail_in = static_cast<uInt>(count);
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(kBlock);
      if (deflate(&z, Z_FINISH) == Z_STREAM_END)
        blocks.push_back({out.substr(0, z.total_out), true});
      else
        blocks.push_back({file.substr(at, count), false});
    }
  }
  deflateEnd(&z);
  return blocks;
}

void BM_ZlibFloorInflate(benchmark::State& state) {
  std::vector<TStoredBlock> blocks = StoredBlocks(ZlibLevel(static_cast<TCompressionLevel>(state.range(0))));
  z_stream z{};
  inflateInit(&z);
  std::vector<unsigned char> out(kBlock);
  for (auto _ : state) {
    for (const TStoredBlock& block : blocks) {
      if (!block.packed) {
        std::memcpy(out.data(), block.bytes.data(), block.bytes.size());
        benchmark::ClobberMemory();
        continue;
      }
      inflateReset(&z);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.bytes.data()));
      z.avail_in = static_cast<uInt>(block.bytes.size());
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(kBlock);
      benchmark::DoNotOptimize(inflate(&z, Z_NO_FLUSH));
    }
  }
  inflateEnd(&z);
  state.SetBytesProcessed(state.iterations() * Data().Bytes());
}

// The restore's floor with its file writes: inflate from memory into files
// written with plain write() and synced once each, as a restore must.
void BM_ZlibFloorInflateToFiles(benchmark::State& state) {
  std::vector<TStoredBlock> blocks = StoredBlocks(ZlibLevel(static_cast<TCompressionLevel>(state.range(0))));
  size_t blocksPerFile = kFileSize / kBlock;
  fs::path out = Data().Root() / "floor";
  fs::create_directories(out);
  z_stream z{};
  inflateInit(&z);
  std::vector<unsigned char> plain(kBlock);
  for (auto _ : state) {
    for (size_t first = 0; first < blocks.size(); first += blocksPerFile) {
      int fd = ::open((out / std::to_string(first)).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      for (size_t i = first; i < std::min(blocks.size(), first + blocksPerFile); ++i) {
        const TStoredBlock& block = blocks[i];
        const void* data = block.bytes.data();
        size_t size = block.bytes.size();
        if (block.packed) {
          inflateReset(&z);
          z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.bytes.data()));
          z.avail_in = static_cast<uInt>(block.bytes.size());
          z.next_out = plain.data();
          z.avail_out = static_cast<uInt>(kBlock);
          inflate(&z, Z_NO_FLUSH);
          data = plain.data();
          size = z.total_out;
        }
        benchmark::DoNotOptimize(::write(fd, data, size));
      }
      ::fsync(fd);
      ::close(fd);
    }
  }
  inflateEnd(&z);
  state.SetBytesProcessed(state.iterations() * Data().Bytes());
}

void Levels(benchmark::internal::Benchmark* b) {
  b->Arg(clFastest)->Arg(clMax)->Arg(clNone)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_ZlibFloorDeflate)->Apply(Levels);
BENCHMARK(BM_Backup)->Apply(Levels);
BENCHMARK(BM_ZlibFloorInflate)->Apply(Levels);
BENCHMARK(BM_ZlibFloorInflateToFiles)->Apply(Levels);
BENCHMARK(BM_Restore)->Apply(Levels);

}  // namespace
