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
// As a component the table stores Active, DesignActivation, StoreDataOnForm,
// Version, FormFormat (by the format's name, resolved through the table's
// owner) and, with StoreDataOnForm, its records as the binary property
// "Data", written through FormFormat. Its field definitions are the
// program's own and are not stored. A stored "Data" is loaded when the
// table next opens. References to formats, the delta handler, the master
// source and the table attached to are cleared when those components go.
//
// TvyrMemTable is the component the application uses; it adds nothing.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/DataSet.h"
#include "platform/DataSource.h"
#include "platform/Streams.h"
#include "store/vyrFilterExpr.h"
#include "store/vyrMemCommon.h"
#include "store/vyrMemCompare.h"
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
// Compresses several values at once: unCompressed[i] into compressed[i].
using TvyrOnCompressMany = std::function<void(TvyrCustomMemTable& dataSet, std::span<TStream* const> unCompressed,
                                              std::span<TStream* const> compressed)>;

// What a save or load event is given with its stream.
enum TvyrMemTableStorageType { mtstDataSet, mtstStream, mtstBinaryStream, mtstFile, mtstBinaryFile };
// The operation a table is in the middle of.
enum TvyrMemTableOperation { mtoIdle, mtoSaving, mtoLoading };

enum TvyrProgressCode { mtpcLoad, mtpcSave, mtpcEmpty, mtpcSearch, mtpcCopy, mtpcUpdate, mtpcSort };
using TvyrProgressCodes = unsigned;  // bit (1 << code) per code

class TvyrCustomDeltaHandler;
class TvyrDeferredBlobs;

// Options of CreateTableAs and LoadFromDataSet (bit set).
enum TvyrCopyFlag : unsigned {
  mtcfStructure = 1,         // copy the field definitions (and fields) first
  mtcfOnlySourceFields = 2,  // keep only definitions the source has a field for
  mtcfProperties = 4,        // copy display and validation properties
  mtcfLookupFields = 8,      // recreate the source's lookup fields
  mtcfCalcFields = 16,       // recreate the source's calculated fields
  mtcfAppend = 32,           // keep the table's records, append the copies
  mtcfFieldIndex = 64,       // created fields take the source field's position
};
using TvyrCopyFlags = unsigned;

// Flags of UpdateToDataSet (bit set).
enum TvyrUpdateFlag : unsigned { mtudEditExisting = 1, mtudAppendMissing = 2 };
using TvyrUpdateFlags = unsigned;

class TvyrCustomMemTable : public TDataSet {
 public:
  TvyrCustomMemTable();
  ~TvyrCustomMemTable() override;
  std::string ClassName() const override { return "TvyrCustomMemTable"; }

  // ---- component ----
  // False: an Active value read with the stored properties does not open
  // the table.
  bool DesignActivation = true;
  // Stores the records with the component (the "Data" property).
  bool StoreDataOnForm = false;
  void DefineProperties(TFiler& filer) override;
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;
  // A stored "Data" value read and not yet loaded (loaded and dropped by the next open).
  bool HasFormData() const { return form_data_ != nullptr; }
  // Format references kept for the program; cleared when the format goes.
  TComponentReference<TvyrCustomStreamFormat> DefaultFormat{this};
  TComponentReference<TvyrCustomStreamFormat> CommaTextFormat{this};
  TComponentReference<TvyrCustomStreamFormat> AllDataFormat{this};
  // The format of the stored "Data" property.
  TComponentReference<TvyrCustomStreamFormat> FormFormat{this};

  // Off (0 or less) ends block reading where the table's cursor stands;
  // on, the window fills with the next records at once.
  void SetBlockReadSize(int value) override;

