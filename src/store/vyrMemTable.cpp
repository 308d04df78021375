/*
 * Implements the memory table's data-set side over a record store that other tables may share:
 * opening and closing, record buffers, field reads and writes, navigation, bookmarks, posting and
 * deleting. Each record buffer is a store record. A fetch copies the stored record at cursor_ in
 * current_index_ into the buffer and writes that record's RecordID and UniqueRecordID into this
 * table's bookmark slot. Post, delete and bookmark moves later find the stored record again by
 * those ids, not by the cursor. Work on the store runs under TvyrStoreLock, and index changes go
 * through the store's UpdateTableIndexes, with ReflectChange as this table's side of such a
 * change.
 */
#include "store/vyrMemTable.h"

#include <algorithm>
#include <cstring>

namespace orisonary {

namespace {

// Bookmark size: RecordID, UniqueRecordID and the store's table id, four bytes each. ParseBookmark
// accepts no other length.
constexpr int kBookmarkBytes = 12;

// Reads through memcpy, so p need not be aligned for int32_t; the bytes are taken in host order.
int32_t LoadInt32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void StoreInt32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

// The defaults are what a caller sees after a failed ParseBookmark, which writes nothing when the
// size is wrong.
struct BookmarkIds {
  int32_t RecordID = -1;
  int32_t UniqueRecordID = -1;
  uint32_t TableID = 0;
};

// Only exactly 12 bytes parse; any other length returns false with Ids untouched. The table id is
// read as int32 and reinterpreted, so stored bytes of -1 come back as 4294967295.
bool ParseBookmark(const TBookmark& b, BookmarkIds& ids) {
  if (b.size() != kBookmarkBytes) return false;
  ids.RecordID = LoadInt32(b.data());
  ids.UniqueRecordID = LoadInt32(b.data() + 4);
  ids.TableID = static_cast<uint32_t>(LoadInt32(b.data() + 8));
  return true;
}

// Fields numbered 1 or above are the ones the store lays out; FieldWidth, FieldFlags and
// MarkChanged are only asked about those.
bool IsDataField(const TField* field) { return field->FieldNo() >= 1; }

}  // namespace

// ---- construction ----

TvyrCustomMemTable::TvyrCustomMemTable() {
  // The table starts with a store of its own. The rest of the file reaches the store through
  // store_, which can later point at another table's store.
  own_store_ = std::make_unique<TvyrCommon>(this);
  store_ = own_store_.get();
  store_->AttachTable(this);
  indexes_ = std::make_unique<TvyrIndexes>(this);
  // The cursor starts on the row-order index; InternalOpen and InternalClose return to it as well.
  current_index_ = indexes_->RowOrderIndex();
  // Matches the 12 bytes GetBookmarkData produces.
  SetBookmarkSize(kBookmarkBytes);
}

TvyrCustomMemTable::~TvyrCustomMemTable() {
  try {
    Close();
  } catch (...) {
    // A handler that raised while closing cannot stop the destruction. A
    // persistent save that failed left the table open: close it unsaved.
    Persistent = false;
    try {
      Close();
    } catch (...) {
    }
  }
  // Tables attached to this one leave its store while it still exists.
  NotifyRemoval();
  SetDeltaHandler(nullptr);
  // store_ may be an owner's shared store rather than own_store_; this table is taken off
  // whichever one it uses.
  if (store_) store_->DetachTable(this);
}

// Takes the first ftAutoInc field in Fields order; any later one is not numbered. With resetMax
// the maximum becomes one below the minimum: a minimum of 1 sets it to 0, so DoOnNewRecord gives
// the first new record 1.
void TvyrCustomMemTable::FindAutoIncField(bool resetMax) {
  autoinc_field_ = nullptr;
  for (int i = 0; i < Fields().Count(); ++i) {
    if (Fields()[i]->DataType() == ftAutoInc) {
      autoinc_field_ = Fields()[i];
      break;
    }
  }
  if (resetMax) store_->SetAutoIncMax(store_->AutoIncMinValue() - 1);
}

namespace {

// The definition of Field, and of its children under it, added to Defs. An
// array's elements share one definition, the first element's.
void DescribeField(const TField& field, TFieldDefs& defs) {
  TFieldDef& def = defs.Add(field.FieldName(), field.DataType(), field.Size(), field.Required);
  def.InternalCalcField = field.FieldKind() == fkInternalCalc;
  auto* object = dynamic_cast<const TObjectField*>(&field);
  if (!object) return;
  // An array describes min(FieldCount, 1) children: 0 for an empty array, otherwise 1. An ADT
  // describes all of its children.
  int described = field.DataType() == ftArray ? std::min(object->FieldCount(), 1) : object->FieldCount();
  for (int i = 0; i < described; ++i) DescribeField(*object->Fields(i), def.ChildDefs());
}

}  // namespace

// Clears Defs first. Child fields are skipped at the top level because their parent's
// DescribeField adds them under its ChildDefs. Only fkData and fkInternalCalc fields get a
// definition, so lookup and calculated fields get none.
void TvyrCustomMemTable::DescribeFields(const TDataSet& dataSet, TFieldDefs& defs) {
  defs.Clear();
  for (int i = 0; i < dataSet.Fields().Count(); ++i) {
    TField* f = dataSet.Fields()[i];
    if (f->ParentField() || (f->FieldKind() != fkData && f->FieldKind() != fkInternalCalc)) continue;
    DescribeField(*f, defs);
  }
}

void TvyrCustomMemTable::RebuildFieldDefsFromFields() { DescribeFields(*this, FieldDefs()); }

void TvyrCustomMemTable::CreateTable() {
  // Every table sharing the store is closed before the layout changes under it.
  if (store_->IsAnyTableActive()) store_->CloseTables(nullptr);
  // With no definitions, the current field objects supply them.
  if (FieldDefs().Count() == 0) DescribeFields(*this, FieldDefs());
  if (FieldDefs().Count() > kMaxFields) throw EMemTableError(vyrtext::TooManyFieldDefs);
  TvyrCommon::CheckFieldDefs(FieldDefs());
  // Indexes are cleared before the fields they refer to are destroyed, and they are rebuilt from
  // definitions only after CreateFields has made the new field objects.
  indexes_->Clear();
  DestroyFields();
  CreateFields();
  CreateIndexesFromDefs();
  FindAutoIncField();
}

void TvyrCustomMemTable::ResetFields() {
  if (store_->IsAnyTableActive()) store_->CloseTables(nullptr);
  DestroyFields();
}

// ---- opening and closing ----

void TvyrCustomMemTable::InternalInitFieldDefs() {
  // With persistent field objects the definitions are rebuilt from them, so objects and
  // definitions agree. With default fields, InternalOpen makes the objects from the definitions
  // later.
  if (!DefaultFields()) {
    RebuildFieldDefsFromFields();
    FindAutoIncField();
  }
}

void TvyrCustomMemTable::InternalOpen() {
  // An attached table works on its owner's layout: the owner opens first.
  if (attached_to_ && !attached_to_->Active()) attached_to_->Open();
  // The store stays locked for the whole setup, including the failure path below.
  TvyrStoreLock lock(*store_);
  try {
    // An attached table copies its owner's definitions and skips CheckFieldDefs and LayoutRecord,
    // because the owner has already laid out the shared store.
    if (attached_to_) FieldDefs().Assign(attached_to_->FieldDefs());
    else InternalInitFieldDefs();
    if (DefaultFields()) {
      if (FieldDefs().Count() == 0) throw EMemTableError(vyrtext::NoFields);
      if (!attached_to_) TvyrCommon::CheckFieldDefs(FieldDefs());
      CreateFields();
    }
    // Only a table that owns its store restarts the AutoInc counter; an attached table shares the
    // owner's.
    FindAutoIncField(!attached_to_);
    BindFields(true);
    if (!attached_to_) store_->LayoutRecord();
    CreateIndexesFromDefs();
  } catch (...) {
    indexes_->Clear();
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    throw;
  }
  // Set only after every step has succeeded; IsCursorOpen reports it. A cursor of -1 stands before
  // the first record.
  open_ = true;
  cursor_ = -1;
  posted_position_ = -1;
  current_index_ = indexes_->RowOrderIndex();
  before_close_done_ = false;
}

void TvyrCustomMemTable::DoAfterOpen() {
  // A nested call returns at once. The Reset object clears the flag when the function leaves, also
  // when a step raises.
  if (after_open_running_) return;
  after_open_running_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{after_open_running_};
  // Marking every index unordered makes SyncIndexesWithDefs rebuild each one from the records
  // present.
  indexes_->MarkAllUnordered();
  SyncIndexesWithDefs();
  ApplyIndexChoice();
  SetUpMasterDetail();
  Refresh();
  LoadFormData();
  LoadPersistent();
  // The load ended on its first record, chosen before the expression
  // existed: a filtered table goes to the first record the filter shows.
  if (!Filter().empty()) {
    BuildFilterExpression(Filter(), FilterOptions());
    if (Filtered()) First();
  }
  TDataSet::DoAfterOpen();
}

void TvyrCustomMemTable::DoBeforeClose() {
  // Pending edits are cancelled on every call. The base's before-close step runs once per close,
  // because InternalClose calls this again unless Close already did; InternalOpen resets
  // before_close_done_.
  if (State() == dsEdit || State() == dsInsert) Cancel();
  if (before_close_done_) return;
  before_close_done_ = true;
  TDataSet::DoBeforeClose();
}

void TvyrCustomMemTable::InternalClose() {
  if (!before_close_done_) DoBeforeClose();
  {
    TvyrStoreLock lock(*store_);
    // Only the store's owner empties the records and closes the other tables. An attached table
    // that closes leaves the shared records where they are.
    if (store_->Owner() == this) {
      EmptyTable();
      store_->CloseTables(this);
    }
    FreeRangeAndKeyRecords();
    FreeFilterExpression();
    indexes_->Clear();
    current_index_ = indexes_->RowOrderIndex();
    open_ = false;
  }
  // Bindings and default field objects are released after the lock, as on InternalOpen's failure
  // path.
  BindFields(false);
  if (DefaultFields()) DestroyFields();
}

// ---- record buffers ----

TRecordBuffer TvyrCustomMemTable::AllocRecordBuffer() {
  // Buffers are store records of the current layout, so a buffer can go straight to FetchRecord,
  // DuplicateRecord and TransferRecord.
  return reinterpret_cast<TRecordBuffer>(store_->AllocRecord());
}

void TvyrCustomMemTable::FreeRecordBuffer(TRecordBuffer& buffer) {
  store_->FreeRecord(AsRecord(buffer), true, false);
  // Nulled so the base holds no pointer to the freed record.
  buffer = nullptr;
}

void TvyrCustomMemTable::InternalInitRecord(TRecordBuffer buffer) {
  // A buffer owns the value blocks it was given; release them first.
  store_->FreeRecordValues(AsRecord(buffer));
  store_->InitRecord(AsRecord(buffer));
}

void TvyrCustomMemTable::ClearCalcFields(TRecordBuffer buffer) {
  // Zeroes only the calculated-field area the store's layout defines; data slots keep their
  // values.
  std::memset(AsRecord(buffer)->Data + store_->CalcAreaStart(), 0, static_cast<size_t>(store_->CalcAreaSize()));
}

// ---- field data ----

TvyrRecord* TvyrCustomMemTable::GetActiveRecord() {
  TvyrStoreLock lock(*store_);
  return ActiveRecordUnlocked();
}

// Called with the store lock held, as GetActiveRecord and GetFieldData do. override_record_ takes
// precedence in every state, so ServeRecord or CopyPendingRecord can point field access at a
// record of their choice. In browse state an empty table yields null, so GetFieldData reports no
// value.
TvyrRecord* TvyrCustomMemTable::ActiveRecordUnlocked() {
  if (override_record_) return override_record_;
  switch (State()) {
    case dsBrowse:
      return IsEmpty() ? nullptr : AsRecord(ActiveBuffer());
    case dsEdit: case dsInsert: case dsNewValue: case dsCurValue: case dsBlockRead:
      return AsRecord(ActiveBuffer());
    case dsCalcFields:
      return AsRecord(CalcBuffer());
    case dsFilter:
      return filter_record_;
    case dsOldValue:
      // Old values come from the stored record's version chain, not from the buffer.
      return OldValueRecord(AsRecord(ActiveBuffer()));
    default:
      return nullptr;
  }
}

// The value at the last check point: the oldest saved version of the stored
// record the buffer shows.
TvyrRecord* TvyrCustomMemTable::OldValueRecord(TvyrRecord* buffer) {
  if (!buffer) return nullptr;
  // RecordID -1 marks a buffer with no stored record behind it; it serves as its own old value.
  if (buffer->RecordID == -1) return buffer;
  TvyrRecord* r = store_->FindStored(buffer->RecordID, buffer->UniqueRecordID);
  while (r && r->PrevVersion) r = r->PrevVersion;
  return r;
}

// Bytes a value moves between a field's buffer and its slot: never more than
// the field's buffer holds nor more than the slot was laid out for (a
// persistent field may be declared wider than its definition).
int64_t TvyrCustomMemTable::InlineWidth(const TField* field) const {
  // Non-data fields have no laid-out width and use their own DataSize. For a data field, a
  // DataSize of 21 over a slot laid out for 11 bytes moves 11.
  if (!IsDataField(field)) return field->DataSize();
  return std::min<int64_t>(store_->FieldWidth(field->FieldNo()), field->DataSize());
}

void TvyrCustomMemTable::ReadSlotValue(const TField* field, TvyrRecord* record, const uint8_t* slot, void* buffer) {
  auto width = static_cast<size_t>(InlineWidth(field));
  // In-line values follow the presence byte at slot[0].
  if (!IsDataField(field) || !(store_->FieldFlags(field->FieldNo()) & kFieldOutOfLine)) {
    std::memcpy(buffer, slot + 1, width);
    return;
  }
  // Blob bytes are not copied here, although GetFieldData still reports the value present.
  if (field->IsBlob()) return;  // read through the blob stream
  TvyrValueBlock* block = TvyrCommon::SlotBlock(slot);
  // A buffer slot with no block of its own shows the stored record's value. For a buffer without a
  // stored record this raises invalid record.
  if (!block) {
    if (record->RecordID == -1) throw EMemTableInvalidRecord(vyrtext::InvalidRecord);
    TvyrRecord* stored = store_->FindStored(record->RecordID, record->UniqueRecordID);
    // If the stored record is gone, or its slot has no block, Buffer is left unwritten and
    // GetFieldData still returns present.
    if (!stored) return;
    block = TvyrCommon::SlotBlock(store_->FieldSlot(stored, field));
    if (!block) return;
  }
  const uint8_t* data = ValueBlockData(block);
  size_t size = ValueBlockSize(block);
  TvyrCustomMemTable* owner = store_->Owner();
  // The compression handlers are the store owner's, so every table sharing a store expands values
  // the same way.
  if ((store_->FieldFlags(field->FieldNo()) & kFieldCompressed) && owner->OnDecompressField) {
    std::vector<uint8_t> out;
    owner->OnDecompressField(*owner, *const_cast<TField*>(field), data, size, out);
    // Whatever the handler returns, the caller's buffer holds only Width bytes.
    std::memcpy(buffer, out.data(), std::min(out.size(), width));
    return;
  }
  // At most width bytes are copied; a shorter block fills only its own length, and the rest of
  // Buffer keeps what it held.
  std::memcpy(buffer, data, std::min(size, width));
}

bool TvyrCustomMemTable::GetFieldData(const TField* field, void* buffer) {
  TvyrStoreLock lock(*store_);
  if (!open_) return false;
  uint8_t* slot = store_->FieldSlot(ActiveRecordUnlocked(), field);
  if (!slot) return false;
  // slot[0] is the presence byte: 0 means null, and the writers in this file set 2 for a present
  // value.
  bool present = slot[0] != 0;
  // A null Buffer only asks whether a value is present.
  if (present && buffer) ReadSlotValue(field, ActiveRecordUnlocked(), slot, buffer);
  return present;
}

// Builds the new block before freeing the slot's old one, so a compression or copy that raises
// leaves the old value in place.
void TvyrCustomMemTable::StoreOutOfLineValue(TField* field, uint8_t* slot, const void* buffer, size_t size) {
  TvyrCustomMemTable* owner = store_->Owner();
  TvyrValueBlock* block;
  if ((store_->FieldFlags(field->FieldNo()) & kFieldCompressed) && owner->OnCompressField) {
    std::vector<uint8_t> out;
    owner->OnCompressField(*owner, *field, static_cast<const uint8_t*>(buffer), size, out);
    block = CopyToValueBlock(out.data(), out.size());
  } else {
    if (field->DataType() == ftString || field->DataType() == ftFixedChar)
      size = strnlen(static_cast<const char*>(buffer), size > 0 ? size - 1 : 0) + 1;
    block = CopyToValueBlock(buffer, size);
  }
  FreeValueBlock(TvyrCommon::SlotBlock(slot));
  TvyrCommon::SetSlotBlock(slot, block);
  slot[0] = 2;
}

void TvyrCustomMemTable::SetFieldData(TField* field, const void* buffer) {
  TDataSetState state = State();
  // Only these states may write field values; any other raises not-in-edit-mode.
  if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields && state != dsFilter &&
      state != dsNewValue && state != dsInternalCalc)
    DatabaseError(vyrtext::NotInEditMode);
  // dsSetKey writes search values into a key record, so read-only does not apply there.
  // ignore_read_only_ is the switch SuspendLoadChecks sets.
  if (!ignore_read_only_ && (ReadOnly || field->ReadOnly) && state != dsSetKey)
    DatabaseError(FormatText(vyrtext::FieldReadOnly, {field->DisplayName()}));
  {
    TvyrStoreLock lock(*store_);
    uint8_t* slot = store_->FieldSlot(ActiveRecordUnlocked(), field);
    // A field with no slot in the active record is ignored without an error.
    if (!slot) return;
    // A record served to a handler is the stored one.
    if (IsDataField(field)) store_->BeforeChange(ActiveRecordUnlocked());
    // Validation sees the proposed value while the record still holds the
    // old one: a handler that raises leaves value and null flag unchanged.
    if (field->FieldKind() != fkLookup && field->FieldKind() != fkAggregate) field->Validate(buffer);
    auto width = static_cast<size_t>(InlineWidth(field));
    if (IsDataField(field) && (store_->FieldFlags(field->FieldNo()) & kFieldOutOfLine)) {
      // A null Buffer writes null: an out-of-line value frees its block, an in-line one is zeroed,
      // and the presence byte becomes 0 either way.
      if (buffer) {
        StoreOutOfLineValue(field, slot, buffer, width);
      } else {
        FreeValueBlock(TvyrCommon::SlotBlock(slot));
        TvyrCommon::SetSlotBlock(slot, nullptr);
        slot[0] = 0;
      }
    } else if (buffer) {
      std::memcpy(slot + 1, buffer, width);
      slot[0] = 2;
    } else {
      std::memset(slot + 1, 0, width);
      slot[0] = 0;
    }
    // Only fields of the layout are marked as changed; InternalPost and InternalCancel clear the
    // marks.
    if (IsDataField(field)) store_->MarkChanged(field->FieldNo());
  }
  // No field-change event is sent in the calculation, filter and new-value states.
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue) DataEvent(deFieldChange, field);
}

