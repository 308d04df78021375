/*
 * Rebuilds the writable tags of an index file after a change was cut short, and checks single
 * entries against their records. Each rewrite gathers one tag's entries into a TIndexEntries, from
 * a leaf walk of the current tree or from the table's records plus the walk's entries past the
 * record count. It then hands them to WriteEntries, which orders them, drops the copies the chosen
 * TDuplicates names, and has the file write and adopt a new tree. ForEveryKeptTag runs a rewrite
 * once per tag under the file's serialised lock.
 */
#include "dbf/DbfIndexRepair.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "dbf/DbfIndexFile.h"
#include "platform/Exceptions.h"

namespace orisonary {

namespace {

constexpr uint8_t kDeletedFlag = '*';

}  // namespace

bool TIndexRepair::RecordHoldsKey(const uint8_t* record, const uint8_t* key) {
  try {
    // Any exception from building or comparing the key counts as a mismatch, so the entry is
    // passed over instead of failing the caller.
    return file_.CompareKeys(file_.PrepareKey(record), key) == 0;
  } catch (const Exception&) {
    return false;
  }
}

void TIndexRepair::VisitEntries(const std::function<void(uint32_t recNo, const uint8_t* key)>& visit) {
  // In shared use another opener may have moved the root, so it is read again before the walk
  // starts.
  if (file_.SharedAccess()) file_.ResyncRoot();
  file_.root_->DescendFirst();
  do {
    TIndexPage* leaf = file_.leaf_;
    // An empty tree or a position past the last entry yields nothing; continue jumps to the while
    // test, so Next still advances.
    if (!leaf->OnEntry() || leaf->EntryNo() >= leaf->EntryCount()) continue;
    visit(leaf->RecordNumber(), leaf->KeyOfEntry());
  } while (file_.leaf_->Next());
}

void TIndexRepair::ForEveryKeptTag(const std::function<void()>& rewrite) {
  if (file_.forceReadOnly_ || !file_.IsFileOpen() || file_.Mode() == opReadOnly) return;
  file_.ForEveryTagSerialised([&] {
    if (file_.selected_ >= 0 && file_.canEdit_ && file_.KeyLength() != 0) rewrite();
  });
}

void TIndexRepair::RewriteFromEntries(int32_t records, const TRecordTest& unfinished) {
  ForEveryKeptTag([&] {
    TIndexEntries entries(static_cast<size_t>(file_.KeyLength()));
    VisitEntries([&](uint32_t recNo, const uint8_t* key) {
      // Numbers no table holds (0, or past 2^31 - 1) are damage, left to
      // the walks to report.
      const bool past = recNo > static_cast<uint32_t>(std::max(records, 0)) && recNo <= INT32_MAX;
      if (!past || !unfinished(recNo)) entries.Add(recNo, key);
    });
    // The walk's order stays unless the file trusts it. A record listed twice under identical key
    // bytes keeps one entry.
    WriteEntries(entries, TDuplicates::EachEntryOnce, true, -1);
  });
}

void TIndexRepair::RewriteFromTable(int32_t records, const TRecordSource& visitRecords, const TRecordTest& unfinished) {
  ForEveryKeptTag([&] {
    TIndexEntries entries(static_cast<size_t>(file_.KeyLength()));
    entries.Reserve(static_cast<size_t>(std::max(records, 0)));
    const bool primary = file_.UniqueMode() == iuPrimary;
    visitRecords([&](int32_t recNo, const uint8_t* record) {
      if (primary && record[0] == kDeletedFlag) return;
      const uint8_t* key = nullptr;
      try {
        key = file_.PrepareKey(record);
      } catch (const Exception&) {
        return;  // a record whose key cannot be made holds none
      }
      entries.Add(static_cast<uint32_t>(recNo), key);
    });
    VisitEntries([&](uint32_t recNo, const uint8_t* key) {
      const bool past = recNo > static_cast<uint32_t>(std::max(records, 0)) && recNo <= INT32_MAX;
      // Only the tail past Records comes from the walk, and only for appends still under way.
      // Every entry at or below Records is remade from the records above.
      if (past && !unfinished(recNo)) entries.Add(recNo, key);
    });
    // Records were added before the tail, so under FirstOfEachKey a record beats a pending append
    // with an equal key.
    WriteEntries(entries, file_.UniqueMode() == iuNone ? TDuplicates::Keep : TDuplicates::FirstOfEachKey, false,
                 -1);
  });
}

void TIndexRepair::WriteEntries(const TIndexEntries& entries, TDuplicates duplicates, bool fromWalk,
                                int32_t firstUnit) {
  const TKeyComparer& comparer = file_.Comparer();
  const size_t keyLength = entries.KeyLength();
  auto keyLess = [&](uint32_t a, uint32_t b) { return comparer.Compare(entries.Key(a), entries.Key(b)) < 0; };
  std::vector<uint32_t> order(entries.Size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorting is skipped when the entries are already in order. The stable sort keeps equal keys in
  // arrival order, e.g. records 3 and 9 under equal keys stay 3 then 9.
  if ((!fromWalk || file_.OrderTrusted()) && !std::is_sorted(order.begin(), order.end(), keyLess))
    std::stable_sort(order.begin(), order.end(), keyLess);
  if (duplicates != TDuplicates::Keep) {
    // The copies of an entry lie in one run of equal keys.
    std::unordered_map<uint32_t, uint32_t> inRun;  // record number -> its first entry in the run
    size_t kept = 0;
    for (size_t i = 0; i < order.size(); ++i) {
      const uint32_t at = order[i];
      // Entries are compacted in place: order[kept - 1] is the last one kept, so a run starts
      // wherever a key differs from it.
      const bool newRun = kept == 0 || comparer.Compare(entries.Key(order[kept - 1]), entries.Key(at)) != 0;
      if (duplicates == TDuplicates::FirstOfEachKey) {
        if (!newRun) continue;
      } else {
        if (newRun) inRun.clear();
        const auto [first, added] = inRun.emplace(entries.RecNo(at), at);
        // A record already in the run is dropped only when its key bytes match exactly, because
        // the comparer may equate different bytes; e.g. A(5), A(5), A(7) keeps A(5) and A(7).
        if (!added && std::memcmp(entries.Key(first->second), entries.Key(at), keyLength) == 0) continue;
      }
      order[kept++] = at;
    }
    order.resize(kept);
  }
  file_.AdoptTree(file_.WriteTree(
      order.size(),
      [&](size_t i) { return std::pair<uint32_t, const uint8_t*>(entries.RecNo(order[i]), entries.Key(order[i])); },
      firstUnit));
}

}  // namespace orisonary
