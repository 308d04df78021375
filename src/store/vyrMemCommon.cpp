/*
 * Keeps the records of a memory table and of the tables sharing its store, and the immutable value
 * blocks that hold their long values. LayoutRecord turns the owner's field definitions into byte
 * offsets, and every record routine then reads and writes through that layout. Value blocks pass
 * between buffers and stored records by moving pointers rather than copying. Registered guards and
 * value pins let readers on other threads see records before they change or are freed. Most
 * operations that touch the record list or the attach list take the store lock, which is skipped
 * when the store is standalone.
 */
#include "store/vyrMemCommon.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/Fields.h"
#include "store/vyrMemTable.h"

namespace orisonary {

namespace {

// Turns a failed malloc into std::bad_alloc, so callers never test for null. The memory is
// released with std::free, not delete.
void* Allocate(size_t size) {
  void* p = std::malloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}

// Message prefix for definition errors, naming the definition both by Name and by DisplayName.
std::string FieldDefPrefix(const TFieldDef& def) {
  return "Fielddef " + def.Name + " (" + def.DisplayName() + ")";
}

}  // namespace

// ---- value blocks ----

TvyrValueBlock* AllocValueBlock(size_t size) {
  // The 4-byte length header comes first. For size 300 the header bytes are 0x2C 0x01 0 0 and the
  // allocation is 304 bytes. The memset zeroes the value bytes as well as the header.
  auto* block = static_cast<TvyrValueBlock*>(Allocate(4 + size));
  std::memset(block, 0, 4 + size);
  auto n = static_cast<uint32_t>(size);
  block[0] = static_cast<uint8_t>(n);
  block[1] = static_cast<uint8_t>(n >> 8);
  block[2] = static_cast<uint8_t>(n >> 16);
  block[3] = static_cast<uint8_t>(n >> 24);
  return block;
}

uint8_t* ValueBlockData(TvyrValueBlock* block) { return block + 4; }

// Reads the little-endian length byte by byte, so the result does not depend on host byte order or
// alignment.
uint32_t ValueBlockSize(const TvyrValueBlock* block) {
  return static_cast<uint32_t>(block[0]) | static_cast<uint32_t>(block[1]) << 8 |
         static_cast<uint32_t>(block[2]) << 16 | static_cast<uint32_t>(block[3]) << 24;
}

TvyrValueBlock* CopyToValueBlock(const void* source, size_t size) {
  TvyrValueBlock* block = AllocValueBlock(size);
  // memcpy is skipped for an empty value, so source may then be null.
  if (size) std::memcpy(ValueBlockData(block), source, size);
  return block;
}

TvyrValueBlock* DuplicateValueBlock(const TvyrValueBlock* block) {
  // Copies only the value bytes. The new header is written again from the length.
  return CopyToValueBlock(block + 4, ValueBlockSize(block));
}

namespace {

// The pins held and the blocks freed meanwhile. Never destroyed: tables may
// free blocks during the program's exit.
struct TPinnedBlocks {
  // Pins currently held across all threads. Changes to it that cross zero happen under lock, which
  // FreeValueBlock and the pin destructor rely on.
  std::atomic<int> pins{0};
  std::mutex lock;  // guards kept, and pins going from or to 0
  std::vector<TvyrValueBlock*> kept;
};

TPinnedBlocks& Pinned() {
  // Leaked on purpose through new. A function-local object would be destroyed at exit, before
  // tables that still free blocks at exit.
  static auto* pinned = new TPinnedBlocks;
  return *pinned;
}

}  // namespace

void FreeValueBlock(TvyrValueBlock* block) {
  if (!block) return;
  TPinnedBlocks& p = Pinned();
  // A pin taken on another thread guards only blocks of that thread's
  // tables, never this one: the quick look needs no lock. Seeing no pin,
  // it comes after the reads of every pin dropped.
  if (p.pins.load(std::memory_order_acquire) > 0) {
    // The first load may see a pin that is dropped before the lock is taken. The load repeated
    // under the lock decides whether the block is kept or freed right away.
    std::lock_guard<std::mutex> guard(p.lock);
    if (p.pins.load(std::memory_order_relaxed) > 0) {
      p.kept.push_back(block);
      return;
    }
  }
  std::free(block);
}

TvyrValuePin::TvyrValuePin() {
  TPinnedBlocks& p = Pinned();
  // The increment is taken under the lock. A pin that starts while the last other pin is draining
  // kept therefore comes either before the swap or after it, never in between.
  std::lock_guard<std::mutex> guard(p.lock);
  p.pins.fetch_add(1, std::memory_order_relaxed);
}

TvyrValuePin::TvyrValuePin(const TvyrValuePin&) : TvyrValuePin() {}

TvyrValuePin::~TvyrValuePin() {
  TPinnedBlocks& p = Pinned();
  std::vector<TvyrValueBlock*> freed;
  {
    std::lock_guard<std::mutex> guard(p.lock);
    // Only the holder of the last pin takes the kept list. The blocks are freed outside the lock,
    // so freeing a long list does not hold up other threads.
    if (p.pins.fetch_sub(1, std::memory_order_release) == 1) freed.swap(p.kept);
  }
  for (TvyrValueBlock* block : freed) std::free(block);
}

// ---- store ----

TvyrCommon::TvyrCommon(TvyrCustomMemTable* owner) : owner_(owner), random_(std::random_device{}()) {
  // Draws the first table id. Later draws come from ClearRecords.
  DrawTableID();
}

TvyrCommon::~TvyrCommon() {
  // Guards are told first, because the records they read may be freed when the owner closes.
  BeforeChangeAll();
  // Tables attached to a store that goes away get a store of their own.
  for (TvyrCustomMemTable* t : Tables())
    if (t != owner_) t->DetachFromStore();
}

void TvyrCommon::Lock() {
  // The lock is recursive, so a method holding TvyrStoreLock may call others that lock again.
  if (!standalone_) mutex_.lock();
}

void TvyrCommon::Unlock() {
  if (!standalone_) mutex_.unlock();
}

void TvyrCommon::SetStandalone(bool value) {
  if (value == standalone_) return;
  // Counts entries of the attach list, filled or empty, not tables. A list with two or more
  // entries blocks the switch.
  if (attached_.size() >= 2) throw EMemTableError(vyrtext::ChildrenAttached);
  standalone_ = value;
}

void TvyrCommon::SetLocaleID(uint32_t value) {
  // Splits the packed id: 0x20007 gives sort id 2, sub-language 0 and language 7. Bits above bit
  // 19 are dropped.
  sort_id_ = (value >> 16) & 0xF;
  sub_language_id_ = (value >> 10) & 0x3F;
  language_id_ = value & 0x3FF;
}

void TvyrCommon::SetAttachMaxCount(int value) {
  TvyrStoreLock lock(*this);
  if (value == AttachMaxCount()) return;
  if (value < 1) throw ERangeError(vyrtext::InvalidArgument);
  // The bookmark area grows with AttachMaxCount, so records already laid out would no longer fit.
  // Every table must therefore be closed first.
  if (IsAnyTableActive()) throw EMemTableError(vyrtext::TableMustBeClosed);
  // A table in a dropped entry would keep the store without a bookmark slot
  // in its records: it leaves the store first, as when the owner goes.
  for (size_t i = static_cast<size_t>(value); i < attached_.size(); ++i)
    if (attached_[i] && attached_[i] != owner_) attached_[i]->DetachFromStore();
  // New entries start empty. Shrinking drops the entries past value after their tables have left.
  attached_.resize(static_cast<size_t>(value), nullptr);
}

void TvyrCommon::DrawTableID() {
  std::uniform_int_distribution<uint32_t> dist(0, 2147483648u);
  uint32_t old = table_id_;
  // Redraws until the id differs from the previous one, so a cleared store never keeps its old id.
  do table_id_ = dist(random_);
  while (table_id_ == old);
}

// ---- layout ----

int64_t TvyrCommon::FieldDataSize(TFieldType type, int64_t size) {
  switch (type) {
    // One byte more than size, presumably room for a terminating zero. ftString of size 20 takes
    // 21 value bytes, and 22 in-line with the flag byte.
    case ftString: case ftFixedChar: return size + 1;
    case ftSmallint: case ftWord: case ftBoolean: return 2;
    case ftInteger: case ftAutoInc: return 4;
    case ftFloat: case ftCurrency: case ftDate: case ftTime: case ftDateTime: case ftLargeint: return 8;
    case ftBCD: case ftFMTBcd: return 34;
    case ftBytes: return size;
    case ftVarBytes: return size + 2;
    case ftTimeStamp: return 16;
    // Blob types and ftADT and ftArray parents fall here: they take no in-line value bytes.
    default: return 0;
  }
}

bool IsSupportedFieldType(TFieldType type) {
  switch (type) {
    case ftString: case ftSmallint: case ftInteger: case ftWord: case ftBoolean: case ftFloat: case ftCurrency:
    case ftBCD: case ftDate: case ftTime: case ftDateTime: case ftBytes: case ftVarBytes: case ftAutoInc:
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary: case ftFixedChar: case ftLargeint: case ftADT: case ftArray: case ftOraBlob:
    case ftOraClob: case ftTimeStamp: case ftFMTBcd:
      return true;
    default:
      return false;
  }
}

namespace {

bool IsStringOrBytes(TFieldType type) {
  return type == ftString || type == ftFixedChar || type == ftBytes || type == ftVarBytes;
}

}  // namespace

bool TvyrCommon::IsOutOfLine(TFieldType type, int64_t size) const {
  // Strings and bytes longer than 12 go out of line unless performance is mtpfFast. Blob types
  // always go out of line, whatever the setting.
  return IsBlobFieldType(type) || (IsStringOrBytes(type) && size > 12 && performance_ != mtpfFast);
}

uint8_t TvyrCommon::FieldFlags(int fieldNo) const { return layout_.field_flags[static_cast<size_t>(fieldNo - 1)]; }

// The layout walk visits every definition in order, children after their
// parent, an array's children Size times over.
struct TvyrCommon::Walk {
  std::vector<const TFieldDef*> order;
  // Fills out with the definitions in field-number order, so position k is field number k+1. An
  // array of Size 3 with one child gives four entries: the array, then the child three times.
  static void Visit(const TFieldDefs& defs, std::vector<const TFieldDef*>& out) {
    for (int i = 0; i < defs.Count(); ++i) {
      const TFieldDef& def = defs[i];
      if (!IsSupportedFieldType(def.DataType))
        throw EMemTableError(FieldDefPrefix(def) +
                             FormatText(vyrtext::DatatypeNotSupported, {std::to_string(def.DataType)}));
      // The size is checked against the record limit before the walk adds anything for it. A
      // negative size is refused before FieldDataSize sees it.
      if (def.Size < 0 || TvyrCommon::FieldDataSize(def.DataType, def.Size) > kMaxRecordSize)
        throw EMemTableError(FieldDefPrefix(def) +
                             FormatText(vyrtext::SizeNotSupported, {std::to_string(def.Size)}));
      out.push_back(&def);
      // Checked after each push, so a walk fails as soon as the 257th field appears.
      if (out.size() > static_cast<size_t>(kMaxFields)) throw ERangeError(vyrtext::TooManyFields);
      // An array's elements are fields of one definition, its only child.
      if (def.DataType == ftArray && def.Size > 0 &&
          (!def.HasChildDefs() || const_cast<TFieldDef&>(def).ChildDefs().Count() != 1))
        throw EMemTableError(FieldDefPrefix(def) + vyrtext::ArrayNeedsOneElementDef);
      if (!def.HasChildDefs()) continue;
      const TFieldDefs& children = const_cast<TFieldDef&>(def).ChildDefs();
      int64_t repeat = def.DataType == ftArray ? def.Size : 1;
      // Each repetition adds at least one field, so the 256-field limit
      // ends a huge repetition count after a few rounds.
      for (int64_t r = 0; r < repeat; ++r) Visit(children, out);
    }
  }
};

void TvyrCommon::CheckFieldDefs(const TFieldDefs& defs) {
  std::vector<const TFieldDef*> order;
  // Runs the walk only for its exceptions. The order it builds is discarded.
  Walk::Visit(defs, order);
}

void TvyrCommon::LayoutRecord() {
  const TFieldDefs& defs = owner_->FieldDefs();
  if (defs.Count() == 0) throw EMemTableError(vyrtext::NoFields);
  std::vector<const TFieldDef*> order;
  // The walk throws before anything is assigned, so a refused definition leaves layout_ as it was.
  Walk::Visit(defs, order);

  std::array<int32_t, kMaxFields> offsets{};
  std::array<int32_t, kMaxFields> widths{};
  std::array<uint8_t, kMaxFields> flags{};
  int64_t inlineSize = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    const TFieldDef& def = *order[k];
    if (IsOutOfLine(def.DataType, def.Size)) {
      flags[k] = kFieldOutOfLine;
      // Only non-blob fields that went out of line because of their size reach OnSetupField. The
      // handler may change flags[k], for instance clearing kFieldOutOfLine to keep the field
      // in-line.
      if (owner_->OnSetupField && !IsBlobFieldType(def.DataType)) {
        for (int i = 0; i < owner_->Fields().Count(); ++i) {
          TField* f = owner_->Fields()[i];
          // Finds the TField whose FieldNo matches this walk position. With no such field the
          // flags stay as they are.
          if (f->FieldNo() == static_cast<int>(k) + 1 && !f->IsBlob()) {
            owner_->OnSetupField(*owner_, *f, flags[k]);
            break;
          }
        }
      }
    }
    widths[k] = static_cast<int32_t>(FieldDataSize(def.DataType, def.Size));  // checked <= 65535 by the walk
    if (!(flags[k] & kFieldOutOfLine)) {
      // In-line slots are packed in field order with no alignment. With Integer then String(10),
      // the integer sits at offset 0 taking 5 bytes, and the string at offset 5 taking 12.
      offsets[k] = static_cast<int32_t>(inlineSize);
      inlineSize += FieldDataSize(def.DataType, def.Size) + 1;
      if (inlineSize > kMaxRecordSize) break;  // refused below
    }
  }
  // The record areas follow one another: in-line fields, calculated area, bookmark slots, then
  // out-of-line slots. The last three start at the running total.
  int64_t calcStart = inlineSize;
  int64_t calcSize = owner_->CalcFieldsSize();
  int64_t bookmarkStart = calcStart + calcSize;
  int64_t bookmarkSize = static_cast<int64_t>(AttachMaxCount()) * kBookmarkSlotSize;
  int64_t outStart = bookmarkStart + bookmarkSize;
  std::vector<int> outFields;
  for (size_t k = 0; k < order.size(); ++k) {
    if (!(flags[k] & kFieldOutOfLine)) continue;
    // Every out-of-line field is flagged compressed when performance is mtpfSmall, whatever
    // OnSetupField decided.
    if (performance_ == mtpfSmall) flags[k] |= kFieldCompressed;
    // Slots are numbered in field order. With outStart 29 and 8-byte pointers each slot takes 9
    // bytes, so the second out-of-line field sits at offset 38.
    offsets[k] = static_cast<int32_t>(std::min<int64_t>(outStart + kOutOfLineSlotSize * static_cast<int64_t>(outFields.size()), INT32_MAX));
    outFields.push_back(static_cast<int>(k));
  }
  int64_t outSize = kOutOfLineSlotSize * static_cast<int64_t>(outFields.size());
  int64_t dataSize = outStart + outSize;
  int64_t allocSize = static_cast<int64_t>(sizeof(TvyrRecord)) + dataSize;
  // The total includes the TvyrRecord header. A break out of the in-line loop always ends here
  // too, because that loop already passed the limit.
  if (allocSize > kMaxRecordSize)
    throw ERangeError(FormatText(vyrtext::RecordTooLarge, {std::to_string(allocSize)}));

