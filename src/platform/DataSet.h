// TDataSet: the record-set contract both table engines implement and the
// data-aware controls use.
//
// Model
// -----
// Records: the engine owns the records; the framework only sees record
// buffers, opaque blocks the engine allocates (AllocRecordBuffer), fills
// (GetRecord) and frees (FreeRecordBuffer). Each buffer carries its own
// bookmark (GetBookmarkData) and bookmark flag: bfCurrent for a fetched
// record, bfInserted for a new one, bfBOF / bfEOF for a new record placed
// before the first / after the last record.
//
// Buffer window: BufferCount buffers hold consecutive records around the
// current one (BufferCount is the largest BufferCount of the attached data
// links, at least 1), plus one spare buffer at index BufferCount that
// fetches go into before the window shifts. RecordCount-of-window buffers
// are valid; ActiveRecord indexes the current row. The engine's cursor
// stands on one buffer's record, CurrentRecord; -1 means unknown.
// SetCurrentRecord moves the cursor back to a buffer's record through
// InternalSetToRecord (or InternalFirst / InternalLast for BOF / EOF flags).
//
// GetRecord(buffer, mode): gmNext / gmPrior move the engine's cursor to the
// next / prior visible record and fill the buffer (grOK, or grEOF / grBOF
// without moving past the end); gmCurrent re-reads the record at the cursor
// (grOK or grError).
//
// States: dsInactive (closed), dsBrowse, dsEdit, dsInsert, dsSetKey; the
// temporary states dsCalcFields, dsFilter, dsNewValue, dsOldValue,
// dsCurValue, dsInternalCalc are entered with SetTempState / RestoreState while
// an engine computes calculated fields, tests a record against a filter or
// serves old and new values; field reads then address the record the engine
// chooses for that state. dsBlockRead is reserved for block reading.
//
// Editing: Edit / Insert / Append put the active buffer in dsEdit / dsInsert;
// field writes change only the buffer; Post hands it to InternalPost, Cancel
// to InternalCancel; both then re-read the window (Resync). Delete calls
// InternalDelete for the active record. Every move out of an edit posts a
// modified record and cancels an unmodified one (CheckBrowseMode).
//
// Events: Before*/After* events around open, close, insert, edit, post,
// cancel, delete, scroll and refresh; OnNewRecord after a new buffer is
// initialised; OnCalcFields for calculated fields; OnFilterRecord for
// engines that filter with it. Data events (deRecordChange, deDataSetChange,
// deDataSetScroll, deUpdateState, ...) go to the data sources and their data
// links unless controls are disabled (DisableControls / EnableControls,
// counted), or the data set is in a temporary state.
//
// View: the records the data set shows, by row, for controls that show
// many rows at once (the grids), which read only the rows they paint:
// counted, found and read without moving the cursor and without events.
// ViewVersion() changes whenever the records shown or their order may have
// changed, and rows read under one version hold until it changes. Engines
// that serve it override the View* operations; the others raise "Capability
// not supported".
//
// Fields: one field object per laid-out column, in Fields() order. An ADT
// or array field (TObjectField) is followed by its children, which are
// fields of their own (see Fields.h for their names); field numbers count
// them in the same order, so an engine lays its records out by walking the
// definitions with their children, an array's once per element. Fields are
// found by full name ("ADDR.STREET"), a child also by its own name.
//
// As a component (platform/Component.h) a data set stores its Active
// property. While its stored properties are read, SetActive only remembers
// the value; Loaded applies it, so a data set stored open opens once all its
// properties are in. An open that fails there while designing goes to
// InternalHandleException instead of the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Component.h"
#include "platform/DbTypes.h"
#include "platform/FieldDefs.h"
#include "platform/Fields.h"
#include "platform/Variant.h"

namespace orisonary {

class TDataSource;
class TStream;

class TDataSet : public TComponent {
 public:
  using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
  using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;

  TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;
  // Derived classes must call Close() in their destructor: closing calls
  // their overrides, which are gone by the time this destructor runs.
  virtual ~TDataSet();

