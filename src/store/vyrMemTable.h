// TvyrCustomMemTable: a data set whose records live in a record store
// (TvyrCommon) in memory. The table sees the store's records through its
// current index (the row-order index unless another is chosen); its cursor
// is a position in that index, -1 before the first record and Count() after
// the last. Which records are visible is decided by one routine,
// AcceptRecord; navigation and counting ask it about every record they pass.
//
// Record buffers are records of the store's layout. A buffer fetched from the
// store carries the stored record's RecordID and UniqueRecordID and, in the
// table's bookmark slot, both ids and the bookmark flag; its RecordNo is the
// cursor position it came from. Bookmarks are 12 bytes: RecordID,
// UniqueRecordID and the store's table id (int32 each, host order).
//
// TvyrMemTable is the component the application uses; it adds nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/DataSet.h"
#include "store/vyrMemCommon.h"
#include "store/vyrMemErrors.h"
#include "store/vyrMemIndexes.h"

namespace orisonary {

class TStream;
class TvyrCustomStreamFormat;
class TvyrCustomMemTable;

// Compression events: the blob stream's (OnCompressBlobStream,
// OnDecompressBlobStream) and a stream format's (OnCompress, OnDeCompress).
// A compressor reads From whole and writes its form into To.
using TvyrOnCompress = std::function<void(TvyrCustomMemTable& dataSet, TStream& unCompressed, TStream& compressed)>;
using TvyrOnDeCompress =
    std::function<void(TvyrCustomMemTable& dataSet, TStream& compressed, TStream& deCompressed)>;

// What a save or load event is given with its stream.
enum TvyrMemTableStorageType { mtstDataSet, mtstStream, mtstBinaryStream, mtstFile, mtstBinaryFile };
// The operation a table is in the middle of.
enum TvyrMemTableOperation { mtoIdle, mtoSaving, mtoLoading };

enum TvyrProgressCode { mtpcLoad, mtpcSave, mtpcEmpty, mtpcSearch, mtpcCopy, mtpcUpdate, mtpcSort };
using TvyrProgressCodes = unsigned;  // bit (1 << code) per code

class TvyrCustomMemTable : public TDataSet {
 public:
  TvyrCustomMemTable();
  ~TvyrCustomMemTable() override;

  TvyrCommon& Store() const { return *store_; }
  TvyrIndexes& Indexes() { return *indexes_; }
  TvyrIndex* CurrentIndex() const { return current_index_; }
  int AttachIndex() const { return attach_index_; }
  void SetAttachIndex(int value) { attach_index_ = value; }

  // Builds field objects and indexes from FieldDefs; leaves the table closed.
  void CreateTable();
  // Deletes every record of the store.
  void EmptyTable();
  // Closes every table of the store when one is open and destroys the field
  // objects, so that a loader can define the table anew.
  void ResetFields();

  // ---- properties (defaults as the component publishes them) ----
  bool ReadOnly = false;
  bool RecalcOnFetch = true;
  bool RecalcOnIndex = false;
  bool AutoReposition = false;
  bool AttachedAutoRefresh = true;
  std::string Version() const { return "3.14"; }
  TvyrPerformance Performance() const { return store_->Performance(); }
  void SetPerformance(TvyrPerformance value) { store_->SetPerformance(value); }
  bool EnableVersioning() const { return store_->EnableVersioning(); }
  void SetEnableVersioning(bool value) { store_->SetEnableVersioning(value); }
  TvyrVersioningMode VersioningMode() const { return store_->VersioningMode(); }
  void SetVersioningMode(TvyrVersioningMode value) { store_->SetVersioningMode(value); }
  int32_t AutoIncMinValue() const { return store_->AutoIncMinValue(); }
  void SetAutoIncMinValue(int32_t value) { store_->SetAutoIncMinValue(value); }
  // Update statuses (bit 1 << status) that acceptance shows; empty: all but deleted.
  unsigned UpdateStatusFilter() const { return update_status_filter_; }
  void SetUpdateStatusFilter(unsigned value) { update_status_filter_ = value; }
  TvyrProgressCodes ProgressFlags = (1u << mtpcLoad) | (1u << mtpcSave) | (1u << mtpcCopy);

