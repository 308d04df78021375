// Index definitions, the choice of the current index and sorting of a
// memory table.
#include <string>

#include "platform/SysStrings.h"
#include "store/vyrMemTable.h"

namespace orisonary {

// The index choice by name stays: a table that closes frees its indexes and
// chooses again by name when it opens.
void TvyrCustomMemTable::ForgetIndex(TvyrIndex* index) {
  ViewChanged();
  if (index == sort_index_) sort_index_ = nullptr;
  if (index == current_index_) current_index_ = indexes_->RowOrderIndex();
}

void TvyrCustomMemTable::IndexRebuilt(TvyrIndex* index) {
  ViewChanged();
  if (index == current_index_ && cursor_ >= index->Count()) cursor_ = index->Count() - 1;
}

void TvyrCustomMemTable::RecalcRecord(TvyrRecord* record) {
  ClearCalcFields(reinterpret_cast<TRecordBuffer>(record));
  GetCalcFields(reinterpret_cast<TRecordBuffer>(record));
}

// The index objects of IndexDefs, over the current field objects (indexes
// refer to fields, so they are made anew whenever the fields are).
void TvyrCustomMemTable::CreateIndexesFromDefs() {
  indexes_->Clear();
  for (int i = 0; i < IndexDefs().Count(); ++i) indexes_->AddFromIndexDef(IndexDefs()[i]);
}

void TvyrCustomMemTable::ApplyIndexChoice() {
  if (!index_field_names_.empty())
    SetIndexFieldNames(std::string(index_field_names_));
  else if (!index_name_.empty())
    SetIndexName(std::string(index_name_));
}

void TvyrCustomMemTable::SetIndexName(const std::string& value) {
  if (!Active()) {
    index_name_ = value;
    index_field_names_.clear();
    return;
  }
  if (value.empty()) {
    SwitchToIndex(nullptr);
  } else if (TvyrIndex* index = indexes_->GetByName(value)) {
    SwitchToIndex(index);
  }
}

void TvyrCustomMemTable::SetIndexFieldNames(const std::string& value) {
  if (!Active()) {
    index_field_names_ = value;
    index_name_.clear();
    return;
  }
  if (value.empty()) {
    SwitchToIndex(nullptr);
  } else if (TvyrIndex* index = indexes_->GetByFieldNames(value)) {
    SwitchToIndex(index);
  }
}

void TvyrCustomMemTable::SwitchToIndex(TvyrIndex* index) {
  if (!index) index = indexes_->RowOrderIndex();
  if (index == current_index_) return;
  ViewChanged();
  int32_t rememberedID = -1, rememberedUnique = -1;
  if (Active()) {
    CheckBrowseMode();
    if (!IsEmpty() && ActiveBuffer()) {
      TvyrRecord* stored = StoredForBuffer(AsRecord(ActiveBuffer()));
      if (stored) {
        rememberedID = stored->RecordID;
        rememberedUnique = stored->UniqueRecordID;
      }
    }
  }
  // An index that changes did not reach (non-maintained, or indexes
  // switched off) is rebuilt before it is shown.
  if (Active() && !index->Ordered()) index->Rebuild();
  if (index->Internal()) {
    index_field_names_.clear();
    index_name_.clear();
  } else {
    index_field_names_ = index->FieldNames();
    index_name_ = index->Name();
  }
  current_index_ = index;
  if (cursor_ >= index->Count()) cursor_ = index->Count() - 1;
  if (!Active()) return;
  bool stay = false;
  if (cursor_ >= 0) {
    TvyrStoreLock lock(*store_);
    TvyrRecord* stored = store_->FindStored(rememberedID, rememberedUnique);
    int position = stored ? index->FindRecordNumber(stored, -1) : -1;
    if (position >= 0 && position < index->Count() && AcceptRecord(index->Entry(position), false)) {
      cursor_ = position;
      stay = true;
    }
  }
  if (stay)
    Refresh();
  else
    First();
}

void TvyrCustomMemTable::AddIndex(const std::string& name, const std::string& fields, TIndexOptions options) {
  IndexDefs().Add(name, fields, options);
  IndexDefs().Updated = true;
  try {
    SyncIndexesWithDefs();
  } catch (...) {
    DeleteIndex(name);
    throw;
  }
}

void TvyrCustomMemTable::DeleteIndex(const std::string& name) {
  int i = IndexDefs().IndexOf(name);
  if (i >= 0) {
    IndexDefs().Delete(i);
    SyncIndexesWithDefs();
  }
  IndexDefs().Updated = true;
}

void TvyrCustomMemTable::SyncIndexesWithDefs() {
  TvyrIndex* oldCurrent = current_index_;
  for (int i = indexes_->Count() - 1; i >= 1; --i) {
    TvyrIndex* index = (*indexes_)[i];
    if (index == sort_index_ || IndexDefs().IndexOf(index->Name()) >= 0) continue;
    if (index == current_index_) {
      index_field_names_.clear();
      index_name_.clear();
    }
    indexes_->Delete(index);
  }
  // Index objects need field objects; a table without them gets its indexes
  // when it creates its fields.
  if (Fields().Count() > 0) {
    for (int i = 0; i < IndexDefs().Count(); ++i)
      if (!indexes_->GetByName(IndexDefs()[i].Name)) indexes_->AddFromIndexDef(IndexDefs()[i]);
  }
  bool currentRebuilt = false;
  for (int i = 0; i < indexes_->Count(); ++i) {
    TvyrIndex* index = (*indexes_)[i];
    if (index->Ordered()) continue;
    index->Rebuild();
    if (index == current_index_ && Active()) currentRebuilt = true;
  }
  if (Active() && (current_index_ != oldCurrent || currentRebuilt)) Refresh();
}

void TvyrCustomMemTable::RefreshCurrentIndex() {
  if (Active() && !current_index_->Ordered()) current_index_->Rebuild();
}

void TvyrCustomMemTable::SortByFields(const std::string& fieldNames, TvyrMemTableCompareOptions options) {
  if (!Active()) return;
  CheckBrowseMode();
  bool savedRange = range_active_;
  range_active_ = false;
  TvyrIndex* target = nullptr;
  try {
    if (sort_index_) indexes_->Delete(sort_index_);  // taken out and freed
    if (!Trim(fieldNames).empty()) {
      auto index = std::make_unique<TvyrIndex>(kSortIndexName, this, fieldNames, options, true, true);
      sort_index_ = indexes_->Add(std::move(index));
      target = sort_index_;
      sort_index_->Rebuild();
    }
    SwitchToIndex(target);
  } catch (...) {
    // The table is left in row order, and a sort index that failed to
    // build (a unique one over equal keys) does not stay to refuse posts.
    range_active_ = savedRange;
    SwitchToIndex(nullptr);
    if (target && sort_index_ == target) indexes_->Delete(target);
    throw;
  }
  range_active_ = savedRange;
}

}  // namespace orisonary
