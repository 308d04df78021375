// Opens an index file from arbitrary bytes over a fixed table and walks every
// tag both ways, then adds and removes a few keys. Input: one byte choosing
// the kind (even: MDX, odd: NDX), then the index file's bytes. Any input must
// give a usable index or the engine's error, never a crash or a hang.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "dbf/DbfFile.h"
#include "dbf/DbfIndexCursor.h"
#include "dbf/DbfIndexFile.h"

using namespace orisonary;

namespace {

// A scratch folder of this process, made for one input and removed after it
// (libFuzzer may end the process without running destructors).
std::filesystem::path Folder() {
  return std::filesystem::temp_directory_path() / ("orisonary-index-fuzz-" + std::to_string(::getpid()));
}

void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  if (size != 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

// The table the index belongs to: NAME C(20), QTY N(10), three records.
void MakeTable(const std::string& path) {
  TDbfFieldDefs defs;
  defs.SetTableVersion(tvDBase3);
  defs.AddFieldDef("NAME", 'C', 20);
  defs.AddFieldDef("QTY", 'N', 10, 0);
  TDbfFile file(path);
  file.SetMode(opCreateExclusive);
  file.SetTableVersion(tvDBase3);
  file.OpenFile();
  file.FinishCreate(defs, ".dbt", 512);
  const char* records[] = {" alpha                        1", " beta                        -2", " gamma                     300"};
  for (int r = 0; r < 3; ++r) file.WriteRecord(r + 1, records[r]);
  file.CloseFile();
}

void Walk(TIndexFile& index) {
  TIndexCursor cursor(&index);
  cursor.First();
  for (int steps = 0; steps < 20000 && cursor.Next(); ++steps) cursor.CurrentRecord();
  cursor.Last();
  for (int steps = 0; steps < 20000 && cursor.Prev(); ++steps) cursor.EstimatedRecNo();
  cursor.GotoRecord(2);
  uint8_t text[kMaxKeyLength + 1], number[8];
  cursor.Search(cursor.KeyFromValue(Variant("beta"), number, text), 1);
}

void Edit(TIndexFile& index) {
  const std::string record = " delta                        4";
  const auto* bytes = reinterpret_cast<const uint8_t*>(record.data());
  index.Insert(4, bytes);
  index.Delete(4, bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::filesystem::create_directories(Folder());
  const std::string table = (Folder() / "t.dbf").string();
  const std::filesystem::path indexPath = Folder() / ((data[0] & 1) == 0 ? "t.mdx" : "t.ndx");
  WriteFile(indexPath, data + 1, size - 1);
  try {
    MakeTable(table);
    TDbfFile file(table);
    file.SetMode(opOpenExclusive);
    file.OpenFile();
    TIndexFile index(indexPath.string(), &file);
    index.SetMode(opOpenExclusive);
    index.OpenFile();
    if (index.IsFileOpen()) {
      for (int tag = 0; tag < index.TagCount(); ++tag) {
        try {
          index.SelectIndex(tag);
          if (index.SelectedIndex() != tag) continue;
          Walk(index);
          Edit(index);
        } catch (const Exception&) {
          // A damaged tag is the engine's error; the next is still tried.
        }
      }
      index.CloseFile();
    }
  } catch (const Exception&) {
    // The engine's error for a damaged file.
  }
  std::error_code ec;
  std::filesystem::remove_all(Folder(), ec);
  return 0;
}
