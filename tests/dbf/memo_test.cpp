/*
 * Checks the memo file against its on-disk bytes: each test opens a scratch t.dbt through Memo,
 * writes or reads values, and often closes it to inspect the raw bytes with the little-endian
 * helpers. Memo sets version, mode and block size before OpenFile. Write hands its block number to
 * WriteMemo, which replaces it with the block the value landed in, and returns that. dBase IV
 * values carry an 8-byte block header, dBase III values end with two 1A marks, and the later tests
 * cover damaged files and two shared writers.
 */
#include <gtest/gtest.h>

#include <string>

#include "DbfTestUtil.h"
#include "dbf/DbfCommon.h"
#include "dbf/DbfMemo.h"
#include "platform/ByteOrder.h"

using namespace orisonary;
using orisonary::dbftest::ReadAll;
using orisonary::dbftest::WriteAll;

namespace {

class MemoTest : public dbftest::ScratchDir {
 protected:
  std::unique_ptr<TDbtFile> Memo(TTableVersion version, TPagedFileMode mode, int32_t blockSize = 512) {
    auto memo = std::make_unique<TDbtFile>(Path("t.dbt"));
    memo->SetTableVersion(version);
    memo->SetMode(mode);
    memo->SetNewBlockSize(blockSize);
    memo->OpenFile();
    return memo;
  }

  // blockNo 0 asks for new room at the end; a nonzero blockNo with readSize, the length of the
  // value already there, lets WriteMemo keep the new value in place when it fits.
  static int32_t Write(TDbtFile& memo, const std::string& value, int32_t blockNo = 0, int32_t readSize = 0) {
    TMemoryStream src(value);
    memo.WriteMemo(blockNo, readSize, src);
    return blockNo;
  }

