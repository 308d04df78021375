/*
 * Keeps the two-way registrations between data sets, data sources and data links, and relays data
 * set events down to the links. A data set calls TDataSource::DataEvent, which refreshes the
 * source's cached state on deUpdateState or, while the source is not inactive, forwards the event
 * to every link before firing the source's own callbacks. Each link caches active and editing
 * flags from its source's state and keeps first_record_, the offset of its window into the data
 * set's buffers, so that the data set's active_record_ stays inside its BufferCount rows.
 * Attaching or detaching a source or link while the data set is active makes that data set recount
 * its buffers.
 */
#include "platform/DataSource.h"

#include <algorithm>

namespace orisonary {

namespace {

template <typename T>
void Remove(std::vector<T*>& list, T* item) {
  // Erase-remove drops every occurrence of item; a missing item leaves the list unchanged.
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

// ---- TDataSource ----

TDataSource::~TDataSource() {
  NotifyRemoval();
  // Each link's SetDataSource(nullptr) removes that link from links_, so the loop below ends once
  // every link has detached.
  SetDataSet(nullptr);
  while (!links_.empty()) links_.back()->SetDataSource(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == data_set_) return;
  // Unregister from the old data set before switching, so a source is listed by at most the data
  // set it points to.
  if (data_set_) Remove(data_set_->data_sources_, this);
  TDataSet* old = data_set_;
  data_set_ = dataSet;
  if (data_set_) data_set_->data_sources_.push_back(this);
  // The set of links feeding each data set changed, so both the old and the new one recount
  // buffers, but only while active.
  if (old && old->Active()) old->UpdateBufferCount();
  if (data_set_ && data_set_->Active()) data_set_->UpdateBufferCount();
  UpdateState();
}

void TDataSource::SetEnabled(bool value) {
  enabled_ = value;
  UpdateState();
}

void TDataSource::Edit() {
  // dsBrowse implies data_set_ is set, because UpdateState yields dsInactive whenever there is no
  // data set.
  if (AutoEdit && state_ == dsBrowse) data_set_->Edit();
}

void TDataSource::UpdateState() {
  TDataSetState state = enabled_ && data_set_ ? data_set_->State() : dsInactive;
  if (state == state_) return;
  // True only when crossing the dsInactive boundary: dsInactive to dsBrowse is true, dsBrowse to
  // dsEdit is false; on becoming active, OnDataChange fires with a null field.
  bool activeChanged = (state == dsInactive) != (state_ == dsInactive);
  state_ = state;
  NotifyLinks(deUpdateState, nullptr);
  if (OnStateChange) OnStateChange(*this);
  if (activeChanged && state != dsInactive && OnDataChange) OnDataChange(*this, nullptr);
}

void TDataSource::NotifyLinks(TDataEvent event, const void* info) {
  // Iterate over a copy so links attaching or detaching during a notification do not disturb the
  // loop.
  std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links) link->DataEvent(event, info);
}

void TDataSource::DataEvent(TDataEvent event, const void* info) {
  // Handled even while inactive, since this is how the source leaves dsInactive; UpdateState
  // notifies the links itself.
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  // Every other event is dropped while disabled or without a data set.
  if (state_ == dsInactive) return;
  NotifyLinks(event, info);
  switch (event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      // Info carries a TField only for deFieldChange; the other events report a null field.
      if (OnDataChange)
        OnDataChange(*this, event == deFieldChange ? static_cast<TField*>(const_cast<void*>(info)) : nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

// ---- TDataLink ----

TDataLink::~TDataLink() { SetDataSource(nullptr); }

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == data_source_) return;
  if (data_source_) {
    Remove(data_source_->links_, this);
    // Recount on the old data set before data_source_ changes, while it is still reachable.
    if (TDataSet* ds = data_source_->DataSet(); ds && ds->Active()) ds->UpdateBufferCount();
  }
  data_source_ = source;
  if (data_source_) {
    data_source_->links_.push_back(this);
    if (TDataSet* ds = data_source_->DataSet(); ds && ds->Active()) ds->UpdateBufferCount();
  }
  // Picks up the new source's state; a null source makes the link inactive and resets
  // first_record_.
  UpdateState();
}

void TDataLink::SetBufferCount(int value) {
  // A window holds at least one row, so zero or negative values become 1.
  value = std::max(1, value);
  if (value == buffer_count_) return;
  buffer_count_ = value;
  if (TDataSet* ds = DataSet(); ds && ds->Active()) {
    ds->UpdateBufferCount();
    int maxFirst = std::max(0, ds->active_record_);
    // Keeps the active row inside the window: active_record_ 7 and 3 buffers allow first_record_ 5
    // to 7, so 2 becomes 5.
    first_record_ = std::clamp(first_record_, std::max(0, ds->active_record_ - buffer_count_ + 1), maxFirst);
  }
}

int TDataLink::RecordCount() const {
  TDataSet* ds = DataSet();
  if (!ds || !active_) return 0;
  // With 10 records, first_record_ 8 and 5 buffers, the window shows 2 rows.
  return std::clamp(ds->record_count_ - first_record_, 0, buffer_count_);
}

int TDataLink::ActiveRecord() const {
  TDataSet* ds = DataSet();
  return ds && active_ ? ds->active_record_ - first_record_ : 0;
}

void TDataLink::SetActiveRecord(int value) {
  // Converts the window-relative row into the data set's buffer index.
  if (TDataSet* ds = DataSet(); ds && active_) ds->SetActiveRecord(value + first_record_);
}

bool TDataLink::Edit() {
  if (data_source_ && !editing_) data_source_->Edit();
  return editing_;
}

void TDataLink::UpdateRecord() {
  // While updating_ is set, RecordChanged is suppressed so values the control writes back do not
  // echo to it; Reset clears the flag even if UpdateData throws.
  updating_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{updating_};
  UpdateData();
}

void TDataLink::UpdateState() {
  TDataSetState state = data_source_ ? data_source_->State() : dsInactive;
  bool active = state != dsInactive;
  // dsSetKey counts as editing alongside edit and insert.
  bool editing = state == dsEdit || state == dsInsert || state == dsSetKey;
  if (active != active_) {
    active_ = active;
    // A closed link starts its next window at the first buffer.
    if (!active) first_record_ = 0;
    ActiveChanged();
  }
  if (editing != editing_) {
    editing_ = editing;
    EditingChanged();
  }
}

void TDataLink::DataEvent(TDataEvent event, const void* info) {
  if (event == deUpdateState) return UpdateState();
  if (!active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_) RecordChanged(event == deFieldChange ? static_cast<TField*>(const_cast<void*>(info)) : nullptr);
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      // Keep the active row inside this link's part of the window: the data
      // set shifted its buffers by Info rows (scroll) or rebuilt them.
      int count = 0;
      TDataSet* ds = DataSet();
      // In dsSetKey the window is left in place and count stays 0.
      if (data_source_->State() != dsSetKey) {
        int active = ds->active_record_;
        // Trace: first_record_ 4, scroll info -1, 5 buffers gives rows 3 to 7; active 9 yields
        // count 2, first_record_ 5 and DataSetScrolled(2).
        int first = first_record_ + (event == deDataSetScroll ? *static_cast<const int*>(info) : 0);
        int last = first + buffer_count_ - 1;
        if (active > last) count = active - last;
        else if (active < first) count = active - first;
        first_record_ = std::max(0, first + count);
      }
      if (event == deDataSetChange) DataSetChanged();
      else if (event == deDataSetScroll) DataSetScrolled(count);
      else LayoutChanged();
      break;
    }
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deWritePending:
      WritePendingData();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    default:
      break;
  }
}

// ---- TMasterDataLink ----

std::vector<TField*> FieldList(const TDataSet& dataSet, const std::string& names) {
  std::vector<TField*> fields;
  size_t start = 0;
  // Using <= processes the segment after the last ';', so " A ; B;" yields A and B and blank
  // segments are skipped.
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string::npos) end = names.size();
    std::string name = names.substr(start, end - start);
    size_t first = name.find_first_not_of(' ');
    size_t last = name.find_last_not_of(' ');
    if (first != std::string::npos) fields.push_back(dataSet.FieldByName(name.substr(first, last - first + 1)));
    start = end + 1;
  }
  return fields;
}

void TMasterDataLink::SetFieldNames(const std::string& names) {
  if (names == field_names_) return;
  field_names_ = names;
  // Re-resolves the fields and notifies the detail as an activation would.
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  fields_.clear();
  // Fields are resolved only while the master is active, through ResolveFields when set.
  if (Active()) fields_ = ResolveFields ? ResolveFields(*DataSet(), field_names_) : FieldList(*DataSet(), field_names_);
  // The detail hears nothing while it is inactive, though fields_ is still refreshed.
  if (!detail_->Active()) return;
  if (Active() && !fields_.empty()) {
    if (OnMasterChange) OnMasterChange(*this);
  } else if (OnMasterDisable) {
    OnMasterDisable(*this);
  }
}

void TMasterDataLink::RecordChanged(TField* field) {
  // A record change arrives with a null field and always passes; a field change passes only for a
  // listed field.
  if (DataSource()->State() == dsSetKey || !detail_->Active() || fields_.empty()) return;
  if (field && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
  if (OnMasterChange) OnMasterChange(*this);
}

void TMasterDataLink::CheckBrowseMode() {
  if (detail_->Active()) detail_->CheckBrowseMode();
}

}  // namespace orisonary
