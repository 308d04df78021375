#include "dbf/DbfIndexFile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>

#include "dbf/DbfExprTableFile.h"
#include "dbf/DbfFile.h"
#include "dbf/DbfIndexRepair.h"
#include "dbf/DbfLang.h"
#include "dbf/DbfParser.h"
#include "dbf/DbfStrings.h"
#include "platform/ByteOrder.h"

namespace orisonary {

namespace {

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string FixedText(const uint8_t* bytes, size_t size) {
  const char* text = reinterpret_cast<const char*>(bytes);
  return std::string(text, strnlen(text, size));
}

void PutDate(uint8_t* at) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  at[0] = static_cast<uint8_t>(local.tm_year);
  at[1] = static_cast<uint8_t>(local.tm_mon + 1);
  at[2] = static_cast<uint8_t>(local.tm_mday);
}

constexpr size_t kMaxCachedNodes = 65536;

bool IsNumericKeyType(uint8_t type) { return type == 'N' || type == 'F'; }
bool IsKeyTypeLetter(uint8_t type) { return type == 'C' || IsNumericKeyType(type); }

}  // namespace

// NDX files of other writers keep bytes 8 and 9 reserved: their key type is
// the numeric mark at offset 16 and their unique flag byte 23.
uint8_t TIndexFile::HeaderKeyType(const uint8_t* header) const {
  const uint8_t type = header[idxhdr::kKeyType];
  if (Kind() == ikMdx || IsKeyTypeLetter(type)) return type;
  return GetLE16(header + idxhdr::kNumericNdx) == 1 ? 'N' : 'C';
}

uint8_t TIndexFile::HeaderFlags(const uint8_t* header) const {
  if (Kind() == ikMdx || IsKeyTypeLetter(header[idxhdr::kKeyType])) return header[idxhdr::kFlags];
  return header[idxhdr::kUniqueByte] != 0 ? idxhdr::kFlagUnique : 0;
}

namespace {

}  // namespace

TIndexFile::TIndexFile(std::string fileName, TDbfFile* dbfFile)
    : TPagedFile(std::move(fileName)), dbfFile_(dbfFile), layout_(&IndexLayout(IndexKindOfFileName(FileName()))) {
  // In exclusive use the nodes a key change may add are reserved ahead of
  // the file's end (see ReserveNodes); they are written with pwrite.
  SetReservedAppends(true);
  SetMapReserved(false);
}

TIndexFile::~TIndexFile() {
  try {
    CloseFile();
  } catch (const Exception&) {
    // A destructor cannot report; callers that care close explicitly first.
  }
}

void TIndexFile::RaiseInvalid(const char* what) const {
  throw EDbfError(FormatDbfMessage(STRING_INVALID_INDEX_FILE, FileName().c_str(), what));
}

std::unique_ptr<TIndexPage> TIndexFile::NewPage() {
  if (Kind() == ikMdx) return std::make_unique<TMdxPage>(this);
  return std::make_unique<TNdxPage>(this);
}

// ---------------------------------------------------------------- sizes

int32_t TIndexFile::KeyLength() const { return GetLE16(IndexHeader() + idxhdr::kKeyLength); }
int32_t TIndexFile::EntryLength() const { return GetLE16(IndexHeader() + idxhdr::kEntryLength); }
int32_t TIndexFile::KeysPerNode() const { return GetLE16(IndexHeader() + idxhdr::kKeysPerNode); }
char TIndexFile::KeyType() const { return static_cast<char>(HeaderKeyType(IndexHeader())); }

std::string TIndexFile::KeyExpression() const {
  return FixedText(IndexHeader() + idxhdr::kExpression, idxhdr::kExpressionSize);
}

// Units of the file, counting the nodes still waiting in the cache.
int32_t TIndexFile::PageUnits() {
  if (!CanCacheNodes() || knownUnits_ < 0) {
    int64_t units = (FileLength() + kIndexPageUnit - 1) / kIndexPageUnit;
    knownUnits_ = static_cast<int32_t>(std::min<int64_t>(units, INT32_MAX));
  }
  if (nodeCache_.HasDirty()) knownUnits_ = std::max(knownUnits_, nodeCache_.HighestDirty() + layout_->NodeUnits);
  return knownUnits_;
}

int32_t TIndexFile::ReadRecord(int32_t pageNo, void* buffer) {
  if (!CanCacheNodes()) return TPagedFile::ReadRecord(pageNo, buffer);
  uint8_t* node = nodeCache_.Find(pageNo);
  if (node == nullptr) {
    node = AddCachedNode(pageNo);
    const int64_t n = ReadAtUncached(PageOffset(pageNo), node, RecordSize());
    std::memset(node + n, 0, static_cast<size_t>(RecordSize() - n));
  }
  std::memcpy(buffer, node, static_cast<size_t>(RecordSize()));
  return RecordSize();
}

void TIndexFile::WriteRecord(int32_t pageNo, const void* buffer) { WriteNode(pageNo, buffer, 0); }

void TIndexFile::WriteNode(int32_t pageNo, const void* buffer, int height) {
  if (!CanCacheNodes()) {
    TPagedFile::WriteRecord(pageNo, buffer);
    return;
  }
  uint8_t* node = nodeCache_.Find(pageNo);
  if (node == nullptr) {
    node = AddCachedNode(pageNo);
  } else if (!nodeCache_.IsDirty(pageNo)) {
    // A clean node is the file's bytes: a change under way keeps them for
    // the node's write without reading the file again.
    const int64_t offset = PageOffset(pageNo);
    undo_.Stage(offset, node, undo_.Wanted(offset, RecordSize()));
  }
  std::memcpy(node, buffer, static_cast<size_t>(RecordSize()));
  nodeCache_.MarkDirty(pageNo, height);
  if (knownUnits_ >= 0) knownUnits_ = std::max(knownUnits_, pageNo + layout_->NodeUnits);
}

// A bound on memory: beyond it the cache starts afresh, but only when no
// node waits for the flush, which alone may write them (in its order; a
// write in the middle of a change would leave the file a tree that no
// order of the flush can make safe). Long runs of changes flush as they go
// (see Serialised).
uint8_t* TIndexFile::AddCachedNode(int32_t pageNo) {
  if (nodeCache_.Size() >= kMaxCachedNodes && !nodeCache_.HasDirty()) nodeCache_.Clear();
  nodeCache_.SetNodeSize(static_cast<size_t>(RecordSize()));
  return nodeCache_.Add(pageNo);
}

// ---------------------------------------------------------------- node cache

void TNodeCache::SetNodeSize(size_t nodeSize) {
  if (nodeSize == nodeSize_) return;
  Clear();
  blocks_.clear();
  nodeSize_ = nodeSize;
}

uint8_t* TNodeCache::Find(int32_t unit) {
  auto it = slots_.find(unit);
  return it == slots_.end() ? nullptr : Buffer(it->second.index);
}

uint8_t* TNodeCache::Add(int32_t unit) {
  if (used_ / kNodesPerBlock >= blocks_.size())
    blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(kNodesPerBlock * nodeSize_));
  const uint32_t index = used_++;
  slots_.emplace(unit, Slot{index, false, 0});
  return Buffer(index);
}

