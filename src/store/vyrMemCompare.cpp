/*
 * Compares stored field values by type and orders records over field lists, and turns field-list
 * text into a TvyrFieldList. CompareFieldValues picks a typed helper by field type and then
 * applies descending. TvyrCommon::CompareRecords reads each field's value from a record: in-line
 * bytes, an out-of-line value block, or its decompressed copy. It then combines the per-field
 * results according to the mode. TvyrKeyComparer resolves a list once in Prepare, which must run
 * before Compare. MakeSortKeys must run on a records vector before CompareKeyed is used with that
 * same vector.
 */
#include "store/vyrMemCompare.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "platform/Bcd.h"
#include "platform/Collation.h"
#include "platform/SysStrings.h"
#include "store/vyrMemTable.h"

namespace orisonary {

// ---- TvyrFieldList ----

void TvyrFieldList::Clear() {
  // Both vectors are cleared together so fields_ and options_ keep the same length, which Fields
  // and Options rely on.
  fields_.clear();
  options_.clear();
}

int TvyrFieldList::Add(TField* field, TvyrMemTableCompareOptions options) {
  fields_.push_back(field);
  options_.push_back(options);
  // The first Add on an empty list returns 0.
  return Count() - 1;
}

int TvyrFieldList::IndexOf(const TField* field) const {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i] == field) return static_cast<int>(i);
  return -1;
}

void TvyrFieldList::AssignTo(TvyrFieldList& dest) const {
  // Without this guard, Clear would empty the source before anything was copied.
  if (&dest == this) return;
  dest.Clear();
  for (int i = 0; i < Count(); ++i) dest.Add(Fields(i), Options(i));
}

void TvyrFieldList::MergeOptionsTo(TvyrFieldList& dest) const {
  // Only common positions are merged; for example, with three entries here and two in dest, only
  // positions 0 and 1 change.
  int n = std::min(Count(), dest.Count());
  for (int i = 0; i < n; ++i) dest.SetOptions(i, dest.Options(i) | Options(i));
}

TvyrMemTableCompareOptions IndexOptionsToCompareOptions(TIndexOptions options) {
  // Partial key, ignore null key and ignore locale have no index option here, so they can only
  // come from option letters.
  TvyrMemTableCompareOptions result = 0;
  if (options & ixUnique) result |= mtcoUnique;
  if (options & ixDescending) result |= mtcoDescending;
  if (options & ixCaseInsensitive) result |= mtcoCaseInsensitive;
  if (options & ixNonMaintained) result |= mtcoNonMaintained;
  return result;
}

TvyrMemTableCompareOptions ParseCompareOptionLetters(std::string_view letters) {
  TvyrMemTableCompareOptions result = 0;
  for (char c : letters) {
    // The cast to unsigned char keeps toupper defined for negative chars, which is what makes
    // lowercase letters work.
    switch (std::toupper(static_cast<unsigned char>(c))) {
      case 'C': result |= mtcoCaseInsensitive; break;
      case 'D': result |= mtcoDescending; break;
      case 'N': result |= mtcoIgnoreNullKey; break;
      case 'P': result |= mtcoPartialKey; break;
      case 'L': result |= mtcoIgnoreLocale; break;
      default: break;
    }
  }
  return result;
}

bool IsIndexableFieldType(TFieldType type) {
  switch (type) {
    case ftString: case ftSmallint: case ftInteger: case ftWord: case ftBoolean: case ftFloat: case ftCurrency:
    case ftBCD: case ftDate: case ftTime: case ftDateTime: case ftAutoInc: case ftFixedChar: case ftLargeint:
    case ftADT: case ftArray: case ftTimeStamp: case ftFMTBcd:
      return true;
    default:
      return false;
  }
}

// ---- typed comparison ----

