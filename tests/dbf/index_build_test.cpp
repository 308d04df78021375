// Building a tag over a table that already holds records: the tag built from
// the sorted keys in one pass against the same tag filled one record at a
// time. Both trees are walked from their bytes (which checks the tree's
// invariants); they must hold the same entries in the same order, every entry
// must be found again, and later inserts and deletes must keep them equal.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "IndexTestUtil.h"

namespace orisonary::dbftest {
namespace {

enum class Keys { Ascending, Descending, Random, AllEqual };

struct BuildCase {
  const char* kind;  // file extension: ".mdx" or ".ndx"
  const char* expression;
  TIndexOptions options;
  Keys keys;
  int records;
};

std::string Describe(const BuildCase& c) {
  static const char* const kKeys[] = {"ascending", "descending", "random", "all equal"};
  return std::string(c.kind) + " " + c.expression + " options " + std::to_string(c.options) + " " +
         kKeys[static_cast<int>(c.keys)] + " " + std::to_string(c.records);
}

std::vector<std::string> MakeRecords(Keys keys, int count, std::mt19937& random) {
  std::vector<std::string> records;
  for (int i = 1; i <= count; ++i) {
    int n = i;
    if (keys == Keys::Descending) n = count - i;
    if (keys == Keys::Random) n = static_cast<int>(random() % 700) - 350;  // many duplicates
    if (keys == Keys::AllEqual) n = 7;
    char name[24];
    std::snprintf(name, sizeof name, "K%07d", n + 1000000);
    records.push_back(Record(name, n));
  }
  return records;
}

class IndexBuildTest : public IndexTest {
 protected:
  std::unique_ptr<TIndexFile> NewTag(const std::string& name, const BuildCase& c) {
    auto index = OpenIndex(name, opCreateExclusive);
    index->CreateIndex(c.expression, "TAG", c.options);
    return index;
  }

