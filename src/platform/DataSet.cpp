/*
 * Implements the generic record-set engine that concrete engines subclass. It drives the state
 * machine, the window of record buffers that GetRecord fills, navigation that slides that window,
 * the edit, post and cancel cycle, field numbering from the field definitions, and the delivery of
 * data events to the attached data sources. Navigation and editing start with CheckBrowseMode, so
 * leaving an edit either posts it or cancels it. current_record_ tracks which buffer the engine's
 * cursor stands on, and UpdateCursorPos realigns it before engine calls that depend on the cursor.
 * Re-reads of the window end in Resync or a deDataSetChange event.
 */
#include "platform/DataSet.h"

#include <algorithm>
#include <utility>

#include "platform/ComponentStream.h"
#include "platform/DataSource.h"
#include "platform/Finally.h"
#include "platform/Streams.h"

namespace orisonary {

namespace {

// dsSetKey counts as an edit mode here, so UpdateRecord accepts it and a window shrink waits
// during it.
bool InEditModes(TDataSetState s) { return s == dsEdit || s == dsInsert || s == dsSetKey; }

}  // namespace

TDataSet::TDataSet() = default;

// The loop ends only because each SetDataSet(nullptr) call takes that source out of data_sources_.
TDataSet::~TDataSet() {
  // Sources outlive nothing here: they forget this data set.
  while (!data_sources_.empty()) data_sources_.back()->SetDataSet(nullptr);
}

// ---- opening and closing ----

void TDataSet::CheckActive() {
  if (state_ == dsInactive) DatabaseError(dbtext::DataSetClosed);
}

void TDataSet::CheckInactive() {
  if (state_ != dsInactive) DatabaseError(dbtext::DataSetOpen);
}

void TDataSet::SetActive(bool value) {
  // While stored properties are being read, the value is only recorded, and Loaded applies it
  // later.
  if (ComponentState() & csReading) {
    streamed_active_ = value;
    return;
  }
  if (value == Active()) return;
  ViewChanged();
  if (value) {
    DoBeforeOpen();
    try {
      OpenCursor();
    } catch (...) {
      state_ = dsInactive;
      CloseCursor();
      throw;
    }
    SetState(dsBrowse);
    DoAfterOpen();
    // AfterScroll fires only when the window holds a record.
    if (!IsEmpty()) DoAfterScroll();
  } else {
    DoBeforeClose();
    // Closing drops block reading, so the next open starts with an unblocked window.
    block_read_size_ = 0;
    SetState(dsInactive);
    CloseCursor();
    DoAfterClose();
  }
}

void TDataSet::DefineProperties(TFiler& filer) {
  TComponent::DefineProperties(filer);
  filer.DefineProperty(
      "Active", [this](TReader& reader) { SetActive(reader.ReadBoolean()); },
      [this](TWriter& writer) { writer.WriteBoolean(true); }, Active());
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  // exchange clears the remembered value, so a second Loaded does not reopen the data set.
  bool open = std::exchange(streamed_active_, false);
  try {
    if (open) SetActive(true);
  } catch (...) {
    // Outside design time the caller sees the failure; at design time it goes to the application
    // handler.
    if (!(ComponentState() & csDesigning)) throw;
    InternalHandleException();
  }
}

void TDataSet::OpenCursor() {
  // In dsOpening, SetBufferCount allocates count+1 buffers directly instead of reshaping a live
  // window.
  state_ = dsOpening;
  default_fields_ = fields_.Count() == 0;
  InternalOpen();
  UpdateBufferCount();
  ClearBuffers();
  InternalFirst();
  // bof_ is set after the fill because ActivateBuffers clears it when the first record arrives.
  GetNextRecords();
  bof_ = true;
}

void TDataSet::CloseCursor() {
  ClearBuffers();
  // Frees every buffer through the engine before the engine cursor is closed.
  SetBufListSize(0);
  buffer_count_ = 0;
  if (IsCursorOpen()) InternalClose();
  default_fields_ = false;
}

// ---- fields ----

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) {
  DatabaseError(dbtext::CapabilityNotSupported);
}

void TDataSet::CreateFields() {
  for (int i = 0; i < field_defs_.Count(); ++i) AddFieldForDef(fields_, field_defs_[i], field_defs_[i].Name, nullptr);
}

