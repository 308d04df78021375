// TIndexFile: one open MDX file (up to 47 tags) or NDX file (one index) of a
// table. It reads the tags, selects one, walks and changes the selected
// tag's B-tree, and keeps every tag in step when records are added, changed
// or deleted. Byte layouts: DbfIndexFormat.h and docs/formats/dbase.md.
//
// The tree of the selected tag is walked through a chain of page objects
// (TIndexPage), one per level, from the root object down to the leaf object;
// each holds one node and a current entry. Inner entries carry the highest
// key of their child's subtree; the last entry of an inner node carries only
// a child pointer. Full nodes are split on the way down, so a split never
// travels upward; nodes are never merged and never reused.
//
// Every number read from the file is checked before use; a damaged file is
// refused with EDbfError "Invalid index file ...". A broken invariant of the
// engine's own bookkeeping raises EAssertionFailed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dbf/DbfIndexFormat.h"
#include "dbf/DbfIndexKeys.h"
#include "dbf/DbfPagedFile.h"
#include "dbf/DbfWriteJournal.h"
#include "platform/IndexOptions.h"

namespace orisonary {

class TDbfFile;
class TDbfParser;
class TDbfExprTableFile;
class TIndexFile;

enum TIndexUpdateMode : uint8_t { umAll, umCurrent };
enum TIndexUniqueMode : uint8_t { iuNone, iuUnique, iuPrimary };

// One level of the selected tag's tree: a node buffer and a current entry.
class TIndexPage {
 public:
  explicit TIndexPage(TIndexFile* indexFile);
  virtual ~TIndexPage();
  TIndexPage(const TIndexPage&) = delete;
  TIndexPage& operator=(const TIndexPage&) = delete;

  // Node layout; entries are addressed in the node buffer.
  virtual uint8_t* EntryAt(int n) = 0;
  virtual uint32_t ChildPageAt(int n) = 0;
  virtual uint32_t RecordNumberAt(int n) = 0;
  virtual uint8_t* KeyAt(int n) = 0;
  virtual bool IsInnerNode() = 0;
  virtual void StorePointersAt(int n, uint32_t recNo, uint32_t child) = 0;
  int32_t EntryCount() const;
  void SetCount(int32_t n);

  uint32_t ChildPage() { return ChildPageAt(entryNo_); }
  uint32_t RecordNumber() { return RecordNumberAt(entryNo_); }
  const uint8_t* KeyOfEntry() { return KeyAt(entryNo_); }

  TIndexFile* IndexFile() const { return indexFile_; }
  TIndexPage* LowerPage() const { return lower_.get(); }
  TIndexPage* UpperPage() const { return upper_; }
  int32_t PageNo() const { return pageNo_; }
  int32_t EntryNo() const { return entryNo_; }
  bool OnBeforeFirst() const { return entryNo_ < lowIndex_; }
  bool OnAfterLast() const { return entryNo_ > highIndex_; }
  int64_t Weight() const { return weight_; }
  int32_t LowIndex() const { return lowIndex_; }
  int32_t HighIndex() const { return highIndex_; }
  bool Inner() const { return inner_; }
  uint8_t* PageBuffer() { return buffer_.data(); }

  // Loads node N (re-read in shared mode even when loaded). Raises EDbfError
  // when the node's count does not fit the tag's layout.
  void SetPageNo(int32_t n);
  // Moves to entry N, clamped to the sentinels outside the usable entries;
  // an inner node loads the entry's child into the lower object.
  void SetEntryNo(int32_t n);
  void DescendFirst();
  void DescendLast();
  // Step the whole chain below this object; false when there is no entry
  // further that way (the leaf then stands on a sentinel).
  bool Next();
  bool Prev();

  // The current entry is one of the node's entries (no sentinel).
  bool OnEntry() const { return entryNo_ >= lowIndex_ && entryNo_ <= highIndex_; }

 protected:
  std::vector<uint8_t> buffer_;

 private:
  friend class TIndexFile;
  friend class TNodeLock;