  // ---- opening and closing ----
  bool Active() const { return state_ != dsInactive; }
  virtual void SetActive(bool value);
  void Open() { SetActive(true); }
  std::string ClassName() const override { return "TDataSet"; }
  void DefineProperties(TFiler& filer) override;
  void Loaded() override;
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }
  virtual void CheckActive();
  virtual void CheckInactive();

  // ---- fields ----
  TFieldDefs& FieldDefs() { return field_defs_; }
  TIndexDefs& IndexDefs() { return index_defs_; }
  TFields& Fields() { return fields_; }
  const TFields& Fields() const { return fields_; }
  int FieldCount() const { return fields_.Count(); }
  TField* FindField(const std::string& name) const { return fields_.FindField(name); }
  TField* FieldByName(const std::string& name) const { return fields_.FieldByName(name); }
  // True when the field objects were made from the field definitions at
  // open (and are destroyed at close).
  bool DefaultFields() const { return default_fields_; }
  // REQUIRES: Field belongs to this data set. Buffer holds Field->DataSize() bytes.
  virtual bool GetFieldData(const TField* field, void* buffer) = 0;
  virtual void SetFieldData(TField* field, const void* buffer) = 0;
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
  int CalcFieldsSize() const { return calc_fields_size_; }
  // Field's value as the engine serves it in State (dsOldValue: the value
  // before the pending or unapplied changes).
  virtual Variant GetStateFieldValue(TDataSetState state, TField* field);
  bool AutoCalcFields = true;