namespace {

// Field numbers count every definition an engine lays out: children after
// their parent, an array's children once per element. Counts the first
// Limit definitions of Defs; saturates far above any layout an engine takes.
int64_t CountLaidOut(const TFieldDefs& defs, int limit) {
  // Worked example: an array def with Size 3 whose element has 2 children counts 1 + 3*(1+2) = 10.
  constexpr int64_t kCap = 1000000;
  int64_t n = 0;
  for (int i = 0; i < std::min(limit, defs.Count()) && n < kCap; ++i) {
    const TFieldDef& def = defs[i];
    n += 1;
    if (!def.HasChildDefs()) continue;
    TFieldDefs& children = const_cast<TFieldDef&>(def).ChildDefs();
    int64_t repeat = def.DataType == ftArray ? std::clamp<int64_t>(def.Size, 0, kCap) : 1;
    // Each term is capped, so repeat*count stays at most about 10^12 and cannot overflow int64_t.
    n += std::min(kCap, repeat * CountLaidOut(children, children.Count()));
  }
  return std::min(n, kCap);
}

void CheckFieldType(const TField& child, const TFieldDef& def) {
  if (def.DataType != child.DataType())
    DatabaseErrorFmt(dbtext::FieldTypeMismatch,
                     {child.FullName(), FieldTypeName(child.DataType()), FieldTypeName(def.DataType)});
}

}  // namespace

// Numbers the children of Object, laid out right after it: an ADT's
// children as their definitions come, an array's elements one after
// another, each as wide as the element definition's tree.
void TDataSet::BindChildren(TObjectField& object, const TFieldDef& def, int64_t fieldNo) {
  TFieldDefs& children = const_cast<TFieldDef&>(def).ChildDefs();
  bool array = def.DataType == ftArray;
  // An array needs exactly Size children (0 when Size is negative) and, unless it is empty, one
  // element definition. An ADT needs one child per definition.
  if (array ? object.FieldCount() != std::max(def.Size, 0) || (def.Size > 0 && children.Count() != 1)
            : object.FieldCount() != children.Count())
    DatabaseErrorFmt(dbtext::ChildFieldMismatch, {object.FullName()});
  int64_t elementWidth = array ? CountLaidOut(children, 1) : 0;
  for (int i = 0; i < object.FieldCount(); ++i) {
    TField* child = object.Fields(i);
    // Every array element uses definition 0. ADT children are matched by name, so their order in
    // the object may differ from the definitions.
    int k = array ? 0 : children.IndexOf(child->FieldName());
    if (k < 0) DatabaseErrorFmt(dbtext::FieldNotFound, {child->FullName()});
    CheckFieldType(*child, children[k]);
    // Example with parent number 5: ADT definitions A, B (2 children) and C give A=6, B=7 (its
    // children 8 and 9) and C=10. An array whose element width is 3 numbers its elements 6, 9 and
    // 12.
    int64_t no = fieldNo + 1 + (array ? i * elementWidth : CountLaidOut(children, k));
    child->field_no_ = static_cast<int>(std::min<int64_t>(no, INT32_MAX));
    if (auto* nested = dynamic_cast<TObjectField*>(child)) BindChildren(*nested, children[k], no);
  }
}

void TDataSet::BindFields(bool binding) {
  // The calculated area is rebuilt on every call, binding or unbinding.
  calc_fields_size_ = 0;
  has_calc_fields_ = false;
  for (int i = 0; i < fields_.Count(); ++i) {
    TField* f = fields_[i];
    if (!binding) {
      f->field_no_ = 0;
      f->offset_ = 0;
      continue;
    }
    if (f->ParentField()) continue;  // numbered with its parent
    if (f->FieldKind() == fkData || f->FieldKind() == fkInternalCalc) {
      int k = field_defs_.IndexOf(f->FieldName());
      if (k < 0) DatabaseErrorFmt(dbtext::FieldNotFound, {f->FieldName()});
      const TFieldDef& def = field_defs_[k];
      CheckFieldType(*f, def);
      // Numbers are 1-based: 1 plus every laid-out definition before this one.
      f->field_no_ = static_cast<int>(CountLaidOut(field_defs_, k)) + 1;
      if (auto* object = dynamic_cast<TObjectField*>(f)) BindChildren(*object, def, f->field_no_);
    } else {
      // Fields of other kinds get negative numbers and consecutive slots of DataSize()+1 bytes.
      // Calculated fields of sizes 4 and 8 get offsets 0 and 5 and a total of 14.
      f->field_no_ = -(i + 1);
      f->offset_ = calc_fields_size_;
      calc_fields_size_ += f->DataSize() + 1;
      has_calc_fields_ = true;
    }
  }
}