  // The record store; shared with the tables attached to this one, or with
  // the table this one is attached to.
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
  // Always "3.14"; a written value (from a stored component) is kept and
  // not used.
  std::string Version() const { return "3.14"; }
  void SetVersion(const std::string& value) { written_version_ = value; }
  // The store's locale of string comparisons (shared with attached tables):
  // LocaleID = (SortID << 16) | (SubLanguageID << 10) | LanguageID.
  uint32_t LanguageID() const { return store_->LanguageID(); }
  void SetLanguageID(uint32_t value) { store_->SetLanguageID(value); }
  uint32_t SubLanguageID() const { return store_->SubLanguageID(); }
  void SetSubLanguageID(uint32_t value) { store_->SetSubLanguageID(value); }
  uint32_t SortID() const { return store_->SortID(); }
  void SetSortID(uint32_t value) { store_->SetSortID(value); }
  uint32_t LocaleID() const { return store_->LocaleID(); }
  void SetLocaleID(uint32_t value) { store_->SetLocaleID(value); }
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
  void SetUpdateStatusFilter(unsigned value) {
    update_status_filter_ = value;
    ViewChanged();
  }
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
  // A copy of the record being edited or inserted as a post now would store
  // it: the buffer's values, with the edits the data-aware controls hold
  // and have not yet written into it (WritePendingValues), which stay
  // theirs. The buffer, the stored record, Modified and the controls are
  // left as they are. The copy owns every value it holds, those the buffer
  // shows from its stored record too; the caller frees it through the
  // store (FreeRecord with its values). REQUIRES: edit or insert state.
  // Raises what a control raises writing its edit; no copy is then left.
  TvyrRecord* CopyPendingRecord();
  // The stored record a post of the record being edited replaces; null
  // while inserting, in browse state, or when it is gone.
  TvyrRecord* PendingRecordStored();

  // ---- acceptance (vyrMemAccept.cpp) ----
  // True when Record is visible. The checks, in order: update status, range,
  // master/detail, OnFilterRecord, filter expression; the first refusal ends
  // them. ForceFilter runs the last two even when Filtered is off.
  // ShowDeleted lets a deleted record pass the update-status check when the
  // update-status filter is empty (a save of changes writes deletions).
  bool AcceptRecord(TvyrRecord* record, bool forceFilter, bool showDeleted = false);
  // The same for a table known to be filtered (IsFiltered), or with
  // ForceFilter: the checks without asking IsFiltered first.
  bool TestRecord(TvyrRecord* record, bool forceFilter, bool showDeleted = false);
  // False when every record of the current index is visible without asking.
  bool IsFiltered();
  void SetFiltered(bool value) override;
  void SetFilterText(const std::string& value) override;

  // Range over the current index's fields: a record is shown when each key
  // field lies between its start and end value (ascending, whatever the
  // index's direction); a missing or Null bound does not restrict its field.
  void SetRange(const std::vector<Variant>& startValues, const std::vector<Variant>& endValues);
  void CancelRange();
  bool RangeActive() const { return range_active_; }
  // The switch alone (stream formats save with the range suspended).
  void SetRangeActive(bool value) {
    range_active_ = value;
    ViewChanged();
  }
  bool RecordInRange(TvyrRecord* record);

  // Master/detail restriction, kept up to date by the master link: while
  // MasterDetail is on and a master key is set, a record is shown when the
  // first MasterFieldCount fields of the detail field list (the current
  // index's when it is empty) equal the master key record's.
  bool MasterDetail = true;
  TvyrFieldList& DetailFieldList() { return detail_field_list_; }
  // Key: a record of the store's layout, owned by the table from now on
  // (nullptr: no restriction). REQUIRES: FieldCount >= 0.
  void SetMasterKey(TvyrRecord* key, int fieldCount);
  bool MasterRestricted();
  bool RecordMatchesMaster(TvyrRecord* record);

  // The filter expression of Filter (vyrMemFilter.cpp): built when the text
  // is set on an open table and when the table opens. Parse errors are the
  // parser's; evaluation errors raise EMemTableFilterError.
  void BuildFilterExpression(const std::string& text, TFilterOptions options);
  void FreeFilterExpression();
  bool HasFilterExpression() const { return filter_expression_ != nullptr; }
  bool FilterExpressionAccepts(TvyrRecord* record);

  // ---- comparison and field lists (vyrMemCompare.cpp) ----
  TvyrOnCompareFields OnCompareFields;
  // Fills List from a field-list text over the table's fields. Raises the
  // field-not-found error and "Can't index on field %s".
  void ParseFieldList(TvyrFieldList& list, const std::string& fieldNames);
  // The same over another data set's fields; returns true when a calculated
  // field is among them.
  static bool ParseFieldListOf(const TDataSet& dataSet, TvyrFieldList& list, const std::string& fieldNames);
  // Sets Options on the fields of List named in FieldNames, clears them on the others.
  void SetFieldListOptions(TvyrFieldList& list, TvyrMemTableCompareOptions options, const std::string& fieldNames);
  // True when IndexList starts with SearchList's fields, in order.
  static bool IsFieldListPrefix(const TvyrFieldList& indexList, const TvyrFieldList& searchList);
  // True when Field is one of the current index's fields.
  bool GetIsIndexField(const TField* field) const;