  static std::string Read(TDbtFile& memo, int32_t blockNo) {
    TMemoryStream dest;
    memo.ReadMemo(blockNo, dest);
    return dest.Bytes();
  }
};

TEST_F(MemoTest, NewDBase4MemoFileAndItsFirstValues) {
  auto memo = Memo(tvDBase4, opCreateExclusive);
  memo->CloseFile();
  std::string bytes = ReadAll(Path("t.dbt"));
  ASSERT_EQ(bytes.size(), 512u);
  EXPECT_EQ(GetLE32(bytes.data()), 1u);
  EXPECT_EQ(GetLE16(bytes.data() + 20), 512);
  // Offset 16 holds 0 in a new dBase IV file; the dBase III test below expects 3 there.
  EXPECT_EQ(bytes[16], 0);

  memo = Memo(tvDBase4, opOpenExclusive);
  EXPECT_EQ(Write(*memo, std::string(504, 'a')), 1);  // 8 + 504 fill one block
  EXPECT_EQ(memo->NextFreeBlock(), 2);
  // 505 + 8 = 513 bytes spill one byte into a second block, so the value takes blocks 2 and 3 and
  // the next free block is 4.
  EXPECT_EQ(Write(*memo, std::string(505, 'b')), 2);
  EXPECT_EQ(memo->NextFreeBlock(), 4);
  memo->CloseFile();
  bytes = ReadAll(Path("t.dbt"));
  ASSERT_EQ(bytes.size(), 4u * 512);
  EXPECT_EQ(bytes.substr(512, 8), std::string("\xFF\xFF\x08\x00\x00\x02\x00\x00", 8));  // length 504 + 8
  // The value ends at byte 1024 + 8 + 505 = 1537; the other 511 bytes of block 3 are space
  // padding.
  EXPECT_EQ(bytes.substr(1024 + 8 + 505), std::string(1024 - 8 - 505, ' '));
  memo = Memo(tvDBase4, opOpenExclusive);
  EXPECT_EQ(Read(*memo, 1), std::string(504, 'a'));
  EXPECT_EQ(Read(*memo, 2), std::string(505, 'b'));
}

TEST_F(MemoTest, DBase3ValuesEndWithTwoMarksThatMaySpanBlocks) {
  auto memo = Memo(tvDBase3, opCreateExclusive);
  EXPECT_EQ(Write(*memo, std::string(510, 'a')), 1);
  EXPECT_EQ(memo->NextFreeBlock(), 2);
  // 511 + 2 marks = 513 bytes: the first mark ends block 2 and the second opens block 3.
  EXPECT_EQ(Write(*memo, std::string(511, 'b')), 2);
  EXPECT_EQ(memo->NextFreeBlock(), 4);
  EXPECT_EQ(Read(*memo, 1), std::string(510, 'a'));
  EXPECT_EQ(Read(*memo, 2), std::string(511, 'b'));  // split terminator, no stray 1A
  memo->CloseFile();
  std::string bytes = ReadAll(Path("t.dbt"));
  EXPECT_EQ(bytes[16], 3);
  EXPECT_EQ(bytes.substr(512 + 510, 2), "\x1A\x1A");
  EXPECT_EQ(bytes[1024 + 511], '\x1A');
  EXPECT_EQ(bytes[1536], '\x1A');
  EXPECT_EQ(bytes.substr(1537), std::string(511, ' '));
}

TEST_F(MemoTest, RewritesStayInPlaceWhenTheyFitAndMoveWhenTheyGrow) {
  auto memo = Memo(tvDBase4, opCreateExclusive);
  int32_t block = Write(*memo, std::string(1000, 'a'));
  EXPECT_EQ(block, 1);
  // 5 + 8 bytes fit the two blocks held by the 1000-byte value (1008 bytes), so it stays at block
  // 1 and nothing is allocated.
  EXPECT_EQ(Write(*memo, "short", block, 1000), 1);
  EXPECT_EQ(Read(*memo, 1), "short");
  EXPECT_EQ(memo->NextFreeBlock(), 3);
  // 2000 + 8 = 2008 bytes need four blocks, more than the two at block 1, so the value moves to
  // blocks 3 to 6.
  EXPECT_EQ(Write(*memo, std::string(2000, 'c'), block, 1000), 3);
  EXPECT_EQ(memo->NextFreeBlock(), 7);
  // An empty value gives block 0 and allocates nothing.
  EXPECT_EQ(Write(*memo, "", block, 2000), 0);
  EXPECT_EQ(memo->NextFreeBlock(), 7);
}

TEST_F(MemoTest, UnusableBlockSizeBecomes512) {
  std::string header(512, '\0');
  header[0] = 1;
  // 100 is stored as the block size at offset 20; the open turns it into 512, and the close writes
  // 512 back.
  header[20] = 100;
  WriteAll(Path("t.dbt"), header);
  auto memo = Memo(tvDBase4, opOpenExclusive);
  EXPECT_EQ(memo->BlockSize(), 512);
  memo->CloseFile();
  EXPECT_EQ(GetLE16(ReadAll(Path("t.dbt")).data() + 20), 512);
}

TEST_F(MemoTest, ValuesWithoutSignatureReadInTheDBase3Form) {
  std::string file(512, '\0');
  file[0] = 2;
  PutLE16(file.data() + 20, 512);
  file += "plain" + std::string("\x1A\x1A") + std::string(505, ' ');
  WriteAll(Path("t.dbt"), file);
  // Block 1 begins with text rather than a block header, so even a dBase IV opener reads it up to
  // the two marks.
  auto memo = Memo(tvDBase4, opReadOnly);
  EXPECT_EQ(Read(*memo, 1), "plain");
}

TEST_F(MemoTest, UnterminatedDBase3ValueEndsAtTheEndOfTheFile) {
  WriteAll(Path("t.dbt"), std::string(512, '\0') + std::string(700, 'z'));
  auto memo = Memo(tvDBase3, opReadOnly);
  EXPECT_EQ(Read(*memo, 1), std::string(700, 'z'));
}

TEST_F(MemoTest, DamagedBlockNumbersAndLengthsRaise) {
  auto memo = Memo(tvDBase4, opCreateExclusive);
  Write(*memo, "value");
  memo->CloseFile();
  std::string bytes = ReadAll(Path("t.dbt"));
  PutLE32(bytes.data() + 512 + 4, 0xFFFFFFF0u);  // length far beyond the file
  WriteAll(Path("t.dbt"), bytes);
  memo = Memo(tvDBase4, opReadOnly);
  TMemoryStream dest("kept");
  EXPECT_THROW(memo->ReadMemo(1, dest), EDbfError);
  // The file holds only the header and block 1, so block 2 lies past its end.
  EXPECT_THROW(memo->ReadMemo(2, dest), EDbfError);
  EXPECT_THROW(memo->ReadMemo(-5, dest), EDbfError);
  EXPECT_THROW(memo->ReadMemo(0x7FFFFFFF, dest), EDbfError);
  memo->ReadMemo(0, dest);
  EXPECT_EQ(dest.Bytes(), "kept");  // block 0 leaves the destination alone
}

TEST_F(MemoTest, AppendsNeverOverwriteValuesBelowADamagedNextFreeBlock) {
  auto memo = Memo(tvDBase4, opCreateExclusive);
  Write(*memo, std::string(600, 'a'));  // blocks 1 and 2
  memo->CloseFile();
  std::string bytes = ReadAll(Path("t.dbt"));
  PutLE32(bytes.data(), 1);  // claims nothing is used
  WriteAll(Path("t.dbt"), bytes);
  memo = Memo(tvDBase4, opOpenExclusive);
  // The 600-byte value fills blocks 1 and 2, so the append goes to block 3 even though the header
  // claims block 1.
  EXPECT_EQ(Write(*memo, "new"), 3);
  EXPECT_EQ(Read(*memo, 1), std::string(600, 'a'));
}

TEST_F(MemoTest, SharedAppendsReadTheHeaderUnderItsLock) {
  auto creator = Memo(tvDBase4, opCreateShared);
  creator->CloseFile();
  auto first = Memo(tvDBase4, opOpenShared);
  auto second = Memo(tvDBase4, opOpenShared);
  EXPECT_EQ(Write(*first, "one"), 1);
  EXPECT_EQ(Write(*second, "two"), 2);  // sees the first writer's next free block
  EXPECT_EQ(Read(*first, 2), "two");
}

}  // namespace
