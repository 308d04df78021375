// TDbfTable: a dBase table as a data set. It opens the table file (with its
// memo and index files), serves records to fields and controls, appends,
// edits and deletes under the table file's record locks, walks in record
// order or in the order of an index tag, limits the walk to a key range or a
// master's key, and converts text between the table's code page and the
// program's ANSI code page.
//
// Text conversion: C fields and text memos are served to fields in ANSI and
// stored in the table's code page, as TranslationMode says. Index keys stay
// in the table's code page, as other writers of the files keep them: text
// the program hands in to be compared with keys (key expressions, Locate and
// SearchKeyValue values, a master's key) is converted to it, while key bytes
// (SetKeyRange, SearchKeyBytes) are taken as they are.
//
// Record buffer: u32 record number (the bookmark), u8 bookmark flag, the
// table record as in the file (deletion flag first), the calculated fields.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dbf/DbfCommon.h"
#include "dbf/DbfIndexKeys.h"
#include "platform/DataSet.h"

namespace orisonary {

class TCodePageConverter;
class TDataSource;
class TDbfFieldDefs;
class TDbfFile;
class TDbfIndexDefs;
class TDbfMasterLink;
class TVirtualCursor;
class TIndexCursor;

enum TDbfOpenMode { omNormal, omAutoCreate, omTemporary };
enum TDbfStorage { stoMemory, stoAuto, stoFile };
enum TDbfLanguageAction { laEditOnly, laForceOEM, laForceANSI };
// How SearchKeyValue / SearchKeyBytes match: an equal key, the first key
// greater or equal, the first key greater.
enum TSearchKeyType { stEqual, stGreaterEqual, stGreater };

class TDbfTable : public TDataSet {
 public:
  using TLanguageWarningEvent = std::function<void(TDbfTable&, TDbfLanguageAction& action)>;
  // Replaces the built-in conversion of text (ToOem: towards the table).
  using TTranslateEvent = std::function<std::string(TDbfTable&, std::string_view text, bool toOem)>;
  using TIndexMissingEvent = std::function<void(bool& deleteLink)>;
  // Offered a field whose date-time is kept as text; stored, never fired.
  using TConvertFieldEvent = std::function<void(TDbfTable&, TField* field)>;

  TDbfTable();
  ~TDbfTable() override;

  // ---- published properties ----
  TDateTimeHandling DateTimeHandling = dtBDETimeStamp;
  bool Exclusive = false;
  const std::string& FilePath() const { return filePath_; }
  // REQUIRES: closed. Stores the folder with a trailing '/'; a relative one
  // is taken from the program's folder.
  void SetFilePath(const std::string& value);
  TDbfIndexDefs& Indexes() { return *indexDefs_; }
  void SetIndexes(const TDbfIndexDefs& value);
  const std::string& IndexName() const { return indexName_; }
  void SetIndexName(const std::string& value);
  const std::string& MasterFields() const;
  void SetMasterFields(const std::string& value);
  TDataSource* MasterSource() const;
  // Raises "Circular datalinks are not allowed" for a source that leads
  // back to this table.
  void SetMasterSource(TDataSource* source);
  TDbfOpenMode OpenMode = omNormal;
  bool ReadOnly = false;
  bool ShowDeleted() const { return showDeleted_; }
  void SetShowDeleted(bool value);
  TDbfStorage Storage = stoFile;
  const std::string& TableName() const { return tableName_; }
  // Keeps the name part; a folder part goes to SetFilePath.
  void SetTableName(const std::string& value);
  bool UseFloatFields = true;
  std::string Version() const;
  std::function<void(TDbfTable&)> OnCompareRecord;  // stored; nothing fires it
  TLanguageWarningEvent OnLanguageWarning;
  TDbfLocaleErrorEvent OnLocaleError;
  TIndexMissingEvent OnIndexMissing;
  TConvertFieldEvent OnCopyDateTimeAsString;  // stored; nothing fires it
  TTranslateEvent OnTranslate;

  // ---- public state ----
  int TableLevel = 4;  // 3, 4 or 7
  TDbfFile* DbfFile() const { return dbfFile_.get(); }
  TVirtualCursor* Cursor() const { return cursor_.get(); }
  // The index cursor when an index is selected, else nullptr.
  TIndexCursor* IndexCursor() const { return indexCursor_; }
  const std::string& AbsolutePath() const { return absolutePath_; }
  int32_t EditRecNo() const { return editRecNo_; }
  // 0: no conversion, not editable; 1: no conversion; 2: OEM/ANSI; 3:
  // between the table's code page and ANSI through Unicode.
  int TranslationMode() const { return translationMode_; }
  // Absolute file name of the table: its folder and TableName, matched
  // without regard to case against the files present.
  std::string TableFileName() const;

  // Creates the table files from Definitions, or from the field definitions
  // (or persistent fields) when none are given. REQUIRES: closed.
  void CreateTable(const TDbfFieldDefs* definitions = nullptr);