Variant TDataSet::GetStateFieldValue(TDataSetState state, TField* field) {
  TDataSetState old = SetTempState(state);
  Variant value;
  // Finally restores the previous state and disable count even when the read throws.
  Finally([&] { value = field->AsVariant(); }, [&] { RestoreState(old); });
  return value;
}

// ---- buffer window ----

TRecordBuffer TDataSet::ActiveBuffer() const {
  // nullptr when no buffer exists at the active index, such as before the buffers are allocated.
  return active_record_ < static_cast<int>(buffers_.size()) ? buffers_[static_cast<size_t>(active_record_)] : nullptr;
}

void TDataSet::SetBufListSize(int count) {
  auto n = static_cast<size_t>(count);
  while (buffers_.size() > n) {
    TRecordBuffer b = buffers_.back();
    FreeRecordBuffer(b);
    buffers_.pop_back();
  }
  while (buffers_.size() < n) buffers_.push_back(AllocRecordBuffer());
}

void TDataSet::UpdateBufferCount() {
  if (state_ == dsBlockRead) return;  // the block's size holds
  int count = 1;
  // The window holds at least one buffer; otherwise it takes the largest BufferCount of any link
  // on any attached source.
  for (TDataSource* source : data_sources_)
    for (TDataLink* link : source->links_) count = std::max(count, link->BufferCount());
  SetBufferCount(count);
}

void TDataSet::SetBufferCount(int count) {
  if (state_ == dsInactive) return;
  if (count == buffer_count_) return;
  if (state_ == dsOpening) {
    SetBufListSize(count + 1);
    buffer_count_ = count;
    return;
  }
  // Only the spare buffer moves: the window's valid buffers keep their
  // records. A shrink while a record is being edited waits for the next one.
  if (count < buffer_count_ && InEditModes(state_)) return;
  UpdateCursorPos();
  // Keep the active record inside the smaller window.
  if (count < record_count_) {
    // Example: count 3, 5 records, active 4 gives drop 2. The first two buffers rotate behind the
    // kept ones and the active index becomes 2. SetBufListSize below then frees them.
    int drop = std::max(0, active_record_ - (count - 1));
    std::rotate(buffers_.begin(), buffers_.begin() + drop, buffers_.begin() + record_count_);
    active_record_ -= drop;
    record_count_ = count;
  }
  // The spare is lifted out and appended again after resizing, so the same buffer remains the
  // spare.
  TRecordBuffer spare = buffers_[static_cast<size_t>(buffer_count_)];
  buffers_.erase(buffers_.begin() + buffer_count_);
  SetBufListSize(count);
  buffers_.push_back(spare);
  buffer_count_ = count;
  CursorPosChanged();
  // In browse the window is re-read to fill new slots around the active record.
  if (state_ == dsBrowse && record_count_ > 0) Resync(0);
}

void TDataSet::ClearBuffers() {
  record_count_ = 0;
  active_record_ = 0;
  current_record_ = -1;
  bof_ = true;
  eof_ = true;
}

void TDataSet::ActivateBuffers() {
  record_count_ = 1;
  active_record_ = 0;
  current_record_ = 0;
  bof_ = false;
  eof_ = false;
}

// Moves the buffer at CurIndex to NewIndex, shifting those between.
void TDataSet::MoveBuffer(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  TRecordBuffer b = buffers_[static_cast<size_t>(curIndex)];
  if (curIndex < newIndex) {
    std::move(buffers_.begin() + curIndex + 1, buffers_.begin() + newIndex + 1, buffers_.begin() + curIndex);
  } else {
    std::move_backward(buffers_.begin() + newIndex, buffers_.begin() + curIndex, buffers_.begin() + curIndex + 1);
  }
  buffers_[static_cast<size_t>(newIndex)] = b;
}

