#include "store/vyrMemIndexes.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <numeric>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/DbTypes.h"
#include "platform/Processors.h"
#include "store/vyrMemTable.h"

namespace orisonary {

namespace {

// Tells the table's progress 100 % on every way out of a sort or search.
class ProgressScope {
 public:
  ProgressScope(TvyrCustomMemTable* table, TvyrProgressCode code) : table_(table), code_(code) {
    table_->Progress(0, code_);
  }
  ~ProgressScope() {
    try {
      table_->Progress(100, code_);
    } catch (...) {
      // A failing progress handler must not replace the error in flight.
    }
  }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  TvyrCustomMemTable* table_;
  TvyrProgressCode code_;
};

// A stored record's identity while the store's counters run.
uint64_t RecordKey(const TvyrRecord* r) {
  return (uint64_t{static_cast<uint32_t>(r->RecordID)} << 32) | static_cast<uint32_t>(r->UniqueRecordID);
}

// Below this many records a rebuild sorts its indexes one by one: a
// thread would cost more than the sort it takes over.
constexpr int kSortsAlongsideFrom = 2048;

constexpr TvyrMemTableCompareOptions kPerFieldOptions =
    mtcoDescending | mtcoCaseInsensitive | mtcoPartialKey | mtcoIgnoreNullKey | mtcoIgnoreLocale;

// Median-of-three quicksort that leaves ranges of at most five entries to
// the insertion pass. Both scans are bounded by the range as well as by the
// sentinels, so that a comparison that cannot decide consistently (a BCD
// value that does not convert, a user compare event) never walks them out of
// the array. The smaller side recurses, the larger one loops: the depth
// stays logarithmic whatever the keys. The sort runs over the records
// themselves or over their positions (with collation keys made once).
template <typename T, typename Compare>
void QuickSortRange(std::vector<T>& e, int first, int last, const Compare& compare) {
  auto at = [&](int i) -> T& { return e[static_cast<size_t>(i)]; };
  while (last - first > 4) {
    int mid = (first + last) / 2;
    if (compare(at(first), at(mid)) > 0) std::swap(at(first), at(mid));
    if (compare(at(first), at(last)) > 0) std::swap(at(first), at(last));
    if (compare(at(mid), at(last)) > 0) std::swap(at(mid), at(last));
    std::swap(at(mid), at(last - 1));
    T pivot = at(last - 1);
    int i = first, j = last - 1;
    for (;;) {
      do ++i; while (i < last - 1 && compare(at(i), pivot) < 0);
      do --j; while (j > first && compare(at(j), pivot) > 0);
      if (i >= j) break;
      std::swap(at(i), at(j));
    }
    std::swap(at(i), at(last - 1));
    if (i - first < last - i) {
      QuickSortRange(e, first, i - 1, compare);
      first = i + 1;
    } else {
      QuickSortRange(e, i + 1, last, compare);
      last = i - 1;
    }
  }
}

template <typename T, typename Compare>
void InsertionPassOver(std::vector<T>& e, const Compare& compare) {
  for (size_t k = 1; k < e.size(); ++k) {
    T x = e[k];
    size_t j = k;
    while (j > 0 && compare(e[j - 1], x) > 0) {
      e[j] = e[j - 1];
      --j;
    }
    e[j] = x;
  }
}

}  // namespace

// ---- TvyrIndex ----

TvyrIndex::TvyrIndex(TvyrCustomMemTable* table)
    : name_(kRowOrderIndexName), table_(table), ordered_(true), row_order_(true), internal_(true) {}

TvyrIndex::TvyrIndex(std::string name, TvyrCustomMemTable* table, std::string fieldNames,
                     TvyrMemTableCompareOptions options, bool sortedKind, bool internal)
    : name_(std::move(name)),
      table_(table),
      field_names_(std::move(fieldNames)),
      options_(options),
      ordered_(table->Store().RecordListCount() == 0),
      sorted_kind_(sortedKind),
      internal_(internal) {
  table_->ParseFieldList(field_list_, field_names_);
  for (TvyrMemTableCompareOptions bit = 1; bit <= mtcoIgnoreLocale; bit <<= 1)
    if (options_ & bit & kPerFieldOptions) table_->SetFieldListOptions(field_list_, bit, field_names_);
}

void TvyrIndex::Clear() {
  entries_.clear();
  row_keys_.clear();
  ordered_ = false;
}

void TvyrIndex::Load() {
  std::unordered_map<uint64_t, size_t> previous;
  if (row_order_) {
    previous.reserve(row_keys_.size());
    for (size_t i = 0; i < row_keys_.size(); ++i) previous.emplace(row_keys_[i], i);
  }
  Clear();
  TvyrCommon& store = table_->Store();
  TvyrStoreLock lock(store);
  entries_.reserve(static_cast<size_t>(store.RecordListCount()));
  for (int id = 0; id < store.RecordListCount(); ++id)
    if (TvyrRecord* r = store.RecordAt(id); r && FilterRecord(r)) entries_.push_back(r);
  if (!row_order_) return;
  if (!previous.empty()) {
    auto rank = [&](const TvyrRecord* r) {
      auto it = previous.find(RecordKey(r));
      return it == previous.end() ? previous.size() : it->second;
    };
    std::stable_sort(entries_.begin(), entries_.end(),
                     [&](const TvyrRecord* a, const TvyrRecord* b) { return rank(a) < rank(b); });
  }
  row_keys_.reserve(entries_.size());
  for (const TvyrRecord* r : entries_) row_keys_.push_back(RecordKey(r));
}

int TvyrIndex::TieBreak(TvyrRecord* key, TvyrRecord* record, const TvyrFieldList& fields) const {
  int result;
  if (key->RecordNo >= 0 && record->RecordNo >= 0) return 0;
  if (key->RecordNo < 0 && record->RecordNo >= 0) {
    result = -1;
  } else if (key->RecordNo >= 0) {
    result = 1;
  } else {
    result = (key->RecordID > record->RecordID) - (key->RecordID < record->RecordID);
  }
  if (fields.Count() > 0 && (fields.Options(0) & mtcoDescending)) result = -result;
  return result;
}

int TvyrIndex::CompareRecords(const TvyrFieldList* list, TvyrRecord* key, TvyrRecord* record, bool partial,
                              bool tieBreak, int fieldLimit) const {
  const TvyrFieldList& fields = list ? *list : field_list_;
  int result = table_->Store().CompareRecords(fields, fieldLimit, key, record, false, partial, cmExact);
  if (result != 0 || !tieBreak || !key || !record) return result;
  return TieBreak(key, record, fields);
}

int TvyrIndex::Compare(TvyrRecord* a, TvyrRecord* b) const {
  if (!sort_comparer_) return CompareRecords(nullptr, a, b, false, true);
  int result = sort_comparer_->Compare(a, b);
  return result != 0 ? result : TieBreak(a, b, field_list_);
}

bool TvyrIndex::FilterRecord(TvyrRecord* record) {
  if (!table_->OnFilterIndex) return true;
  TvyrRecord* saved = table_->OverrideRecord();
  table_->SetOverrideRecord(record);
  bool accept = true;
  try {
    table_->OnFilterIndex(*table_, *this, accept);
  } catch (...) {
    table_->SetOverrideRecord(saved);
    throw;
  }
  table_->SetOverrideRecord(saved);
  return accept;
}

void TvyrIndex::QuickSort(int first, int last) {
  QuickSortRange(entries_, first, last, [this](TvyrRecord* a, TvyrRecord* b) { return Compare(a, b); });
}

void TvyrIndex::InsertionPass() {
  InsertionPassOver(entries_, [this](TvyrRecord* a, TvyrRecord* b) { return Compare(a, b); });
}

void TvyrIndex::CheckSortedUnique() {
  for (size_t k = 1; k < entries_.size(); ++k)
    if (CompareRecords(nullptr, entries_[k - 1], entries_[k], false, false) == 0)
      throw EMemTableDupKey(vyrtext::DupKey);
}

void TvyrIndex::Sort() {
  if (row_order_) return;
  ProgressScope progress(table_, mtpcSort);
  TvyrStoreLock lock(table_->Store());
  TvyrKeyComparer comparer;
  const bool resolved = comparer.Prepare(table_->Store(), field_list_, static_cast<bool>(table_->OnCompareFields));
  SortWith(resolved ? &comparer : nullptr, resolved && Count() > 1 && comparer.MakeSortKeys(entries_));
  ordered_ = true;
  if (Unique()) CheckSortedUnique();
}

void TvyrIndex::SortWith(const TvyrKeyComparer* comparer, bool keyed) {
  sort_comparer_ = comparer;
  struct Reset {
    const TvyrKeyComparer*& p;
    ~Reset() { p = nullptr; }
  } reset{sort_comparer_};
  if (keyed) {
    // The same sort over positions, comparing collation keys.
    std::vector<uint32_t> order(entries_.size());
    std::iota(order.begin(), order.end(), 0u);
    auto compare = [&](uint32_t a, uint32_t b) {
      int result = comparer->CompareKeyed(entries_, a, b);
      return result != 0 ? result : TieBreak(entries_[a], entries_[b], field_list_);
    };
    QuickSortRange(order, 0, Count() - 1, compare);
    InsertionPassOver(order, compare);
    std::vector<TvyrRecord*> sorted(order.size());
    for (size_t k = 0; k < order.size(); ++k) sorted[k] = entries_[order[k]];
    entries_.swap(sorted);
  } else {
    if (Count() > 1) QuickSort(0, Count() - 1);
    InsertionPass();
  }
}

std::function<void()> TvyrIndex::SortAlongside() {
  if (row_order_ || Unique() || Count() < 2) return {};
  auto comparer = std::make_shared<TvyrKeyComparer>();
  if (!comparer->Prepare(table_->Store(), field_list_, static_cast<bool>(table_->OnCompareFields))) return {};
  const bool keyed = comparer->MakeSortKeys(entries_);
  if (!comparer->ReadsOnlyRecords()) return {};
  return [this, comparer, keyed] { SortWith(comparer.get(), keyed); };
}

void TvyrIndex::Rebuild() {
  if (table_->Active()) {
    Load();
    if (Count() > 0) Sort();
  }
  ordered_ = true;
  table_->IndexRebuilt(this);
}

// Bisection is sound only when the entries are in the order of the
// comparison: a partial string key on a field that later fields follow
// matches records that are not contiguous in key order.
bool TvyrIndex::CanBisect(const TvyrFieldList& list, int fieldLimit) const {
  int n = list.Count();
  if (fieldLimit > 0 && fieldLimit < n) n = fieldLimit;
  for (int i = 0; i + 1 < n; ++i)
    if (list.Options(i) & mtcoPartialKey) return false;
  return true;
}

int TvyrIndex::CompareAt(const TvyrKeyComparer* comparer, const TvyrFieldList& list, TvyrRecord* key,
                         int position, int fieldLimit) const {
  if (comparer) return comparer->Compare(key, Entry(position));
  return CompareRecords(&list, key, Entry(position), false, false, fieldLimit);
}

int TvyrIndex::Bisect(const TvyrFieldList& list, TvyrRecord* key, int fieldLimit, int& position, bool& found) {
  TvyrKeyComparer resolved;
  const TvyrKeyComparer* comparer =
      resolved.Prepare(table_->Store(), list, static_cast<bool>(table_->OnCompareFields), fieldLimit) ? &resolved
                                                                                                       : nullptr;
  found = false;
  int result = 0;
  int low = 0, high = Count() - 1;
  while (low <= high) {
    int mid = low + (high - low) / 2;
    result = CompareAt(comparer, list, key, mid, fieldLimit);
    if (result < 0) {
      high = mid - 1;
    } else if (result > 0) {
      low = mid + 1;
    } else {
      while (mid > 0 && CompareAt(comparer, list, key, mid - 1, fieldLimit) == 0) --mid;
      position = mid;
      found = true;
      return 0;
    }
  }
  position = low;
  return result;
}

void TvyrIndex::SkipRejected(const TvyrFieldList& list, TvyrRecord* key, int fieldLimit, int& position,
                             bool& found) {
  if (position < 0 || position >= Count() || table_->AcceptRecord(Entry(position), false)) return;
  for (int p = position + 1; p < Count(); ++p) {
    if (CompareRecords(&list, key, Entry(p), false, false, fieldLimit) != 0) break;  // past the equal run
    if (table_->AcceptRecord(Entry(p), false)) {
      position = p;
      found = true;
      return;
    }
  }
  found = false;
}

int TvyrIndex::Scan(const TvyrFieldList& list, TvyrRecord* key, bool nearest, bool respectFilter, int fieldLimit,
                    int& position, bool& found) {
  int result = 0;
  int count = Count();
  for (int p = 0; p < count; ++p) {
    if (p % 100 == 0) table_->Progress(static_cast<int>(static_cast<int64_t>(p) * 100 / count), mtpcSearch);
    TvyrRecord* entry = Entry(p);
    if (table_->RecalcOnIndex) table_->RecalcRecord(entry);
    result = CompareRecords(&list, key, entry, false, false, fieldLimit);
    if (respectFilter && !table_->AcceptRecord(entry, false)) continue;
    if (result == 0 || (nearest && result < 0)) {
      position = p;
      found = true;
      return result;
    }
  }
  position = count;
  found = false;
  return result;
}

// Nearest searches compare whole values: the first entry whose key is not
// below the key is the same under a partial comparison of the key's length,
// and whole values keep the answer in the index's order when later fields
// follow.
int TvyrIndex::Search(const TvyrFieldList* list, TvyrRecord* key, bool nearest, bool respectFilter, int& position,
                      bool& found, int fieldLimit) {
  const TvyrFieldList& fields = list ? *list : field_list_;
  ProgressScope progress(table_, mtpcSearch);
  TvyrStoreLock lock(table_->Store());
  found = false;
  position = -1;
  if (Count() == 0) return 0;
  if (ordered_ && !row_order_ && Count() > kBisectThreshold && CanBisect(fields, fieldLimit)) {
    int result = Bisect(fields, key, fieldLimit, position, found);
    if (nearest) {
      found = true;
      return result;
    }
    if (respectFilter && table_->IsFiltered()) SkipRejected(fields, key, fieldLimit, position, found);
    return result;
  }
  return Scan(fields, key, nearest, respectFilter, fieldLimit, position, found);
}

int TvyrIndex::SearchRecordID(int32_t recordID) {
  TvyrStoreLock lock(table_->Store());
  if (row_order_ && ordered_) {
    int low = 0, high = Count() - 1;
    while (low <= high) {
      int mid = low + (high - low) / 2;
      int32_t id = Entry(mid)->RecordID;
      if (id == recordID) return mid;
      if (id < recordID) low = mid + 1; else high = mid - 1;
    }
  }
  for (int p = 0; p < Count(); ++p)
    if (Entry(p)->RecordID == recordID) return p;
  return -1;
}

int TvyrIndex::FindRecordNumber(const TvyrRecord* record, int hint, bool respectFilter) {
  if (hint >= 0 && hint < Count() && Entry(hint)->RecordID == record->RecordID) return hint;
  TvyrStoreLock lock(table_->Store());
  ProgressScope progress(table_, mtpcSearch);
  if (row_order_) return SearchRecordID(record->RecordID);
  int start = 0;
  if (ordered_ && Count() > kBisectThreshold && CanBisect(field_list_, 0)) {
    int position;
    bool found;
    Bisect(field_list_, const_cast<TvyrRecord*>(record), 0, position, found);
    if (found) start = position;
  }
  auto scan = [&](int from, int to) {
    for (int p = from; p < to; ++p) {
      if (p % 100 == 0 && Count() > 0)
        table_->Progress(static_cast<int>(static_cast<int64_t>(p - from) * 100 / (to - from)), mtpcSearch);
      if (Entry(p)->RecordID != record->RecordID) continue;
      if (respectFilter && !table_->AcceptRecord(Entry(p), false)) return -1;
      return p;
    }
    return -2;
  };
  int at = scan(start, Count());
  // The record's key may differ from its entry's place (a value written
  // behind the index): the entries before the start are tried too.
  if (at == -2 && start > 0) at = scan(0, start);
  return at < 0 ? -1 : at;
}

int TvyrIndex::NearestPosition(TvyrRecord* key) {
  if (Count() == 0) return 0;
  int position;
  bool found;
  Search(nullptr, key, true, false, position, found);
  return found && position >= 0 ? position : Count();
}

void TvyrIndex::Insert(int position, TvyrRecord* record) {
  int at = std::clamp(position, 0, Count());
  if (row_order_) row_keys_.insert(row_keys_.begin() + at, RecordKey(record));
  entries_.insert(entries_.begin() + at, record);
}

void TvyrIndex::Remove(int position) {
  if (row_order_) row_keys_.erase(row_keys_.begin() + position);
  entries_.erase(entries_.begin() + position);
}

int TvyrIndex::ReflectChange(TvyrIndexOperation operation, TvyrRecord* oldRecord, TvyrRecord* newRecord,
                             int position, bool current) {
  bool maintained = Maintained() && (table_->EnableIndexes || operation == ioDelete);
  if (operation == ioDelete) {
    // Every index drops the record, maintained or not: its memory goes.
    int at = current && position >= 0 && position < Count() && Entry(position) == oldRecord ? position : -1;
    if (at < 0 && Count() > 0) at = row_order_ ? SearchRecordID(oldRecord->RecordID) : FindRecordNumber(oldRecord, -1);
    if (at >= 0) Remove(at);
    if (!maintained) ordered_ = false;
    return at;
  }
  if (!maintained) {
    ordered_ = false;
    return -1;
  }
  if (!ordered_) {
    // A stale index stays stale until it is rebuilt: placing a record by key
    // among entries that are out of order would not make it ordered.
    if (operation == ioInsert && FilterRecord(newRecord)) {
      Insert(Count(), newRecord);
      return Count() - 1;
    }
    // Only the current index's position is asked for.
    return operation == ioEdit && current ? FindRecordNumber(oldRecord, position) : -1;
  }
  ordered_ = true;
  if (operation == ioInsert) {
    if (!FilterRecord(newRecord)) return -1;
    int at = Count();
    if (row_order_) {
      if (current && position >= 0) at = std::max(position - 1, 0);
    } else {
      at = NearestPosition(newRecord);
    }
    at = std::clamp(at, 0, Count());
    Insert(at, newRecord);
    return at;
  }
  // Edit: the stored record (oldRecord) moves to the place of its new values.
  if (row_order_) return FindRecordNumber(oldRecord, position);
  // An index that holds every record keeps an entry whose key did not
  // change where it is; only the current index's position is asked for, so
  // another index need not search for it (among equal keys, a search walks
  // them one by one).
  if (!current && !table_->OnFilterIndex && CompareRecords(nullptr, oldRecord, newRecord, false, false) == 0) return -1;
  int at = current && position >= 0 && position < Count() && Entry(position) == oldRecord
               ? position
               : FindRecordNumber(oldRecord, -1);
  if (at >= 0 && CompareRecords(nullptr, oldRecord, newRecord, false, false) == 0) return at;
  if (at >= 0) Remove(at);
  if (!FilterRecord(newRecord)) return -1;
  at = NearestPosition(newRecord);
  Insert(at, oldRecord);
  return at;
}

// ---- TvyrIndexes ----

TvyrIndexes::TvyrIndexes(TvyrCustomMemTable* table) : table_(table) {
  items_.push_back(std::make_unique<TvyrIndex>(table));
}

TvyrIndex* TvyrIndexes::GetByName(const std::string& name) const {
  for (const auto& i : items_)
    if (SameText(i->Name(), name)) return i.get();
  return nullptr;
}

TvyrIndex* TvyrIndexes::GetByFieldNames(const std::string& fieldNames) const {
  for (const auto& i : items_)
    if (!i->RowOrder() && SameText(i->FieldNames(), fieldNames)) return i.get();
  return nullptr;
}

TvyrIndex* TvyrIndexes::Add(std::unique_ptr<TvyrIndex> index) {
  items_.push_back(std::move(index));
  return items_.back().get();
}

TvyrIndex* TvyrIndexes::AddFromIndexDef(const TIndexDef& def) {
  if (def.Fields.empty()) throw EMemTableError(vyrtext::MissingIndexFields);
  return Add(std::make_unique<TvyrIndex>(def.Name, table_, def.Fields, IndexOptionsToCompareOptions(def.Options),
                                         true, false));
}

std::unique_ptr<TvyrIndex> TvyrIndexes::Delete(TvyrIndex* index) {
  if (!index || index == RowOrderIndex()) return nullptr;
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->get() != index) continue;
    std::unique_ptr<TvyrIndex> taken = std::move(*it);
    items_.erase(it);
    table_->ForgetIndex(taken.get());
    return taken;
  }
  return nullptr;
}

