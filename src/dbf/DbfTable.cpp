// TDbfTable: opening, closing, creating, record buffers, bookmarks, reading
// records and field values, editing under record locks.
#include "dbf/DbfTable.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "dbf/DbfBlobStream.h"
#include "dbf/DbfFile.h"
#include "dbf/DbfIndexCursor.h"
#include "dbf/DbfIndexDefs.h"
#include "dbf/DbfIndexFile.h"
#include "dbf/DbfLang.h"
#include "dbf/DbfMasterLink.h"
#include "dbf/DbfRecordCursor.h"
#include "dbf/DbfStrings.h"
#include "platform/ByteOrder.h"
#include "platform/CodePages.h"
#include "platform/DateTime.h"
#include "platform/ExceptionHandler.h"
#include "platform/ProgramFolder.h"

namespace orisonary {

namespace {

// Record buffer: u32 record number, u8 bookmark flag, then the record.
constexpr int kRecNoAt = 0;
constexpr int kFlagAt = 4;
constexpr int kRecordAt = 5;
// A bookmark is the four little-endian record-number bytes at kRecNoAt; GetRecord writes the
// cursor's bookmark there after a read and 0xFFFFFFFF when no record was read.
constexpr int kBookmarkSize = 4;
// A field with this name, matched by SameText, is made invisible when the table opens.
constexpr char kLockFieldName[] = "_DBASELOCK";

// Any path stat can reach counts, a directory included.
bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Only '/' separates folders here; a path with no slash is returned whole.
std::string FileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name with an extension is taken for an index file; one without names a tag.
bool HasExtension(const std::string& name) { return !ExtractFileExt(name).empty(); }

// Only the 26 ASCII capitals are folded; every other byte, those above 127 too, stays as it is,
// whatever the locale.
std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Any level other than 3 or 7 maps to dBase IV: a level of 5 gives tvDBase4.
TTableVersion VersionOfLevel(int level) {
  return level == 3 ? tvDBase3 : level == 7 ? tvDBase7 : tvDBase4;
}

}  // namespace

TDbfTable::TDbfTable()
    : indexDefs_(std::make_unique<TDbfIndexDefs>(this)), masterLink_(std::make_unique<TDbfMasterLink>(this)) {
  // Called for its effect alone: the engine's globals exist before any table works with them.
  DbfGlobals();  // made once for the engine
  SetBookmarkSize(kBookmarkSize);
  SetFilePath("");
}

TDbfTable::~TDbfTable() {
  try {
    Close();
  } catch (const Exception&) {
    // A destructor cannot report; callers that care close explicitly first.
  }
  // The master link is released right after Close, rather than at whatever point member
  // destruction would reach it.
  masterLink_.reset();
}

// ---- properties ----

void TDbfTable::SetFilePath(const std::string& value) {
  // The folder can change only while the table is closed.
  CheckInactive();
  filePath_ = value;
  // A trailing slash makes absolutePath_ + tableName_ a valid path; an empty folder stays empty
  // and so resolves to the executable's folder itself.
  if (!filePath_.empty() && filePath_.back() != '/') filePath_ += '/';
  // Relative folders are resolved against the executable's folder, not the process's working
  // directory.
  absolutePath_ = ResolveFolderPath(ExecutableFolder(), filePath_);
}

void TDbfTable::SetTableName(const std::string& value) {
  // A name with a folder part also sets the folder (and so needs a closed table): "data/cust.dbf"
  // gives the folder "data/" and the name "cust.dbf"; a name without a slash leaves the folder as
  // it was.
  const size_t slash = value.find_last_of('/');
  if (slash != std::string::npos) SetFilePath(value.substr(0, slash + 1));
  tableName_ = FileNamePart(value);
}

std::string TDbfTable::TableFileName() const { return FindFileNoCase(absolutePath_ + tableName_); }

void TDbfTable::SetIndexes(const TDbfIndexDefs& value) { indexDefs_->Assign(value); }

// The version text is fixed: "6.10".
std::string TDbfTable::Version() const { return FormatDbfMessage("%d.%02d", 6, 10); }

void TDbfTable::SetShowDeleted(bool value) {
  if (value == showDeleted_) return;
  showDeleted_ = value;
  if (Navigable()) Refresh();
}

std::string TDbfTable::ResolveIndexName(const std::string& name) const {
  // File names are resolved against the table's folder, with the case of the name on disk; tag
  // names are cut to ten characters, so "CUSTOMERNAME" becomes "CUSTOMERNA".
  if (HasExtension(name)) return FindFileNoCase(ResolveFilePath(absolutePath_, name));
  return name.substr(0, 10);
}

// With no file open the size is 0, so buffers allocated then hold only the five-byte header and
// the calculated fields.
int32_t TDbfTable::RecordSize() const { return dbfFile_ ? dbfFile_->RecordSize() : 0; }

// ---- creating ----

std::unique_ptr<TDbfFile> TDbfTable::MakeTableFile(const std::string& fileName, uint8_t mode) const {
  // Every table file is made with the table's current options; AutoCreate is on in any OpenMode
  // other than omNormal.
  auto file = std::make_unique<TDbfFile>(fileName);
  file->SetMode(static_cast<TPagedFileMode>(mode));
  file->SetAutoCreate(OpenMode != omNormal);
  file->SetUseFloatFields(UseFloatFields);
  file->SetDateTimeHandling(DateTimeHandling);
  file->SetOnIndexMissing(OnIndexMissing);
  file->SetOnLocaleError(OnLocaleError);
  return file;
}

// Persistent field definitions win; only when there are none are the data fields of Fields used,
// skipping calculated and lookup fields so that their positions count data fields alone.
void TDbfTable::FieldDefsFromDataSet(TDbfFieldDefs& target) {
  target.SetTableVersion(VersionOfLevel(TableLevel));
  target.SetUseFloatFields(UseFloatFields);
  auto add = [&](const std::string& name, TFieldType type, int size, int precision, bool required, int index) {
    // A size below 1 means no size, and then no precision either.
    target.Add().AssignFieldDef(name, type, size >= 1 ? size : 0, size >= 1 ? precision : 0, required, index);
  };
  if (FieldDefs().Count() > 0) {
    for (int i = 0; i < FieldDefs().Count(); ++i) {
      const TFieldDef& def = FieldDefs()[i];
      add(def.Name, def.DataType, def.Size, def.Precision, def.Required, i);
    }
    return;
  }
  int index = 0;
  for (int i = 0; i < Fields().Count(); ++i) {
    const TField* f = Fields()[i];
    if (f->FieldKind() != fkData) continue;
    // Only string fields pass their size on; any other type is defined with size 0.
    add(f->FieldName(), f->DataType(), f->DataType() == ftString ? f->Size() : 0, 0, f->Required, index++);
  }
}

// Creates the file exclusively, writes the definitions (taken from the dataset when none are
// given) with a .dbt memo file of 512-byte blocks, creates each defined index, and closes the
// file: the table itself is opened afterwards by the caller.
void TDbfTable::CreateTableFile(const TDbfFieldDefs* definitions) {
  std::string fileName = TableFileName();
  std::unique_ptr<TDbfFile> file = MakeTableFile(fileName, opCreateExclusive);
  file->SetAutoCreate(true);
  file->SetTableVersion(VersionOfLevel(TableLevel));
  file->SetDateTimeAsText(false);
  TDbfFieldDefs own;
  if (!definitions) {
    FieldDefsFromDataSet(own);
    definitions = &own;
  }
  file->OpenFile();
  file->FinishCreate(*definitions, ".dbt", 512);
  // Key expressions are stored in the table's code page, as its keys are.
  ChooseTranslationMode(*file, false);
  for (int i = 0; i < indexDefs_->Count(); ++i) {
    const TDbfIndexDef& def = indexDefs_->Items(i);
    file->OpenIndex(ResolveIndexName(def.IndexFile), Translate(def.SortField, true), true, 0);
  }
  file->CloseFile();
}

void TDbfTable::CreateTable(const TDbfFieldDefs* definitions) {
  CheckInactive();
  CreateTableFile(definitions);
}

// ---- opening and closing ----

void TDbfTable::InternalOpen() {
  dbfFile_.reset();
  // The name is matched without regard to case first, so that a table whose
  // name differs only in case is opened, never shadowed by a new empty one.
  std::string fileName = TableFileName();
  // A missing table is created first from the dataset's fields; the name was already matched
  // without regard to case.
  if (!FileExists(fileName)) CreateTableFile(nullptr);
  // ReadOnly wins over Exclusive: a table that is both is opened read-only.
  const uint8_t mode = ReadOnly ? opReadOnly : Exclusive ? opOpenExclusive : opOpenShared;
  dbfFile_ = MakeTableFile(fileName, mode);
  try {
    OpenTableFile();
  } catch (...) {
    // Nothing of a table that failed to open stays open or is written back.
    cursor_.reset();
    indexCursor_ = nullptr;
    dbfFile_.reset();
    throw;
  }
}

void TDbfTable::OpenTableFile() {
  dbfFile_->OpenFile();
  // dbfFile_ is dropped here and again by InternalOpen's catch, which is harmless for an empty
  // pointer.
  if (dbfFile_->OpenRefused()) {
    // A header that describes no table, or a production index whose link
    // the handler kept although its file is missing: the open stops
    // silently, leaving the file as it is.
    dbfFile_.reset();
    throw EAbort();
  }
  // TableLevel follows the file; a version other than these three leaves it as it was.
  switch (dbfFile_->TableVersion()) {
    case tvDBase3: TableLevel = 3; break;
    case tvDBase4: TableLevel = 4; break;
    case tvDBase7: TableLevel = 7; break;
    default: break;
  }
  // Before the definitions: the index definitions show key expressions in
  // ANSI.
  ChooseTranslationMode(*dbfFile_, true);
  FieldDefsFromFile(*dbfFile_);
  IndexDefsFromFile(*dbfFile_);
  if (DefaultFields()) CreateFields();
  for (int i = 0; i < Fields().Count(); ++i) {
    TField* f = Fields()[i];
    if (SameText(f->FieldName(), kLockFieldName)) f->Visible = false;
    // Autoincrement values are drawn by Insert, never typed in.
    if (f->DataType() == ftAutoInc) f->ReadOnly = true;
  }
  BindFields(true);
  // Bound fields and translation are set before the .ndx files open; SelectIndex comes last
  // because it looks the chosen index up among the open ones.
  OpenNdxIndexes();
  SelectIndex();
}

// Duplicate names get a number, starting at 2: NAME, NAME, NAME become NAME, NAME2, NAME3, and the
// new name is written into the file's definition as well, so that both sides agree. Only string
// and BCD fields carry a size, and BCD its precision.
void TDbfTable::FieldDefsFromFile(TDbfFile& file) {
  FieldDefs().Clear();
  TDbfFieldDefs& defs = file.FieldDefs();
  for (int i = 0; i < defs.Count(); ++i) {
    TDbfFieldDef& def = defs.Items(i);
    std::string name = def.FieldName();
    if (FieldDefs().IndexOf(name) >= 0) {
      int n = 2;
      while (FieldDefs().IndexOf(name + std::to_string(n)) >= 0) ++n;
      name += std::to_string(n);
      def.SetFieldName(name);
    }
    const TFieldType type = def.FieldType();
    const bool sized = type == ftString || type == ftBCD;
    TFieldDef& added = FieldDefs().Add(name, type, sized ? def.Size() : 0, false);
    if (type == ftBCD) added.Precision = def.Precision();
  }
}

// Definitions without an extension (the production tags from an earlier open) are removed before
// the tags are read again, so repeated calls never duplicate them; .ndx definitions are kept. A
// tag whose information cannot be read is skipped.
void TDbfTable::IndexDefsFromFile(TDbfFile& file) {
  for (int i = indexDefs_->Count() - 1; i >= 0; --i)
    if (!HasExtension(indexDefs_->Items(i).IndexFile)) indexDefs_->Delete(i);
  TIndexFile* production = file.ProductionIndex();
  if (!production) return;
  std::vector<std::string> tags;
  production->GetIndexNames(tags);
  for (const std::string& tag : tags) {
    TIndexInfo info;
    if (!production->GetIndexInfo(tag, info)) continue;
    TDbfIndexDef& def = indexDefs_->Add();
    def.IndexFile = info.Name;
    // Stored expressions are in the table's code page; definitions show them in ANSI.
    def.SortField = Translate(info.Expression, false);
    def.Options = info.Options;
  }
}

void TDbfTable::InternalInitFieldDefs() {
  if (dbfFile_) {
    FieldDefsFromFile(*dbfFile_);
    IndexDefsFromFile(*dbfFile_);
    return;
  }
  // With no open table a read-only copy is opened for the definitions alone; AutoCreate is off, so
  // a missing table is never created here.
  std::unique_ptr<TDbfFile> file = MakeTableFile(TableFileName(), opReadOnly);
  file->SetAutoCreate(false);
  file->OpenFile();
  if (file->OpenRefused()) throw EAbort();
  ChooseTranslationMode(*file, false);
  FieldDefsFromFile(*file);
  IndexDefsFromFile(*file);
  file->CloseFile();
}

// Modes: 1 for a table in the system's ANSI page, 2 for OEM, 3 for another installed page, 0 for
// one that cannot be converted. Page 0 counts as OEM. Only with ask set may OnLanguageWarning
// force mode 1 or 2.
void TDbfTable::ChooseTranslationMode(const TDbfFile& file, bool ask) {
  const TDbfGlobals& globals = DbfGlobals();
  int codePage = file.GetCodePage();
  if (codePage == 0) codePage = globals.OemCodePage;
  if (codePage == globals.AnsiCodePage) {
    translationMode_ = 1;
  } else if (codePage == globals.OemCodePage) {
    translationMode_ = 2;
  } else if (globals.IsCodePageInstalled(codePage)) {
    translationMode_ = 3;
  } else {
    TDbfLanguageAction action = laEditOnly;
    if (ask && OnLanguageWarning) OnLanguageWarning(*this, action);
    // Left at laEditOnly the mode is 0, and GetCanModify then refuses all changes.
    translationMode_ = action == laForceOEM ? 2 : action == laForceANSI ? 1 : 0;
  }
  // Mode 2 converts between the system's OEM and ANSI pages whatever page
  // the table names (also when forced for a page that is not installed).
  textCodePage_ = translationMode_ == 2 ? globals.OemCodePage : translationMode_ == 3 ? codePage : globals.AnsiCodePage;
  toAnsi_.reset();
  toTable_.reset();
  // Converters exist only when the text page differs from ANSI; in mode 1 both stay null and no
  // field is translated unless OnTranslate is set.
  if (textCodePage_ != globals.AnsiCodePage) {
    toAnsi_ = std::make_unique<TCodePageConverter>(textCodePage_, globals.AnsiCodePage);
    toTable_ = std::make_unique<TCodePageConverter>(globals.AnsiCodePage, textCodePage_);
  }
}

void TDbfTable::OpenNdxIndexes() {
  for (int i = 0; i < indexDefs_->Count(); ++i) {
    const TDbfIndexDef& def = indexDefs_->Items(i);
    // Only definitions whose extension is .ndx, in any case, are opened here.
    if (LowerAscii(ExtractFileExt(def.IndexFile)) == ".ndx")
      dbfFile_->OpenIndex(ResolveIndexName(def.IndexFile), Translate(def.SortField, true), false, 0);
  }
}

void TDbfTable::InternalHandleException() { TExceptionHandler::HandleCurrentException(); }

// Fields are unbound and both cursors dropped before the file goes, since the cursors work on it.
// dbfFile_ is moved out first, so that the table counts as closed whatever the header write or the
// close throws.
void TDbfTable::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  cursor_.reset();
  indexCursor_ = nullptr;
  editRecNo_ = -1;
  toAnsi_.reset();
  toTable_.reset();
  if (!dbfFile_) return;
  std::unique_ptr<TDbfFile> file = std::move(dbfFile_);
  // An edit or insert given up by the close: its notes go.
  if (TDbtFile* memo = file->MemoFile()) memo->TakeBackUnposted();
  if (!ReadOnly) {
    // Other processes may have appended or drawn autoincrement values since
    // this one read the header: it is read again under the header lock, so
    // that stamping the date never writes stale counts back.
    const bool shared = file->SharedAccess();
    // Page 0 is the header page, locked for writing.
    if (shared) file->LockPage(0, true);
    try {
      if (shared) file->ReadHeader();
      file->WriteHeader();
    } catch (...) {
      if (shared) file->UnlockPage(0);
      throw;
    }
    if (shared) file->UnlockPage(0);
  }
  file->CloseFile();
}