  layout_.field_count = static_cast<int>(order.size());
  layout_.field_offsets = offsets;
  layout_.field_widths = widths;
  layout_.field_flags = flags;
  layout_.outofline_fields = std::move(outFields);
  layout_.calc_start = static_cast<int>(calcStart);
  layout_.calc_size = static_cast<int>(calcSize);
  layout_.bookmark_start = static_cast<int>(bookmarkStart);
  layout_.bookmark_size = static_cast<int>(bookmarkSize);
  layout_.outofline_start = static_cast<int>(outStart);
  layout_.outofline_count = static_cast<int>(layout_.outofline_fields.size());
  layout_.fixed_size = static_cast<int>(outStart);
  layout_.data_size = static_cast<int>(dataSize);
  // A new layout starts with no field marked changed.
  ClearChangedMarks();
}

void TvyrCommon::ClearChangedMarks() {
  for (uint8_t& f : layout_.field_flags) f &= static_cast<uint8_t>(~kFieldChanged);
}

// ---- slots ----

TvyrValueBlock* TvyrCommon::SlotBlock(const uint8_t* slot) {
  TvyrValueBlock* block;
  // memcpy because the pointer lies unaligned, just after the flag byte.
  std::memcpy(&block, slot + 1, sizeof block);
  return block;
}

