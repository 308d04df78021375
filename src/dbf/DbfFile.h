// TDbfFile: a dBase table file (.dbf) of level III, IV or 7. The header
// describes the table (level, record count, sizes, language driver, field
// descriptors, dBase 7 field properties); each page is one record. It opens
// existing tables (checking every number of the header against the file),
// creates new ones with their memo file, and converts field values between
// record bytes and the platform's value layouts. Layout: docs/formats/dbase.md.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbf/DbfCommon.h"
#include "dbf/DbfFields.h"
#include "dbf/DbfIndexKeys.h"
#include "dbf/DbfMemo.h"
#include "dbf/DbfPagedFile.h"
#include "platform/FieldTypes.h"
#include "platform/IndexOptions.h"

namespace orisonary {

class TIndexFile;

class TDbfFile : public TPagedFile {
 public:
  // Asked when the header links a production index whose file is missing;
  // DeleteLink (preset true) drops the link, false refuses the open.
  using TIndexMissingEvent = std::function<void(bool& deleteLink)>;

  explicit TDbfFile(std::string fileName);
  ~TDbfFile() override;

  // Opens an existing table (Mode does not create) and reads its definitions
  // and memo file; in a creating mode only opens the file for FinishCreate.
  // Raises EDbfError "Invalid DBF file." (or a more precise text of the same
  // kind) when the header cannot describe a table of this file.
  void OpenFile();
  void CloseFile() override;
  bool IsOpen() const { return isOpen_; }
  bool OpenRefused() const { return openRefused_; }

  // Writes a new table after OpenFile in a creating mode. Raises EDbfError for
  // definitions the level cannot hold (no fields, too many, record > 65535).
  void FinishCreate(const TDbfFieldDefs& definitions, const std::string& memoExtension, int32_t memoBlockSize);

  // Stamps today's date, writes the header as the paged file does, and puts
  // the end-of-file byte 1A after the last record.
  void WriteHeader() override;
  void SetRecordSize(int32_t value) override;
  void ForceExclusive() override;
  void ReleaseExclusive() override;

  void ReadFieldDefs();
  bool HasBlobField() const;
  void SetUseFloatFields(bool value) { fieldDefs_.SetUseFloatFields(value); }
  // First definition named FieldName (compared upper-cased), or nullptr.
  TDbfFieldDef* GetFieldInfo(const std::string& fieldName);
  uint8_t GetLanguageId() const;
  std::string GetLanguageName() const;
  int GetCodePage() const;

  // Record codec. Values use the platform layouts: ftString a NUL-terminated
  // text (Dst holds Size + 1 bytes), ftSmallint int16_t, ftInteger/ftAutoInc
  // int32_t, ftLargeint int64_t, ftBoolean uint16_t (0 or 1), ftFloat,
  // ftCurrency, ftDate and ftDateTime double. Returns whether the field holds
  // a value; with Dst nullptr only that test is made.
  bool GetFieldData(const TDbfFieldDef& fieldDef, TFieldType fieldType, const uint8_t* src, void* dst) const;
  bool GetFieldDataByNo(int fieldNo, TFieldType fieldType, const uint8_t* src, void* dst) const;
  // Src nullptr empties the field. Raises EDbfError "Value is too long: ..."
  // when a number does not fit the field instead of cutting its digits.
  void SetFieldData(int fieldNo, TFieldType fieldType, const void* src, uint8_t* dst) const;
  void InitRecord(uint8_t* buffer) const;

  TDbfFieldDefs& FieldDefs() { return fieldDefs_; }
  const TDbfFieldDefs& FieldDefs() const { return fieldDefs_; }
  TDbtFile* MemoFile() { return memoFile_.get(); }
  TTableVersion TableVersion() const { return tableVersion_; }
  void SetTableVersion(TTableVersion version) { tableVersion_ = version; }
  TDateTimeHandling DateTimeHandling() const { return dateTimeHandling_; }
  void SetDateTimeHandling(TDateTimeHandling value) { dateTimeHandling_ = value; }
  bool DateTimeAsText() const { return dateTimeAsText_; }
  void SetDateTimeAsText(bool value) { dateTimeAsText_ = value; }
  void SetOnIndexMissing(TIndexMissingEvent handler) { onIndexMissing_ = std::move(handler); }
  // Handed to the index files this table opens (a locale they cannot use).
  void SetOnLocaleError(TDbfLocaleErrorEvent handler) { onLocaleError_ = std::move(handler); }

