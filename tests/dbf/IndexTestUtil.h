// Shared helpers of the index tests: a table with a text and a number field,
// record buffers for it, and a walk over an index file's bytes that checks
// the B-tree's invariants independently of the engine's page objects.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DbfTestUtil.h"
#include "dbf/DbfFile.h"
#include "dbf/DbfIndexFile.h"
#include "platform/ByteOrder.h"

namespace orisonary::dbftest {

constexpr int kNameSize = 20;
constexpr int kQtySize = 10;

// A record of the test table: NAME C(20), QTY N(10).
inline std::string Record(const std::string& name, long long qty) {
  std::string r = " " + name.substr(0, kNameSize);
  r.resize(1 + kNameSize, ' ');
  std::string number = std::to_string(qty);
  r += std::string(static_cast<size_t>(kQtySize) - number.size(), ' ') + number;
  return r;
}

inline const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

inline std::string PaddedKey(const std::string& name) {
  std::string k = name.substr(0, kNameSize);
  k.resize(kNameSize, ' ');
  return k;
}

class IndexTest : public ScratchDir {
 protected:
  void TearDown() override {
    index_.reset();
    table_.reset();
    ScratchDir::TearDown();
  }

  // Creates and opens t.dbf exclusively (dBase III: no language driver).
  void MakeTable(TTableVersion level = tvDBase3) {
    TDbfFieldDefs defs;
    defs.SetTableVersion(level);
    defs.AddFieldDef("NAME", 'C', kNameSize);
    defs.AddFieldDef("QTY", 'N', kQtySize, 0);
    {
      TDbfFile file(Path("t.dbf"));
      file.SetMode(opCreateExclusive);
      file.SetTableVersion(level);
      file.OpenFile();
      file.FinishCreate(defs, ".dbt", 512);
      file.CloseFile();
    }
    table_ = std::make_unique<TDbfFile>(Path("t.dbf"));
    table_->SetMode(opOpenExclusive);
    table_->OpenFile();
  }

  // Writes records 1..n to the table (the cursor's GotoRecord reads them).
  void WriteRecords(const std::vector<std::string>& records) {
    for (size_t i = 0; i < records.size(); ++i) table_->WriteRecord(static_cast<int32_t>(i + 1), records[i].data());
  }

  std::unique_ptr<TIndexFile> OpenIndex(const std::string& name, TPagedFileMode mode) {
    auto index = std::make_unique<TIndexFile>(Path(name), table_.get());
    index->SetMode(mode);
    index->OpenFile();
    return index;
  }

  std::unique_ptr<TDbfFile> table_;
  std::unique_ptr<TIndexFile> index_;
};

// One leaf entry in tree order.
struct WalkEntry {
  std::string key;
  uint32_t recNo;
};

// Walks the selected tag of an index file from its bytes on disk (after a
// Flush) and checks: counts within the node's capacity, each inner key equal
// to the highest key beneath it, keys in order, every leaf at one depth, no
// node visited twice. Returns the leaf entries in order.
class TreeWalker {
 public:
  TreeWalker(const std::string& bytes, TIndexKind kind, const uint8_t* indexHeader, const TKeyComparer& comparer)
      : bytes_(bytes), layout_(IndexLayout(kind)), comparer_(comparer) {
    keyLength_ = GetLE16(indexHeader + 12);
    keysPerNode_ = GetLE16(indexHeader + 14);
    entryLength_ = GetLE16(indexHeader + 18);
    root_ = GetLE32(indexHeader);
  }

  std::vector<WalkEntry> Walk() {
    std::vector<WalkEntry> out;
    leafDepth_ = -1;
    Node(root_, 0, out);
    for (size_t i = 1; i < out.size(); ++i)
      EXPECT_LE(comparer_.Compare(Bytes(out[i - 1].key), Bytes(out[i].key)), 0) << "order at " << i;
    return out;
  }

 private:
  const uint8_t* NodeBytes(uint32_t unit) {
    size_t at = static_cast<size_t>(unit) * kIndexPageUnit;
    EXPECT_LE(at + layout_.NodeSize, bytes_.size()) << "node " << unit << " outside the file";
    if (at + layout_.NodeSize > bytes_.size()) return nullptr;
    return reinterpret_cast<const uint8_t*>(bytes_.data()) + at;
  }
  const uint8_t* Entry(const uint8_t* node, int n) const { return node + layout_.NodeHeader + n * entryLength_; }

  bool Inner(const uint8_t* node, int count) const {
    if (layout_.Kind == ikMdx) return count < keysPerNode_ && GetLE32(Entry(node, count)) != 0;
    return GetLE32(Entry(node, 0)) != 0;
  }

  // Returns the highest key beneath the node.
  std::string Node(uint32_t unit, int depth, std::vector<WalkEntry>& out) {
    EXPECT_TRUE(seen_.insert(unit).second) << "node " << unit << " reached twice";
    const uint8_t* node = NodeBytes(unit);
    if (node == nullptr || depth > 40) return {};
    const int count = static_cast<int>(GetLE32(node));
    const int header = layout_.EntryHeader;
    if (!Inner(node, count)) {
      EXPECT_LE(count, keysPerNode_);
      if (leafDepth_ < 0) leafDepth_ = depth;
      EXPECT_EQ(depth, leafDepth_) << "leaves at different depths";
      if (count < keysPerNode_ && layout_.Kind == ikMdx) {
        EXPECT_EQ(GetLE32(Entry(node, count)), 0u);
      }
      for (int i = 0; i < count; ++i) {
        const uint8_t* e = Entry(node, i);
        out.push_back({std::string(reinterpret_cast<const char*>(e + header), static_cast<size_t>(keyLength_)),
                       layout_.Kind == ikMdx ? GetLE32(e) : GetLE32(e + 4)});
      }
      return count > 0 ? out.back().key : std::string();
    }
    EXPECT_LE(count, keysPerNode_ - 1);
    std::string highest;
    for (int i = 0; i <= count; ++i) {
      const uint8_t* e = Entry(node, i);
      std::string below = Node(GetLE32(e), depth + 1, out);
      if (i < count) {
        std::string key(reinterpret_cast<const char*>(e + header), static_cast<size_t>(keyLength_));
        EXPECT_EQ(key, below) << "inner key of node " << unit << " entry " << i;
      }
      highest = below;
    }
    return highest;
  }

  const std::string& bytes_;
  const TIndexLayout& layout_;
  TKeyComparer comparer_;
  int keyLength_ = 0, keysPerNode_ = 0, entryLength_ = 0;
  uint32_t root_ = 0;
  int leafDepth_ = -1;
  std::set<uint32_t> seen_;
};

}  // namespace orisonary::dbftest

namespace orisonary::dbftest {

// The index header of tag Tag in an index file's bytes.
inline const uint8_t* TagHeaderBytes(const std::string& bytes, TIndexKind kind, int tag = 0) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  if (kind == ikNdx) return b;
  return b + static_cast<size_t>(GetLE32(b + 544 + 32 * tag)) * kIndexPageUnit;
}

// Selects Tag and walks it.
inline std::vector<WalkEntry> WalkFile(TIndexFile& index, const std::string& path, int tag = 0) {
  if (index.SelectedIndex() != tag) index.SelectIndex(tag);
  index.Flush();
  std::string bytes = ReadAll(path);
  TreeWalker walker(bytes, index.Kind(), TagHeaderBytes(bytes, index.Kind(), tag), index.Comparer());
  return walker.Walk();
}

}  // namespace orisonary::dbftest