// Unlike SetFieldData, this works on any record of the layout, with no state, read-only or
// validation check and no field-change event.
void TvyrCustomMemTable::SetFieldValue(TvyrRecord* record, TField* field, const Variant& value) {
  TvyrStoreLock lock(*store_);
  uint8_t* slot = store_->FieldSlot(record, field);
  if (!slot) return;
  store_->BeforeChange(record);
  bool outOfLine = IsDataField(field) && (store_->FieldFlags(field->FieldNo()) & kFieldOutOfLine);
  auto width = static_cast<size_t>(InlineWidth(field));
  if (value.IsNullOrEmpty()) {
    if (outOfLine) {
      FreeValueBlock(TvyrCommon::SlotBlock(slot));
      TvyrCommon::SetSlotBlock(slot, nullptr);
    } else {
      std::memset(slot + 1, 0, width);
    }
    slot[0] = 0;
  } else {
    // The converted value is built in a scratch buffer of slot width and then moved into the slot
    // in one step. For an out-of-line field the scratch starts zeroed.
    std::vector<uint8_t> native(width, 0);
    if (!outOfLine) std::memcpy(native.data(), slot + 1, width);  // unconverted types keep their bytes
    uint8_t* p = native.data();
    auto put16 = [&](int64_t v) { auto x = static_cast<int16_t>(v); std::memcpy(p, &x, 2); };
    auto put32 = [&](int64_t v) { auto x = static_cast<int32_t>(v); std::memcpy(p, &x, 4); };
    auto putDouble = [&](double v) { std::memcpy(p, &v, 8); };
    auto dateTime = [&] {
      // A string variant is parsed as date text; any other variant goes through AsDateTime.
      return value.Type() == varString ? TextToDateTime(value.AsString()) : value.AsDateTime();
    };
    switch (field->DataType()) {
      case ftString: case ftFixedChar: {
        std::string text = value.AsString();
        // Room is kept for a terminating zero: with width 11, a 20-character string keeps 10
        // characters and a zero. Width 0 copies nothing.
        size_t n = std::min(text.size(), width > 0 ? width - 1 : 0);
        std::memset(p, 0, width);
        std::memcpy(p, text.data(), n);
        break;
      }
      case ftSmallint: case ftWord: put16(value.AsInt64()); break;
      case ftInteger: case ftAutoInc: put32(value.AsInt64()); break;
      // Booleans are stored as a 16-bit 0 or 1.
      case ftBoolean: put16(value.AsBoolean() ? 1 : 0); break;
      case ftFloat: case ftCurrency: putDouble(value.AsDouble()); break;
      case ftDate: put32(DateTimeToTimeStamp(dateTime()).Date); break;
      case ftTime: put32(DateTimeToTimeStamp(dateTime()).Time); break;
      case ftDateTime: {
        TTimeStamp s = DateTimeToTimeStamp(dateTime());
        // Stored as a double of Date times MSecsPerDay plus Time: Date 2 with Time 1000 gives
        // 172801000.
        putDouble(static_cast<double>(s.Date) * MSecsPerDay + s.Time);
        break;
      }
      case ftLargeint: {
        int64_t v = value.AsInt64();  // whole 64 bits, never through a double
        std::memcpy(p, &v, 8);
        break;
      }
      case ftTimeStamp: {
        TSQLTimeStamp stamp = DateTimeToSQLTimeStamp(dateTime());
        // Never writes more than the slot width, whatever the size of the stamp.
        std::memcpy(p, &stamp, std::min(width, sizeof stamp));
        break;
      }
      // A type with no case leaves the scratch bytes as they were: the old in-line bytes, or zeros
      // for an out-of-line field.
      default: break;
    }
    if (outOfLine) {
      StoreOutOfLineValue(field, slot, native.data(), width);
    } else {
      std::memcpy(slot + 1, native.data(), width);
      slot[0] = 2;
    }
  }
  if (IsDataField(field)) store_->MarkChanged(field->FieldNo());
}