namespace {

// A value of T from at most Size bytes; missing bytes read as zero, so that
// a short value block never leads past its end.
template <typename T>
T Load(const uint8_t* p, size_t size) {
  T v{};
  // At most sizeof(T) bytes are copied, so a size larger than T never overruns v.
  std::memcpy(&v, p, std::min(size, sizeof(T)));
  return v;
}

template <typename T>
int Sign(T a, T b) {
  // Yields -1, 0 or 1 without subtracting, so extreme values such as INT64_MIN against 1 cannot
  // overflow.
  return (a > b) - (a < b);
}

int CompareStrings(const uint8_t* key, size_t keySize, const uint8_t* record, size_t recordSize, bool& fullCompare,
                   TvyrMemTableCompareOptions options, uint32_t localeId) {
  // strnlen stops at the first zero byte or at the buffer end, so text without a terminator is
  // read no further than its size.
  std::string_view k(reinterpret_cast<const char*>(key), strnlen(reinterpret_cast<const char*>(key), keySize));
  std::string_view r(reinterpret_cast<const char*>(record),
                     strnlen(reinterpret_cast<const char*>(record), recordSize));
  // The record is cut to the key's length; for key "AB" and record "ABC" the result is 0 with
  // fullCompare false. A record shorter than the key stays whole and also clears fullCompare.
  if (options & mtcoPartialKey) {
    fullCompare = k.size() == r.size();
    if (r.size() > k.size()) r = r.substr(0, k.size());
  }
  if (options & mtcoIgnoreLocale) return (options & mtcoCaseInsensitive) ? CompareText(k, r) : CompareStr(k, r);
  try {
    return CompareLocaleStrings(localeId, (options & mtcoCaseInsensitive) != 0, k, r);
  } catch (const EInvalidLocale&) {
    throw EMemTableInvalidLocale(vyrtext::InvalidLocale + std::to_string(localeId));
  }
}

// ftTimeStamp: year (int16), month, day, hour, minute, second (uint16),
// fraction (uint32), the first difference deciding.
int CompareTimeStamps(const uint8_t* key, size_t keySize, const uint8_t* record, size_t recordSize) {
  // Zeroed 16-byte copies let a short value read its missing parts as zero.
  uint8_t k[16] = {}, r[16] = {};
  std::memcpy(k, key, std::min<size_t>(keySize, 16));
  std::memcpy(r, record, std::min<size_t>(recordSize, 16));
  // The year is signed; then the five unsigned 16-bit parts sit at offsets 2 to 10, and the
  // fraction at 12.
  if (int c = Sign(Load<int16_t>(k, 2), Load<int16_t>(r, 2))) return c;
  for (int off = 2; off < 12; off += 2)
    if (int c = Sign(Load<uint16_t>(k + off, 2), Load<uint16_t>(r + off, 2))) return c;
  return Sign(Load<uint32_t>(k + 12, 4), Load<uint32_t>(r + 12, 4));
}

int CompareBcds(const uint8_t* key, size_t keySize, const uint8_t* record, size_t recordSize) {
  TBcd k = Load<TBcd>(key, keySize), r = Load<TBcd>(record, recordSize);
  int64_t kc, rc;
  // When either value fails to convert to currency, 0 is returned, so the pair counts as equal.
  if (!TryBcdToCurrency(k, kc) || !TryBcdToCurrency(r, rc)) return 0;
  return Sign(kc, rc);
}

int CompareTyped(const uint8_t* key, size_t keySize, const uint8_t* record, size_t recordSize, TFieldType type,
                 bool& fullCompare, TvyrMemTableCompareOptions options, uint32_t localeId) {
  switch (type) {
    case ftString: case ftFixedChar:
      return CompareStrings(key, keySize, record, recordSize, fullCompare, options, localeId);
    case ftSmallint: return Sign(Load<int16_t>(key, keySize), Load<int16_t>(record, recordSize));
    case ftWord: return Sign(Load<uint16_t>(key, keySize), Load<uint16_t>(record, recordSize));
    case ftInteger: case ftAutoInc: case ftDate: case ftTime:
      return Sign(Load<int32_t>(key, keySize), Load<int32_t>(record, recordSize));
    case ftLargeint: return Sign(Load<int64_t>(key, keySize), Load<int64_t>(record, recordSize));
    case ftBoolean:
      // Any non-zero 16-bit value counts as true, so false sorts before true.
      return Sign<int>(Load<int16_t>(key, keySize) != 0, Load<int16_t>(record, recordSize) != 0);
    case ftFloat: case ftCurrency: case ftDateTime:
      // A NaN compares as 0 against any value, because both tests in Sign are false.
      return Sign(Load<double>(key, keySize), Load<double>(record, recordSize));
    case ftBCD: case ftFMTBcd: return CompareBcds(key, keySize, record, recordSize);
    case ftTimeStamp: return CompareTimeStamps(key, keySize, record, recordSize);
    // Types with no case compare equal, so they never decide an order.
    default: return 0;
  }
}

}  // namespace

