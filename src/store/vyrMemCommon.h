// TvyrCommon: the record store behind a memory table and the tables attached
// to it. It owns the records, lays their bytes out from the owner table's
// field definitions, numbers them, keeps the per-store settings and knows
// every table sharing it.
//
// Record = one allocation: TvyrRecord header, then the data area:
//
//   in-line fields   per field not out of line, in field order:
//                    flag byte (0 null, else present; writes store 2), then
//                    FieldDataSize(type, size) bytes of the native value
//   calculated area  the owner's CalcFieldsSize bytes (flag + value per field
//                    at the field's Offset)
//   bookmark area    AttachMaxCount slots of kBookmarkSlotSize bytes, slot k
//                    for the table with attach index k:
//                      +0 int32 RecordID, +4 int32 UniqueRecordID of the
//                      stored record the buffer shows, +8 bookmark flag,
//                      +9..11 zero
//   out-of-line area per out-of-line field: flag byte, then a value-block
//                    pointer (unaligned, host width) or null
//
// Value block: uint32 little-endian length L, then L value bytes. A block
// is never changed once made: a new value gets a new block. So a reader
// holding a TvyrValuePin may read blocks on another thread while their
// table goes on changing (see below).
//
// A buffer's out-of-line slot with a null pointer and a "present" flag means
// the value lives in the stored record with the buffer's RecordID (and
// UniqueRecordID): buffers only own values they were given.
//
// Record identity: RecordID is the slot in the record list, reused after a
// delete; UniqueRecordID is never reused while the counters run. Anything
// that refers to a stored record from outside the store (bookmarks, buffers)
// holds both ids and checks them through FindStored, so that a reused slot
// is never taken for the record that once held it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "platform/DbTypes.h"
#include "platform/FieldDefs.h"

namespace orisonary {

class TField;
class TvyrCustomMemTable;
class TvyrFieldList;

enum TvyrPerformance { mtpfFast, mtpfBalanced, mtpfSmall };
enum TvyrVersioningMode { mtvm1SinceCheckPoint, mtvmAllSinceCheckPoint };

struct TvyrRecord {
  int32_t RecordNo;
  int32_t RecordID;
  int32_t UniqueRecordID;
  uint8_t Flags;         // bit 0: owns its version chain
  uint8_t UpdateStatus;  // TUpdateStatus
  int32_t TransactionLevel;
  TvyrRecord* PrevVersion;
  uint8_t* Data;
};

constexpr uint8_t kRecordOwnsVersions = 1;

// Per-field flag bits.
constexpr uint8_t kFieldOutOfLine = 1;
constexpr uint8_t kFieldCompressed = 2;
constexpr uint8_t kFieldChanged = 4;

constexpr int kMaxFields = 256;
constexpr int kBookmarkSlotSize = 12;
constexpr int kBookmarkFlagOffset = 8;
constexpr int kOutOfLineSlotSize = 1 + static_cast<int>(sizeof(void*));
// Records may not reach 64 KiB: the platform reports record sizes in 16 bits.
constexpr int64_t kMaxRecordSize = 65535;
// UniqueRecordID values stop below this (48 below 2^31).
constexpr int32_t kUniqueRecordIDLimit = 2147483600;

// ---- value blocks ----
using TvyrValueBlock = uint8_t;
// REQUIRES: size <= UINT32_MAX.
TvyrValueBlock* AllocValueBlock(size_t size);
uint8_t* ValueBlockData(TvyrValueBlock* block);
uint32_t ValueBlockSize(const TvyrValueBlock* block);
TvyrValueBlock* CopyToValueBlock(const void* source, size_t size);
TvyrValueBlock* DuplicateValueBlock(const TvyrValueBlock* block);
// Frees Block (may be null), or keeps it while a TvyrValuePin is held.
void FreeValueBlock(TvyrValueBlock* block);

// While any pin is held no value block is freed: FreeValueBlock keeps what
// it is given until the last pin goes. A reader takes a pin on a table's
// thread before it notes the table's blocks (blocks are freed only on the
// thread that owns their table) and may then read those blocks on any
// thread for as long as it holds the pin, whatever the table does meanwhile.
// Copies pin too; a pin may be dropped on any thread.
class TvyrValuePin {
 public:
  TvyrValuePin();
  TvyrValuePin(const TvyrValuePin&);
  TvyrValuePin& operator=(const TvyrValuePin&) = default;
  ~TvyrValuePin();
};

// True for the field types the store lays out.
bool IsSupportedFieldType(TFieldType type);

// Where LayoutRecord put each field of a store's records (see the top of
// this file).
struct TvyrLayout {
  int field_count = 0;
  std::array<int32_t, kMaxFields> field_offsets{};
  std::array<int32_t, kMaxFields> field_widths{};
  std::array<uint8_t, kMaxFields> field_flags{};
  std::vector<int> outofline_fields;  // field indexes (0-based) in slot order
  int data_size = 0, fixed_size = 0, calc_start = 0, calc_size = 0, bookmark_start = 0, bookmark_size = 0,
      outofline_start = 0, outofline_count = 0;
};

// A reader of a store's records on another thread (a table snapshot whose
// records are kept off the table's thread, store/vyrTableSnapshot.h) is
// told, on the store's thread, before a stored record changes, so that it
// can keep the record as it stood first. A change is any write to a stored
// record's update status or data fields, and its freeing; writes to its
// calculated and bookmark areas, its version chain and its transaction
// level are not told of (such a reader reads none of them).
//
// The reader reads stored records on its thread only while it holds Lock(),
// and the store tells it of a change under the same lock (BeforeChange
// takes it), so that every read comes before the change or after the
// reader kept the record. The lock outlives the guard: a store that finds
// its guard gone (the reader let it go once it had kept what it needed)
// takes the lock once before the change, which so comes after the
// reader's last read.
class TvyrRecordGuard {
 public:
  virtual ~TvyrRecordGuard() = default;
  // Before Record, in the store's record list, changes or is freed.
  virtual void BeforeChange(const TvyrRecord& record) = 0;
  // Before any or all of the stored records change or are freed at once.
  virtual void BeforeChangeAll() = 0;

