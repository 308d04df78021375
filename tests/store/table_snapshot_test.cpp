// The save in two steps (store/vyrTableSnapshot.h): a snapshot taken on the
// table's thread and written on another writes, byte for byte, what the
// one-step SaveToFileWithFormat writes with the same format, whichever way
// the snapshot holds the records; it holds the table as it was when taken;
// its digest tells whether anything changed; its buffer refuses a write past
// the room it was made with.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/DataSource.h"
#include "platform/DateTime.h"
#include "platform/Fields.h"
#include "store/vyrTableSnapshot.h"
#include "support/test_files.h"
#include "table_stream_test.h"

using namespace orisonary;
using namespace orisonary::test;
namespace fs = std::filesystem;

namespace {

void DecodeMemo(TStream& held, TStream& text) { LzhDecompressBlob(held, text); }

class TableSnapshotTest : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(dir_); }

  // The bytes SaveToFileWithFormat writes.
  std::string OneStep(TvyrCustomMemTable& t, TvyrCustomStreamFormat& f) {
    const std::string file = dir_ + "/one-step.bin";
    t.SaveToFileWithFormat(file, &f);
    return testsupport::ReadFileBytes(file);
  }
  // The bytes the snapshot writes into its own file.
  static std::string Written(TTableSnapshot& snapshot, TSaveProgress* progress = nullptr) {
    WriteTableSnapshot(snapshot, {}, progress);
    return testsupport::ReadFileBytes(snapshot.FileName);
  }

  // Writes the snapshot on a worker while Change runs on this thread;
  // returns what the worker raised ("" for nothing).
  static std::string WrittenWhile(TTableSnapshot& snapshot, const std::function<void()>& change) {
    std::string failure;
    std::thread worker([&] {
      try {
        WriteTableSnapshot(snapshot);
      } catch (const std::exception& e) {
        failure = e.what();
      }
    });
    change();
    worker.join();
    return failure;
  }

  // A journal: memo values LZH-compressed in memory (or, MemosAsText, held
  // as their text, as the application holds them), the file in the "@LHC"
  // container.
  void DefineJournal(TvyrCustomMemTable& t, bool withCurrency = false, bool memosAsText = false) {
    UseJournalCompression(t, journal_format_);
    if (memosAsText) t.OnCompressBlobStream = t.OnDecompressBlobStream = nullptr;
    t.FieldDefs().Add("REQUST_TXT", ftString, 100);
    t.FieldDefs().Add("USER_NAME", ftString, 20);
    t.FieldDefs().Add("LORDS_ORD", ftSmallint);
    t.FieldDefs().Add("DATE_ENTER", ftDate);
    t.FieldDefs().Add("ARCHIVE", ftBoolean);
    t.FieldDefs().Add("REQUEST", ftMemo);
    t.FieldDefs().Add("THOUGHTS", ftMemo);
    if (withCurrency) t.FieldDefs().Add("GIFT", ftCurrency);
    t.CreateTable();
    t.Open();
  }
  void AddItem(TvyrCustomMemTable& t, const std::string& request, const std::string& user, const std::string& memo,
               bool withThoughts = true) {
    t.Append();
    t.FieldByName("REQUST_TXT")->SetAsString(request);
    t.FieldByName("USER_NAME")->SetAsString(user);
    t.FieldByName("LORDS_ORD")->SetAsInteger(1 + static_cast<int>(request.size()) % 11);
    t.FieldByName("DATE_ENTER")->SetAsDateTime(EncodeDate(2024, 5, 1 + static_cast<int>(request.size()) % 28));
    t.FieldByName("ARCHIVE")->SetAsBoolean(request.size() % 2 == 0);
    t.FieldByName("REQUEST")->SetAsString(memo);
    if (withThoughts) t.FieldByName("THOUGHTS")->SetAsString(memo + memo);
    t.Post();
  }
  // Memo values of every kind: plain, with bytes above 7F (written as
  // UTF-8), long (a 4-byte length), empty, and text that looks like a
  // placeholder; the last item's thoughts are null.
  void FillJournal(TvyrCustomMemTable& t) {
    const std::string values[] = {"{\\rtf1 Lord, heal her.}", "Caf\xE9 na\xEFve \x80", std::string(70000, 'x'), "",
                                  "\x06\x18" "ABCDEFGHIJKLMNOP00000000"};
    for (size_t i = 0; i < std::size(values); ++i)
      AddItem(t, "item " + std::to_string(i), "ann", values[i], i + 1 < std::size(values));
  }
  TTableSnapshot TakeJournal(TvyrCustomMemTable& t) {
    return TakeTableSnapshot(t, journal_format_, dir_ + "/two-step.bin", true, DecodeMemo);
  }

  std::string dir_ = testsupport::MakeTempFolder("orisonary-snapshot");
  TvyrBinaryStreamFormat journal_format_;
};