  void Clear();
  void UpdateBounds();
  // A node read from the file shows its entries up to the key its upper
  // node holds for it (the highest key beneath it): a flush cut short may
  // have left there, past that key, entries a split moved to a new node,
  // which show once, in that node (see TIndexFile::Flush). Only the entries
  // at the node's end past the key are left out; a key out of order
  // elsewhere stays in sight for the walks to report.
  void LimitToUpperKey();
  // The key that bounds this node's entries from above, or nullptr.
  const uint8_t* UpperKey();
  void UpdateWeight();
  void AttachLower();
  void ValidateNode();
  void SetEntryRaw(int32_t n);
  void WriteBack();
  void LockPage();
  // The last unlock writes the node back in shared use; its lock goes also
  // when that write fails.
  void UnlockPage();
  // Gives the lock up without writing the node (a change that failed).
  void DropLock();
  int FindNearest(int32_t recNo, const uint8_t* key);
  int FreePlaces();
  void InsertEntry(uint32_t recNo, const uint8_t* key, uint32_t child);
  void StoreEntry(uint32_t recNo, const uint8_t* key, uint32_t child);
  void SetParentKey(const uint8_t* key);
  void DeleteEntry();
  void MakeEmptyLeaf();
  void Split();
  int32_t EntryLength() const;
  int32_t KeysPerNode() const;

  TIndexFile* indexFile_;
  TIndexPage* upper_ = nullptr;
  std::unique_ptr<TIndexPage> lower_;
  int32_t pageNo_ = -1;
  int32_t entryNo_ = -1;
  int32_t lockCount_ = 0;
  bool modified_ = false;
  bool inner_ = false;
  int64_t weight_ = 1;
  // The usable entries: all of them (a key range is the cursor's), except
  // those LimitToUpperKey leaves out of a node read from the file.
  int32_t lowIndex_ = 0, highIndex_ = -1;
};

class TMdxPage final : public TIndexPage {
 public:
  using TIndexPage::TIndexPage;
  uint8_t* EntryAt(int n) override;
  uint32_t ChildPageAt(int n) override;
  uint32_t RecordNumberAt(int n) override;
  uint8_t* KeyAt(int n) override;
  bool IsInnerNode() override;
  void StorePointersAt(int n, uint32_t recNo, uint32_t child) override;
};

class TNdxPage final : public TIndexPage {
 public:
  using TIndexPage::TIndexPage;
  uint8_t* EntryAt(int n) override;
  uint32_t ChildPageAt(int n) override;
  uint32_t RecordNumberAt(int n) override;
  uint8_t* KeyAt(int n) override;
  bool IsInnerNode() override;
  void StorePointersAt(int n, uint32_t recNo, uint32_t child) override;
};

// What GetIndexInfo reports of a tag.
struct TIndexInfo {
  std::string Name;
  std::string Expression;
  TIndexOptions Options;
};

// Nodes of an index file kept in memory in exclusive use, keyed by page
// unit. Their buffers come from blocks that live until Clear, so a node costs
// no allocation of its own; written nodes are marked dirty until taken, with
// their height in the tree (0 for a leaf), which orders their writes.
class TNodeCache {
 public:
  explicit TNodeCache(size_t nodeSize = 0) : nodeSize_(nodeSize) {}
  void SetNodeSize(size_t nodeSize);
  size_t Size() const { return slots_.size(); }
  // The node's buffer, or nullptr when it is not cached.
  uint8_t* Find(int32_t unit);
  // A buffer for a node not cached yet; the caller fills all of it.
  uint8_t* Add(int32_t unit);
  void Erase(int32_t unit);
  // REQUIRES: the node is cached.
  void MarkDirty(int32_t unit, int height);
  bool IsDirty(int32_t unit) const;
  bool HasDirty() const { return highestDirty_ >= 0; }
  int32_t HighestDirty() const { return highestDirty_; }
  // The dirty nodes, no longer marked, in the order a flush writes them:
  // first the new ones (units from FirstNew on) in ascending order, then
  // the others from the top of the tree down (by height, highest first;
  // ascending units within a height).
  std::vector<int32_t> TakeDirty(int32_t firstNew);
  // Marks the nodes of a TakeDirty that did not reach the file dirty again.
  void RestoreDirty(const std::vector<int32_t>& units);
  void Clear();