TUpdateStatus TvyrCustomMemTable::UpdateStatus() {
  // No active record, on a closed or empty table, reads as unmodified.
  TvyrRecord* r = GetActiveRecord();
  return r ? static_cast<TUpdateStatus>(r->UpdateStatus) : usUnmodified;
}

// ---- navigation ----

bool TvyrCustomMemTable::MoveToNextAccepted(bool useFilter) {
  TvyrStoreLock lock(*store_);
  for (;;) {
    // At the end the cursor stays on the last position instead of moving past it. With Count 5 and
    // cursor 3, if record 4 is refused the cursor ends at 4 and the result is false.
    if (cursor_ >= current_index_->Count() - 1) return false;
    ++cursor_;
    if (AcceptRecord(current_index_->Entry(cursor_), useFilter)) return true;
  }
}

bool TvyrCustomMemTable::MoveToPriorAccepted(bool useFilter) {
  TvyrStoreLock lock(*store_);
  for (;;) {
    // Returns false once the cursor is at 0 or before it. From MoveAfterLast's Count, the first
    // step lands on Count-1.
    if (cursor_ < 1) return false;
    --cursor_;
    if (cursor_ < current_index_->Count() && AcceptRecord(current_index_->Entry(cursor_), useFilter)) return true;
  }
}

