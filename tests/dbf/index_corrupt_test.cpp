// Damaged index files: every number read from the file is checked, and a
// bad file is refused with the engine's error, never read out of bounds.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "IndexTestUtil.h"
#include "dbf/DbfIndexCursor.h"

namespace orisonary::dbftest {
namespace {

// Each test makes a good index, damages a copy of its bytes, and checks that the engine refuses
// the copy with EDbfError.
class IndexCorruptTest : public IndexTest {
 protected:
  // A valid file of two levels: 100 names on one tag.
  std::string MakeValid(const char* file) {
    // The index is closed and released before reading, so the bytes come from the finished file.
    MakeTable();
    index_ = OpenIndex(file, opCreateExclusive);
    index_->CreateIndex("NAME", "BYNAME", {});
    for (int i = 0; i < 100; ++i) index_->Insert(i + 1, Bytes(Record("N" + std::to_string(1000 + i), 0)));
    index_->CloseFile();
    index_.reset();
    return ReadAll(Path(file));
  }

  // Opens the damaged bytes, walks the tag and adds a key.
  void ExpectRefused(const char* file, const std::string& bytes, const char* what) {
    // Opening, selecting, walking and inserting each read from the damaged file. Any EDbfError
    // along the way counts as a refusal, and getting through all of them fails the case.
    WriteAll(Path(file), bytes);
    try {
      index_ = OpenIndex(file, opOpenExclusive);
      index_->SelectIndex(0);
      TIndexCursor cursor(index_.get());
      cursor.First();
      // The cap of 1000 steps keeps a looping tree from hanging the test; the good file holds only
      // 100 entries.
      for (int guard = 0; guard < 1000 && cursor.Next(); ++guard) {
      }
      index_->Insert(500, Bytes(Record("N1050", 0)));
      ADD_FAILURE() << what << ": accepted";
    } catch (const EDbfError&) {
    }
    index_.reset();
    // A refused file is not grown towards what its numbers claim.
    EXPECT_LT(std::filesystem::file_size(Path(file)), bytes.size() + (1 << 20)) << what;
  }

  // Index header numbers are little-endian.
  static uint32_t Le32(const std::string& s, size_t at) { return GetLE32(s.data() + at); }
  static void Put32(std::string& s, size_t at, uint32_t v) { PutLE32(s.data() + at, v); }
  static void Put16(std::string& s, size_t at, uint16_t v) { PutLE16(s.data() + at, v); }
};

TEST_F(IndexCorruptTest, MdxHeaderValues) {
  const std::string good = MakeValid("t.mdx");
  // The value at 544 is read as the tag header's block number in 512-byte units, and the tag
  // header's first four bytes as the root's block number.
  const size_t tag = static_cast<size_t>(Le32(good, 544)) * 512;
  const size_t root = static_cast<size_t>(Le32(good, tag)) * 512;
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"48 tags", [](std::string& s) { Put16(s, 28, 48); }},
      {"slot length 0", [](std::string& s) { s[26] = 0; }},
      {"slot length 200", [](std::string& s) { s[26] = static_cast<char>(200); }},
      {"next free 0", [](std::string& s) { Put32(s, 32, 0); }},
      {"next free far past the file's end", [](std::string& s) { Put32(s, 32, 0x7FFFFF00); }},
      {"tag header beyond the file", [](std::string& s) { Put32(s, 544, 100000); }},
      {"tag header in the file header", [](std::string& s) { Put32(s, 544, 1); }},
      {"key length 0", [&](std::string& s) { Put16(s, tag + 12, 0); }},
      {"key length 150", [&](std::string& s) { Put16(s, tag + 12, 150); }},
      {"entry length below the key", [&](std::string& s) { Put16(s, tag + 18, 8); }},
      {"keys per node 0", [&](std::string& s) { Put16(s, tag + 14, 0); }},
      {"keys per node 200", [&](std::string& s) { Put16(s, tag + 14, 200); }},
      {"numeric key of 4 bytes", [&](std::string& s) { s[tag + 9] = 'N'; }},
      {"root beyond the file", [&](std::string& s) { Put32(s, tag, 99999); }},
      {"root in the header", [&](std::string& s) { Put32(s, tag, 0); }},
      {"root count too big", [&](std::string& s) { Put32(s, root, 1000); }},
      {"child beyond the file", [&](std::string& s) { Put32(s, root + 8, 77777); }},
      {"child is the root itself", [&](std::string& s) { Put32(s, root + 8, Le32(s, tag)); }},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    ExpectRefused("t.mdx", bytes, c.what);
  }
}