 private:
  struct Slot {
    uint32_t index;
    bool dirty;
    int height;
  };
  static constexpr uint32_t kNodesPerBlock = 64;
  uint8_t* Buffer(uint32_t index) {
    return blocks_[index / kNodesPerBlock].get() + (index % kNodesPerBlock) * nodeSize_;
  }
  size_t nodeSize_;
  std::unordered_map<int32_t, Slot> slots_;
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  uint32_t used_ = 0;
  std::vector<int32_t> dirty_;
  int32_t highestDirty_ = -1;
};

class TIndexFile : public TPagedFile {
 public:
  // REQUIRES: dbfFile is open and outlives this object.
  TIndexFile(std::string fileName, TDbfFile* dbfFile);
  ~TIndexFile() override;

  // Opens the file in Mode (a creating mode lays it out anew). An MDX file
  // whose locale cannot be used is left closed (ForceClose) or opened
  // without key upkeep (ForceReadOnly), as OnLocaleError decides. Raises
  // EDbfError for a damaged file, leaving it closed.
  void OpenFile();
  void CloseFile() override;
  // Writes what waits in memory in an order that a process ending at any
  // write cannot make lose an entry (see the rule at its definition).
  void Flush() override;
  // Writes the selected tag's header (deferred in exclusive use for MDX).
  void WriteHeader() override;
  // Nodes; in exclusive use read through a cache of the nodes already read,
  // and written into it until the flush. WriteRecord writes a leaf.
  int32_t ReadRecord(int32_t pageNo, void* buffer) override;
  void WriteRecord(int32_t pageNo, const void* buffer) override;
  // Writes a node Height levels above the leaves.
  void WriteNode(int32_t pageNo, const void* buffer, int height);
  void SetOnLocaleError(TDbfLocaleErrorEvent handler) { onLocaleError_ = std::move(handler); }
  bool ForceClose() const { return forceClose_; }
  bool ForceReadOnly() const { return forceReadOnly_; }

  // Adds a tag (MDX) or lays out the single index (NDX); the tag is
  // selected and its tree empty. REQUIRES exclusive access (EDbfError).
  void CreateIndex(const std::string& expression, const std::string& tagName, TIndexOptions options);
  // MDX only; an unknown name changes nothing. REQUIRES exclusive access.
  void DeleteIndex(const std::string& tagName);
  void SelectIndex(int number);
  // MDX: the tag of that name (ASCII case ignored); unknown names change
  // nothing. NDX: the single index.
  void SetIndexName(const std::string& name);
  void GetIndexNames(std::vector<std::string>& list) const;
  // False when no tag has that name.
  bool GetIndexInfo(const std::string& name, TIndexInfo& info);
  int TagCount() const;
  int SelectedIndex() const { return selected_; }
  std::string IndexName() const;

  // Keep the tags in step with one record (all tags or the selected one, by
  // the update mode); all or nothing: a key violation in any primary tag
  // raises EDbfError before any tag changes.
  void Insert(int32_t recNo, const uint8_t* buffer);
  void Delete(int32_t recNo, const uint8_t* buffer);
  void Update(int32_t recNo, const uint8_t* oldBuffer, const uint8_t* newBuffer);
  // Update in two halves, each all or nothing as Insert: the keys of
  // NewBuffer that differ from OldBuffer's go in (room for them is reserved
  // before any tag changes), and OldBuffer's go out. Update runs them in
  // this order, so that a process that ends in between leaves the record
  // under its old keys (and the new ones), never under none; a post writes
  // its record between them.
  void AddChangedKeys(int32_t recNo, const uint8_t* oldBuffer, const uint8_t* newBuffer);
  void DropChangedKeys(int32_t recNo, const uint8_t* oldBuffer, const uint8_t* newBuffer);
  // Removes the record's keys from primary tags only.
  void DropDistinctKeys(int32_t recNo, const uint8_t* buffer);