void TNodeCache::Erase(int32_t unit) {
  auto it = slots_.find(unit);
  if (it == slots_.end()) return;
  const bool wasDirty = it->second.dirty;
  slots_.erase(it);  // its buffer stays unused until Clear
  if (!wasDirty || unit != highestDirty_) return;
  highestDirty_ = -1;
  for (int32_t other : dirty_) {
    auto found = slots_.find(other);
    if (found != slots_.end() && found->second.dirty) highestDirty_ = std::max(highestDirty_, other);
  }
}

bool TNodeCache::IsDirty(int32_t unit) const {
  auto it = slots_.find(unit);
  return it != slots_.end() && it->second.dirty;
}

void TNodeCache::MarkDirty(int32_t unit, int height) {
  Slot& slot = slots_.at(unit);
  slot.height = height;
  if (slot.dirty) return;
  slot.dirty = true;
  dirty_.push_back(unit);
  highestDirty_ = std::max(highestDirty_, unit);
}

std::vector<int32_t> TNodeCache::TakeDirty(int32_t firstNew) {
  std::vector<std::pair<int, int32_t>> order;  // (rank, unit): new nodes rank above every height
  order.reserve(dirty_.size());
  for (int32_t unit : dirty_) {
    auto it = slots_.find(unit);
    if (it == slots_.end() || !it->second.dirty) continue;
    it->second.dirty = false;
    order.emplace_back(unit >= firstNew ? INT_MAX : it->second.height, unit);
  }
  dirty_.clear();
  highestDirty_ = -1;
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::vector<int32_t> units;
  units.reserve(order.size());
  for (const auto& [rank, unit] : order) units.push_back(unit);
  return units;
}

void TNodeCache::RestoreDirty(const std::vector<int32_t>& units) {
  for (int32_t unit : units) {
    auto it = slots_.find(unit);
    if (it != slots_.end()) MarkDirty(unit, it->second.height);
  }
}

void TNodeCache::Clear() {
  slots_.clear();
  dirty_.clear();
  highestDirty_ = -1;
  used_ = 0;
}

uint8_t* TIndexFile::NextFreeField() {
  return Kind() == ikMdx ? Header() + mdxhdr::kNextFreeUnit : IndexHeader() + idxhdr::kNextFreeUnit;
}

int32_t TIndexFile::NextFreeUnit() { return static_cast<int32_t>(std::min<uint32_t>(GetLE32(NextFreeField()), INT32_MAX)); }

bool TIndexFile::ValidChildPage(uint32_t unit) {
  const uint32_t first = static_cast<uint32_t>(layout_->HeaderSize / kIndexPageUnit);
  const uint32_t nextFree = GetLE32(NextFreeField());
  const int64_t limit = std::max<int64_t>(PageUnits(), nextFree);
  return unit >= first && int64_t{unit} + layout_->NodeUnits <= limit;
}

uint8_t* TIndexFile::SlotAt(int tag) { return Header() + tagTableOffset_ + tag * slotLength_; }

int TIndexFile::TagCount() const {
  if (Kind() == ikNdx) return 1;
  return GetLE16(Header() + mdxhdr::kTagCount);
}

std::string TIndexFile::IndexName() const {
  if (Kind() == ikNdx) return FileName();
  return selectedName_;
}

// ---------------------------------------------------------------- open

void TIndexFile::InitSizes() {
  SetPagesAfterHeader(false);
  SetHighLockOffsets(false);
  SetRecordSize(layout_->NodeSize);
  SetPageSize(kIndexPageUnit);
  SetHeaderSize(layout_->HeaderSize);
}

void TIndexFile::OpenFile() {
  if (isOpen_) return;
  forceClose_ = forceReadOnly_ = false;
  TPagedFile::OpenFile();
  try {
    InitSizes();
    exprTable_ = std::make_unique<TDbfExprTableFile>(*dbfFile_);
    tags_.clear();
    tags_.resize(Kind() == ikMdx ? kMaxIndexTags : 1);
    for (Tag& tag : tags_) tag.header.assign(static_cast<size_t>(layout_->NodeSize), 0);
    selected_ = -1;
    if (CreatesFile()) {
      std::memset(Header(), 0, static_cast<size_t>(HeaderSize()));
      CreateIndexFile();
    } else {
      if (Kind() == ikMdx) ChooseLocale();
      if (forceClose_) {
        CloseFile();
        return;
      }
      ReadIndexes();
    }
    if (Kind() == ikNdx) {
      locale_ = kBinaryLocale;
      if (!CreatesFile()) SelectIndex(0);
    }
    SetUpdateMode(umAll);
    firstNewUnit_ = NextFreeUnit();
    isOpen_ = true;
  } catch (...) {
    isOpen_ = false;  // nothing read is written back
    CloseFile();
    throw;
  }
}

void TIndexFile::ChooseLocale() {
  TLocaleError error = leNone;
  orderTrusted_ = true;
  locale_ = ChooseMdxLocale(dbfFile_->GetLanguageId(), dbfFile_->TableVersion(), Header()[mdxhdr::kLanguageId], error);
  if (error == leNone) return;
  orderTrusted_ = false;
  TLocaleSolution solution = lsNotOpen;
  if (onLocaleError_) onLocaleError_(error, solution);
  switch (solution) {
    case lsNotOpen:
      forceClose_ = true;
      break;
    case lsNoEdit:
      // Kept as it is: its keys are compared as its own driver orders them.
      forceReadOnly_ = true;
      locale_ = LocaleOfLanguageDriver(Header()[mdxhdr::kLanguageId]);
      break;
    case lsBinary:
      locale_ = kBinaryLocale;
      break;
  }
}

void TIndexFile::ReadIndexes() {
  ReadHeader();
  if (Kind() == ikNdx) {
    CheckTagHeader(Header());
    if (GetLE32(Header() + idxhdr::kNextFreeUnit) < 2) RaiseInvalid("next free page");
    LoadTree(0);
    return;
  }
  const int count = GetLE16(Header() + mdxhdr::kTagCount);
  if (count > kMaxIndexTags) RaiseInvalid("too many tags");
  const uint32_t nextFree = GetLE32(Header() + mdxhdr::kNextFreeUnit);
  if (count > 0 || nextFree != 0) {
    if (nextFree < 4 || nextFree > INT32_MAX - 4) RaiseInvalid("next free page");
  }
  if (count == 0) return;
  slotLength_ = Header()[mdxhdr::kSlotLength];
  // 48 slots (the first is no tag) must lie within the tag table.
  if (slotLength_ < mdxslot::kUsedBytes || mdxhdr::kTagTable + 48 * slotLength_ > kMdxHeaderSize)
    RaiseInvalid("tag slot length");
  tagTableOffset_ = mdxhdr::kTagTable + slotLength_;
  for (int tag = 0; tag < count; ++tag) {
    ReadTagHeader(tag);
    LoadTree(tag);
  }
  selected_ = -1;
  root_ = leaf_ = nullptr;
}

void TIndexFile::ReadTagHeader(int tag) {
  const uint32_t unit = GetLE32(SlotAt(tag) + mdxslot::kHeaderUnit);
  const uint32_t nextFree = GetLE32(Header() + mdxhdr::kNextFreeUnit);
  if (unit < 4 || unit + 2 > nextFree || int64_t{unit} * kIndexPageUnit + kMdxBlockSize > FileLength())
    RaiseInvalid("tag header outside the file");
  Tag& t = tags_[static_cast<size_t>(tag)];
  t.headerUnit = static_cast<int32_t>(unit);
  ReadAt(int64_t{unit} * kIndexPageUnit, t.header.data(), kMdxBlockSize);
  CheckTagHeader(t.header.data());
}