void TDataSet::SetCurrentRecord(int index) {
  if (current_record_ == index) return;
  TRecordBuffer b = buffers_[static_cast<size_t>(index)];
  // bfBOF and bfEOF buffers have no record of their own, so the cursor goes to the matching end.
  switch (GetBookmarkFlag(b)) {
    case bfCurrent: case bfInserted: InternalSetToRecord(b); break;
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
  }
  current_record_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (record_count_ > 0) SetCurrentRecord(active_record_);
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (record_count_ > 0) {
    SetCurrentRecord(record_count_ - 1);
    // In this insert case the record at the cursor is fetched instead of the one after it.
    if (state_ == dsInsert && current_record_ == active_record_ && GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
      mode = gmCurrent;
  }
  // The fetch goes into index record_count_: a free slot or, when the window is full, the spare.
  bool ok = GetRecord(buffers_[static_cast<size_t>(record_count_)], mode, true) == grOK;
  if (ok) {
    if (record_count_ == 0) {
      ActivateBuffers();
    } else if (record_count_ < buffer_count_) {
      ++record_count_;
    } else {
      // Full window of 3, [a,b,c,spare]: the fetch fills the spare and the result is [b,c,new,a].
      // a becomes the spare and the count stays the same.
      MoveBuffer(0, record_count_);
    }
    current_record_ = record_count_ - 1;
  } else {
    // A failed fetch may have moved the engine cursor, so its position is marked unknown.
    CursorPosChanged();
  }
  return ok;
}

bool TDataSet::GetPriorRecord() {
  if (record_count_ > 0) SetCurrentRecord(0);
  bool ok = GetRecord(buffers_[static_cast<size_t>(record_count_)], gmPrior, true) == grOK;
  if (ok) {
    if (record_count_ == 0) {
      ActivateBuffers();
    } else {
      // The fetched buffer moves to the front. When the window is full, the last record is pushed
      // into the spare slot. active_record_ moves only when the window grew, and MoveBy adjusts it
      // otherwise.
      MoveBuffer(record_count_, 0);
      if (record_count_ < buffer_count_) {
        ++record_count_;
        ++active_record_;
      }
    }
    current_record_ = 0;
  } else {
    CursorPosChanged();
  }
  return ok;
}

int TDataSet::GetNextRecords() {
  int n = 0;
  while (record_count_ < buffer_count_ && GetNextRecord()) ++n;
  return n;
}

int TDataSet::GetPriorRecords() {
  int n = 0;
  while (record_count_ < buffer_count_ && GetPriorRecord()) ++n;
  return n;
}

void TDataSet::Resync(unsigned mode) {
  // The spare buffer serves as scratch for the probe reads.
  TRecordBuffer spare = buffers_[static_cast<size_t>(record_count_)];
  if (mode & rmExact) {
    CursorPosChanged();
    if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError(dbtext::RecordNotFound);
  } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
             GetRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, nullptr);
    return;
  }
  // The number of records to place before the cursor's record: with 5 buffers, rmCenter gives 2;
  // otherwise it keeps the old active row.
  int count = (mode & rmCenter) ? (buffer_count_ - 1) / 2 : active_record_;
  MoveBuffer(record_count_, 0);
  ActivateBuffers();
  Finally([&] {
    while (count > 0 && GetPriorRecord()) --count;
    GetNextRecords();
    GetPriorRecords();
  }, [&] { DataEvent(deDataSetChange, nullptr); });
}