// The journal kept as held (its memo values noted, expanded by the
// decoder on writing), the same journal with a field whose value is not
// kept as held (so serialized on the table's thread, memo values copied
// and placeholders in their place), and a plain table of the verse
// library's kind, with no compression anywhere.
TEST_F(TableSnapshotTest, KeptOrSerializedTheSnapshotWritesTheOneStepBytes) {
  for (bool withCurrency : {false, true}) {
    SCOPED_TRACE(withCurrency ? "serialized" : "kept");
    TvyrMemTable t;
    DefineJournal(t, withCurrency);
    FillJournal(t);
    const std::string oneStep = OneStep(t, journal_format_);
    TTableSnapshot snapshot = TakeJournal(t);
    EXPECT_EQ(snapshot.Kept, !withCurrency);
    // The table reads its memos as text again.
    t.First();
    EXPECT_EQ(t.FieldByName("REQUEST")->AsString(), "{\\rtf1 Lord, heal her.}");
    EXPECT_EQ(Written(snapshot), oneStep);
    EXPECT_EQ(snapshot.Memos.size(), 9u) << "two memos of five items; the last item's thoughts are null";
    // Written into another folder under its own name.
    fs::create_directories(dir_ + "/elsewhere");
    WriteTableSnapshot(snapshot, dir_ + "/elsewhere");
    EXPECT_EQ(testsupport::ReadFileBytes(dir_ + "/elsewhere/two-step.bin"), oneStep);
    EXPECT_EQ(SnapshotTarget(snapshot, dir_ + "/elsewhere"), dir_ + "/elsewhere/two-step.bin");
  }

  TvyrMemTable verses;
  TvyrBinaryStreamFormat format;
  verses.FieldDefs().Add("REFERENCE", ftString, 15);
  verses.FieldDefs().Add("KJV", ftMemo);
  verses.CreateTable();
  verses.Open();
  verses.Append();
  verses.FieldByName("REFERENCE")->SetAsString("Ps 46:1");
  verses.FieldByName("KJV")->SetAsString("God is our refuge and strength");
  verses.Post();
  TTableSnapshot snapshot = TakeTableSnapshot(verses, format, dir_ + "/verses.bin", false);
  EXPECT_TRUE(snapshot.Kept);
  EXPECT_EQ(Written(snapshot), OneStep(verses, format));
}

