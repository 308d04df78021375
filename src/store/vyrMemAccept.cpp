// Record acceptance: the one routine that decides which records of its
// current index a memory table shows, with the range and master/detail
// restrictions it applies.
#include "store/vyrMemTable.h"

namespace orisonary {

bool TvyrCustomMemTable::MasterRestricted() {
  return MasterDetail && master_key_ && master_field_count_ > 0 &&
         (detail_field_list_.Count() > 0 || current_index_->FieldList().Count() > 0);
}

bool TvyrCustomMemTable::IsFiltered() {
  TvyrStoreLock lock(*store_);
  return update_status_filter_ != 0 || store_->DeletedCount() > 0 ||
         (Filtered() && (filter_expression_ || OnFilterRecord)) || MasterRestricted() || range_active_;
}

// The checks run in a fixed order: update status, then (under the filter
// state, with the record served to field reads) range, master/detail,
// OnFilterRecord and the filter expression; the first refusal ends them.
bool TvyrCustomMemTable::AcceptRecord(TvyrRecord* record, bool forceFilter, bool showDeleted) {
  if (!forceFilter && !IsFiltered()) return true;
  return TestRecord(record, forceFilter, showDeleted);
}

bool TvyrCustomMemTable::TestRecord(TvyrRecord* record, bool forceFilter, bool showDeleted) {
  if (update_status_filter_ != 0) {
    if (record->UpdateStatus > 7 || !(update_status_filter_ & (1u << record->UpdateStatus))) return false;
  } else if (record->UpdateStatus == usDeleted && !showDeleted) {
    return false;
  }
  bool runFilter = (forceFilter || Filtered()) && (OnFilterRecord || filter_expression_);
  bool master = MasterRestricted();
  if (!runFilter && !RecalcOnIndex && !range_active_ && !master) return true;
  bool accept = true;
  TDataSetState old = SetTempState(dsFilter);
  TvyrRecord* saved = filter_record_;
  filter_record_ = record;
  try {
    if (RecalcOnIndex) RecalcRecord(record);
    if (range_active_) accept = RecordInRange(record);
    if (accept && master) accept = RecordMatchesMaster(record);
    if (accept && runFilter) {
      if (OnFilterRecord) OnFilterRecord(*this, accept);
      if (accept && filter_expression_) accept = FilterExpressionAccepts(record);
    }
  } catch (...) {
    filter_record_ = saved;
    RestoreState(old);
    throw;
  }
  filter_record_ = saved;
  RestoreState(old);
  return accept;
}

void TvyrCustomMemTable::SetFiltered(bool value) {
  if (value == Filtered()) return ViewChanged();
  TDataSet::SetFiltered(value);
  if (!Active()) return;
  if (value && !Filter().empty() && !filter_expression_)
    SetFilterText(std::string(Filter()));
  else
    First();
}

// ---- range ----

// Modes 1 and 2 stop at the first field out of bounds and ignore the
// descending option: each key field must lie between its own bounds,
// compared ascending; a null bound (ignore-null) does not restrict.
bool TvyrCustomMemTable::RecordInRange(TvyrRecord* record) {
  const TvyrFieldList& list = current_index_->FieldList();
  if (store_->CompareRecords(list, 0, range_start_, record, true, false, cmStopAbove) > 0) return false;
  return store_->CompareRecords(list, 0, range_end_, record, true, false, cmStopBelow) >= 0;
}

void TvyrCustomMemTable::SetRange(const std::vector<Variant>& startValues, const std::vector<Variant>& endValues) {
  CheckBrowseMode();
  const TvyrFieldList& list = current_index_->FieldList();
  auto fill = [&](TvyrRecord*& bound, const std::vector<Variant>& values) {
    if (!bound) bound = store_->AllocRecord();
    store_->FreeRecordValues(bound);
    store_->InitRecord(bound);
    for (int i = 0; i < list.Count() && i < static_cast<int>(values.size()); ++i)
      SetFieldValue(bound, list.Fields(i), values[static_cast<size_t>(i)]);
  };
  fill(range_start_, startValues);
  fill(range_end_, endValues);
  range_active_ = true;
  ViewChanged();
  First();
}

void TvyrCustomMemTable::CancelRange() {
  range_active_ = false;
  ViewChanged();
  if (Active()) First();
}

// ---- master/detail ----

void TvyrCustomMemTable::SetMasterKey(TvyrRecord* key, int fieldCount) {
  if (master_key_ && master_key_ != key) store_->FreeRecord(master_key_, true, false);
  master_key_ = key;
  master_field_count_ = fieldCount;
  ViewChanged();
}

bool TvyrCustomMemTable::RecordMatchesMaster(TvyrRecord* record) {
  const TvyrFieldList& list = detail_field_list_.Count() > 0 ? detail_field_list_ : current_index_->FieldList();
  return store_->CompareRecords(list, master_field_count_, master_key_, record, false, false, cmExact) == 0;
}

// The bound and key records are of the layout of the open table; they go
// with it.
void TvyrCustomMemTable::FreeRangeAndKeyRecords() {
  for (TvyrRecord** r : {&range_start_, &range_end_, &master_key_}) {
    if (*r) store_->FreeRecord(*r, true, false);
    *r = nullptr;
  }
  range_active_ = false;
  master_field_count_ = 0;
}

}  // namespace orisonary