int CompareFieldValues(const uint8_t* key, size_t keySize, const uint8_t* record, size_t recordSize,
                       TFieldType type, bool& fullCompare, TvyrMemTableCompareOptions options, uint32_t localeId) {
  // Preset true, so only the partial string path can clear it.
  fullCompare = true;
  int result = CompareTyped(key, keySize, record, recordSize, type, fullCompare, options, localeId);
  // Only the typed result is negated; the null ordering that callers apply is unaffected.
  return (options & mtcoDescending) ? -result : result;
}

// ---- record comparison ----

bool TvyrKeyComparer::Prepare(const TvyrCommon& store, const TvyrFieldList& list, bool hasCompareEvent,
                              int fieldLimit) {
  // Parts are cleared first, so after a failed Prepare, Compare loops over nothing and returns 0.
  parts_.clear();
  if (hasCompareEvent) return false;
  int count = list.Count();
  // A limit of 0 or less, or one at or above the count, uses every field.
  if (fieldLimit > 0 && fieldLimit < count) count = fieldLimit;
  for (int i = 0; i < count; ++i) {
    const TField* field = list.Fields(i);
    int no = field->FieldNo();
    // Field numbers are 1-based, and an out-of-line value has no fixed offset, so such a list
    // cannot be served.
    if (no < 1 || no > store.FieldCount() || (store.FieldFlags(no) & kFieldOutOfLine)) return false;
    parts_.push_back({store.FieldOffset(no), static_cast<size_t>(store.FieldWidth(no)), field->DataType(),
                      list.Options(i)});
  }
  locale_ = store.LocaleID();
  return true;
}

int TvyrKeyComparer::Compare(const TvyrRecord* key, const TvyrRecord* record) const {
  int result = 0;
  for (const Part& p : parts_) {
    const uint8_t* k = key->Data + p.offset;
    const uint8_t* r = record->Data + p.offset;
    // The flag byte is zero for null, and nulls sort first: a null key against a value gives -1,
    // both null give 0, and a value against a null gives 1.
    if (k[0] == 0) {
      if (p.options & mtcoIgnoreNullKey) continue;
      result = r[0] != 0 ? -1 : 0;
    } else if (r[0] == 0) {
      result = 1;
    } else {
      bool fullCompare = true;
      // Values start after the flag byte, and both sides use the column width.
      result = CompareFieldValues(k + 1, p.width, r + 1, p.width, p.type, fullCompare, p.options, locale_);
    }
    if (result != 0) return result;
  }
  // 0 when every part was equal or skipped.
  return result;
}