// Every field type a snapshot keeps as held, null and not, and a type it
// does not (currency), whose table is serialized when the snapshot is taken:
// the bytes are those of the one-step save either way. This is where the
// snapshot's reading of the values it kept and the fields' reading of the
// same values must agree.
TEST_F(TableSnapshotTest, SnapshotOfEveryFieldTypeWritesTheOneStepBytes) {
  for (bool withCurrency : {false, true}) {
    SCOPED_TRACE(withCurrency ? "with a currency field" : "plain types");
    TvyrMemTable t;
    t.FieldDefs().Add("S", ftString, 300);
    t.FieldDefs().Add("C", ftFixedChar, 4);
    t.FieldDefs().Add("SI", ftSmallint);
    t.FieldDefs().Add("I", ftInteger);
    t.FieldDefs().Add("W", ftWord);
    t.FieldDefs().Add("A", ftAutoInc);
    t.FieldDefs().Add("B", ftBoolean);
    t.FieldDefs().Add("F", ftFloat);
    t.FieldDefs().Add("D", ftDate);
    t.FieldDefs().Add("T", ftTime);
    t.FieldDefs().Add("DT", ftDateTime);
    t.FieldDefs().Add("M", ftMemo);
    t.FieldDefs().Add("FM", ftFmtMemo);
    t.FieldDefs().Add("BL", ftBlob);
    if (withCurrency) t.FieldDefs().Add("CUR", ftCurrency);
    t.CreateTable();
    t.Open();
    t.Append();  // every field null but the automatic one
    t.Post();
    for (int i = 0; i < 3; ++i) {
      t.Append();
      t.FieldByName("S")->SetAsString(i == 0 ? std::string(280, 's') : i == 1 ? "Caf\xE9" : "");
      t.FieldByName("C")->SetAsString("ab");
      t.FieldByName("SI")->SetAsInteger(-300 * (i + 1));
      t.FieldByName("I")->SetAsInteger(i == 0 ? -100000 : i);
      t.FieldByName("W")->SetAsInteger(65535 - i);
      t.FieldByName("B")->SetAsBoolean(i % 2 == 0);
      t.FieldByName("F")->SetAsFloat(i == 0 ? 0.1 : -1e300);
      t.FieldByName("D")->SetAsDateTime(EncodeDate(2024, 2, 29 - i));
      t.FieldByName("T")->SetAsDateTime(EncodeTime(23, 59, i, 500));
      t.FieldByName("DT")->SetAsDateTime(EncodeDate(1999, 12, 31) + EncodeTime(12, i, 0, 0));
      t.FieldByName("M")->SetAsString(i == 0 ? std::string(300, 'm') : "memo \x93quoted\x94");
      if (i != 1) t.FieldByName("FM")->SetAsString("{\\rtf1 x}");
      t.FieldByName("BL")->SetAsString(i == 2 ? std::string() : std::string("\0\x01\xFF", 3));
      if (withCurrency) t.FieldByName("CUR")->SetAsFloat(12.5);
      t.Post();
    }
    TvyrBinaryStreamFormat format;
    const std::string oneStep = OneStep(t, format);
    TTableSnapshot snapshot = TakeTableSnapshot(t, format, dir_ + "/two-step.bin", false);
    EXPECT_EQ(snapshot.Kept, !withCurrency);
    EXPECT_EQ(Written(snapshot), oneStep);
  }
}

// A journal of several chunks, expanded by workers and put together in
// order: the bytes of the one-step save, and every record counted once.
// Each record's memos differ, so that chunks put in the wrong order, or a
// chunk cut at the wrong record, change the bytes.
TEST_F(TableSnapshotTest, SnapshotWrittenInChunksWritesTheOneStepBytes) {
  TvyrMemTable t;
  DefineJournal(t);
  const int items = static_cast<int>(3 * kSnapshotChunk + 7);
  for (int i = 0; i < items; ++i) {
    const std::string memo = "{\\rtf1 request " + std::to_string(i) + std::string(i % 50, '.') + "}";
    AddItem(t, "item " + std::to_string(i), "ann", memo, i % 3 == 0);
  }
  const std::string oneStep = OneStep(t, journal_format_);
  TTableSnapshot snapshot = TakeJournal(t);
  ASSERT_TRUE(snapshot.Kept);
  TSaveProgress progress;
  progress.Total = snapshot.RecordCount;
  EXPECT_EQ(Written(snapshot, &progress), oneStep);
  EXPECT_EQ(snapshot.Chunks.size(), 4u);
  EXPECT_EQ(progress.Written.load(), static_cast<uint64_t>(items));
  EXPECT_EQ(progress.Percent(), 100);
}