// ---- index selection ----

void TDbfTable::SetIndexName(const std::string& value) {
  // The name is kept while the table is closed and applied by SelectIndex at the next open.
  indexName_ = value;
  if (!dbfFile_) return;
  SelectIndex();
  if (State() == dsBrowse) Resync(0);
}

// Keeps the current record across the switch (record 1 when there is no cursor yet). An empty or
// unknown index name gives a record-order cursor. indexCursor_ is a plain alias into cursor_, so
// it is cleared before cursor_ is replaced and the old cursor destroyed.
void TDbfTable::SelectIndex() {
  const int32_t recNo = cursor_ ? cursor_->CurrentRecord() : 1;
  TIndexFile* file = indexName_.empty() ? nullptr : dbfFile_->GetIndexByName(ResolveIndexName(indexName_));
  indexCursor_ = nullptr;
  if (file) {
    file->SetIndexName(ResolveIndexName(indexName_));
    auto cursor = std::make_unique<TIndexCursor>(file);
    indexCursor_ = cursor.get();
    cursor_ = std::move(cursor);
  } else {
    cursor_ = std::make_unique<TDbfCursor>(dbfFile_.get());
  }
  // The record is sought again only when it still lies within the table.
  if (recNo >= 1 && recNo <= dbfFile_->GetRecordCount()) cursor_->GotoRecord(recNo);
  // A master range applies only to an index cursor.
  if (file && masterLink_->Active() && masterLink_->ValidExpression()) ApplyMasterRange();
}