TGetResult TvyrCustomMemTable::GetRecord(TRecordBuffer buffer, TGetMode mode, bool) {
  TvyrStoreLock lock(*store_);
  TGetResult result = grOK;
  switch (mode) {
    // gmCurrent only checks the record under the cursor; gmNext and gmPrior move it. Any result
    // other than grOK leaves the buffer unfilled.
    case gmCurrent:
      if (cursor_ < 0 || cursor_ >= current_index_->Count() || !AcceptRecord(current_index_->Entry(cursor_), false))
        result = grError;
      break;
    case gmNext:
      if (!MoveToNextAccepted(false)) result = grEOF;
      break;
    case gmPrior:
      if (!MoveToPriorAccepted(false)) result = grBOF;
      break;
  }
  if (result != grOK) return result;
  FetchAt(buffer, cursor_);
  return grOK;
}

void TvyrCustomMemTable::FetchAt(TRecordBuffer buffer, int position) {
  TvyrRecord* rec = AsRecord(buffer);
  TvyrRecord* stored = current_index_->Entry(position);
  store_->FetchRecord(stored, rec);
  rec->RecordNo = position;
  // The bookmark area written is this table's, chosen by attach_index_. RecordNo keeps the index
  // position, where InternalSetToRecord starts its search.
  uint8_t* slot = store_->BookmarkSlot(rec, attach_index_);
  StoreInt32(slot, stored->RecordID);
  StoreInt32(slot + 4, stored->UniqueRecordID);
  slot[kBookmarkFlagOffset] = bfCurrent;
  if (RecalcOnFetch) GetCalcFields(buffer);
}

