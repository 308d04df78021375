// A writer that ends in the middle of the index writes of an append that
// splits nodes, after each number of those writes in turn: the entries the
// split moves are never lost. A read-only opener meets no error, finds every
// posted key on its record and never the unfinished one; the next writable
// open makes the index whole (every tag walk equals the table, each record
// once, and the tree passes an independent walk of its bytes); later appends
// and seeks are right. Three splits: a full root leaf (the tree grows a
// level), a full leaf below a root with room, and a full leaf below a full
// root (a new root over two splits); in MDX and NDX files, by an exclusive
// and by a shared writer.
//
// The writes are counted where the engine makes every one of them, at
// pwrite (see WriteStop.h): an armed child ends (as a killed process does,
// closing nothing) at the first write to the index file past the number
// allowed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DbfTestUtil.h"
#include "IndexTestUtil.h"
#include "WriteStop.h"
#include "dbf/DbfFile.h"
#include "dbf/DbfIndexDefs.h"
#include "dbf/DbfIndexFile.h"
#include "dbf/DbfTable.h"
#include "platform/Fields.h"

namespace orisonary::dbftest {
namespace {

constexpr int kFinished = 0;

constexpr int kKeyLength = 10;

// Names in key order of their numbers, with room for 99 between two of the
// ascending appends (100, 200, ...).
std::string Name(int value) {
  char name[16];
  std::snprintf(name, sizeof name, "k%07d", value);
  return name;
}

enum class Split { RootLeaf, Leaf, RootAndLeaf };

struct SplitCase {
  const char* name;
  bool mdx;
  bool exclusive;
  Split split;
};

class SplitFlushEndTest : public ScratchDir, public ::testing::WithParamInterface<SplitCase> {
 protected:
  // The append that splits: a key in the first leaf, past the 101, 102, ...
  // that fill it, before 200.
  static constexpr int kVictim = 199;

  std::string IndexFileName() const { return GetParam().mdx ? "t.mdx" : "t.ndx"; }
  std::string IndexName() const { return GetParam().mdx ? "BYNAME" : "t.ndx"; }

  void Open(TDbfTable& table, bool exclusive, bool readOnly = false) {
    table.SetFilePath(dir_.string());
    table.SetTableName("t.dbf");
    if (!GetParam().mdx) {
      TDbfIndexDef& def = table.Indexes().Add();
      def.IndexFile = "t.ndx";
      def.SortField = "NAME";
    }
    table.Exclusive = exclusive;
    table.ReadOnly = readOnly;
    table.Open();
  }

  static TIndexFile& Index(TDbfTable& table) { return *table.DbfFile()->IndexFiles().front(); }

  static void Append(TDbfTable& table, int value) {
    table.Append();
    table.FieldByName("NAME")->SetAsString(Name(value));
    table.Post();
  }

  // The leaf a key goes to is full.
  static bool LeafFullFor(TIndexFile& index, int value) {
    std::string key = Name(value);
    key.resize(kKeyLength, ' ');
    index.SetSearchKey(Bytes(key), -3);
    index.FindKeyFor(-3, false);
    return index.Leaf()->EntryCount() == index.KeysPerNode();
  }
  static bool RootFull(TIndexFile& index) {
    TIndexPage* root = index.Root();
    return root->EntryCount() == index.KeysPerNode() - (root->Inner() ? 1 : 0);
  }

  // Builds the table so that appending Victim splits as the case says, and
  // returns the names posted, by record number from 1.
  std::vector<std::string> Build() {
    {
      TDbfTable table;
      table.SetFilePath(dir_.string());
      table.SetTableName("t.dbf");
      table.TableLevel = 4;
      table.FieldDefs().Add("NAME", ftString, kKeyLength);
      TDbfIndexDef& def = table.Indexes().Add();
      def.IndexFile = GetParam().mdx ? "BYNAME" : "t.ndx";
      def.SortField = "NAME";
      table.CreateTable();
    }
    TDbfTable table;
    Open(table, true);
    TIndexFile& index = Index(table);
    std::vector<std::string> names;
    int next = 100;
    auto append = [&](int value) {
      Append(table, value);
      names.push_back(Name(value));
    };
    auto ascendUntil = [&](const auto& done) {
      while (!done()) {
        ASSERT_LT(names.size(), 5000u);
        append(next);
        next += 100;
      }
    };
    // Fills the first leaf (100, 200, ... at first) with 101, 102, ...
    auto fillFirstLeaf = [&] {
      for (int value = 101; !LeafFullFor(index, kVictim); ++value) {
        ASSERT_LT(value, kVictim);
        append(value);
      }
    };
    auto depth = [&] {
      int levels = 0;
      for (TIndexPage* page = index.Root(); page != nullptr; page = page->LowerPage()) ++levels;
      return levels;
    };
    switch (GetParam().split) {
      case Split::RootLeaf:
        ascendUntil([&] { return RootFull(index); });
        break;
      case Split::Leaf:
        ascendUntil([&] { return depth() == 2 && index.Root()->EntryCount() >= 2; });
        fillFirstLeaf();
        break;
      case Split::RootAndLeaf:
        ascendUntil([&] { return depth() == 2 && index.Root()->EntryCount() >= 2; });
        fillFirstLeaf();
        ascendUntil([&] { return RootFull(index); });
        break;
    }
    EXPECT_TRUE(LeafFullFor(index, kVictim));
    EXPECT_EQ(RootFull(index), GetParam().split != Split::Leaf);
    table.Close();
    return names;
  }