  // ---- indexes (vyrMemIndexChoice.cpp) ----
  // Off: inserts and edits leave the indexes unordered (deletes still reach
  // them); a load or SyncIndexesWithDefs rebuilds them.
  bool EnableIndexes = true;
  // A key search with no suitable index adds "__MT__AUTO_<fields>".
  bool AutoAddIndexes = false;
  std::function<void(TvyrCustomMemTable&, TvyrIndex&, bool& accept)> OnFilterIndex;
  // Stored with the component; the table does not use them.
  std::string SortFields;
  TvyrMemTableCompareOptions SortOptions = 0;
  TvyrIndex* SortIndex() const { return sort_index_; }
  const TvyrFieldList& CurrentIndexFieldList() const { return current_index_->FieldList(); }
  const std::string& IndexName() const { return index_name_; }
  // Open table: makes the index of that name current (empty: row order;
  // unknown: nothing). Closed table: applied at the next open.
  void SetIndexName(const std::string& value);
  const std::string& IndexFieldNames() const { return index_field_names_; }
  void SetIndexFieldNames(const std::string& value);
  void AddIndex(const std::string& name, const std::string& fields, TIndexOptions options);
  void DeleteIndex(const std::string& name);
  // Frees indexes whose definition is gone, creates the missing ones and
  // rebuilds every index that is not ordered.
  void SyncIndexesWithDefs();
  // nullptr stands for the row-order index.
  void SwitchToIndex(TvyrIndex* index);
  // Sorts the table by a field-list text through the sort index (empty or
  // blank text: row order). Nothing on a closed table.
  void SortByFields(const std::string& fieldNames, TvyrMemTableCompareOptions options);
  // Rebuilds the current index when it is not ordered (non-maintained, or
  // changed while EnableIndexes was off), so that a walk over it meets every
  // record. Savers call it before walking.
  void RefreshCurrentIndex();

  // Used by the indexes.
  void ForgetIndex(TvyrIndex* index);
  void IndexRebuilt(TvyrIndex* index);
  // Computes Record's calculated fields (RecalcOnIndex).
  void RecalcRecord(TvyrRecord* record);
  TvyrRecord* OverrideRecord() const { return override_record_; }
  void SetOverrideRecord(TvyrRecord* record) { override_record_ = record; }

  // ---- navigation ----
  int GetRecordCount() override;
  // The record at the cursor when it is shown (the usual case: one test),
  // else the first shown record of the current index.
  bool HasRecords() override;
  int GetRecNo() override;
  // Goes to the record at 1-based position Value of the current index, the
  // position GetRecNo reports; nothing when that record is hidden.
  void SetRecNo(int value) override;
  bool IsSequenced() override { return !Filtered(); }