  // One post's key changes (DbfIndexUndo.cpp), in steps: from BeginChange
  // the file keeps what the post's writes overwrite, until EndChange
  // forgets it or UndoStep and UndoChange put it back. In shared use the
  // post holds the update lock from BeginChange to EndChange (or the end of
  // UndoChange), so that no other opener's change comes in between.
  void BeginChange();
  void StepChange();
  void EndChange();
  // Puts the file back as the latest step found it (what the step's writes
  // overwrote, the last first; after the first step also the file's
  // length), then takes the tags from the file again: nothing of the step
  // waits to be written. False when a write back failed: the file then
  // holds what a process ending in the middle of the step leaves, and this
  // object what the file holds.
  bool UndoStep();
  // UndoStep for every step left (stopping at one that fails), then
  // EndChange. True when the file holds what it held at BeginChange.
  bool UndoChange();

  void SetUpdateMode(TIndexUpdateMode mode);
  TIndexUpdateMode UpdateMode() const { return updateMode_; }
  // Gives the selected tag a new empty tree.
  void ClearIndexTree();
  // Fills the selected tag, whose tree ClearIndexTree has just emptied, with
  // the keys of records 1 to Count (Record(n) gives record n's bytes, or
  // nullptr for a slot that holds no record and carries no key) in one
  // pass: the keys are sorted once (equal keys in record order; a unique tag
  // keeps the first record of each key) and the nodes written level by
  // level, each as full as an even share allows. The tag then holds the keys
  // a record-by-record insert would give, in the same order. False, with the
  // tag unchanged, where the keys must go in one at a time instead: a primary
  // tag (whose duplicates fail part way), shared use, a key that cannot be
  // made (its failure belongs to its record), or every tag in step at once.
  bool BuildSelectedTag(int32_t count, const std::function<const uint8_t*(int32_t recNo)>& record);
  // Lays the whole file out anew, every tag empty.
  void CreateIndexFile();

  // The selected tag's key of a record (valid until the next call). Raises
  // ERangeError for a numeric MDX key of more than 18 digits.
  const uint8_t* PrepareKey(const uint8_t* record);
  int CompareKeys(const uint8_t* a, const uint8_t* b) const { return comparer_.Compare(a, b); }
  // Sets the key and record number FindKey looks for (recNo -2: the first
  // equal key; -3: after all equal keys; >= 1: that record's entry).
  void SetSearchKey(const uint8_t* key, int32_t recNo);
  // Positions the chain; returns the comparison at the leaf (0 found).
  int FindKey(bool forInsert);
  // FindKey with an explicit treatment of equal keys (RecNo as above).
  int FindKeyFor(int32_t recNo, bool forInsert);

  TIndexKind Kind() const { return layout_->Kind; }
  const TIndexLayout& Layout() const { return *layout_; }
  int32_t KeyLength() const;
  int32_t EntryLength() const;
  int32_t KeysPerNode() const;
  char KeyType() const;
  bool IsDescending() const { return comparer_.Descending(); }
  TIndexUniqueMode UniqueMode() const { return uniqueMode_; }
  bool CanEdit() const { return canEdit_; }
  uint32_t Locale() const { return locale_; }
  const TKeyComparer& Comparer() const { return comparer_; }
  std::string KeyExpression() const;
  TIndexPage* Root() const { return root_; }
  TIndexPage* Leaf() const { return leaf_; }
  TDbfFile* DbfFile() const { return dbfFile_; }
  // Re-reads the selected tag's header and root in shared mode.
  void ResyncRoot();
  // Reads the leaf's node afresh; true when it still holds Key and RecNo at
  // the leaf's entry, which the leaf then stands on again.
  bool ReloadLeafAt(const uint8_t* key, uint32_t recNo);
  // The keys are compared as the file orders them: false when a locale
  // problem was answered with another comparison than the file's own.
  bool OrderTrusted() const { return orderTrusted_; }
  // Raises EDbfError naming the file and the selected tag.
  [[noreturn]] void RaiseDamaged(const char* what) const;