// ---- record buffers and bookmarks ----

TRecordBuffer TDbfTable::AllocRecordBuffer() {
  // Five header bytes, the record, then the calculated fields, all zeroed by the (); the caller
  // frees it with FreeRecordBuffer.
  return new char[static_cast<size_t>(kRecordAt + RecordSize() + CalcFieldsSize())]();
}

void TDbfTable::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

void TDbfTable::GetBookmarkData(TRecordBuffer buffer, TBookmark& data) {
  data.assign(buffer + kRecNoAt, buffer + kRecNoAt + kBookmarkSize);
}

void TDbfTable::SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) {
  // A bookmark shorter than four bytes leaves the buffer as it is.
  if (data.size() >= kBookmarkSize) std::memcpy(buffer + kRecNoAt, data.data(), kBookmarkSize);
}

TBookmarkFlag TDbfTable::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[kFlagAt]);
}

void TDbfTable::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[kFlagAt] = static_cast<char>(flag);
}

// A bookmark shorter than four bytes sorts after any full one, and two short ones are equal.
// Numbers compare as signed: 0xFFFFFFFF reads as -1 and sorts before record 1.
int TDbfTable::CompareBookmarks(const TBookmark& b1, const TBookmark& b2) {
  const bool has1 = b1.size() >= kBookmarkSize, has2 = b2.size() >= kBookmarkSize;
  if (!has1 || !has2) return has1 ? -1 : has2 ? 1 : 0;
  const auto r1 = static_cast<int32_t>(GetLE32(b1.data())), r2 = static_cast<int32_t>(GetLE32(b2.data()));
  return r1 < r2 ? -1 : r1 > r2 ? 1 : 0;
}

