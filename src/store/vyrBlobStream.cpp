#include "store/vyrBlobStream.h"

#include "platform/Fields.h"
#include "store/vyrDeferredBlobs.h"
#include "store/vyrMemTable.h"

namespace orisonary {

namespace {

// The compression events live on the table that owns the record store, so
// that every table sharing the store reads and writes one form of the values.
TvyrCustomMemTable& EventTable(TvyrCustomMemTable& table) { return *table.Store().Owner(); }

}  // namespace

std::unique_ptr<TStream> TvyrCustomMemTable::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  return std::make_unique<TvyrBlobStream>(field, mode);
}

TvyrBlobStream::TvyrBlobStream(TField* field, TBlobStreamMode mode)
    : field_(field), table_(static_cast<TvyrCustomMemTable*>(field->DataSet())), mode_(mode) {
  TvyrCommon& store = table_->Store();
  TvyrStoreLock lock(store);
  if (mode != bmRead && !table_->LoadChecksSuspended()) {
    if (field->ReadOnly) DatabaseError(FormatText(vyrtext::FieldReadOnly, {field->DisplayName()}));
    if (table_->State() != dsEdit && table_->State() != dsInsert) DatabaseError(vyrtext::NotInEditMode);
  }
  int no = field->FieldNo();
  if (no < 1 || no > store.FieldCount() || !(store.FieldFlags(no) & kFieldOutOfLine)) return;
  record_ = table_->GetActiveRecord();
  if (!record_) return;
  slot_ = store.FieldSlot(record_, field);
  if (record_->RecordID >= 0)
    if (TvyrRecord* stored = store.FindStored(record_->RecordID, record_->UniqueRecordID))
      stored_slot_ = store.FieldSlot(stored, field);
  if (mode == bmWrite)
    changed_ = true;  // a write stream committed unwritten stores null
  else
    LoadValue();
}

void TvyrBlobStream::LoadValue() {
  TvyrValueBlock* block = TvyrCommon::SlotBlock(slot_);
  if (!block) {
    // No block of its own: null, or a buffer showing its stored record's value.
    if (slot_[0] == 0 || !stored_slot_) return;
    block = TvyrCommon::SlotBlock(stored_slot_);
    if (!block) return;
  }
  const char* data = reinterpret_cast<const char*>(ValueBlockData(block));
  uint32_t size = ValueBlockSize(block);
  TvyrCustomMemTable& events = EventTable(*table_);
  TvyrDeferredBlobs* deferred = events.DeferredBlobs();
  if (events.OnDecompressBlobStream && !(deferred && deferred->Holds(block))) {
    TMemoryStream compressed(std::string(data, size));
    events.OnDecompressBlobStream(events, compressed, *this);
  } else {
    TMemoryStream::Write(data, size);
  }
  SetPosition(0);
}

int64_t TvyrBlobStream::Write(const void* buffer, int64_t count) {
  // Only the caller's writes change the value; the decompression handler's
  // (while loading) do not.
  if (mode_ != bmRead && slot_) changed_ = true;
  return TMemoryStream::Write(buffer, count);
}

void TvyrBlobStream::Commit() {
  if (committed_) return;
  committed_ = true;
  if (!changed_ || !slot_) return;
  TvyrCommon& store = table_->Store();
  {
    TvyrStoreLock lock(store);
    store.BeforeChange(record_);
    TvyrCustomMemTable& events = EventTable(*table_);
    TvyrValueBlock* block = nullptr;
    TvyrDeferredBlobs* deferred = events.OnCompressBlobStream ? events.DeferredBlobs() : nullptr;
    if (deferred) {
      // Compressed with the rest of the load's values (TvyrDeferredBlobs).
      if (Size() > UINT32_MAX) throw EWriteError("Stream write error");
      block = CopyToValueBlock(Memory(), static_cast<size_t>(Size()));
    } else if (events.OnCompressBlobStream) {
      TMemoryStream compressed;
      events.OnCompressBlobStream(events, *this, compressed);
      if (compressed.Size() > UINT32_MAX) throw EWriteError("Stream write error");
      if (compressed.Size() > 0) block = CopyToValueBlock(compressed.Memory(), static_cast<size_t>(compressed.Size()));
    } else if (Size() > 0 || events.KeepEmptyBlobs) {
      if (Size() > UINT32_MAX) throw EWriteError("Stream write error");
      block = CopyToValueBlock(Memory(), static_cast<size_t>(Size()));
    }
    // The old value goes only now that the new one exists.
    if (deferred) {
      deferred->Forget(TvyrCommon::SlotBlock(slot_));
      deferred->Add(block, slot_);
    }
    FreeValueBlock(TvyrCommon::SlotBlock(slot_));
    TvyrCommon::SetSlotBlock(slot_, block);
    slot_[0] = block ? 2 : 0;
    store.MarkChanged(field_->FieldNo());
  }
  // A value of the pending edit (not one a load serves): Post and Cancel
  // close it.
  if (auto* blob = dynamic_cast<TBlobField*>(field_); blob && !table_->OverrideRecord()) blob->Modified = true;
  table_->DataEvent(deFieldChange, field_);
}

}  // namespace orisonary