bool TvyrKeyComparer::MakeSortKeys(const std::vector<TvyrRecord*>& records) {
  keyed_parts_ = 0;
  for (Part& p : parts_) {
    // Partial-key strings are excluded because their cut depends on the key of each pair;
    // ignore-locale strings compare byte-wise and need no key.
    bool localeString = (p.type == ftString || p.type == ftFixedChar) &&
                        !(p.options & (mtcoIgnoreLocale | mtcoPartialKey));
    // Keyed parts are numbered 0 to keyed_parts_-1 in part order.
    p.keyed = localeString ? keyed_parts_++ : -1;
  }
  if (keyed_parts_ == 0) return false;
  try {
    // One slot per record and keyed part, row by row; with 3 records and 2 keyed parts, record 2's
    // part 1 is slot 5.
    key_at_.assign(records.size() * static_cast<size_t>(keyed_parts_), 0);
    keys_.clear();
    for (const Part& p : parts_) {
      if (p.keyed < 0) continue;
      TLocaleSortKeys maker(locale_, (p.options & mtcoCaseInsensitive) != 0);
      for (size_t i = 0; i < records.size(); ++i) {
        const uint8_t* v = records[i]->Data + p.offset;
        if (v[0] == 0) continue;  // null: decided by the flag bytes
        const char* text = reinterpret_cast<const char*>(v + 1);
        // The offset is taken before Append, so it points at the start of the key that is about to
        // be added; slots for nulls keep 0 and are never read.
        key_at_[i * static_cast<size_t>(keyed_parts_) + static_cast<size_t>(p.keyed)] = keys_.size();
        maker.Append(std::string_view(text, strnlen(text, p.width)), keys_);
      }
    }
  } catch (const EInvalidLocale&) {
    // Every part reverts to unkeyed, so CompareKeyed takes the CompareFieldValues path, exactly
    // like Compare.
    for (Part& p : parts_) p.keyed = -1;
    keyed_parts_ = 0;
    keys_.clear();
    key_at_.clear();
    return false;
  }
  return true;
}

bool TvyrKeyComparer::ReadsOnlyRecords() const {
  return std::all_of(parts_.begin(), parts_.end(), [](const Part& p) {
    // A locale string that has no key, such as a partial-key one, makes this false.
    return (p.type != ftString && p.type != ftFixedChar) || p.keyed >= 0 || (p.options & mtcoIgnoreLocale);
  });
}

// A and b index the same vector that MakeSortKeys was given, since key_at_ is sized from it.
int TvyrKeyComparer::CompareKeyed(const std::vector<TvyrRecord*>& records, size_t a, size_t b) const {
  const TvyrRecord* key = records[a];
  const TvyrRecord* record = records[b];
  int result = 0;
  for (const Part& p : parts_) {
    const uint8_t* k = key->Data + p.offset;
    const uint8_t* r = record->Data + p.offset;
    if (k[0] == 0) {
      if (p.options & mtcoIgnoreNullKey) continue;
      result = r[0] != 0 ? -1 : 0;
    } else if (r[0] == 0) {
      result = 1;
    } else if (p.keyed >= 0) {
      const char* x = keys_.data() + key_at_[a * static_cast<size_t>(keyed_parts_) + static_cast<size_t>(p.keyed)];
      const char* y = keys_.data() + key_at_[b * static_cast<size_t>(keyed_parts_) + static_cast<size_t>(p.keyed)];
      // Keys hold no zero byte before their end, so the comparison stops there.
      int c = std::strcmp(x, y);
      // Descending is applied here by hand because CompareFieldValues, which would negate, is not
      // called.
      result = (c > 0) - (c < 0);
      if (p.options & mtcoDescending) result = -result;
    } else {
      bool fullCompare = true;
      result = CompareFieldValues(k + 1, p.width, r + 1, p.width, p.type, fullCompare, p.options, locale_);
    }
    if (result != 0) return result;
  }
  return result;
}

namespace {

// One field's value in one record, as the comparison reads it.
struct FieldValue {
  // False for a null value or a record with no slot.
  bool present = false;
  // Null when an out-of-line value has no block; the caller then uses kEmpty.
  const uint8_t* data = nullptr;
  size_t size = 0;
  std::vector<uint8_t> expanded;  // a compressed value after OnDecompressField
};

}  // namespace