// ---- navigation ----

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  // Clearing first makes the first fetch land in buffer 0 through ActivateBuffers.
  ClearBuffers();
  Finally([&] {
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  }, [&] {
    bof_ = true;
    DataEvent(deDataSetChange, nullptr);
  });
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  Finally([&] {
    InternalLast();
    GetPriorRecord();
    GetPriorRecords();
  }, [&] {
    eof_ = true;
    DataEvent(deDataSetChange, nullptr);
  });
  DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int result = 0;
  DoBeforeScroll();
  // At an edge in the requested direction nothing moves, but the scroll events still fire.
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = false;
    eof_ = false;
    int oldRecordCount = record_count_;
    int scrollCount = 0;
    Finally([&] {
      while (distance > 0) {
        if (active_record_ < record_count_ - 1) {
          ++active_record_;
        } else {
          // 1 when the window is full, so the coming fetch shifts every buffer one place toward
          // the front.
          int shift = record_count_ < buffer_count_ ? 0 : 1;
          if (!GetNextRecord()) {
            eof_ = true;
            break;
          }
          // The net buffer shift, negative going forward, goes to the links with deDataSetScroll.
          scrollCount -= shift;
          // Only a grown window puts the new record past the active row; in a full window it
          // already lands under active_record_.
          if (active_record_ < record_count_ - 1) ++active_record_;
        }
        --distance;
        ++result;
      }
      while (distance < 0) {
        if (active_record_ > 0) {
          --active_record_;
        } else {
          int shift = record_count_ < buffer_count_ ? 0 : 1;
          if (!GetPriorRecord()) {
            bof_ = true;
            break;
          }
          scrollCount += shift;
          if (active_record_ > 0) --active_record_;
        }
        ++distance;
        --result;
      }
    }, [&] {
      // A window that changed size needs a full redraw; otherwise links only scroll.
      if (record_count_ != oldRecordCount) DataEvent(deDataSetChange, nullptr);
      else DataEvent(deDataSetScroll, &scrollCount);
    });
  }
  DoAfterScroll();
  return result;
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  Fire(BeforeRefresh);
  // The cursor is aligned first, so the engine refreshes around the active record.
  UpdateCursorPos();
  InternalRefresh();
  ViewChanged();
  Resync(0);
  Fire(AfterRefresh);
}

// -1 means the engine cannot count; HasRecords then inspects the window.
int TDataSet::GetRecordCount() { return -1; }

bool TDataSet::HasRecords() {
  if (!Active()) return false;
  const int count = GetRecordCount();
  if (count >= 0) return count > 0;
  // An engine that cannot count: a fetched row in the window is a record.
  for (int i = 0; i < record_count_; ++i)
    if (GetBookmarkFlag(buffers_[static_cast<size_t>(i)]) == bfCurrent) return true;
  return false;
}
int TDataSet::GetRecNo() { return -1; }

int TDataSet::ViewCount() { DatabaseError(dbtext::CapabilityNotSupported); }
int TDataSet::ViewRow() { DatabaseError(dbtext::CapabilityNotSupported); }
void TDataSet::ReadViewRow(int, const std::function<void()>&) { DatabaseError(dbtext::CapabilityNotSupported); }
TBookmark TDataSet::ViewBookmark(int) { DatabaseError(dbtext::CapabilityNotSupported); }
int TDataSet::ViewRowOf(const TBookmark&) { DatabaseError(dbtext::CapabilityNotSupported); }
TDataSet::TViewBlob TDataSet::ViewBlob(int, const TField&) { DatabaseError(dbtext::CapabilityNotSupported); }
void TDataSet::SetRecNo(int) {}

bool TDataSet::FindRecord(bool, bool) { return false; }

bool TDataSet::Locate(const std::string&, const Variant&, TLocateOptions) {
  DatabaseError(dbtext::CapabilityNotSupported);
}

Variant TDataSet::Lookup(const std::string&, const Variant&, const std::string&) {
  DatabaseError(dbtext::CapabilityNotSupported);
}

// ---- bookmarks ----

bool TDataSet::BookmarkAvailable() {
  // Only fetched records have bookmarks; inserted and BOF/EOF buffers yield an empty bookmark.
  return (state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && !IsEmpty() &&
         GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
  TBookmark b;
  if (BookmarkAvailable()) GetBookmarkData(ActiveBuffer(), b);
  return b;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  // An empty bookmark, for example from GetBookmark on an empty set, is ignored.
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&) { return false; }
int TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&) { return 0; }

// ---- editing ----

