// TvyrBlobStream: the stream over one blob value (memo, formatted memo,
// graphic and the other blob types) of the record a memory table serves: the
// record of its state, or the record a stream format is reading or writing.
//
// The stream holds the value uncompressed. When the table has
// OnDecompressBlobStream, the value is decompressed into the stream as it is
// read; when it has OnCompressBlobStream, Commit stores the compressed form.
//
// The record's blob slot is a flag byte (0 null, 2 present) and a pointer to
// a value block. A record buffer whose slot is present but holds no block
// shows the value of the stored record it was fetched from.
//
// A value is replaced only by Commit, and only after its new form exists: a
// compression handler that raises leaves the old value. An empty value is
// stored as null when there is no compression handler, unless the table
// keeps empty values (KeepEmptyBlobs).
#pragma once

#include "platform/BlobStream.h"
#include "platform/DbTypes.h"

namespace orisonary {

class TField;
class TvyrCustomMemTable;
struct TvyrRecord;

class TvyrBlobStream : public TBlobStream {
 public:
  // Raises "Field %s is read only" or "Dataset is not in edit mode." for a
  // writing mode the table does not allow (unless a load suspended the
  // checks). With no record served, the stream is empty and unconnected.
  // REQUIRES: Field belongs to a TvyrCustomMemTable.
  TvyrBlobStream(TField* field, TBlobStreamMode mode);

  TField* Field() const { return field_; }
  TBlobStreamMode Mode() const { return mode_; }

  int64_t Write(const void* buffer, int64_t count) override;
  void Commit() override;

 private:
  void LoadValue();

  TField* field_;
  TvyrCustomMemTable* table_;
  TBlobStreamMode mode_;
  TvyrRecord* record_ = nullptr;
  uint8_t* slot_ = nullptr;
  uint8_t* stored_slot_ = nullptr;
  bool changed_ = false;
  bool committed_ = false;
};

}  // namespace orisonary