int TvyrCommon::CompareRecords(const TvyrFieldList& list, int fieldLimit, TvyrRecord* key, TvyrRecord* record,
                               bool ignoreNull, bool partial, int mode) {
  // A missing record compares as equal.
  if (!key || !record) return 0;
  int count = list.Count();
  if (fieldLimit > 0 && fieldLimit < count) count = fieldLimit;
  TvyrCustomMemTable* owner = owner_;

  auto read = [&](TvyrRecord* rec, TField* field, FieldValue& v) {
    // A null slot is treated as a null value.
    uint8_t* slot = FieldSlot(rec, field);
    v.present = slot && slot[0] != 0;
    if (!v.present) return;
    int no = field->FieldNo();
    // Fields without a positive number take their size from DataSize, not from the store's layout.
    if (no < 1) {
      v.data = slot + 1;
      v.size = static_cast<size_t>(field->DataSize());
      return;
    }
    uint8_t flags = FieldFlags(no);
    if (!(flags & kFieldOutOfLine)) {
      v.data = slot + 1;
      v.size = static_cast<size_t>(FieldWidth(no));
      return;
    }
    TvyrValueBlock* block = SlotBlock(slot);
    if (!block) {
      // A buffer shows the value of the stored record it came from.
      TvyrRecord* stored = rec->RecordID < 0 ? nullptr : FindStored(rec->RecordID, rec->UniqueRecordID);
      if (!stored) throw EMemTableInvalidRecord(vyrtext::InvalidRecord);
      block = SlotBlock(FieldSlot(stored, field));
    }
    if (!block) {
      v.data = nullptr;
      v.size = 0;
      return;
    }
    v.data = ValueBlockData(block);
    v.size = ValueBlockSize(block);
    // The expanded bytes live in this FieldValue's own vector, so data stays valid only until the
    // next read into the same FieldValue.
    if ((flags & kFieldCompressed) && owner && owner->OnDecompressField) {
      v.expanded.clear();
      owner->OnDecompressField(*owner, *field, v.data, v.size, v.expanded);
      v.data = v.expanded.data();
      v.size = v.expanded.size();
    }
  };

  // A single zero byte, so a value with no block reads as empty text or as zero when loaded with
  // size 0.
  static const uint8_t kEmpty[1] = {0};
  FieldValue kv, rv;
  int result = 0;
  for (int i = 0; i < count; ++i) {
    TField* field = list.Fields(i);
    TvyrMemTableCompareOptions options = list.Options(i);
    // Outside exact mode, descending is dropped so the stop tests below see the ascending sign.
    if (mode != cmExact) options &= ~static_cast<uint32_t>(mtcoDescending);
    if (partial) options |= mtcoPartialKey;
    read(key, field, kv);
    // The key is read first, so a skipped null key never touches the record.
    if ((ignoreNull || (options & mtcoIgnoreNullKey)) && !kv.present) continue;
    read(record, field, rv);
    if (!kv.present || !rv.present) {
      // Same null order as TvyrKeyComparer: a present value sorts after a null.
      result = kv.present ? 1 : (rv.present ? -1 : 0);
    } else {
      const uint8_t* kd = kv.data ? kv.data : kEmpty;
      const uint8_t* rd = rv.data ? rv.data : kEmpty;
      bool fullCompare = true;
      // The handler receives the adjusted options, including a forced partial key and a descending
      // bit dropped by the mode.
      if (owner && owner->OnCompareFields) {
        result = 0;
        owner->OnCompareFields(*owner, *field, kd, rd, field->DataType(), options, fullCompare, result);
      } else {
        // Size 0 goes with kEmpty, so nothing past its single byte is read.
        result = CompareFieldValues(kd, kv.data ? kv.size : 0, rd, rv.data ? rv.size : 0, field->DataType(),
                                    fullCompare, options, LocaleID());
      }
      // A partial match on one field does not end the comparison: the later
      // key fields, when given, still have to match.
    }
    // In the stop modes, results of the other sign do not end the loop; with cmStopBelow, results
    // +1 then 0 return 0, the last field's result.
    if (mode == cmExact && result != 0) return result;
    if (mode == cmStopBelow && result < 0) return result;
    if (mode == cmStopAbove && result > 0) return result;
  }
  return result;
}