  // The open index files, which the table owns; the production index (the
  // MDX file of the table's name, opened with the table when header byte 28
  // links it) is among them. IndexNames: each name with its file (MDX tag
  // names). An index file that refuses to stay open (its locale) is dropped.
  TIndexFile* ProductionIndex() const { return productionIndex_; }
  const std::vector<std::unique_ptr<TIndexFile>>& IndexFiles() const { return indexFiles_; }
  const std::vector<std::pair<std::string, TIndexFile*>>& IndexNames() const { return indexNames_; }
  uint8_t* BeforeEditBuffer() { return beforeEditBuffer_.data(); }
  bool HasLockField() const { return hasLockField_; }
  bool HasAutoInc() const { return hasAutoInc_; }
  int32_t LockFieldOffset() const { return lockFieldOffset_; }
  int32_t LockFieldSize() const { return lockFieldSize_; }
  int32_t LockUserLen() const { return lockUserLen_; }

  // ---- records changed beside other processes (DbfRecordLocks.cpp) ----
  // Appends the record in Buffer (deletion flag first) and returns its
  // number. The lock stamp and autoincrement values go into Buffer before
  // any index key is built. An append that fails (a key violation in any
  // index, a write the file system refuses) leaves the table, every index
  // and the autoincrement values as they were.
  int32_t Insert(uint8_t* buffer);
  // Locks record RecNo without waiting and loads its bytes into Buffer.
  // Raises EDbfError "Record locked." when another opener holds it, leaving
  // Buffer untouched.
  void LockRecord(int32_t recNo, uint8_t* buffer);
  // Updates every index, writes Buffer as record RecNo and releases its lock.
  // A key violation or a failed write leaves the indexes and the record as
  // they were, and the lock held.
  void UnlockRecord(int32_t recNo, const uint8_t* buffer);
  // UnlockRecord of the record with its deletion flag set in Buffer; once it
  // is written its keys leave the primary tags. All or nothing as
  // UnlockRecord.
  void DeleteLockedRecord(int32_t recNo, uint8_t* buffer);
  void ApplyAutoIncToBuffer(uint8_t* buffer);
  void WriteLockInfo(uint8_t* buffer);

  // ---- changes cut short (DbfUnfinishedChanges.cpp) ----
  // Whether a slot's first byte is a record's deletion flag, ' ' or '*'. A
  // slot with any other is no record: nobody posted it (an append that never
  // wrote it, passed by a later append) or it is damaged. It is not shown
  // and carries no keys.
  static bool IsRecord(uint8_t firstByte) { return firstByte == ' ' || firstByte == '*'; }
  // A reader met an index entry for record RecNo that the record does not
  // hold, or a slot there that is no record: unless another opener is
  // changing that record at the moment (its change shows once it is done),
  // the next writable open writes the indexes anew from the table. Nothing
  // in a read-only open; never raises (the reader goes on).
  void ReportIndexDamage(int32_t recNo);
  // Releasing the lock of a record whose change this object counts ends the
  // change (see BeginChange).
  bool UnlockPage(int32_t pageNo) override;

  // ---- index files (DbfFileIndexes.cpp) ----
  // Finds, opens or (CreateIndex) builds the index IndexName: a tag of the
  // production index when it has no extension, an NDX file otherwise.
  void OpenIndex(const std::string& indexName, const std::string& expression, bool createIndex,
                 TIndexOptions options);
  void RegenerateIndex(TIndexFile* indexFile, const std::string& tagName);
  // The index file registered under Name (ASCII case ignored), or nullptr.
  TIndexFile* GetIndexByName(const std::string& name) const;

 private:
  TIndexFile* AddIndexFile(std::unique_ptr<TIndexFile> file);
  // Adds the record's keys to every index; a failure leaves those added.
  void InsertKeys(int32_t recNo, const uint8_t* buffer);
  // Puts the index pages the last key change left in memory into the files,
  // so that they reach the system before the record that needs them.
  void FlushIndexes();
  // One post's index changes, in steps (see TIndexFile::BeginChange); a
  // failed post puts every index file back (false when a file could not be
  // put back whole).
  void BeginIndexChange();
  void EndIndexChange();
  bool UndoIndexStep();
  bool UndoIndexChange();
  // Runs Change (key changes outside a post: the repairs) as one such
  // change: whatever of it the file system refuses is put back whole, and
  // nothing of it is left in memory for the close to write.
  void ChangeIndexesWhole(const std::function<void()>& change);
  // The record is written: its key changes and notes are kept.
  void PostedRecord();
  // How far a post came.
  struct TPostProgress {
    bool recordTried = false;
    bool recordWritten = false;
  };
  void PostLockedRecord(int32_t recNo, const uint8_t* buffer, bool deleting);
  void TakeBackPost(int32_t recNo, const uint8_t* stored, const TPostProgress& progress);

