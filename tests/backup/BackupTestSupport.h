// Helpers shared by the archive tests: a scratch folder, file contents and
// stamps, and a builder for hand-made (hostile) archives.
#pragma once

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace orisonary::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class TScratch {
 public:
  // InMemory: under /dev/shm when there is one, where syncing files is cheap.
  explicit TScratch(bool inMemory = false) {
    fs::path parent = inMemory && ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (parent / "orisonary-backup-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  ~TScratch() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;

  const fs::path& Root() const { return root_; }
  std::string operator/(const std::string& relative) const { return (root_ / relative).string(); }

 private:
  fs::path root_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

inline std::string RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

// Text with repeats, as journal data compresses.
inline std::string TextBytes(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"prayer ", "grace ", "peace ", "thanks ", "Psalm 23 ", "\r\n", "hope ", "light "};
  std::mt19937 rng(seed);
  std::string text;
  while (text.size() < size) text += kWords[rng() % 8];
  text.resize(size);
  return text;
}

// Sets a file's modification time; Unix time on an even second so that the
// two-second DOS stamp keeps it exactly.
inline void SetMTime(const std::string& path, time_t when) {
  struct timeval times[2] = {{when, 0}, {when, 0}};
  ::lutimes(path.c_str(), times);
}

inline time_t MTime(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mtime;
}

inline std::string ZlibStream(const std::string& data, int level = 6) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), level);
  out.resize(size);
  return out;
}

// Builds archive bytes field by field, hostile ones included.
class TArchiveBuilder {
 public:
  TArchiveBuilder& Int(int32_t value) {
    for (int i = 0; i < 4; ++i) bytes_ += static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
    return *this;
  }
  TArchiveBuilder& Raw(const std::string& bytes) {
    bytes_ += bytes;
    return *this;
  }
  TArchiveBuilder& Text(const std::string& text) { return Int(static_cast<int32_t>(text.size())).Raw(text); }
  TArchiveBuilder& Header(const std::string& title = "T", int32_t total = 0, int32_t count = 1) {
    return Text(title).Int(total).Int(count);
  }
  TArchiveBuilder& Mark() { return Raw(std::string("EC2\0", 4)); }
  // A block stored compressed.
  TArchiveBuilder& Packed(const std::string& data) {
    std::string stream = ZlibStream(data);
    return Int(static_cast<int32_t>(stream.size())).Raw(stream);
  }
  TArchiveBuilder& Stored(const std::string& data) { return Int(-static_cast<int32_t>(data.size())).Raw(data); }
  // An entry with one segment holding Data in one compressed block.
  TArchiveBuilder& Entry(const std::string& name, const std::string& data, int32_t stamp = 0x5A8E6000) {
    Text(name).Int(stamp).Mark();
    if (!data.empty()) Packed(data);
    return Int(0);
  }
  TArchiveBuilder& End() { return Int(0); }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace orisonary::testing