void TvyrCommon::SetSlotBlock(uint8_t* slot, TvyrValueBlock* block) { std::memcpy(slot + 1, &block, sizeof block); }

namespace {

uint8_t* OutOfLineSlotOf(const TvyrLayout& layout, const TvyrRecord* record, int index) {
  return record->Data + layout.outofline_start + kOutOfLineSlotSize * index;
}

}  // namespace

const uint8_t* TvyrCommon::OutOfLineSlot(const TvyrRecord* record, int index) const {
  return OutOfLineSlotOf(layout_, record, index);
}

uint8_t* TvyrCommon::FieldSlot(TvyrRecord* record, const TField* field) const {
  if (!record || !record->Data || !field) return nullptr;
  int no = field->FieldNo();
  // Data fields have field numbers from 1. Any number below 1 is treated as a calculated field
  // placed by its Offset within the calculated area.
  if (no >= 1) return no <= layout_.field_count ? record->Data + layout_.field_offsets[static_cast<size_t>(no - 1)] : nullptr;
  // The flag byte plus DataSize value bytes must fit inside the calculated area. Otherwise the
  // slot is refused.
  if (field->Offset() + field->DataSize() + 1 > layout_.calc_size) return nullptr;
  return record->Data + layout_.calc_start + field->Offset();
}