// Sizes of an index header read from a file, checked against the node and
// key buffers; an oversized key of an older writer is cut to 100 first.
void TIndexFile::CheckTagHeader(uint8_t* header) {
  const int32_t nodeRoom = layout_->NodeSize - layout_->NodeHeader;
  int32_t keyLength = GetLE16(header + idxhdr::kKeyLength);
  int32_t entryLength = GetLE16(header + idxhdr::kEntryLength);
  int32_t keysPerNode = GetLE16(header + idxhdr::kKeysPerNode);
  if (int64_t{keysPerNode} * entryLength > layout_->NodeSize && keyLength > kMaxKeyLength) {
    keyLength = kMaxKeyLength;
    entryLength = EntryLengthFor(*layout_, keyLength);
    keysPerNode = KeysPerNodeFor(*layout_, entryLength);
    PutLE16(header + idxhdr::kKeyLength, static_cast<uint16_t>(keyLength));
    PutLE16(header + idxhdr::kEntryLength, static_cast<uint16_t>(entryLength));
    PutLE16(header + idxhdr::kKeysPerNode, static_cast<uint16_t>(keysPerNode));
  }
  if (keyLength < 1 || keyLength > kMaxKeyLength) RaiseInvalid("key length");
  if (entryLength < keyLength + layout_->EntryHeader) RaiseInvalid("entry length");
  if (keysPerNode < 3 || int64_t{keysPerNode} * entryLength > nodeRoom) RaiseInvalid("keys per node");
  const uint8_t type = HeaderKeyType(header);
  if (IsNumericKeyType(type) ? keyLength != layout_->NumericKeyLength : type != 'C') RaiseInvalid("key type");
}

void TIndexFile::LoadTree(int tag) {
  SelectTagRaw(tag);
  Tag& t = tags_[static_cast<size_t>(tag)];
  const uint32_t rootUnit = GetLE32(IndexHeader() + idxhdr::kRootUnit);
  if (!ValidChildPage(rootUnit)) RaiseInvalid("root page outside the file");
  if (!t.root) t.root = NewPage();
  root_ = t.root.get();
  root_->SetPageNo(static_cast<int32_t>(rootUnit));
  root_->DescendFirst();
  RefreshLeaf();
}

void TIndexFile::SelectTagRaw(int tag) {
  selected_ = tag;
  if (tag < 0) {
    root_ = leaf_ = nullptr;
    parser_ = nullptr;
    return;
  }
  Tag& t = tags_[static_cast<size_t>(tag)];
  root_ = t.root.get();
  leaf_ = t.leaf;
  parser_ = t.parser.get();
  const uint8_t flags = HeaderFlags(IndexHeader());
  uniqueMode_ = (flags & idxhdr::kFlagPrimaryBit) != 0 ? iuPrimary
                : (flags & idxhdr::kFlagUnique) != 0   ? iuUnique
                                                        : iuNone;
  isExpression_ = Kind() == ikNdx || SlotAt(tag)[mdxslot::kKeyFormat] == 0;
  SetComparer();
}

void TIndexFile::SetComparer() {
  const uint8_t type = HeaderKeyType(IndexHeader());
  TKeyCompareRoutine routine = kcBinary;
  if (IsNumericKeyType(type))
    routine = Kind() == ikMdx ? kcMdxBcd : kcNdxDouble;
  else if (locale_ != kBinaryLocale)
    routine = kcLocale;
  // Character keys hold the table's text as stored: in its code page, the
  // system's OEM page when it names none.
  int keyCodePage = dbfFile_->GetCodePage();
  if (keyCodePage == 0) keyCodePage = DbfGlobals().OemCodePage;
  comparer_ = TKeyComparer(routine, KeyLength(), (HeaderFlags(IndexHeader()) & idxhdr::kFlagDescending) != 0,
                           locale_, keyCodePage);
}

void TIndexFile::RefreshLeaf() {
  TIndexPage* page = root_;
  while (page != nullptr && page->LowerPage() != nullptr) page = page->LowerPage();
  leaf_ = page;
  if (selected_ >= 0) tags_[static_cast<size_t>(selected_)].leaf = page;
}

// ---------------------------------------------------------------- selection

void TIndexFile::CompileSelected() {
  Tag& t = tags_[static_cast<size_t>(selected_)];
  if (!t.parser) {
    auto parser = std::make_unique<TDbfParser>(exprTable_.get());
    // A key expression read from the file may be damaged: its errors name
    // the index they come from.
    const std::string where = FormatDbfMessage(STRING_IN_INDEX, FileName().c_str(), IndexName().c_str());
    try {
      parser->ParseExpression(KeyExpression(), isExpression_);
    } catch (const EDbfFile& e) {
      throw EDbfFile(e.Message() + where);
    } catch (const EParserException& e) {
      throw EParserException(e.Message() + where);
    }
    t.parser = std::move(parser);
  }
  parser_ = t.parser.get();
  canEdit_ = !forceReadOnly_;
}

void TIndexFile::SelectIndex(int number) {
  if (number < 0 || number >= TagCount() || !tags_[static_cast<size_t>(number)].root) {
    SelectTagRaw(-1);
    canEdit_ = false;
    selectedName_.clear();
    return;
  }
  SelectTagRaw(number);
  if (Kind() == ikMdx) selectedName_ = FixedText(SlotAt(number) + mdxslot::kName, mdxslot::kNameLength);
  CompileSelected();
}

void TIndexFile::SetIndexName(const std::string& name) {
  if (Kind() == ikNdx) {
    SelectIndex(0);
    return;
  }
  const std::string wanted = UpperAscii(name);
  for (int tag = 0; tag < TagCount(); ++tag) {
    if (UpperAscii(FixedText(SlotAt(tag) + mdxslot::kName, mdxslot::kNameLength)) == wanted) {
      SelectIndex(tag);
      return;
    }
  }
}

void TIndexFile::GetIndexNames(std::vector<std::string>& list) const {
  if (Kind() == ikNdx) return;
  list.clear();
  auto* self = const_cast<TIndexFile*>(this);
  for (int tag = 0; tag < TagCount(); ++tag)
    list.push_back(FixedText(self->SlotAt(tag) + mdxslot::kName, mdxslot::kNameLength));
}

bool TIndexFile::GetIndexInfo(const std::string& name, TIndexInfo& info) {
  const int previous = selected_;
  const std::string previousName = selectedName_;
  std::string wanted = UpperAscii(name);
  for (int tag = 0; tag < TagCount(); ++tag) {
    std::string tagName = Kind() == ikMdx ? FixedText(SlotAt(tag) + mdxslot::kName, mdxslot::kNameLength) : FileName();
    if (Kind() == ikMdx && UpperAscii(tagName) != wanted) continue;
    SelectTagRaw(tag);
    info.Name = tagName;
    info.Expression = KeyExpression();
    info.Options = 0;
    const uint8_t flags = HeaderFlags(IndexHeader());
    if (uniqueMode_ == iuPrimary) info.Options |= ixPrimary;
    if (uniqueMode_ != iuNone) info.Options |= ixUnique;
    if ((flags & idxhdr::kFlagDescending) != 0) info.Options |= ixDescending;
    if (isExpression_) info.Options |= ixExpression;
    SelectTagRaw(previous);
    selectedName_ = previousName;
    return true;
  }
  return false;
}