void TDataSet::CheckCanModify() {
  if (!GetCanModify()) DatabaseError(dbtext::DataSetReadOnly);
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // If OnNewRecord throws, the set goes back to browse and the re-read drops the new buffer.
    UpdateCursorPos();
    SetState(dsBrowse);
    Resync(0);
    throw;
  }
  // Values set by OnNewRecord do not count as edits, so leaving such a record unchanged cancels
  // it.
  modified_ = false;
  DataEvent(deDataSetChange, nullptr);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  TBookmark current = GetBookmark();
  // The spare moves to the active slot and shifts later buffers down; in a full window the last
  // record becomes the spare.
  MoveBuffer(record_count_, active_record_);
  CursorPosChanged();  // the buffer indexes shifted under the cursor
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  // The new buffer carries the bookmark of the record it is inserted before, or bfBOF in an empty
  // window.
  if (record_count_ == 0) SetBookmarkFlag(buffer, bfBOF);
  else SetBookmarkData(buffer, current);
  if (record_count_ < buffer_count_) ++record_count_;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  // Append rebuilds the window: an EOF-flagged new record at buffer 0, then prior records fetched
  // in front of it from InternalLast. Each fetched record pushes active_record_ up, so the new
  // record stays active and last.
  ClearBuffers();
  TRecordBuffer buffer = buffers_[0];
  InitRecord(buffer);
  SetBookmarkFlag(buffer, bfEOF);
  record_count_ = 1;
  bof_ = false;
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  // Editing an empty set inserts instead.
  if (record_count_ == 0) return Insert();
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  UpdateCursorPos();
  InternalEdit();
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, nullptr);
  DoAfterEdit();
}

void TDataSet::UpdateRecord() {
  if (!InEditModes(state_)) DatabaseError(dbtext::NotEditing);
  DataEvent(deUpdateRecord, nullptr);
}

void TDataSet::WritePendingValues() {
  if (state_ != dsEdit && state_ != dsInsert) DatabaseError(dbtext::NotEditing);
  if (disable_count_ != 0) return;
  // Modified is saved and restored, so the pending writes never mark the record as edited.
  const bool modified = modified_;
  writing_pending_ = true;
  Finally([&] { NotifyDataSources(deWritePending, nullptr); },
          [&] {
            writing_pending_ = false;
            modified_ = modified;
          });
}

void TDataSet::Post() {
  // UpdateRecord raises unless the set is editing, inserting or setting a key.
  UpdateRecord();
  if (state_ != dsEdit && state_ != dsInsert) {
    if (state_ == dsSetKey) SetState(dsBrowse);
    return;
  }
  DataEvent(deCheckBrowseMode, nullptr);
  DoBeforePost();
  UpdateCursorPos();
  InternalPost();
  // Released before the state change, so engines free modified blob data while still in the edit
  // state.
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterPost();
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::CheckRequiredFields() {
  for (int i = 0; i < fields_.Count(); ++i) {
    TField* f = fields_[i];
    if (f->Required && !f->ReadOnly && f->FieldKind() == fkData && f->IsNull())
      DatabaseErrorFmt(dbtext::FieldRequired, {f->DisplayName()});
  }
}

void TDataSet::Cancel() {
  if (state_ == dsSetKey) {
    SetState(dsBrowse);
    return;
  }
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, nullptr);
  DoBeforeCancel();
  // A cancelled insert removes a row, so it is wrapped in scroll events.
  bool scrollEvents = state_ == dsInsert;
  if (scrollEvents) DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterCancel();
  if (scrollEvents) DoAfterScroll();
}

void TDataSet::FreeFieldBuffers() {
  for (int i = 0; i < fields_.Count(); ++i) {
    auto* blob = dynamic_cast<TBlobField*>(fields_[i]);
    if (!blob || !blob->Modified) continue;
    blob->Modified = false;
    CloseBlob(blob);
  }
}

void TDataSet::Delete() {
  CheckActive();
  // Deleting a record being inserted, or a key being set, just cancels it.
  if (state_ == dsInsert || state_ == dsSetKey) return Cancel();
  if (record_count_ == 0) DatabaseError(dbtext::DataSetEmpty);
  DataEvent(deCheckBrowseMode, nullptr);
  DoBeforeDelete();
  DoBeforeScroll();
  UpdateCursorPos();
  InternalDelete();
  SetState(dsBrowse);
  Resync(0);
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, nullptr);
  if (state_ == dsEdit || state_ == dsInsert) {
    UpdateRecord();
    if (modified_) Post(); else Cancel();
  } else if (state_ == dsSetKey) {
    // Post on dsSetKey only returns the set to browse.
    Post();
  }
}

// ---- states and events ----

void TDataSet::SetState(TDataSetState value) {
  if (state_ == value) return;
  state_ = value;
  // Every real state change clears Modified.
  modified_ = false;
  DataEvent(deUpdateState, nullptr);
}

