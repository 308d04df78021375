#include "store/vyrMemIndexes.h"

#include <algorithm>

#include "platform/DbTypes.h"
#include "store/vyrMemTable.h"

namespace orisonary {

TvyrIndex::TvyrIndex(std::string name, TvyrCustomMemTable* table, bool rowOrder)
    : name_(std::move(name)), table_(table), row_order_(rowOrder) {}

void TvyrIndex::Clear() {
  entries_.clear();
  ordered_ = false;
}

void TvyrIndex::Load() {
  Clear();
  TvyrCommon& store = table_->Store();
  TvyrStoreLock lock(store);
  entries_.reserve(static_cast<size_t>(store.RecordListCount()));
  for (int id = 0; id < store.RecordListCount(); ++id)
    if (TvyrRecord* r = store.RecordAt(id)) entries_.push_back(r);
}

void TvyrIndex::Rebuild() {
  if (table_->Active()) Load();
  ordered_ = true;
}

int TvyrIndex::FindRecordNumber(const TvyrRecord* record, int hint) const {
  if (hint >= 0 && hint < Count() && entries_[static_cast<size_t>(hint)]->RecordID == record->RecordID) return hint;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i]->RecordID == record->RecordID) return static_cast<int>(i);
  return -1;
}

int TvyrIndex::ReflectChange(TvyrIndexOperation operation, TvyrRecord* oldRecord, TvyrRecord* newRecord,
                             int position, bool current) {
  ordered_ = true;
  switch (operation) {
    case ioInsert: {
      // Inserted before the row that was current (Position is its 1-based
      // number), appended otherwise.
      int at = Count();
      if (current && position >= 0) at = std::clamp(position - 1, 0, Count());
      entries_.insert(entries_.begin() + at, newRecord);
      return at;
    }
    case ioEdit:
      // Row order does not depend on values.
      return FindRecordNumber(oldRecord, position);
    case ioDelete: {
      int at = FindRecordNumber(oldRecord, position);
      if (at >= 0) entries_.erase(entries_.begin() + at);
      return at;
    }
  }
  return -1;
}

TvyrIndexes::TvyrIndexes(TvyrCustomMemTable* table) {
  items_.push_back(std::make_unique<TvyrIndex>(kRowOrderIndexName, table, true));
}

void TvyrIndexes::EmptyAll() {
  for (auto& i : items_) i->Clear();
}

void TvyrIndexes::RebuildAll() {
  for (auto& i : items_) i->Rebuild();
}

void TvyrIndexes::MarkAllUnordered() {
  for (auto& i : items_) i->SetOrdered(false);
}

int TvyrIndexes::ReflectChange(TvyrIndexOperation operation, TvyrRecord* oldRecord, TvyrRecord* newRecord,
                               int position, const TvyrIndex* current) {
  int result = -1;
  for (auto& i : items_) {
    bool isCurrent = i.get() == current;
    int at = i->ReflectChange(operation, oldRecord, newRecord, isCurrent ? position : -1, isCurrent);
    if (isCurrent) result = at;
  }
  return result;
}

}  // namespace orisonary