  std::mutex& Lock() const { return *lock_; }

 private:
  friend class TvyrCommon;
  const std::shared_ptr<std::mutex> lock_ = std::make_shared<std::mutex>();
};

class TvyrCommon {
 public:
  explicit TvyrCommon(TvyrCustomMemTable* owner);
  TvyrCommon(const TvyrCommon&) = delete;
  TvyrCommon& operator=(const TvyrCommon&) = delete;
  // Detaches the tables still attached; records are freed by the owner's close.
  ~TvyrCommon();

  // ---- the lock (re-entrant; skipped when Standalone) ----
  void Lock();
  void Unlock();
  bool Standalone() const { return standalone_; }
  void SetStandalone(bool value);

  // ---- settings ----
  TvyrCustomMemTable* Owner() const { return owner_; }
  TvyrPerformance Performance() const { return performance_; }
  void SetPerformance(TvyrPerformance value) { performance_ = value; }
  TvyrVersioningMode VersioningMode() const { return versioning_mode_; }
  void SetVersioningMode(TvyrVersioningMode value) { versioning_mode_ = value; }
  bool EnableVersioning() const { return enable_versioning_; }
  void SetEnableVersioning(bool value) { enable_versioning_ = value; }
  int AttachMaxCount() const { return static_cast<int>(attached_.size()); }
  void SetAttachMaxCount(int value);
  int32_t AutoIncMinValue() const { return autoinc_min_; }
  void SetAutoIncMinValue(int32_t value) { autoinc_min_ = value; }
  int32_t AutoIncMax() const { return autoinc_max_; }
  void SetAutoIncMax(int32_t value) { autoinc_max_ = value; }
  int32_t TransactionLevel() const { return transaction_level_; }
  // ---- transactions (vyrMemTransactions.cpp) ----
  void StartLevel() { ++transaction_level_; }
  // Both REQUIRE TransactionLevel() > 0 and the lock held; each closes the
  // innermost level. Commit drops the versions saved at this level (keeping
  // the older ones); Rollback puts every record back as it was before the
  // level began: records inserted in it are removed (their slots are not
  // reused), changed and deleted ones replaced by their saved versions.
  void CommitLevel();
  void RollbackLevel();
  uint32_t TableID() const { return table_id_; }
  int32_t DeletedCount() const { return deleted_count_; }
  void IncDeletedCount() { ++deleted_count_; }
  bool Busy() const { return busy_; }
  void SetBusy(bool value) { busy_ = value; }
  // Locale of string comparisons: (SortID << 16) | (SubLanguageID << 10) | LanguageID.
  uint32_t LocaleID() const { return (sort_id_ << 16) | (sub_language_id_ << 10) | language_id_; }
  void SetLocaleID(uint32_t value);
  uint32_t LanguageID() const { return language_id_; }
  void SetLanguageID(uint32_t value) { language_id_ = value & 0x3FF; }
  uint32_t SubLanguageID() const { return sub_language_id_; }
  void SetSubLanguageID(uint32_t value) { sub_language_id_ = value & 0x3F; }
  uint32_t SortID() const { return sort_id_; }
  void SetSortID(uint32_t value) { sort_id_ = value & 0xF; }
  int32_t NextUniqueRecordID() const { return next_unique_id_; }
  // For loaders that restore numbering, and for tests of the limit.
  void SetNextUniqueRecordID(int32_t value) { next_unique_id_ = value; }

