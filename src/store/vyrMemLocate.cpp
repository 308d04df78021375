// Locate and Lookup: a key record of the store's layout is filled from the
// searched values and handed to the indexes' key search, which respects the
// table's acceptance so that hidden records are never found.
#include <memory>

#include "platform/Fields.h"
#include "store/vyrMemTable.h"

namespace orisonary {

namespace {

// Frees a record of the store's layout at the end of a scope.
class ScratchRecord {
 public:
  explicit ScratchRecord(TvyrCommon& store) : store_(store), record_(store.AllocRecord()) {}
  ~ScratchRecord() { store_.FreeRecord(record_, true, false); }
  ScratchRecord(const ScratchRecord&) = delete;
  ScratchRecord& operator=(const ScratchRecord&) = delete;
  TvyrRecord* get() const { return record_; }

 private:
  TvyrCommon& store_;
  TvyrRecord* record_;
};

void CheckDimensions(const Variant& keyValues) {
  if (!keyValues.IsArray()) return;
  for (const Variant& item : keyValues.Items())
    if (item.IsArray()) throw EMemTableError(vyrtext::InvalidDimensionCount);
}

}  // namespace

void TvyrCustomMemTable::FillKeyRecord(TvyrRecord* record, const TvyrFieldList& list, const Variant& keyValues) {
  CheckDimensions(keyValues);
  // An array shorter than the list would leave fields unset: refused like
  // a single value for several fields.
  if ((!keyValues.IsArray() && list.Count() > 1) ||
      (keyValues.IsArray() && keyValues.ArrayLength() < static_cast<size_t>(list.Count())))
    throw EMemTableError(vyrtext::MoreFieldsThanValues);
  if (list.Count() == 0) throw EMemTableError(vyrtext::NoFields);
  for (int i = 0; i < list.Count(); ++i)
    SetFieldValue(record, list.Fields(i), keyValues.IsArray() ? keyValues.Items()[static_cast<size_t>(i)] : keyValues);
}

void TvyrCustomMemTable::SetKeyValues(TvyrRecord* record, const std::string& keyFields, const Variant& keyValues) {
  TvyrFieldList list;
  ParseFieldList(list, keyFields);
  FillKeyRecord(record, list, keyValues);
}

int TvyrCustomMemTable::LocateRecord(const std::string& keyFields, const Variant& keyValues,
                                     TLocateOptions options) {
  CheckDimensions(keyValues);
  // A pending edit is posted, or cancelled when unchanged, never dropped.
  CheckBrowseMode();
  CursorPosChanged();
  TvyrFieldList list;
  ParseFieldList(list, keyFields);
  for (int i = 0; i < list.Count(); ++i) {
    TvyrMemTableCompareOptions o = list.Options(i);
    if (options & loCaseInsensitive) o |= mtcoCaseInsensitive;
    if (options & loPartialKey) o |= mtcoPartialKey;
    list.SetOptions(i, o);
  }
  ScratchRecord key(*store_);
  FillKeyRecord(key.get(), list, keyValues);
  int position = -1;
  bool found = false;
  indexes_->Search(list, key.get(), true, AutoAddIndexes, position, found);
  return found && position >= 0 && position < current_index_->Count() ? position : -1;
}

bool TvyrCustomMemTable::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
  DoBeforeScroll();
  int position = LocateRecord(keyFields, keyValues, options);
  SetFound(position >= 0);
  if (position < 0) return false;
  cursor_ = position;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
  return true;
}

Variant TvyrCustomMemTable::Lookup(const std::string& keyFields, const Variant& keyValues,
                                   const std::string& resultFields) {
  int position = LocateRecord(keyFields, keyValues, 0);
  SetFound(position >= 0);
  if (position < 0) return Variant();
  std::vector<TField*> fields = FieldList(*this, resultFields);
  // The calculated fields are computed in a copy: the stored record keeps
  // only what was posted to it.
  TvyrStoreLock lock(*store_);
  ScratchRecord copy(*store_);
  store_->FetchRecord(current_index_->Entry(position), copy.get());
  GetCalcFields(reinterpret_cast<TRecordBuffer>(copy.get()));
  TvyrRecord* saved = override_record_;
  override_record_ = copy.get();
  Variant result;
  try {
    if (fields.size() == 1) {
      result = fields[0]->AsVariant();
    } else {
      std::vector<Variant> items;
      for (TField* f : fields) items.push_back(f->AsVariant());
      result = Variant(std::move(items));
    }
  } catch (...) {
    override_record_ = saved;
    throw;
  }
  override_record_ = saved;
  return result;
}

}  // namespace orisonary
