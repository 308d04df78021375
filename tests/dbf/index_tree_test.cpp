// B-tree edge cases: root splits, duplicates across nodes, leaf emptying,
// unique and primary tags, all-or-nothing upkeep of several tags, keys
// shorter than the key length, numeric and descending tags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IndexTestUtil.h"
#include "dbf/DbfIndexCursor.h"
#include "dbf/DbfStrings.h"

namespace orisonary::dbftest {
namespace {

class IndexTreeTest : public IndexTest {
 protected:
  // An MDX tag on NAME: 42 keys per node.
  void MakeNameTag(TIndexOptions options = {}, const char* file = "t.mdx") {
    MakeTable();
    index_ = OpenIndex(file, opCreateExclusive);
    index_->CreateIndex("NAME", "BYNAME", options);
  }
  std::vector<WalkEntry> Walk(int tag = 0) { return WalkFile(*index_, Path("t.mdx"), tag); }
  uint32_t RootUnit() {
    index_->Flush();
    std::string bytes = ReadAll(Path("t.mdx"));
    return GetLE32(TagHeaderBytes(bytes, ikMdx));
  }
  std::vector<uint32_t> RecNos(int tag = 0) {
    std::vector<uint32_t> out;
    for (const WalkEntry& e : Walk(tag)) out.push_back(e.recNo);
    return out;
  }
};

std::string Name(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "N%05d", i);
  return text;
}

TEST_F(IndexTreeTest, AFullRootLeafSplitsIntoANewRootWithTwoChildren) {
  MakeNameTag();
  const int keysPerNode = index_->KeysPerNode();
  for (int i = 0; i < keysPerNode; ++i) index_->Insert(i + 1, Bytes(Record(Name(i), 0)));
  const uint32_t oldRoot = RootUnit();
  // The length written: room reserved past it is cut off at the close.
  const int64_t size = index_->FileLength();
  // A full MDX leaf has no zero word after its last entry: it stays a leaf.
  EXPECT_EQ(Walk().size(), static_cast<size_t>(keysPerNode));
  index_->Insert(keysPerNode + 1, Bytes(Record(Name(keysPerNode), 0)));
  EXPECT_NE(RootUnit(), oldRoot);
  EXPECT_EQ(index_->FileLength(), size + 2 * kMdxBlockSize);
  std::string bytes = ReadAll(Path("t.mdx"));
  const uint8_t* root = Bytes(bytes) + static_cast<size_t>(RootUnit()) * kIndexPageUnit;
  EXPECT_EQ(GetLE32(root), 1u);  // one key, two children
  EXPECT_EQ(Walk().size(), static_cast<size_t>(keysPerNode + 1));
}

TEST_F(IndexTreeTest, AFullLeafThatLosesAnEntryIsStillALeaf) {
  MakeNameTag();
  const int keysPerNode = index_->KeysPerNode();
  for (int i = 0; i < keysPerNode; ++i) index_->Insert(i + 1, Bytes(Record(Name(i), 0)));
  index_->Delete(5, Bytes(Record(Name(4), 0)));
  index_->CloseFile();
  index_ = OpenIndex("t.mdx", opOpenExclusive);
  index_->SetIndexName("BYNAME");
  EXPECT_EQ(Walk().size(), static_cast<size_t>(keysPerNode - 1));
}

TEST_F(IndexTreeTest, DuplicatesKeepInsertionOrderAcrossNodes) {
  MakeNameTag();
  std::vector<uint32_t> expected;
  for (int i = 1; i <= 150; ++i) {
    // Interleave: keys A and C around a run of equal B keys.
    const char* name = i % 3 == 0 ? "A" : i % 3 == 1 ? "B" : "C";
    index_->Insert(i, Bytes(Record(name, 0)));
  }
  for (int i = 1; i <= 150; ++i)
    if (i % 3 == 1) expected.push_back(static_cast<uint32_t>(i));
  std::vector<WalkEntry> walked = Walk();
  std::vector<uint32_t> bRecords;
  for (const WalkEntry& e : walked)
    if (e.key[0] == 'B') bRecords.push_back(e.recNo);
  EXPECT_EQ(bRecords, expected);
  // Deleting one B by its record number takes exactly that entry.
  index_->Delete(76, Bytes(Record("B", 0)));
  bRecords.clear();
  for (const WalkEntry& e : Walk())
    if (e.key[0] == 'B') bRecords.push_back(e.recNo);
  expected.erase(std::find(expected.begin(), expected.end(), 76u));
  EXPECT_EQ(bRecords, expected);
}

TEST_F(IndexTreeTest, DeletingTheLastEntryOfALeafUpdatesItsParentAndAnEmptyLeafLeaves) {
  MakeNameTag();
  const int n = index_->KeysPerNode() * 3;
  for (int i = 0; i < n; ++i) index_->Insert(i + 1, Bytes(Record(Name(i), 0)));
  // Remove keys from the top down and from the bottom up; the walk checks
  // every inner key against the highest key beneath it.
  for (int i = n - 1; i >= n - 30; --i) {
    index_->Delete(i + 1, Bytes(Record(Name(i), 0)));
    ASSERT_EQ(Walk().size(), static_cast<size_t>(i));
  }
  for (int i = 0; i < 30; ++i) index_->Delete(i + 1, Bytes(Record(Name(i), 0)));
  EXPECT_EQ(Walk().size(), static_cast<size_t>(n - 60));
}

TEST_F(IndexTreeTest, AnInnerNodeWithOneChildLeftKeepsThatChild) {
  MakeTable();
  index_ = OpenIndex("t.ndx", opCreateExclusive);  // 18 keys per node: a deep tree soon
  index_->CreateIndex("NAME", "t.ndx", {});
  const int n = 2000;
  for (int i = 0; i < n; ++i) index_->Insert(i + 1, Bytes(Record(Name(i), 0)));
  // Draining the leftmost subtrees leaves inner nodes with no key and one
  // child; their entries must all survive.
  for (int i = 0; i < n - 100; ++i) index_->Delete(i + 1, Bytes(Record(Name(i), 0)));
  std::vector<WalkEntry> walked = WalkFile(*index_, Path("t.ndx"));
  ASSERT_EQ(walked.size(), 100u);
  EXPECT_EQ(walked.front().recNo, static_cast<uint32_t>(n - 99));
  TIndexCursor cursor(index_.get());
  cursor.First();
  int seen = 0;
  while (cursor.Next()) ++seen;
  EXPECT_EQ(seen, 100);
}

TEST_F(IndexTreeTest, UniqueTagKeepsTheFirstAndPrimaryTagRefusesTheSecond) {
  MakeNameTag(ixUnique);
  index_->Insert(1, Bytes(Record("SAME", 0)));
  index_->Insert(2, Bytes(Record("SAME", 0)));
  EXPECT_EQ(RecNos(), std::vector<uint32_t>{1});
  index_->CreateIndex("NAME", "PK", ixPrimary);
  index_->Insert(1, Bytes(Record("SAME", 0)));
  try {
    index_->Insert(3, Bytes(Record("SAME", 0)));
    FAIL() << "no key violation";
  } catch (const EDbfError& e) {
    EXPECT_EQ(std::string(e.what()), "Key violation. (Key already present in file).\r\nIndex: PK\r\nRecord=1 Key='" +
                                         PaddedKey("SAME") + "'");
  }
}

TEST_F(IndexTreeTest, DeletingFromAUniqueTagNeverTakesAnotherRecordsEntry) {
  MakeNameTag(ixUnique);
  index_->Insert(1, Bytes(Record("SAME", 0)));
  index_->Insert(2, Bytes(Record("SAME", 0)));  // ignored: record 1 holds the key
  index_->Delete(2, Bytes(Record("SAME", 0)));
  EXPECT_EQ(RecNos(), std::vector<uint32_t>{1});
  index_->Update(2, Bytes(Record("SAME", 0)), Bytes(Record("OTHER", 0)));
  EXPECT_EQ(RecNos(), (std::vector<uint32_t>{2, 1}));
}

TEST_F(IndexTreeTest, AKeyViolationInALaterTagLeavesEveryTagAsItWas) {
  MakeNameTag();                                // tag 0: NAME, duplicates allowed
  index_->CreateIndex("QTY", "PK", ixPrimary);  // tag 1: QTY, primary
  index_->SetUpdateMode(umAll);
  index_->Insert(1, Bytes(Record("a", 1)));
  index_->Insert(2, Bytes(Record("b", 2)));
  const std::vector<WalkEntry> names = Walk(0), keys = Walk(1);
  EXPECT_THROW(index_->Insert(3, Bytes(Record("c", 1))), EDbfError);
  EXPECT_THROW(index_->Update(2, Bytes(Record("b", 2)), Bytes(Record("z", 1))), EDbfError);
  std::vector<WalkEntry> namesAfter = Walk(0), keysAfter = Walk(1);
  ASSERT_EQ(namesAfter.size(), names.size());
  ASSERT_EQ(keysAfter.size(), keys.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(namesAfter[i].key, names[i].key);
    EXPECT_EQ(namesAfter[i].recNo, names[i].recNo);
    EXPECT_EQ(keysAfter[i].key, keys[i].key);
    EXPECT_EQ(keysAfter[i].recNo, keys[i].recNo);
  }
  // A legal update of both tags still works afterwards.
  index_->Update(2, Bytes(Record("b", 2)), Bytes(Record("z", 3)));
  EXPECT_EQ(Walk(0).back().key, PaddedKey("z"));
}

TEST_F(IndexTreeTest, DropDistinctKeysTouchesPrimaryTagsOnly) {
  MakeNameTag();
  index_->CreateIndex("QTY", "PK", ixPrimary);
  index_->Insert(1, Bytes(Record("a", 1)));
  index_->DropDistinctKeys(1, Bytes(Record("a", 1)));
  EXPECT_EQ(Walk(0).size(), 1u);
  EXPECT_TRUE(Walk(1).empty());
}

TEST_F(IndexTreeTest, AShortKeyIsPaddedNotFilledWithStaleBytes) {
  MakeTable();
  index_ = OpenIndex("t.mdx", opCreateExclusive);
  // A zero byte in the field ends the expression's text early.
  index_->CreateIndex("UPPER(NAME)", "SHORT", ixExpression);
  const int32_t keyLength = index_->KeyLength();
  ASSERT_EQ(keyLength, kNameSize);
  std::string full = Record("ABCDEFGHIJKLMNOPQRXY", 0);
  std::string small = Record("AB", 0);
  small[3] = '\0';
  index_->PrepareKey(Bytes(full));
  const uint8_t* key = index_->PrepareKey(Bytes(small));
  std::string text(reinterpret_cast<const char*>(key), static_cast<size_t>(keyLength));
  EXPECT_EQ(text.substr(0, 2), "AB");
  EXPECT_EQ(text.find_first_not_of(' ', 2), std::string::npos) << text;
}

TEST_F(IndexTreeTest, NumericAndDescendingTagsOrderByValue) {
  MakeTable();
  index_ = OpenIndex("t.mdx", opCreateExclusive);
  index_->CreateIndex("QTY", "UP", {});
  index_->CreateIndex("QTY", "DOWN", ixDescending);
  index_->CreateIndex("NAME", "NDOWN", ixDescending);
  const long long values[] = {5, -12, 0, 300, -1, 7, 12, -300};
  for (int i = 0; i < 8; ++i) index_->Insert(i + 1, Bytes(Record(Name(static_cast<int>(values[i] + 500)), values[i])));
  EXPECT_EQ(RecNos(0), (std::vector<uint32_t>{8, 2, 5, 3, 1, 6, 7, 4}));
  EXPECT_EQ(RecNos(1), (std::vector<uint32_t>{4, 7, 6, 1, 3, 5, 2, 8}));
  EXPECT_EQ(RecNos(2), (std::vector<uint32_t>{4, 7, 6, 1, 3, 5, 2, 8}));
  // An update whose packed decimal differs only in its last digit moves.
  index_->Update(1, Bytes(Record(Name(505), 5)), Bytes(Record(Name(505), 13)));
  EXPECT_EQ(RecNos(0), (std::vector<uint32_t>{8, 2, 5, 3, 6, 7, 1, 4}));
}

TEST_F(IndexTreeTest, NdxNumericKeysAreDoubles) {
  MakeTable();
  index_ = OpenIndex("q.ndx", opCreateExclusive);
  index_->CreateIndex("QTY", "q.ndx", {});
  const long long values[] = {3, -2, 1000000, 0};
  for (int i = 0; i < 4; ++i) index_->Insert(i + 1, Bytes(Record("x", values[i])));
  std::vector<WalkEntry> walked = WalkFile(*index_, Path("q.ndx"));
  ASSERT_EQ(walked.size(), 4u);
  EXPECT_EQ(walked[0].recNo, 2u);
  EXPECT_EQ(GetLEDouble(walked[3].key.data()), 1000000.0);
}

TEST_F(IndexTreeTest, LocaleTagsOrderLikeTheLocale) {
  MakeTable(tvDBase4);  // language driver 0x58: English (UK)
  index_ = OpenIndex("t.mdx", opCreateExclusive);
  index_->CreateIndex("NAME", "BYNAME", {});
  const char* names[] = {"b", "B", "a", "\xE9", "e", "f"};  // é sorts between e and f
  for (int i = 0; i < 6; ++i) index_->Insert(i + 1, Bytes(Record(names[i], 0)));
  EXPECT_EQ(RecNos(), (std::vector<uint32_t>{3, 1, 2, 5, 4, 6}));
}

}  // namespace
}  // namespace orisonary::dbftest