int TvyrCustomMemTable::GetRecordCount() {
  if (!Active()) DatabaseError(dbtext::DataSetClosed);
  TvyrStoreLock lock(*store_);
  // Without filtering, the index count is the answer; otherwise every record is tested, so the
  // cost grows with the index size.
  if (!IsFiltered()) return current_index_->Count();
  int count = 0;
  for (int i = 0; i < current_index_->Count(); ++i)
    if (AcceptRecord(current_index_->Entry(i), false)) ++count;
  return count;
}

bool TvyrCustomMemTable::HasRecords() {
  if (!Active()) return false;
  TvyrStoreLock lock(*store_);
  const int count = current_index_->Count();
  if (!IsFiltered()) return count > 0;
  if (cursor_ >= 0 && cursor_ < count && AcceptRecord(current_index_->Entry(cursor_), false)) return true;
  for (int i = 0; i < count; ++i)
    if (AcceptRecord(current_index_->Entry(i), false)) return true;
  return false;
}

int TvyrCustomMemTable::GetRecNo() {
  if (!Active() || IsEmpty() || !ActiveBuffer()) return -1;
  TvyrRecord* rec = AsRecord(ActiveBuffer());
  // RecordNo is 0-based and the result 1-based; hidden records are counted too.
  return rec->RecordNo < 0 ? -1 : rec->RecordNo + 1;
}