  // The names of the records the tag walks, in its order.
  std::vector<std::string> Walk(TDbfTable& table) {
    table.SetIndexName(IndexName());
    std::vector<std::string> walked;
    for (table.First(); !table.Eof(); table.Next()) walked.push_back(table.FieldByName("NAME")->AsString());
    table.SetIndexName("");
    return walked;
  }

  // Found through the tag, on a record that holds it.
  bool Seek(TDbfTable& table, const std::string& name) {
    table.SetIndexName(IndexName());
    const bool found = table.SearchKeyValue(Variant(name), stEqual);
    const bool holds = found && table.FieldByName("NAME")->AsString() == name;
    table.SetIndexName("");
    EXPECT_EQ(found, holds) << "the search for " << name << " stands on another record";
    return holds;
  }

  // Every posted name found on its record; the walk shows the records (each
  // with a name of its own) in key order, every one at least once (Once:
  // exactly once).
  void ExpectIndexTrue(TDbfTable& table, const std::vector<std::string>& names, bool once) {
    ASSERT_EQ(table.DbfFile()->GetRecordCount(), static_cast<int32_t>(names.size()));
    const std::vector<std::string> walked = Walk(table);
    EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
    std::map<std::string, int> times;
    for (const std::string& name : walked) ++times[name];
    for (const std::string& name : names) {
      EXPECT_GE(times[name], 1) << name << " is not in the walk";
      if (once) {
        EXPECT_LE(times[name], 1) << name << " walked twice";
      }
    }
    EXPECT_EQ(times.size(), names.size()) << "the walk shows a record the table does not hold";
    for (const std::string& name : names) EXPECT_TRUE(Seek(table, name)) << name;
  }

  // The tree's bytes pass the tests' own walk and hold each record's key once.
  void ExpectTreeHolds(const std::vector<std::string>& names) {
    const std::string bytes = ReadAll(Path(IndexFileName()));
    const TIndexKind kind = GetParam().mdx ? ikMdx : ikNdx;
    const TKeyComparer binary(kcBinary, kKeyLength, false, kBinaryLocale);
    std::map<uint32_t, std::string> entries;
    for (const WalkEntry& e : TreeWalker(bytes, kind, TagHeaderBytes(bytes, kind), binary).Walk())
      EXPECT_TRUE(entries.emplace(e.recNo, e.key.substr(0, e.key.find(' '))).second) << "record " << e.recNo << " twice";
    std::map<uint32_t, std::string> expected;
    for (size_t i = 0; i < names.size(); ++i) expected[static_cast<uint32_t>(i + 1)] = names[i];
    EXPECT_EQ(entries, expected);
  }
};

TEST_P(SplitFlushEndTest, NoEntryIsLostAndTheNextWritableOpenMakesTheIndexWhole) {
  const SplitCase& c = GetParam();
  const std::vector<std::string> posted = Build();
  if (HasFatalFailure()) return;
  const std::string dbf = ReadAll(Path("t.dbf")), index = ReadAll(Path(IndexFileName()));

  for (int allowed = 0;; ++allowed) {
    SCOPED_TRACE("the writer ends after " + std::to_string(allowed) + " writes of the index");
    WriteAll(Path("t.dbf"), dbf);
    WriteAll(Path(IndexFileName()), index);
    const int code = InChildWithoutClosing([&] {
      TDbfTable table;
      Open(table, c.exclusive);
      StopAtWrite({Path(IndexFileName())}, allowed);
      Append(table, kVictim);
      ::_exit(kFinished);
    });
    ASSERT_TRUE(code == kStoppedAtWrite || code == kFinished) << code;
    std::vector<std::string> names = posted;
    if (code == kFinished) names.push_back(Name(kVictim));
    {
      TDbfTable reader;
      Open(reader, false, true);
      SCOPED_TRACE("read-only");
      ExpectIndexTrue(reader, names, false);
      if (code == kStoppedAtWrite) {
        EXPECT_FALSE(Seek(reader, Name(kVictim)));
      }
    }
    {
      TDbfTable writer;
      Open(writer, c.exclusive);
      {
        SCOPED_TRACE("reopened");
        ExpectIndexTrue(writer, names, true);
      }
      // Later appends go where the unfinished one split: before, at and
      // after its place.
      for (int value : {150, kVictim - 1, kVictim, 201}) {
        if (value == kVictim && code == kFinished) continue;
        Append(writer, value);
        names.push_back(Name(value));
      }
      SCOPED_TRACE("appended to");
      ExpectIndexTrue(writer, names, true);
      writer.Close();
    }
    ExpectTreeHolds(names);
    if (HasFailure() || code == kFinished) return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Splits, SplitFlushEndTest,
    ::testing::Values(SplitCase{"MdxRootLeafExclusive", true, true, Split::RootLeaf},
                      SplitCase{"MdxRootLeafShared", true, false, Split::RootLeaf},
                      SplitCase{"MdxLeafExclusive", true, true, Split::Leaf},
                      SplitCase{"MdxLeafShared", true, false, Split::Leaf},
                      SplitCase{"MdxRootAndLeafExclusive", true, true, Split::RootAndLeaf},
                      SplitCase{"MdxRootAndLeafShared", true, false, Split::RootAndLeaf},
                      SplitCase{"NdxRootLeafExclusive", false, true, Split::RootLeaf},
                      SplitCase{"NdxRootLeafShared", false, false, Split::RootLeaf},
                      SplitCase{"NdxLeafExclusive", false, true, Split::Leaf},
                      SplitCase{"NdxLeafShared", false, false, Split::Leaf},
                      SplitCase{"NdxRootAndLeafExclusive", false, true, Split::RootAndLeaf},
                      SplitCase{"NdxRootAndLeafShared", false, false, Split::RootAndLeaf}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orisonary::dbftest