namespace orisonary::dbftest {
namespace {

class ProductionIndexTest : public IndexTest {
 protected:
  // t.dbf (dBase IV) linked to t.mdx with one tag; Language: MDX byte 31.
  void MakeLinkedTable(uint8_t language) {
    MakeTable(tvDBase4);
    index_ = OpenIndex("t.mdx", opCreateExclusive);
    index_->CreateIndex("NAME", "BYNAME", {});
    index_->Insert(1, Bytes(Record("one", 1)));
    index_->CloseFile();
    index_.reset();
    table_->CloseFile();
    table_.reset();
    std::string table = ReadAll(Path("t.dbf"));
    table[28] = 1;
    WriteAll(Path("t.dbf"), table);
    std::string mdx = ReadAll(Path("t.mdx"));
    mdx[31] = static_cast<char>(language);
    WriteAll(Path("t.mdx"), mdx);
  }
};

TEST_F(ProductionIndexTest, OpensWithTheTable) {
  MakeLinkedTable(0x58);
  TDbfFile table(Path("t.dbf"));
  table.SetMode(opOpenExclusive);
  table.OpenFile();
  ASSERT_NE(table.ProductionIndex(), nullptr);
  ASSERT_EQ(table.IndexNames().size(), 1u);
  EXPECT_EQ(table.IndexNames()[0].first, "BYNAME");
  EXPECT_EQ(table.IndexFiles().size(), 1u);
  table.CloseFile();
  EXPECT_EQ(table.ProductionIndex(), nullptr);
}

TEST_F(ProductionIndexTest, AnIndexWhoseLocaleCannotBeUsedIsDropped) {
  MakeLinkedTable(0x57);
  TDbfFile table(Path("t.dbf"));
  table.SetMode(opOpenExclusive);
  table.OpenFile();
  EXPECT_TRUE(table.IsOpen());
  EXPECT_EQ(table.ProductionIndex(), nullptr);
  EXPECT_TRUE(table.IndexNames().empty());

  TDbfFile handled(Path("t.dbf"));
  handled.SetMode(opReadOnly);
  handled.SetOnLocaleError([](TLocaleError&, TLocaleSolution& solution) { solution = lsNoEdit; });
  handled.OpenFile();
  ASSERT_NE(handled.ProductionIndex(), nullptr);
  EXPECT_TRUE(handled.ProductionIndex()->ForceReadOnly());
}

TEST_F(ProductionIndexTest, ADamagedIndexIsRefusedAndTheTableOpensWithoutIt) {
  MakeLinkedTable(0);
  std::string mdx = ReadAll(Path("t.mdx"));
  PutLE16(mdx.data() + 28, 60);
  WriteAll(Path("t.mdx"), mdx);
  // The index file is refused (IndexCorruptTest shows its error); the table
  // opens without it and leaves it as it was.
  TDbfFile table(Path("t.dbf"));
  table.SetMode(opOpenExclusive);
  table.OpenFile();
  EXPECT_TRUE(table.IsOpen());
  EXPECT_EQ(table.ProductionIndex(), nullptr);
  table.CloseFile();
  EXPECT_EQ(ReadAll(Path("t.mdx")), mdx);
}

}  // namespace
}  // namespace orisonary::dbftest