TDataSetState TDataSet::SetTempState(TDataSetState value) {
  TDataSetState old = state_;
  state_ = value;
  // A temporary state counts as disabled controls, so DataEvent reaches no source until
  // RestoreState. Calls must pair.
  ++disable_count_;
  return old;
}

void TDataSet::RestoreState(TDataSetState value) {
  state_ = value;
  --disable_count_;
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (!has_calc_fields_) return;
  TDataSetState old = SetTempState(dsCalcFields);
  // The previous calc buffer is saved so nested calculations restore it.
  TRecordBuffer oldCalc = calc_buffer_;
  calc_buffer_ = buffer;
  Finally([&] {
    ClearCalcFields(buffer);
    // With AutoCalcFields off, calculated fields are computed only when leaving an edit state.
    if (AutoCalcFields || InEditModes(old)) {
      CalcLookupFields();
      Fire(OnCalcFields);
    }
  }, [&] {
    calc_buffer_ = oldCalc;
    RestoreState(old);
  });
}

void TDataSet::CalcLookupFields() {
  for (int i = 0; i < fields_.Count(); ++i) {
    TField* f = fields_[i];
    if (!f->Lookup() || !f->LookupDataSet || f->LookupDataSet == this || !f->LookupDataSet->Active()) continue;
    std::vector<Variant> keys;
    for (TField* k : FieldList(*this, f->KeyFields)) keys.push_back(k->AsVariant());
    // With no key fields or any null key, the field is left untouched.
    bool nullKey = keys.empty();
    for (const Variant& k : keys) nullKey |= k.IsNullOrEmpty();
    if (nullKey) continue;
    // One key is passed as a plain value; several are passed as a variant array.
    Variant keyValues = keys.size() == 1 ? keys[0] : Variant(std::move(keys));
    Variant value = f->LookupDataSet->Lookup(f->LookupKeyFields, keyValues, f->LookupResultField);
    if (!value.IsNullOrEmpty()) f->SetAsVariant(value);
  }
}

void TDataSet::UpdateCalcFields() {
  if (state_ != dsSetKey && has_calc_fields_ && ActiveBuffer()) GetCalcFields(ActiveBuffer());
}

void TDataSet::DataEvent(TDataEvent event, const void* info) {
  // A value written for a copy of the record changes nothing shown.
  if (writing_pending_ && event == deFieldChange) return;
  if (event == deFieldChange) {
    auto* field = static_cast<TField*>(const_cast<void*>(info));
    // Only data and internal-calc fields mark the record modified; only data fields trigger
    // recalculation.
    if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) modified_ = true;
    if (field->FieldKind() == fkData) UpdateCalcFields();
    field->Change();
  }
  // Detached controls hear nothing; EnableControls reports the state change
  // against the state they last saw (kept by DisableControls). While block
  // reading they hear only of state changes.
  if (disable_count_ != 0) return;
  if (state_ == dsBlockRead && event != deUpdateState) return;
  NotifyDataSources(event, info);
}

void TDataSet::NotifyDataSources(TDataEvent event, const void* info) {
  // Copy: a handler may detach a source.
  std::vector<TDataSource*> sources = data_sources_;
  for (TDataSource* s : sources) s->DataEvent(event, info);
}

void TDataSet::SetBlockReadSize(int value) {
  if (value > 0) {
    CheckActive();
    // Block reading first posts or cancels any edit, then sizes the window to the block.
    CheckBrowseMode();
    block_read_size_ = value;
    SetState(dsBlockRead);
    SetBufferCount(value);
    return;
  }
  block_read_size_ = 0;
  if (state_ != dsBlockRead) return;
  SetState(dsBrowse);
  // Back in browse, the window size comes from the links again.
  UpdateBufferCount();
}

void TDataSet::DisableControls() {
  // Only the outermost call records the state the controls last saw.
  if (disable_count_ == 0) disable_state_ = state_;
  ++disable_count_;
}

void TDataSet::EnableControls() {
  if (disable_count_ == 0) return;
  if (--disable_count_ != 0) return;
  // On the outermost enable, links hear of a state change only if the state differs, and of a data
  // change only while the set is open.
  if (disable_state_ != state_) NotifyDataSources(deUpdateState, nullptr);
  if (state_ != dsInactive) NotifyDataSources(deDataSetChange, nullptr);
}

}  // namespace orisonary