  // ---- layout ----
  // Computes the layout from the owner's FieldDefs. Every size and count is
  // checked in 64 bits before use: an unsupported type or a negative size
  // ("Fielddef ... not supported.", EMemTableError), a record of 64 KiB or
  // more ("Record size ...") or more than 256 fields (both ERangeError) is
  // refused and the old layout stays.
  void LayoutRecord();
  // The per-definition checks of LayoutRecord (types, sizes, the field
  // count), so that a table refuses definitions before it makes fields.
  static void CheckFieldDefs(const TFieldDefs& defs);
  // In-line value width of a type (the flag byte not counted); 64-bit so that
  // sizes from files cannot overflow. REQUIRES: size >= 0.
  static int64_t FieldDataSize(TFieldType type, int64_t size);
  bool IsOutOfLine(TFieldType type, int64_t size) const;
  int FieldCount() const { return layout_.field_count; }
  uint8_t FieldFlags(int fieldNo) const;  // REQUIRES: 1 <= fieldNo <= FieldCount()
  int FieldOffset(int fieldNo) const { return layout_.field_offsets[static_cast<size_t>(fieldNo - 1)]; }
  // FieldDataSize of the laid-out definition: the most a slot's value holds.
  int FieldWidth(int fieldNo) const { return layout_.field_widths[static_cast<size_t>(fieldNo - 1)]; }
  void ClearChangedMarks();
  void MarkChanged(int fieldNo) { layout_.field_flags[static_cast<size_t>(fieldNo - 1)] |= kFieldChanged; }
  int RecordAllocSize() const { return static_cast<int>(sizeof(TvyrRecord)) + layout_.data_size; }
  int DataSize() const { return layout_.data_size; }
  int FixedPartSize() const { return layout_.fixed_size; }
  int CalcAreaStart() const { return layout_.calc_start; }
  int CalcAreaSize() const { return layout_.calc_size; }
  int BookmarkAreaStart() const { return layout_.bookmark_start; }
  int BookmarkAreaSize() const { return layout_.bookmark_size; }
  int OutOfLineStart() const { return layout_.outofline_start; }
  int OutOfLineCount() const { return layout_.outofline_count; }

  // ---- guards (TvyrRecordGuard) ----
  // Guard is told of changes for as long as anyone else holds it.
  void AddGuard(const std::shared_ptr<TvyrRecordGuard>& guard);
  // Record is about to change (see TvyrRecordGuard); the guards are told
  // when it is a stored record (a buffer or a scratch record is not).
  void BeforeChange(const TvyrRecord* record) {
    if (!guards_.empty()) TellGuards(record);
  }
  void BeforeChangeAll();

