// Field value comparison and key field lists: the typed rules per field type,
// nulls, partial keys, descending fields, locale and byte order, and the
// field-list text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/Bcd.h"
#include "platform/Collation.h"
#include "store/vyrMemTable.h"

using namespace orisonary;

namespace {

// Tests of the typed field comparison over raw value slots, of record comparison and of field-list
// text on a small memory table. CompareText and CompareAs wrap a string or a plain value as a byte
// slot and pass it to CompareFieldValues with a field type, option flags and a locale.
// CompareRecordsTest allocates loose records from the table's store, keeps each in records_ and
// frees them in TearDown. Its Compare parses a field-list text on every call and hands the list to
// the store's CompareRecords, so list options and call arguments can be tested together.
int CompareText(const std::string& key, const std::string& record, TvyrMemTableCompareOptions options,
                bool& full, uint32_t locale = LOCALE_USER_DEFAULT) {
  // Each length counts the terminating null that c_str() supplies, so "ab" is passed as a 3-byte
  // slot.
  return CompareFieldValues(reinterpret_cast<const uint8_t*>(key.c_str()), key.size() + 1,
                            reinterpret_cast<const uint8_t*>(record.c_str()), record.size() + 1, ftString, full,
                            options, locale);
}

// The slot is the in-memory bytes of the local copy, sized by sizeof; the locale is fixed at 1024
// and the full flag is never read.
template <typename T>
int CompareAs(TFieldType type, T key, T record, TvyrMemTableCompareOptions options = 0) {
  bool full;
  return CompareFieldValues(reinterpret_cast<const uint8_t*>(&key), sizeof key,
                            reinterpret_cast<const uint8_t*>(&record), sizeof record, type, full, options, 1024);
}

// Folds any magnitude to its sign, for example Sgn(-42) gives -1, so tests that only need an order
// do not depend on the exact value returned.
int Sgn(int v) { return (v > 0) - (v < 0); }

// Key "ab" with mtcoPartialKey: "a" is shorter so the key is greater, "ab" matches fully, "abc"
// matches only as a prefix, and "b" is greater.
TEST(CompareFieldValuesTest, PartialKeys) {
  struct Case {
    const char* record;
    int sign;
    bool full;
  } cases[] = {{"a", 1, false}, {"ab", 0, true}, {"abc", 0, false}, {"b", -1, false}};
  for (const Case& c : cases) {
    bool full = false;
    EXPECT_EQ(Sgn(CompareText("ab", c.record, mtcoPartialKey, full)), c.sign) << c.record;
    EXPECT_EQ(full, c.full) << c.record;
  }
  bool full = false;
  // Without the partial option "ab" sorts before "abc", yet full still comes back true.
  EXPECT_LT(CompareText("ab", "abc", 0, full), 0);
  EXPECT_TRUE(full);
}

TEST(CompareFieldValuesTest, ByteOrderAndLocaleOrder) {
  bool full;
  // Byte order puts upper case first; the locale puts a before B.
  EXPECT_GT(CompareText("a", "B", mtcoIgnoreLocale, full), 0);
  EXPECT_LT(CompareText("a", "B", 0, full), 0);
  EXPECT_EQ(CompareText("abc", "ABC", mtcoIgnoreLocale | mtcoCaseInsensitive, full), 0);
  EXPECT_EQ(CompareText("abc", "ABC", mtcoCaseInsensitive, full), 0);
  EXPECT_NE(CompareText("abc", "ABC", 0, full), 0);
  // Accents still count when case does not.
  EXPECT_NE(CompareText("\xE9", "E", mtcoCaseInsensitive, full), 0);
}

TEST(CompareFieldValuesTest, InvalidLocaleRaisesAtTheComparison) {
  bool full;
  try {
    // 0x7FFF is 32767, the number the message shows.
    CompareText("a", "b", 0, full, 0x7FFF);
    FAIL();
  } catch (const EMemTableInvalidLocale& e) {
    EXPECT_EQ(e.Message(), "Invalid locale. 32767");
  }
  // Byte comparisons need no locale.
  EXPECT_LT(CompareText("a", "b", mtcoIgnoreLocale, full, 0x7FFF), 0);
}

TEST(CompareFieldValuesTest, NumericTypesAndDirection) {
  // mtcoDescending turns 1 into -1 for the same pair.
  EXPECT_EQ(CompareAs<int32_t>(ftInteger, 5, 3), 1);
  EXPECT_EQ(CompareAs<int32_t>(ftInteger, 5, 3, mtcoDescending), -1);
  EXPECT_EQ(CompareAs<int16_t>(ftSmallint, -1, 1), -1);
  // ftWord is read unsigned, so 0xFFFF is 65535 and sorts above 1.
  EXPECT_EQ(CompareAs<uint16_t>(ftWord, 0xFFFF, 1), 1);
  EXPECT_EQ(CompareAs<int64_t>(ftLargeint, INT64_MIN, INT64_MAX), -1);
  EXPECT_EQ(CompareAs<double>(ftFloat, 1.5, 1.25), 1);
  EXPECT_EQ(CompareAs<double>(ftDateTime, 2.0, 2.0), 0);
  // Any two nonzero booleans compare equal: 3 and 7 give 0, while 0 against 7 gives -1.
  EXPECT_EQ(CompareAs<int16_t>(ftBoolean, 0, 7), -1);
  EXPECT_EQ(CompareAs<int16_t>(ftBoolean, 3, 7), 0);
  // Dates by day number only: the rest of the slot does not count.
  int32_t a[2] = {730000, 1}, b[2] = {730000, 99};
  // The slots are 8 bytes and differ only in the second int, yet ftDate reports them equal.
  bool full;
  EXPECT_EQ(CompareFieldValues(reinterpret_cast<uint8_t*>(a), 8, reinterpret_cast<uint8_t*>(b), 8, ftDate, full, 0,
                               1024),
            0);
}

TEST(CompareFieldValuesTest, TimeStampFractionIsUnsigned) {
  // A 16-byte timestamp slot with the year as int16 at offset 0 and a 32-bit fraction at offset
  // 12; 0x80000000 would be negative if read signed, so the expected order shows an unsigned read.
  uint8_t a[16] = {}, b[16] = {};
  int16_t year = 2020;
  std::memcpy(a, &year, 2);
  std::memcpy(b, &year, 2);
  uint32_t small = 1, large = 0x80000000u;
  std::memcpy(a + 12, &small, 4);
  std::memcpy(b + 12, &large, 4);
  bool full;
  EXPECT_LT(CompareFieldValues(a, 16, b, 16, ftTimeStamp, full, 0, 1024), 0);
  EXPECT_GT(CompareFieldValues(b, 16, a, 16, ftTimeStamp, full, 0, 1024), 0);
}

TEST(CompareFieldValuesTest, UnconvertibleBcdComparesEqual) {
  // The malformed value compares equal to a good one instead of raising, while two well-formed
  // values still order normally.
  TBcd good = CurrencyToBcd(10000), bad{};
  bad.Precision = 200;  // malformed
  bool full;
  EXPECT_EQ(CompareFieldValues(reinterpret_cast<uint8_t*>(&good), 34, reinterpret_cast<uint8_t*>(&bad), 34, ftBCD,
                               full, 0, 1024),
            0);
  TBcd more = CurrencyToBcd(20000);
  EXPECT_LT(CompareFieldValues(reinterpret_cast<uint8_t*>(&good), 34, reinterpret_cast<uint8_t*>(&more), 34, ftBCD,
                               full, 0, 1024),
            0);
}

// Record comparison over a small table.
class CompareRecordsTest : public ::testing::Test {
 protected:
  // NOTES is a memo field, used only to trigger the cannot-index error.
  void SetUp() override {
    t_.FieldDefs().Add("NAME", ftString, 20);
    t_.FieldDefs().Add("N", ftInteger);
    t_.FieldDefs().Add("NOTES", ftMemo);
    t_.CreateTable();
    t_.Open();
  }
  void TearDown() override {
    for (TvyrRecord* r : records_) t_.Store().FreeRecord(r, true, false);
  }
  // Records are filled through the table but never appended, so they stay out of every index.
  TvyrRecord* Rec(const Variant& name, const Variant& n) {
    TvyrRecord* r = t_.Store().AllocRecord();
    t_.SetFieldValue(r, t_.FieldByName("NAME"), name);
    t_.SetFieldValue(r, t_.FieldByName("N"), n);
    records_.push_back(r);
    return r;
  }
  // cmExact is the default mode, and the options come only from the parsed text.
  int Compare(const std::string& fields, TvyrRecord* a, TvyrRecord* b, bool ignoreNull = false, bool partial = false,
              int mode = cmExact) {
    TvyrFieldList list;
    t_.ParseFieldList(list, fields);
    return t_.Store().CompareRecords(list, 0, a, b, ignoreNull, partial, mode);
  }

