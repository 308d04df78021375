// The page objects of an index tree: loading and checking nodes, moving
// within them, and the node edits (insert, split, delete) of the B-tree.
#include <algorithm>
#include <climits>
#include <cstring>

#include "dbf/DbfCommon.h"
#include "dbf/DbfIndexFile.h"
#include "dbf/DbfStrings.h"
#include "platform/ByteOrder.h"

namespace orisonary {

namespace {

// Deepest tree a file may hold; far beyond any real index (a tree of 32
// levels of two keys holds 2^32 entries), and a bound on damaged files.
constexpr int kMaxTreeDepth = 32;

[[noreturn]] void Broken(const char* what) { throw EAssertionFailed(FormatDbfMessage(STRING_INDEX_BROKEN, what)); }

int64_t SaturatingMultiply(int64_t a, int64_t b) {
  if (a != 0 && b > INT64_MAX / a) return INT64_MAX;
  return a * b;
}

}  // namespace

// A node's lock for a scope: Release unlocks it (writing the node back in
// shared use); a scope left by an exception drops it without writing, so
// that the lock counts stay true whatever failed on the way.
class TNodeLock {
 public:
  explicit TNodeLock(TIndexPage* page) : page_(page) { page_->LockPage(); }
  // Takes over a lock the page holds already.
  struct Adopt {};
  TNodeLock(TIndexPage* page, Adopt) : page_(page) {}
  ~TNodeLock() {
    if (page_ != nullptr) page_->DropLock();
  }
  TNodeLock(const TNodeLock&) = delete;
  TNodeLock& operator=(const TNodeLock&) = delete;
  void Release() {
    TIndexPage* page = page_;
    page_ = nullptr;
    page->UnlockPage();
  }

