#include "dbf/DbfBlobStream.h"

#include <cstring>

#include "dbf/DbfCommon.h"
#include "dbf/DbfFile.h"
#include "dbf/DbfTable.h"
#include "platform/ByteOrder.h"
#include "platform/Fields.h"

namespace orisonary {

TDbfBlobStream::TDbfBlobStream(TDbfTable& table, TField* field, TBlobStreamMode mode)
    : table_(table), field_(field), mode_(mode) {
  Load();
}

void TDbfBlobStream::Load() {
  const uint8_t* record = table_.ActiveRecordData();
  TDbtFile* memo = table_.DbfFile()->MemoFile();
  if (!record || !memo) return;
  blockNo_ = StoredBlockNo(record);
  try {
    memo->ReadMemo(blockNo_, *this);
  } catch (const EDbfError&) {
    if (mode_ != bmWrite) throw;
    // A value that cannot be read is replaced as a whole by the new one.
    Clear();
  }
  TranslateContents(false);
  SetPosition(0);
}

int32_t TDbfBlobStream::StoredBlockNo(const uint8_t* record) const {
  const TDbfFieldDef& def = table_.DbfFile()->FieldDefs().Items(field_->FieldNo() - 1);
  return static_cast<int32_t>(MemoBlockOfField(record + def.FieldOffset(), def.Size()));
}

void TDbfBlobStream::StoreBlockNo(uint8_t* record) const {
  const TDbfFieldDef& def = table_.DbfFile()->FieldDefs().Items(field_->FieldNo() - 1);
  uint8_t* bytes = record + def.FieldOffset();
  if (def.Size() == 4) {  // the u32 form of four-byte fields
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
    // In blocks of its own, never over the value's: until the record that
    // names them is written, the stored record keeps its note whole, also
    // when the post fails or the process ends first (see TDbtFile).
    memo->WriteMemo(blockNo_, 0, *this);
  }
  StoreBlockNo(record);
  table_.MarkModified(field_);
}

}  // namespace orisonary
