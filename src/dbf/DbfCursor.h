// TVirtualCursor: an abstract walk over a table, in record order (the table
// file's record cursor) or in the order of an index tag (TIndexCursor).
// Positions are record numbers (1-based; -1 for none); estimates are 64-bit.
#pragma once

#include <cstdint>

#include "platform/Variant.h"

namespace orisonary {

class TPagedFile;

class TVirtualCursor {
 public:
  // REQUIRES: file outlives the cursor.
  explicit TVirtualCursor(TPagedFile* file) : file_(file) {}
  virtual ~TVirtualCursor() = default;
  TVirtualCursor(const TVirtualCursor&) = delete;
  TVirtualCursor& operator=(const TVirtualCursor&) = delete;

  TPagedFile* File() const { return file_; }

  virtual int32_t CurrentRecord() = 0;
  virtual int64_t EstimatedRecNo() = 0;
  virtual int64_t EstimatedRecordCount() = 0;
  virtual void GotoRecord(int32_t recNo) = 0;
  virtual void GotoEstimatedRecNo(int64_t recNo) = 0;
  virtual bool Next() = 0;
  virtual bool Prev() = 0;
  virtual void First() = 0;
  virtual void Last() = 0;
  virtual int32_t Bookmark() = 0;
  virtual bool GotoBookmark(int32_t bookmark) = 0;
  virtual int32_t InsertRecord(int32_t recNo, const uint8_t* buffer) = 0;
  virtual void UpdateRecord(int32_t recNo, const uint8_t* oldBuffer, const uint8_t* newBuffer) = 0;
  // Key bytes for a search value; DoubleBuffer holds 8 bytes, TextBuffer
  // 101. None (nullptr) without an index.
  virtual const uint8_t* KeyFromValue(const Variant& /*value*/, uint8_t* /*doubleBuffer*/, uint8_t* /*textBuffer*/) {
    return nullptr;
  }
  // Source made a full key (Target holds 101 bytes); the source as it is.
  virtual const uint8_t* PadKey(const uint8_t* source, uint8_t* /*target*/) { return source; }
  // Mode 0 equal, 1 greater or equal, 2 greater. Not found without an index.
  virtual bool Search(const uint8_t* /*key*/, int /*mode*/) { return false; }
  virtual void ClearRange() {}
  virtual void MarkRangeStart() {}
  virtual void MarkRangeEnd() {}

 private:
  TPagedFile* file_;
};

}  // namespace orisonary