 private:
  friend class TIndexPage;
  friend class TIndexRepair;
  struct Tag {
    std::vector<uint8_t> header;  // one node-sized block
    std::unique_ptr<TDbfParser> parser;  // compiled on first selection
    std::unique_ptr<TIndexPage> root;
    TIndexPage* leaf = nullptr;
    bool headerModified = false;
    int32_t headerUnit = 0;  // MDX: page unit of the header block
  };

  std::unique_ptr<TIndexPage> NewPage();
  uint8_t* SlotAt(int tag);
  // The selected tag's header: an MDX tag header block, the NDX file header.
  uint8_t* IndexHeader() {
    return Kind() == ikNdx ? Header() : tags_[static_cast<size_t>(selectedTag())].header.data();
  }
  const uint8_t* IndexHeader() const {
    return Kind() == ikNdx ? Header() : tags_[static_cast<size_t>(selectedTag())].header.data();
  }
  int selectedTag() const { return selected_ < 0 ? 0 : selected_; }
  void InitSizes();
  uint8_t HeaderKeyType(const uint8_t* header) const;
  uint8_t HeaderFlags(const uint8_t* header) const;
  void SelectTagRaw(int tag);
  void RefreshLeaf();
  int32_t AllocateUnits(int32_t units);
  // The selected tag's header names Unit as its root (written as headers
  // are: at once in shared use, at the flush otherwise).
  void SetRootUnit(int32_t unit);
  // Writes Count entries (Entry(i): pointer and key of entry i, in key
  // order) as a new tree, leaves first, level by level, each node as full as
  // an even share allows; returns its root's unit. FirstUnit, when not -1,
  // is taken for the first node before any is allocated.
  using TEntrySource = std::function<std::pair<uint32_t, const uint8_t*>(size_t i)>;
  int32_t WriteTree(size_t count, const TEntrySource& entry, int32_t firstUnit);
  // The selected tag takes the tree at Unit as its own.
  void AdoptTree(int32_t unit);
  void ChooseLocale();
  void ReadIndexes();
  void ReadTagHeader(int tag);
  void CheckTagHeader(uint8_t* header);
  void LoadTree(int tag);
  void CompileSelected();
  void SetComparer();
  void WriteTagHeader(int tag);
  void WriteFileHeader();
  int32_t AllocatePage();
  int32_t PageUnits();
  // The next free unit: MDX file header, NDX index header.
  uint8_t* NextFreeField();
  int32_t NextFreeUnit();
  bool ValidChildPage(uint32_t unit);
  [[noreturn]] void RaiseInvalid(const char* what) const;

