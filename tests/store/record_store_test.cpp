// The record store: layout rules, value blocks, record numbering, versions
// and the checks on sizes and counters that may come from damaged files.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "store/vyrMemTable.h"

using namespace orisonary;

namespace {

// Tests the record store behind a memory table: how LayoutRecord turns field definitions into
// in-line slots, a bookmark area and an out-of-line area of block pointers, and how it refuses bad
// sizes and counts. It also covers value blocks that carry their own length, and stored records
// that are numbered, versioned, transferred and guarded across threads. Each test defines fields
// through FieldDefs, then lays them out through Store().LayoutRecord, CreateTable or Open before
// it reads offsets or adds records. kPtr is the pointer width that each out-of-line slot adds
// after its flag byte.
constexpr int kPtr = static_cast<int>(sizeof(void*));

// One single-field layout case: the definition, the performance mode it is laid out under, and the
// in-line width and field flags expected.
struct LayoutCase {
  const char* name;
  TFieldType type;
  int size;
  // The mode decides which sizes move out of line, so the same string size can land on either
  // side.
  TvyrPerformance performance;
  int inlineSlot;  // flag byte + value, 0 when out of line
  // Expected FieldFlags of field 1, built from kFieldOutOfLine and kFieldCompressed.
  uint8_t flags;
};

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, SlotWidthAndFlags) {
  const LayoutCase& c = GetParam();
  TvyrMemTable t;
  t.FieldDefs().Add("F", c.type, c.size);
  t.SetPerformance(c.performance);
  TvyrCommon& s = t.Store();
  s.LayoutRecord();
  EXPECT_EQ(s.FieldCount(), 1);
  EXPECT_EQ(s.FieldFlags(1), c.flags);
  // With one field, the calculated and bookmark areas start right after its in-line slot, at 0
  // when the field is out of line.
  EXPECT_EQ(s.CalcAreaStart(), c.inlineSlot);
  EXPECT_EQ(s.BookmarkAreaStart(), c.inlineSlot);
  EXPECT_EQ(s.BookmarkAreaSize(), kBookmarkSlotSize);
  int outOfLine = c.flags & kFieldOutOfLine ? 1 : 0;
  EXPECT_EQ(s.OutOfLineCount(), outOfLine);
  // An out-of-line field's offset points into the out-of-line area, not the in-line part.
  EXPECT_EQ(s.FieldOffset(1), outOfLine ? s.OutOfLineStart() : 0);
  // Total is the in-line slot, one bookmark slot (the default attach count is 1) and 1 + kPtr per
  // out-of-line field; String20Balanced gives 0 + kBookmarkSlotSize + 9 on a 64-bit build.
  EXPECT_EQ(s.DataSize(), c.inlineSlot + kBookmarkSlotSize + outOfLine * (1 + kPtr));
}