 private:
  void DetectTableVersion();
  void RepairOpenedHeader(bool dropLink);
  // Pages past the header's record count at the end of the file whose first
  // byte is 0 or 1A: room an exclusive writer reserved ahead of its appends
  // and left when it ended without closing (its first page starts with the
  // end-of-file byte the last close left, until a record is stored there).
  // A record's first byte is its deletion flag, ' ' or '*', never 0 nor 1A.
  // Only the last kMaxReservedTail bytes are looked at.
  int32_t ReservedTailPages();
  // Whether a page's first byte may be written by a record: anything but
  // the 0 of reserved room and the end-of-file byte 1A. (Only ' ' and '*'
  // make it a record, see IsRecord; a page with another byte past the count
  // is kept, not taken for room.)
  static bool IsRecordFlag(uint8_t firstByte);
  // Writes the end-of-file byte after the last record when reserved appends
  // left it out.
  void WriteOwedEndOfFile();
  // Where the end-of-file byte goes: after the last record, or in shared
  // use, while the header counts a place that an append in progress has not
  // written yet, nowhere (0): the byte would land on that record, in its
  // deletion flag, if the record were written first.
  int32_t EndOfFilePage();
  void WriteEndOfFile(int32_t page);
  // The header with its new count, as an append writes it; in shared use
  // with the end-of-file byte at Place, where the append's record goes (and
  // overwrites it) or, after an append taken back, right after the records.
  void WriteCountedHeader(int32_t place);
  void AbandonAppend(int32_t recNo, const uint8_t* buffer, bool drewAutoInc, bool touchedKeys);
  // Autoincrement values: the next one of a field (in shared access as the
  // file holds it), and its update in the field, the header and the file.
  bool AutoIncInHeader(const TDbfFieldDef& def) const;
  int32_t NextAutoIncOf(const TDbfFieldDef& def);
  void StoreNextAutoInc(TDbfFieldDef& def, int32_t next);
  // Gives back the values Buffer drew where no append drew after it.
  // REQUIRES: the header lock (shared access).
  void ReturnAutoIncValues(const uint8_t* buffer);

  // Appends that never finished. An append counts its place in the header,
  // adds its keys, then writes its record: a process that ends in between
  // leaves keys for a record the table does not hold. Walks and searches
  // pass over them (their record number lies past the records), but the
  // next append to take the place would give them a record that does not
  // hold their keys, so they go first. A process that ends in the middle of
  // the index writes of such an append may also leave entries reachable
  // twice (see TIndexFile::Flush): the tags are written anew from their own
  // entries, each once, without those of the unfinished appends. Such a
  // place is one the header counts past the records the file holds and
  // whose record lock no opener holds, or one in the zero room an exclusive
  // writer left.
  // The append that took place RecNo (past the records counted) never
  // finished: no other opener holds the place's lock, and the file holds no
  // record there when this object holds it. (An append holds the lock from
  // choosing the place until its record is written, so a record that was
  // written since the caller counted the records shows once the lock is
  // had.) With exclusive access, or where this object holds the place for
  // an append of its own not yet keyed, every such place counts.
  bool AppendNeverFinished(int32_t recNo);
  bool HasUnfinishedAppends(int32_t records);
  // REQUIRES: the header lock (shared access), the header read afresh;
  // Taken (0: none) is a place this object has locked for its own append.
  // Makes every open index whole without the keys of unfinished appends past
  // Records and returns the count the header may hold now: Records, Taken,
  // or the highest place an append still in progress holds.
  int32_t SettleUnfinishedAppends(int32_t records, int32_t taken);
  void RemoveUnfinishedKeys(TIndexFile& file, int32_t records);
  // An index file opened after the table, when the open found unfinished
  // appends or settled changes cut short: it is made whole too.
  void SettleUnfinishedKeysOf(TIndexFile& file);