void TvyrCustomMemTable::SetRecNo(int value) {
  CheckActive();
  TvyrStoreLock lock(*store_);
  // A value out of range, or the current one, does nothing: with Count 5, the values 0 and 6 are
  // ignored.
  if (value < 1 || value > current_index_->Count() || value == GetRecNo()) return;
  CheckBrowseMode();
  // The position GetRecNo reports counts hidden records, so the target is
  // the index position itself, shown only when it is visible.
  if (!AcceptRecord(current_index_->Entry(value - 1), false)) return;
  DoBeforeScroll();
  cursor_ = value - 1;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

bool TvyrCustomMemTable::FindRecord(bool restart, bool goForward) {
  // The search forces the filter through AcceptRecord's forceFilter, so the filter applies even
  // while Filtered is off.
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  bool found;
  {
    TvyrStoreLock lock(*store_);
    if (goForward) {
      // Restart places the cursor before the first or after the last record, so the search covers
      // the whole index.
      if (restart) MoveBeforeFirst();
      found = MoveToNextAccepted(true);
    } else {
      if (restart) MoveAfterLast();
      found = MoveToPriorAccepted(true);
    }
  }
  if (!found) {
    // The cursor may have moved during the failed search; CursorPosChanged tells the base that its
    // buffers no longer match it.
    CursorPosChanged();
    return false;
  }
  Resync(rmExact | rmCenter);
  SetFound(true);
  DoAfterScroll();
  return true;
}

// ---- bookmarks ----

void TvyrCustomMemTable::GetBookmarkData(TRecordBuffer buffer, TBookmark& data) {
  // The buffer holds only the two ids; the table id is the store's at the time of asking. The
  // bytes are 0-3 RecordID, 4-7 UniqueRecordID and 8-11 table id.
  const uint8_t* slot = store_->BookmarkSlot(AsRecord(buffer), attach_index_);
  data.assign(slot, slot + 8);
  data.resize(kBookmarkBytes);
  StoreInt32(data.data() + 8, static_cast<int32_t>(store_->TableID()));
}

void TvyrCustomMemTable::SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) {
  uint8_t* slot = store_->BookmarkSlot(AsRecord(buffer), attach_index_);
  // A bookmark shorter than eight bytes is ignored; the table id is not kept in the buffer.
  if (data.size() >= 8) std::memcpy(slot, data.data(), 8);
}

TBookmarkFlag TvyrCustomMemTable::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(store_->BookmarkSlot(AsRecord(buffer), attach_index_)[kBookmarkFlagOffset]);
}

void TvyrCustomMemTable::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  store_->BookmarkSlot(AsRecord(buffer), attach_index_)[kBookmarkFlagOffset] = flag;
}

bool TvyrCustomMemTable::BookmarkValid(const TBookmark& bookmark) {
  BookmarkIds ids;
  if (!ParseBookmark(bookmark, ids)) return false;
  TvyrStoreLock lock(*store_);
  // Valid only when the bookmark is 12 bytes, names this store's table id, and its record is still
  // stored.
  return ids.TableID == store_->TableID() && store_->FindStored(ids.RecordID, ids.UniqueRecordID);
}

int TvyrCustomMemTable::CompareBookmarks(const TBookmark& b1, const TBookmark& b2) {
  // An invalid bookmark on either side makes the two compare equal.
  if (!BookmarkValid(b1) || !BookmarkValid(b2)) return 0;
  BookmarkIds i1, i2;
  ParseBookmark(b1, i1);
  ParseBookmark(b2, i2);
  auto sign = [](int64_t d) { return (d > 0) - (d < 0); };
  // The order the table shows: positions in the current index. A record
  // the index does not hold (kept out by OnFilterIndex) is placed by its
  // key, then by its slot.
  TvyrStoreLock lock(*store_);
  TvyrRecord* r1 = store_->FindStored(i1.RecordID, i1.UniqueRecordID);
  TvyrRecord* r2 = store_->FindStored(i2.RecordID, i2.UniqueRecordID);
  if (r1 == r2) return 0;
  int p1 = current_index_->FindRecordNumber(r1, -1);
  int p2 = current_index_->FindRecordNumber(r2, -1);
  // When both records are in the current index, their positions decide; the difference is taken in
  // 64 bits and reduced to -1, 0 or 1.
  if (p1 >= 0 && p2 >= 0) return sign(int64_t{p1} - p2);
  if (!current_index_->RowOrder())
    if (int c = current_index_->CompareRecords(nullptr, r1, r2, false, false)) return sign(c);
  // The last resort is RecordID order: ids 7 and 3 give 1.
  return sign(int64_t{i1.RecordID} - i2.RecordID);
}

void TvyrCustomMemTable::MoveCursorToStored(TvyrRecord* stored, int hint) {
  if (!stored) return;
  int position = current_index_->FindRecordNumber(stored, hint);
  // A record missing from the current index leaves the cursor where it was.
  if (position >= 0) cursor_ = position;
}

void TvyrCustomMemTable::InternalGotoBookmark(const TBookmark& bookmark) {
  BookmarkIds ids;
  // A bookmark of the wrong size raises. One with another table id is ignored silently, and the
  // cursor stays put.
  if (!ParseBookmark(bookmark, ids)) throw EMemTableError(FormatText(vyrtext::BookmarkNotFound, {"-200"}));
  TvyrStoreLock lock(*store_);
  if (ids.TableID != store_->TableID()) return;
  MoveCursorToStored(store_->FindStored(ids.RecordID, ids.UniqueRecordID), -1);
}

// The view row of a bookmark (the view itself: vyrMemView.cpp). A stored
// record keeps the index position it was last placed at, where its search
// in the index starts.
int TvyrCustomMemTable::ViewRowOf(const TBookmark& bookmark) {
  const int count = ViewCount();
  BookmarkIds ids;
  if (!ParseBookmark(bookmark, ids)) return -1;
  int position;
  {
    TvyrStoreLock lock(*store_);
    if (ids.TableID != store_->TableID()) return -1;
    const TvyrRecord* stored = store_->FindStored(ids.RecordID, ids.UniqueRecordID);
    if (!stored) return -1;
    position = current_index_->FindRecordNumber(stored, stored->RecordNo);
  }
  // Runs after the lock is released, on the position already found.
  return ViewRowAt(position, count);
}

TvyrRecord* TvyrCustomMemTable::StoredForBuffer(TvyrRecord* buffer) {
  const uint8_t* slot = store_->BookmarkSlot(buffer, attach_index_);
  // Uses the ids FetchAt wrote; the result is null once the record has left the store.
  return store_->FindStored(LoadInt32(slot), LoadInt32(slot + 4));
}

void TvyrCustomMemTable::InternalSetToRecord(TRecordBuffer buffer) {
  TvyrStoreLock lock(*store_);
  MoveCursorToStored(StoredForBuffer(AsRecord(buffer)), AsRecord(buffer)->RecordNo);
}