uint8_t* TvyrCommon::BookmarkSlot(TvyrRecord* record, int attachIndex) const {
  return record->Data + layout_.bookmark_start + kBookmarkSlotSize * attachIndex;
}

// ---- guards ----

// A guard's readers let it go on their threads once they kept what they
// needed: seeing it gone (through the weak pointer, which orders nothing)
// says nothing of their reads. Its lock does: they read only under it, and
// let the guard go after their last read, so taking the lock once after the
// guard was seen gone comes after that read.
void TvyrCommon::ForEachGuard(std::vector<TGuardEntry>& guards, const std::function<void(TvyrRecordGuard&)>& tell) {
  // An entry is dropped only once its guard has expired and its lock has been taken once. Live
  // guards stay and are told.
  std::erase_if(guards, [&](const TGuardEntry& entry) {
    if (std::shared_ptr<TvyrRecordGuard> guard = entry.Guard.lock()) {
      if (tell) tell(*guard);
      return false;
    }
    std::lock_guard<std::mutex> afterTheLastRead(*entry.Lock);
    return true;
  });
}

void TvyrCommon::AddGuard(const std::shared_ptr<TvyrRecordGuard>& guard) {
  // Purges expired guards first, so the list does not grow with every reader that has come and
  // gone.
  ForEachGuard(guards_, nullptr);
  guards_.push_back({guard, guard->lock_});
}

