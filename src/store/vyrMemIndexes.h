// A memory table's indexes: ordered lists of references to the store's
// records (not owned). The row-order index "__MT__ROWORDER" always exists,
// comes first and keeps the records in the order they were placed (appended
// at the end, inserted before the current row); the table's cursor and
// record numbers are positions in the current index.
//
// Other kinds: one index per index definition (named after it), the sort
// index "__MT__DEFSORT" of SortByFields (internal, at most one), and the
// automatic search indexes "__MT__AUTO_<fields>" that a key search adds as
// index definitions when the table's AutoAddIndexes is set.
//
// Invariants of a sorted-kind index that is Ordered(): it holds every record
// of the store that OnFilterIndex admits, in key order (the index's field
// list, ties broken by the records' headers). An index that is not Ordered()
// may lack records or be out of order; searches scan it and the table
// rebuilds it before it is walked for saving (RefreshCurrentIndex). Every
// index, ordered or not, drops a record when the store deletes it, so that
// no entry ever refers to a freed record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/FieldDefs.h"
#include "store/vyrMemCompare.h"

namespace orisonary {

struct TvyrRecord;
class TvyrCustomMemTable;

inline constexpr const char* kRowOrderIndexName = "__MT__ROWORDER";
inline constexpr const char* kSortIndexName = "__MT__DEFSORT";
inline constexpr const char* kAutoIndexPrefix = "__MT__AUTO_";

// Searches bisect ordered indexes of more than this many entries.
inline constexpr int kBisectThreshold = 20;

enum TvyrIndexOperation { ioInsert = 0, ioEdit = 1, ioDelete = 2 };

class TvyrIndex {
 public:
  // The row-order index of Table.
  explicit TvyrIndex(TvyrCustomMemTable* table);
  // A sorted index over FieldNames (field-list text). Raises the field-list
  // errors ("Can't index on field %s", field not found); no index then. The
  // per-field options of Options are set on every field of the list.
  TvyrIndex(std::string name, TvyrCustomMemTable* table, std::string fieldNames, TvyrMemTableCompareOptions options,
            bool sortedKind, bool internal);
  TvyrIndex(const TvyrIndex&) = delete;
  TvyrIndex& operator=(const TvyrIndex&) = delete;

  const std::string& Name() const { return name_; }
  const std::string& FieldNames() const { return field_names_; }
  const TvyrFieldList& FieldList() const { return field_list_; }
  TvyrMemTableCompareOptions CompareOptions() const { return options_; }
  bool RowOrder() const { return row_order_; }
  bool SortedKind() const { return sorted_kind_; }
  bool Internal() const { return internal_; }
  bool Unique() const { return (options_ & mtcoUnique) != 0; }
  bool Maintained() const { return (options_ & mtcoNonMaintained) == 0; }
  bool Ordered() const { return ordered_; }
  void SetOrdered(bool value) { ordered_ = value; }
  int Count() const { return static_cast<int>(entries_.size()); }
  // REQUIRES: 0 <= position < Count().
  TvyrRecord* Entry(int position) const { return entries_[static_cast<size_t>(position)]; }

  // Empties the entries; the index is no longer ordered.
  void Clear();
  // Every record of the store that FilterRecord admits (deleted versions
  // included: acceptance hides them). Sorted indexes take them in slot
  // order; the row-order index keeps the order its entries had, by the
  // records' ids, and puts records it did not hold after them in slot order.
  void Load();
  // Sorts the entries (quicksort, then one insertion pass); the index
  // becomes ordered. A unique index with equal neighbours raises
  // EMemTableDupKey after sorting. Nothing for the row-order index.
  void Sort();
  // Open table: Load, then Sort; closed table: only marks it ordered.
  void Rebuild();
  // For a rebuild of several indexes, after Load: the sort Sort would run,
  // prepared here (the comparison resolved, collation keys made) so that it
  // reads nothing but the records' bytes and writes nothing but this
  // index's entries, to be run on any thread while the records stay as
  // they are; the caller then marks the index ordered. Empty when the sort
  // needs more (a compare event, values out of line, the collator, a unique
  // check) or there is nothing to sort: Sort then, on this thread.
  std::function<void()> SortAlongside();

  // Key against Record on List (the index's own when nullptr), the first
  // FieldLimit fields when 0 < FieldLimit < count, mode exact. With TieBreak
  // equal keys are ordered by the records' headers (RecordNo below 0 first,
  // then RecordID), negated when the first field is descending.
  int CompareRecords(const TvyrFieldList* list, TvyrRecord* key, TvyrRecord* record, bool partial, bool tieBreak,
                     int fieldLimit = 0) const;
  // True unless the table's OnFilterIndex keeps Record out of this index.
  bool FilterRecord(TvyrRecord* record);

  // Looks for Key. Exact: the first entry comparing 0 (Found). Nearest: the
  // first entry whose key is not below Key (the insert position; Count()
  // when none). RespectFilter passes over entries record acceptance hides.
  // Bisects an ordered sorted index of more than 20 entries, scans others.
  // Position is -1 for an empty index. Returns the last comparison result.
  int Search(const TvyrFieldList* list, TvyrRecord* key, bool nearest, bool respectFilter, int& position,
             bool& found, int fieldLimit = 0);
  // Position of the entry holding Record (the same RecordID), or -1. Hint is
  // a position to try first, or -1.
  int FindRecordNumber(const TvyrRecord* record, int hint, bool respectFilter = false);
  // Position of the entry with RecordID, or -1.
  int SearchRecordID(int32_t recordID);

