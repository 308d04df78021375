#include "dbf/DbfBlobStream.h"

#include <cstring>

#include "dbf/DbfCommon.h"
#include "dbf/DbfFile.h"
#include "dbf/DbfTable.h"
#include "platform/ByteOrder.h"
#include "platform/Fields.h"

namespace orisonary {

namespace {

// Memo fields of four bytes (written by other dBase dialects) hold the block
// number as a little-endian u32; all others as text digits.
constexpr int kBinaryBlockSize = 4;

}  // namespace

TDbfBlobStream::TDbfBlobStream(TDbfTable& table, TField* field, TBlobStreamMode mode)
    : table_(table), field_(field), mode_(mode) {
  Load();
}

void TDbfBlobStream::Load() {
  const uint8_t* record = table_.ActiveRecordData();
  TDbtFile* memo = table_.DbfFile()->MemoFile();
  if (!record || !memo) return;
  blockNo_ = StoredBlockNo(record);
  memo->ReadMemo(blockNo_, *this);
  SetPosition(0);
  readSize_ = Size();
  TranslateContents(false);
  SetPosition(0);
}

int32_t TDbfBlobStream::StoredBlockNo(const uint8_t* record) const {
  const TDbfFieldDef& def = table_.DbfFile()->FieldDefs().Items(field_->FieldNo() - 1);
  const uint8_t* bytes = record + def.FieldOffset();
  int64_t block = 0;
  if (def.Size() == kBinaryBlockSize) {
    block = GetLE32(bytes);
  } else {
    int i = 0;
    while (i < def.Size() && bytes[i] == ' ') ++i;
    if (i == def.Size()) return 0;
    for (; i < def.Size() && bytes[i] != ' '; ++i) {
      if (bytes[i] < '0' || bytes[i] > '9') return 0;
      block = block * 10 + (bytes[i] - '0');
      if (block > INT32_MAX) return 0;
    }
    for (; i < def.Size(); ++i)
      if (bytes[i] != ' ') return 0;
  }
  TDbtFile* memo = table_.DbfFile()->MemoFile();
  if (block <= 0 || block > INT32_MAX || memo->PageOffset(static_cast<int32_t>(block)) >= memo->FileLength()) return 0;
  return static_cast<int32_t>(block);
}

void TDbfBlobStream::StoreBlockNo(uint8_t* record) const {
  const TDbfFieldDef& def = table_.DbfFile()->FieldDefs().Items(field_->FieldNo() - 1);
  uint8_t* bytes = record + def.FieldOffset();
  if (def.Size() == kBinaryBlockSize) {
    PutLE32(bytes, static_cast<uint32_t>(blockNo_));
  } else if (blockNo_ == 0) {
    std::memset(bytes, ' ', static_cast<size_t>(def.Size()));
  } else {
    IntToPaddedText(blockNo_, def.Size(), reinterpret_cast<char*>(bytes));
  }
}

bool TDbfBlobStream::Transliterated() const {
  return field_->Transliterate && (field_->DataType() == ftMemo || field_->DataType() == ftFmtMemo);
}

void TDbfBlobStream::TranslateContents(bool toOem) {
  // The whole value is converted at once, so that no multi-byte character
  // is ever cut at a piece boundary.
  if (!Transliterated() || Size() == 0) return;
  std::string converted = table_.Translate(Bytes(), toOem);
  Clear();
  WriteString(converted);
}

void TDbfBlobStream::Commit() {
  if (mode_ != bmWrite || committed_) return;
  committed_ = true;
  uint8_t* record = table_.ActiveRecordData();
  TDbtFile* memo = table_.DbfFile()->MemoFile();
  if (!record || !memo) return;
  SetSize(Position());
  TranslateContents(true);
  SetPosition(0);
  if (Size() == 0) {
    blockNo_ = 0;  // an empty value names no block
  } else {
    memo->WriteMemo(blockNo_, static_cast<int32_t>(readSize_), *this);
  }
  StoreBlockNo(record);
  table_.MarkModified(field_);
}

}  // namespace orisonary