void TvyrIndexes::Clear() {
  for (int i = Count() - 1; i >= 0; --i) items_[static_cast<size_t>(i)]->Clear();
  while (Count() > 1) {
    TvyrIndex* last = items_.back().get();
    table_->ForgetIndex(last);
    items_.pop_back();
  }
}

void TvyrIndexes::EmptyAll() {
  for (auto& i : items_) i->Clear();
}

// Over a large table, the sorts that read nothing but the records' bytes
// (number and date indexes, strings by their collation keys, as after a
// load) run side by side, one on this thread and the others on threads of
// their own; each gives the order it gives alone, for it runs the same sort
// over the same entries.
// Safe: this thread holds the store's lock and waits for them, so no record
// changes or goes meanwhile, and each thread writes only its index's
// entries. Any other sort, and every event (index filter, sort progress),
// stays on this thread, in the order a rebuild one by one gives.
void TvyrIndexes::RebuildAll() {
  const bool sortProgress = table_->OnProgress && (table_->ProgressFlags & (1u << mtpcSort));
  if (!table_->Active() || table_->OnFilterIndex || sortProgress ||
      table_->Store().RecordListCount() < kSortsAlongsideFrom) {
    for (auto& i : items_) i->Rebuild();
    return;
  }
  TvyrStoreLock lock(table_->Store());
  std::vector<std::function<void()>> sorts;
  std::vector<TvyrIndex*> sorted_alongside;
  for (auto& i : items_) {
    i->Load();
    if (auto sort = i->SortAlongside()) {
      sorts.push_back(std::move(sort));
      sorted_alongside.push_back(i.get());
    }
  }
  std::vector<std::exception_ptr> failures(sorts.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t k; (k = next.fetch_add(1)) < sorts.size();) {
      try {
        sorts[k]();
      } catch (...) {
        failures[k] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> threads;
  const size_t helpers =
      sorts.size() < 2 ? 0 : std::min<size_t>(sorts.size(), std::max(2u, ProcessorsAvailable())) - 1;
  try {
    for (size_t t = 0; t < helpers; ++t) threads.emplace_back(work);
  } catch (...) {
    // Fewer threads: this one takes what they would have.
  }
  work();
  for (std::thread& t : threads) t.join();
  std::exception_ptr failure;
  for (const std::exception_ptr& f : failures)
    if (f && !failure) failure = f;
  // In order, as one by one: a sort that raises leaves the indexes after it
  // unordered (they are rebuilt before they are walked), and every index
  // keeps the table's cursor within it.
  for (auto& i : items_) {
    const bool alongside =
        std::find(sorted_alongside.begin(), sorted_alongside.end(), i.get()) != sorted_alongside.end();
    if (!failure) {
      try {
        if (!alongside && i->Count() > 0) i->Sort();
        i->SetOrdered(true);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    table_->IndexRebuilt(i.get());
  }
  if (failure) std::rethrow_exception(failure);
}

void TvyrIndexes::MarkAllUnordered() {
  for (auto& i : items_) i->SetOrdered(false);
}

void TvyrIndexes::CheckUnique(TvyrRecord* key, TvyrRecord* editing) {
  if (!table_->EnableIndexes) return;
  for (auto& index : items_) {
    if (!index->Maintained() || !index->Unique()) continue;
    int position;
    bool found;
    index->Search(nullptr, key, false, false, position, found);
    // The run of equal keys from the first match: the edited record itself
    // may come first. An index that is scanned rather than bisected may hold
    // its equal keys apart, so it is checked to the end.
    bool bisected = index->Ordered() && index->Count() > kBisectThreshold;
    for (int p = position; found && p < index->Count(); ++p) {
      if (index->CompareRecords(nullptr, key, index->Entry(p), false, false) != 0) {
        if (bisected) break;
        continue;
      }
      if (!editing || index->Entry(p)->RecordID != editing->RecordID) throw EMemTableDupKey(vyrtext::DupKey);
    }
  }
}

int TvyrIndexes::ReflectChange(TvyrIndexOperation operation, TvyrRecord* oldRecord, TvyrRecord* newRecord,
                               int position, const TvyrIndex* current) {
  int result = -1;
  for (auto& i : items_) {
    bool isCurrent = i.get() == current;
    int at = i->ReflectChange(operation, oldRecord, newRecord, isCurrent ? position : -1, isCurrent);
    if (isCurrent) result = at;
  }
  return result;
}

// ---- table-level key search ----

TvyrIndex* TvyrIndexes::ChooseSearchIndex(const TvyrFieldList& fields, bool autoAdd) {
  TvyrIndex* current = table_->CurrentIndex();
  if (!current->Ordered() || current->Count() <= kBisectThreshold) return nullptr;
  for (int i = Count() - 1; i >= 0; --i) {
    TvyrIndex* index = (*this)[i];
    if (index->Ordered() && !index->RowOrder() && TvyrCustomMemTable::IsFieldListPrefix(index->FieldList(), fields))
      return index;
  }
  if (!autoAdd) return nullptr;
  std::string names;
  for (int i = 0; i < fields.Count(); ++i) {
    if (i) names += ';';
    names += fields.Fields(i)->FullName();
  }
  std::string name = kAutoIndexPrefix + names;
  table_->AddIndex(name, names, ixCaseInsensitive);
  TvyrIndex* added = GetByName(name);
  return added && added->Ordered() ? added : nullptr;
}

// Through a chosen index: its order is the order of its own options, so the
// search compares with them (the searched options added). Where the index
// ignores case and the search does not, the run of entries equal without
// regard to case is then checked with case: a case-sensitive search never
// matches another case.
int TvyrIndexes::SearchThrough(TvyrIndex* chosen, const TvyrFieldList& fields, TvyrRecord* key, bool respectFilter,
                               int& position, bool& found) {
  TvyrFieldList working, exact;
  chosen->FieldList().AssignTo(working);
  fields.MergeOptionsTo(working);
  working.AssignTo(exact);
  bool caseMatters = false;
  for (int i = 0; i < fields.Count(); ++i) {
    if ((working.Options(i) & mtcoCaseInsensitive) && !(fields.Options(i) & mtcoCaseInsensitive)) {
      exact.SetOptions(i, exact.Options(i) & ~static_cast<uint32_t>(mtcoCaseInsensitive));
      caseMatters = true;
    }
  }
  int n = fields.Count();
  int result = chosen->Search(&working, key, false, respectFilter, position, found, n);
  if (found && caseMatters) {
    found = false;
    for (int p = position; p >= 0 && p < chosen->Count(); ++p) {
      TvyrRecord* entry = chosen->Entry(p);
      if (chosen->CompareRecords(&working, key, entry, false, false, n) != 0) break;
      if (chosen->CompareRecords(&exact, key, entry, false, false, n) != 0) continue;
      if (respectFilter && table_->IsFiltered() && !table_->AcceptRecord(entry, false)) continue;
      position = p;
      found = true;
      break;
    }
  }
  if (!found) return result;
  TvyrIndex* current = table_->CurrentIndex();
  if (chosen != current) {
    position = current->FindRecordNumber(chosen->Entry(position), -1, respectFilter);
    found = position >= 0;
  }
  return result;
}

// Sequential scan of the current index. The current index's options are
// added to the searched fields' by position, except case-insensitivity that
// the search did not ask for.
int TvyrIndexes::ScanCurrent(const TvyrFieldList& fields, TvyrRecord* key, bool respectFilter, int& position,
                             bool& found) {
  TvyrIndex* current = table_->CurrentIndex();
  TvyrFieldList working;
  fields.AssignTo(working);
  const TvyrFieldList& indexFields = current->FieldList();
  for (int i = 0; i < std::min(working.Count(), indexFields.Count()); ++i) {
    TvyrMemTableCompareOptions added = indexFields.Options(i);
    if (!(fields.Options(i) & mtcoCaseInsensitive)) added &= ~static_cast<uint32_t>(mtcoCaseInsensitive);
    working.SetOptions(i, working.Options(i) | added);
  }
  TvyrStoreLock lock(table_->Store());
  int result = 0;
  for (int p = 0; p < current->Count(); ++p) {
    TvyrRecord* entry = current->Entry(p);
    if (table_->RecalcOnIndex) table_->RecalcRecord(entry);
    if (respectFilter && !table_->AcceptRecord(entry, false)) continue;
    result = table_->Store().CompareRecords(working, 0, key, entry, false, false, cmExact);
    if (result == 0) {
      position = p;
      found = true;
      return 0;
    }
  }
  return result;
}

int TvyrIndexes::Search(const TvyrFieldList& fields, TvyrRecord* key, bool respectFilter, bool autoAdd,
                        int& position, bool& found) {
  position = -1;
  found = false;
  if (TvyrIndex* chosen = ChooseSearchIndex(fields, autoAdd))
    return SearchThrough(chosen, fields, key, respectFilter, position, found);
  return ScanCurrent(fields, key, respectFilter, position, found);
}

}  // namespace orisonary