  // ---- the view (vyrMemView.cpp) ----
  // The positions in the current index of the records shown are listed
  // once per ViewVersion, on the first question (one acceptance test per
  // record); a table that shows every record lists none. A record edited
  // in place (its position kept) is tested again alone when the view is
  // next asked, and changes the version only when it came or went.
  uint64_t ViewVersion() override;
  int ViewCount() override;
  int ViewRow() override;
  void ReadViewRow(int row, const std::function<void()>& read) override;
  TBookmark ViewBookmark(int row) override;
  int ViewRowOf(const TBookmark& bookmark) override;
  // Blob values are handed out as stored, compressed when the blob events
  // compress them, with OnDecompressBlobStream as their expansion: only
  // when that may run on several threads (ParallelBlobDecompression), or
  // when there is none.
  bool ViewBlobsHandedOut() override;
  TViewBlob ViewBlob(int row, const TField& field) override;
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
  // An empty blob value committed is stored as a present value with no
  // bytes instead of as null, as a compression handler whose form of an
  // empty value is not empty (LzhCompressBlob's) keeps it present. A table
  // that holds its values as they are but must keep an empty value apart
  // from a null one, as it did while it held them compressed, sets it. Read
  // on the table that owns the record store, as the compression events are.
  bool KeepEmptyBlobs = false;
  // Declares that OnCompressBlobStream may run on several threads at once
  // (it touches nothing but its two streams). A stream load then stores the
  // blob values it reads as they are and compresses them in batches across
  // the cores before it returns (TvyrDeferredBlobs); the handlers of the load
  // see the values as usual. Off: each value is compressed as it is stored.
  bool ParallelBlobCompression = false;
  // Optional, for the load of ParallelBlobCompression: compresses a group of
  // values in one call (LzhCompressBlobs), and must give for each value what
  // OnCompressBlobStream gives. The helper threads then hand it groups of
  // values; a group whose call raises is compressed again value by value
  // through OnCompressBlobStream, so only the failing values stay null. Like
  // OnCompressBlobStream, it may run on several threads at once.
  TvyrOnCompressMany OnCompressBlobStreams;
  // Declares that OnDecompressBlobStream may run on several threads at once
  // (it touches nothing but its two streams): the view then hands out blob
  // values to be expanded elsewhere (ViewBlob).
  bool ParallelBlobDecompression = false;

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
  TComponentReference<TvyrCustomStreamFormat> PersistentFormat{this};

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
  // Finds the AutoInc field without lowering the store's maximum: records
  // the table holds keep their numbers taken.
  void LookupAutoIncField() { FindAutoIncField(false); }
  // Definitions for DataSet's data and internally calculated field objects
  // (an ADT's and an array's children as their child definitions).
  static void DescribeFields(const TDataSet& dataSet, TFieldDefs& defs);
  // Adds a persistent field component made from a definition read from a stream.
  TField& AddStoredField(std::unique_ptr<TField> field);
  friend class TvyrBlobStream;  // sends the field-change event of a stored value
  // The values a load has stored but not yet compressed; null outside such a load.
  TvyrDeferredBlobs* DeferredBlobs() const { return deferred_blobs_; }
  friend class TvyrDeferredBlobs;

  // Used by the store for every table sharing it.
  void EmptyTableView();
  void ReflectChange(TvyrIndexOperation operation, int position, TvyrRecord* newRecord, TvyrRecord* oldRecord);

  // ---- attached tables (vyrMemAttach.cpp) ----
  // The table whose store this one shares, or nullptr. Attaching and
  // detaching close the table. A failed attach leaves the table where it
  // was: every check runs before anything changes.
  TvyrCustomMemTable* AttachedTo() const { return attached_to_; }
  void SetAttachedTo(TvyrCustomMemTable* value);
  bool Standalone() const { return store_->Standalone(); }
  void SetStandalone(bool value);
  int AttachMaxCount() const { return store_->AttachMaxCount(); }
  void SetAttachMaxCount(int value) { store_->SetAttachMaxCount(value); }
  // Closes the table and gives it a store of its own; used when the store it
  // shared goes away.
  void DetachFromStore();

  // ---- transactions (vyrMemTransactions.cpp) ----
  // Need EnableVersioning with mtvmAllSinceCheckPoint. Nothing happens on a
  // closed table or, for Commit and Rollback, outside a transaction.
  virtual void StartTransaction();
  virtual void Commit();
  virtual void Rollback();
  // Every index of this table reloaded from the store (and sorted).
  void RebuildTableIndexes();

  // ---- copies between data sets (vyrMemCopy.cpp) ----
  void CreateTableAs(TDataSet* source, TvyrCopyFlags options);
  static void CopyFieldDef(const TFieldDef& source, TFieldDef& dest);
  // A field like SourceField, owned by this table; nullptr for a type the
  // store cannot hold, and for ADT and array fields and their children
  // (made only from definitions, with their whole tree).
  TField* CreateFieldAs(const TField* sourceField);
  void CopyFieldProperties(const TField* source, TField* dest);
  void CopyFieldsProperties(TDataSet* source, TvyrCustomMemTable* dest);
  // Appends Source's records from its current one on to Dest; returns the
  // number posted. Limit <= 0: no limit.
  int CopyRecords(TDataSet* source, TDataSet* dest, int limit);
  // Without mtcfAppend the table's records are replaced, with mtcfStructure
  // its definitions and fields too; when the copy fails all of it is given
  // back. Raises "Table is attached to another table." for mtcfStructure on
  // an attached table.
  void LoadFromDataSet(TDataSet* source, TvyrCopyFlags options);
  void SaveToDataSet(TDataSet* dest);
  int UpdateRecords(TDataSet* source, TDataSet* dest, const std::string& keyFields, TvyrUpdateFlags flags,
                    int limit);
  void UpdateToDataSet(TDataSet* dest, const std::string& keyFields, TvyrUpdateFlags flags);
  void UpdateToDataSetDefault(TDataSet* dest, const std::string& keyFields) {
    UpdateToDataSet(dest, keyFields, mtudEditExisting | mtudAppendMissing);
  }
  // Records posted by the last copy (LoadLimit, SaveLimit, LoadedCompletely
  // and the record and field hooks are shared with the stream formats).
  int LoadCount() const { return load_count_; }
  int SaveCount() const { return save_count_; }
  std::function<void(TvyrCustomMemTable&, TField& field)> OnSetupFieldProperties;