void TIndexFile::SetUpdateMode(TIndexUpdateMode mode) {
  updateMode_ = (Kind() == ikNdx || TagCount() < 2) ? umCurrent : mode;
}

// ---------------------------------------------------------------- headers

void TIndexFile::WriteTagHeader(int tag) {
  Tag& t = tags_[static_cast<size_t>(tag)];
  knownUnits_ = -1;
  nodeCache_.Erase(t.headerUnit);
  WriteAt(int64_t{t.headerUnit} * kIndexPageUnit, t.header.data(), kMdxBlockSize);
  t.headerModified = false;
}

void TIndexFile::WriteHeader() {
  if (Kind() == ikNdx) {
    TPagedFile::WriteHeader();
    return;
  }
  if (selected_ < 0) return;
  tags_[static_cast<size_t>(selected_)].headerModified = true;
  if (SharedAccess()) WriteTagHeader(selected_);
}

void TIndexFile::WriteFileHeader() { TPagedFile::WriteHeader(); }

void TIndexFile::ResyncRoot() {
  if (selected_ < 0) return;
  if (Kind() == ikMdx) {
    Tag& t = tags_[static_cast<size_t>(selected_)];
    ReadAt(int64_t{t.headerUnit} * kIndexPageUnit, t.header.data(), kMdxBlockSize);
  } else {
    ReadHeader();
  }
  CheckTagHeader(IndexHeader());
  const uint32_t rootUnit = GetLE32(IndexHeader() + idxhdr::kRootUnit);
  if (!ValidChildPage(rootUnit)) RaiseInvalid("root page outside the file");
  root_->SetPageNo(static_cast<int32_t>(rootUnit));
}

bool TIndexFile::ReloadLeafAt(const uint8_t* key, uint32_t recNo) {
  TIndexPage* leaf = leaf_;
  const int32_t entry = leaf->entryNo_;
  if (leaf->pageNo_ < 1 || entry < 0) return false;
  leaf->SetPageNo(leaf->pageNo_);
  if (leaf != leaf_ || leaf->inner_ || entry >= leaf->EntryCount()) return false;
  if (leaf->RecordNumberAt(entry) != recNo || std::memcmp(leaf->KeyAt(entry), key, static_cast<size_t>(KeyLength())) != 0)
    return false;
  leaf->SetEntryRaw(entry);
  return true;
}

void TIndexFile::RaiseDamaged(const char* what) const {
  throw EDbfError(FormatDbfMessage(STRING_INDEX_DAMAGED, FileName().c_str(), IndexName().c_str(), what));
}

// The order of the writes of a change, whatever point they stop at (a
// process killed, a disk that fills):
//   1. the new nodes: siblings of split nodes, a new root; nothing in the
//      file names them yet;
//   2. the headers: the MDX file header (its next free unit) before the tag
//      headers (their roots); an NDX header holds both;
//   3. the nodes that were there before, from the top of the tree down: a
//      node's parent before the node, so that a parent leads to a new
//      sibling before the node that gave the sibling its entries loses them.
// Until its parent is written, a node that gave entries away still holds
// them; from then on the parent leads to the sibling, which holds them too.
// So a flush cut short never loses an entry. What it can leave is an entry
// reachable twice: in the new sibling and, beyond the key its parent now
// holds for it, in the node it came from. Walks show such an entry once
// (TIndexPage::LimitToUpperKey), and the next writable open that finds the
// append unfinished writes the tags anew (TIndexRepair).
// In shared use every node is written as its lock goes, in this order too
// (TIndexPage::Split); here the nodes left are written from the root down.
// In exclusive use the nodes wait in the cache, marked with their height,
// and go here in the order above.
void TIndexFile::Flush() {
  if (!IsFileOpen()) return;
  for (Tag& t : tags_)
    for (TIndexPage* page = t.root.get(); page != nullptr; page = page->LowerPage()) page->WriteBack();
  const std::vector<int32_t> units = nodeCache_.TakeDirty(firstNewUnit_);
  const auto existing = std::find_if(units.begin(), units.end(), [&](int32_t unit) { return unit < firstNewUnit_; });
  try {
    for (auto it = units.begin(); it != existing; ++it) TPagedFile::WriteRecord(*it, nodeCache_.Find(*it));
    FlushHeader();
    if (Kind() == ikMdx)
      for (size_t tag = 0; tag < tags_.size(); ++tag)
        if (tags_[tag].headerModified) WriteTagHeader(static_cast<int>(tag));
    for (auto it = existing; it != units.end(); ++it) TPagedFile::WriteRecord(*it, nodeCache_.Find(*it));
  } catch (...) {
    // Nodes a failed write may not have put in the file stay marked, for
    // the next flush or the close to write again.
    nodeCache_.RestoreDirty(units);
    throw;
  }
  firstNewUnit_ = NextFreeUnit();
  TPagedFile::Flush();
}

void TIndexFile::CloseFile() {
  if (isOpen_) {
    isOpen_ = false;
    try {
      Flush();
    } catch (...) {
      tags_.clear();
      TPagedFile::CloseFile();
      throw;
    }
  }
  tags_.clear();
  nodeCache_ = TNodeCache();
  undo_.End();
  holdsUpdateLock_ = false;  // the file's locks go with it
  knownUnits_ = -1;
  root_ = leaf_ = nullptr;
  parser_ = nullptr;
  selected_ = -1;
  canEdit_ = false;
  exprTable_.reset();
  TPagedFile::CloseFile();
}

// ---------------------------------------------------------------- allocation

int32_t TIndexFile::AllocateUnits(int32_t units) {
  uint8_t* field = NextFreeField();
  const uint32_t unit = GetLE32(field);
  if (unit < static_cast<uint32_t>(layout_->HeaderSize / kIndexPageUnit) || unit > INT32_MAX - 4)
    RaiseInvalid("next free page");
  if (Kind() == ikMdx) {
    PutLE32(field, unit + static_cast<uint32_t>(units));
    WriteFileHeader();
  }
  return static_cast<int32_t>(unit);
}

int32_t TIndexFile::AllocatePage() {
  const bool lock = headerLock_ != 0;
  if (lock) {
    TPagedFile::LockPage(0, true);
    if (SharedAccess()) ReadHeader();
  }
  try {
    const int32_t unit = AllocateUnits(layout_->NodeUnits);
    uint8_t* tagNext = IndexHeader() + idxhdr::kNextFreeUnit;
    PutLE32(tagNext, GetLE32(tagNext) + static_cast<uint32_t>(layout_->NodeUnits));
    WriteHeader();
    if (lock) TPagedFile::UnlockPage(0);
    return unit;
  } catch (...) {
    if (lock) TPagedFile::UnlockPage(0);
    throw;
  }
}

void TIndexFile::LockHeaderPage() {
  headerLock_ = Kind() == ikMdx ? tags_[static_cast<size_t>(selected_)].headerUnit : 0;
  TPagedFile::LockPage(headerLock_, true);
}

void TIndexFile::ReleaseHeaderLock() {
  if (headerLock_ < 0) return;
  TPagedFile::UnlockPage(headerLock_);
  headerLock_ = -1;
}