  // The entries of both tags agree, and each of Built's is found in Built.
  void ExpectSameTags(TIndexFile& oneByOne, TIndexFile& built, const std::string& builtPath,
                      const std::string& oneByOnePath, int tag = 0) {
    const std::vector<WalkEntry> expected = WalkFile(oneByOne, oneByOnePath, tag);
    const std::vector<WalkEntry> walked = WalkFile(built, builtPath, tag);
    ASSERT_EQ(walked.size(), expected.size());
    for (size_t i = 0; i < walked.size(); ++i) {
      ASSERT_EQ(walked[i].key, expected[i].key) << "entry " << i;
      ASSERT_EQ(walked[i].recNo, expected[i].recNo) << "entry " << i;
    }
    for (const WalkEntry& entry : walked) {
      built.SetSearchKey(Bytes(entry.key), static_cast<int32_t>(entry.recNo));
      ASSERT_EQ(built.FindKeyFor(static_cast<int32_t>(entry.recNo), false), 0) << entry.recNo;
      ASSERT_EQ(built.Leaf()->RecordNumber(), entry.recNo);
    }
  }
};

TEST_F(IndexBuildTest, ABuiltTagHoldsWhatRecordByRecordInsertsGive) {
  const BuildCase cases[] = {
      {".mdx", "NAME", 0, Keys::Ascending, 5000},
      {".mdx", "QTY", 0, Keys::Ascending, 5000},
      {".mdx", "QTY", 0, Keys::Random, 3000},
      {".mdx", "NAME", 0, Keys::Descending, 2000},
      {".mdx", "NAME", ixDescending, Keys::Random, 2000},
      {".mdx", "NAME", ixUnique, Keys::Random, 3000},
      {".mdx", "NAME", 0, Keys::AllEqual, 1000},
      {".mdx", "NAME", 0, Keys::Ascending, 0},
      {".mdx", "NAME", 0, Keys::Ascending, 1},
      {".mdx", "NAME", 0, Keys::Ascending, 42},  // one full leaf of 20-byte keys
      {".mdx", "NAME", 0, Keys::Ascending, 43},
      {".mdx", "QTY", 0, Keys::Random, 63 * 63 + 1},  // three levels of numeric keys
      {".ndx", "NAME", 0, Keys::Random, 3000},
      {".ndx", "QTY", 0, Keys::Ascending, 3000},
      {".ndx", "QTY", ixUnique, Keys::Random, 2000},
      {".ndx", "NAME", 0, Keys::AllEqual, 500},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(Describe(c));
    std::filesystem::remove_all(Path(""));
    std::filesystem::create_directories(Path(""));
    MakeTable();
    std::mt19937 random(static_cast<unsigned>(c.records) + c.options);
    const std::vector<std::string> records = MakeRecords(c.keys, c.records, random);
    WriteRecords(records);

    const std::string onePath = Path(std::string("one") + c.kind), builtPath = Path(std::string("built") + c.kind);
    auto oneByOne = NewTag(std::string("one") + c.kind, c);
    for (size_t i = 0; i < records.size(); ++i) oneByOne->Insert(static_cast<int32_t>(i + 1), Bytes(records[i]));
    auto built = NewTag(std::string("built") + c.kind, c);
    table_->RegenerateIndex(built.get(), std::string(c.kind) == ".mdx" ? "TAG" : "");
    ExpectSameTags(*oneByOne, *built, builtPath, onePath);
    if (HasFatalFailure()) return;
    if (c.records >= 1000) {
      // Built from sorted keys, its nodes are full: fewer of them (the
      // lengths written, without the room reserved past them).
      EXPECT_LT(built->FileLength(), oneByOne->FileLength());
    }

    // Later upkeep goes on from either tree alike: new records, then some
    // of the records deleted.
    std::vector<std::string> more = MakeRecords(Keys::Random, 600, random);
    for (size_t i = 0; i < more.size(); ++i) {
      const auto recNo = static_cast<int32_t>(records.size() + i + 1);
      table_->WriteRecord(recNo, more[i].data());
      oneByOne->Insert(recNo, Bytes(more[i]));
      built->Insert(recNo, Bytes(more[i]));
    }
    for (size_t i = 0; i < records.size(); i += 3) {
      oneByOne->Delete(static_cast<int32_t>(i + 1), Bytes(records[i]));
      built->Delete(static_cast<int32_t>(i + 1), Bytes(records[i]));
    }
    ExpectSameTags(*oneByOne, *built, builtPath, onePath);
    if (HasFatalFailure()) return;

    // Opened again from its file, the built tag walks the same.
    built.reset();
    auto reopened = OpenIndex(std::string("built") + c.kind, opOpenExclusive);
    reopened->SetIndexName("TAG");
    ExpectSameTags(*oneByOne, *reopened, builtPath, onePath);
    if (HasFatalFailure()) return;
    reopened.reset();
    oneByOne.reset();
    table_.reset();
  }
}

// A second tag built in a file that already holds one takes nodes after the
// first tag's and leaves the first as it was; appends then reach both.
TEST_F(IndexBuildTest, ASecondTagIsBuiltBesideTheFirst) {
  MakeTable();
  std::mt19937 random(11);
  const std::vector<std::string> records = MakeRecords(Keys::Random, 2500, random);
  WriteRecords(records);
  const BuildCase byName{".mdx", "NAME", 0, Keys::Random, 2500}, byQty{".mdx", "QTY", ixDescending, Keys::Random, 2500};
  auto built = OpenIndex("built.mdx", opCreateExclusive);
  built->CreateIndex(byName.expression, "BYNAME", byName.options);
  table_->RegenerateIndex(built.get(), "BYNAME");
  built->CreateIndex(byQty.expression, "BYQTY", byQty.options);
  table_->RegenerateIndex(built.get(), "BYQTY");

  auto oneByOne = OpenIndex("one.mdx", opCreateExclusive);
  oneByOne->CreateIndex(byName.expression, "BYNAME", byName.options);
  oneByOne->CreateIndex(byQty.expression, "BYQTY", byQty.options);
  ASSERT_EQ(oneByOne->UpdateMode(), umAll);
  ASSERT_EQ(built->UpdateMode(), umAll);
  for (size_t i = 0; i < records.size(); ++i) oneByOne->Insert(static_cast<int32_t>(i + 1), Bytes(records[i]));
  const std::vector<std::string> more = MakeRecords(Keys::Random, 300, random);
  for (size_t i = 0; i < more.size(); ++i) {
    const auto recNo = static_cast<int32_t>(records.size() + i + 1);
    table_->WriteRecord(recNo, more[i].data());
    oneByOne->Insert(recNo, Bytes(more[i]));
    built->Insert(recNo, Bytes(more[i]));
  }
  for (int tag = 0; tag < 2; ++tag) {
    SCOPED_TRACE(tag);
    ExpectSameTags(*oneByOne, *built, Path("built.mdx"), Path("one.mdx"), tag);
  }
}

// A primary tag refuses a duplicate part way through; it is filled one record
// at a time, so the failure and what the tag holds after it stay the same.
TEST_F(IndexBuildTest, APrimaryTagWithADuplicateFailsAtTheSameRecordEitherWay) {
  MakeTable();
  const std::vector<std::string> records = {Record("A", 1), Record("B", 2), Record("A", 3), Record("C", 4)};
  WriteRecords(records);
  auto oneByOne = OpenIndex("one.mdx", opCreateExclusive);
  oneByOne->CreateIndex("NAME", "TAG", ixPrimary);
  std::string expected;
  try {
    for (size_t i = 0; i < records.size(); ++i) oneByOne->Insert(static_cast<int32_t>(i + 1), Bytes(records[i]));
  } catch (const EDbfError& e) {
    expected = e.what();
  }
  ASSERT_FALSE(expected.empty());
  auto built = OpenIndex("built.mdx", opCreateExclusive);
  built->CreateIndex("NAME", "TAG", ixPrimary);
  try {
    table_->RegenerateIndex(built.get(), "TAG");
    ADD_FAILURE() << "no key violation";
  } catch (const EDbfError& e) {
    EXPECT_EQ(std::string(e.what()), expected);
  }
  ExpectSameTags(*oneByOne, *built, Path("built.mdx"), Path("one.mdx"));
}

}  // namespace
}  // namespace orisonary::dbftest
