// TDbfBlobStream: a memory stream over one memo (M, B or G) value of a dBase
// table's active record. It loads the value from the memo file when made;
// in mode bmWrite, Commit appends the contents to the memo file and writes
// the new block number into the record buffer. Nothing is written otherwise,
// so a stream given up half-written (an exception on the way) changes
// nothing; nor does a value committed to a record that is never posted.
#pragma once

#include <cstdint>

#include "platform/BlobStream.h"
#include "platform/DbTypes.h"

namespace orisonary {

class TDbfTable;
class TField;

class TDbfBlobStream : public TBlobStream {
 public:
  // REQUIRES: Field is a blob field of Table, which is open.
  TDbfBlobStream(TDbfTable& table, TField* field, TBlobStreamMode mode);

  // bmWrite: the contents up to the position replace the value. Once only.
  void Commit() override;

  TBlobStreamMode Mode() const { return mode_; }
  TField* Field() const { return field_; }
  int32_t BlockNo() const { return blockNo_; }

 private:
  void Load();
  // The block number the record names; 0 when it names none (blank, not a
  // number). A block beyond the memo file is named all the same: reading it
  // reports the damaged memo file.
  int32_t StoredBlockNo(const uint8_t* record) const;
  void StoreBlockNo(uint8_t* record) const;
  bool Transliterated() const;
  void TranslateContents(bool toOem);

  TDbfTable& table_;
  TField* field_;
  TBlobStreamMode mode_;
  int32_t blockNo_ = 0;
  bool committed_ = false;
};

}  // namespace orisonary