void TDbfTable::InternalGotoBookmark(const TBookmark& bookmark) {
  if (bookmark.size() >= kBookmarkSize) cursor_->GotoBookmark(static_cast<int32_t>(GetLE32(bookmark.data())));
}

// Only the range is checked: a deleted record still has a valid bookmark.
bool TDbfTable::BookmarkValid(const TBookmark& bookmark) {
  if (!Active() || bookmark.size() < kBookmarkSize) return false;
  const int32_t recNo = static_cast<int32_t>(GetLE32(bookmark.data()));
  return recNo >= 1 && recNo <= dbfFile_->GetRecordCount();
}

void TDbfTable::InternalSetToRecord(TRecordBuffer buffer) {
  // An inserted record has no place in the file yet.
  if (GetBookmarkFlag(buffer) == bfInserted) return;
  cursor_->GotoBookmark(static_cast<int32_t>(GetLE32(reinterpret_cast<uint8_t*>(buffer) + kRecNoAt)));
}

void TDbfTable::InternalInitRecord(TRecordBuffer buffer) {
  // Record number 0 and flag 0 until the record is read or posted.
  std::memset(buffer, 0, kRecordAt);
  dbfFile_->InitRecord(reinterpret_cast<uint8_t*>(buffer) + kRecordAt);
}