// Leaves the new root locked for the split that follows, and the tag header
// locked until the split releases it; both go when growing fails.
void TIndexFile::GrowTree(TIndexPage* oldRoot) {
  LockHeaderPage();
  Tag& t = tags_[static_cast<size_t>(selected_)];
  std::unique_ptr<TIndexPage> newRoot = NewPage();
  try {
    newRoot->pageNo_ = AllocatePage();
  } catch (...) {
    ReleaseHeaderLock();
    throw;
  }
  newRoot->inner_ = true;
  newRoot->LockPage();
  std::memcpy(newRoot->KeyAt(0), oldRoot->KeyAt(0), static_cast<size_t>(KeyLength()));
  newRoot->StorePointersAt(0, 0, static_cast<uint32_t>(oldRoot->pageNo_));
  newRoot->SetCount(0);
  newRoot->entryNo_ = 0;
  newRoot->modified_ = true;
  newRoot->UpdateBounds();
  newRoot->lower_ = std::move(t.root);
  oldRoot->upper_ = newRoot.get();
  t.root = std::move(newRoot);
  root_ = t.root.get();
  root_->UpdateWeight();
}

void TIndexFile::SetRootUnit(int32_t unit) {
  PutLE32(IndexHeader() + idxhdr::kRootUnit, static_cast<uint32_t>(unit));
  WriteHeader();
}

void TIndexFile::ClearIndexTree() {
  if (selected_ < 0) return;
  const bool lock = headerLock_ == -1;
  if (lock) TPagedFile::LockPage(0, true);
  headerLock_ = 0;
  try {
    PutLE32(IndexHeader() + idxhdr::kNextFreeUnit, static_cast<uint32_t>(layout_->HeaderSize / kIndexPageUnit));
    Tag& t = tags_[static_cast<size_t>(selected_)];
    if (!t.root) t.root = NewPage();
    root_ = t.root.get();
    root_->Clear();
    root_->pageNo_ = AllocatePage();
    root_->entryNo_ = 0;
    root_->UpdateBounds();
    RefreshLeaf();
    root_->modified_ = true;
    root_->WriteBack();
    SetRootUnit(root_->pageNo_);
  } catch (...) {
    headerLock_ = -1;
    if (lock) TPagedFile::UnlockPage(0);
    throw;
  }
  headerLock_ = -1;
  if (lock) TPagedFile::UnlockPage(0);
}

// ---------------------------------------------------------------- bulk build

bool TIndexFile::BuildSelectedTag(int32_t count, const std::function<const uint8_t*(int32_t recNo)>& record) {
  if (SharedAccess() || selected_ < 0 || root_ == nullptr || !canEdit_ || KeyLength() == 0 ||
      uniqueMode_ == iuPrimary || (updateMode_ == umAll && TagCount() > 1))
    return false;
  if (root_->inner_ || root_->EntryCount() != 0 || root_->pageNo_ < 1) return false;
  if (count < 1) return true;
  TIndexEntries entries(static_cast<size_t>(KeyLength()));
  entries.Reserve(static_cast<size_t>(count));
  try {
    for (int32_t recNo = 1; recNo <= count; ++recNo) {
      const uint8_t* bytes = record(recNo);
      if (bytes != nullptr) entries.Add(static_cast<uint32_t>(recNo), PrepareKey(bytes));
    }
  } catch (const Exception&) {
    return false;
  }
  // The emptied root's node becomes the first leaf; every other node is new.
  TIndexRepair(*this).WriteEntries(
      entries, uniqueMode_ == iuUnique ? TIndexRepair::TDuplicates::FirstOfEachKey : TIndexRepair::TDuplicates::Keep,
      false, root_->pageNo_);
  return true;
}

int32_t TIndexFile::WriteTree(size_t count, const TEntrySource& entry, int32_t firstUnit) {
  const TIndexLayout& layout = *layout_;
  const size_t keyLength = static_cast<size_t>(KeyLength());
  const int32_t entryLength = EntryLength();
  const size_t perNode = static_cast<size_t>(KeysPerNode());
  std::vector<uint8_t> node(static_cast<size_t>(layout.NodeSize));
  int32_t nextUnit = firstUnit;
  auto takeUnit = [&] {
    const int32_t unit = nextUnit >= 0 ? nextUnit : AllocatePage();
    nextUnit = -1;
    // Written past the cache: a copy it may hold is stale from here on.
    nodeCache_.Erase(unit);
    return unit;
  };
  // Writes a node of Entries entries; Entry(i) gives entry i's pointer (a
  // record or a child) and key. An inner node counts one key fewer: its last
  // entry carries only the child for everything above the key before it.
  auto writeNode = [&](size_t entries, bool inner, const auto& entryAt) {
    std::fill(node.begin(), node.end(), 0);
    PutLE32(node.data(), static_cast<uint32_t>(inner ? entries - 1 : entries));
    for (size_t i = 0; i < entries; ++i) {
      uint8_t* at = node.data() + layout.NodeHeader + i * static_cast<size_t>(entryLength);
      const auto [pointer, key] = entryAt(i);
      if (Kind() == ikMdx) {
        PutLE32(at, pointer);
      } else {
        PutLE32(at + (inner ? 0 : 4), pointer);
      }
      std::memcpy(at + layout.EntryHeader, key, keyLength);
    }
    const int32_t unit = takeUnit();
    TPagedFile::WriteRecord(unit, node.data());
    return unit;
  };
  // Nodes of one level: Items spread evenly over as few nodes as hold them
  // (one empty leaf for no entries at all).
  struct Child {
    int32_t unit;
    const uint8_t* highest;
  };
  auto spread = [&](size_t items, size_t capacity, const auto& write) {
    const size_t nodes = std::max<size_t>((items + capacity - 1) / capacity, 1);
    std::vector<Child> made;
    made.reserve(nodes);
    size_t first = 0;
    for (size_t n = 0; n < nodes; ++n) {
      const size_t size = items / nodes + (n < items % nodes ? 1 : 0);
      made.push_back(write(first, size));
      first += size;
    }
    return made;
  };
  std::vector<Child> level = spread(count, perNode, [&](size_t first, size_t size) {
    const int32_t unit = writeNode(size, false, [&](size_t i) { return entry(first + i); });
    return Child{unit, size > 0 ? entry(first + size - 1).second : nullptr};
  });
  while (level.size() > 1) {
    const std::vector<Child> below = std::move(level);
    level = spread(below.size(), perNode, [&](size_t first, size_t size) {
      const int32_t unit = writeNode(size, true, [&](size_t i) {
        const Child& child = below[first + i];
        return std::pair<uint32_t, const uint8_t*>(static_cast<uint32_t>(child.unit), child.highest);
      });
      return Child{unit, below[first + size - 1].highest};
    });
  }
  return level.front().unit;
}

void TIndexFile::AdoptTree(int32_t unit) {
  SetRootUnit(unit);
  knownUnits_ = -1;
  root_->Clear();
  root_->SetPageNo(unit);
  root_->DescendFirst();
  RefreshLeaf();
}

// ---------------------------------------------------------------- layout