// ---- editing ----

TvyrRecord* TvyrCustomMemTable::PendingRecordStored() {
  if (State() != dsEdit) return nullptr;
  TvyrStoreLock lock(*store_);
  return StoredForBuffer(AsRecord(ActiveBuffer()));
}

TvyrRecord* TvyrCustomMemTable::CopyPendingRecord() {
  if (State() != dsEdit && State() != dsInsert) DatabaseError(vyrtext::NotInEditMode);
  TvyrRecord* buffer = AsRecord(ActiveBuffer());
  TvyrRecord* copy;
  {
    TvyrStoreLock lock(*store_);
    copy = store_->DuplicateRecord(buffer, true);
    try {
      // A value the buffer shows from its stored record (present, no block
      // of its own) is copied in.
      if (const TvyrRecord* stored = PendingRecordStored()) {
        for (int i = 0; i < store_->OutOfLineCount(); ++i) {
          const int offset = store_->OutOfLineStart() + kOutOfLineSlotSize * i;
          uint8_t* slot = copy->Data + offset;
          const TvyrValueBlock* held = TvyrCommon::SlotBlock(stored->Data + offset);
          // Skips slots that are null, that already own a block, or whose stored slot has no
          // block.
          if (slot[0] == 0 || TvyrCommon::SlotBlock(slot) || !held) continue;
          TvyrCommon::SetSlotBlock(slot, DuplicateValueBlock(held));
        }
      }
    } catch (...) {
      store_->FreeRecord(copy, true, false);
      throw;
    }
  }
  TvyrRecord* served = override_record_;
  // The copy is served as the active record while WritePendingValues runs, so the controls'
  // pending edits land in the copy rather than in the buffer. The earlier override is restored on
  // both paths.
  override_record_ = copy;
  try {
    WritePendingValues();
  } catch (...) {
    override_record_ = served;
    store_->FreeRecord(copy, true, false);
    throw;
  }
  override_record_ = served;
  return copy;
}

void TvyrCustomMemTable::DoBeforeInsert() {
  // The 1-based position the insert started on, or -1. InternalPost passes it to
  // UpdateTableIndexes as the insert position.
  insert_position_ = GetRecNo();
  TDataSet::DoBeforeInsert();
}

void TvyrCustomMemTable::DoOnNewRecord() {
  ApplyMasterValues(AsRecord(ActiveBuffer()));
  for (int i = 0; i < Fields().Count(); ++i) {
    TField* f = Fields()[i];
    // Default expressions are applied as text; ftLargeint fields are skipped.
    if (!f->DefaultExpression.empty() && f->DataType() != ftLargeint) f->SetAsString(f->DefaultExpression);
  }
  TDataSet::DoOnNewRecord();
  // Computed in 64 bits. During a load, records keep the numbers they carry. With a maximum of 41
  // a new record shows 42, and DoBeforePost raises the maximum to 42 on post.
  if (autoinc_field_ && !loading_)
    SetFieldValue(AsRecord(ActiveBuffer()), autoinc_field_, Variant(static_cast<int64_t>(store_->AutoIncMax()) + 1));
}

void TvyrCustomMemTable::DoBeforePost() {
  TDataSet::DoBeforePost();
  if (!autoinc_field_ || autoinc_field_->IsNull()) return;
  TvyrStoreLock lock(*store_);
  int64_t value = autoinc_field_->AsInteger();
  // A value at or below the maximum leaves it. A value of 100 over a maximum of 42 sets the
  // maximum to 100, so the next new record gets 101.
  if (value > store_->AutoIncMax()) store_->SetAutoIncMax(static_cast<int32_t>(value));
}

void TvyrCustomMemTable::InternalPost() {
  TDataSet::InternalPost();
  TvyrStoreLock lock(*store_);
  TvyrRecord* buffer = AsRecord(ActiveBuffer());
  if (State() == dsEdit) {
    // The stored record by its ids, not by the cursor: another table of the
    // store may have deleted it, and its slot may hold another record now.
    TvyrRecord* stored = StoredForBuffer(buffer);
    if (!stored) throw EMemTableInvalidRecord(vyrtext::RecordNotFound);
    indexes_->CheckUnique(buffer, stored);
    // A post without changes saves no version and keeps the record's
    // transaction level: stamping it would make a rollback undo a change
    // made before the transaction.
    int32_t level = Modified() ? store_->TransactionLevel() : stored->TransactionLevel;
    // A version is saved when every change since the check point is kept, or on the first edit of
    // an unmodified record. In the other mode, later edits of a modified record keep the first
    // saved version.
    if (Modified() && store_->EnableVersioning() &&
        (store_->VersioningMode() == mtvmAllSinceCheckPoint || buffer->UpdateStatus == usUnmodified)) {
      TvyrRecord* version = store_->DuplicateRecord(stored, true);
      version->Flags |= kRecordOwnsVersions;
      buffer->UpdateStatus = usModified;
      buffer->PrevVersion = version;
    }
    // The indexes receive the new values (buffer) and the old ones (stored) before TransferRecord
    // moves the buffer's values into the stored record.
    store_->UpdateTableIndexes(this, ioEdit, cursor_, buffer, stored);
    store_->TransferRecord(buffer, stored);
    stored->Flags |= kRecordOwnsVersions;
    stored->TransactionLevel = level;
  } else {
    // The buffer's values move into the new record rather than being copied,
    // and move back when the record cannot be stored.
    indexes_->CheckUnique(buffer, nullptr);
    TvyrRecord* record = store_->DuplicateRecord(buffer, false);
    store_->MoveValues(buffer, record);
    try {
      store_->AppendRecord(record);
    } catch (...) {
      store_->MoveValues(record, buffer);
      store_->FreeRecord(record, true, false);
      throw;
    }
    record->TransactionLevel = store_->TransactionLevel();
    // A post on the EOF placeholder inserts at -1; otherwise at the position DoBeforeInsert
    // remembered.
    int position = GetBookmarkFlag(ActiveBuffer()) == bfEOF ? -1 : insert_position_;
    store_->UpdateTableIndexes(this, ioInsert, position, record, nullptr);
  }
  store_->ClearChangedMarks();
}