void TvyrCommon::TellGuards(const TvyrRecord* record) {
  // Only a record that sits in the list at its own RecordID is reported. Buffers and copies fail
  // this test.
  if (!record || record->RecordID < 0 || RecordAt(record->RecordID) != record) return;
  ForEachGuard(guards_, [record](TvyrRecordGuard& guard) { guard.BeforeChange(*record); });
}

void TvyrCommon::BeforeChangeAll() {
  std::vector<TGuardEntry> guards;
  // The list is emptied before telling. Every guard is thus told once and then forgotten.
  guards.swap(guards_);
  ForEachGuard(guards, [](TvyrRecordGuard& guard) { guard.BeforeChangeAll(); });
}

// ---- records ----

TvyrRecord* TvyrCommon::AllocRecord() {
  auto* record = static_cast<TvyrRecord*>(Allocate(sizeof(TvyrRecord) + static_cast<size_t>(layout_.data_size)));
  // The data area follows the header in the same allocation, so one free releases both.
  record->Data = reinterpret_cast<uint8_t*>(record + 1);
  InitRecord(record);
  return record;
}

void TvyrCommon::FetchRecord(const TvyrRecord* stored, TvyrRecord* buffer) {
  // Same result as FreeRecordValues + InitRecord + CopyRecord: the copy
  // overwrites all that the initialisation would have cleared.
  FreeRecordValues(buffer);
  // Clearing Flags drops kRecordOwnsVersions. A later FreeRecord of the buffer then never walks
  // the stored record's version chain.
  buffer->Flags = 0;
  CopyRecord(stored, buffer);
}