void TIndexFile::CreateIndexFile() {
  if (Kind() == ikNdx) {
    const int previous = selected_;
    SelectTagRaw(0);
    ClearIndexTree();
    SelectTagRaw(previous);
    Flush();
    SetRecordCount(static_cast<int32_t>(GetLE32(Header() + idxhdr::kNextFreeUnit)));
    nodeCache_.Clear();
    knownUnits_ = -1;
    return;
  }
  const int count = TagCount();
  // The tag slots are written back in the standard 32-byte form.
  std::vector<uint8_t> slots(static_cast<size_t>(count) * mdxslot::kDefaultLength, 0);
  for (int tag = 0; tag < count; ++tag)
    std::memcpy(slots.data() + tag * mdxslot::kDefaultLength, SlotAt(tag), static_cast<size_t>(std::min(slotLength_, mdxslot::kDefaultLength)));
  uint8_t* h = Header();
  std::memset(h, 0, kMdxHeaderSize);
  h[mdxhdr::kVersion] = 2;
  PutDate(h + mdxhdr::kCreated);
  std::string table = dbfFile_->FileName();
  size_t slash = table.find_last_of('/');
  if (slash != std::string::npos) table.erase(0, slash + 1);
  size_t dot = table.find_last_of('.');
  if (dot != std::string::npos) table.erase(dot);
  table = table.substr(0, mdxhdr::kTableNameLength);
  std::memcpy(h + mdxhdr::kTableName, table.data(), table.size());
  PutLE16(h + mdxhdr::kBlockUnits, 2);
  PutLE16(h + mdxhdr::kBlockBytes, kMdxBlockSize);
  h[mdxhdr::kOne] = 1;
  h[mdxhdr::kSlotCount] = 48;
  h[mdxhdr::kSlotLength] = mdxslot::kDefaultLength;
  PutLE16(h + mdxhdr::kTagCount, static_cast<uint16_t>(count));
  h[mdxhdr::kLanguageId] = dbfFile_->GetLanguageId();
  PutLE32(h + mdxhdr::kNextFreeUnit, 4);
  PutDate(h + mdxhdr::kUpdated);
  h[mdxhdr::kFirstSlotFlag] = 1;
  slotLength_ = mdxslot::kDefaultLength;
  tagTableOffset_ = mdxhdr::kTagTable + slotLength_;
  if (count > 0) std::memcpy(SlotAt(0), slots.data(), slots.size());
  locale_ = LocaleOfLanguageDriver(dbfFile_->GetLanguageId());
  WriteFileHeader();
  const int previous = selected_;
  for (int tag = 0; tag < count; ++tag) {
    Tag& t = tags_[static_cast<size_t>(tag)];
    t.headerUnit = AllocateUnits(2);
    PutLE32(SlotAt(tag) + mdxslot::kHeaderUnit, static_cast<uint32_t>(t.headerUnit));
    WriteTagHeader(tag);
  }
  WriteFileHeader();
  for (int tag = 0; tag < count; ++tag) {
    if (!tags_[static_cast<size_t>(tag)].root) continue;
    SelectTagRaw(tag);
    ClearIndexTree();
  }
  SelectTagRaw(previous);
  Flush();
  SetRecordCount(static_cast<int32_t>(GetLE32(Header() + mdxhdr::kNextFreeUnit)));
  nodeCache_.Clear();
  knownUnits_ = -1;
}

void TIndexFile::CreateIndex(const std::string& expression, const std::string& tagName, TIndexOptions options) {
  dbfFile_->RequireExclusive();
  RequireExclusive();
  const bool isExpression = (options & ixExpression) != 0;
  auto parser = std::make_unique<TDbfParser>(exprTable_.get());
  parser->ParseExpression(expression, isExpression);
  char keyType = 0;
  int32_t keyLength = 0;
  switch (parser->ExpressionResultType()) {
    case etInteger:
    case etSmallInt:
    case etLargeInt:
    case etFloat:
      keyType = 'N';
      keyLength = layout_->NumericKeyLength;
      break;
    case etString:
      keyType = 'C';
      keyLength = parser->ResultLength();
      break;
    default:
      throw EDbfError(STRING_INVALID_INDEX_TYPE);
  }
  // Checked before anything is written, so a refused key leaves no tag.
  if (keyLength < 1 || keyLength > kMaxKeyLength) throw ERangeError(STRING_RANGE_CHECK);

  int tag = 0;
  if (Kind() == ikMdx) {
    tag = TagCount();
    if (tag >= kMaxIndexTags) throw EDbfError(STRING_TOO_MANY_INDEXES);
    Tag& t = tags_[static_cast<size_t>(tag)];
    if (t.root) t.root->Clear();
    t.parser.reset();
    std::fill(t.header.begin(), t.header.end(), 0);
    uint8_t* slot = SlotAt(tag);
    std::memset(slot, 0, static_cast<size_t>(slotLength_));
    const std::string name = UpperAscii(tagName).substr(0, mdxslot::kNameLength);
    std::memcpy(slot + mdxslot::kName, name.data(), name.size());
    slot[mdxslot::kKeyFormat] = isExpression ? 0 : 0x10;
    slot[mdxslot::kTwo] = 2;
    slot[mdxslot::kKeyType] = static_cast<uint8_t>(keyType);
    t.headerUnit = AllocateUnits(2);
    PutLE32(slot + mdxslot::kHeaderUnit, static_cast<uint32_t>(t.headerUnit));
    PutLE16(Header() + mdxhdr::kTagCount, static_cast<uint16_t>(tag + 1));
    WriteFileHeader();
  } else {
    tags_[0].parser.reset();
    std::memset(Header(), 0, kNdxHeaderSize);
  }

  uint8_t* h = tags_[static_cast<size_t>(tag)].header.data();
  if (Kind() == ikNdx) h = Header();
  uint8_t flags = 0;
  if ((options & ixDescending) != 0) flags |= idxhdr::kFlagDescending;
  if (keyType == 'C') flags |= idxhdr::kFlagCharacter;
  if ((options & ixPrimary) != 0) {
    flags |= idxhdr::kFlagUnique | idxhdr::kFlagPrimaryBit;
    h[idxhdr::kUniqueByte] = 0x21;
  } else if ((options & ixUnique) != 0) {
    flags |= idxhdr::kFlagUnique;
    h[idxhdr::kUniqueByte] = 1;
  }
  h[idxhdr::kFlags] = flags;
  h[idxhdr::kKeyType] = static_cast<uint8_t>(keyType);
  if (Kind() == ikNdx) PutLE16(h + idxhdr::kNdxMarker, 0x5800);
  const int32_t entryLength = EntryLengthFor(*layout_, keyLength);
  PutLE16(h + idxhdr::kKeyLength, static_cast<uint16_t>(keyLength));
  PutLE16(h + idxhdr::kKeysPerNode, static_cast<uint16_t>(KeysPerNodeFor(*layout_, entryLength)));
  if (Kind() == ikNdx && keyType == 'N') PutLE16(h + idxhdr::kNumericNdx, 1);
  PutLE16(h + idxhdr::kEntryLength, static_cast<uint16_t>(entryLength));
  PutLE16(h + idxhdr::kTwo, 2);
  const std::string text = expression.substr(0, idxhdr::kExpressionSize - 1);
  std::memcpy(h + idxhdr::kExpression, text.data(), text.size());
  h[idxhdr::kOne] = 1;

  SelectTagRaw(tag);
  selectedName_ = tagName;
  if (!tags_[static_cast<size_t>(tag)].root) tags_[static_cast<size_t>(tag)].root = NewPage();
  root_ = tags_[static_cast<size_t>(tag)].root.get();
  ClearIndexTree();
  isExpression_ = isExpression || Kind() == ikNdx;
  tags_[static_cast<size_t>(tag)].parser = std::move(parser);
  parser_ = tags_[static_cast<size_t>(tag)].parser.get();
  canEdit_ = !forceReadOnly_;
  SetUpdateMode(umAll);
}