TEST_F(TableSnapshotTest, DigestTellsWhetherAnythingChanged) {
  TvyrMemTable t;
  DefineJournal(t);
  FillJournal(t);
  auto digest = [&] {
    TTableSnapshot snapshot = TakeJournal(t);
    return SnapshotDigest(snapshot);
  };
  const uint64_t first = digest();
  EXPECT_EQ(digest(), first);
  t.Last();
  t.Edit();
  t.FieldByName("THOUGHTS")->SetAsString("changed");
  t.Post();
  EXPECT_NE(digest(), first);
}

// The table goes on changing after the snapshot is taken and while the
// worker writes it: the file holds the table as it was when the snapshot
// was taken. The edits free and replace memo values the snapshot refers to
// (before the writing starts, and while it runs), delete a record and add
// one. Taking the snapshot neither moves the filtered table nor stirs its
// controls.
TEST_F(TableSnapshotTest, SnapshotHoldsTheTableAsItWasWhenTaken) {
  TvyrMemTable t;
  DefineJournal(t);
  FillJournal(t);
  AddItem(t, "someone else's", "bob", "{\\rtf1 not ann's}");
  const std::string atSnapshot = OneStep(t, journal_format_);
  struct TCountingLink : TDataLink {
    int Events = 0;
    void RecordChanged(TField*) override { ++Events; }
    void DataSetChanged() override { ++Events; }
    void DataSetScrolled(int) override { ++Events; }
  };
  TDataSource source;
  source.SetDataSet(&t);
  TCountingLink link;
  link.SetDataSource(&source);
  // A window's filter by handler, set aside by the snapshot.
  t.OnFilterRecord = [](TDataSet& d, bool& accept) { accept = d.FieldByName("USER_NAME")->AsString() == "ann"; };
  t.SetFiltered(true);
  t.First();
  t.Next();
  const std::string current = t.FieldByName("REQUST_TXT")->AsString();
  link.Events = 0;
  TTableSnapshot snapshot = TakeJournal(t);
  EXPECT_EQ(link.Events, 0);
  EXPECT_EQ(t.FieldByName("REQUST_TXT")->AsString(), current);
  EXPECT_EQ(snapshot.RecordCount, 6u) << "every user's items";

  t.First();
  t.Edit();
  t.FieldByName("REQUEST")->SetAsString("{\\rtf1 changed after the snapshot}");
  t.FieldByName("THOUGHTS")->Clear();
  t.FieldByName("REQUST_TXT")->SetAsString("changed too");
  t.Post();
  const std::string failure = WrittenWhile(snapshot, [&] {
    for (int i = 0; i < 20; ++i) {
      t.Last();
      t.Edit();
      t.FieldByName("REQUEST")->SetAsString(std::string(5000 + i, 'r'));
      t.FieldByName("THOUGHTS")->SetAsString(std::string(i, 't'));
      t.Post();
    }
    t.First();
    t.Next();
    t.Delete();
    AddItem(t, "added after the snapshot", "ann", "{\\rtf1 new}");
  });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(testsupport::ReadFileBytes(snapshot.FileName), atSnapshot);
  // The table itself kept the edits.
  t.First();
  EXPECT_EQ(t.FieldByName("REQUEST")->AsString(), "{\\rtf1 changed after the snapshot}");
}

