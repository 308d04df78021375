// TIndexRepair: keeps an index file true to its table where a process ended
// in the middle of a change. An index entry says that a record holds a key;
// a process that ends between the index writes of a change and the record's
// write (or in the middle of them) leaves entries that say it wrongly, and
// may leave a record without its entry. So:
//   - before an entry's record is shown or found, its key is checked: the
//     record's key under the tag, made as an insert makes it, must equal the
//     entry's (RecordHoldsKey); an entry that fails is passed over;
//   - a writable open that finds a change cut short writes every tag anew:
//     from its own entries after an append that never wrote its record
//     (RewriteFromEntries), from the table after any other change
//     (RewriteFromTable).
// New trees are laid out as the bulk build lays them (WriteEntries): new
// nodes first, the tag header naming the new root last, so that a process
// that ends in between leaves the old tree, and the old nodes stay in the
// file unreferenced.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace orisonary {

class TIndexFile;

// Entries of one tag, as they come: record number and key.
class TIndexEntries {
 public:
  explicit TIndexEntries(size_t keyLength) : keyLength_(keyLength) {}
  void Add(uint32_t recNo, const uint8_t* key) {
    keys_.insert(keys_.end(), key, key + keyLength_);
    recNos_.push_back(recNo);
  }
  void Reserve(size_t count) {
    keys_.reserve(count * keyLength_);
    recNos_.reserve(count);
  }
  size_t Size() const { return recNos_.size(); }
  size_t KeyLength() const { return keyLength_; }
  uint32_t RecNo(size_t i) const { return recNos_[i]; }
  const uint8_t* Key(size_t i) const { return keys_.data() + i * keyLength_; }

 private:
  size_t keyLength_;
  std::vector<uint8_t> keys_;
  std::vector<uint32_t> recNos_;
};

class TIndexRepair {
 public:
  // Whether an entry is dropped for being another's copy (see WriteEntries).
  enum class TDuplicates {
    Keep,            // every entry stays
    FirstOfEachKey,  // a unique or primary tag: the first of equal keys
    EachEntryOnce,   // the same record under the same key bytes stays once
  };
  // Record numbers a rewrite asks about: true drops the entries naming it.
  using TRecordTest = std::function<bool(uint32_t recNo)>;
  // Calls Visit with the number and bytes of each record of the table, in
  // record order.
  using TRecordVisit = std::function<void(int32_t recNo, const uint8_t* record)>;
  using TRecordSource = std::function<void(const TRecordVisit& visit)>;

  // REQUIRES: File is open and outlives this object.
  explicit TIndexRepair(TIndexFile& file) : file_(file) {}

  // The key check: whether Record holds Key under the selected tag. A record
  // whose key cannot be made holds none. REQUIRES: a tag selected.
  bool RecordHoldsKey(const uint8_t* record, const uint8_t* key);

  // After an append that never finished: every tag written anew from the
  // entries a walk of it shows, in that order, each entry (key and record)
  // once, without those whose record number lies past Records and for which
  // Unfinished answers true (the keys of appends that never wrote their
  // records). So go the duplicates a flush cut short leaves (see
  // TIndexFile::Flush). Nothing in a file opened read-only or kept from key
  // upkeep.
  void RewriteFromEntries(int32_t records, const TRecordTest& unfinished);

  // After any other change cut short: every tag written anew from the keys
  // of the records VisitRecords gives (the table's records 1 to Records; slots
  // that are no record are not given, and deleted records carry no key in a
  // primary tag), and the entries past Records of appends still under way
  // (those for which Unfinished answers false), which keep their keys.
  // Equal keys go in record order; a unique or primary tag keeps the first
  // record of each key. Nothing in a file opened read-only or kept from key
  // upkeep.
  void RewriteFromTable(int32_t records, const TRecordSource& visitRecords, const TRecordTest& unfinished);

  // Writes Entries as the selected tag's new tree, in key order (equal keys
  // as they come), without the copies Duplicates names. Entries that come
  // from a walk (FromWalk) keep the walk's order where the keys are not
  // compared as the file orders them (that order is the file's own).
  // FirstUnit, when not -1, is taken for the first node before any is
  // allocated.
  void WriteEntries(const TIndexEntries& entries, TDuplicates duplicates, bool fromWalk, int32_t firstUnit);

 private:
  // Every entry of the selected tag, as a walk shows it.
  void VisitEntries(const std::function<void(uint32_t recNo, const uint8_t* key)>& visit);
  // Runs Rewrite for every tag of a file that keeps its keys, under the
  // lock that serialises index changes between openers.
  void ForEveryKeptTag(const std::function<void()>& rewrite);

  TIndexFile& file_;
};

}  // namespace orisonary