void TvyrCommon::InitRecord(TvyrRecord* record) {
  record->RecordNo = -1;
  record->RecordID = -1;
  record->UniqueRecordID = -1;
  record->TransactionLevel = -1;
  record->Flags = 0;
  record->UpdateStatus = usUnmodified;
  record->PrevVersion = nullptr;
  // Zero flag bytes and null block pointers: every field starts null and no blocks are owned.
  std::memset(record->Data, 0, static_cast<size_t>(layout_.data_size));
}

void TvyrCommon::FreeValues(const TvyrLayout& layout, TvyrRecord* record) {
  for (int i = 0; i < layout.outofline_count; ++i) {
    uint8_t* slot = OutOfLineSlotOf(layout, record, i);
    FreeValueBlock(SlotBlock(slot));
    SetSlotBlock(slot, nullptr);
    // Resetting the flag to 0 marks the field null. A null pointer with a present flag would mean
    // the value lives in the stored record.
    slot[0] = 0;
  }
}

void TvyrCommon::FreeChain(const TvyrLayout& layout, TvyrRecord* record, bool freeValues, bool freeVersions) {
  while (record) {
    if (freeValues) FreeValues(layout, record);
    TvyrRecord* next = nullptr;
    // The chain is followed only when this record owns it and the caller asked for it. Otherwise
    // the walk stops after one record.
    if ((record->Flags & kRecordOwnsVersions) && freeVersions) next = record->PrevVersion;
    std::free(record);
    record = next;
  }
}

void TvyrCommon::FreeRecordValues(TvyrRecord* record) { FreeValues(layout_, record); }

void TvyrCommon::FreeRecord(TvyrRecord* record, bool freeValues, bool freeVersions) {
  FreeChain(layout_, record, freeValues, freeVersions);
}

void TvyrCommon::CopyRecord(const TvyrRecord* source, TvyrRecord* dest) {
  dest->RecordNo = source->RecordNo;
  dest->RecordID = source->RecordID;
  dest->UniqueRecordID = source->UniqueRecordID;
  dest->UpdateStatus = source->UpdateStatus;
  dest->TransactionLevel = source->TransactionLevel;
  dest->PrevVersion = source->PrevVersion;
  // Copies in-line, calculated and bookmark bytes only. Out-of-line pointers are never copied, so
  // two records never share a block.
  std::memcpy(dest->Data, source->Data, static_cast<size_t>(layout_.fixed_size));
  for (int i = 0; i < layout_.outofline_count; ++i)
    const_cast<uint8_t*>(OutOfLineSlot(dest, i))[0] = OutOfLineSlot(source, i)[0];
}

TvyrRecord* TvyrCommon::DuplicateRecord(const TvyrRecord* source, bool withValues) {
  auto* record = static_cast<TvyrRecord*>(Allocate(sizeof(TvyrRecord) + static_cast<size_t>(layout_.data_size)));
  record->Data = reinterpret_cast<uint8_t*>(record + 1);
  record->Flags = 0;
  CopyRecord(source, record);  // the whole fixed part and every out-of-line flag
  // The area past the fixed part is not initialised by Allocate. The pointers must be nulled
  // before any path might free this record.
  for (int i = 0; i < layout_.outofline_count; ++i) SetSlotBlock(const_cast<uint8_t*>(OutOfLineSlot(record, i)), nullptr);
  if (!withValues) return record;
  for (int i = 0; i < layout_.outofline_count; ++i) {
    TvyrValueBlock* block = SlotBlock(OutOfLineSlot(source, i));
    if (!block) continue;
    auto* slot = const_cast<uint8_t*>(OutOfLineSlot(record, i));
    try {
      SetSlotBlock(slot, DuplicateValueBlock(block));
    } catch (...) {
      // Frees the blocks duplicated so far, then rethrows. Flags is 0, so no version chain is
      // touched.
      FreeRecord(record, true, false);
      throw;
    }
    // Flag 2 marks a present value that this record owns in its own block.
    slot[0] = 2;
  }
  return record;
}