// ---- field lists of a table ----

namespace {

// The next ";"-separated entry of Text from Pos, trimmed; Pos moves past it.
std::string ExtractFieldName(const std::string& text, size_t& pos) {
  size_t end = text.find(';', pos);
  // Without another separator, the entry runs to the end of the text.
  if (end == std::string::npos) end = text.size();
  std::string name = Trim(std::string_view(text).substr(pos, end - pos));
  // After the last entry, pos equals the size, which ends the caller's loop; a trailing ";" adds
  // no empty entry.
  pos = end < text.size() ? end + 1 : end;
  return name;
}

}  // namespace

bool TvyrCustomMemTable::ParseFieldListOf(const TDataSet& dataSet, TvyrFieldList& list,
                                          const std::string& fieldNames) {
  list.Clear();
  bool calculated = false;
  size_t pos = 0;
  while (pos < fieldNames.size()) {
    std::string entry = ExtractFieldName(fieldNames, pos);
    size_t colon = entry.find(':');
    // With no colon, substr takes the whole entry as the name and the options stay 0.
    std::string name = Trim(std::string_view(entry).substr(0, colon));
    TvyrMemTableCompareOptions options =
        colon == std::string::npos ? 0 : ParseCompareOptionLetters(std::string_view(entry).substr(colon + 1));
    TField* field = dataSet.FieldByName(name);
    TFieldKind kind = field->FieldKind();
    // Only these four field kinds may be indexed.
    bool kindOk = kind == fkData || kind == fkCalculated || kind == fkLookup || kind == fkInternalCalc;
    if (!kindOk || !IsIndexableFieldType(field->DataType()))
      DatabaseError(FormatText(vyrtext::CantIndexOnField, {field->DisplayName()}));
    // The caller learns whether any calculated field was named.
    calculated |= kind == fkCalculated;
    list.Add(field, options);
  }
  return calculated;
}

void TvyrCustomMemTable::ParseFieldList(TvyrFieldList& list, const std::string& fieldNames) {
  // A calculated field in the list sets RecalcOnIndex.
  if (ParseFieldListOf(*this, list, fieldNames)) RecalcOnIndex = true;
}

void TvyrCustomMemTable::SetFieldListOptions(TvyrFieldList& list, TvyrMemTableCompareOptions options,
                                             const std::string& fieldNames) {
  TvyrFieldList named;
  // Parsing the names may itself raise, or set RecalcOnIndex, just as ParseFieldList does.
  ParseFieldList(named, fieldNames);
  // Named fields gain the bits and all others lose them; for example, with options D and names
  // "A", A gets D and B loses it. Bits outside options are kept.
  for (int i = 0; i < list.Count(); ++i) {
    if (named.IndexOf(list.Fields(i)) >= 0)
      list.SetOptions(i, list.Options(i) | options);
    else
      list.SetOptions(i, list.Options(i) & ~options);
  }
}

bool TvyrCustomMemTable::IsFieldListPrefix(const TvyrFieldList& indexList, const TvyrFieldList& searchList) {
  // Fields are matched by identity and position only; options are not compared.
  if (indexList.Count() < searchList.Count()) return false;
  for (int i = 0; i < searchList.Count(); ++i)
    if (indexList.Fields(i) != searchList.Fields(i)) return false;
  return true;
}

bool TvyrCustomMemTable::GetIsIndexField(const TField* field) const {
  // False when there is no current index.
  return current_index_ && current_index_->FieldList().IndexOf(field) >= 0;
}

}  // namespace orisonary