 private:
  TIndexPage* page_;
};

// ---------------------------------------------------------------- layouts

uint8_t* TMdxPage::EntryAt(int n) { return buffer_.data() + 8 + static_cast<ptrdiff_t>(n) * IndexFile()->EntryLength(); }
uint32_t TMdxPage::ChildPageAt(int n) { return GetLE32(EntryAt(n)); }
uint32_t TMdxPage::RecordNumberAt(int n) { return GetLE32(EntryAt(n)); }
uint8_t* TMdxPage::KeyAt(int n) { return EntryAt(n) + 4; }
bool TMdxPage::IsInnerNode() {
  int32_t count = EntryCount();
  return count < IndexFile()->KeysPerNode() && GetLE32(EntryAt(count)) != 0;
}
void TMdxPage::StorePointersAt(int n, uint32_t recNo, uint32_t child) {
  PutLE32(EntryAt(n), Inner() ? child : recNo);
}

uint8_t* TNdxPage::EntryAt(int n) { return buffer_.data() + 4 + static_cast<ptrdiff_t>(n) * IndexFile()->EntryLength(); }
uint32_t TNdxPage::ChildPageAt(int n) { return GetLE32(EntryAt(n)); }
uint32_t TNdxPage::RecordNumberAt(int n) { return GetLE32(EntryAt(n) + 4); }
uint8_t* TNdxPage::KeyAt(int n) { return EntryAt(n) + 8; }
bool TNdxPage::IsInnerNode() { return GetLE32(EntryAt(0)) != 0; }
void TNdxPage::StorePointersAt(int n, uint32_t recNo, uint32_t child) {
  PutLE32(EntryAt(n), child);
  PutLE32(EntryAt(n) + 4, recNo);
}

// ---------------------------------------------------------------- basics

TIndexPage::TIndexPage(TIndexFile* indexFile) : indexFile_(indexFile) {
  // One spare entry beyond the node: the pointer word after a full node's
  // last entry may be read without leaving the buffer.
  const TIndexLayout& layout = indexFile_->Layout();
  buffer_.assign(static_cast<size_t>(layout.NodeSize + kMaxKeyLength + 2 * layout.EntryHeader + 8), 0);
}

TIndexPage::~TIndexPage() {
  try {
    WriteBack();
  } catch (const Exception&) {
    // A destructor cannot report; Flush and Close write every node first.
  }
}

int32_t TIndexPage::EntryCount() const {
  uint32_t count = GetLE32(buffer_.data());
  return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}
void TIndexPage::SetCount(int32_t n) { PutLE32(buffer_.data(), static_cast<uint32_t>(n)); }
int32_t TIndexPage::EntryLength() const { return indexFile_->EntryLength(); }
int32_t TIndexPage::KeysPerNode() const { return indexFile_->KeysPerNode(); }

void TIndexPage::Clear() {
  lower_.reset();
  std::fill(buffer_.begin(), buffer_.end(), 0);
  pageNo_ = -1;
  entryNo_ = -1;
  inner_ = false;
  modified_ = false;
  UpdateBounds();
  UpdateWeight();
}

void TIndexPage::UpdateBounds() {
  lowIndex_ = 0;
  highIndex_ = inner_ ? EntryCount() : EntryCount() - 1;
}

void TIndexPage::LimitToUpperKey() {
  const uint8_t* limit = indexFile_->OrderTrusted() ? UpperKey() : nullptr;
  if (limit == nullptr) return;
  int32_t last = EntryCount() - 1;  // the last key within the limit
  while (last >= 0 && indexFile_->CompareKeys(KeyAt(last), limit) > 0) --last;
  // An inner node keeps the child after its last key within the limit: it
  // holds the keys up to the limit.
  highIndex_ = inner_ ? last + 1 : last;
}

// Child N of an inner node holds keys up to the node's key N, and never past
// the node's own limit: its key when that lies within the limit, the limit
// otherwise (the last child, or one past the keys within the limit).
const uint8_t* TIndexPage::UpperKey() {
  for (TIndexPage* up = upper_; up != nullptr; up = up->upper_)
    if (up->entryNo_ >= 0 && up->entryNo_ < up->highIndex_ && up->entryNo_ < up->EntryCount())
      return up->KeyAt(up->entryNo_);
  return nullptr;
}

void TIndexPage::UpdateWeight() {
  for (TIndexPage* page = this; page != nullptr; page = page->upper_)
    page->weight_ = page->lower_ ? SaturatingMultiply(page->lower_->weight_, KeysPerNode()) : 1;
}

void TIndexPage::AttachLower() {
  if (!lower_) {
    lower_ = indexFile_->NewPage();
    lower_->upper_ = this;
    UpdateWeight();
    indexFile_->RefreshLeaf();
  }
}

void TIndexPage::SetPageNo(int32_t n) {
  if (n == pageNo_ && !indexFile_->SharedAccess()) {
    // The node stays, but it may stand under another upper entry now (a
    // flush cut short leaves the node a split moved entries from under one
    // entry, their new node under the next): its limit follows the entry.
    UpdateBounds();
    LimitToUpperKey();
    return;
  }
  WriteBack();
  if (lockCount_ != 0) Broken("a locked page is being replaced");
  pageNo_ = n;
  entryNo_ = -1;
  if (n > 0 && n < indexFile_->PageUnits())
    indexFile_->ReadRecord(n, buffer_.data());
  else
    std::fill(buffer_.begin(), buffer_.end(), 0);
  ValidateNode();
  if (inner_) {
    AttachLower();
  } else if (lower_) {
    lower_.reset();
    UpdateWeight();
    indexFile_->RefreshLeaf();
  }
  UpdateBounds();
  LimitToUpperKey();
  if (!inner_) entryNo_ = lowIndex_;
}

// Counts and kinds a node may hold for the tag's layout; the spare bytes
// beyond the node are cleared so nothing stale is ever read from them.
void TIndexPage::ValidateNode() {
  const TIndexLayout& layout = indexFile_->Layout();
  std::fill(buffer_.begin() + layout.NodeSize, buffer_.end(), 0);
  const int64_t count = GetLE32(buffer_.data());
  if (count > KeysPerNode()) indexFile_->RaiseInvalid("node holds more entries than fit");
  inner_ = IsInnerNode();
  if (inner_ && count > KeysPerNode() - 1) indexFile_->RaiseInvalid("inner node holds more keys than fit");
}

void TIndexPage::WriteBack() {
  if (!modified_) return;
  int height = 0;
  for (const TIndexPage* page = lower_.get(); page != nullptr; page = page->lower_.get()) ++height;
  if (pageNo_ >= 1) indexFile_->WriteNode(pageNo_, buffer_.data(), height);
  modified_ = false;
}

void TIndexPage::LockPage() {
  if (lockCount_ == 0) indexFile_->TPagedFile::LockPage(pageNo_, true);
  ++lockCount_;
}

void TIndexPage::UnlockPage() {
  if (lockCount_ <= 0) Broken("unlocking a page that is not locked");
  if (--lockCount_ != 0) return;
  try {
    if (indexFile_->SharedAccess()) WriteBack();
  } catch (...) {
    indexFile_->TPagedFile::UnlockPage(pageNo_);
    throw;
  }
  indexFile_->TPagedFile::UnlockPage(pageNo_);
}

void TIndexPage::DropLock() {
  if (lockCount_ > 0 && --lockCount_ == 0) indexFile_->TPagedFile::UnlockPage(pageNo_);
}

// ---------------------------------------------------------------- moving

void TIndexPage::SetEntryRaw(int32_t n) {
  const int32_t count = EntryCount();
  if (n < 0 || n > count) Broken("position outside the node");
  entryNo_ = n;
  if (!inner_) return;
  const uint32_t child = ChildPageAt(n);
  if (!indexFile_->ValidChildPage(child)) indexFile_->RaiseInvalid("child page outside the file");
  int depth = 1;
  for (const TIndexPage* page = this; page != nullptr; page = page->upper_, ++depth) {
    if (page->pageNo_ == static_cast<int32_t>(child)) indexFile_->RaiseInvalid("cycle in the tree");
    if (depth > kMaxTreeDepth) indexFile_->RaiseInvalid("tree too deep");
  }
  lower_->SetPageNo(static_cast<int32_t>(child));
}

void TIndexPage::SetEntryNo(int32_t n) {
  const int32_t hi = highIndex_ + (inner_ ? 0 : 1);
  if (n < lowIndex_) {
    entryNo_ = lowIndex_ - 1;
  } else if (n > hi) {
    entryNo_ = hi + 1;
  } else if (n != entryNo_ || inner_) {
    SetEntryRaw(n);
  }
}

void TIndexPage::DescendFirst() {
  for (TIndexPage* page = this; page != nullptr; page = page->inner_ ? page->lower_.get() : nullptr)
    page->SetEntryNo(page->lowIndex_);
}

void TIndexPage::DescendLast() {
  for (TIndexPage* page = this; page != nullptr; page = page->inner_ ? page->lower_.get() : nullptr)
    page->SetEntryNo(page->highIndex_);
}

bool TIndexPage::Next() {
  if (entryNo_ < highIndex_) {
    SetEntryNo(entryNo_ + 1);
    if (inner_) lower_->DescendFirst();
    return true;
  }
  if (upper_ != nullptr && upper_->Next()) return true;
  if (!inner_) entryNo_ = highIndex_ + 2;
  return false;
}

bool TIndexPage::Prev() {
  if (entryNo_ > lowIndex_) {
    SetEntryNo(std::min(entryNo_ - 1, highIndex_));
    if (inner_) lower_->DescendLast();
    return true;
  }
  if (upper_ != nullptr && upper_->Prev()) return true;
  if (!inner_) entryNo_ = lowIndex_ - 1;
  return false;
}

// ---------------------------------------------------------------- search

int TIndexPage::FindNearest(int32_t recNo, const uint8_t* key) {
  const int32_t count = EntryCount();
  int32_t lo = -1, hi = inner_ ? count : count - 1;
  if (!inner_) {
    if (hi < 0) {
      SetEntryRaw(0);
      return 1;
    }
    // Beyond the last entry (or, when inserting after equal keys, not
    // before it): the place just after it.
    int last = indexFile_->CompareKeys(key, KeyAt(hi));
    if (last > 0 || (last == 0 && recNo == -3)) {
      SetEntryRaw(count);
      return last;
    }
  }
  while (hi != lo + 1) {
    const int32_t mid = (lo + hi) / 2;
    const int r = indexFile_->CompareKeys(key, KeyAt(mid));
    if (r < 0 || (r == 0 && recNo != -3))
      hi = mid;
    else
      lo = mid;
  }
  SetEntryRaw(hi);
  if (inner_) return -1;
  int result = indexFile_->CompareKeys(key, KeyAt(hi));
  if (result > 0) Broken("a leaf search ended beyond its key");
  if (result == 0 && recNo >= 1) {
    int32_t pos = hi;
    while (pos < count && RecordNumberAt(pos) != static_cast<uint32_t>(recNo) &&
           indexFile_->CompareKeys(key, KeyAt(pos)) == 0)
      ++pos;
    if (pos >= count) {
      SetEntryRaw(count);
      return 1;
    }
    SetEntryRaw(pos);
    result = indexFile_->CompareKeys(key, KeyAt(pos));
  }
  return result;
}

// ---------------------------------------------------------------- edits

int TIndexPage::FreePlaces() { return KeysPerNode() - EntryCount() - (inner_ ? 1 : 0); }

void TIndexPage::InsertEntry(uint32_t recNo, const uint8_t* key, uint32_t child) {
  TNodeLock lock(this);
  if (FreePlaces() < 1) Broken("a full node receives an entry");
  const int32_t count = EntryCount(), pos = entryNo_;
  if (pos < 0 || pos > count) Broken("insert position outside the node");
  const int32_t header = indexFile_->Layout().EntryHeader;
  // The pointer word after the last entry moves along: an inner node's last
  // child, or a leaf's zero marker while the leaf keeps a free place.
  const bool withTrailer = inner_ || count + 1 < KeysPerNode();
  const size_t bytes = static_cast<size_t>(count - pos) * EntryLength() + (withTrailer ? header : 0);
  std::memmove(EntryAt(pos + 1), EntryAt(pos), bytes);
  SetCount(count + 1);
  UpdateBounds();
  StoreEntry(recNo, key, child);
  modified_ = true;
  lock.Release();
}

void TIndexPage::StoreEntry(uint32_t recNo, const uint8_t* key, uint32_t child) {
  if (entryNo_ < 0 || entryNo_ > EntryCount() - (inner_ ? 0 : 1)) Broken("store position outside the node");
  std::memcpy(KeyAt(entryNo_), key, static_cast<size_t>(indexFile_->KeyLength()));
  StorePointersAt(entryNo_, recNo, child);
  modified_ = true;
  if (!inner_ && entryNo_ == EntryCount() - 1) SetParentKey(key);
}

// Inner keys stay equal to the highest key beneath them: the entry of this
// node in its upper node takes Key; when that entry is the upper node's
// last child, the upper node's own highest key changed too.
void TIndexPage::SetParentKey(const uint8_t* key) {
  const size_t length = static_cast<size_t>(indexFile_->KeyLength());
  for (TIndexPage* up = upper_; up != nullptr; up = up->upper_) {
    if (up->entryNo_ < 0 || up->entryNo_ > up->EntryCount()) Broken("upper position outside the node");
    std::memcpy(up->KeyAt(up->entryNo_), key, length);
    up->modified_ = true;
    if (up->entryNo_ < up->EntryCount()) break;
  }
}

void TIndexPage::Split() {
  const bool grows = upper_ == nullptr;
  if (grows) {
    indexFile_->GrowTree(this);  // the new root comes locked
  } else {
    // Splits run top-down, so the upper node has room; a damaged tree that
    // sent the search elsewhere still gets a correct split.
    if (upper_->FreePlaces() == 0) upper_->Split();
    upper_->LockPage();
  }
  TNodeLock upperLock(upper_, TNodeLock::Adopt{});
  struct HeaderLock {
    TIndexFile* file;
    ~HeaderLock() { file->ReleaseHeaderLock(); }
  } headerLock{indexFile_};
  TNodeLock lock(this);
  const int32_t n = EntryCount();
  int32_t keep = n / 2;
  if (inner_ && n % 2 == 1) ++keep;
  int32_t move = n - keep;
  const int32_t pos = entryNo_;
  if (move > keep && pos > keep) {
    ++keep;
    --move;
  } else if (move < keep && pos < keep) {
    --keep;
    ++move;
  }
  if (keep < 1 || move < (inner_ ? 0 : 1)) Broken("split of a node too small");

  const TIndexLayout& layout = indexFile_->Layout();
  std::unique_ptr<TIndexPage> sibling = indexFile_->NewPage();
  sibling->pageNo_ = indexFile_->AllocatePage();
  sibling->inner_ = inner_;
  std::memcpy(sibling->EntryAt(0), EntryAt(keep),
              static_cast<size_t>(move) * EntryLength() + (inner_ ? layout.EntryHeader : 0));
  sibling->SetCount(move);
  sibling->modified_ = true;
  if (!inner_) std::memset(EntryAt(keep), 0, static_cast<size_t>(layout.EntryHeader));
  SetCount(inner_ ? keep - 1 : keep);
  modified_ = true;
  UpdateBounds();

  // This node keeps its entry in the upper node (now with its new highest
  // key); the entry after it, which held the old highest key, points to the
  // new node.
  upper_->InsertEntry(0, KeyAt(keep - 1), static_cast<uint32_t>(pageNo_));
  upper_->StorePointersAt(upper_->entryNo_ + 1, 0, static_cast<uint32_t>(sibling->pageNo_));
  // The order of the writes (in shared use each as its lock goes; in
  // exclusive use the flush keeps it, see TIndexFile::Flush): the new node,
  // the upper node that leads to it (a new root, then the tag header that
  // names it), and this node, which gives the moved entries up, last.
  sibling->WriteBack();
  sibling.reset();
  upperLock.Release();
  if (grows) indexFile_->SetRootUnit(upper_->pageNo_);
  lock.Release();
  indexFile_->ReleaseHeaderLock();

  if (pos >= keep) {
    upper_->SetEntryRaw(upper_->entryNo_ + 1);  // loads the new node here
    SetEntryRaw(pos - keep);
  } else {
    SetEntryRaw(pos);
  }
}

void TIndexPage::DeleteEntry() {
  TNodeLock lock(this);
  const int32_t count = EntryCount(), pos = entryNo_;
  const int32_t header = indexFile_->Layout().EntryHeader;
  bool emptied = false;
  const uint8_t* newHighest = nullptr;
  if (!inner_) {
    if (pos < 0 || pos >= count) Broken("delete position outside the leaf");
    std::memmove(EntryAt(pos), EntryAt(pos + 1), static_cast<size_t>(count - 1 - pos) * EntryLength());
    // A leaf that is not full ends with a zero pointer word.
    std::memset(EntryAt(count - 1), 0, static_cast<size_t>(header));
    SetCount(count - 1);
    emptied = count == 1;
    if (!emptied && pos == count - 1) newHighest = KeyAt(count - 2);
  } else {
    if (pos < 0 || pos > count) Broken("delete position outside the node");
    if (count == 0) {
      emptied = true;  // its only child is gone
    } else if (pos < count) {
      std::memmove(EntryAt(pos), EntryAt(pos + 1), static_cast<size_t>(count - 1 - pos) * EntryLength() + header);
      SetCount(count - 1);
    } else {
      // The last child goes; the one before it, whose key is still in
      // place, becomes the last and gives the node its highest key.
      SetCount(count - 1);
      newHighest = KeyAt(count - 1);
    }
  }
  modified_ = true;
  UpdateBounds();
  lock.Release();

  if (emptied) {
    if (upper_ != nullptr)
      upper_->DeleteEntry();
    else
      MakeEmptyLeaf();
    return;
  }
  const int32_t newCount = EntryCount();
  const int32_t last = inner_ ? newCount : newCount - 1;
  SetEntryRaw(std::min(pos, last));
  if (newHighest != nullptr) SetParentKey(newHighest);
  if (inner_) lower_->DescendFirst();
}

// A root whose last child went away becomes an empty leaf.
void TIndexPage::MakeEmptyLeaf() {
  std::fill(buffer_.begin(), buffer_.end(), 0);
  inner_ = false;
  lower_.reset();
  modified_ = true;
  UpdateWeight();
  UpdateBounds();
  entryNo_ = 0;
  indexFile_->RefreshLeaf();
}

}  // namespace orisonary