void TvyrCommon::MoveValues(TvyrRecord* from, TvyrRecord* to) {
  for (int i = 0; i < layout_.outofline_count; ++i) {
    auto* source = const_cast<uint8_t*>(OutOfLineSlot(from, i));
    TvyrValueBlock* block = SlotBlock(source);
    if (!block) continue;
    auto* dest = const_cast<uint8_t*>(OutOfLineSlot(to, i));
    // An empty source slot leaves the destination as it was. A filled one replaces and frees the
    // destination's block.
    FreeValueBlock(SlotBlock(dest));
    SetSlotBlock(dest, block);
    dest[0] = 2;
    SetSlotBlock(source, nullptr);
  }
}

void TvyrCommon::TransferRecord(TvyrRecord* buffer, TvyrRecord* stored) {
  // Guards hear of the change before any stored block is freed or replaced.
  BeforeChange(stored);
  for (int i = 0; i < layout_.outofline_count; ++i) {
    auto* from = const_cast<uint8_t*>(OutOfLineSlot(buffer, i));
    auto* to = const_cast<uint8_t*>(OutOfLineSlot(stored, i));
    TvyrValueBlock* block = SlotBlock(from);
    if (block) {
      FreeValueBlock(SlotBlock(to));
      SetSlotBlock(to, block);
      SetSlotBlock(from, nullptr);
    } else if (from[0] == 0 && SlotBlock(to)) {
      FreeValueBlock(SlotBlock(to));
      SetSlotBlock(to, nullptr);
    }
  }
  // Copying comes after the block moves, so the flag bytes end up as the buffer's.
  CopyRecord(buffer, stored);
}

void TvyrCommon::AppendRecord(TvyrRecord* record) {
  TvyrStoreLock lock(*this);
  // Checked before the record is placed, on both paths: a record that cannot
  // be numbered never enters the list.
  if (next_unique_id_ >= kUniqueRecordIDLimit - 1)
    throw EMemTableFatalError(vyrtext::BookmarkCounterOutOfRange);
  // Slots freed by deletes are reused last-freed first. Otherwise the list grows and the record
  // takes the next new slot.
  if (!free_list_.empty()) {
    record->RecordID = free_list_.back();
    records_[static_cast<size_t>(record->RecordID)] = record;
    free_list_.pop_back();
  } else {
    records_.push_back(record);
    record->RecordID = next_record_id_++;
  }
  record->UniqueRecordID = next_unique_id_++;
  // A stored record owns its version chain, so DeleteRecord and ClearRecords free the older
  // versions with it.
  record->Flags |= kRecordOwnsVersions;
  if (enable_versioning_) record->UpdateStatus = usInserted;
}

void TvyrCommon::DeleteRecord(TvyrRecord* record) {
  if (!record) return;
  TvyrStoreLock lock(*this);
  BeforeChange(record);
  // The slot is emptied and offered for reuse, while UniqueRecordID is not. A bookmark to the
  // deleted record then fails FindStored even after the slot is refilled.
  free_list_.push_back(record->RecordID);
  records_[static_cast<size_t>(record->RecordID)] = nullptr;
  FreeRecord(record, true, true);
}

void TvyrCommon::ClearRecords() {
  TvyrStoreLock lock(*this);
  BeforeChangeAll();
  // Emptied slots hold nullptr, which FreeChain skips.
  for (TvyrRecord* r : records_) FreeRecord(r, true, true);
  records_.clear();
  free_list_.clear();
  next_record_id_ = 0;
  next_unique_id_ = 0;
  // A new table id marks the cleared store's numbering as new, since RecordID and UniqueRecordID
  // start again from 0.
  DrawTableID();
}