// Strings take size + 2 (20 gives 22), VarBytes size + 3 and Bytes size + 1. mtpfBalanced moves a
// 20-byte string out of line but keeps a 12-byte one, while mtpfSmall cuts between 12 and 13 and
// also compresses. Memo and graphic fields are always out of line.
INSTANTIATE_TEST_SUITE_P(
    Types, LayoutTest,
    ::testing::Values(
        LayoutCase{"String20Fast", ftString, 20, mtpfFast, 22, 0},
        LayoutCase{"String20Balanced", ftString, 20, mtpfBalanced, 0, kFieldOutOfLine},
        LayoutCase{"String12Fast", ftString, 12, mtpfFast, 14, 0},
        LayoutCase{"String12Balanced", ftString, 12, mtpfBalanced, 14, 0},
        LayoutCase{"String12Small", ftString, 12, mtpfSmall, 14, 0},
        LayoutCase{"String13Small", ftString, 13, mtpfSmall, 0, kFieldOutOfLine | kFieldCompressed},
        LayoutCase{"FixedChar30Balanced", ftFixedChar, 30, mtpfBalanced, 0, kFieldOutOfLine},
        LayoutCase{"Bytes13Balanced", ftBytes, 13, mtpfBalanced, 0, kFieldOutOfLine},
        LayoutCase{"Bytes8Fast", ftBytes, 8, mtpfFast, 9, 0},
        LayoutCase{"VarBytes10Fast", ftVarBytes, 10, mtpfFast, 13, 0},
        LayoutCase{"MemoFast", ftMemo, 0, mtpfFast, 0, kFieldOutOfLine},
        LayoutCase{"MemoSmall", ftMemo, 0, mtpfSmall, 0, kFieldOutOfLine | kFieldCompressed},
        LayoutCase{"GraphicBalanced", ftGraphic, 0, mtpfBalanced, 0, kFieldOutOfLine},
        LayoutCase{"Smallint", ftSmallint, 0, mtpfFast, 3, 0},
        LayoutCase{"Word", ftWord, 0, mtpfFast, 3, 0},
        LayoutCase{"Boolean", ftBoolean, 0, mtpfSmall, 3, 0},
        LayoutCase{"Integer", ftInteger, 0, mtpfFast, 5, 0},
        LayoutCase{"AutoInc", ftAutoInc, 0, mtpfFast, 5, 0},
        LayoutCase{"Float", ftFloat, 0, mtpfFast, 9, 0},
        LayoutCase{"Currency", ftCurrency, 0, mtpfFast, 9, 0},
        LayoutCase{"Date", ftDate, 0, mtpfFast, 9, 0},
        LayoutCase{"Time", ftTime, 0, mtpfFast, 9, 0},
        LayoutCase{"DateTime", ftDateTime, 0, mtpfFast, 9, 0},
        LayoutCase{"Largeint", ftLargeint, 0, mtpfFast, 9, 0},
        LayoutCase{"BCD", ftBCD, 0, mtpfFast, 35, 0},
        LayoutCase{"FMTBcd", ftFMTBcd, 0, mtpfFast, 35, 0},
        LayoutCase{"TimeStamp", ftTimeStamp, 0, mtpfFast, 17, 0}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// A (integer, 5 bytes) sits at 0 and B (boolean, 3 bytes) at 5, so the bookmark area starts at 8.
// M and S go out of line in definition order, each taking 1 + kPtr after the bookmark slot.
TEST(Layout, FieldsInDefinitionOrderWithOutOfLineAreaLast) {
  TvyrMemTable t;
  t.FieldDefs().Add("A", ftInteger);
  t.FieldDefs().Add("M", ftMemo);
  t.FieldDefs().Add("S", ftString, 40);
  t.FieldDefs().Add("B", ftBoolean);
  t.SetPerformance(mtpfBalanced);
  TvyrCommon& s = t.Store();
  s.LayoutRecord();
  EXPECT_EQ(s.FieldOffset(1), 0);
  EXPECT_EQ(s.FieldOffset(4), 5);
  EXPECT_EQ(s.BookmarkAreaStart(), 8);
  EXPECT_EQ(s.OutOfLineStart(), 8 + kBookmarkSlotSize);
  EXPECT_EQ(s.FieldOffset(2), s.OutOfLineStart());
  EXPECT_EQ(s.FieldOffset(3), s.OutOfLineStart() + 1 + kPtr);
  // The fixed part ends where the out-of-line area begins.
  EXPECT_EQ(s.FixedPartSize(), s.OutOfLineStart());
}

TEST(Layout, AttachMaxCountSizesTheBookmarkArea) {
  TvyrMemTable t;
  t.FieldDefs().Add("A", ftInteger);
  TvyrCommon& s = t.Store();
  // Zero is refused and the count keeps its default of 1.
  EXPECT_THROW(s.SetAttachMaxCount(0), ERangeError);
  EXPECT_EQ(s.AttachMaxCount(), 1);
  s.SetAttachMaxCount(3);
  s.LayoutRecord();
  // Each attach slot adds one bookmark slot.
  EXPECT_EQ(s.BookmarkAreaSize(), 3 * kBookmarkSlotSize);
}

// Array elements and object members become fields of their own, each followed by its own children.
TEST(Layout, ArrayAndObjectChildrenAreLaidOutAsFields) {
  TvyrMemTable t;
  TFieldDef& arr = t.FieldDefs().Add("ARR", ftArray, 3);
  arr.ChildDefs().Add("ITEM", ftInteger);
  TFieldDef& adt = t.FieldDefs().Add("OBJ", ftADT);
  adt.ChildDefs().Add("X", ftSmallint);
  adt.ChildDefs().Add("Y", ftSmallint);
  TvyrCommon& s = t.Store();
  s.LayoutRecord();
  // ARR, 3 x ITEM, OBJ, X, Y
  EXPECT_EQ(s.FieldCount(), 7);
  // ARR and OBJ take a flag byte each, the three integer items 5 each and X and Y 3 each, giving
  // 23.
  EXPECT_EQ(s.CalcAreaStart(), 1 + 3 * 5 + 1 + 3 + 3);
}

TEST(Layout, SetupFieldMayKeepAFieldInLine) {
  TvyrMemTable t;
  t.FieldDefs().Add("S", ftString, 30);
  t.FieldDefs().Add("M", ftMemo);
  t.SetPerformance(mtpfBalanced);
  std::vector<std::string> asked;
  // The callback gets each field's flags by reference and may clear kFieldOutOfLine before the
  // layout is fixed.
  t.OnSetupField = [&](TvyrCustomMemTable&, TField& f, uint8_t& flags) {
    asked.push_back(f.FieldName());
    flags &= static_cast<uint8_t>(~kFieldOutOfLine);
  };
  t.CreateTable();
  t.Open();
  EXPECT_EQ(asked, std::vector<std::string>{"S"});  // never asked for blobs
  // S now has no flags and lives in line, while the memo keeps its out-of-line flag.
  EXPECT_EQ(t.Store().FieldFlags(1), 0);
  EXPECT_EQ(t.Store().FieldFlags(2), kFieldOutOfLine);
  t.Append();
  t.FieldByName("S")->SetAsString("kept in line");
  t.Post();
  // The value round-trips through the in-line slot.
  EXPECT_EQ(t.FieldByName("S")->AsString(), "kept in line");
}

// Sizes and counts reach the layout from files: they are checked before
// anything is allocated, and a refused layout leaves the old one in force.
struct BadDefCase {
  const char* name;
  TFieldType type;
  int size;
  const char* message;  // empty: ERangeError
};

class BadLayoutTest : public ::testing::TestWithParam<BadDefCase> {};

// Lays out a one-field record first, so there is an old layout the refusal must leave untouched.
TEST_P(BadLayoutTest, RefusedWithTheEngineError) {
  const BadDefCase& c = GetParam();
  TvyrMemTable t;
  t.FieldDefs().Add("OK", ftInteger);
  t.Store().LayoutRecord();
  int before = t.Store().RecordAllocSize();
  TFieldDef& def = t.FieldDefs().Add("BAD", c.type, c.size);
  // An array needs a child before its element count is what the layout checks.
  if (c.type == ftArray) def.ChildDefs().Add("E", ftInteger);
  // A non-empty message selects the EMemTableError path and the text it must match.
  if (*c.message) {
    try {
      t.Store().LayoutRecord();
      FAIL() << "accepted";
    } catch (const EMemTableError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  } else {
    EXPECT_THROW(t.Store().LayoutRecord(), ERangeError);
  }
  // Allocation size and field count still describe the OK-only layout.
  EXPECT_EQ(t.Store().RecordAllocSize(), before);
  EXPECT_EQ(t.Store().FieldCount(), 1);
}

// The huge array count is refused as a range error rather than with the size message that every
// other bad size gets.
INSTANTIATE_TEST_SUITE_P(
    FromDamagedFiles, BadLayoutTest,
    ::testing::Values(
        BadDefCase{"NegativeString", ftString, -5, "Fielddef BAD (BAD) Size -5 not supported."},
        BadDefCase{"NegativeBytes", ftBytes, -1, "Fielddef BAD (BAD) Size -1 not supported."},
        BadDefCase{"HugeString", ftString, 2147483647, "Fielddef BAD (BAD) Size 2147483647 not supported."},
        BadDefCase{"HugeVarBytes", ftVarBytes, 2147483646, "Fielddef BAD (BAD) Size 2147483646 not supported."},
        BadDefCase{"NegativeArray", ftArray, -3, "Fielddef BAD (BAD) Size -3 not supported."},
        BadDefCase{"HugeArray", ftArray, 2147483647, ""},
        BadDefCase{"WideString", ftWideString, 10, "Fielddef BAD (BAD) Datatype 24 not supported."},
        BadDefCase{"Variant", ftVariant, 0, "Fielddef BAD (BAD) Datatype 32 not supported."}),
    [](const ::testing::TestParamInfo<BadDefCase>& info) { return std::string(info.param.name); });

// The platform takes record sizes in 16 bits: a record of 64 KiB or more is a
// range error, like the 257th field.
TEST(Layout, RecordOfSixtyFourKilobytesIsARangeError) {
  TvyrMemTable t;
  // The two slots together pass 65535 bytes before the header and bookmark are counted.
  t.FieldDefs().Add("A", ftString, 40000);
  t.FieldDefs().Add("B", ftString, 30000);
  try {
    t.Store().LayoutRecord();
    FAIL();
  } catch (const ERangeError& e) {
    EXPECT_NE(std::string(e.what()).find("exceeds the limit of 65535 bytes"), std::string::npos);
  }
  t.FieldDefs()[1].Size = 25500;  // 65504 bytes in line: header and bookmark tip it over
  // Open reaches the same check and leaves the table closed.
  EXPECT_THROW(t.Open(), ERangeError);
  EXPECT_FALSE(t.Active());
  t.FieldDefs()[1].Size = 20000;
  // 40002 + 20002 bytes of string slots leave room for the rest, so the table opens.
  t.Open();
  EXPECT_TRUE(t.Active());
}

// A type the store cannot hold is refused with its number, by every road to
// fields: creating the table and opening one with default fields.
TEST(Layout, AWideStringDefinitionIsRefusedBeforeFieldsAreMade) {
  // Runs once through CreateTable and once through Open with default fields.
  for (bool create : {true, false}) {
    TvyrMemTable t;
    t.FieldDefs().Add("W", ftWideString, 10);
    try {
      if (create) t.CreateTable(); else t.Open();
      FAIL() << "accepted";
    } catch (const EMemTableError& e) {
      EXPECT_STREQ(e.what(), "Fielddef W (W) Datatype 24 not supported.");
    }
    // The refusal comes before any field object exists.
    EXPECT_EQ(t.Fields().Count(), 0);
  }
}

TEST(Layout, TheTwoHundredFiftySeventhFieldIsARangeError) {
  TvyrMemTable t;
  // 256 fields are the most a layout takes.
  for (int i = 0; i < 256; ++i) t.FieldDefs().Add("F" + std::to_string(i), ftBoolean);
  EXPECT_NO_THROW(t.Store().LayoutRecord());
  t.FieldDefs().Add("F256", ftBoolean);
  EXPECT_THROW(t.Store().LayoutRecord(), ERangeError);
  // CreateTable reports the same limit as its own engine error.
  EXPECT_THROW(t.CreateTable(), EMemTableError);  // "Too many fielddefs..."
}

// Opening with no definitions fails with the engine message and leaves the table closed.
TEST(Layout, NoDefinitions) {
  TvyrMemTable t;
  try {
    t.Open();
    FAIL();
  } catch (const EMemTableError& e) {
    EXPECT_STREQ(e.what(), "There must be at least one field");
  }
  EXPECT_FALSE(t.Active());
}

// A value block starts with a 4-byte little-endian length, followed by the data.
TEST(ValueBlock, LengthPrefixLittleEndian) {
  TvyrValueBlock* b = CopyToValueBlock("abcdef", 6);
  EXPECT_EQ(b[0], 6);
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(b[2], 0);
  EXPECT_EQ(b[3], 0);
  EXPECT_EQ(ValueBlockSize(b), 6u);
  EXPECT_EQ(std::memcmp(ValueBlockData(b), "abcdef", 6), 0);
  // The duplicate is a separate block with equal size and bytes, and each copy is freed on its
  // own.
  TvyrValueBlock* d = DuplicateValueBlock(b);
  EXPECT_EQ(ValueBlockSize(d), 6u);
  EXPECT_EQ(std::memcmp(ValueBlockData(d), "abcdef", 6), 0);
  FreeValueBlock(b);
  FreeValueBlock(d);
  // Freeing a null block is accepted.
  FreeValueBlock(nullptr);
  TvyrValueBlock* z = AllocValueBlock(300);
  EXPECT_EQ(z[0], 300 & 0xFF);
  // 300 is 0x12C, so the prefix bytes are 0x2C then 1.
  EXPECT_EQ(z[1], 1);
  // A fresh block's data is zero-filled up to its last byte.
  EXPECT_EQ(ValueBlockData(z)[299], 0);
  FreeValueBlock(z);
}

class StoreRecordsTest : public ::testing::Test {
 protected:
  // An integer and a memo, laid out without opening the table, so records go straight to the
  // store.
  void SetUp() override {
    t_.FieldDefs().Add("N", ftInteger);
    t_.FieldDefs().Add("M", ftMemo);
    t_.Store().LayoutRecord();
  }
  // Takes a record from the store and appends it, which assigns its slot number and unique id.
  TvyrRecord* Add() {
    TvyrRecord* r = s().AllocRecord();
    s().AppendRecord(r);
    return r;
  }
  TvyrCommon& s() { return t_.Store(); }
  // Frees every appended record when each test ends.
  ~StoreRecordsTest() override { s().ClearRecords(); }

  TvyrMemTable t_;
};

TEST_F(StoreRecordsTest, FreedSlotsAreReusedInReverseOrderWithNewUniqueIds) {
  std::vector<TvyrRecord*> r;
  for (int i = 0; i < 5; ++i) r.push_back(Add());
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(r[static_cast<size_t>(i)]->RecordID, i);
    EXPECT_EQ(r[static_cast<size_t>(i)]->UniqueRecordID, i);
    // A record that entered the list owns its version chain.
    EXPECT_TRUE(r[static_cast<size_t>(i)]->Flags & kRecordOwnsVersions);
  }
  s().DeleteRecord(r[1]);
  s().DeleteRecord(r[3]);
  s().DeleteRecord(r[4]);
  // A deleted record's slot stays empty until reused.
  EXPECT_EQ(s().RecordAt(1), nullptr);
  TvyrRecord* a = Add();
  TvyrRecord* b = Add();
  TvyrRecord* c = Add();
  // Freed slots are handed out last-freed-first: 4, then 3, then 1.
  EXPECT_EQ(a->RecordID, 4);
  EXPECT_EQ(b->RecordID, 3);
  EXPECT_EQ(c->RecordID, 1);
  // Unique ids keep counting from 5 and never reuse a freed one.
  EXPECT_EQ(a->UniqueRecordID, 5);
  EXPECT_EQ(b->UniqueRecordID, 6);
  EXPECT_EQ(c->UniqueRecordID, 7);
  EXPECT_EQ(s().FindStored(1, 1), nullptr);  // slot 1 holds another record now
  // FindStored needs both the slot and the unique id to match.
  EXPECT_EQ(s().FindStored(1, 7), c);
}

TEST_F(StoreRecordsTest, ClearRecordsRestartsNumberingAndDrawsANewTableId) {
  Add();
  Add();
  uint32_t id = s().TableID();
  s().ClearRecords();
  // A new table id tells old bookmarks apart from the restarted numbering.
  EXPECT_NE(s().TableID(), id);
  EXPECT_EQ(s().RecordListCount(), 0);
  TvyrRecord* r = Add();
  // Both slot numbers and unique ids restart at 0.
  EXPECT_EQ(r->RecordID, 0);
  EXPECT_EQ(r->UniqueRecordID, 0);
}

TEST_F(StoreRecordsTest, UniqueIdLimitIsCheckedBeforeTheRecordEntersOnBothPaths) {
  TvyrRecord* first = Add();
  // Sets the counter two below the limit, so limit - 2 is the last id handed out.
  s().SetNextUniqueRecordID(kUniqueRecordIDLimit - 2);
  TvyrRecord* last = Add();  // the last number that can be given
  EXPECT_EQ(last->UniqueRecordID, kUniqueRecordIDLimit - 2);

  // End of the list.
  TvyrRecord* r = s().AllocRecord();
  // Appending at the end of the list fails and leaves the count at 2 and the record unnumbered.
  EXPECT_THROW(s().AppendRecord(r), EMemTableFatalError);
  EXPECT_EQ(s().RecordListCount(), 2);
  EXPECT_EQ(r->RecordID, -1);
  // Through a freed slot.
  s().DeleteRecord(first);
  // A free slot does not get round the check: slot 0 stays empty.
  EXPECT_THROW(s().AppendRecord(r), EMemTableFatalError);
  EXPECT_EQ(s().RecordAt(0), nullptr);
  EXPECT_EQ(r->RecordID, -1);
  // A failed append does not move the counter, so each retry fails the same way.
  try {
    s().AppendRecord(r);
    FAIL();
  } catch (const EMemTableFatalError& e) {
    EXPECT_STREQ(e.what(), "Bookmark counter is out of range. Please close and reopen table.");
  }
  // The record never entered the list, so it is freed here by hand.
  s().FreeRecord(r, true, true);
}

TEST_F(StoreRecordsTest, AppendMarksInsertedUnderVersioning) {
  s().SetEnableVersioning(true);
  // With versioning on, an appended record starts as inserted, and otherwise as unmodified.
  EXPECT_EQ(Add()->UpdateStatus, usInserted);
  s().SetEnableVersioning(false);
  EXPECT_EQ(Add()->UpdateStatus, usUnmodified);
}

TEST_F(StoreRecordsTest, BufferNeverFreesTheVersionItRefersTo) {
  TvyrRecord* stored = Add();
  // Builds a one-step version chain that the stored record owns.
  TvyrRecord* version = s().DuplicateRecord(stored, true);
  version->Flags |= kRecordOwnsVersions;
  stored->PrevVersion = version;
  TvyrRecord* buffer = s().AllocRecord();
  s().CopyRecord(stored, buffer);
  EXPECT_EQ(buffer->PrevVersion, version);
  // The copy shares the chain pointer but not the ownership flag, so freeing the buffer leaves the
  // chain alone.
  EXPECT_FALSE(buffer->Flags & kRecordOwnsVersions);
  s().FreeRecord(buffer, true, true);
  EXPECT_EQ(version->RecordID, stored->RecordID);  // still alive (ASan would object)
}

TEST_F(StoreRecordsTest, TransferMovesBlocksAndDropsCleared) {
  TField* memo = nullptr;
  t_.CreateTable();
  memo = t_.FieldByName("M");
  // Field objects come from CreateTable, and the memo's slot is then found by that field.
  t_.Open();  // binds field numbers; the store's layout is the same
  TvyrRecord* stored = Add();
  TvyrRecord* buffer = s().AllocRecord();
  uint8_t* ss = s().FieldSlot(stored, memo);
  uint8_t* bs = s().FieldSlot(buffer, memo);
  ASSERT_NE(ss, nullptr);
  // A value given to the buffer moves into the stored record.
  TvyrCommon::SetSlotBlock(bs, CopyToValueBlock("xy", 2));
  // A flag of 2 with a block in the buffer makes TransferRecord move the block into the stored
  // slot and clear the buffer's.
  bs[0] = 2;
  s().TransferRecord(buffer, stored);
  EXPECT_EQ(TvyrCommon::SlotBlock(bs), nullptr);
  ASSERT_NE(TvyrCommon::SlotBlock(ss), nullptr);
  EXPECT_EQ(ValueBlockSize(TvyrCommon::SlotBlock(ss)), 2u);
  // A buffer that did not touch the value keeps the stored block.
  bs[0] = 2;
  // Flag 2 with no block in the buffer leaves the stored block where it is.
  s().TransferRecord(buffer, stored);
  EXPECT_NE(TvyrCommon::SlotBlock(ss), nullptr);
  // A buffer that cleared it frees it.
  bs[0] = 0;
  s().TransferRecord(buffer, stored);
  EXPECT_EQ(TvyrCommon::SlotBlock(ss), nullptr);
  // The stored slot's flag is cleared along with its block.
  EXPECT_EQ(ss[0], 0);
  s().FreeRecord(buffer, true, false);
}

// A reader on another thread reads a stored record under its guard's lock
// and lets the guard go; the store changes the record while the guard's
// last owner is still letting it go (its destructor runs, waiting for the
// change). The change must come after the read: under ThreadSanitizer
// (ORISONARY_TSAN) one the store did not order after it is a reported race.
// The flags that pace the two threads order nothing.
TEST_F(StoreRecordsTest, AChangeComesAfterTheReadsOfAReaderThatLetItsGuardGo) {
  // A guard whose change hooks take its own lock, so a store change waits for any locked read in
  // progress.
  struct TReader : TvyrRecordGuard {
    std::atomic<bool>& LettingGo;
    std::atomic<bool>& Changed;
    TReader(std::atomic<bool>& lettingGo, std::atomic<bool>& changed) : LettingGo(lettingGo), Changed(changed) {}
    void BeforeChange(const TvyrRecord&) override { std::lock_guard lock(Lock()); }
    void BeforeChangeAll() override { std::lock_guard lock(Lock()); }
    // Signals that release has begun, then spins until the main thread has changed the record, so
    // the change happens while this destructor runs.
    ~TReader() override {
      LettingGo.store(true, std::memory_order_relaxed);
      while (!Changed.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
  };
  TvyrRecord* record = Add();
  std::atomic<bool> lettingGo{false}, changed{false};
  auto reader = std::make_shared<TReader>(lettingGo, changed);
  // The store is given the guard before the worker takes it.
  s().AddGuard(reader);
  const size_t size = static_cast<size_t>(s().FixedPartSize());
  std::vector<uint8_t> read(size);
  // The worker receives the reader by move, so its reset drops that owner.
  std::thread worker([&, guard = std::move(reader)]() mutable {
    {
      std::lock_guard lock(guard->Lock());
      // Reads only the fixed part of the record, under the guard's lock.
      std::memcpy(read.data(), record->Data, size);
    }
    guard.reset();
  });
  while (!lettingGo.load(std::memory_order_relaxed)) std::this_thread::yield();
  // This call must order the change after the worker's read.
  s().BeforeChange(record);
  std::memset(record->Data, 0x5A, size);
  changed.store(true, std::memory_order_relaxed);
  worker.join();
  // The read sees the zeroed new record, never the 0x5A bytes written afterwards.
  EXPECT_EQ(read, std::vector<uint8_t>(size, 0));
}

TEST(StoreLocale, IdentifierSplitsIntoItsParts) {
  TvyrMemTable t;
  // 1024 is 1 << 10: sublanguage 1 and language 0.
  EXPECT_EQ(t.Store().LocaleID(), 1024u);
  // Sort id sits from bit 16 up, sublanguage in bits 10 to 15, and language in the low 10 bits.
  t.Store().SetLocaleID((2u << 16) | (3u << 10) | 9u);
  EXPECT_EQ(t.Store().SortID(), 2u);
  EXPECT_EQ(t.Store().SubLanguageID(), 3u);
  EXPECT_EQ(t.Store().LanguageID(), 9u);
  t.Store().SetLanguageID(7);
  // Setting the language replaces only the low 10 bits.
  EXPECT_EQ(t.Store().LocaleID(), (2u << 16) | (3u << 10) | 7u);
}

// The table's locale properties are the store's, shared with attached tables.
TEST(StoreLocale, TheTablePropertiesAreTheStores) {
  TvyrMemTable owner, child;
  owner.FieldDefs().Add("S", ftString, 10);
  owner.SetAttachMaxCount(2);
  child.SetAttachedTo(&owner);
  EXPECT_EQ(owner.LocaleID(), 1024u);
  EXPECT_EQ(owner.SubLanguageID(), 1u);
  // 0x409 splits into language 0x009 and sublanguage 1.
  owner.SetLanguageID(0x409 & 0x3FF);
  owner.SetSubLanguageID(0x409 >> 10);
  EXPECT_EQ(owner.LocaleID(), 0x409u);
  // The attached table reads the owner's store, so it sees the same locale.
  EXPECT_EQ(child.LocaleID(), 0x409u);
  child.SetLocaleID((1u << 16) | 0x407u);
  EXPECT_EQ(owner.SortID(), 1u);
  EXPECT_EQ(owner.LanguageID(), 0x007u);
  // A locale set through the child lands in the shared store.
  EXPECT_EQ(owner.Store().LocaleID(), (1u << 16) | 0x407u);
  owner.SetVersion("3.07");
  // The setter does not change what Version reports.
  EXPECT_EQ(owner.Version(), "3.14");
}

}  // namespace
