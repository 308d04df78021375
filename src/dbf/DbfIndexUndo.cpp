// Taking an index change back. A post that fails after its key changes
// began (a node the file system refused, the record's own write) leaves
// every index file as it was: what the change's writes overwrite is kept
// as they are made and written back, the last first, and what the change
// added past the file's end is cut off. Writes back retrace the order of
// the change's own writes (see TIndexFile::Flush), so a process that ends
// while they are made leaves a file no worse than one ending in the middle
// of the change. Afterwards nothing of the change waits in memory to be
// written: a close does not meet the failure again.
#include <cstring>
#include <vector>

#include "dbf/DbfIndexFile.h"

namespace orisonary {

void TIndexFile::BeginChange() {
  if (!IsFileOpen() || Mode() == opReadOnly) return;
  if (SharedAccess()) {
    TPagedFile::LockPage(kUpdateLockUnit, true);
    holdsUpdateLock_ = true;
  } else {
    // What earlier changes left waiting goes first: it is not this change's.
    Flush();
  }
  undo_.Begin(FileLength());
}

void TIndexFile::StepChange() { undo_.NextStep(FileLength()); }

void TIndexFile::EndChange() {
  undo_.End();
  if (!holdsUpdateLock_) return;
  holdsUpdateLock_ = false;
  ReleaseUnusedRoom();
  TPagedFile::UnlockPage(kUpdateLockUnit);
}

bool TIndexFile::UndoStep() {
  if (!undo_.Active()) return true;
  const bool firstStep = undo_.Steps() == 1;
  const int64_t length = undo_.StepLength();
  // A range the file holds as it was already (the write refused) is left
  // alone: a file system that refuses that write may refuse the next.
  std::vector<uint8_t> now;
  bool whole = undo_.PutBackStep([&](int64_t offset, const uint8_t* bytes, int64_t count) {
    now.resize(static_cast<size_t>(count));
    if (ReadAtUncached(offset, now.data(), count) == count && std::memcmp(now.data(), bytes, now.size()) == 0) return;
    WriteAt(offset, bytes, count);
  });
  // Nodes the change added lie past the length: once the headers no longer
  // name them, they go. Where a write back failed a header may still name
  // them, and they stay.
  if (whole && firstStep) {
    try {
      CutTo(length);
    } catch (const Exception&) {
      // Past the next free unit the file holds nothing a tag names.
    }
  }
  if (SharedAccess()) {
    ForgetUnwritten();
  } else {
    try {
      ReadTagsAfresh();
    } catch (const Exception&) {
      whole = false;
    }
  }
  return whole;
}

bool TIndexFile::UndoChange() {
  bool whole = true;
  while (whole && undo_.Active()) whole = UndoStep();
  EndChange();
  return whole;
}

void TIndexFile::BeforeWrite(int64_t offset, int64_t count) {
  const int64_t wanted = undo_.Wanted(offset, count);
  if (wanted <= 0 || undo_.KeepStaged(offset)) return;
  std::vector<uint8_t> before(static_cast<size_t>(wanted), 0);
  ReadAtUncached(offset, before.data(), wanted);
  undo_.Keep(offset, before.data(), wanted);
}

void TIndexFile::ReadTagsAfresh() {
  const int previous = selected_;
  const std::string previousName = selectedName_;
  DiscardUnwritten();
  SelectTagRaw(-1);
  for (Tag& t : tags_) {
    if (t.root) t.root->Clear();
    t.leaf = nullptr;
    t.headerModified = false;
  }
  nodeCache_.Clear();
  knownUnits_ = -1;
  MarkHeaderWritten();
  ReadIndexes();
  SelectIndex(Kind() == ikNdx ? 0 : previous);
  selectedName_ = previousName;
  firstNewUnit_ = NextFreeUnit();
}

// Every search re-reads the nodes and the selected tag's header in shared
// use; the file header is read here, for the room the next change reserves.
void TIndexFile::ForgetUnwritten() {
  DiscardUnwritten();
  MarkHeaderWritten();
  for (Tag& t : tags_) t.headerModified = false;
  try {
    ReadHeader();
  } catch (const Exception&) {
    // ReserveNodes and AllocatePage read it again before they use it.
  }
}

}  // namespace orisonary