void TIndexFile::DeleteIndex(const std::string& tagName) {
  if (Kind() == ikNdx) return;
  dbfFile_->RequireExclusive();
  RequireExclusive();
  const int count = TagCount();
  const std::string wanted = UpperAscii(tagName);
  int found = -1;
  for (int tag = 0; tag < count && found < 0; ++tag)
    if (UpperAscii(FixedText(SlotAt(tag) + mdxslot::kName, mdxslot::kNameLength)) == wanted) found = tag;
  if (found < 0) return;
  if (found < count - 1) {
    std::memmove(SlotAt(found), SlotAt(found + 1), static_cast<size_t>((count - 1 - found) * slotLength_));
    std::rotate(tags_.begin() + found, tags_.begin() + found + 1, tags_.begin() + count);
    for (int tag = found; tag < count - 1; ++tag) tags_[static_cast<size_t>(tag)].headerModified = true;
  }
  std::memset(SlotAt(count - 1), 0, static_cast<size_t>(slotLength_));
  tags_[static_cast<size_t>(count - 1)].parser.reset();
  PutLE16(Header() + mdxhdr::kTagCount, static_cast<uint16_t>(count - 1));
  WriteFileHeader();
  if (selected_ == found) {
    SelectIndex(-1);
  } else if (selected_ > found) {
    SelectTagRaw(selected_ - 1);
  }
  SetUpdateMode(updateMode_);
  // A file of one tag keeps only its selected tag in step: the tag left
  // alone must be the selected one, or appends would no longer reach it.
  if (TagCount() == 1 && selected_ < 0) SelectIndex(0);
}

// ---------------------------------------------------------------- keys

const uint8_t* TIndexFile::PrepareKey(const uint8_t* record) {
  const int32_t keyLength = KeyLength();
  keyBuffer_.assign(static_cast<size_t>(kMaxKeyLength + 1), 0);
  const TExprValue& value = parser_->ExtractFromBuffer(record);
  const uint8_t type = HeaderKeyType(IndexHeader());
  if (!IsNumericKeyType(type)) {
    // A shorter text is padded with spaces, a longer one cut.
    const size_t n = std::min(value.Text.size(), static_cast<size_t>(keyLength));
    std::memcpy(keyBuffer_.data(), value.Text.data(), n);
    std::memset(keyBuffer_.data() + n, ' ', static_cast<size_t>(keyLength) - n);
    return keyBuffer_.data();
  }
  const bool isFloat = value.Type == etFloat || value.Type == etDateTime;
  if (Kind() == ikNdx) {
    PutLEDouble(keyBuffer_.data(), isFloat ? value.Float : static_cast<double>(value.Integer));
  } else if (isFloat) {
    EncodeBcdFloat(value.Float, keyBuffer_.data());
  } else {
    EncodeBcdInteger(value.Integer, keyBuffer_.data());
  }
  return keyBuffer_.data();
}

void TIndexFile::SetSearchKey(const uint8_t* key, int32_t recNo) {
  userKey_ = key;
  userRecNo_ = recNo;
}

int TIndexFile::FindKey(bool forInsert) {
  const int32_t recNo = uniqueMode_ != iuNone ? -2 : (forInsert ? -3 : userRecNo_);
  return FindKeyFor(recNo, forInsert);
}

int TIndexFile::FindKeyFor(int32_t recNo, bool forInsert) {
  if (SharedAccess()) ResyncRoot();
  TIndexPage* page = root_;
  for (;;) {
    int result = page->FindNearest(recNo, userKey_);
    if (page->inner_) {
      if (forInsert && page->FreePlaces() == 0) page->Split();
      page = page->lower_.get();
      continue;
    }
    // Key beyond this leaf: the next leaf may hold it (equal keys of one
    // record across a node boundary).
    while (result > 0) {
      TIndexPage* up = page->upper_;
      while (up != nullptr && up->entryNo_ >= up->EntryCount()) up = up->upper_;
      if (up == nullptr) break;
      up->SetEntryRaw(up->entryNo_ + 1);
      up->lower_->DescendFirst();
      page = leaf_;
      result = page->FindNearest(recNo, userKey_);
    }
    if (forInsert && page->FreePlaces() == 0) page->Split();
    return result;
  }
}

// ---------------------------------------------------------------- upkeep

template <typename Action>
void TIndexFile::ForEachTag(Action action) {
  if (updateMode_ != umAll) {
    if (selected_ >= 0) action();
    return;
  }
  ForEveryTag(action);
}

template <typename Action>
void TIndexFile::ForEveryTag(Action action) {
  const int previous = selected_;
  const std::string previousName = selectedName_;
  try {
    for (int tag = 0; tag < TagCount(); ++tag) {
      SelectIndex(tag);
      action();
    }
  } catch (...) {
    SelectIndex(previous);
    selectedName_ = previousName;
    throw;
  }
  SelectIndex(previous);
  selectedName_ = previousName;
}

void TIndexFile::ForEveryTagSerialised(const std::function<void()>& action) {
  Serialised([&] { ForEveryTag(action); });
}

void TIndexFile::RaiseKeyViolation(int32_t holder, const uint8_t* key) {
  dropDistinct_ = false;
  std::string keyText(reinterpret_cast<const char*>(key), static_cast<size_t>(KeyLength()));
  throw EDbfError(FormatDbfMessage(STRING_KEY_VIOLATION, IndexName().c_str(), holder, keyText.c_str()));
}

void TIndexFile::CheckKeyViolation(int32_t recNo, const uint8_t* key) {
  SetSearchKey(key, -2);
  if (FindKeyFor(-2, false) != 0) return;
  const int32_t holder = static_cast<int32_t>(leaf_->RecordNumber());
  if (holder != recNo) RaiseKeyViolation(holder, key);
}

void TIndexFile::InsertKey(int32_t recNo) {
  const int result = FindKey(true);
  if (result != 0 || uniqueMode_ == iuNone) {
    leaf_->InsertEntry(static_cast<uint32_t>(recNo), userKey_, 0);
  } else if (uniqueMode_ == iuPrimary) {
    RaiseKeyViolation(static_cast<int32_t>(leaf_->RecordNumber()), userKey_);
  }
}

void TIndexFile::DeleteKey(int32_t recNo, const uint8_t* buffer) {
  if (dropDistinct_ && uniqueMode_ != iuPrimary) return;
  DeleteEntryOf(PrepareKey(buffer), recNo);
}

// Only this record's own entry is removed; an index out of step with the
// table loses nothing else.
void TIndexFile::DeleteEntryOf(const uint8_t* key, int32_t recNo) {
  SetSearchKey(key, recNo);
  if (FindKeyFor(recNo, false) != 0) return;
  if (leaf_->entryNo_ >= leaf_->EntryCount() || leaf_->RecordNumber() != static_cast<uint32_t>(recNo)) return;
  leaf_->DeleteEntry();
}