TEST_F(IndexCorruptTest, NdxHeaderValues) {
  const std::string good = MakeValid("t.ndx");
  // The NDX header's first four bytes give the root's block number.
  const size_t root = static_cast<size_t>(Le32(good, 0)) * 512;
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"next free 0", [](std::string& s) { Put32(s, 4, 0); }},
      {"next free far past the file's end", [](std::string& s) { Put32(s, 4, 0x7FFFFF00); }},
      {"key length 101 with a matching entry", [](std::string& s) { Put16(s, 12, 101); Put16(s, 18, 112); Put16(s, 14, 4); }},
      {"numeric key of 20 bytes", [](std::string& s) { s[9] = 'N'; }},
      {"root count too big", [&](std::string& s) { Put32(s, root, 19); }},
      {"child is the root itself", [&](std::string& s) { Put32(s, root + 4, Le32(s, 0)); }},
      {"child beyond the file", [&](std::string& s) { Put32(s, root + 4, 0x7FFFFFFF); }},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    ExpectRefused("t.ndx", bytes, c.what);
  }
}

TEST_F(IndexCorruptTest, ACycleBelowTheRootIsDetected) {
  MakeTable();
  index_ = OpenIndex("t.ndx", opCreateExclusive);
  // For an NDX file, the file name is passed as the tag name.
  index_->CreateIndex("NAME", "t.ndx", {});
  // There are enough keys that the root's first child is itself an inner node, which the assert
  // below checks.
  for (int i = 0; i < 1000; ++i) index_->Insert(i + 1, Bytes(Record("N" + std::to_string(10000 + i), 0)));
  index_->CloseFile();
  std::string bytes = ReadAll(Path("t.ndx"));
  const uint32_t rootUnit = Le32(bytes, 0);
  // A node's first child pointer sits at offset 4 within it; a nonzero value there marks an inner
  // node.
  const uint32_t child = Le32(bytes, rootUnit * 512 + 4);
  ASSERT_NE(Le32(bytes, child * 512 + 4), 0u) << "the child must be an inner node";
  Put32(bytes, child * 512 + 4, rootUnit);  // the child's first child is the root
  ExpectRefused("t.ndx", bytes, "cycle");
}

TEST_F(IndexCorruptTest, TruncatedFiles) {
  const std::string good = MakeValid("t.mdx");
  // The cuts give an empty file, one cut inside the header, two around 2048, and a file short of
  // its last 1024 bytes.
  for (size_t size : {size_t{0}, size_t{100}, size_t{2048}, size_t{2100}, good.size() - 1024}) {
    WriteAll(Path("t.mdx"), good.substr(0, size));
    try {
      index_ = OpenIndex("t.mdx", opOpenExclusive);
      index_->SelectIndex(0);
      // The tag is walked only when selecting it worked. Any EDbfError is accepted: this test only
      // requires that reading a cut file neither crashes nor goes past the bytes it holds.
      if (index_->SelectedIndex() == 0) {
        TIndexCursor cursor(index_.get());
        cursor.First();
        while (cursor.Next()) {
        }
      }
    } catch (const EDbfError&) {
    }
    index_.reset();
  }
}

}  // namespace
}  // namespace orisonary::dbftest
