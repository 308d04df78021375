// Opens a dBase table with its memo file from arbitrary bytes and reads every
// field of every record and every memo value. Input: u32 little-endian length
// of the table, the table's bytes, then the memo file's bytes. Any input must
// give an open table or the engine's error, never a crash or a hang.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dbf/DbfFile.h"
#include "platform/ByteOrder.h"

using namespace orisonary;

namespace {

// A scratch folder of this process, made for one input and removed after it
// (libFuzzer may end the process without running destructors).
std::filesystem::path Folder() {
  return std::filesystem::temp_directory_path() / ("orisonary-dbf-fuzz-" + std::to_string(::getpid()));
}

void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  if (size != 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

void ReadEverything(TDbfFile& file) {
  std::vector<uint8_t> record(static_cast<size_t>(file.RecordSize()) + 1);
  std::vector<char> text(300);
  const int records = file.GetRecordCount();
  for (int r = 1; r <= records; ++r) {
    file.ReadRecord(r, record.data());
    for (int i = 0; i < file.FieldDefs().Count(); ++i) {
      const TDbfFieldDef& def = file.FieldDefs().Items(i);
      union {
        int64_t i64;
        double d;
      } value;
      try {
        file.GetFieldData(def, ftString, record.data(), text.data());
        file.GetFieldData(def, def.FieldType(), record.data(), def.FieldType() == ftString ? static_cast<void*>(text.data()) : &value);
        int32_t block = 0;
        if (def.IsBlob() && file.MemoFile() && file.GetFieldData(def, ftInteger, record.data(), &block)) {
          TMemoryStream memo;
          file.MemoFile()->ReadMemo(block, memo);
        }
      } catch (const Exception&) {
        // A damaged value is the engine's error; the next one is still read.
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  size_t tableSize = std::min<size_t>(GetLE32(data), size - 4);
  std::filesystem::create_directories(Folder());
  WriteFile(Folder() / "t.dbf", data + 4, tableSize);
  WriteFile(Folder() / "t.dbt", data + 4 + tableSize, size - 4 - tableSize);
  try {
    TDbfFile file((Folder() / "t.dbf").string());
    file.SetMode(opOpenExclusive);
    file.OpenFile();
    if (!file.OpenRefused()) ReadEverything(file);
    file.CloseFile();
  } catch (const Exception&) {
    // The engine's error for a damaged file.
  }
  std::error_code ec;
  std::filesystem::remove_all(Folder(), ec);
  return 0;
}