// The records a snapshot lists are kept after it is taken (on the writer's
// thread), while the table goes on changing: each kind of change the store
// tells of, made to listed records after the take, either before the
// records are kept or while a worker keeps and writes them. The file holds
// the table as it was when the snapshot was taken, and so does a copy of
// the snapshot made before the change, written after it. The journal spans
// two chunks, so that a worker keeps some records before the change and
// some after it.
TEST_F(TableSnapshotTest, RecordsChangedAfterTheTakeAreWrittenAsTheyStoodAtIt) {
  auto edit = [](TvyrMemTable& t, const std::string& request) {
    t.Edit();
    t.FieldByName("REQUEST")->SetAsString(request);
    t.FieldByName("THOUGHTS")->Clear();
    t.FieldByName("REQUST_TXT")->SetAsString("changed");
    t.FieldByName("LORDS_ORD")->SetAsInteger(99);
    t.Post();
  };
  struct TCase {
    const char* Name;
    bool Versioning;
    // Before the take, when given.
    std::function<void(TvyrMemTable&)> Before;
    std::function<void(TvyrMemTable&)> Change;
  };
  const std::string reloaded = dir_ + "/reloaded.bin";
  const TCase cases[] = {
      {"edited, the same record twice", false, {},
       [&](TvyrMemTable& t) {
         t.First();
         edit(t, "{\\rtf1 first change}");
         edit(t, "{\\rtf1 second change}");
         t.Last();
         edit(t, std::string(3000, 'z'));
       }},
      {"deleted, then a record added (perhaps where it was)", false, {},
       [&](TvyrMemTable& t) {
         t.First();
         t.Delete();
         AddItem(t, "added after the take", "ann", "{\\rtf1 new}");
       }},
      {"deleted with versioning (kept, marked deleted)", true, {},
       [](TvyrMemTable& t) {
         t.First();
         t.Delete();
       }},
      // A deleted record makes the save list the records one by one
      // instead of all at once.
      {"edited, listed one by one", true,
       [](TvyrMemTable& t) {
         t.First();
         t.Next();
         t.Delete();
       },
       [&](TvyrMemTable& t) {
         t.Last();
         edit(t, "{\\rtf1 changed}");
       }},
      // The item added in the transaction is listed, and freed by the
      // rollback.
      {"added, edited and deleted in a transaction rolled back", true,
       [&](TvyrMemTable& t) {
         t.StartTransaction();
         AddItem(t, "added in the transaction", "ann", "{\\rtf1 to be rolled back}");
       },
       [&](TvyrMemTable& t) {
         t.First();
         edit(t, "{\\rtf1 in the transaction}");
         t.Next();
         t.Delete();
         t.Rollback();
       }},
      {"emptied", false, {}, [](TvyrMemTable& t) { t.EmptyTable(); }},
      {"closed", false, {}, [](TvyrMemTable& t) { t.Close(); }},
      {"edited, saved and loaded anew", false, {},
       [&](TvyrMemTable& t) {
         t.First();
         edit(t, "{\\rtf1 reloaded}");
         t.SaveToFileWithFormat(reloaded, &journal_format_);
         t.LoadFromFileWithFormat(reloaded, &journal_format_);
       }},
  };
  for (const TCase& c : cases) {
    for (bool whileWritten : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (whileWritten ? ", while written" : ", before written"));
      TvyrMemTable t;
      t.SetEnableVersioning(c.Versioning);
      if (c.Versioning) t.SetVersioningMode(mtvmAllSinceCheckPoint);
      DefineJournal(t);
      const int items = static_cast<int>(kSnapshotChunk + 40);
      for (int i = 0; i < items; ++i)
        AddItem(t, "item " + std::to_string(i), i % 2 ? "ann" : "bob", "{\\rtf1 request " + std::to_string(i) + "}",
                i % 3 == 0);
      if (c.Before) c.Before(t);
      const std::string atTake = OneStep(t, journal_format_);
      TTableSnapshot snapshot = TakeJournal(t);
      ASSERT_TRUE(snapshot.Kept);
      TTableSnapshot copy = snapshot;
      copy.FileName = dir_ + "/copy.bin";
      if (whileWritten) {
        EXPECT_EQ(WrittenWhile(snapshot, [&] { c.Change(t); }), "");
        EXPECT_EQ(testsupport::ReadFileBytes(snapshot.FileName), atTake);
      } else {
        c.Change(t);
        EXPECT_EQ(Written(snapshot), atTake);
      }
      EXPECT_EQ(Written(copy), atTake);
    }
  }
}