  // ---- records ----
  TvyrRecord* AllocRecord();
  void InitRecord(TvyrRecord* record);
  void FreeRecordValues(TvyrRecord* record);
  void FreeRecord(TvyrRecord* record, bool freeValues, bool freeVersions);
  void CopyRecord(const TvyrRecord* source, TvyrRecord* dest);
  TvyrRecord* DuplicateRecord(const TvyrRecord* source, bool withValues);
  void TransferRecord(TvyrRecord* buffer, TvyrRecord* stored);
  // Moves every value block From holds into To (replacing To's); From keeps
  // its flag bytes and no blocks.
  void MoveValues(TvyrRecord* from, TvyrRecord* to);
  // Fills a buffer from a stored record: its own values are freed, the fixed
  // part and the out-of-line flags copied, Flags cleared.
  void FetchRecord(const TvyrRecord* stored, TvyrRecord* buffer);
  // Gives Record a slot and ids and puts it into the record list. Raises
  // EMemTableFatalError before anything changes when the unique ids are spent.
  void AppendRecord(TvyrRecord* record);
  void DeleteRecord(TvyrRecord* record);
  void ClearRecords();

  // The records and their numbering, taken out of a store and given back
  // when the operation that replaced them fails (vyrMemCopy.cpp).
  // The layout goes with the records, so that they can be freed or given
  // back after the store was laid out anew.
  struct Snapshot {
    TvyrLayout layout;
    std::vector<TvyrRecord*> records;
    std::vector<int32_t> free_list;
    int32_t next_record_id = 0, next_unique_id = 0, deleted_count = 0, autoinc_max = -1;
    uint32_t table_id = 0;
  };
  // Leaves the store empty (as ClearRecords) without freeing the records.
  // REQUIRES: no table of the store shows a record (their views emptied).
  Snapshot TakeRecords();
  // Frees the store's records and puts the snapshot's back, with its layout.
  void RestoreRecords(Snapshot& snapshot);
  // Frees the snapshot's records.
  void FreeSnapshot(Snapshot& snapshot);

  int RecordListCount() const { return static_cast<int>(records_.size()); }
  // Room for Count more records in the record list.
  void ReserveRecords(size_t count) { records_.reserve(records_.size() + count); }
  // The record in slot RecordID, or nullptr.
  TvyrRecord* RecordAt(int32_t recordID) const;
  // The stored record with both ids, or nullptr when it is gone.
  TvyrRecord* FindStored(int32_t recordID, int32_t uniqueRecordID) const;

  // Slot of a field in a record: data fields by field number, calculated
  // fields in the calculated area. nullptr for no record or an unknown field.
  uint8_t* FieldSlot(TvyrRecord* record, const TField* field) const;
  // The slot Offset bytes into a record's data area: a data field's slot
  // when Offset is its FieldOffset, looked up once for many records.
  static const uint8_t* SlotAt(const TvyrRecord* record, int offset) { return record->Data + offset; }
  // A slot's flag byte: whether it holds a value.
  static bool SlotHasValue(const uint8_t* slot) { return slot[0] != 0; }
  // An in-line slot's value, in the field's native form (FieldWidth bytes).
  static const uint8_t* SlotValue(const uint8_t* slot) { return slot + 1; }
  // An out-of-line slot's value block, or nullptr.
  static TvyrValueBlock* SlotBlock(const uint8_t* slot);
  static void SetSlotBlock(uint8_t* slot, TvyrValueBlock* block);
  uint8_t* BookmarkSlot(TvyrRecord* record, int attachIndex) const;