  // ---- master/detail link (vyrMemMaster.cpp) ----
  // The master's current record restricts the records shown to those whose
  // detail fields (DetailFields, or the current index's fields when empty)
  // equal the master's MasterFields, position by position; new records
  // take the master's values.
  TDataSource* MasterSource() const { return master_link_ ? master_link_->DataSource() : nullptr; }
  // Raises "Selfreferencing master/detail relations not allowed." when
  // Value leads back to this table.
  void SetMasterSource(TDataSource* value);
  std::string MasterFields() const { return master_link_ ? master_link_->FieldNames() : std::string(); }
  void SetMasterFields(const std::string& value);
  const std::string& DetailFields() const { return detail_fields_; }
  void SetDetailFields(const std::string& value);
  // The link's notifications: a new master record or master field values;
  // the master closed or the link lost its fields.
  virtual void MasterChanged();
  virtual void MasterDisabled();
  // Writes the master's current values into Record's target fields.
  void ApplyMasterValues(TvyrRecord* record);

  // ---- key search (vyrMemLocate.cpp) ----
  // Fills Record's KeyFields (field-list text) from KeyValues: one value for
  // one field, a one-dimensional array of at least as many values for
  // several.
  void SetKeyValues(TvyrRecord* record, const std::string& keyFields, const Variant& keyValues);
  // Position in the current index of the first visible record whose key
  // fields equal KeyValues, or -1. Leaves edit and insert first.
  int LocateRecord(const std::string& keyFields, const Variant& keyValues, TLocateOptions options);
  bool Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) override;
  // ResultFields' values of the record found (an array for several names),
  // Unassigned when none is found. The cursor does not move; calculated
  // fields are computed in a scratch copy, never in the stored record.
  Variant Lookup(const std::string& keyFields, const Variant& keyValues, const std::string& resultFields) override;

  // ---- delta handler (vyrDeltaHandler.cpp) ----
  TvyrCustomDeltaHandler* DeltaHandler() const { return delta_handler_; }
  void SetDeltaHandler(TvyrCustomDeltaHandler* value);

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
  // For a value written in an insert, or where the cursor has left the
  // current index: the active buffer's blob slot is cleared and its block
  // freed. An edit of a record the cursor stands on keeps it.
  void CloseBlob(TField* field) override;
  void InternalHandleException() override;

  void DoAfterOpen() override;
  void LoadFormData();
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
  // Runs Copy with this table's and Dest's controls detached, both open and
  // in browse mode and this table on its first record; afterwards, also when
  // Copy fails, the controls are attached again and Dest is closed if it was
  // closed before.
  void CopyIntoDataSet(TDataSet* dest, const std::function<void()>& copy);
  // LoadFromDataSet's keeping of what it replaces (vyrMemCopy.cpp): Hold
  // takes the records out of the store (without mtcfAppend) and, with
  // mtcfStructure, the definitions and field objects, closing the table;
  // GiveBack frees them after a copy that worked and puts them back after
  // one that failed.
  // Fills Dest's record in edit or insert from the mapped Source fields (one
  // Source field or none per Dest field), with the field and record hooks,
  // then posts it, or cancels it when OnLoadRecord refuses (false) or a
  // value raises (the error passes on).
  bool FillAndPost(TDataSet* source, TDataSet* dest, const std::vector<TField*>& map);
  struct HeldContents;
  void HoldContents(HeldContents& held, TvyrCopyFlags options);
  void GiveBackContents(HeldContents& held, bool failed);
  static TvyrRecord* AsRecord(TRecordBuffer buffer) { return reinterpret_cast<TvyrRecord*>(buffer); }
  TvyrRecord* ActiveRecordUnlocked();
  TvyrRecord* OldValueRecord(TvyrRecord* buffer);
  // Stored record a buffer shows, by the ids in the table's bookmark slot.
  TvyrRecord* StoredForBuffer(TvyrRecord* buffer);
  void ReadSlotValue(const TField* field, TvyrRecord* record, const uint8_t* slot, void* buffer);
  void StoreOutOfLineValue(TField* field, uint8_t* slot, const void* buffer, size_t size);
  // ResetMax: the store's AutoInc maximum starts again below the minimum
  // (not for an attached table, which shares the owner's counter).
  void FindAutoIncField(bool resetMax = true);
  void RebuildFieldDefsFromFields();
  void MoveCursorToStored(TvyrRecord* stored, int hint);
  int64_t InlineWidth(const TField* field) const;
  // Fills Buffer from the record at Position of the current index, as a
  // fetch does: values, record number, bookmark, calculated fields.
  void FetchAt(TRecordBuffer buffer, int position);
  // The index position of View row Row. REQUIRES: the view listed (ViewCount).
  int ViewPosition(int row) const;
  // The view row of index position Position; -1 when the record there is
  // not shown. REQUIRES: the view listed, with Count rows (ViewCount).
  int ViewRowAt(int position, int count) const;
  // Whether the listed view is that of the table as it stands (its
  // version and index), before the edits to test again.
  bool ViewListed();
  // Tests the records edited in place again; changes the version when
  // one came or went.
  void RetestEdited();

  void CreateIndexesFromDefs();
  TMasterDataLink& MasterLink();
  // Parses the detail field list and takes the master's key (at open).
  void SetUpMasterDetail();
  // Copies the master's values into the master key record; false when the
  // link gives no field to restrict.
  bool TakeMasterKey();
  void FillKeyRecord(TvyrRecord* record, const TvyrFieldList& list, const Variant& keyValues);
  void ApplyIndexChoice();
  void FreeRangeAndKeyRecords();

  std::unique_ptr<TvyrCommon> own_store_;  // this table's store, unless attached
  TvyrCommon* store_ = nullptr;             // the store in use
  TvyrCustomMemTable* attached_to_ = nullptr;
  TvyrCustomDeltaHandler* delta_handler_ = nullptr;
  std::unique_ptr<TMasterDataLink> master_link_;
  std::string detail_fields_;
  int load_count_ = 0;
  int save_count_ = 0;
  std::unique_ptr<TvyrIndexes> indexes_;
  TvyrIndex* current_index_ = nullptr;
  TvyrIndex* sort_index_ = nullptr;
  std::string index_name_;
  std::string index_field_names_;
  bool range_active_ = false;
  TvyrRecord* range_start_ = nullptr;
  TvyrRecord* range_end_ = nullptr;
  TvyrRecord* master_key_ = nullptr;
  int master_field_count_ = 0;
  TvyrFieldList detail_field_list_;
  TvyrFieldList master_field_list_;  // over the master's fields, with their option letters
  std::unique_ptr<TvyrFilterExpr> filter_expression_;
  int attach_index_ = 0;
  bool open_ = false;
  int cursor_ = -1;
  int posted_position_ = -1;
  int insert_position_ = -1;
  bool before_close_done_ = false;
  bool after_open_running_ = false;
  TvyrRecord* filter_record_ = nullptr;
  TvyrRecord* override_record_ = nullptr;
  TvyrDeferredBlobs* deferred_blobs_ = nullptr;
  // The view: the version and index it was listed for, whether every
  // record of the index is shown, else the positions of those shown.
  struct TView {
    bool Listed = false;
    uint64_t Version = 0;
    const TvyrIndex* Index = nullptr;
    bool All = false;
    int Count = 0;
    std::vector<int> Positions;
    // Positions of records edited in place since it was listed.
    std::vector<int> Edited;
  };
  TView view_;
  unsigned update_status_filter_ = 0;
  TField* autoinc_field_ = nullptr;
  bool ignore_read_only_ = false;
  bool loading_ = false;
  TvyrMemTableOperation operation_ = mtoIdle;
  bool loaded_completely_ = false;
  bool saved_completely_ = false;
  bool persistent_saved_ = false;
  std::string written_version_;
  std::unique_ptr<TMemoryStream> form_data_;
  // Set for the length of Loaded when DesignActivation is off.
  bool activation_held_back_ = false;
  // The file a load failed on, and which therefore must not be saved over.
  std::string load_failed_file_;
};

class TvyrMemTable : public TvyrCustomMemTable {
 public:
  std::string ClassName() const override { return "TvyrMemTable"; }
};

}  // namespace orisonary