  // A page unit no node reaches (its byte lies some 1 TB into the file):
  // the lock that serialises changes between openers.
  static constexpr int32_t kUpdateLockUnit = 0x7FFFFF00;
  template <typename Change>
  void Serialised(Change change);
  void InsertLocked(int32_t recNo, const uint8_t* buffer);
  void AddChangedKeysLocked(int32_t recNo, const uint8_t* oldBuffer, const uint8_t* newBuffer);
  void DropChangedKeysLocked(int32_t recNo, const uint8_t* oldBuffer, const uint8_t* newBuffer);
  // The selected tag's keys of the two buffers differ; NewBuffer's stays in
  // keyBuffer2_.
  bool KeyChanged(const uint8_t* oldBuffer, const uint8_t* newBuffer);
  // The selected tag's keys are kept: it can make them.
  bool KeysKept() const { return canEdit_ && KeyLength() != 0; }
  void InsertKey(int32_t recNo);
  void DeleteKey(int32_t recNo, const uint8_t* buffer);
  void DeleteEntryOf(const uint8_t* key, int32_t recNo);
  // Room for the nodes a key change may add, reserved before any node
  // changes (see ReserveNodes).
  int32_t InsertGrowthUnits();
  void ReserveNodes(int32_t units);
  void ReleaseUnusedRoom();
  // Shared use, after a change failed: forgets the nodes it changed in
  // memory and gives up the locks it held.
  void DiscardUnwritten();
  void CheckKeyViolation(int32_t recNo, const uint8_t* key);
  // Taking a change back (DbfIndexUndo.cpp). BeforeWrite keeps what a
  // change overwrites (in exclusive use a node's bytes come from its clean
  // copy in the cache, see WriteNode).
  void BeforeWrite(int64_t offset, int64_t count) override;
  // Exclusive use: drops every node and header held in memory and reads
  // the tags from the file, as an open does; the selection stays.
  void ReadTagsAfresh();
  // Shared use, after a change was put back: nothing of it waits in the
  // page objects, and the headers in memory are the file's again.
  void ForgetUnwritten();
  // Action for each tag the update mode keeps in step, or for every tag;
  // the selection is as before afterwards.
  template <typename Action>
  void ForEachTag(Action action);
  template <typename Action>
  void ForEveryTag(Action action);
  // Action for every tag, serialised as a key change is.
  void ForEveryTagSerialised(const std::function<void()>& action);
  [[noreturn]] void RaiseKeyViolation(int32_t holder, const uint8_t* key);
  // Puts a new root above the old one, locked; the tag header names it
  // once it is written (see TIndexPage::Split).
  void GrowTree(TIndexPage* oldRoot);
  void LockHeaderPage();
  void ReleaseHeaderLock();

  TDbfFile* dbfFile_;
  std::unique_ptr<TDbfExprTableFile> exprTable_;
  TDbfParser* parser_ = nullptr;  // the selected tag's
  std::string selectedName_;
  const TIndexLayout* layout_;
  std::vector<Tag> tags_;
  int selected_ = -1;
  TIndexPage* root_ = nullptr;
  TIndexPage* leaf_ = nullptr;
  int32_t slotLength_ = mdxslot::kDefaultLength;
  int32_t tagTableOffset_ = mdxhdr::kTagTable + mdxslot::kDefaultLength;
  bool isExpression_ = true;
  TIndexUniqueMode uniqueMode_ = iuNone;
  bool canEdit_ = false;
  TIndexUpdateMode updateMode_ = umCurrent;
  bool dropDistinct_ = false;
  TKeyComparer comparer_;
  uint32_t locale_ = kBinaryLocale;
  const uint8_t* userKey_ = nullptr;
  int32_t userRecNo_ = 0;
  std::vector<uint8_t> keyBuffer_;  // the prepared key
  std::vector<uint8_t> keyBuffer2_;  // a second prepared key (updates)
  int32_t headerLock_ = -1;
  bool forceClose_ = false;
  bool forceReadOnly_ = false;
  bool orderTrusted_ = true;
  bool isOpen_ = false;
  TDbfLocaleErrorEvent onLocaleError_;

  // Exclusive use only: no one else writes the file, so nodes once read stay
  // valid (writes go through the cache) and its length is known.
  bool CanCacheNodes() const { return !SharedAccess(); }
  // Written nodes wait in the cache until Flush or Close; a full cache
  // starts afresh only when none waits.
  uint8_t* AddCachedNode(int32_t pageNo);
  TNodeCache nodeCache_;
  int32_t knownUnits_ = -1;
  // The next free unit as the last flush left it: nodes from it on are new.
  int32_t firstNewUnit_ = 0;
  // Shared use: the file's length before a change reserved room (-1: none).
  int64_t lengthBeforeRoom_ = -1;
  // What the change under way overwrote (see BeginChange and Serialised).
  TWriteJournal undo_;
  // Shared use: a post holds the update lock (BeginChange).
  bool holdsUpdateLock_ = false;
};

}  // namespace orisonary