void TDbfTable::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + kRecordAt + RecordSize(), 0, static_cast<size_t>(CalcFieldsSize()));
}

void TDbfTable::InternalFirst() { cursor_->First(); }
void TDbfTable::InternalLast() { cursor_->Last(); }
// Nothing happens here: the record reaches the file at post, through Insert.
void TDbfTable::InternalAddRecord(TRecordBuffer, bool) {}

// ---- reading records ----

bool TDbfTable::RecordAcceptable(TRecordBuffer buffer) {
  if (buffer[kRecordAt] == '*' && !showDeleted_) return false;
  if (!Filtered() || !OnFilterRecord) return true;
  bool accept = true;
  TRecordBuffer previous = filterBuffer_;
  filterBuffer_ = buffer;
  const TDataSetState saved = SetTempState(dsFilter);
  try {
    OnFilterRecord(*this, accept);
  } catch (...) {
    RestoreState(saved);
    filterBuffer_ = previous;
    throw;
  }
  RestoreState(saved);
  filterBuffer_ = previous;
  return accept;
}

bool TDbfTable::RecordShown(int32_t recNo, TRecordBuffer buffer) {
  const auto* record = reinterpret_cast<const uint8_t*>(buffer) + kRecordAt;
  TIndexCursor* index = IndexCursor();
  // A place whose flag is no record flag, or whose index entry names a key the record does not
  // hold, is reported as damage and hidden.
  if (!TDbfFile::IsRecord(record[0]) || (index != nullptr && !index->EntryHoldsRecord(record))) {
    dbfFile_->ReportIndexDamage(recNo);
    return false;
  }
  return RecordAcceptable(buffer);
}

