// The index files of a table file: the production index opened with the
// table, further NDX files and MDX tags opened or built by name, and the
// rebuilding of one index from every record.
#include <algorithm>
#include <cstring>

#include "dbf/DbfFile.h"
#include "dbf/DbfIndexFile.h"
#include "platform/DbTypes.h"

namespace orisonary {

namespace {

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The mode of an index file opened beside a table in TableMode: it follows
// the table's sharing, and creates only when the index is being built.
TPagedFileMode IndexModeOf(TPagedFileMode tableMode, bool createIndex) {
  switch (tableMode) {
    case opMemory: return opMemory;
    case opCreateExclusive:
    case opOpenExclusive: return createIndex ? opCreateExclusive : opOpenExclusive;
    case opCreateShared:
    case opOpenShared: return createIndex ? opCreateShared : opOpenShared;
    case opReadOnly: break;
  }
  return opReadOnly;
}

}  // namespace

TIndexFile* TDbfFile::AddIndexFile(std::unique_ptr<TIndexFile> file) {
  file->SetOnLocaleError(onLocaleError_);
  file->OpenFile();
  if (file->ForceClose() || !file->IsFileOpen()) return nullptr;
  // A file of one tag keeps only its selected tag in step: select it, so
  // that appends and edits reach it before anyone chooses an order.
  if (file->SelectedIndex() < 0 && file->TagCount() == 1) file->SelectIndex(0);
  indexFiles_.push_back(std::move(file));
  return indexFiles_.back().get();
}

TIndexFile* TDbfFile::GetIndexByName(const std::string& name) const {
  for (const auto& [entryName, file] : indexNames_)
    if (SameText(entryName, name)) return file;
  return nullptr;
}

void TDbfFile::OpenIndex(const std::string& indexName, const std::string& expression, bool createIndex,
                         TIndexOptions options) {
  TIndexFile* file = GetIndexByName(indexName);
  if (file && file == productionIndex_ && createIndex) {
    file->DeleteIndex(indexName);  // the tag is built anew
    indexNames_.erase(std::remove_if(indexNames_.begin(), indexNames_.end(),
                                     [&](const auto& e) { return SameText(e.first, indexName); }),
                      indexNames_.end());
    file = nullptr;
  }
  if (!file) {
    const bool isTag = ExtractFileExt(indexName).empty();
    std::string fileName = indexName;
    if (isTag) {
      file = productionIndex_;
      fileName = FindFileNoCase(ChangeFileExt(FileName(), ".mdx"));
    }
    if (!file) {
      auto made = std::make_unique<TIndexFile>(fileName, this);
      made->SetMode(IndexModeOf(Mode(), createIndex));
      made->SetAutoCreate(createIndex);
      file = AddIndexFile(std::move(made));
      if (file) {
        if (isTag) {
          productionIndex_ = file;
          Header()[28] = 1;
          WriteHeader();
        }
        createIndex = file->CreatesFile();
        if (!createIndex) SettleUnfinishedKeysOf(*file);
      }
    }
    if (file) indexNames_.emplace_back(indexName, file);
  }
  if (!file || !createIndex) return;
  file->CreateIndex(UpperAscii(expression), indexName, options);
  RegenerateIndex(file, indexName);
  if (Mode() == opReadOnly) {
    file->CloseFile();
    file->SetMode(opReadOnly);
    file->OpenFile();
  }
}

void TDbfFile::RegenerateIndex(TIndexFile* indexFile, const std::string& tagName) {
  const TIndexUpdateMode mode = indexFile->UpdateMode();
  const int selected = indexFile->SelectedIndex();
  if (!tagName.empty()) indexFile->SetIndexName(tagName);
  indexFile->ClearIndexTree();
  if (!tagName.empty()) indexFile->SetUpdateMode(umCurrent);
  const int32_t count = GetRecordCount();
  // A slot that holds no record (nobody posted it) carries no key.
  auto record = [this](int32_t recNo) -> const uint8_t* {
    ReadRecord(recNo, BeforeEditBuffer());
    return IsRecord(BeforeEditBuffer()[0]) ? BeforeEditBuffer() : nullptr;
  };
  // The one place where an index file's writes may gather (where they go
  // to the file as made: not into room reserved ahead, as an exclusive
  // index file's do); the whole tag is in the file before the call returns.
  indexFile->GatherWrites([&] {
    if (!indexFile->BuildSelectedTag(count, record)) {
      for (int32_t recNo = 1; recNo <= count; ++recNo)
        if (const uint8_t* bytes = record(recNo)) indexFile->Insert(recNo, bytes);
    }
    indexFile->Flush();
  });
  indexFile->SetUpdateMode(mode);
  if (selected >= 0) indexFile->SelectIndex(selected);
}

}  // namespace orisonary