// A large journal's snapshot, its records kept on a worker, which then lets
// the snapshot's guard go and writes the file, while this thread edits the
// records it read. Nothing tells this thread that the records were kept
// but the store's hand-off (the flag it waits for orders nothing): under
// ThreadSanitizer (ORISONARY_TSAN), every edit must come after the
// worker's last read of the record. The file holds the table as it was at
// the take.
TEST_F(TableSnapshotTest, RecordsEditedOnceAWorkerKeptThemAreWrittenAsTaken) {
  TvyrMemTable t;
  DefineJournal(t, false, true);
  constexpr int kItems = 5000;
  for (int i = 0; i < kItems; ++i)
    AddItem(t, "item " + std::to_string(i), "ann", "{\\rtf1 request " + std::to_string(i) + "}", i % 4 == 0);
  const std::string atTake = OneStep(t, journal_format_);
  TTableSnapshot snapshot = TakeJournal(t);
  ASSERT_TRUE(snapshot.Kept);
  std::atomic<bool> kept{false};
  std::string failure;
  std::thread worker([&] {
    try {
      KeepSnapshotRecords(snapshot);
      kept.store(true, std::memory_order_relaxed);
      WriteTableSnapshot(snapshot);
    } catch (const std::exception& e) {
      failure = e.what();
      kept.store(true, std::memory_order_relaxed);
    }
  });
  while (!kept.load(std::memory_order_relaxed)) std::this_thread::yield();
  for (int i = 0; i < kItems; i += 7) {
    t.SetRecNo(1 + i);
    t.Edit();
    t.FieldByName("REQUEST")->SetAsString("{\\rtf1 edited}");
    t.FieldByName("REQUST_TXT")->SetAsString("edited");
    t.Post();
  }
  worker.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(testsupport::ReadFileBytes(snapshot.FileName), atTake);
}