bool TDbfTable::CursorRecordShown() {
  const int32_t recNo = cursor_->CurrentRecord();
  if (recNo < 1 || recNo > dbfFile_->GetRecordCount()) return false;
  // A scratch buffer, freed on both paths, so the active buffers are left as they were.
  TRecordBuffer buffer = AllocRecordBuffer();
  bool shown = false;
  try {
    dbfFile_->ReadRecord(recNo, buffer + kRecordAt);
    shown = RecordShown(recNo, buffer);
  } catch (...) {
    FreeRecordBuffer(buffer);
    throw;
  }
  FreeRecordBuffer(buffer);
  return shown;
}

// Next and Prior go on past records that are not shown until one is or the cursor runs out; in
// gmCurrent any record not shown is an error.
TGetResult TDbfTable::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  if (!cursor_ || dbfFile_->GetRecordCount() == 0) return grEOF;
  TGetResult result = grOK;
  bool accepted = false;
  do {
    switch (mode) {
      case gmNext: result = cursor_->Next() ? grOK : grEOF; break;
      case gmPrior: result = cursor_->Prev() ? grOK : grBOF; break;
      case gmCurrent: break;
    }
    if (result != grOK) break;
    const int32_t recNo = cursor_->CurrentRecord();
    if (recNo < 1 || recNo > dbfFile_->GetRecordCount()) {
      TIndexCursor* index = IndexCursor();
      // -1 from the cursor, or a number out of range in record order, is an error.
      if (index == nullptr || recNo == -1) {
        result = grError;
        break;
      }
      // An index entry for a place past the records: an append in progress
      // in another opener, or one that never finished. Neither is a record
      // yet. A number no record can have is damage.
      if (recNo < 1) index->IndexFile()->RaiseDamaged("record number outside the table");
      accepted = false;
      if (mode == gmCurrent) result = grError;
      // In a do-while, continue goes to the test: with gmCurrent the result is grError and the
      // loop ends; otherwise the cursor moves on.
      continue;
    }
    dbfFile_->ReadRecord(recNo, buffer + kRecordAt);
    accepted = RecordShown(recNo, buffer);
    if (!accepted && mode == gmCurrent) result = grError;
  } while (result == grOK && !accepted);
  if (result == grOK) {
    ClearCalcFields(buffer);
    GetCalcFields(buffer);
    PutLE32(reinterpret_cast<uint8_t*>(buffer) + kRecNoAt, static_cast<uint32_t>(cursor_->Bookmark()));
    SetBookmarkFlag(buffer, bfCurrent);
  } else {
    PutLE32(reinterpret_cast<uint8_t*>(buffer) + kRecNoAt, 0xFFFFFFFFu);
    if (result == grError && doCheck) DatabaseError(dbtext::RecordNotFound);
  }
  return result;
}

int TDbfTable::GetRecordCount() {
  CheckActive();
  // An index cursor only estimates its count, held to INT32_MAX.
  if (IndexCursor()) return static_cast<int>(std::min<int64_t>(cursor_->EstimatedRecordCount(), INT32_MAX));
  // In record order every record counts, deleted ones too, as record
  // numbers (RecNo) do: the last record's number is the count.
  return dbfFile_->GetRecordCount();
}

int TDbfTable::GetRecNo() {
  CheckActive();
  UpdateCursorPos();
  // Estimates are held to -1 through INT32_MAX.
  return static_cast<int>(std::clamp<int64_t>(cursor_->EstimatedRecNo(), -1, INT32_MAX));
}

void TDbfTable::SetRecNo(int value) {
  CheckBrowseMode();
  cursor_->GotoEstimatedRecNo(value);
  Resync(0);
}

void TDbfTable::SetFiltered(bool value) {
  TDataSet::SetFiltered(value);
  if (cursor_ && Active()) Resync(0);
}

// ---- field values ----

TRecordBuffer TDbfTable::FieldBuffer() {
  // Chooses the buffer field access works on: the calculation buffer while calculating, the record
  // being filtered inside OnFilterRecord, otherwise the active record; none on an empty dataset
  // unless a record is being inserted.
  switch (State()) {
    case dsCalcFields: return CalcBuffer();
    case dsFilter: return filterBuffer_;
    default: break;
  }
  if (IsEmpty() && State() != dsInsert) return nullptr;
  return ActiveBuffer();
}