TvyrRecord* TvyrCommon::RecordAt(int32_t recordID) const {
  if (recordID < 0 || recordID >= static_cast<int32_t>(records_.size())) return nullptr;
  return records_[static_cast<size_t>(recordID)];
}

TvyrRecord* TvyrCommon::FindStored(int32_t recordID, int32_t uniqueRecordID) const {
  TvyrRecord* r = RecordAt(recordID);
  return r && r->UniqueRecordID == uniqueRecordID ? r : nullptr;
}

// ---- attached tables ----

void TvyrCommon::AttachTable(TvyrCustomMemTable* table) {
  TvyrStoreLock lock(*this);
  // An empty entry is taken even while tables are open, since it needs no new bookmark slot.
  for (size_t i = 0; i < attached_.size(); ++i) {
    if (!attached_[i]) {
      attached_[i] = table;
      table->SetAttachIndex(static_cast<int>(i));
      return;
    }
  }
  // Adding an entry widens every record's bookmark area, so it needs all tables closed.
  if (IsAnyTableActive()) throw EMemTableError(vyrtext::TableMustBeClosed);
  attached_.push_back(table);
  table->SetAttachIndex(static_cast<int>(attached_.size()) - 1);
}

void TvyrCommon::DetachTable(TvyrCustomMemTable* table) {
  TvyrStoreLock lock(*this);
  for (auto& t : attached_)
    if (t == table) t = nullptr;
}

bool TvyrCommon::CanAttachTable() const {
  for (TvyrCustomMemTable* t : attached_)
    if (!t) return true;
  return !IsAnyTableActive();
}

std::vector<TvyrCustomMemTable*> TvyrCommon::Tables() const {
  std::vector<TvyrCustomMemTable*> tables;
  for (TvyrCustomMemTable* t : attached_)
    if (t) tables.push_back(t);
  return tables;
}

bool TvyrCommon::IsAnyTableActive() const {
  for (TvyrCustomMemTable* t : attached_)
    if (t && t->Active()) return true;
  return false;
}

void TvyrCommon::CloseTables(TvyrCustomMemTable* except) {
  TvyrStoreLock lock(*this);
  // Closes from the last entry back toward the owner.
  for (size_t i = attached_.size(); i-- > 0;)
    if (attached_[i] && attached_[i] != except) attached_[i]->Close();
}

void TvyrCommon::RefreshTables(TvyrCustomMemTable* except) {
  TvyrStoreLock lock(*this);
  for (TvyrCustomMemTable* t : attached_)
    if (t && t != except && t->State() == dsBrowse) t->Refresh();
}

void TvyrCommon::EmptyTables() {
  TvyrStoreLock lock(*this);
  for (TvyrCustomMemTable* t : attached_)
    if (t && t->Active()) t->EmptyTableView();
  ClearRecords();
}

void TvyrCommon::RebuildTableIndexes() {
  TvyrStoreLock lock(*this);
  for (TvyrCustomMemTable* t : attached_) {
    if (!t || !t->Active()) continue;
    t->Indexes().MarkAllUnordered();
    t->Indexes().RebuildAll();
  }
}

void TvyrCommon::InvalidateTableIndexes() {
  TvyrStoreLock lock(*this);
  for (TvyrCustomMemTable* t : attached_)
    if (t && t->Active()) t->Indexes().MarkAllUnordered();
}

void TvyrCommon::SyncTableIndexes() {
  TvyrStoreLock lock(*this);
  for (TvyrCustomMemTable* t : attached_)
    if (t && t->Active()) t->SyncIndexesWithDefs();
}

void TvyrCommon::UpdateTableIndexes(TvyrCustomMemTable* table, int operation, int position,
                                    TvyrRecord* newRecord, TvyrRecord* oldRecord) {
  TvyrStoreLock lock(*this);
  for (TvyrCustomMemTable* t : attached_)
    if (t && t->Active())
      t->ReflectChange(static_cast<TvyrIndexOperation>(operation), t == table ? position : -1, newRecord, oldRecord);
}

}  // namespace orisonary