  // Keeps the entries in step with a change of the store. Position: the
  // changing table's position for this index, or -1. Returns the resulting
  // position of the record, or -1; for an edit only when Current (the
  // table's current index) is set.
  int ReflectChange(TvyrIndexOperation operation, TvyrRecord* oldRecord, TvyrRecord* newRecord, int position,
                    bool current);

 private:
  // The sort's comparison: the index's own fields with the tie-break.
  int Compare(TvyrRecord* a, TvyrRecord* b) const;
  int TieBreak(TvyrRecord* key, TvyrRecord* record, const TvyrFieldList& fields) const;
  // Sorts the entries through Comparer (nullptr: through the store), by
  // its collation keys when Keyed; touches nothing but the entries and,
  // with a comparer, the records' bytes.
  void SortWith(const TvyrKeyComparer* comparer, bool keyed);
  void QuickSort(int first, int last);
  void InsertionPass();
  void CheckSortedUnique();
  bool CanBisect(const TvyrFieldList& list, int fieldLimit) const;
  int Bisect(const TvyrFieldList& list, TvyrRecord* key, int fieldLimit, int& position, bool& found);
  // Compares Key with the entry at Position on List through Comparer when it
  // serves the list, else through the store.
  int CompareAt(const TvyrKeyComparer* comparer, const TvyrFieldList& list, TvyrRecord* key, int position,
                int fieldLimit) const;
  int Scan(const TvyrFieldList& list, TvyrRecord* key, bool nearest, bool respectFilter, int fieldLimit,
           int& position, bool& found);
  void SkipRejected(const TvyrFieldList& list, TvyrRecord* key, int fieldLimit, int& position, bool& found);
  int NearestPosition(TvyrRecord* key);
  void Insert(int position, TvyrRecord* record);
  void Remove(int position);

  std::string name_;
  std::vector<TvyrRecord*> entries_;
  // Row-order index only: the ids of each entry (RecordKey), in step with
  // entries_. A rebuild keeps the order they give, read without touching
  // the entries, which may already be freed when the store replaced them.
  std::vector<uint64_t> row_keys_;
  TvyrCustomMemTable* table_;
  std::string field_names_;
  TvyrFieldList field_list_;
  TvyrMemTableCompareOptions options_ = 0;
  bool ordered_ = false;
  bool sorted_kind_ = false;
  bool row_order_ = false;
  bool internal_ = false;
  // Set while a sort runs and its field list allows the resolved comparison.
  const TvyrKeyComparer* sort_comparer_ = nullptr;
};

class TvyrIndexes {
 public:
  explicit TvyrIndexes(TvyrCustomMemTable* table);
  TvyrIndexes(const TvyrIndexes&) = delete;
  TvyrIndexes& operator=(const TvyrIndexes&) = delete;

  TvyrIndex* RowOrderIndex() const { return items_.front().get(); }
  int Count() const { return static_cast<int>(items_.size()); }
  TvyrIndex* operator[](int i) const { return items_[static_cast<size_t>(i)].get(); }
  // Without regard to case; nullptr when none.
  TvyrIndex* GetByName(const std::string& name) const;
  TvyrIndex* GetByFieldNames(const std::string& fieldNames) const;

  TvyrIndex* Add(std::unique_ptr<TvyrIndex> index);
  // Creates (not builds) the index of a definition. Raises EMemTableError
  // "Missing Name or FieldNames in IndexDef!" for one without fields, and the
  // field-list errors.
  TvyrIndex* AddFromIndexDef(const TIndexDef& def);
  // Takes Index out of the list (the row-order index is refused: nullptr).
  // The table forgets it as current or sort index.
  std::unique_ptr<TvyrIndex> Delete(TvyrIndex* index);
  // Frees every index but the row-order index, which is emptied.
  void Clear();
  void EmptyAll();
  void RebuildAll();
  void MarkAllUnordered();

  // The table-level key search of Locate and Lookup: Key against the records
  // on Fields (Fields' options added to the chosen index's). Found: Position
  // is the record's position in the table's current index.
  int Search(const TvyrFieldList& fields, TvyrRecord* key, bool respectFilter, bool autoAdd, int& position,
             bool& found);
  // Raises EMemTableDupKey when a maintained unique index holds Key on a
  // record other than Editing (nullptr for a new record). Nothing while the
  // table's EnableIndexes is off.
  void CheckUnique(TvyrRecord* key, TvyrRecord* editing);
  // Applies a change to every index; returns the resulting position in
  // Current (-1 when Current does not hold the record).
  int ReflectChange(TvyrIndexOperation operation, TvyrRecord* oldRecord, TvyrRecord* newRecord, int position,
                    const TvyrIndex* current);

 private:
  TvyrIndex* ChooseSearchIndex(const TvyrFieldList& fields, bool autoAdd);
  int SearchThrough(TvyrIndex* chosen, const TvyrFieldList& fields, TvyrRecord* key, bool respectFilter,
                    int& position, bool& found);
  int ScanCurrent(const TvyrFieldList& fields, TvyrRecord* key, bool respectFilter, int& position, bool& found);

  std::vector<std::unique_ptr<TvyrIndex>> items_;
  TvyrCustomMemTable* table_;
};

}  // namespace orisonary