uint8_t* TDbfTable::ActiveRecordData() {
  TRecordBuffer buffer = FieldBuffer();
  return buffer ? reinterpret_cast<uint8_t*>(buffer) + kRecordAt : nullptr;
}

bool TDbfTable::GetFieldData(const TField* field, void* buffer) {
  TRecordBuffer record = FieldBuffer();
  if (!record) return false;
  // Fields with no number are calculated and live after the record: a presence byte at the field's
  // offset, then the value.
  if (field->FieldNo() <= 0) {
    const char* slot = record + kRecordAt + RecordSize() + field->Offset();
    if (slot[0] == 0) return false;
    if (buffer) std::memcpy(buffer, slot + 1, static_cast<size_t>(field->DataSize()));
    return true;
  }
  const auto* data = reinterpret_cast<const uint8_t*>(record) + kRecordAt;
  const int index = field->FieldNo() - 1;
  switch (field->DataType()) {
    case ftDate:
    case ftTime:
    case ftDateTime: {
      // The codec speaks TDateTime; the fields speak time stamps.
      double value = 0;
      // With no buffer only the field's presence is asked.
      if (!dbfFile_->GetFieldDataByNo(index, field->DataType(), data, buffer ? &value : nullptr)) return false;
      if (!buffer) return true;
      const TTimeStamp stamp = DateTimeToTimeStamp(value);
      if (field->DataType() == ftDateTime) {
        // Whole days and milliseconds: Date 2 and Time 1000 give 2 × 86400000 + 1000 = 172801000.
        const double ms = static_cast<double>(stamp.Date) * MSecsPerDay + stamp.Time;
        std::memcpy(buffer, &ms, sizeof ms);
      } else {
        const int32_t part = field->DataType() == ftDate ? stamp.Date : stamp.Time;
        std::memcpy(buffer, &part, sizeof part);
      }
      return true;
    }
    case ftString:
    case ftFixedChar:
      if (buffer && TranslatesField(field)) return GetTextFieldData(field, data, static_cast<char*>(buffer));
      return dbfFile_->GetFieldDataByNo(index, field->DataType(), data, buffer);
    default: return dbfFile_->GetFieldDataByNo(index, field->DataType(), data, buffer);
  }
}

bool TDbfTable::TranslatesField(const TField* field) const {
  return field->Transliterate && (toAnsi_ || OnTranslate);
}

bool TDbfTable::GetTextFieldData(const TField* field, const uint8_t* record, char* buffer) {
  const int index = field->FieldNo() - 1;
  // Read first at the stored size plus a terminator, then translated into the field's buffer.
  std::vector<char> stored(static_cast<size_t>(dbfFile_->FieldDefs().Items(index).Size()) + 1);
  if (!dbfFile_->GetFieldDataByNo(index, field->DataType(), record, stored.data())) return false;
  const std::string text = Translate(stored.data(), false);
  // The field's buffer holds Size characters and the terminator.
  const size_t n = std::min(text.size(), static_cast<size_t>(field->DataSize() - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return true;
}

std::string TDbfTable::TranslateToField(std::string_view text, size_t size) {
  std::string stored = Translate(text, true);
  if (stored.size() <= size) return stored;
  // Every ANSI character gives at least one byte: the longest prefix that
  // fits has at most Size characters. Characters are dropped from its end
  // until it fits, so that a double-byte character is never cut.
  size_t n = std::min(text.size(), size);
  stored = Translate(text.substr(0, n), true);
  while (stored.size() > size && n > 0) stored = Translate(text.substr(0, --n), true);
  if (stored.size() > size) stored.resize(size);  // an OnTranslate answer longer than any prefix
  return stored;
}

void TDbfTable::SetFieldData(TField* field, const void* buffer) {
  TRecordBuffer record = FieldBuffer();
  if (!record) return;
  // Validation runs before anything is written, so a rejected value leaves the record unchanged.
  field->Validate(buffer);
  if (field->FieldNo() <= 0) {
    char* slot = record + kRecordAt + RecordSize() + field->Offset();
    // A null buffer clears the presence byte and leaves the old value bytes in place.
    slot[0] = buffer ? 1 : 0;
    if (buffer) std::memcpy(slot + 1, buffer, static_cast<size_t>(field->DataSize()));
  } else {
    auto* data = reinterpret_cast<uint8_t*>(record) + kRecordAt;
    const int index = field->FieldNo() - 1;
    if (buffer && (field->DataType() == ftDate || field->DataType() == ftTime || field->DataType() == ftDateTime)) {
      TTimeStamp stamp;
      if (field->DataType() == ftDateTime) {
        double ms = 0;
        std::memcpy(&ms, buffer, sizeof ms);
        stamp.Date = static_cast<int32_t>(ms / MSecsPerDay);
        // 172801000 ms splits into Date 2 and Time 1000, the remainder after whole days.
        stamp.Time = static_cast<int32_t>(ms - static_cast<double>(stamp.Date) * MSecsPerDay);
      } else {
        int32_t part = 0;
        std::memcpy(&part, buffer, sizeof part);
        (field->DataType() == ftDate ? stamp.Date : stamp.Time) = part;
        // A time alone takes DateDelta as its date, so the converted value has a zero date part.
        if (field->DataType() == ftTime) stamp.Date = DateDelta;
      }
      const double value = TimeStampToDateTime(stamp);
      // A D field holds the date alone (YYYYMMDD); the others the time too.
      dbfFile_->SetFieldData(index, field->DataType() == ftDate ? ftDate : ftDateTime, &value, data);
    } else if (buffer && (field->DataType() == ftString || field->DataType() == ftFixedChar) &&
               TranslatesField(field)) {
      const auto* text = static_cast<const char*>(buffer);
      // strnlen stops at DataSize, so a buffer with no terminator within it is still read safely.
      const std::string stored = TranslateToField(
          std::string_view(text, strnlen(text, static_cast<size_t>(field->DataSize()))),
          static_cast<size_t>(dbfFile_->FieldDefs().Items(index).Size()));
      dbfFile_->SetFieldData(index, field->DataType(), stored.c_str(), data);
    } else {
      dbfFile_->SetFieldData(index, field->DataType(), buffer, data);
    }
  }
  // No change event while calculating, filtering or setting new values.
  if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue) DataEvent(deFieldChange, field);
}

void TDbfTable::MarkModified(TField* field) { DataEvent(deFieldChange, field); }

std::unique_ptr<TStream> TDbfTable::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  return std::make_unique<TDbfBlobStream>(*this, field, mode);
}