  // ---- events ----
  std::function<void(TvyrCustomMemTable&, int percent, TvyrProgressCode code)> OnProgress;
  // Layout of an out-of-line, non-blob field: may change its flag bits.
  std::function<void(TvyrCustomMemTable&, TField&, uint8_t& flags)> OnSetupField;
  // Compressed fields (flag bit 1): Out receives the bytes to store / to read.
  std::function<void(TvyrCustomMemTable&, TField&, const uint8_t* data, size_t size, std::vector<uint8_t>& out)>
      OnCompressField, OnDecompressField;

  // ---- record access ----
  // The record that field reads and writes address in the current state.
  TvyrRecord* GetActiveRecord();
  bool GetFieldData(const TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  // Writes a variant into Field's slot of Record (any record of the layout).
  void SetFieldValue(TvyrRecord* record, TField* field, const Variant& value);
  TUpdateStatus UpdateStatus() override;

  // ---- acceptance ----
  // True when Record is visible; ForceFilter applies OnFilterRecord even when
  // Filtered is off.
  bool AcceptRecord(TvyrRecord* record, bool forceFilter);
  // False when every record of the current index is visible without asking.
  bool IsFiltered();
  void SetFiltered(bool value) override;

  // ---- navigation ----
  int GetRecordCount() override;
  int GetRecNo() override;
  // Goes to the record at 1-based position Value of the current index, the
  // position GetRecNo reports; nothing when that record is hidden.
  void SetRecNo(int value) override;
  bool IsSequenced() override { return !Filtered(); }
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& b1, const TBookmark& b2) override;

  void LockStore();
  void UnlockStore();
  void Progress(int percent, TvyrProgressCode code);

  // ---- blob streams, stream formats and files (vyrBlobStream.cpp, vyrMemFiles.cpp) ----
  // A TvyrBlobStream over Field's value in the record the table serves.
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  TvyrOnCompress OnCompressBlobStream;
  TvyrOnDeCompress OnDecompressBlobStream;

  // The only entry points into a format. A null format raises "No format specified.".
  virtual void SaveToStreamWithFormat(TStream& stream, TvyrCustomStreamFormat* format);
  virtual void LoadFromStreamWithFormat(TStream& stream, TvyrCustomStreamFormat* format);
  // A save replaces the file through a temporary file and a rename, so a
  // failure leaves the old file as it was. A file whose load failed is never
  // saved over (EMemTableError) until a load of it succeeds.
  void SaveToFileWithFormat(const std::string& fileName, TvyrCustomStreamFormat* format);
  void LoadFromFileWithFormat(const std::string& fileName, TvyrCustomStreamFormat* format);
  // The same with a binary stream format of default settings.
  void SaveToStream(TStream& stream);
  void LoadFromStream(TStream& stream);
  void SaveToFile(const std::string& fileName);
  void LoadFromFile(const std::string& fileName);

  // Closing a persistent table saves it first (SavePersistent); opening one
  // loads its file (LoadPersistent, from DoAfterOpen).
  void SetActive(bool value) override;
  bool Persistent = false;
  std::string PersistentFile;
  bool PersistentBackup = false;
  std::string PersistentBackupExt;  // with its dot
  TvyrCustomStreamFormat* PersistentFormat = nullptr;

  // Record limits of stream loads and saves; 0 or less: none.
  int LoadLimit = -1;
  int SaveLimit = -1;
  bool LoadedCompletely() const { return loaded_completely_; }
  bool SavedCompletely() const { return saved_completely_; }

  std::function<void(TvyrCustomMemTable&, TvyrMemTableStorageType, TStream*)> OnSave, OnLoad;
  std::function<void(TvyrCustomMemTable&, bool& accept)> OnSaveRecord, OnLoadRecord;
  std::function<void(TvyrCustomMemTable&, int fieldIndex, TField&)> OnSaveField, OnLoadField;