// Changes from several openers of a shared file are serialised by one lock
// on a byte far beyond any node: under it every node is read afresh on the
// way down (SetPageNo re-reads in shared access), and before it is released
// every node changed is written, upper nodes whose keys followed a change
// included. Without it a node read before another opener changed it could
// be written back over that change, losing its keys. Readers take no lock.
// A change that fails is put back while the lock is held (what its writes
// overwrote, see BeforeWrite), and leaves nothing of itself in memory: the
// next one reads every node afresh.
template <typename Change>
void TIndexFile::Serialised(Change change) {
  if (!SharedAccess()) {
    change();
    // A long run of changes without a flush (an index built key by key)
    // writes what it changed once the cache is full, between two changes.
    if (nodeCache_.Size() >= kMaxCachedNodes && nodeCache_.HasDirty()) Flush();
    return;
  }
  if (holdsUpdateLock_) {
    // A step of a post (BeginChange), which puts back what fails.
    change();
    Flush();
    return;
  }
  TPagedFile::LockPage(kUpdateLockUnit, true);
  try {
    undo_.Begin(FileLength());
    change();
    Flush();
  } catch (...) {
    UndoStep();
    ReleaseUnusedRoom();
    TPagedFile::UnlockPage(kUpdateLockUnit);
    throw;
  }
  undo_.End();
  ReleaseUnusedRoom();
  TPagedFile::UnlockPage(kUpdateLockUnit);
}

void TIndexFile::DiscardUnwritten() {
  for (Tag& t : tags_) {
    for (TIndexPage* page = t.root.get(); page != nullptr; page = page->LowerPage()) {
      page->modified_ = false;
      while (page->lockCount_ > 0) page->DropLock();
    }
  }
  ReleaseHeaderLock();
}

// ---------------------------------------------------------------- room for growth

// The most page units one key insert into the selected tag may allocate:
// on the way down every full node splits (one new node per level) and a
// full root grows the tree (one more); a key beyond its leaf that moves on
// to the next leaf may split that leaf's path up to where the two paths
// meet, a level fewer again.
int32_t TIndexFile::InsertGrowthUnits() {
  if (SharedAccess()) {
    // Other openers may have grown the tree since it was last read.
    ResyncRoot();
    root_->DescendFirst();
  }
  int32_t depth = 0;
  for (const TIndexPage* page = root_; page != nullptr; page = page->LowerPage()) ++depth;
  return (2 * depth + 1) * layout_->NodeUnits;
}

// Reserves the room a key change may need past the next free unit before
// any node changes, so that a full disk fails the change with nothing
// changed. Exclusive use reserves ahead in chunks, as a table's appends do,
// and cuts what is left at the close. Shared use allocates the blocks
// (extending the file) under the update lock, so that no other opener
// allocates meanwhile, and cuts back what the change did not use before the
// lock goes (ReleaseUnusedRoom).
void TIndexFile::ReserveNodes(int32_t units) {
  if (units <= 0 || !IsFileOpen() || Mode() == opMemory) return;
  if (SharedAccess()) ReadHeader();  // the next free unit as other openers left it
  const int64_t from = int64_t{GetLE32(NextFreeField())} * kIndexPageUnit;
  // New nodes go at the next free unit, right after the file's last node or
  // into room reserved before. A header that names a unit past the file's
  // end is damaged: taking it at its word would allocate the whole gap (up
  // to a terabyte) before the first node is written.
  if (from > RoomEnd()) RaiseDamaged("next free page outside the file");
  const int64_t bytes = int64_t{units} * kIndexPageUnit;
  if (!SharedAccess()) {
    ReserveFor(from, bytes);
    return;
  }
  if (lengthBeforeRoom_ < 0) lengthBeforeRoom_ = FileLength();
  AllocateRoom(from, bytes);
}

// Best effort: room left over is zeros past the last node, which no entry
// names; the next change uses it.
void TIndexFile::ReleaseUnusedRoom() {
  if (lengthBeforeRoom_ < 0) return;
  const int64_t used = int64_t{GetLE32(NextFreeField())} * kIndexPageUnit;
  const int64_t keep = std::max(lengthBeforeRoom_, used);
  lengthBeforeRoom_ = -1;
  try {
    CutTo(keep);
  } catch (const Exception&) {
  }
}

void TIndexFile::Insert(int32_t recNo, const uint8_t* buffer) {
  Serialised([&] { InsertLocked(recNo, buffer); });
}

void TIndexFile::InsertLocked(int32_t recNo, const uint8_t* buffer) {
  int32_t growth = 0;
  ForEachTag([&] {
    if (!KeysKept()) return;
    const uint8_t* key = PrepareKey(buffer);
    if (uniqueMode_ == iuPrimary) CheckKeyViolation(recNo, key);
    growth += InsertGrowthUnits();
  });
  ReserveNodes(growth);
  ForEachTag([&] {
    if (!KeysKept()) return;
    SetSearchKey(PrepareKey(buffer), recNo);
    InsertKey(recNo);
  });
}

void TIndexFile::Delete(int32_t recNo, const uint8_t* buffer) {
  Serialised([&] {
    ForEachTag([&] {
      if (KeysKept()) DeleteKey(recNo, buffer);
    });
  });
}

void TIndexFile::DropDistinctKeys(int32_t recNo, const uint8_t* buffer) {
  dropDistinct_ = true;
  try {
    Delete(recNo, buffer);
  } catch (...) {
    dropDistinct_ = false;
    throw;
  }
  dropDistinct_ = false;
}

void TIndexFile::Update(int32_t recNo, const uint8_t* oldBuffer, const uint8_t* newBuffer) {
  Serialised([&] {
    AddChangedKeysLocked(recNo, oldBuffer, newBuffer);
    DropChangedKeysLocked(recNo, oldBuffer, newBuffer);
  });
}

void TIndexFile::AddChangedKeys(int32_t recNo, const uint8_t* oldBuffer, const uint8_t* newBuffer) {
  Serialised([&] { AddChangedKeysLocked(recNo, oldBuffer, newBuffer); });
}

void TIndexFile::DropChangedKeys(int32_t recNo, const uint8_t* oldBuffer, const uint8_t* newBuffer) {
  Serialised([&] { DropChangedKeysLocked(recNo, oldBuffer, newBuffer); });
}

bool TIndexFile::KeyChanged(const uint8_t* oldBuffer, const uint8_t* newBuffer) {
  const uint8_t* newKey = PrepareKey(newBuffer);
  keyBuffer2_.assign(newKey, newKey + KeyLength());
  const uint8_t* oldKey = PrepareKey(oldBuffer);
  return std::memcmp(oldKey, keyBuffer2_.data(), static_cast<size_t>(KeyLength())) != 0;
}

void TIndexFile::AddChangedKeysLocked(int32_t recNo, const uint8_t* oldBuffer, const uint8_t* newBuffer) {
  int32_t growth = 0;
  ForEachTag([&] {
    if (!KeysKept() || !KeyChanged(oldBuffer, newBuffer)) return;
    if (uniqueMode_ == iuPrimary) CheckKeyViolation(recNo, keyBuffer2_.data());
    growth += InsertGrowthUnits();
  });
  ReserveNodes(growth);
  ForEachTag([&] {
    if (!KeysKept() || !KeyChanged(oldBuffer, newBuffer)) return;
    SetSearchKey(keyBuffer2_.data(), recNo);
    InsertKey(recNo);
  });
}

void TIndexFile::DropChangedKeysLocked(int32_t recNo, const uint8_t* oldBuffer, const uint8_t* newBuffer) {
  ForEachTag([&] {
    if (KeysKept() && KeyChanged(oldBuffer, newBuffer)) DeleteKey(recNo, oldBuffer);
  });
}

}  // namespace orisonary