// ---- editing ----

bool TDbfTable::GetCanModify() { return !ReadOnly && translationMode_ != 0; }

// LockRecord throws at once when another opener holds the lock; otherwise it reads the record
// again into the active buffer, so the edit starts from what the file holds now. editRecNo_ is set
// only after the lock is taken.
void TDbfTable::InternalEdit() {
  TRecordBuffer buffer = ActiveBuffer();
  const auto recNo = static_cast<int32_t>(GetLE32(reinterpret_cast<uint8_t*>(buffer) + kRecNoAt));
  dbfFile_->LockRecord(recNo, reinterpret_cast<uint8_t*>(buffer) + kRecordAt);
  editRecNo_ = recNo;
}

// An edit is posted and its lock released; an insert is appended under the header lock and the
// cursor moves to the record number Insert chose. editRecNo_ is cleared only after a successful
// post, so a failed one keeps the lock for InternalCancel to release.
void TDbfTable::InternalPost() {
  TDataSet::InternalPost();
  auto* data = reinterpret_cast<uint8_t*>(ActiveBuffer()) + kRecordAt;
  if (State() == dsEdit) {
    dbfFile_->UnlockRecord(editRecNo_, data);
    editRecNo_ = -1;
  } else {
    const int32_t recNo = dbfFile_->Insert(data);
    cursor_->GotoRecord(recNo);
  }
}

void TDbfTable::InternalCancel() {
  // Notes set during the edit were never the record's.
  if (TDbtFile* memo = dbfFile_->MemoFile()) memo->TakeBackUnposted();
  // After an insert editRecNo_ is -1, so no page is unlocked.
  if (editRecNo_ >= 0) dbfFile_->UnlockPage(editRecNo_);
  editRecNo_ = -1;
}

// The record is locked and read again first; DeleteLockedRecord marks it '*', posts it and
// releases the lock. On failure the buffer gets back the flag the file still holds and the lock is
// released here, since the post threw before its own unlock.
void TDbfTable::InternalDelete() {
  TRecordBuffer buffer = ActiveBuffer();
  auto* data = reinterpret_cast<uint8_t*>(buffer) + kRecordAt;
  const auto recNo = static_cast<int32_t>(GetLE32(reinterpret_cast<uint8_t*>(buffer) + kRecNoAt));
  dbfFile_->LockRecord(recNo, data);
  const uint8_t flag = data[0];
  try {
    dbfFile_->DeleteLockedRecord(recNo, data);
  } catch (...) {
    data[0] = flag;  // as the file still holds it
    dbfFile_->UnlockPage(recNo);
    throw;
  }
}

}  // namespace orisonary
