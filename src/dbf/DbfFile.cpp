#include "dbf/DbfFile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "dbf/DbfIndexFile.h"
#include "dbf/DbfLang.h"
#include "dbf/DbfStrings.h"
#include "platform/ByteOrder.h"

namespace orisonary {

namespace {

constexpr int kMaxFields = 4095;
constexpr int kMaxRecordSize = 65535;
constexpr int kMaxHeaderSize = 65535;
constexpr uint8_t kDescriptorEnd = 0x0D;
constexpr uint8_t kEndOfFile = 0x1A;

// Header and descriptor geometry of a level. FoxPro tables are laid out as
// dBase III/IV ones (32-byte header and descriptors, driver id at byte 29);
// only dBase 7 has the long forms and the driver name.
struct Layout {
  int headerSize;
  int descriptorSize;
  int nameWidth;   // bytes of the name field
  int nameChars;   // characters written at most
  int typeAt, sizeAt, decimalsAt;
};
constexpr Layout kShortLayout = {32, 32, 11, 10, 11, 16, 17};
constexpr Layout kDBase7Layout = {68, 48, 32, 31, 32, 33, 34};

const Layout& LayoutOf(TTableVersion version) { return version == tvDBase7 ? kDBase7Layout : kShortLayout; }

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

TDbfFile::TDbfFile(std::string fileName) : TPagedFile(std::move(fileName)) { SetReservedAppends(true); }

TDbfFile::~TDbfFile() {
  try {
    CloseFile();
  } catch (const Exception&) {
    // See TPagedFile::~TPagedFile.
  }
}

void TDbfFile::OpenFile() {
  if (isOpen_) return;
  openRefused_ = false;
  TPagedFile::OpenFile();
  if (CreatesFile()) {
    isOpen_ = true;  // FinishCreate writes the table
    return;
  }
  SetHeaderSize(32);
  ReadHeader();  // also when the size was 32 already: the buffer may be an earlier file's
  DetectTableVersion();
  fieldDefs_.SetTableVersion(tableVersion_);
  SetRecordSize(GetLE16(Header() + 10));
  SetHeaderSize(GetLE16(Header() + 8));
  if (RecordSize() == 0 || HeaderSize() == 0) {
    // Nothing here describes a table. The file is left as it is: setting the
    // count to 0 as well would cut it to nothing.
    SetRecordSize(0);
    SetHeaderSize(0);
    openRefused_ = true;
    return;
  }
  ReadFieldDefs();
  if (HasBlobField()) OpenMemoFile();
  const bool dropLink = CheckProductionIndex();
  // Repairs go to the header only once the header proved to describe a table.
  RepairOpenedHeader(dropLink);
  isOpen_ = true;
}

// The record count (from the file length, without the room a writer that
// ended without closing had reserved), the memo bit of the version byte and
// a dropped production-index link. With shared access the count is only
// ever raised past places that appends in progress hold (locked, not yet
// written). A writable open cuts the reserved room off the file; a
// read-only one leaves the file as it is and counts without it. Before
// either shows the appends finished, a writable open takes the keys of
// appends that never did out of the production index (see
// SettleUnfinishedAppends): the room an exclusive writer left, or a count
// past the records, is what tells of them until then. After other changes
// cut short it writes the indexes anew from the table (see
// SettleUnfinishedChanges).
void TDbfFile::RepairOpenedHeader(bool dropLink) {
  if (openRefused_) return;  // a table that will not stay open is left as it is
  const uint8_t memoBit = HasBlobField() ? 0x80 : 0;
  const bool writable = Mode() != opReadOnly;
  auto countWrong = [&] {
    const uint32_t count = static_cast<uint32_t>(GetRecordCount());
    const uint32_t stored = GetLE32(Header() + 4);
    return SharedAccess() ? stored < count : stored != count;
  };
  const bool needed = ReservedTailPages() > 0 || countWrong() || (writable && HasUnfinishedAppends(GetRecordCount())) ||
                      (writable && CountsChanges() && ReadChangeCount() != 0) || (Header()[0] & 0x80) != memoBit ||
                      (dropLink && Header()[28] != 0);
  if (!needed) return;
  RepairHeader([&] {
    const int32_t reserved = ReservedTailPages();
    const int32_t records = GetRecordCount() - reserved;
    if (writable && (reserved > 0 || HasUnfinishedAppends(records))) {
      unfinishedAppendsFound_ = true;
      const int32_t live = SettleUnfinishedAppends(records, 0);
      if (GetLE32(Header() + 4) > static_cast<uint32_t>(live)) PutLE32(Header() + 4, static_cast<uint32_t>(live));
    }
    if (reserved > 0) SetRecordCount(records);
    if (writable) SettleUnfinishedChanges(GetRecordCount());
    if (countWrong()) PutLE32(Header() + 4, static_cast<uint32_t>(GetRecordCount()));
    Header()[0] = static_cast<uint8_t>((Header()[0] & 0x7F) | memoBit);
    if (dropLink) Header()[28] = 0;
  });
}

bool TDbfFile::IsRecordFlag(uint8_t firstByte) { return firstByte != 0 && firstByte != kEndOfFile; }

int32_t TDbfFile::ReservedTailPages() {
  const int64_t recordSize = RecordSize();
  const int32_t count = GetRecordCount();
  const int64_t stored = GetLE32(Header() + 4);
  if (recordSize <= 0 || count <= stored) return 0;
  const int64_t lowest = std::max<int64_t>(stored + 1, count - kMaxReservedTail / recordSize);
  // Read from the end in pieces of about 64 KB; only each page's first byte counts.
  const int32_t perPiece = static_cast<int32_t>(std::max<int64_t>(1, 64 * 1024 / recordSize));
  std::vector<uint8_t> piece(static_cast<size_t>(perPiece * recordSize));
  int64_t page = count;
  while (page >= lowest) {
    const int64_t first = std::max(lowest, page - perPiece + 1);
    const int64_t bytes = (page - first + 1) * recordSize;
    if (ReadAtUncached(PageOffset(static_cast<int32_t>(first)), piece.data(), bytes) < bytes) break;
    for (; page >= first; --page) {
      const uint8_t flag = piece[static_cast<size_t>((page - first) * recordSize)];
      if (IsRecordFlag(flag)) return static_cast<int32_t>(count - page);
    }
  }
  return static_cast<int32_t>(count - page);
}

void TDbfFile::DetectTableVersion() {
  const uint8_t version = Header()[0];
  if ((version & 7) == 3)
    tableVersion_ = Header()[29] == 0 ? tvDBase3 : tvDBase4;
  else if ((version & 7) == 4)
    tableVersion_ = tvDBase7;
  else if (version == 0xF5)
    tableVersion_ = tvFoxPro;
  else if (version == 0x30)
    tableVersion_ = tvVisualFoxPro;
  else
    throw EDbfError(STRING_INVALID_DBF_FILE);
}

void TDbfFile::OpenMemoFile() {
  memoFile_ = std::make_unique<TDbtFile>(FindFileNoCase(ChangeFileExt(FileName(), ".dbt")));
  memoFile_->SetMode(Mode());
  memoFile_->SetAutoCreate(false);
  memoFile_->SetTableVersion(tableVersion_);
  ConnectMemoFile();
  memoFile_->OpenFile();
}

void TDbfFile::ConnectMemoFile() {
  memoFile_->SetReferencedBlocks([this](const std::function<void(int64_t)>& visit) { VisitMemoBlocks(visit); });
}

void TDbfFile::VisitMemoBlocks(const std::function<void(int64_t)>& visit) {
  std::vector<std::pair<int32_t, int32_t>> fields;  // offset and size of each memo field
  for (int i = 0; i < fieldDefs_.Count(); ++i) {
    const TDbfFieldDef& def = fieldDefs_.Items(i);
    if (def.IsBlob() && def.FieldOffset() + def.Size() <= RecordSize()) fields.emplace_back(def.FieldOffset(), def.Size());
  }
  if (fields.empty()) return;
  VisitRecords(GetRecordCount(), [&](int32_t, const uint8_t* record) {
    for (const auto& [offset, size] : fields) visit(MemoBlockOfField(record + offset, size));
  });
}

bool TDbfFile::CheckProductionIndex() {
  if (Header()[28] == 0) return false;
  std::string indexName = FindFileNoCase(ChangeFileExt(FileName(), ".mdx"));
  if (std::filesystem::exists(indexName)) {
    OpenProductionIndex(indexName);
    return false;
  }
  bool deleteLink = true;
  if (onIndexMissing_) onIndexMissing_(deleteLink);
  if (!deleteLink) openRefused_ = true;
  return deleteLink;
}

void TDbfFile::OpenProductionIndex(const std::string& indexName) {
  auto index = std::make_unique<TIndexFile>(indexName, this);
  index->SetMode(Mode());
  index->SetOnLocaleError(onLocaleError_);
  try {
    productionIndex_ = AddIndexFile(std::move(index));
  } catch (const EDbfError&) {
    // A damaged index file refuses to stay open, as one whose locale check
    // fails does: it is dropped and the table opens without it, in record
    // order. The link in the header stays, so the next open tries again.
    productionIndex_ = nullptr;
  }
  if (!productionIndex_) return;  // refused: dropped
  std::vector<std::string> names;
  productionIndex_->GetIndexNames(names);
  for (const std::string& name : names) indexNames_.emplace_back(name, productionIndex_);
}

void TDbfFile::CloseIndexFiles() {
  indexNames_.clear();
  productionIndex_ = nullptr;
  while (!indexFiles_.empty()) {
    std::unique_ptr<TIndexFile> index = std::move(indexFiles_.back());
    indexFiles_.pop_back();
    index->CloseFile();
  }
}

void TDbfFile::CloseFile() {
  EndChange();
  CloseIndexFiles();
  if (memoFile_) {
    memoFile_->CloseFile();
    memoFile_.reset();
  }
  WriteOwedEndOfFile();
  TPagedFile::CloseFile();
  beforeEditBuffer_.clear();
  isOpen_ = false;
}

void TDbfFile::CheckFieldFitsRecord(const TDbfFieldDef& def, int32_t declaredSize) const {
  if (int64_t{def.FieldOffset()} + std::max(declaredSize, def.Size()) > RecordSize())
    throw EDbfError(FormatDbfMessage(STRING_FIELD_OUTSIDE_RECORD, def.FieldName().c_str()));
}

void TDbfFile::ReadFieldDefs() {
  fieldDefs_.Clear();
  hasAutoInc_ = hasLockField_ = false;
  lockFieldOffset_ = lockFieldSize_ = lockUserLen_ = 0;
  const Layout& layout = LayoutOf(tableVersion_);
  const int32_t headerSize = HeaderSize();
  const uint8_t* header = Header();
  const int expected = headerSize > layout.headerSize ? (headerSize - layout.headerSize) / layout.descriptorSize : 0;
  if (expected == 0) throw EDbfError(FormatDbfMessage(STRING_INVALID_FIELD_COUNT, 0));

  int32_t offset = 1;
  int32_t position = layout.headerSize;  // start of the next descriptor
  int count = 0;
  do {
    const uint8_t* d = header + position;
    size_t nameLength = 0;
    while (nameLength < static_cast<size_t>(layout.nameWidth) && d[nameLength] != 0) ++nameLength;
    const int32_t declaredSize = d[layout.sizeAt];
    TDbfFieldDef& def = fieldDefs_.Add();
    def.SetFieldName(UpperAscii(std::string(reinterpret_cast<const char*>(d), nameLength)));
    def.SetFieldOffset(offset);
    def.SetSize(declaredSize);
    def.SetPrecision(d[layout.decimalsAt]);
    if (tableVersion_ == tvDBase7) def.SetNextAutoInc(static_cast<int32_t>(GetLE32(d + 40)));
    def.SetNativeFieldType(static_cast<char>(d[layout.typeAt]));
    def.CalcAutoIncOffset();
    if (def.FieldName().empty() || def.NativeFieldType() == '\0') throw EDbfError(STRING_INVALID_DBF_FILE);
    CheckFieldFitsRecord(def, declaredSize);
    if (def.NativeFieldType() == '+') hasAutoInc_ = true;
    // The lock stamp takes 8 bytes; a shorter "_DBASELOCK" is an ordinary field.
    if (def.FieldName() == "_DBASELOCK" && declaredSize >= 8) {
      def.SetIsLockField(true);
      hasLockField_ = true;
      lockFieldOffset_ = offset;
      lockFieldSize_ = declaredSize;
      lockUserLen_ = std::min(declaredSize - 8, DbfGlobals().ComputerNameLength());
    }
    offset += declaredSize;
    ++count;
    position += layout.descriptorSize;
  } while (count < expected && header[position] != kDescriptorEnd);
  if (count > kMaxFields) throw EDbfError(FormatDbfMessage(STRING_INVALID_FIELD_COUNT, count));

  if (position < headerSize && header[position] == kDescriptorEnd) ++position;
  if (tableVersion_ == tvDBase7 && position + 16 < headerSize) ReadFieldProperties(position);
}

void TDbfFile::ReadFieldProperties(int32_t position) {
  // Standard property block: u16 entry count, u16 offset of the first entry;
  // each 15-byte entry names a field, a kind and where its value lies, all
  // relative to Position. Everything must lie inside the header.
  const int64_t headerSize = HeaderSize();
  const uint8_t* header = Header();
  const int entries = GetLE16(header + position);
  const int64_t first = position + int64_t{GetLE16(header + position + 2)};
  for (int k = 0; k < entries; ++k) {
    const int64_t at = first + 15 * int64_t{k};
    if (at + 15 > headerSize) throw EDbfError(STRING_INVALID_FIELD_PROPERTIES);
    const uint8_t* entry = header + at;
    const int fieldNo = GetLE16(entry + 2);
    const uint8_t kind = entry[4];
    if (fieldNo < 1 || fieldNo > fieldDefs_.Count()) continue;
    TDbfFieldDef& def = fieldDefs_.Items(fieldNo - 1);
    if (kind == 1) {
      def.SetRequired(true);
      continue;
    }
    if (kind < 2 || kind > 4) continue;
    const int64_t valueAt = position + int64_t{GetLE16(entry + 11)};
    const int64_t valueLength = GetLE16(entry + 13);
    if (valueAt + valueLength > headerSize) throw EDbfError(STRING_INVALID_FIELD_PROPERTIES);
    if (def.ValueBufferSize() == 0) def.AllocBuffers();
    std::string& value = kind == 2 ? def.MinValue() : kind == 3 ? def.MaxValue() : def.DefaultValue();
    // A value longer than the field keeps only what fits the field.
    std::memcpy(value.data(), header + valueAt, static_cast<size_t>(std::min<int64_t>(valueLength, value.size())));
    if (kind == 2) def.SetHasMin(true);
    if (kind == 3) def.SetHasMax(true);
    if (kind == 4) def.SetHasDefault(true);
  }
}

bool TDbfFile::HasBlobField() const {
  for (int i = 0; i < fieldDefs_.Count(); ++i)
    if (fieldDefs_.Items(i).IsBlob()) return true;
  return false;
}

TDbfFieldDef* TDbfFile::GetFieldInfo(const std::string& fieldName) {
  std::string wanted = UpperAscii(fieldName);
  for (int i = 0; i < fieldDefs_.Count(); ++i)
    if (fieldDefs_.Items(i).FieldName() == wanted) return &fieldDefs_.Items(i);
  return nullptr;
}

uint8_t TDbfFile::GetLanguageId() const {
  if (tableVersion_ != tvDBase7) return HeaderSize() > 29 ? Header()[29] : 0;
  // dBase 7 tables name their driver; the id is the one that name stands for.
  try {
    return GetLangIdFromLangName(GetLanguageName());
  } catch (const EConvertError&) {
    return 0;
  }
}

std::string TDbfFile::GetLanguageName() const {
  if (tableVersion_ != tvDBase7 || HeaderSize() < 64) return std::string();
  const char* name = reinterpret_cast<const char*>(Header() + 32);
  return std::string(name, strnlen(name, 32));
}

int TDbfFile::GetCodePage() const {
  if (tableVersion_ == tvDBase7) return GetCodePageFromLangName(GetLanguageName());
  return GetCodePageFromLangId(GetLanguageId());
}

void TDbfFile::SetRecordSize(int32_t value) {
  TPagedFile::SetRecordSize(value);
  beforeEditBuffer_.assign(static_cast<size_t>(std::max(value, 0)), 0);
}

void TDbfFile::WriteHeader() {
  if (HeaderSize() == 0) return;
  StampHeaderDate();
  TPagedFile::WriteHeader();
  WriteEndOfFile(EndOfFilePage());
}

void TDbfFile::WriteOwedEndOfFile() {
  if (endOfFileOwed_ && IsFileOpen()) WriteEndOfFile(EndOfFilePage());
}

int32_t TDbfFile::EndOfFilePage() {
  const int32_t records = GetRecordCount();
  if (SharedAccess() && GetLE32(Header() + 4) > static_cast<uint32_t>(records)) return 0;
  return records + 1;
}

// The byte is a courtesy to other readers, which count the records from the
// header and the file's length: a disk too full for it fails nothing (a
// close after a refused append still succeeds).
void TDbfFile::WriteEndOfFile(int32_t page) {
  const uint8_t endOfFile = kEndOfFile;
  try {
    if (page > 0) WriteAt(PageOffset(page), &endOfFile, 1);
  } catch (const EWriteError&) {
  }
  endOfFileOwed_ = false;
}

void TDbfFile::StampHeaderDate() {
  // Every append stamps the header: the date is worked out once a second
  // (the day changes on a second's boundary).
  const std::time_t second = std::time(nullptr);
  if (second != stampSecond_) {
    std::tm local{};
    localtime_r(&second, &local);
    stamp_[0] = static_cast<uint8_t>(local.tm_year);
    stamp_[1] = static_cast<uint8_t>(local.tm_mon + 1);
    stamp_[2] = static_cast<uint8_t>(local.tm_mday);
    stampSecond_ = second;
  }
  std::memcpy(Header() + 1, stamp_, sizeof stamp_);
}

void TDbfFile::WriteLastRecord(int32_t recNo, const uint8_t* buffer) {
  if (ReservesAppends()) {
    WriteRecord(recNo, buffer);
    endOfFileOwed_ = true;
    return;
  }
  const size_t size = static_cast<size_t>(RecordSize());
  appendBuffer_.resize(size + 1);
  std::memcpy(appendBuffer_.data(), buffer, size);
  appendBuffer_[size] = kEndOfFile;
  WriteAt(PageOffset(recNo), appendBuffer_.data(), static_cast<int64_t>(size) + 1);
}

void TDbfFile::ForceExclusive() {
  TPagedFile::ForceExclusive();
  if (Mode() == opMemory || Mode() == opCreateExclusive || Mode() == opOpenExclusive) {
    for (auto& index : indexFiles_) index->ForceExclusive();
    if (memoFile_) memoFile_->ForceExclusive();
  }
}

void TDbfFile::ReleaseExclusive() {
  WriteOwedEndOfFile();
  for (auto& index : indexFiles_) index->ReleaseExclusive();
  if (memoFile_) memoFile_->ReleaseExclusive();
  TPagedFile::ReleaseExclusive();
}

void TDbfFile::WriteDescriptor(const TDbfFieldDef& def, int index, int descriptorSize) {
  const Layout& layout = LayoutOf(tableVersion_);
  uint8_t* d = Header() + layout.headerSize + descriptorSize * index;
  std::memset(d, 0, static_cast<size_t>(descriptorSize));
  std::memcpy(d, def.FieldName().data(), std::min<size_t>(def.FieldName().size(), layout.nameChars));
  d[layout.typeAt] = static_cast<uint8_t>(def.NativeFieldType());
  d[layout.sizeAt] = static_cast<uint8_t>(def.Size());
  d[layout.decimalsAt] = static_cast<uint8_t>(def.Precision());
}

void TDbfFile::FinishCreate(const TDbfFieldDefs& definitions, const std::string& memoExtension,
                            int32_t memoBlockSize) {
  const Layout& layout = LayoutOf(tableVersion_);
  const int n = definitions.Count();
  if (n < 1 || n > kMaxFields) throw EDbfError(FormatDbfMessage(STRING_INVALID_FIELD_COUNT, n));
  const int maxFields = (kMaxHeaderSize - layout.headerSize - 1) / layout.descriptorSize;
  if (n > maxFields) throw EDbfError(FormatDbfMessage(STRING_TOO_MANY_FIELDS, n, maxFields));

  // The definitions are checked in full before a byte is written, so that a
  // refused table leaves nothing half made.
  fieldDefs_.Clear();
  fieldDefs_.SetTableVersion(tableVersion_);
  int64_t offset = 1;
  for (int i = 0; i < n; ++i) {
    TDbfFieldDef& def = fieldDefs_.Add();
    def.Assign(definitions.Items(i));
    if (dateTimeAsText_ && def.FieldType() == ftDateTime) {
      def.SetFieldType(ftString);
      def.SetSize(22);
    }
    def.SetFieldName(UpperAscii(def.FieldName()));
    def.SetFieldOffset(static_cast<int32_t>(std::min<int64_t>(offset, kMaxRecordSize + 1)));
    def.CalcAutoIncOffset();
    def.SetNextAutoInc(0);
    if (def.FieldName().empty() || def.NativeFieldType() == '\0' || def.Size() < 0 || def.Size() > 255 ||
        def.Precision() < 0 || def.Precision() > 255)
      throw EDbfError(FormatDbfMessage(STRING_INVALID_FIELD_DEF, def.FieldName().c_str()));
    offset += def.Size();
  }
  if (offset > kMaxRecordSize) throw EDbfError(FormatDbfMessage(STRING_RECORD_TOO_LONG, static_cast<int>(offset)));

  SetRecordCount(0);
  const int32_t headerSize = layout.headerSize + n * layout.descriptorSize + 1;
  SetHeaderSize(headerSize);
  std::fill(Header(), Header() + headerSize, 0);
  Header()[0] = tableVersion_ == tvDBase7 ? 4 : 3;
  const TDbfGlobals& globals = DbfGlobals();
  if (tableVersion_ == tvDBase7) {
    std::string name = GetLangNameFromCodePage(globals.AnsiCodePage, globals.CreateLocale, globals.CreateFoxNames);
    std::memcpy(Header() + 32, name.data(), std::min<size_t>(name.size(), 31));
  } else if (tableVersion_ != tvDBase3) {
    Header()[29] = FindLangId(globals.AnsiCodePage, globals.CreateLocale, globals.CreateFoxNames);
  }
  for (int i = 0; i < n; ++i) WriteDescriptor(fieldDefs_.Items(i), i, layout.descriptorSize);
  Header()[headerSize - 1] = kDescriptorEnd;
  if (HasBlobField()) Header()[0] |= tableVersion_ == tvDBase3 ? 0x80 : 0x88;
  PutLE16(Header() + 10, static_cast<uint16_t>(offset));
  PutLE16(Header() + 8, static_cast<uint16_t>(headerSize));
  SetRecordSize(static_cast<int32_t>(offset));
  WriteHeader();

  if (HasBlobField() && !memoFile_) {
    memoFile_ = std::make_unique<TDbtFile>(ChangeFileExt(FileName(), memoExtension));
    memoFile_->SetMode(Mode());
    memoFile_->SetAutoCreate(AutoCreate());
    memoFile_->SetNewBlockSize(memoBlockSize);
    ConnectMemoFile();
    memoFile_->OpenFile();
  }
}

}  // namespace orisonary