  // Changes of records that may be cut short. Header byte 14 (the dBase IV
  // flag of a transaction left unfinished) counts the changes under way, and
  // each holds the lock of byte 2^32 + its record number while it counts:
  // an edit or delete from its first index change, and in shared use an
  // append from before its place is counted, until the record's lock goes.
  // A process that ends in between leaves its count but not its lock, so a
  // count above the locks other openers hold tells of a change cut short:
  // index entries the record does not hold, a record without its entry, a
  // slot nobody posted within the records. 255 asks for the repair whatever
  // the count (a reader found such damage); it stays until the repair.
  // Exclusive appends need no count: their room at the file's end, or their
  // count past the records, tells of them (see above).
  void BeginChange(int32_t recNo);
  void EndChange();
  bool CountsChanges() const;
  uint8_t ReadChangeCount();
  void WriteChangeCount(uint8_t count);
  // Another opener counts a change of RecNo now; of any record.
  bool ChangeUnderWay(int32_t recNo);
  bool ChangesUnderWay();
  // Header byte 14 becomes 255 (see above).
  void MarkForRepair();
  // A post or append whose index changes could not all be put back: the
  // count asks for the repair, and the change ends without taking its count
  // back, so that where even that write is refused the count it left still
  // tells of it. Never raises.
  void LeaveChangeForRepair();
  // REQUIRES: the header lock (shared access), the header read afresh.
  // After changes cut short, when no other opener is changing a record:
  // every open index written anew from the table's records 1 to Records,
  // and each slot among them that is no record marked deleted (its flag
  // byte alone), with no key naming it. The count goes back to 0 in the
  // header buffer (the caller writes the header).
  void SettleUnfinishedChanges(int32_t records);
  void RewriteFromTable(TIndexFile& file, int32_t records);
  // Visit(n, bytes) for each slot 1 to Count the file holds, read in pieces.
  void VisitRecords(int32_t count, const std::function<void(int32_t recNo, const uint8_t* record)>& visit);
  void OpenMemoFile();
  // Lets the memo file learn the first block of every value the records
  // name (deleted records included), so that it never appends below them.
  void ConnectMemoFile();
  void VisitMemoBlocks(const std::function<void(int64_t)>& visit);
  // Today's date into header bytes 1 to 3.
  void StampHeaderDate();
  // Writes RecNo, the last record, with the end-of-file byte after it, in
  // one write. With reserved appends the byte waits for the close, so that
  // the room after the records stays zero (see ReservedTailPages).
  void WriteLastRecord(int32_t recNo, const uint8_t* buffer);
  // Opens the production index the header links; true when the link is to
  // be dropped (its file is missing and the handler agrees).
  bool CheckProductionIndex();
  void OpenProductionIndex(const std::string& indexName);
  void CloseIndexFiles();
  void ReadFieldProperties(int32_t position);
  void CheckFieldFitsRecord(const TDbfFieldDef& def, int32_t declaredSize) const;
  void WriteDescriptor(const TDbfFieldDef& def, int index, int descriptorSize);

  std::unique_ptr<TDbtFile> memoFile_;
  TDbfFieldDefs fieldDefs_;
  TTableVersion tableVersion_ = tvDBase4;
  std::vector<uint8_t> beforeEditBuffer_;
  std::vector<uint8_t> appendBuffer_;  // a record and the end-of-file byte
  int32_t lockFieldOffset_ = 0;
  int32_t lockFieldSize_ = 0;
  int32_t lockUserLen_ = 0;
  bool openRefused_ = false;
  bool endOfFileOwed_ = false;
  bool unfinishedAppendsFound_ = false;  // by the open; their keys are gone
  bool unfinishedChangesSettled_ = false;  // by the open: later index files too
  bool damageReported_ = false;
  int32_t changeRecNo_ = 0;  // the record whose change this object counts
  bool hasLockField_ = false;
  bool hasAutoInc_ = false;
  bool isOpen_ = false;
  bool dateTimeAsText_ = false;
  TDateTimeHandling dateTimeHandling_ = dtBDETimeStamp;
  TIndexMissingEvent onIndexMissing_;
  TDbfLocaleErrorEvent onLocaleError_;
  std::vector<std::unique_ptr<TIndexFile>> indexFiles_;
  std::vector<std::pair<std::string, TIndexFile*>> indexNames_;
  TIndexFile* productionIndex_ = nullptr;
  // Today's date for the header (year - 1900, month, day) as of StampSecond.
  std::time_t stampSecond_ = -1;
  uint8_t stamp_[3] = {};
};

// Record-codec conversions, shared with the expression engine.
uint32_t SwapInt(uint32_t value);
uint64_t SwapInt64(uint64_t value);
// Count characters read as an integer (leading spaces, sign, decimal digits or
// '$'/'x' hexadecimal); anything else gives Default.
int32_t TextToInt(const char* chars, int count, int32_t defaultValue);
int64_t TextToInt64(const char* chars, int count, int64_t defaultValue);
// Count characters with '.' as decimal point whatever the locale; 0 when unreadable.
double TextToDouble(const char* chars, int count);
// Value in fixed point with Decimals digits, right-aligned in Size bytes of
// Dest (filled with spaces). Returns false, writing nothing, when it does not fit.
bool DoubleToText(int size, int decimals, char* dest, double value);
// Two-digit Year into the 50-year window around the current year.
void ExpandCentury(int& year);

}  // namespace orisonary
