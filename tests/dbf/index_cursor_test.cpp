// The index cursor: walking in key order, searching with the three modes,
// estimated positions, bookmarks and key ranges.
#include <gtest/gtest.h>

#include <climits>

#include "IndexTestUtil.h"
#include "dbf/DbfIndexCursor.h"

namespace orisonary::dbftest {
namespace {

// Fixture whose Fill writes one record per name, numbered from 1 in list order, builds a single
// BYNAME tag on NAME from them, and opens a cursor on that tag.
class IndexCursorTest : public IndexTest {
 protected:
  // Records 1..n with the given names, indexed on NAME.
  void Fill(const std::vector<std::string>& names, const char* file = "t.mdx") {
    MakeTable();
    std::vector<std::string> records;
    for (size_t i = 0; i < names.size(); ++i) records.push_back(Record(names[i], static_cast<long long>(i)));
    WriteRecords(records);
    index_ = OpenIndex(file, opCreateExclusive);
    index_->CreateIndex("NAME", "BYNAME", {});
    // Insert takes record numbers from 1, so names[i] belongs to record i + 1.
    for (size_t i = 0; i < records.size(); ++i) index_->Insert(static_cast<int32_t>(i + 1), Bytes(records[i]));
    cursor_ = std::make_unique<TIndexCursor>(index_.get());
  }
  bool Search(const std::string& name, int mode) {
    // Both output buffers passed to KeyFromValue are the same array, which is enough for the text
    // values these tests search for.
    uint8_t buffer[kMaxKeyLength + 1];
    return cursor_->Search(cursor_->KeyFromValue(Variant(name), buffer, buffer), mode);
  }
  // After First, the first Next yields the first key, so this collects every record number in key
  // order.
  std::vector<int32_t> WalkForward() {
    std::vector<int32_t> out;
    cursor_->First();
    while (cursor_->Next()) out.push_back(cursor_->CurrentRecord());
    return out;
  }
  // The cursor holds a raw pointer to index_, so it is released before the base teardown can close
  // the index.
  void TearDown() override {
    cursor_.reset();
    IndexTest::TearDown();
  }
  std::unique_ptr<TIndexCursor> cursor_;
};

TEST_F(IndexCursorTest, WalksInKeyOrderBothWays) {
  Fill({"d", "b", "a", "c"});
  // Records 1 to 4 hold d, b, a and c, so key order a, b, c, d gives records 3, 2, 4, 1.
  EXPECT_EQ(WalkForward(), (std::vector<int32_t>{3, 2, 4, 1}));
  // Once Next runs past the last key, CurrentRecord is -1 and further Next calls keep failing.
  EXPECT_EQ(cursor_->CurrentRecord(), -1);
  EXPECT_FALSE(cursor_->Next());
  std::vector<int32_t> back;
  cursor_->Last();
  while (cursor_->Prev()) back.push_back(cursor_->CurrentRecord());
  EXPECT_EQ(back, (std::vector<int32_t>{1, 4, 2, 3}));
  EXPECT_EQ(cursor_->CurrentRecord(), -1);
}

// Mode 0 finds an equal key, mode 1 the first key not below, and mode 2 the first key above. A
// failed search leaves the cursor where it was.
TEST_F(IndexCursorTest, SearchModes) {
  Fill({"A", "B", "B", "B", "D", "E"});
  EXPECT_TRUE(Search("B", 0));
  // With three equal B keys, an exact search lands on the first of them, record 2.
  EXPECT_EQ(cursor_->CurrentRecord(), 2);
  EXPECT_FALSE(Search("C", 0));
  EXPECT_TRUE(Search("C", 1));
  EXPECT_EQ(cursor_->CurrentRecord(), 5);
  EXPECT_TRUE(Search("B", 2));  // past the three B records
  EXPECT_EQ(cursor_->CurrentRecord(), 5);
  EXPECT_TRUE(Search("A", 0));
  EXPECT_FALSE(Search("E", 2));  // nothing greater: the position is kept
  EXPECT_EQ(cursor_->CurrentRecord(), 1);
  EXPECT_FALSE(Search("Z", 1));
  EXPECT_EQ(cursor_->CurrentRecord(), 1);
  // Mode 7 is none of the three modes and finds nothing.
  EXPECT_FALSE(Search("A", 7));
}

// The 200 equal keys fill more than one node, so mode 2 has to step over node boundaries to reach
// C, record 201.
TEST_F(IndexCursorTest, SearchModeTwoAcrossNodes) {
  std::vector<std::string> names(200, "B");
  names.push_back("C");
  Fill(names, "t.ndx");
  EXPECT_TRUE(Search("B", 2));
  EXPECT_EQ(cursor_->CurrentRecord(), 201);
}

// Records c, a, b give key order a (2), b (3), c (1).
TEST_F(IndexCursorTest, EstimatedPositionsAndBookmarks) {
  Fill({"c", "a", "b"});
  cursor_->First();
  // Before the first key the estimate is 0, and after the last key it is INT32_MAX.
  EXPECT_EQ(cursor_->EstimatedRecNo(), 0);
  cursor_->Last();
  EXPECT_EQ(cursor_->EstimatedRecNo(), INT32_MAX);
  cursor_->GotoRecord(1);  // "c": third in order
  EXPECT_EQ(cursor_->CurrentRecord(), 1);
  EXPECT_EQ(cursor_->EstimatedRecNo(), 3);
  EXPECT_TRUE(cursor_->GotoBookmark(3));
  EXPECT_EQ(cursor_->Bookmark(), 3);
  // Bookmark 0 places the cursor before the first key, so the next Next yields record 2.
  EXPECT_TRUE(cursor_->GotoBookmark(0));
  EXPECT_EQ(cursor_->CurrentRecord(), -1);
  EXPECT_TRUE(cursor_->Next());
  EXPECT_EQ(cursor_->CurrentRecord(), 2);
  EXPECT_EQ(cursor_->EstimatedRecordCount(), 3);
}

// With 3000 keys in an NDX file the tree has several levels. The estimate must rise at every step,
// and jumping to an estimate must land back on that same estimate.
TEST_F(IndexCursorTest, EstimatesOnADeepTree) {
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) names.push_back("N" + std::to_string(100000 + i));
  Fill(names, "t.ndx");
  EXPECT_GE(cursor_->EstimatedRecordCount(), 3000);
  int64_t previous = 0;
  cursor_->First();
  while (cursor_->Next()) {
    const int64_t position = cursor_->EstimatedRecNo();
    EXPECT_GT(position, previous);
    previous = position;
  }
  cursor_->GotoRecord(1500);
  const int64_t middle = cursor_->EstimatedRecNo();
  cursor_->First();
  cursor_->GotoEstimatedRecNo(middle);
  EXPECT_EQ(cursor_->EstimatedRecNo(), middle);
}

TEST_F(IndexCursorTest, RangeLimitsTheWalk) {
  // The B keys belong to records 2, 4 and 6.
  Fill({"A", "B", "C", "B", "D", "B"});
  ASSERT_TRUE(Search("B", 1));
  cursor_->MarkRangeStart();
  // Mode 2 stops on C (record 3), and Prev steps back to the last B, record 6, which becomes the
  // range end.
  ASSERT_TRUE(Search("B", 2));
  cursor_->Prev();
  cursor_->MarkRangeEnd();
  EXPECT_EQ(WalkForward(), (std::vector<int32_t>{2, 4, 6}));
  cursor_->ClearRange();
  EXPECT_EQ(WalkForward().size(), 6u);
}

// A text value becomes a key padded to the key length, the same result that PadKey gives for a
// shorter raw key.
TEST_F(IndexCursorTest, KeysFromValues) {
  Fill({"x"});
  uint8_t text[kMaxKeyLength + 1], number[8];
  const uint8_t* key = cursor_->KeyFromValue(Variant("abc"), number, text);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(key)), PaddedKey("abc"));
  uint8_t padded[kMaxKeyLength + 1];
  key = cursor_->PadKey(reinterpret_cast<const uint8_t*>("ab"), padded);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(key)), PaddedKey("ab"));
}

// The QTY tag holds packed-decimal keys, so searches go through KeyFromValue with numeric
// Variants.
TEST_F(IndexCursorTest, NumericMdxTagsAreSearchedByValue) {
  MakeTable();
  WriteRecords({Record("a", 30), Record("b", -5), Record("c", 12)});
  index_ = OpenIndex("t.mdx", opCreateExclusive);
  index_->CreateIndex("QTY", "Q", {});
  index_->Insert(1, Bytes(Record("a", 30)));
  index_->Insert(2, Bytes(Record("b", -5)));
  index_->Insert(3, Bytes(Record("c", 12)));
  TIndexCursor cursor(index_.get());
  uint8_t text[kMaxKeyLength + 1], number[8];
  EXPECT_TRUE(cursor.Search(cursor.KeyFromValue(Variant(12), number, text), 0));
  EXPECT_EQ(cursor.CurrentRecord(), 3);
  // Mode 1 with 0 skips -5 and lands on 12, record 3.
  EXPECT_TRUE(cursor.Search(cursor.KeyFromValue(Variant(0), number, text), 1));
  EXPECT_EQ(cursor.CurrentRecord(), 3);
}

}  // namespace
}  // namespace orisonary::dbftest