  // ---- navigation ----
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return active_record_ >= record_count_; }
  virtual void Refresh();
  virtual int GetRecordCount();
  int RecordCount() { return GetRecordCount(); }
  // Whether the view holds any record: the answer of RecordCount() > 0
  // (a record being inserted is not one yet), for callers that need no
  // number. Engines answer it without counting (a filtered count walks
  // every record); false on a closed data set.
  virtual bool HasRecords();
  virtual int GetRecNo();
  virtual void SetRecNo(int value);
  int RecNo() { return GetRecNo(); }
  virtual bool IsSequenced() { return true; }
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool Found() const { return found_; }
  virtual bool Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options);
  virtual Variant Lookup(const std::string& keyFields, const Variant& keyValues, const std::string& resultFields);

  // ---- bookmarks ----
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark);
  virtual int CompareBookmarks(const TBookmark& b1, const TBookmark& b2);
  int BookmarkSize() const { return bookmark_size_; }

  // ---- editing ----
  void Insert();
  void Append();
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  void CheckBrowseMode();
  // Lets data links push pending edits into the fields (deUpdateRecord).
  void UpdateRecord();
  // Asks the data links for the edits they hold and have not yet pushed
  // into the fields, those UpdateRecord would push (deWritePending), and
  // lets them write those into the fields as the fields address now,
  // without taking them: each link keeps its edit as its own, Modified
  // stays as it was, and nothing hears of the fields' change. For an engine
  // that points the fields at a copy of the record meanwhile (a save of the
  // record as it is being edited). Nothing is asked while the controls are
  // detached. REQUIRES: editing or inserting.
  void WritePendingValues();
  bool Modified() const { return modified_; }
  bool CanModify() { return GetCanModify(); }
  virtual TUpdateStatus UpdateStatus() { return usUnmodified; }

  // ---- filtering ----
  bool Filtered() const { return filtered_; }
  // Switching the filter, also on when it is on already, may show other
  // records (ViewVersion).
  virtual void SetFiltered(bool value) {
    filtered_ = value;
    ViewChanged();
  }
  const std::string& Filter() const { return filter_text_; }
  virtual void SetFilterText(const std::string& value) {
    filter_text_ = value;
    ViewChanged();
  }

  // ---- the view (see the header comment) ----
  // Changes at opening and closing, at a refresh, when the filter is
  // switched or its text set, and whenever an engine shows other records or
  // orders them otherwise: a record posted or deleted, another index, a
  // range, a master record. An engine that learns only later whether a post
  // changed what shows (the memory table tests an edited record again when
  // its view is next asked) changes it when it finds out, here at the
  // latest. Code that changes what a record filter tests switches the
  // filter or refreshes the data set afterwards, as it must for the cursor
  // too.
  virtual uint64_t ViewVersion() { return view_version_; }
  // The number of rows: the records the data set shows.
  virtual int ViewCount();
  // The row of the record at the cursor; -1 when there is none (an empty
  // data set, a record being inserted).
  virtual int ViewRow();
  // Runs Read with the fields reading Row's record as a fetch gives it
  // (calculated fields computed); the cursor stays where it is and no event
  // is sent. REQUIRES: 0 <= Row < ViewCount().
  virtual void ReadViewRow(int row, const std::function<void()>& read);
  // The bookmark of Row's record. REQUIRES: 0 <= Row < ViewCount().
  virtual TBookmark ViewBookmark(int row);
  // The row of the record Bookmark names (ViewBookmark), as the data set
  // shows it now; -1 when the record is gone or not shown.
  virtual int ViewRowOf(const TBookmark& bookmark);
  // Blob values of view rows handed out as the engine holds them, for
  // reading many on several threads: Held, and Expand, which turns Held
  // into the value a blob stream gives, or none when Held is that value.
  // Expand may run on any thread, several at once; Held stays as it is
  // until the data set changes. Only when ViewBlobsHandedOut(); the others
  // raise "Capability not supported". REQUIRES: Field is a blob field of
  // this data set; 0 <= Row < ViewCount().
  struct TViewBlob {
    std::string_view Held;
    std::function<std::string(std::string_view held)> Expand;
  };
  virtual bool ViewBlobsHandedOut() { return false; }
  virtual TViewBlob ViewBlob(int row, const TField& field);
  TFilterOptions FilterOptions() const { return filter_options_; }
  void SetFilterOptions(TFilterOptions value) { filter_options_ = value; }

  // ---- block reading (see the header comment) ----
  int BlockReadSize() const { return block_read_size_; }
  // REQUIRES for a value above 0: the data set is open.
  virtual void SetBlockReadSize(int value);

  // ---- controls ----
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disable_count_ != 0; }
  // Window of buffers (see the header comment). Engines and links read it.
  int BufferCount() const { return buffer_count_; }
  int WindowRecordCount() const { return record_count_; }
  int ActiveRecord() const { return active_record_; }
  // Makes buffer Index the active one, for controls that paint every row of
  // the window. REQUIRES: 0 <= Index < WindowRecordCount().
  void SetActiveRecord(int index) { active_record_ = index; }
  TRecordBuffer ActiveBuffer() const;
  TRecordBuffer CalcBuffer() const { return calc_buffer_; }

  // ---- events ----
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert,
      BeforeEdit, AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete,
      BeforeScroll, AfterScroll, BeforeRefresh, AfterRefresh, OnNewRecord, OnCalcFields;
  TFilterRecordEvent OnFilterRecord;

 protected:
  // ---- record buffers ----
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  // Clears the calculated-fields part of a buffer.
  virtual void ClearCalcFields(TRecordBuffer buffer) { (void)buffer; }

  // ---- bookmarks of buffers ----
  virtual void GetBookmarkData(TRecordBuffer buffer, TBookmark& data) = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;

  // ---- cursor ----
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalRefresh() {}
  virtual bool FindRecord(bool restart, bool goForward);

  // ---- editing ----
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
  virtual void InternalDelete() = 0;
  // The base checks required fields.
  virtual void InternalPost();
  virtual void InternalCancel() {}
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual bool GetCanModify() { return true; }

  // ---- event hooks (each fires its event) ----
  virtual void DoBeforeOpen() { Fire(BeforeOpen); }
  virtual void DoAfterOpen() { Fire(AfterOpen); }
  virtual void DoBeforeClose() { Fire(BeforeClose); }
  virtual void DoAfterClose() { Fire(AfterClose); }
  virtual void DoBeforeInsert() { Fire(BeforeInsert); }
  virtual void DoAfterInsert() { Fire(AfterInsert); }
  virtual void DoBeforeEdit() { Fire(BeforeEdit); }
  virtual void DoAfterEdit() { Fire(AfterEdit); }
  virtual void DoBeforePost() { Fire(BeforePost); }
  virtual void DoAfterPost() { Fire(AfterPost); }
  virtual void DoBeforeCancel() { Fire(BeforeCancel); }
  virtual void DoAfterCancel() { Fire(AfterCancel); }
  virtual void DoBeforeDelete() { Fire(BeforeDelete); }
  virtual void DoAfterDelete() { Fire(AfterDelete); }
  virtual void DoBeforeScroll() { Fire(BeforeScroll); }
  virtual void DoAfterScroll() { Fire(AfterScroll); }
  virtual void DoOnNewRecord() { Fire(OnNewRecord); }

  // ---- services for engines ----
  enum TResyncMode : unsigned { rmExact = 1, rmCenter = 2 };
  // Re-reads the window around the cursor. rmExact: the record at the cursor
  // must be readable, else "Record not found"; rmCenter: centre it.
  virtual void Resync(unsigned mode);
  virtual void DataEvent(TDataEvent event, const void* info);
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  void SetState(TDataSetState value);
  void CursorPosChanged() { current_record_ = -1; }
  void UpdateCursorPos();
  void ClearBuffers();
  // Computes calculated fields of Buffer in the dsCalcFields state.
  void GetCalcFields(TRecordBuffer buffer);
  // Gives each lookup field the value its lookup data set holds for the
  // record's key fields (null when a key is null or nothing matches).
  void CalcLookupFields();
  void CheckCanModify();
  void CheckRequiredFields();
  // Field objects from the definitions (default fields) and their binding.
  void CreateFields();
  void DestroyFields() { fields_.Clear(); }
  void BindFields(bool binding);
  void SetBookmarkSize(int size) { bookmark_size_ = size; }
  // The records shown or their order may have changed (ViewVersion).
  void ViewChanged() { ++view_version_; }
  void SetFound(bool value) { found_ = value; }
  // Sizes the buffer window from the attached data links.
  void UpdateBufferCount();
  // Fills the window with the records after the last one it holds; returns
  // how many were read.
  int GetNextRecords();
  // Hands the exception being handled to the application's handler
  // (TExceptionHandler). REQUIRES: called inside a catch block.
  virtual void InternalHandleException() = 0;
  // A blob field's value was written in the edit being posted or
  // cancelled (its Modified mark): the engine releases what it holds of it.
  virtual void CloseBlob(TField* field) { (void)field; }

 private:
  friend class TDataSource;
  friend class TDataLink;

  static void FireOn(const TDataSetNotifyEvent& e, TDataSet& ds) { if (e) e(ds); }
  void Fire(const TDataSetNotifyEvent& e) { FireOn(e, *this); }
  void OpenCursor();
  void CloseCursor();
  static void BindChildren(TObjectField& object, const TFieldDef& def, int64_t fieldNo);
  void SetBufListSize(int count);
  void SetBufferCount(int count);
  void SetCurrentRecord(int index);
  bool GetNextRecord();
  bool GetPriorRecord();
  int GetPriorRecords();
  void FreeFieldBuffers();
  void ActivateBuffers();
  void MoveBuffer(int curIndex, int newIndex);
  void InitRecord(TRecordBuffer buffer);
  void BeginInsertAppend();
  void EndInsertAppend();
  bool BookmarkAvailable();
  void UpdateCalcFields();
  void NotifyDataSources(TDataEvent event, const void* info);

  TDataSetState state_ = dsInactive;
  bool streamed_active_ = false;
  int block_read_size_ = 0;
  TFieldDefs field_defs_;
  TIndexDefs index_defs_;
  TFields fields_{this};
  bool default_fields_ = false;
  int calc_fields_size_ = 0;
  bool has_calc_fields_ = false;
  int bookmark_size_ = 0;

  std::vector<TRecordBuffer> buffers_;  // buffer_count_ + 1 while open
  int buffer_count_ = 0;
  int record_count_ = 0;
  int active_record_ = 0;
  int current_record_ = -1;
  TRecordBuffer calc_buffer_ = nullptr;
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  bool found_ = false;
  bool filtered_ = false;
  std::string filter_text_;
  TFilterOptions filter_options_ = 0;
  int disable_count_ = 0;
  bool writing_pending_ = false;  // WritePendingValues runs
  TDataSetState disable_state_ = dsInactive;
  uint64_t view_version_ = 0;
  std::vector<TDataSource*> data_sources_;
};

}  // namespace orisonary
