// A memory table's indexes: ordered lists of references to the store's
// records. The row-order index "__MT__ROWORDER" always exists, comes first
// and keeps the records in the order they were placed (appended at the end,
// inserted before the current row); the table's cursor and record numbers
// are positions in the current index.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace orisonary {

struct TvyrRecord;
class TvyrCustomMemTable;

inline constexpr const char* kRowOrderIndexName = "__MT__ROWORDER";

enum TvyrIndexOperation { ioInsert = 0, ioEdit = 1, ioDelete = 2 };

class TvyrIndex {
 public:
  TvyrIndex(std::string name, TvyrCustomMemTable* table, bool rowOrder);
  TvyrIndex(const TvyrIndex&) = delete;
  TvyrIndex& operator=(const TvyrIndex&) = delete;

  const std::string& Name() const { return name_; }
  bool RowOrder() const { return row_order_; }
  bool Ordered() const { return ordered_; }
  void SetOrdered(bool value) { ordered_ = value; }
  int Count() const { return static_cast<int>(entries_.size()); }
  // REQUIRES: 0 <= position < Count().
  TvyrRecord* Entry(int position) const { return entries_[static_cast<size_t>(position)]; }

  void Clear();
  // Every record of the store, in slot order (deleted versions included:
  // acceptance hides them).
  void Load();
  void Rebuild();
  // Position of the entry holding Record (compared by RecordID), or -1. Hint
  // is a position to try first (a buffer's RecordNo), or -1.
  int FindRecordNumber(const TvyrRecord* record, int hint) const;
  // Keeps the entries in step with a change of the store. Position: the
  // changing table's position for this index, or -1. Returns the resulting
  // position of the record, or -1.
  int ReflectChange(TvyrIndexOperation operation, TvyrRecord* oldRecord, TvyrRecord* newRecord, int position,
                    bool current);

 private:
  std::string name_;
  TvyrCustomMemTable* table_;
  bool row_order_;
  bool ordered_ = false;
  std::vector<TvyrRecord*> entries_;
};

class TvyrIndexes {
 public:
  explicit TvyrIndexes(TvyrCustomMemTable* table);
  TvyrIndexes(const TvyrIndexes&) = delete;
  TvyrIndexes& operator=(const TvyrIndexes&) = delete;

  TvyrIndex* RowOrderIndex() const { return items_.front().get(); }
  int Count() const { return static_cast<int>(items_.size()); }
  TvyrIndex* operator[](int i) const { return items_[static_cast<size_t>(i)].get(); }
  void EmptyAll();
  void RebuildAll();
  void MarkAllUnordered();
  // Applies a change to every index; returns the resulting position in
  // Current (-1 when Current does not hold the record).
  int ReflectChange(TvyrIndexOperation operation, TvyrRecord* oldRecord, TvyrRecord* newRecord, int position,
                    const TvyrIndex* current);

 private:
  std::vector<std::unique_ptr<TvyrIndex>> items_;
};

}  // namespace orisonary
