// Index file layouts: the packed-decimal and double keys, the file kind by
// name, the bytes of a new MDX file and of its tags, and the tag table.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "IndexTestUtil.h"
#include "dbf/DbfLang.h"
#include "dbf/DbfStrings.h"

namespace orisonary::dbftest {
namespace {

// Returns the whole 12-byte key, trailing zero bytes included, so tests can compare every byte.
std::vector<uint8_t> Bcd(double value) {
  std::vector<uint8_t> key(12);
  EncodeBcdFloat(value, key.data());
  return key;
}

// The same 12-byte key, built by the integer encoder instead of the floating one.
std::vector<uint8_t> BcdInt(int64_t value) {
  std::vector<uint8_t> key(12);
  EncodeBcdInteger(value, key.data());
  return key;
}

TEST(IndexKeyFormat, PackedDecimalVectors) {
  struct Case {
    double value;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {0.05, {0x34, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {-12, {0x36, 0x80, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {0, {0x34, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {0.5, {0x34, 0x00, 0x50, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {1.5, {0x35, 0x00, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {12345, {0x39, 0x00, 0x12, 0x34, 0x50, 0, 0, 0, 0, 0, 0, 0}},
      {0.001, {0x34, 0x00, 0x00, 0x10, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  // Each case must encode to its bytes and also decode back to its value.
  for (const Case& c : cases) {
    EXPECT_EQ(Bcd(c.value), c.bytes) << c.value;
    EXPECT_DOUBLE_EQ(DecodeBcd(c.bytes.data()), c.value) << c.value;
  }
  EXPECT_EQ(BcdInt(-12), Bcd(-12));
  EXPECT_EQ(BcdInt(0), Bcd(0));
  // The integer encoder keeps all 18 digits, two per byte, and its first byte 0x46 is 0x34 plus
  // 18, as the lambda below computes.
  EXPECT_EQ(BcdInt(123456789012345678), (std::vector<uint8_t>{0x46, 0, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x78, 0}));
}

// A whole number's key holds its own decimal digits, for every length up to
// the 15 significant digits a floating value keeps, and 10^15 (16 digits) is
// the first to go through the rounding to 15 digits.
TEST(IndexKeyFormat, WholeNumbersPackTheirOwnDigits) {
  // Builds the expected key. The first byte is 0x34 plus the digit count, the second is 0x80 for a
  // negative value, and the digits follow two per byte, high nibble first. For -12 this gives
  // 0x36, 0x80, 0x12. Zero has no digits, so it gives 0x34 followed by zeros.
  auto expected = [](int64_t value) {
    const std::string digits = value == 0 ? "" : std::to_string(value < 0 ? -value : value);
    std::vector<uint8_t> key(12, 0);
    key[0] = static_cast<uint8_t>(0x34 + digits.size());
    key[1] = value < 0 ? 0x80 : 0;
    for (size_t i = 0; i < digits.size(); ++i)
      key[2 + i / 2] |= static_cast<uint8_t>((digits[i] - '0') << (i % 2 == 0 ? 4 : 0));
    return key;
  };
  int64_t value = 7;
  // The value gains one digit each round: 7, then 72, then 723, and so on, reaching 15 digits.
  for (int length = 1; length <= 15; ++length, value = value * 10 + length % 10) {
    // Each length is tried positive and negative, and also with its last digit zeroed. For length
    // 2 that is 72, -72, 70 and -69, and for length 1 the list includes 0.
    for (int64_t v : {value, -value, value - value % 10, -(value - value % 10) + 1}) {
      EXPECT_EQ(Bcd(static_cast<double>(v)), expected(v)) << v;
      EXPECT_EQ(BcdInt(v), expected(v)) << v;
    }
  }
  EXPECT_EQ(Bcd(999999999999999.0), expected(999999999999999));
  // 10^15 has 16 digits, so its first byte is 0x34 plus 16, which is 0x44.
  EXPECT_EQ(Bcd(1e15), (std::vector<uint8_t>{0x44, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // 10^15 + 1 has 16 digits: rounded to 15, its last one is lost.
  EXPECT_EQ(Bcd(1e15 + 1), Bcd(1e15));
  // The integer encoder is not held to 15 digits. The sixteenth digit, 1, sits in the low nibble
  // of byte 9.
  EXPECT_EQ(BcdInt(1000000000000001), (std::vector<uint8_t>{0x44, 0, 0x10, 0, 0, 0, 0, 0, 0, 0x01, 0, 0}));
  // Negative zero encodes exactly like zero, with no sign byte.
  EXPECT_EQ(Bcd(-0.0), Bcd(0));
}

TEST(IndexKeyFormat, MoreThanEighteenDigitsIsARangeError) {
  // Nineteen digits are more than an integer key holds.
  EXPECT_THROW(BcdInt(1234567890123456789), ERangeError);
  // 1.23456789012345e-5: four zeros after the point, then 15 digits.
  EXPECT_THROW(Bcd(1.23456789012345e-5), ERangeError);
  // With three zeros after the point the key needs only 18 digits and is accepted.
  EXPECT_NO_THROW(Bcd(1.23456789012345e-4));
}

TEST(IndexKeyFormat, PackedDecimalsSortAsTheirValues) {
  const double values[] = {-1e6, -100, -12, -1.5, -1, 0, 0.0001, 0.05, 0.5, 1, 1.5, 12, 99.99, 100, 1e6, 1e20};
  // Every ordered pair is compared, so the comparer's sign must agree with numeric order and
  // equality in both directions.
  for (double a : values)
    for (double b : values) {
      int r = CompareBcdKeys(Bcd(a).data(), Bcd(b).data());
      EXPECT_EQ(r < 0, a < b) << a << " " << b;
      EXPECT_EQ(r == 0, a == b) << a << " " << b;
    }
  std::vector<uint8_t> negativeZero = Bcd(0);
  // A zero key with the sign byte set must still compare equal to plain zero and sort between
  // -0.05 and 0.05.
  negativeZero[1] = 0x80;
  EXPECT_EQ(CompareBcdKeys(negativeZero.data(), Bcd(0).data()), 0);
  EXPECT_LT(CompareBcdKeys(negativeZero.data(), Bcd(0.05).data()), 0);
  EXPECT_GT(CompareBcdKeys(negativeZero.data(), Bcd(-0.05).data()), 0);
}

TEST(IndexKeyFormat, DescendingReversesEveryRoutine) {
  uint8_t a[12], b[12];
  EncodeBcdFloat(1, a);
  EncodeBcdFloat(2, b);
  // The descending flag flips the sign of the result for each key kind: packed decimal, NDX
  // double, binary and locale.
  EXPECT_LT(TKeyComparer(kcMdxBcd, 12, false, kBinaryLocale).Compare(a, b), 0);
  EXPECT_GT(TKeyComparer(kcMdxBcd, 12, true, kBinaryLocale).Compare(a, b), 0);
  PutLEDouble(a, -3);
  PutLEDouble(b, 7);
  EXPECT_LT(TKeyComparer(kcNdxDouble, 8, false, kBinaryLocale).Compare(a, b), 0);
  EXPECT_GT(TKeyComparer(kcNdxDouble, 8, true, kBinaryLocale).Compare(a, b), 0);
  const auto* x = reinterpret_cast<const uint8_t*>("apple");
  const auto* y = reinterpret_cast<const uint8_t*>("banana");
  // Only the first 5 bytes are compared, so "apple" is set against "banan".
  EXPECT_LT(TKeyComparer(kcBinary, 5, false, kBinaryLocale).Compare(x, y), 0);
  EXPECT_GT(TKeyComparer(kcBinary, 5, true, kBinaryLocale).Compare(x, y), 0);
  // The locale comparer takes a locale id where the other comparers take kBinaryLocale.
  EXPECT_LT(TKeyComparer(kcLocale, 5, false, 0x0409).Compare(x, y), 0);
  EXPECT_GT(TKeyComparer(kcLocale, 5, true, 0x0409).Compare(x, y), 0);
}

TEST(IndexKeyFormat, BinaryKeysStopAfterTheFirstNulOfTheEntry) {
  auto key = [](const char* text) { return reinterpret_cast<const uint8_t*>(text); };
  // Bytes after the first NUL are ignored, so these keys are equal even though their fourth bytes
  // differ.
  EXPECT_EQ(CompareBinaryKeys(key("ab\0x"), key("ab\0y"), 4), 0);
  EXPECT_GT(CompareBinaryKeys(key("abc"), key("ab\0"), 3), 0);
  // The comparison treats bytes as unsigned, so 0x01 sorts before 0xFF.
  EXPECT_LT(CompareBinaryKeys(key("\x01"), key("\xFF"), 1), 0);
}

TEST(IndexKeyFormat, KindFollowsTheExtension) {
  // The extension is matched without regard to case. Only the file name counts, so a directory
  // named with .mdx still gives ikNdx.
  EXPECT_EQ(IndexKindOfFileName("orders.MdX"), ikMdx);
  EXPECT_EQ(IndexKindOfFileName("/a/orders.mdx"), ikMdx);
  EXPECT_EQ(IndexKindOfFileName("orders.idx"), ikNdx);
  EXPECT_EQ(IndexKindOfFileName("orders.ndx"), ikNdx);
  EXPECT_EQ(IndexKindOfFileName("/a.mdx/orders"), ikNdx);
}

TEST(IndexKeyFormat, DerivedSizes) {
  const TIndexLayout& mdx = IndexLayout(ikMdx);
  const TIndexLayout& ndx = IndexLayout(ikNdx);
  // In both MDX cases the entry length is the key length plus four (12 gives 16, 100 gives 104),
  // and larger entries mean fewer keys per node.
  EXPECT_EQ(EntryLengthFor(mdx, 12), 16);
  EXPECT_EQ(KeysPerNodeFor(mdx, 16), 63);
  EXPECT_EQ(EntryLengthFor(ndx, 8), 16);
  EXPECT_EQ(KeysPerNodeFor(ndx, 16), 31);
  EXPECT_EQ(EntryLengthFor(mdx, 100), 104);
  EXPECT_EQ(KeysPerNodeFor(mdx, 104), 9);
}

class IndexFileFormatTest : public IndexTest {};

TEST_F(IndexFileFormatTest, NewMdxFileIsTheHeaderAlone) {
  MakeTable();
  index_ = OpenIndex("t.mdx", opCreateExclusive);
  index_->CloseFile();
  std::string bytes = ReadAll(Path("t.mdx"));
  // An MDX file with no tags is exactly 2048 bytes.
  ASSERT_EQ(bytes.size(), 2048u);
  const auto* b = Bytes(bytes);
  EXPECT_EQ(b[0], 2);
  // The table's base name "t" is stored at offset 4 and ends with a NUL.
  EXPECT_EQ(std::string(bytes.data() + 4), "t");
  EXPECT_EQ(GetLE16(b + 20), 2);
  EXPECT_EQ(GetLE16(b + 22), 1024);
  EXPECT_EQ(b[24], 1);
  EXPECT_EQ(b[25], 48);
  EXPECT_EQ(b[26], 32);
  // The word at offset 28 counts the tags: 0 here and 2 once two tags exist.
  EXPECT_EQ(GetLE16(b + 28), 0);
  // The value at offset 32 matches the file size in 512-byte blocks: 4 here for 2048 bytes, and 12
  // for 12 * 512 in the next test.
  EXPECT_EQ(GetLE32(b + 32), 4u);
  EXPECT_EQ(b[529], 1);
  EXPECT_EQ(b[1], b[44]);
}

TEST_F(IndexFileFormatTest, TagSlotAndTagHeaderBytes) {
  MakeTable();
  index_ = OpenIndex("t.mdx", opCreateExclusive);
  index_->CreateIndex("NAME", "byName", ixUnique);
  index_->CreateIndex("UPPER(NAME)+SUBSTR(NAME,1,10)", "mixed", ixExpression | ixDescending);
  index_->CloseFile();
  std::string bytes = ReadAll(Path("t.mdx"));
  const auto* b = Bytes(bytes);
  EXPECT_EQ(GetLE16(b + 28), 2);
  // Tag slots start at offset 544 and are 32 bytes apart.
  const uint8_t* slot = b + 544;
  EXPECT_EQ(GetLE32(slot), 4u);
  // The tag name is stored in upper case even though it was created as "byName".
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot + 4)), "BYNAME");
  EXPECT_EQ(slot[15], 0x10);
  EXPECT_EQ(slot[20], 2);
  EXPECT_EQ(slot[21], 'C');
  EXPECT_EQ(slot[32 + 15], 0);
  // The first tag header sits in block 4, right after the 2048-byte file header.
  const uint8_t* tag = b + 4 * 512;
  EXPECT_EQ(GetLE32(tag), 6u);  // root right after the header block
  EXPECT_EQ(tag[8], 0x50);
  EXPECT_EQ(tag[9], 'C');
  // The key length is 20 for NAME.
  EXPECT_EQ(GetLE16(tag + 12), 20);
  // The 42 matches the keys per node of an MDX tag on NAME.
  EXPECT_EQ(GetLE16(tag + 14), 42);
  // The entry length 24 is 20 plus four, the same relation EntryLengthFor gives.
  EXPECT_EQ(GetLE16(tag + 18), 24);
  EXPECT_EQ(GetLE16(tag + 20), 2);
  EXPECT_EQ(tag[23], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(tag + 24)), "NAME");
  EXPECT_EQ(tag[246], 1);
  const uint8_t* second = b + GetLE32(slot + 32) * 512;
  EXPECT_EQ(second[8], 0x18);
  // The expression key is 30 bytes: UPPER(NAME) gives 20 and SUBSTR(NAME,1,10) adds 10.
  EXPECT_EQ(GetLE16(second + 12), 30);
  EXPECT_EQ(GetLE32(b + 32), 12u);  // two header blocks and two roots
  EXPECT_EQ(bytes.size(), 12u * 512);
}

TEST_F(IndexFileFormatTest, NdxHeaderBytes) {
  MakeTable();
  index_ = OpenIndex("q.ndx", opCreateExclusive);
  index_->CreateIndex("QTY", "q.ndx", {});
  index_->CloseFile();
  std::string bytes = ReadAll(Path("q.ndx"));
  const auto* b = Bytes(bytes);
  EXPECT_EQ(GetLE32(b), 1u);
  EXPECT_EQ(GetLE32(b + 4), 2u);
  EXPECT_EQ(b[9], 'N');
  EXPECT_EQ(GetLE16(b + 10), 0x5800);
  // The key length 8 holds an NDX numeric key as a double.
  EXPECT_EQ(GetLE16(b + 12), 8);
  // 31 keys of 16 bytes per node, matching KeysPerNodeFor(ndx, 16).
  EXPECT_EQ(GetLE16(b + 14), 31);
  EXPECT_EQ(GetLE16(b + 16), 1);
  EXPECT_EQ(GetLE16(b + 18), 16);
  EXPECT_EQ(bytes.size(), 1024u);
}

// 47 tags fill the tag table. The 48th must throw and leave the flushed file identical byte for
// byte.
TEST_F(IndexFileFormatTest, TheFortyEighthTagFailsAndChangesNothing) {
  MakeTable();
  index_ = OpenIndex("t.mdx", opCreateExclusive);
  for (int i = 0; i < 47; ++i) index_->CreateIndex("NAME", "T" + std::to_string(i), {});
  index_->Flush();
  std::string before = ReadAll(Path("t.mdx"));
  try {
    index_->CreateIndex("NAME", "ONEMORE", {});
    FAIL() << "no error";
  } catch (const EDbfError& e) {
    EXPECT_STREQ(e.what(), STRING_TOO_MANY_INDEXES);
  }
  index_->Flush();
  EXPECT_EQ(ReadAll(Path("t.mdx")), before);
  // The 47th tag works like the first.
  index_->SetIndexName("t46");
  index_->Insert(1, Bytes(Record("X", 1)));
  index_->CloseFile();
  index_ = OpenIndex("t.mdx", opOpenExclusive);
  std::vector<std::string> names;
  index_->GetIndexNames(names);
  ASSERT_EQ(names.size(), 47u);
  // Reopening lists the tags in the order they were created.
  EXPECT_EQ(names.back(), "T46");
  index_->SetIndexName("T46");
  EXPECT_EQ(WalkFile(*index_, Path("t.mdx"), 46).size(), 1u);
  EXPECT_EQ(WalkFile(*index_, Path("t.mdx"), 45).size(), 1u);  // all tags were kept in step
}

TEST_F(IndexFileFormatTest, DeletingTagsMovesTheLaterOnesAndNeverShrinksTheFile) {
  MakeTable();
  index_ = OpenIndex("t.mdx", opCreateExclusive);
  index_->CreateIndex("NAME", "A", {});
  index_->CreateIndex("QTY", "B", {});
  index_->CreateIndex("NAME", "C", {});
  index_->Insert(1, Bytes(Record("one", 1)));
  index_->Flush();
  // The size is taken before any deletion, so it can be compared with the file after the later
  // create and close.
  const int64_t size = index_->FileLength();  // without the room reserved past it
  // Deleting a name that does not exist raises nothing and leaves the tag list unchanged.
  index_->DeleteIndex("nothing");
  std::vector<std::string> names;
  index_->GetIndexNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));
  index_->DeleteIndex("b");
  index_->GetIndexNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "C"}));
  index_->CreateIndex("QTY", "D", {});
  index_->CloseFile();
  std::string bytes = ReadAll(Path("t.mdx"));
  // The file has grown even though a tag was deleted.
  EXPECT_GT(static_cast<int64_t>(bytes.size()), size);
  // After the delete and the new create, only three slots are in use. Every byte from the fourth
  // slot to the end of the header is zero, so no stale slot is left behind.
  EXPECT_EQ(std::count(bytes.begin() + 544 + 3 * 32, bytes.begin() + 2048, '\0'), 2048 - 544 - 3 * 32);
  index_ = OpenIndex("t.mdx", opOpenExclusive);
  index_->SetIndexName("C");
  // C moved from position 2 to position 1 and still holds its entry.
  EXPECT_EQ(WalkFile(*index_, Path("t.mdx"), 1).size(), 1u);
}

TEST_F(IndexFileFormatTest, TagsNeedExclusiveAccess) {
  MakeTable();
  index_ = OpenIndex("t.mdx", opCreateExclusive);
  index_->CloseFile();
  table_->CloseFile();
  table_->SetMode(opOpenShared);
  table_->OpenFile();
  index_ = OpenIndex("t.mdx", opOpenShared);
  // With the table and index opened shared, creating a tag throws.
  EXPECT_THROW(index_->CreateIndex("NAME", "A", {}), EDbfError);
}

// One row of locale expectations. The locale is checked only when no error is expected.
struct LocaleCase {
  TTableVersion level;
  uint8_t tableLang;
  uint8_t indexLang;
  TLocaleError error;
  uint32_t locale;
};

TEST(IndexLocale, ChoiceFromTableAndIndexDrivers) {
  const LocaleCase cases[] = {
      {tvDBase4, 0x58, 0, leNone, 0x0809},
      {tvDBase4, 0x58, 0x58, leNone, 0x0809},
      {tvDBase4, 0x58, 0x57, leTableIndexMismatch, kBinaryLocale},
      {tvDBase3, 0, 0, leNone, kBinaryLocale},
      {tvDBase3, 0, 0x58, leNone, 0x0809},
      // Drivers without a locale compared in: the keys are ordered by bytes,
      // as in an index this engine makes for such a table.
      {tvDBase7, 0, 0, leNone, kBinaryLocale},
      {tvDBase4, 0x57, 0, leNone, kBinaryLocale},
      {tvDBase4, 0x57, 0x57, leNone, kBinaryLocale},
      {tvDBase3, 0, 0x57, leNotAvailable, 0},
  };
  for (const LocaleCase& c : cases) {
    TLocaleError error = leNone;
    uint32_t locale = ChooseMdxLocale(c.tableLang, c.level, c.indexLang, error);
    EXPECT_EQ(error, c.error) << int(c.tableLang) << " " << int(c.indexLang);
    if (c.error == leNone) {
      EXPECT_EQ(locale, c.locale);
    }
  }
  EXPECT_EQ(LocaleOfLanguageDriver(0), kBinaryLocale);
  EXPECT_EQ(LocaleOfLanguageDriver(0x58), 0x0809u);
  EXPECT_EQ(LocaleOfLanguageDriver(0x57), kBinaryLocale);  // no locale of its own
}

TEST_F(IndexFileFormatTest, LocaleErrorGoesToTheHandler) {
  MakeTable(tvDBase4);
  index_ = OpenIndex("t.mdx", opCreateExclusive);
  index_->CreateIndex("NAME", "A", {});
  EXPECT_EQ(index_->Locale(), 0x0809u);
  index_->CloseFile();
  std::string bytes = ReadAll(Path("t.mdx"));
  // Byte 31 holds the language driver written for this dBase IV table. Changing it to 0x57 makes
  // it disagree with the table's driver.
  EXPECT_EQ(static_cast<uint8_t>(bytes[31]), 0x58);
  bytes[31] = 0x57;
  WriteAll(Path("t.mdx"), bytes);

  // Without a handler the mismatched index does not open, and ForceClose reports that it was
  // closed.
  index_ = OpenIndex("t.mdx", opOpenExclusive);  // no handler: not opened
  EXPECT_TRUE(index_->ForceClose());
  EXPECT_FALSE(index_->IsFileOpen());

  TLocaleError seen = leNone;
  // The index is constructed directly so the handler is attached before OpenFile runs.
  index_ = std::make_unique<TIndexFile>(Path("t.mdx"), table_.get());
  index_->SetMode(opOpenExclusive);
  index_->SetOnLocaleError([&](TLocaleError& error, TLocaleSolution& solution) {
    seen = error;
    // Choosing lsNoEdit opens the index but forces it read-only.
    solution = lsNoEdit;
  });
  index_->OpenFile();
  EXPECT_EQ(seen, leTableIndexMismatch);
  EXPECT_TRUE(index_->ForceReadOnly());
  index_->SetIndexName("A");
  EXPECT_FALSE(index_->CanEdit());
  // On a read-only tag, Insert raises nothing and writes no entry.
  index_->Insert(1, Bytes(Record("kept out", 1)));
  EXPECT_TRUE(WalkFile(*index_, Path("t.mdx")).empty());
}

}  // namespace
}  // namespace orisonary::dbftest
