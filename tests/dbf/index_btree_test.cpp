// The B-tree against a model: random inserts, deletes and key updates on MDX
// and NDX files, each batch followed by a walk of the file's bytes.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "IndexTestUtil.h"
#include "dbf/DbfIndexCursor.h"

namespace orisonary::dbftest {
namespace {

struct KindCase {
  const char* file;
  TIndexOptions options = 0;
};

// Each test runs once per file name, and the extension selects the MDX or NDX format.
class IndexModelTest : public IndexTest, public ::testing::WithParamInterface<const char*> {};

using Model = std::multimap<std::string, uint32_t>;

// Removes exactly one entry with this key and record number, leaving entries with the same key but
// other records. It fails the test if there is none.
void ModelErase(Model& model, const std::string& key, uint32_t recNo) {
  auto range = model.equal_range(key);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == recNo) {
      model.erase(it);
      return;
    }
  FAIL() << "model lacks " << key << " / " << recNo;
}

// Compares entry by entry, key and record number, in the model's iteration order.
void ExpectSameAsModel(const std::vector<WalkEntry>& walked, const Model& model) {
  ASSERT_EQ(walked.size(), model.size());
  size_t i = 0;
  for (const auto& [key, recNo] : model) {
    EXPECT_EQ(walked[i].key, key) << "entry " << i;
    EXPECT_EQ(walked[i].recNo, recNo) << "entry " << i;
    ++i;
  }
}

TEST_P(IndexModelTest, RandomEditsMatchAMultimap) {
  MakeTable();
  index_ = OpenIndex(GetParam(), opCreateExclusive);
  index_->CreateIndex("NAME", "BYNAME", {});
  // A fixed seed makes every run make the same edits.
  std::mt19937 random(20261214);
  Model model;
  std::map<uint32_t, std::string> names;  // live records
  uint32_t nextRecNo = 1;
  // With only 400 names, keys repeat often, which exercises duplicate handling.
  auto randomName = [&] { return "K" + std::to_string(random() % 400); };
  for (int batch = 0; batch < 25; ++batch) {
    for (int op = 0; op < 200; ++op) {
      // The dice give six inserts, two deletes and two updates in ten. An insert is forced while
      // no record is live, so a delete or update always has a target.
      const unsigned dice = random() % 10;
      if (dice < 6 || names.empty()) {
        std::string name = randomName();
        index_->Insert(static_cast<int32_t>(nextRecNo), Bytes(Record(name, 0)));
        model.emplace(PaddedKey(name), nextRecNo);
        names[nextRecNo++] = name;
      } else {
        auto it = names.begin();
        std::advance(it, static_cast<long>(random() % names.size()));
        if (dice < 8) {
          index_->Delete(static_cast<int32_t>(it->first), Bytes(Record(it->second, 0)));
          ModelErase(model, PaddedKey(it->second), it->first);
          names.erase(it);
        } else {
          std::string name = randomName();
          index_->Update(static_cast<int32_t>(it->first), Bytes(Record(it->second, 0)), Bytes(Record(name, 0)));
          // An update to the same name leaves the model as it was.
          if (name != it->second) {
            ModelErase(model, PaddedKey(it->second), it->first);
            model.emplace(PaddedKey(name), it->first);
          }
          it->second = name;
        }
      }
    }
    ExpectSameAsModel(WalkFile(*index_, Path(GetParam())), model);
    // Stops at the first batch that differs, so one fault does not repeat in later batches.
    if (HasFailure()) return;
  }
  // Reopened, the file walks the same through the cursor.
  index_->CloseFile();
  index_ = OpenIndex(GetParam(), opOpenExclusive);
  index_->SetIndexName("BYNAME");
  TIndexCursor cursor(index_.get());
  cursor.First();
  auto expected = model.begin();
  while (cursor.Next()) {
    ASSERT_NE(expected, model.end());
    EXPECT_EQ(cursor.CurrentRecord(), static_cast<int32_t>(expected->second));
    ++expected;
  }
  EXPECT_EQ(expected, model.end());
}

TEST_P(IndexModelTest, SequentialInsertsThenDeleteEverything) {
  MakeTable();
  index_ = OpenIndex(GetParam(), opCreateExclusive);
  index_->CreateIndex("NAME", "BYNAME", {});
  Model model;
  for (uint32_t r = 1; r <= 3000; ++r) {
    char name[16];
    // 3001 is prime and 7919 is not a multiple of it, so r from 1 to 3000 gives 3000 distinct,
    // scattered names. For example, r = 1 gives 7919 % 3001 = 1917, which is "N001917".
    std::snprintf(name, sizeof name, "N%06u", (r * 7919) % 3001);
    index_->Insert(static_cast<int32_t>(r), Bytes(Record(name, 0)));
    model.emplace(PaddedKey(name), r);
  }
  ExpectSameAsModel(WalkFile(*index_, Path(GetParam())), model);
  for (uint32_t r = 1; r <= 3000; ++r) {
    char name[16];
    std::snprintf(name, sizeof name, "N%06u", (r * 7919) % 3001);
    index_->Delete(static_cast<int32_t>(r), Bytes(Record(name, 0)));
    ModelErase(model, PaddedKey(name), r);
    // The file is walked every 500 deletes, not after each one, to keep the run short.
    if (r % 500 == 0) ExpectSameAsModel(WalkFile(*index_, Path(GetParam())), model);
  }
  EXPECT_TRUE(WalkFile(*index_, Path(GetParam())).empty());
  // An emptied tree takes keys again.
  index_->Insert(1, Bytes(Record("AGAIN", 0)));
  model.emplace(PaddedKey("AGAIN"), 1);
  ExpectSameAsModel(WalkFile(*index_, Path(GetParam())), model);
}

INSTANTIATE_TEST_SUITE_P(Kinds, IndexModelTest, ::testing::Values("t.mdx", "t.ndx"));

}  // namespace
}  // namespace orisonary::dbftest