  // ---- key range and search on the selected index ----
  void SetKeyRange(const uint8_t* lowKey, const uint8_t* highKey);
  void CancelKeyRange();
  bool SearchKeyValue(const Variant& value, TSearchKeyType mode);
  bool SearchKeyBytes(const uint8_t* key, TSearchKeyType mode);

  // The master link's data source (the master of a master/detail link).
  TDataSource* GetDataSource() const { return MasterSource(); }
  // Reads the field and index definitions again (from the file when one is
  // there).
  void UpdateIndexDefs() { InternalInitFieldDefs(); }

  // Text between the table's code page and ANSI (ToOem: to the table).
  std::string Translate(std::string_view text, bool toOem);
  // Text of the code page of Source (a table that may be this one) in this
  // table's code page; unchanged when both tables keep text alike.
  std::string TranslateFrom(TDbfTable& source, std::string_view text);

  bool Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) override;
  bool GetFieldData(const TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  int GetRecordCount() override;
  // True for a bookmark of a record the file holds (its number between 1
  // and the record count), so that a walk can return to where it began.
  bool BookmarkValid(const TBookmark& bookmark) override;
  int GetRecNo() override;
  void SetRecNo(int value) override;
  int CompareBookmarks(const TBookmark& b1, const TBookmark& b2) override;
  void SetFiltered(bool value) override;

  // ---- for the blob stream and the master link ----
  // The record part of the buffer field values address now; nullptr when
  // there is none (an empty data set).
  uint8_t* ActiveRecordData();
  void MarkModified(TField* field);
  void MasterRecordChanged();
  void MasterLinkDisabled();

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
  bool IsCursorOpen() override { return cursor_ != nullptr; }
  // Hands the exception to the application's handler (silent for EAbort, a
  // refused open).
  void InternalHandleException() override;
  void InternalInitFieldDefs() override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalDelete() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalEdit() override;
  bool GetCanModify() override;

 private:
  friend class TDbfMasterLink;

  // Open and past the opening, so that the window of records can be moved.
  bool Navigable() const { return Active() && State() != dsOpening; }
  std::unique_ptr<TDbfFile> MakeTableFile(const std::string& fileName, uint8_t mode) const;
  void CreateTableFile(const TDbfFieldDefs* definitions);
  void OpenTableFile();
  void FieldDefsFromFile(TDbfFile& file);
  void FieldDefsFromDataSet(TDbfFieldDefs& target);
  void IndexDefsFromFile(TDbfFile& file);
  // Sets TranslationMode and the converters for File's code page; with Ask
  // off a page this system cannot convert is not offered to
  // OnLanguageWarning and gets no conversion.
  void ChooseTranslationMode(const TDbfFile& file, bool ask);
  bool TranslatesField(const TField* field) const;
  // The text of a C field read from the record, in ANSI, into Buffer.
  bool GetTextFieldData(const TField* field, const uint8_t* record, char* buffer);
  // Text in the table's code page, cut to at most Size bytes without
  // cutting a character of a multi-byte page in two.
  std::string TranslateToField(std::string_view text, size_t size);
  const uint8_t* KeyFromProgramValue(TIndexCursor& cursor, const Variant& value, uint8_t* doubleBuffer,
                                     uint8_t* textBuffer);
  void OpenNdxIndexes();
  void SelectIndex();
  std::string ResolveIndexName(const std::string& name) const;
  int32_t RecordSize() const;
  bool RecordAcceptable(TRecordBuffer buffer);
  // Record RecNo, read into Buffer from where the cursor stands, is one
  // navigation shows: a record (not a slot nobody posted), holding the key
  // of the index entry that led to it, and acceptable. A slot or an entry
  // that fails the first two is reported as damage.
  bool RecordShown(int32_t recNo, TRecordBuffer buffer);
  // The record the cursor stands on is one navigation shows.
  bool CursorRecordShown();
  TRecordBuffer FieldBuffer();
  void ApplyMasterRange();
  bool SearchKey(const uint8_t* key, TSearchKeyType mode);
  bool LocateByIndex(const std::string& keyFields, const Variant& keyValues, bool& answered);
  bool LocateSequential(const std::string& keyFields, const Variant& keyValues, TLocateOptions options);

  std::string filePath_;
  std::string absolutePath_;
  std::string tableName_;
  std::string indexName_;
  bool showDeleted_ = false;
  std::unique_ptr<TDbfIndexDefs> indexDefs_;
  std::unique_ptr<TDbfMasterLink> masterLink_;
  std::unique_ptr<TDbfFile> dbfFile_;
  std::unique_ptr<TVirtualCursor> cursor_;
  TIndexCursor* indexCursor_ = nullptr;  // cursor_ when it walks an index
  int32_t editRecNo_ = -1;
  int translationMode_ = 0;
  // The code page text is stored in; AnsiCodePage when no conversion.
  int textCodePage_ = 0;
  std::unique_ptr<TCodePageConverter> toAnsi_, toTable_;  // none without conversion
  TRecordBuffer filterBuffer_ = nullptr;
};

}  // namespace orisonary
