// TIndexCursor: walks a table in the order of its index file's selected
// tag, searches keys, limits the walk to a key range and estimates positions
// (weights count full nodes, so record numbers and counts are estimates).
#pragma once

#include <cstdint>

#include "dbf/DbfCursor.h"
#include "dbf/DbfIndexFile.h"

namespace orisonary {

class TIndexCursor : public TVirtualCursor {
 public:
  // REQUIRES: indexFile outlives the cursor and has a tag selected.
  explicit TIndexCursor(TIndexFile* indexFile);

  TIndexFile* IndexFile() const { return indexFile_; }

  // Record number at the leaf position; -1 outside the usable entries.
  int32_t CurrentRecord() override;
  // 0 before the first entry, 2147483647 after the last.
  int64_t EstimatedRecNo() override;
  int64_t EstimatedRecordCount() override;
  // Reads the record into the table file's BeforeEditBuffer and searches
  // its key and number.
  void GotoRecord(int32_t recNo) override;
  void GotoEstimatedRecNo(int64_t recNo) override;
  bool Next() override;
  bool Prev() override;
  void First() override;
  void Last() override;
  int32_t Bookmark() override;
  bool GotoBookmark(int32_t bookmark) override;
  int32_t InsertRecord(int32_t recNo, const uint8_t* buffer) override;
  void UpdateRecord(int32_t recNo, const uint8_t* oldBuffer, const uint8_t* newBuffer) override;
  const uint8_t* KeyFromValue(const Variant& value, uint8_t* doubleBuffer, uint8_t* textBuffer) override;
  const uint8_t* PadKey(const uint8_t* source, uint8_t* target) override;
  bool Search(const uint8_t* key, int mode) override;
  void ClearRange() override;
  void MarkRangeStart() override;
  void MarkRangeEnd() override;

  // Re-establishes the position after other openers changed the tree.
  void Resync();

 private:
  bool NumericNdx() const;

  TIndexFile* indexFile_;
};

}  // namespace orisonary