void TvyrCustomMemTable::InternalAddRecord(TRecordBuffer buffer, bool append) {
  TvyrStoreLock lock(*store_);
  TvyrRecord* record = store_->DuplicateRecord(AsRecord(buffer), true);
  try {
    store_->AppendRecord(record);
  } catch (...) {
    store_->FreeRecord(record, true, false);
    throw;
  }
  record->TransactionLevel = store_->TransactionLevel();
  // An append inserts at -1; otherwise at the current 1-based record number.
  store_->UpdateTableIndexes(this, ioInsert, append ? -1 : GetRecNo(), record, nullptr);
}

void TvyrCustomMemTable::InternalDelete() {
  {
    TvyrStoreLock lock(*store_);
    TvyrRecord* stored = StoredForBuffer(AsRecord(ActiveBuffer()));
    if (!stored) throw EMemTableInvalidRecord(vyrtext::RecordNotFound);
    store_->UpdateTableIndexes(this, ioDelete, cursor_, nullptr, stored);
    // Without versioning the record is removed at once. With versioning it stays stored and marked
    // usDeleted, its prior state becomes PrevVersion, and the store's deleted count grows.
    if (!store_->EnableVersioning()) {
      store_->DeleteRecord(stored);
    } else {
      TvyrRecord* version = store_->DuplicateRecord(stored, true);
      version->Flags |= kRecordOwnsVersions;
      store_->BeforeChange(stored);
      stored->PrevVersion = version;
      stored->UpdateStatus = usDeleted;
      stored->TransactionLevel = store_->TransactionLevel();
      store_->IncDeletedCount();
    }
  }
  // Buffers are cleared after the lock is released; they may still show the deleted record.
  ClearBuffers();
}

void TvyrCustomMemTable::InternalCancel() {
  TDataSet::InternalCancel();
  // Drops the change marks the edit collected, as a post does.
  store_->ClearChangedMarks();
}

void TvyrCustomMemTable::DoAfterPost() {
  if (AttachedAutoRefresh) store_->RefreshTables(this);
  // ReflectChange set posted_position_ to where the posted record landed in the index.
  // AutoReposition moves the cursor there and uses the value up.
  if (AutoReposition && posted_position_ >= 0) {
    cursor_ = posted_position_;
    posted_position_ = -1;
    Resync(0);
  }
  TDataSet::DoAfterPost();
}

void TvyrCustomMemTable::DoAfterDelete() {
  if (AttachedAutoRefresh) store_->RefreshTables(this);
  TDataSet::DoAfterDelete();
}

void TvyrCustomMemTable::ReflectChange(TvyrIndexOperation operation, int position, TvyrRecord* newRecord,
                                       TvyrRecord* oldRecord) {
  // Worked out before the indexes change: whether the edited record is the one at Position.
  const bool cursorOnIt = operation == ioEdit && position >= 0 && position < current_index_->Count() &&
                          current_index_->Entry(position) == oldRecord;
  const bool listed = ViewListed();
  // The table's indexes apply the change and report the record's new position, negative when it
  // has none.
  int at = indexes_->ReflectChange(operation, oldRecord, newRecord, position, current_index_);
  // An edit that keeps its place shows other records only when it comes or
  // goes itself: it is tested again when the view is next asked.
  if (cursorOnIt && at == position) {
    if (listed) view_.Edited.push_back(at);
  } else {
    ViewChanged();
  }
  if (operation == ioDelete || at < 0) return;
  posted_position_ = at;
  (operation == ioInsert ? newRecord : oldRecord)->RecordNo = at;
}

void TvyrCustomMemTable::EmptyTable() {
  Progress(0, mtpcEmpty);
  // Controls are detached while the store empties and attached again whether or not it raises.
  // mtpcEmpty is not among the default ProgressFlags, so by default no progress is reported.
  DisableControls();
  try {
    store_->EmptyTables();
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
  Progress(100, mtpcEmpty);
}

void TvyrCustomMemTable::EmptyTableView() {
  if (State() == dsEdit || State() == dsInsert) Cancel();
  // Pending edits are cancelled, the view and buffers are dropped, and controls are told the data
  // set changed before the indexes are emptied.
  ViewChanged();
  ClearBuffers();
  DataEvent(deDataSetChange, nullptr);
  indexes_->EmptyAll();
  // The store is emptied next: every index is complete, and in order.
  for (int i = 0; i < indexes_->Count(); ++i) (*indexes_)[i]->SetOrdered(true);
  // Before the first record, as after opening.
  cursor_ = -1;
}

// ---- store lock and events ----

void TvyrCustomMemTable::LockStore() {
  // Pairs with UnlockStore, which clears Busy before releasing the lock.
  store_->Lock();
  store_->SetBusy(true);
}

void TvyrCustomMemTable::UnlockStore() {
  store_->SetBusy(false);
  store_->Unlock();
}

void TvyrCustomMemTable::DataEvent(TDataEvent event, const void* info) {
  // While the store is busy, events are dropped, not queued, for every table using this store.
  if (store_->Busy()) return;
  TDataSet::DataEvent(event, info);
}

void TvyrCustomMemTable::Progress(int percent, TvyrProgressCode code) {
  // Each code is one bit: mtpcEmpty, code 2, needs bit 4 set in ProgressFlags.
  if (OnProgress && (ProgressFlags & (1u << code))) OnProgress(*this, percent, code);
}

}  // namespace orisonary