  // ---- record comparison (vyrMemCompare.cpp) ----
  // Compares Key with Record on the fields of List, the first FieldLimit of
  // them when 0 < FieldLimit < List.Count(), else all. IgnoreNull skips key
  // fields that are null (as mtcoIgnoreNullKey does per field); Partial sets
  // mtcoPartialKey on every field; Mode is a TvyrCompareMode (modes 1 and 2
  // ignore mtcoDescending). Nulls sort first and are never negated. 0 when
  // either record is missing. Raises EMemTableInvalidRecord for a buffer
  // whose out-of-line value has neither a block nor a stored record, and
  // EMemTableInvalidLocale.
  int CompareRecords(const TvyrFieldList& list, int fieldLimit, TvyrRecord* key, TvyrRecord* record,
                     bool ignoreNull, bool partial, int mode);

  // ---- attached tables ----
  void AttachTable(TvyrCustomMemTable* table);
  // True when AttachTable would succeed: a free entry, or no table open.
  bool CanAttachTable() const;
  // The tables sharing the store (the owner first), without empty entries.
  std::vector<TvyrCustomMemTable*> Tables() const;
  void DetachTable(TvyrCustomMemTable* table);
  bool IsAnyTableActive() const;
  void CloseTables(TvyrCustomMemTable* except);
  void RefreshTables(TvyrCustomMemTable* except);
  void EmptyTables();
  // Marks every index of every active table unsorted and rebuilds it.
  void RebuildTableIndexes();
  // Marks every index of every active table unsorted (rebuilt later).
  void InvalidateTableIndexes();
  // Every active table brings its indexes in line with its index
  // definitions and rebuilds those that are unsorted.
  void SyncTableIndexes();
  // Operation 0 insert, 1 edit, 2 delete; Table gets Position, others -1.
  void UpdateTableIndexes(TvyrCustomMemTable* table, int operation, int position, TvyrRecord* newRecord,
                          TvyrRecord* oldRecord);

 private:
  struct Walk;
  void DrawTableID();
  const uint8_t* OutOfLineSlot(const TvyrRecord* record, int index) const;
  // FreeRecordValues and FreeRecord for a record of the given layout.
  static void FreeValues(const TvyrLayout& layout, TvyrRecord* record);
  static void FreeChain(const TvyrLayout& layout, TvyrRecord* record, bool freeValues, bool freeVersions);
  void TellGuards(const TvyrRecord* record);

  std::recursive_mutex mutex_;
  bool standalone_ = false;
  std::vector<TvyrRecord*> records_;
  TvyrCustomMemTable* owner_;
  TvyrLayout layout_;
  uint32_t table_id_ = 0;
  uint32_t language_id_ = 0, sub_language_id_ = 1, sort_id_ = 0;
  std::mt19937 random_;
  int32_t autoinc_min_ = 0;
  int32_t autoinc_max_ = -1;
  int32_t deleted_count_ = 0;
  int32_t next_unique_id_ = 0;
  int32_t next_record_id_ = 0;
  TvyrPerformance performance_ = mtpfFast;
  std::vector<TvyrCustomMemTable*> attached_{nullptr};
  std::vector<int32_t> free_list_;
  TvyrVersioningMode versioning_mode_ = mtvm1SinceCheckPoint;
  bool enable_versioning_ = false;
  int32_t transaction_level_ = 0;
  bool busy_ = false;
  // A guard held by its readers, and its lock, which stays when they let
  // the guard go.
  struct TGuardEntry {
    std::weak_ptr<TvyrRecordGuard> Guard;
    std::shared_ptr<std::mutex> Lock;
  };
  // Calls Tell with each guard still held, and forgets the others.
  void ForEachGuard(std::vector<TGuardEntry>& guards, const std::function<void(TvyrRecordGuard&)>& tell);
  std::vector<TGuardEntry> guards_;
};

// Holds a store's lock for a scope.
class TvyrStoreLock {
 public:
  explicit TvyrStoreLock(TvyrCommon& store) : store_(store) { store_.Lock(); }
  ~TvyrStoreLock() { store_.Unlock(); }
  TvyrStoreLock(const TvyrStoreLock&) = delete;
  TvyrStoreLock& operator=(const TvyrStoreLock&) = delete;

 private:
  TvyrCommon& store_;
};

}  // namespace orisonary
