// A dBase table whose writer ends without closing it (killed, crashed): every
// record it posted is in the file with its note and index keys, readers in
// other processes see exactly those records while it runs, the room an
// exclusive writer reserved ahead is not taken for records, a post the file
// system has no room for fails alone, and memo blocks the records name are
// never handed out again, also when the memo file was cut short.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>

#include "ChildProcess.h"
#include "DbfTestUtil.h"
#include "dbf/DbfCommon.h"
#include "dbf/DbfFile.h"
#include "dbf/DbfIndexDefs.h"
#include "dbf/DbfTable.h"
#include "platform/ByteOrder.h"
#include "platform/Fields.h"

namespace orisonary::dbftest {
namespace {

std::string Name(int i) {
  char name[11];
  std::snprintf(name, sizeof name, "r%05d", i);
  return name;
}

struct EndCase {
  const char* name;
  bool exclusive;
  int wideFields;  // C 250 fields beside NAME: 16 make records of about 4 KB
  int records;
};

// Tables of NAME C 10, WideFields fields C 250 and NOTE M at dBase IV,
// optionally with a production index tag BYNAME.
class NotesTable : public ScratchDir {
 protected:
  void Create(const std::string& name, int wideFields, bool indexed) {
    TDbfTable table;
    table.SetFilePath(dir_.string());
    table.SetTableName(name);
    table.TableLevel = 4;
    table.FieldDefs().Add("NAME", ftString, 10);
    for (int i = 1; i <= wideFields; ++i) table.FieldDefs().Add("WIDE" + std::to_string(i), ftString, 250);
    table.FieldDefs().Add("NOTE", ftMemo, 0);
    if (indexed) {
      TDbfIndexDef& byName = table.Indexes().Add();
      byName.IndexFile = "BYNAME";
      byName.SortField = "NAME";
    }
    table.CreateTable();
  }
  void Open(TDbfTable& table, const std::string& name, bool exclusive) {
    table.SetFilePath(dir_.string());
    table.SetTableName(name);
    table.Exclusive = exclusive;
    table.Open();
  }
};

class ProcessEndTest : public NotesTable, public ::testing::WithParamInterface<EndCase> {
 protected:
  void Create(int wideFields) { NotesTable::Create("notes.dbf", wideFields, true); }
  void Open(TDbfTable& table, bool exclusive) { NotesTable::Open(table, "notes.dbf", exclusive); }
  static void Append(TDbfTable& table, const std::string& name, const std::string& note) {
    table.Append();
    table.FieldByName("NAME")->SetAsString(name);
    if (table.FindField("WIDE1")) table.FieldByName("WIDE1")->SetAsString("wide " + name);
    table.FieldByName("NOTE")->SetAsString(note);
    table.Post();
  }
};

// Every record 1 to Count in order, with its note.
void ExpectPosted(TDbfTable& table, int count, bool wide) {
  ASSERT_EQ(table.DbfFile()->GetRecordCount(), count);
  int i = 0;
  for (table.First(); !table.Eof(); table.Next()) {
    ++i;
    ASSERT_EQ(table.FieldByName("NAME")->AsString(), Name(i));
    ASSERT_EQ(table.FieldByName("NOTE")->AsString(), "note " + std::to_string(i)) << i;
    if (wide) {
      ASSERT_EQ(table.FieldByName("WIDE1")->AsString(), "wide " + Name(i));
    }
  }
  EXPECT_EQ(i, count);
}

// Halfway the writer stops, and a read-only opener in another process sees
// exactly the records posted so far; then it goes on and ends.
TEST_P(ProcessEndTest, EveryPostedRecordKeepsItsNoteAndKeyAndTheNextNoteTakesAFreshBlock) {
  const EndCase& c = GetParam();
  Create(c.wideFields);
  const int half = c.records / 2;
  Halt halt;
  const pid_t writer = StartChild([&] {
    TDbfTable table;
    Open(table, c.exclusive);
    for (int i = 1; i <= c.records; ++i) {
      Append(table, Name(i), "note " + std::to_string(i));
      if (i == half) halt.Stop();
    }
    EndWithoutClosing();
  });
  ASSERT_TRUE(halt.Stopped());
  {
    TDbfTable reader;
    reader.ReadOnly = true;
    Open(reader, false);
    ExpectPosted(reader, half, c.wideFields > 0);
  }
  halt.Resume();
  ASSERT_EQ(WaitChild(writer), 0);
  const std::string left = ReadAll(Path("notes.dbf"));
  const size_t headerSize = GetLE16(reinterpret_cast<const uint8_t*>(left.data()) + 8);
  const size_t recordSize = GetLE16(reinterpret_cast<const uint8_t*>(left.data()) + 10);
  // An exclusive writer leaves the room it reserved ahead, in zeros.
  if (c.exclusive) {
    EXPECT_GT(left.size(), headerSize + (c.records + 1) * recordSize);
  }

  TDbfTable table;
  Open(table, c.exclusive);
  ExpectPosted(table, c.records, c.wideFields > 0);
  // The index holds every posted key, in order (appended descending would
  // test nothing more: the names grow with the record numbers).
  table.SetIndexName("BYNAME");
  int i = 0;
  for (table.First(); !table.Eof(); table.Next()) ASSERT_EQ(table.FieldByName("NAME")->AsString(), Name(++i));
  EXPECT_EQ(i, c.records);
  table.SetIndexName("");

  Append(table, "after", "the note after");
  table.First();
  EXPECT_EQ(table.FieldByName("NOTE")->AsString(), "note 1");
  table.Last();
  EXPECT_EQ(table.FieldByName("NOTE")->AsString(), "the note after");
  table.Close();

  // Closed properly now: the header counts every record, and the file ends
  // with the end-of-file byte right after the last one.
  const std::string bytes = ReadAll(Path("notes.dbf"));
  EXPECT_EQ(GetLE32(reinterpret_cast<const uint8_t*>(bytes.data()) + 4), static_cast<uint32_t>(c.records + 1));
  EXPECT_EQ(bytes.size(), headerSize + (c.records + 1) * recordSize + 1);
  EXPECT_EQ(bytes.back(), '\x1A');
}

INSTANTIATE_TEST_SUITE_P(Modes, ProcessEndTest,
                         ::testing::Values(EndCase{"ExclusiveWide", true, 16, 20},
                                           EndCase{"ExclusiveSmall", true, 0, 200},
                                           EndCase{"SharedWide", false, 16, 20},
                                           EndCase{"SharedSmall", false, 0, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

// A memo file cut short, its header's next free block lost as well (the
// header of an exclusive writer waits for the close). Values at 512-byte
// blocks: "a" at 1, "b" at 2, a 1200-byte value at 3 to 5, "d" at 6 when
// the fourth record has a note. The file keeps blocks 0 to 3.
struct CutCase {
  const char* name;
  bool exclusive;
  bool fourthHasNote;
  int32_t nextBlock;  // where the next note must go
};

class CutMemoTest : public NotesTable, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutMemoTest, NamedBlocksBeyondTheFileRaiseAndAreNeverHandedOutAgain) {
  const CutCase& c = GetParam();
  const std::string longNote(1200, 'L');
  Create("cut.dbf", 0, false);
  {
    TDbfTable table;
    Open(table, "cut.dbf", c.exclusive);
    for (const std::string& note : {std::string("a"), std::string("b"), longNote,
                                    std::string(c.fourthHasNote ? "d" : "")}) {
      table.Append();
      table.FieldByName("NAME")->SetAsString("n");
      if (!note.empty()) table.FieldByName("NOTE")->SetAsString(note);
      table.Post();
    }
  }
  std::string memo = ReadAll(Path("cut.dbt"));
  ASSERT_GE(memo.size(), 4u * 512);
  memo.resize(4 * 512);
  PutLE32(memo.data(), 1);
  WriteAll(Path("cut.dbt"), memo);

  TDbfTable table;
  Open(table, "cut.dbf", c.exclusive);
  auto note = [&](int recNo) {
    table.SetRecNo(recNo);
    return table.FieldByName("NOTE")->AsString();
  };
  auto raises = [&](int recNo, const std::string& message) {
    try {
      note(recNo);
      ADD_FAILURE() << "record " << recNo << " read without an error";
    } catch (const EDbfError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  };
  EXPECT_EQ(note(1), "a");
  EXPECT_EQ(note(2), "b");
  raises(3, "Invalid memo file: the value at block 3 runs past the end of \"" + Path("cut.dbt") + "\".");
  if (c.fourthHasNote) raises(4, "Invalid memo file: block 6 lies outside \"" + Path("cut.dbt") + "\".");

  table.Append();
  table.FieldByName("NAME")->SetAsString("new");
  table.FieldByName("NOTE")->SetAsString("fresh");
  table.Post();
  const std::string bytes = ReadAll(Path("cut.dbf"));
  const size_t headerSize = GetLE16(reinterpret_cast<const uint8_t*>(bytes.data()) + 8);
  const size_t recordSize = GetLE16(reinterpret_cast<const uint8_t*>(bytes.data()) + 10);
  const std::string block = std::to_string(c.nextBlock);
  EXPECT_EQ(bytes.substr(headerSize + 4 * recordSize + 11, 10), std::string(10 - block.size(), '0') + block);
  EXPECT_EQ(note(5), "fresh");
  EXPECT_EQ(note(1), "a");
  EXPECT_EQ(note(2), "b");
  // Whatever the damaged values now read, it is not the new note.
  for (int recNo : {3, 4}) {
    std::string damaged;
    try {
      damaged = note(recNo);
    } catch (const EDbfError&) {
    }
    EXPECT_EQ(damaged.find("fresh"), std::string::npos) << recNo;
  }

  // A note written over the unreadable one is appended too.
  if (c.fourthHasNote) {
    table.SetRecNo(4);
    table.Edit();
    table.FieldByName("NOTE")->SetAsString("mended");
    table.Post();
    EXPECT_EQ(note(4), "mended");
    EXPECT_EQ(note(5), "fresh");
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, CutMemoTest,
                         ::testing::Values(CutCase{"ExclusiveNamedBeyond", true, true, 7},
                                           CutCase{"SharedNamedBeyond", false, true, 7},
                                           CutCase{"ExclusiveCutInsideAValue", true, false, 6},
                                           CutCase{"SharedCutInsideAValue", false, false, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

// The file system refuses room for more (here a size limit that lets ten
// records in, far below the chunk an exclusive writer reserves ahead): the
// eleventh post fails with the write error, and the ten posted before are
// all there, whether the writer closes the table or ends without closing.
class SizeLimitTest : public NotesTable, public ::testing::WithParamInterface<bool> {};

TEST_P(SizeLimitTest, ARefusedReservationFailsThePostAndKeepsEveryRecordPostedBefore) {
  const bool closes = GetParam();
  Create("limit.dbf", 0, false);
  const std::string created = ReadAll(Path("limit.dbf"));
  const size_t headerSize = GetLE16(reinterpret_cast<const uint8_t*>(created.data()) + 8);
  const size_t recordSize = GetLE16(reinterpret_cast<const uint8_t*>(created.data()) + 10);
  const size_t limit = headerSize + 10 * recordSize + 1;
  const int code = InChildWithoutClosing([&] {
    if (!LimitFileSize(limit)) ::_exit(3);
    TDbfTable table;
    Open(table, "limit.dbf", true);
    for (int i = 1; i <= 20; ++i) {
      table.Append();
      table.FieldByName("NAME")->SetAsString(Name(i));
      try {
        table.Post();
      } catch (const EWriteError& e) {
        if (i != 11 || std::string(e.what()).find(std::strerror(EFBIG)) == std::string::npos) ::_exit(4);
        table.Cancel();
        if (closes) table.Close();
        EndWithoutClosing();
      }
    }
    ::_exit(5);
  });
  ASSERT_EQ(code, 0);
  if (closes) {
    EXPECT_EQ(ReadAll(Path("limit.dbf")).size(), limit);
  }

  TDbfTable table;
  Open(table, "limit.dbf", true);
  ASSERT_EQ(table.DbfFile()->GetRecordCount(), 10);
  int i = 0;
  for (table.First(); !table.Eof(); table.Next()) ASSERT_EQ(table.FieldByName("NAME")->AsString(), Name(++i));
  table.Append();
  table.FieldByName("NAME")->SetAsString(Name(11));
  table.Post();
  table.Close();
  EXPECT_EQ(ReadAll(Path("limit.dbf")).size(), limit + recordSize);
}

INSTANTIATE_TEST_SUITE_P(Ends, SizeLimitTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Closes" : "WithoutClosing"); });

// Zero pages count as records while the header counts them (a damaged
// record, or one another process is appending); only those past the count
// are room left by a writer. A read-only open leaves the file as it is, a
// shared or exclusive one cuts the room off. A page whose flag byte is 0
// is room even when its other bytes are not.
TEST_F(NotesTable, ZeroPagesWithinTheHeaderCountStayRecords) {
  Create("zero.dbf", 0, false);
  {
    TDbfTable table;
    Open(table, "zero.dbf", true);
    for (int i = 1; i <= 3; ++i) {
      table.Append();
      table.FieldByName("NAME")->SetAsString(Name(i));
      table.Post();
    }
  }
  std::string bytes = ReadAll(Path("zero.dbf"));
  const size_t headerSize = GetLE16(reinterpret_cast<const uint8_t*>(bytes.data()) + 8);
  const size_t recordSize = GetLE16(reinterpret_cast<const uint8_t*>(bytes.data()) + 10);
  ASSERT_EQ(bytes.size(), headerSize + 3 * recordSize + 1);
  bytes.pop_back();
  bytes.replace(headerSize + 2 * recordSize, recordSize, recordSize, '\0');
  bytes.append(5 * recordSize + 7, '\0');
  // A store cut short by the process's end: all but the flag byte, which goes last.
  bytes.replace(headerSize + 3 * recordSize + 1, 5, "Cut s");

  for (TPagedFileMode mode : {opReadOnly, opOpenShared, opOpenExclusive}) {
    SCOPED_TRACE(mode);
    WriteAll(Path("zero.dbf"), bytes);
    TDbfTable table;
    table.ReadOnly = mode == opReadOnly;
    Open(table, "zero.dbf", mode == opOpenExclusive);
    EXPECT_EQ(table.DbfFile()->GetRecordCount(), 3);
    table.SetRecNo(2);
    EXPECT_EQ(table.FieldByName("NAME")->AsString(), Name(2));
    table.Close();
    EXPECT_EQ(ReadAll(Path("zero.dbf")).size(), mode == opReadOnly ? bytes.size() : headerSize + 3 * recordSize + 1);
  }
}

}  // namespace
}  // namespace orisonary::dbftest