  TvyrMemTable t_;
  std::vector<TvyrRecord*> records_;
};

TEST_F(CompareRecordsTest, NullsSortFirstEvenDescending) {
  Variant null = Variant::Null();
  EXPECT_EQ(Compare("N", Rec("", null), Rec("", Variant(int64_t{3}))), -1);
  EXPECT_EQ(Compare("N:D", Rec("", null), Rec("", Variant(int64_t{3}))), -1);
  // With :D, 5 against 3 gives -1, while a null against 3 still gives -1, so nulls stay first in
  // both directions.
  EXPECT_EQ(Compare("N:D", Rec("", Variant(int64_t{5})), Rec("", Variant(int64_t{3}))), -1);
  EXPECT_EQ(Compare("N", Rec("", null), Rec("", null)), 0);
  EXPECT_EQ(Compare("N", Rec("", Variant(int64_t{1})), Rec("", null)), 1);
}

TEST_F(CompareRecordsTest, IgnoreNullSkipsNullKeyFields) {
  // An all-null key matches when ignoreNull is passed or when each field carries :N; with neither,
  // the null name sorts before "x".
  TvyrRecord* key = Rec(Variant::Null(), Variant::Null());
  EXPECT_EQ(Compare("NAME;N", key, Rec("x", Variant(int64_t{1})), true), 0);
  EXPECT_EQ(Compare("NAME:N;N:N", key, Rec("y", Variant(int64_t{2}))), 0);
  EXPECT_EQ(Compare("NAME;N", key, Rec("x", Variant(int64_t{1}))), -1);
}

// A partial match on the first field does not decide the comparison alone:
// the second field, given, still counts.
TEST_F(CompareRecordsTest, PartialFirstFieldDoesNotEndTheComparison) {
  TvyrRecord* key = Rec("ab", Variant(int64_t{5}));
  // The name matches as a prefix, so N decides: 5 against 5 gives 0 and 5 against 1 gives a
  // positive result; the :P option on the field acts like the partial argument.
  EXPECT_EQ(Compare("NAME;N", key, Rec("abc", Variant(int64_t{5})), false, true), 0);
  EXPECT_GT(Compare("NAME;N", key, Rec("abc", Variant(int64_t{1})), false, true), 0);
  EXPECT_LT(Compare("NAME:P;N", key, Rec("abc", Variant(int64_t{9}))), 0);
}

TEST_F(CompareRecordsTest, StopModesIgnoreDescending) {
  TvyrRecord* key = Rec("b", Variant(int64_t{5}));
  TvyrRecord* rec = Rec("a", Variant(int64_t{9}));
  // cmExact honours :D and gives -1 for "b" against "a"; cmStopAbove and cmStopBelow give 1 and -1
  // for the same pair.
  EXPECT_EQ(Compare("NAME:D;N", key, rec), -1);
  EXPECT_EQ(Compare("NAME:D;N", key, rec, false, false, cmStopAbove), 1);
  EXPECT_EQ(Compare("NAME:D;N", key, rec, false, false, cmStopBelow), -1);
}

TEST_F(CompareRecordsTest, UserCompareEventReplacesTheTypedRule) {
  int calls = 0;
  t_.OnCompareFields = [&](TvyrCustomMemTable&, TField&, const uint8_t*, const uint8_t*, TFieldType,
                           TvyrMemTableCompareOptions, bool&, int& result) {
    // The handler's result is returned as it is; the null case is decided before the handler, so
    // calls stays at 1.
    ++calls;
    result = 7;
  };
  EXPECT_EQ(Compare("N", Rec("", Variant(int64_t{1})), Rec("", Variant(int64_t{1}))), 7);
  EXPECT_EQ(Compare("N", Rec("", Variant::Null()), Rec("", Variant(int64_t{1}))), -1);
  EXPECT_EQ(calls, 1);  // never for nulls
}

TEST_F(CompareRecordsTest, FieldListText) {
  // Option letters are case-insensitive and order-free, unknown letters and an empty suffix add
  // nothing, and spaces around the name and colon are trimmed: C case-insensitive, D descending, N
  // ignore null key, P partial, L ignore locale.
  struct Case {
    const char* text;
    TvyrMemTableCompareOptions options;
  } cases[] = {{"NAME:cd", mtcoCaseInsensitive | mtcoDescending},
               {"NAME:DC", mtcoCaseInsensitive | mtcoDescending},
               {"NAME:", 0},
               {"NAME:X", 0},
               {"name:nplxx", mtcoIgnoreNullKey | mtcoPartialKey | mtcoIgnoreLocale},
               {" NAME : D ", mtcoDescending}};
  for (const Case& c : cases) {
    TvyrFieldList list;
    t_.ParseFieldList(list, c.text);
    ASSERT_EQ(list.Count(), 1) << c.text;
    EXPECT_EQ(list.Fields(0), t_.FieldByName("NAME"));
    EXPECT_EQ(list.Options(0), c.options) << c.text;
  }
  TvyrFieldList list;
  // Options apply only to the field they follow, and parsing an empty text leaves the list empty.
  t_.ParseFieldList(list, "NAME:CD;N");
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Options(1), 0u);
  t_.ParseFieldList(list, "");
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(CompareRecordsTest, FieldListErrors) {
  TvyrFieldList list;
  // The error text names the field by its DisplayLabel, not by its field name.
  t_.FieldByName("NOTES")->DisplayLabel = "My notes";
  try {
    t_.ParseFieldList(list, "N;NOTES");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Can't index on field My notes");
  }
  EXPECT_THROW(t_.ParseFieldList(list, "N;MISSING"), EDatabaseError);
}

TEST_F(CompareRecordsTest, FieldListOperations) {
  TvyrFieldList a, b;
  t_.ParseFieldList(a, "NAME:C;N:D");
  t_.ParseFieldList(b, "NAME:P");
  // MergeOptionsTo adds b's options to the field at the same position in a, so NAME gains P and
  // keeps C.
  b.MergeOptionsTo(a);
  EXPECT_EQ(a.Options(0), mtcoCaseInsensitive | mtcoPartialKey);
  EXPECT_EQ(a.Options(1), mtcoDescending);
  t_.SetFieldListOptions(a, mtcoIgnoreLocale, "N");
  EXPECT_EQ(a.Options(0) & mtcoIgnoreLocale, 0u);
  EXPECT_NE(a.Options(1) & mtcoIgnoreLocale, 0u);
  // The second list must be a leading run of the first list's fields, and an empty list is a
  // prefix of any list.
  EXPECT_TRUE(TvyrCustomMemTable::IsFieldListPrefix(a, b));
  EXPECT_FALSE(TvyrCustomMemTable::IsFieldListPrefix(b, a));
  TvyrFieldList empty;
  EXPECT_TRUE(TvyrCustomMemTable::IsFieldListPrefix(b, empty));
  a.AssignTo(b);
  EXPECT_EQ(b.Count(), 2);
  EXPECT_EQ(b.IndexOf(t_.FieldByName("N")), 1);
  // ixPrimary and ixExpression have no compare option and drop out; the other four flags map one
  // to one.
  EXPECT_EQ(IndexOptionsToCompareOptions(ixPrimary | ixUnique | ixDescending | ixCaseInsensitive | ixExpression |
                                         ixNonMaintained),
            mtcoUnique | mtcoDescending | mtcoCaseInsensitive | mtcoNonMaintained);
}

}  // namespace