  // What stream formats use of the table between their before- and after-steps.
  TvyrMemTableOperation CurrentOperation() const { return operation_; }
  void SetCurrentOperation(TvyrMemTableOperation value) { operation_ = value; }
  // Field reads and writes address Record (nullptr: the record of the state).
  void ServeRecord(TvyrRecord* record) { override_record_ = record; }
  // Suspends the read-only checks and automatic AutoInc numbering.
  void SuspendLoadChecks(bool value) { ignore_read_only_ = value; loading_ = value; }
  bool LoadChecksSuspended() const { return ignore_read_only_; }
  void SetLoadedCompletely(bool value) { loaded_completely_ = value; }
  void SetSavedCompletely(bool value) { saved_completely_ = value; }
  // Clears and computes the calculated fields of Record.
  void CalculateFields(TvyrRecord* record);
  TDataSetState EnterTempState(TDataSetState value) { return SetTempState(value); }
  void LeaveTempState(TDataSetState value) { RestoreState(value); }
  void ClearRecordBuffers() { ClearBuffers(); }
  void LookupAutoIncField() { FindAutoIncField(); }
  // Adds a persistent field component made from a definition read from a stream.
  TField& AddStoredField(std::unique_ptr<TField> field);
  friend class TvyrBlobStream;  // sends the field-change event of a stored value

  // Used by the store for every table sharing it.
  void EmptyTableView();
  void ReflectChange(TvyrIndexOperation operation, int position, TvyrRecord* newRecord, TvyrRecord* oldRecord);

 protected:
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void ClearCalcFields(TRecordBuffer buffer) override;

  void GetBookmarkData(TRecordBuffer buffer, TBookmark& data) override;
  void SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;

  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() override { return open_; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override { MoveBeforeFirst(); }
  void InternalLast() override { MoveAfterLast(); }
  bool FindRecord(bool restart, bool goForward) override;

  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalDelete() override;
  void InternalPost() override;
  void InternalCancel() override;
  bool GetCanModify() override { return !ReadOnly; }

  void DoAfterOpen() override;
  void SavePersistent();
  void LoadPersistent();
  void DoBeforeClose() override;
  void DoBeforeInsert() override;
  void DoOnNewRecord() override;
  void DoBeforePost() override;
  void DoAfterPost() override;
  void DoAfterDelete() override;
  void DataEvent(TDataEvent event, const void* info) override;

  virtual void MoveBeforeFirst() { cursor_ = -1; }
  virtual void MoveAfterLast() { cursor_ = current_index_->Count(); }
  virtual bool MoveToNextAccepted(bool useFilter);
  virtual bool MoveToPriorAccepted(bool useFilter);

 private:
  static TvyrRecord* AsRecord(TRecordBuffer buffer) { return reinterpret_cast<TvyrRecord*>(buffer); }
  TvyrRecord* ActiveRecordUnlocked();
  TvyrRecord* OldValueRecord(TvyrRecord* buffer);
  // Stored record a buffer shows, by the ids in the table's bookmark slot.
  TvyrRecord* StoredForBuffer(TvyrRecord* buffer);
  void ReadSlotValue(const TField* field, TvyrRecord* record, const uint8_t* slot, void* buffer);
  void StoreOutOfLineValue(TField* field, uint8_t* slot, const void* buffer, size_t size);
  void FindAutoIncField();
  void RebuildFieldDefsFromFields();
  void MoveCursorToStored(TvyrRecord* stored, int hint);
  int64_t InlineWidth(const TField* field) const;

  std::unique_ptr<TvyrCommon> store_;
  std::unique_ptr<TvyrIndexes> indexes_;
  TvyrIndex* current_index_ = nullptr;
  int attach_index_ = 0;
  bool open_ = false;
  int cursor_ = -1;
  int posted_position_ = -1;
  int insert_position_ = -1;
  bool before_close_done_ = false;
  bool after_open_running_ = false;
  TvyrRecord* filter_record_ = nullptr;
  TvyrRecord* override_record_ = nullptr;
  unsigned update_status_filter_ = 0;
  TField* autoinc_field_ = nullptr;
  bool ignore_read_only_ = false;
  bool loading_ = false;
  TvyrMemTableOperation operation_ = mtoIdle;
  bool loaded_completely_ = false;
  bool saved_completely_ = false;
  bool persistent_saved_ = false;
  // The file a load failed on, and which therefore must not be saved over.
  std::string load_failed_file_;
};

class TvyrMemTable : public TvyrCustomMemTable {};

}  // namespace orisonary
