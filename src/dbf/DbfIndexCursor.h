// TIndexCursor: walks a table in the order of its index file's selected
// tag, searches keys, limits the walk to a key range and estimates positions
// (weights count full nodes, so record numbers and counts are estimates).
#pragma once

#include <cstdint>
#include <vector>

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

  // Limits the walk to the keys from Low to High (tag order, both included;
  // each KeyLength bytes). The limits are keys, not places: keys added
  // later within them are walked too, and Low above High leaves nothing.
  void SetRange(const uint8_t* low, const uint8_t* high);
  // The cursor stands on an entry whose key equals Key.
  bool OnKey(const uint8_t* key) const;
  // The record the cursor's entry names, read into Record, holds the
  // entry's key (see TIndexRepair::RecordHoldsKey); false off an entry.
  bool EntryHoldsRecord(const uint8_t* record);

  // Re-establishes the position after other openers changed the tree,
  // ready for a step in the given direction.
  void Resync(bool forward = true);

 private:
  bool NumericNdx() const;
  bool HasRange() const { return hasLow_ || hasHigh_ || emptyRange_; }
  // The key lies within the range (always, without one).
  bool InRange(const uint8_t* key) const;
  bool BelowRange(const uint8_t* key) const;
  bool AboveRange(const uint8_t* key) const;
  // The leaf's entry key, or nullptr on a sentinel.
  const uint8_t* CurrentKey() const;
  // One step of the leaf; with Forward false backwards. A key out of order
  // with the one before it is damage, reported naming the index.
  bool Step(bool forward);
  // Leaves the leaf just before the first entry not below Key (tag order).
  void PositionBefore(const uint8_t* key);
  bool LeafHolds(int32_t recNo) const;

  TIndexFile* indexFile_;
  bool hasLow_ = false, hasHigh_ = false, emptyRange_ = false;
  std::vector<uint8_t> low_, high_;
  std::vector<uint8_t> previousKey_;
  // The key and the record bytes the last check found holding it: a search
  // checks the record it stands on before the data set reads it again.
  std::vector<uint8_t> heldKey_, heldRecord_;
};

}  // namespace orisonary
