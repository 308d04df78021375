// Field value comparison and key field lists of the memory table: every
// ordering decision of the engine (index sorting and search, uniqueness,
// ranges, master/detail, Locate) goes through CompareFieldValues and
// TvyrCommon::CompareRecords over a TvyrFieldList.
//
// Field-list text: entries separated by ";", each a field name optionally
// followed by ":" and option letters (C case-insensitive, D descending,
// N ignore null key, P partial key, L ignore locale; any case, any order,
// other characters ignored). "NAME:CD;BIRTH" names NAME case-insensitive and
// descending, then BIRTH.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/DbTypes.h"

namespace orisonary {

class TField;
class TvyrCommon;
class TvyrCustomMemTable;
struct TvyrRecord;

// Per-field compare option bits; the set type is a plain 32-bit mask.
enum TvyrMemTableCompareOption : uint32_t {
  mtcoDescending = 1,       // the typed result is negated (not the null order)
  mtcoCaseInsensitive = 2,  // strings compare without regard to case
  mtcoPartialKey = 4,       // strings compare only over the key's length
  mtcoIgnoreNullKey = 8,    // a field whose key value is null is skipped
  mtcoIgnoreLocale = 16,    // strings compare byte-wise instead of by locale
  mtcoUnique = 32,          // index-wide: no two records with equal keys
  mtcoNonMaintained = 64,   // index-wide: the index is not kept up to date
};
using TvyrMemTableCompareOptions = uint32_t;

// Modes of TvyrCommon::CompareRecords.
enum TvyrCompareMode {
  cmExact = 0,       // the first non-zero field decides
  cmStopBelow = 1,   // stop at the first field comparing below 0 (range end)
  cmStopAbove = 2,   // stop at the first field comparing above 0 (range start)
};

// Two parallel lists of equal length: fields (not owned) and their options.
class TvyrFieldList {
 public:
  TvyrFieldList() = default;
  TvyrFieldList(const TvyrFieldList&) = delete;
  TvyrFieldList& operator=(const TvyrFieldList&) = delete;
  virtual ~TvyrFieldList() = default;

  virtual void Clear();
  // Returns the new position.
  int Add(TField* field, TvyrMemTableCompareOptions options);
  int Count() const { return static_cast<int>(fields_.size()); }
  // REQUIRES: 0 <= i < Count().
  TField* Fields(int i) const { return fields_[static_cast<size_t>(i)]; }
  TvyrMemTableCompareOptions Options(int i) const { return options_[static_cast<size_t>(i)]; }
  void SetOptions(int i, TvyrMemTableCompareOptions value) { options_[static_cast<size_t>(i)] = value; }
  // Position of the field object, -1 when absent.
  int IndexOf(const TField* field) const;
  // Dest is cleared, then receives every field with its options.
  void AssignTo(TvyrFieldList& dest) const;
  // Dest's options at each common position are or-ed with this list's.
  void MergeOptionsTo(TvyrFieldList& dest) const;

 private:
  std::vector<TField*> fields_;
  std::vector<TvyrMemTableCompareOptions> options_;
};

// ixUnique, ixDescending, ixCaseInsensitive, ixNonMaintained map to their
// compare options; ixPrimary and ixExpression are dropped.
TvyrMemTableCompareOptions IndexOptionsToCompareOptions(TIndexOptions options);

// The option bits of the letters after ":" in a field-list entry.
TvyrMemTableCompareOptions ParseCompareOptionLetters(std::string_view letters);

// True for the types an index may be built on.
bool IsIndexableFieldType(TFieldType type);

// Typed comparison of two stored values of Type (the bytes after the flag
// byte; sizes are the bytes available, so that a text without its zero
// terminator is never read past). Below 0, 0 or above 0 as the key sorts
// before, equal to or after the record value. FullCompare is set True, and
// False only by a partial string match over fewer characters than the
// record's text. Raises EMemTableInvalidLocale for a LocaleID that names no
// locale (at the first string comparison through the locale).
int CompareFieldValues(const uint8_t* key, size_t keySize, const uint8_t* record, size_t recordSize,
                       TFieldType type, bool& fullCompare, TvyrMemTableCompareOptions options, uint32_t localeId);

// A field list resolved against a store's layout, for the many comparisons
// of a sort: the same result as TvyrCommon::CompareRecords in mode exact
// (no ignore-null or partial flag), without looking fields up per call.
// Serves only lists of in-line data fields of a table without
// OnCompareFields; Prepare says whether it can.
class TvyrKeyComparer {
 public:
  // FieldLimit as in CompareRecords (0: all fields).
  bool Prepare(const TvyrCommon& store, const TvyrFieldList& list, bool hasCompareEvent, int fieldLimit = 0);
  int Compare(const TvyrRecord* key, const TvyrRecord* record) const;

  // Makes the collation key of every locale-compared string part of every
  // record of Records once, so that CompareKeyed compares bytes where Compare
  // asks the collator at each step. False, with no keys, when no part
  // compares through the locale or the locale names none (Compare then
  // raises as it always does).
  bool MakeSortKeys(const std::vector<TvyrRecord*>& records);
  // Compare(Records[a], Records[b]) through the keys.
  int CompareKeyed(const std::vector<TvyrRecord*>& records, size_t a, size_t b) const;
  // Whether Compare and CompareKeyed read nothing but the records' bytes and
  // the keys made: no part asks the collator. Such comparisons may run on
  // several threads at once.
  bool ReadsOnlyRecords() const;

 private:
  struct Part {
    int offset;  // of the flag byte in the data area
    size_t width;
    TFieldType type;
    TvyrMemTableCompareOptions options;
    int keyed = -1;  // the part's place among the keyed parts, or -1
  };
  std::vector<Part> parts_;
  uint32_t locale_ = 0;
  int keyed_parts_ = 0;
  std::string keys_;            // every key, ending with its zero byte
  std::vector<size_t> key_at_;  // [record * keyed_parts_ + keyed]: offset in keys_
};

// Replaces the typed comparison of every field of every record comparison of
// a table when assigned. Result is preset to 0; the handler honours the
// options (descending included). Never called for null values.
using TvyrOnCompareFields =
    std::function<void(TvyrCustomMemTable& dataSet, TField& field, const uint8_t* keyField, const uint8_t* aField,
                       TFieldType fieldType, TvyrMemTableCompareOptions options, bool& fullCompare, int& result)>;

}  // namespace orisonary