// A table being edited or inserted into is taken without disturbing the
// edit: its controls hear nothing, its buffer, state and Modified stay as
// they were. Taken without the record being edited, the snapshot writes
// what the one-step save wrote before the edit; taken with it, what the
// one-step save writes once the edit is posted, an edit a control holds and
// has not yet written into the buffer included: in the record's place, or
// last for a new record. A table whose save would detach its controls (a
// filter text the format switches off) is not taken at all.
TEST_F(TableSnapshotTest, ATableBeingEditedIsTakenAsItsPostWouldStoreIt) {
  // A control holding an edit of its field that it has not yet written.
  struct TEditingControl : TDataLink {
    TField* Field = nullptr;
    std::string Held;
    int Events = 0;
    void WritePendingData() override { Field->SetAsString(Held); }
    void RecordChanged(TField*) override { ++Events; }
    void DataSetChanged() override { ++Events; }
    void DataSetScrolled(int) override { ++Events; }
    void EditingChanged() override { ++Events; }
  };
  for (const bool inserting : {false, true}) {
    SCOPED_TRACE(inserting ? "a new record" : "a record edited");
    TvyrMemTable t;
    DefineJournal(t, false, true);
    FillJournal(t);
    TDataSource source;
    source.SetDataSet(&t);
    TEditingControl control;
    control.SetDataSource(&source);
    const std::string before = OneStep(t, journal_format_);
    t.First();
    if (inserting) {
      t.Append();
      t.FieldByName("USER_NAME")->SetAsString("ann");
    } else {
      t.Next();
    }
    if (!inserting) t.Edit();
    t.FieldByName("REQUST_TXT")->SetAsString("in the buffer");
    control.Field = t.FieldByName("REQUEST");
    control.Held = "{\\rtf1 held by the control}";
    const std::string buffered = t.FieldByName("REQUEST")->AsString();
    control.Events = 0;

    std::optional<TTableSnapshot> posted =
        TakeEditingTableSnapshot(t, journal_format_, dir_ + "/posted.bin", true, false);
    std::optional<TTableSnapshot> edited =
        TakeEditingTableSnapshot(t, journal_format_, dir_ + "/edited.bin", true, true);
    std::optional<TTableSnapshot> again =
        TakeEditingTableSnapshot(t, journal_format_, dir_ + "/again.bin", true, true);
    ASSERT_TRUE(posted && edited && again);
    EXPECT_FALSE(posted->PendingDigest);
    ASSERT_TRUE(edited->PendingDigest);
    EXPECT_EQ(edited->PendingDigest, again->PendingDigest);
    EXPECT_EQ(control.Events, 0);
    EXPECT_EQ(t.State(), inserting ? dsInsert : dsEdit);
    EXPECT_TRUE(t.Modified());
    EXPECT_EQ(t.FieldByName("REQUEST")->AsString(), buffered);
    EXPECT_EQ(t.FieldByName("REQUST_TXT")->AsString(), "in the buffer");
    EXPECT_EQ(Written(*posted), before);

    t.FieldByName("REQUST_TXT")->SetAsString("changed since");
    std::optional<TTableSnapshot> changed =
        TakeEditingTableSnapshot(t, journal_format_, dir_ + "/changed.bin", true, true);
    ASSERT_TRUE(changed);
    EXPECT_NE(changed->PendingDigest, edited->PendingDigest);
    t.FieldByName("REQUST_TXT")->SetAsString("in the buffer");
    t.FieldByName("REQUEST")->SetAsString(control.Held);
    t.Post();
    EXPECT_EQ(Written(*edited), OneStep(t, journal_format_));

    t.SetFilterText("USER_NAME = 'ann'");
    t.SetFiltered(true);
    t.Edit();
    control.Events = 0;
    EXPECT_FALSE(TakeEditingTableSnapshot(t, journal_format_, dir_ + "/refused.bin", true, true));
    EXPECT_EQ(control.Events, 0);
    EXPECT_EQ(t.State(), dsEdit);
    t.Cancel();
  }
}

// A save asked to stop raises EAbort before it replaces the file, which
// keeps what it held.
TEST_F(TableSnapshotTest, AStoppedWritingLeavesTheFileAsItWas) {
  TvyrMemTable t;
  DefineJournal(t);
  FillJournal(t);
  TTableSnapshot snapshot = TakeJournal(t);
  testsupport::WriteFileBytes(snapshot.FileName, "as it was");
  TSaveProgress progress;
  progress.Stop = true;
  EXPECT_THROW(WriteTableSnapshot(snapshot, {}, &progress), EAbort);
  EXPECT_EQ(testsupport::ReadFileBytes(snapshot.FileName), "as it was");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// The buffer is sized for the most every record takes; room it lacks, or
// more bytes counted than the room asked for, raise before anything is
// counted, and the bytes already there stay.
TEST_F(TableSnapshotTest, SnapshotBytesRefuseWritesPastTheirRoom) {
  TSnapshotBytes bytes(10);
  std::memcpy(bytes.Room(4), "abcd", 4);
  bytes.Extend(4);
  EXPECT_THROW(bytes.Room(7), EMemTableFatalError);
  char* room = bytes.Room(3);
  std::memcpy(room, "efg", 3);
  EXPECT_THROW(bytes.Extend(4), EMemTableFatalError);
  bytes.Room(3);
  bytes.Extend(3);
  EXPECT_EQ(bytes.View(), "abcdefg");
  EXPECT_THROW(bytes.Extend(1), EMemTableFatalError) << "no room asked for";
  const TSnapshotBytes copy = bytes;
  EXPECT_EQ(copy.View(), "abcdefg");
  EXPECT_THROW(TSnapshotBytes().Room(1), EMemTableFatalError);
}

}  // namespace
