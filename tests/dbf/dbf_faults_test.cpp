// Faults of the dBase table found by independent probes: date fields written
// through the data set, appends from two processes at once, header repairs
// under shared access, tags left alone in their file, indexes of tables
// without a comparable locale, key ranges and searches, walks over damaged
// indexes, and record numbers beside record counts.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DbfBuilder.h"
#include "DbfTestUtil.h"
#include "IndexTestUtil.h"
#include "dbf/DbfCommon.h"
#include "dbf/DbfFile.h"
#include "dbf/DbfIndexCursor.h"
#include "dbf/DbfIndexDefs.h"
#include "dbf/DbfIndexFile.h"
#include "dbf/DbfTable.h"
#include "platform/ByteOrder.h"
#include "platform/ComponentStream.h"
#include "platform/DataSource.h"
#include "platform/DateTime.h"
#include "platform/ExceptionHandler.h"
#include "platform/FieldDefs.h"
#include "platform/Fields.h"
#include "support/stored_form.h"

namespace orisonary::dbftest {
namespace {

std::string Pad(const std::string& text, size_t width) {
  std::string s = text.substr(0, width);
  s.resize(width, ' ');
  return s;
}

// The record number the current record's bookmark holds.
uint32_t RecordNumber(TDataSet& table) { return GetLE32(table.GetBookmark().data()); }

uint32_t HeaderCount(const std::string& bytes) { return GetLE32(reinterpret_cast<const uint8_t*>(bytes.data()) + 4); }

class DbfFaultsTest : public ScratchDir {
 protected:
  void Open(TDbfTable& table, const std::string& name, bool readOnly = false, bool exclusive = false) {
    table.SetFilePath(dir_.string());
    table.SetTableName(name);
    table.ReadOnly = readOnly;
    table.Exclusive = exclusive;
    table.Open();
  }

  // A table of NAME C(NameSize) with the given names, language driver Lang
  // (dBase IV when not 0, else dBase III).
  void WriteNames(const std::string& file, const std::vector<std::string>& names, uint8_t lang = 0,
                  int nameSize = 10) {
    TableDesc t;
    t.languageId = lang;
    t.fields = {{"NAME", 'C', nameSize}};
    for (const std::string& n : names) t.records.push_back(Pad(n, static_cast<size_t>(nameSize)));
    WriteAll(Path(file), BuildTable(t));
  }

  // Builds tag (or NDX file) Index on NAME over an existing table.
  void BuildIndex(const std::string& file, const std::string& index, TIndexOptions options = 0) {
    TDbfTable table;
    Open(table, file, false, true);
    table.DbfFile()->OpenIndex(index.find('.') == std::string::npos ? index : Path(index), "NAME", true, options);
  }

  static std::vector<std::string> Names(TDbfTable& table) {
    std::vector<std::string> seen;
    for (table.First(); !table.Eof(); table.Next()) seen.push_back(table.FieldByName("NAME")->AsString());
    return seen;
  }

  static void Append(TDbfTable& table, const std::string& name) {
    table.Append();
    table.FieldByName("NAME")->SetAsString(name);
    table.Post();
  }

  // The table two.dbf holds Count records, read from its bytes, each with
  // the flag of a record not deleted, and its MDX tag and byname.ndx, each
  // walked from its bytes by the tests' own reader, hold each record's key
  // once.
  void ExpectEachRecordOnceInEveryIndex(uint32_t count) {
    const std::string dbf = ReadAll(Path("two.dbf"));
    const auto* b = reinterpret_cast<const uint8_t*>(dbf.data());
    const size_t headerSize = GetLE16(b + 8), recordSize = GetLE16(b + 10);
    ASSERT_EQ(HeaderCount(dbf), count);
    std::map<uint32_t, std::string> records;
    for (uint32_t n = 1; n <= count; ++n) {
      // No end-of-file byte written by another opener landed on a record.
      EXPECT_EQ(dbf[headerSize + (n - 1) * recordSize], ' ') << "record " << n;
      records[n] = dbf.substr(headerSize + (n - 1) * recordSize + 1, 8);
    }
    const TKeyComparer binary(kcBinary, 8, false, kBinaryLocale);
    for (const auto& [file, kind] :
         {std::pair{std::string("two.mdx"), ikMdx}, std::pair{std::string("byname.ndx"), ikNdx}}) {
      const std::string bytes = ReadAll(Path(file));
      TreeWalker walker(bytes, kind, TagHeaderBytes(bytes, kind), binary);
      std::map<uint32_t, std::string> entries;
      for (const WalkEntry& e : walker.Walk()) EXPECT_TRUE(entries.emplace(e.recNo, e.key).second) << file << " " << e.recNo;
      EXPECT_EQ(entries, records) << file;
    }
  }

  // two.dbf: NAME C(8) with an MDX tag BYNAME and the file byname.ndx on it.
  void CreateTwoIndexedTable() {
    TDbfTable table;
    table.SetFilePath(dir_.string());
    table.SetTableName("two.dbf");
    table.TableLevel = 3;
    table.FieldDefs().Add("NAME", ftString, 8);
    for (const char* index : {"BYNAME", "byname.ndx"}) {
      TDbfIndexDef& def = table.Indexes().Add();
      def.IndexFile = index;
      def.SortField = "NAME";
    }
    table.CreateTable();
  }

  // Opens two.dbf shared and writable with byname.ndx beside its tag.
  void OpenTwoIndexed(TDbfTable& table, bool readOnly = false) {
    table.Indexes().Add().IndexFile = "byname.ndx";
    table.Indexes().Items(0).SortField = "NAME";
    Open(table, "two.dbf", readOnly);
  }

  // A child process that opens two.dbf (OpenTwoIndexed), runs Appends on
  // it and closes it; it ends with status 0, or 1 after printing what it
  // raised. Returns its process id (-1 when the fork failed).
  pid_t ForkAppender(const std::string& who, const std::function<void(TDbfTable&)>& appends) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    int status = 0;
    try {
      TDbfTable table;
      OpenTwoIndexed(table);
      appends(table);
      table.Close();
    } catch (const std::exception& e) {
      fprintf(stderr, "appender %s: %s\n", who.c_str(), e.what());
      status = 1;
    }
    _exit(status);
  }
};

// ---------------------------------------------------------------- data

TEST_F(DbfFaultsTest, DateFieldIsWrittenThroughTheTableAsYearMonthDay) {
  {
    TDbfTable table;
    table.SetFilePath(dir_.string());
    table.SetTableName("dates.dbf");
    table.FieldDefs().Add("NAME", ftString, 4);
    table.FieldDefs().Add("WHEN", ftDate, 0);
    table.CreateTable();
  }
  TDbfTable table;
  Open(table, "dates.dbf");
  table.Append();
  table.FieldByName("NAME")->SetAsString("x");
  table.FieldByName("WHEN")->SetAsDateTime(EncodeDate(2026, 2, 28));
  table.Post();
  EXPECT_EQ(table.FieldByName("WHEN")->AsDateTime(), EncodeDate(2026, 2, 28));
  table.Close();
  const std::string bytes = ReadAll(Path("dates.dbf"));
  const size_t record = GetLE16(reinterpret_cast<const uint8_t*>(bytes.data()) + 8);
  EXPECT_EQ(bytes.substr(record, 13), " x   20260228");
}

// Two processes append to one table with an MDX tag and an NDX file on the
// same key; keys of the two interleave, so both write into the same nodes.
TEST_F(DbfFaultsTest, TwoProcessesAppendingKeepEveryKeyInMdxAndNdx) {
  CreateTwoIndexedTable();
  constexpr int kPerProcess = 1500;
  auto key = [](int i, char who) { return std::to_string(100000 + (i * 7919) % kPerProcess) + who; };
  std::vector<pid_t> children;
  for (char who : {'A', 'B'}) {
    const pid_t pid = ForkAppender(std::string(1, who), [&](TDbfTable& table) {
      for (int i = 0; i < kPerProcess; ++i) Append(table, key(i, who));
    });
    ASSERT_GE(pid, 0);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  ExpectEachRecordOnceInEveryIndex(2 * kPerProcess);
  // And through the engine: every key is found.
  TDbfTable table;
  OpenTwoIndexed(table, /*readOnly=*/true);
  for (const char* index : {"BYNAME", "byname.ndx"}) {
    table.SetIndexName(index);
    EXPECT_EQ(Names(table).size(), 2u * kPerProcess) << index;
    for (int i = 0; i < kPerProcess; i += 37)
      for (char who : {'A', 'B'}) EXPECT_TRUE(table.SearchKeyValue(Variant(key(i, who)), stEqual)) << index << key(i, who);
  }
}

// A writable open looks for appends that never finished: places the header
// counts past the records, whose lock no appender holds. An append that
// writes its record and lets its place go while the open looks has
// finished, and its keys stay. One process appends while another opens
// the table writable again and again, both on one processor, so that the
// appender often runs in the middle of an open.
TEST_F(DbfFaultsTest, WritableOpensBesideAnAppenderKeepEveryFinishedAppendsKeys) {
  CreateTwoIndexedTable();
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(static_cast<int>(std::max(0, sched_getcpu())), &one);
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);  // the child inherits it
  constexpr int kAppends = 4000;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = ForkAppender("A", [&](TDbfTable& table) {
    ::close(ready[0]);
    ::close(ready[1]);  // the opener starts now
    for (int i = 0; i < kAppends; ++i) Append(table, std::to_string(100000 + (i * 7919) % kAppends));
  });
  ASSERT_GE(pid, 0);
  ::close(ready[1]);
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 0);
  ::close(ready[0]);
  int opens = 0, status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    TDbfTable table;
    OpenTwoIndexed(table);
    table.Close();
    ++opens;
  }
  sched_setaffinity(0, sizeof before, &before);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GT(opens, 0);
  ExpectEachRecordOnceInEveryIndex(kAppends);
}

TEST_F(DbfFaultsTest, SharedOpenWritesItsHeaderRepairsAtOnce) {
  // A count of 10 over 12 records.
  {
    TableDesc t;
    t.fields = {{"NAME", 'C', 4}};
    for (int i = 0; i < 12; ++i) t.records.push_back(Pad(std::to_string(i), 4));
    t.headerCount = 10;
    WriteAll(Path("count.dbf"), BuildTable(t));
    TDbfTable table;
    Open(table, "count.dbf");
    EXPECT_EQ(HeaderCount(ReadAll(Path("count.dbf"))), 12u);
    table.Close();
    EXPECT_EQ(HeaderCount(ReadAll(Path("count.dbf"))), 12u);
  }
  // A production-index link whose file is gone.
  {
    std::string bytes = [] {
      TableDesc t;
      t.languageId = 0x57;
      t.fields = {{"NAME", 'C', 4}};
      t.records = {"abcd"};
      return BuildTable(t);
    }();
    bytes[28] = 1;
    WriteAll(Path("link.dbf"), bytes);
    TDbfTable table;
    Open(table, "link.dbf");
    EXPECT_EQ(ReadAll(Path("link.dbf"))[28], 0);
    table.Close();
    EXPECT_EQ(ReadAll(Path("link.dbf"))[28], 0);
  }
  // A dBase III memo file gets its marker.
  {
    TableDesc t;
    t.version = 0x83;
    t.fields = {{"NOTE", 'M', 10}};
    t.records = {Pad("", 10)};
    WriteAll(Path("memo.dbf"), BuildTable(t));
    std::string dbt(512, '\0');
    Le32(dbt, 0, 1);
    WriteAll(Path("memo.dbt"), dbt);
    TDbfTable table;
    Open(table, "memo.dbf");
    EXPECT_EQ(ReadAll(Path("memo.dbt"))[16], 3);
  }
}

TEST_F(DbfFaultsTest, KeyViolationLeavesTheHeaderCountingTheRecordsThere) {
  WriteNames("keys.dbf", {"a", "b"});
  BuildIndex("keys.dbf", "BYNAME", ixPrimary);
  TDbfTable table;
  Open(table, "keys.dbf");
  table.Append();
  table.FieldByName("NAME")->SetAsString("a");
  EXPECT_THROW(table.Post(), EDbfError);
  table.Cancel();
  EXPECT_EQ(HeaderCount(ReadAll(Path("keys.dbf"))), 2u);
  table.Close();
  EXPECT_EQ(HeaderCount(ReadAll(Path("keys.dbf"))), 2u);
}

TEST_F(DbfFaultsTest, TagLeftAloneAfterDeleteIndexIsStillMaintained) {
  WriteNames("tags.dbf", {"b", "a"});
  BuildIndex("tags.dbf", "BYNAME");
  BuildIndex("tags.dbf", "OTHER");
  {
    TDbfTable table;
    Open(table, "tags.dbf", false, true);
    table.DbfFile()->ProductionIndex()->DeleteIndex("OTHER");
    Append(table, "c");
    Append(table, "0");
  }
  TDbfTable table;
  table.SetIndexName("BYNAME");
  Open(table, "tags.dbf", true);
  EXPECT_EQ(Names(table), (std::vector<std::string>{"0", "a", "b", "c"}));
}

// Tables whose language driver names no locale this system compares in: the
// engine orders their keys by bytes and must open the index it wrote.
TEST_F(DbfFaultsTest, IndexOfATableWithoutAComparableLocaleReopens) {
  struct Case {
    uint8_t lang;
    bool dBase7;
  };
  for (const Case& c : {Case{0x57, false}, Case{0, true}}) {
    SCOPED_TRACE(static_cast<int>(c.lang));
    TableDesc t;
    t.languageId = c.lang;
    t.dBase7 = c.dBase7;
    t.version = c.dBase7 ? 0x04 : 0x03;
    t.fields = {{"NAME", 'C', 4}};
    t.records = {"pear", "fig ", "kiwi"};
    WriteAll(Path("loc.dbf"), BuildTable(t));
    std::filesystem::remove(Path("loc.mdx"));
    BuildIndex("loc.dbf", "BYNAME");
    TDbfTable table;
    table.SetIndexName("BYNAME");
    Open(table, "loc.dbf");
    ASSERT_NE(table.IndexCursor(), nullptr);
    EXPECT_EQ(Names(table), (std::vector<std::string>{"fig", "kiwi", "pear"}));
    Append(table, "date");
    EXPECT_EQ(Names(table), (std::vector<std::string>{"date", "fig", "kiwi", "pear"}));
  }
}

// An MDX file whose driver differs from the table's, kept open by the
// handler's answer: a shared walk still visits every record in the order
// the file holds them, even where the comparison chosen orders otherwise.
TEST_F(DbfFaultsTest, LocaleMismatchAnsweredNoEditOrBinaryStillWalksShared) {
  // Mixed case: the locale orders them by letter, bytes put capitals first.
  std::vector<std::string> names;
  for (int i = 0; i < 60; ++i) {
    std::string name(1, static_cast<char>((i % 2 ? 'A' : 'a') + i % 26));
    names.push_back(name + std::to_string(100 + i));
  }
  for (TLocaleSolution answer : {lsNoEdit, lsBinary}) {
    SCOPED_TRACE(static_cast<int>(answer));
    WriteNames("mis.dbf", names, 0x58);
    std::filesystem::remove(Path("mis.mdx"));
    BuildIndex("mis.dbf", "BYNAME");
    std::vector<std::string> inFileOrder;
    {
      TDbfTable table;
      table.SetIndexName("BYNAME");
      Open(table, "mis.dbf", true);
      inFileOrder = Names(table);
    }
    ASSERT_EQ(inFileOrder.size(), names.size());
    std::string mdx = ReadAll(Path("mis.mdx"));
    mdx[31] = 0x1B;  // another driver
    WriteAll(Path("mis.mdx"), mdx);
    TDbfTable table;
    TLocaleError seen = leNone;
    table.OnLocaleError = [&](TLocaleError& error, TLocaleSolution& solution) {
      seen = error;
      solution = answer;
    };
    table.SetIndexName("BYNAME");
    Open(table, "mis.dbf");
    EXPECT_EQ(seen, leTableIndexMismatch);
    ASSERT_NE(table.IndexCursor(), nullptr);
    EXPECT_EQ(Names(table), inFileOrder);
  }
}

// ---------------------------------------------------------------- ranges and searches

class DbfRangeTest : public DbfFaultsTest {
 protected:
  // Names n000..n(Count-1), in a shuffled record order, indexed on NAME:
  // far more keys than one leaf holds.
  void WriteMany(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "n%03d", (i * 37) % count);
      names.push_back(name);
    }
    WriteNames("many.dbf", names);
    BuildIndex("many.dbf", "BYNAME");
  }
  static void Range(TDbfTable& table, const std::string& low, const std::string& high) {
    const std::string l = Pad(low, 10), h = Pad(high, 10);
    table.SetKeyRange(reinterpret_cast<const uint8_t*>(l.c_str()), reinterpret_cast<const uint8_t*>(h.c_str()));
  }
};

TEST_F(DbfRangeTest, EmptyRangesWalkNothingInEveryMode) {
  WriteMany(200);
  struct Case {
    const char* what;
    std::string low, high;
  };
  const Case cases[] = {
      {"between two keys", "n050a", "n050b"},
      {"beyond every key", "z", "z"},
      {"below every key", "a", "a"},
      {"low above high, leaves apart", "n150", "n020"},
      {"low above high, one leaf", "n021", "n020"},
  };
  for (bool readOnly : {false, true})
    for (bool exclusive : {false, true}) {
      if (readOnly && exclusive) continue;
      TDbfTable table;
      table.SetIndexName("BYNAME");
      Open(table, "many.dbf", readOnly, exclusive);
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (readOnly ? " read-only" : exclusive ? " exclusive" : " shared"));
        EXPECT_NO_THROW(Range(table, c.low, c.high));
        EXPECT_TRUE(table.IsEmpty());
        EXPECT_NO_THROW(table.First());
        EXPECT_TRUE(table.Eof());
        EXPECT_NO_THROW(table.Last());
        EXPECT_TRUE(table.Bof());
        EXPECT_TRUE(Names(table).empty());
        table.CancelKeyRange();
      }
      Range(table, "n020", "n150");
      std::vector<std::string> names = Names(table);
      ASSERT_EQ(names.size(), 131u);
      EXPECT_EQ(names.front(), "n020");
      EXPECT_EQ(names.back(), "n150");
      table.Last();
      EXPECT_EQ(table.FieldByName("NAME")->AsString(), "n150");
    }
}

TEST_F(DbfRangeTest, MasterAboveEveryDetailKeyScrollsToAnEmptyDetail) {
  WriteNames("master.dbf", {"A", "Z", "B"});
  WriteNames("detail.dbf", {"B", "A", "B"});
  BuildIndex("detail.dbf", "BYNAME");
  TDbfTable master, detail;
  Open(master, "master.dbf", true);
  TDataSource source;
  source.SetDataSet(&master);
  detail.SetIndexName("BYNAME");
  detail.SetMasterSource(&source);
  detail.SetMasterFields("NAME");
  Open(detail, "detail.dbf", true, false);
  std::vector<size_t> sizes;
  for (master.First(); !master.Eof(); master.Next()) sizes.push_back(Names(detail).size());
  EXPECT_EQ(sizes, (std::vector<size_t>{1, 0, 2}));
}

TEST_F(DbfRangeTest, RecordsAddedWithinTheRangeAreShown) {
  WriteNames("master.dbf", {"A"});
  WriteNames("detail.dbf", {"B", "A", "C"});
  BuildIndex("detail.dbf", "BYNAME");
  TDbfTable master, detail;
  Open(master, "master.dbf", true);
  TDataSource source;
  source.SetDataSet(&master);
  detail.SetIndexName("BYNAME");
  detail.SetMasterSource(&source);
  detail.SetMasterFields("NAME");
  Open(detail, "detail.dbf");
  ASSERT_EQ(Names(detail), (std::vector<std::string>{"A"}));
  Append(detail, "A");
  EXPECT_EQ(Names(detail), (std::vector<std::string>{"A", "A"}));
  // Keys added below and above the range stay hidden.
  Append(detail, "0");
  Append(detail, "AA");
  EXPECT_EQ(Names(detail), (std::vector<std::string>{"A", "A"}));
}

TEST_F(DbfRangeTest, SearchesStayWithinTheRange) {
  WriteMany(200);
  TDbfTable table;
  table.SetIndexName("BYNAME");
  Open(table, "many.dbf");
  Range(table, "n050", "n059");
  table.First();
  table.Next();
  ASSERT_EQ(table.FieldByName("NAME")->AsString(), "n051");
  struct Case {
    std::string key;
    TSearchKeyType mode;
    const char* found;  // nullptr: not found, the record stays
  };
  const Case cases[] = {
      {"n100", stEqual, nullptr},        {"n010", stEqual, nullptr},
      {"n100", stGreaterEqual, nullptr}, {"n059", stGreater, nullptr},
      {"n010", stGreaterEqual, "n050"},  {"n010", stGreater, "n050"},
      {"n055", stEqual, "n055"},         {"n055", stGreater, "n056"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " " + std::to_string(c.mode));
    const std::string before = table.FieldByName("NAME")->AsString();
    EXPECT_EQ(table.SearchKeyValue(Variant(c.key), c.mode), c.found != nullptr);
    EXPECT_EQ(table.FieldByName("NAME")->AsString(), c.found ? c.found : before);
  }
  EXPECT_FALSE(table.Locate("NAME", Variant("n100"), 0));
  EXPECT_EQ(table.FieldByName("NAME")->AsString(), "n056");
  EXPECT_TRUE(table.Locate("NAME", Variant("n052"), 0));
  EXPECT_EQ(table.FieldByName("NAME")->AsString(), "n052");
}

TEST_F(DbfRangeTest, LocateThroughAnIndexPassesOverDeletedRecords) {
  WriteNames("del.dbf", {"a", "b", "c", "b", "d"});
  BuildIndex("del.dbf", "BYNAME");
  TDbfTable table;
  table.SetIndexName("BYNAME");
  Open(table, "del.dbf");
  ASSERT_TRUE(table.Locate("NAME", Variant("b"), 0));
  table.Delete();  // the first b
  ASSERT_TRUE(table.Locate("NAME", Variant("b"), 0));
  EXPECT_EQ(RecordNumber(table), 4);
  table.Delete();  // the other
  ASSERT_TRUE(table.Locate("NAME", Variant("a"), 0));
  EXPECT_FALSE(table.Locate("NAME", Variant("b"), 0));
  EXPECT_EQ(table.FieldByName("NAME")->AsString(), "a");
  EXPECT_TRUE(table.SearchKeyValue(Variant("b"), stGreaterEqual));
  EXPECT_EQ(table.FieldByName("NAME")->AsString(), "c");
  table.SetShowDeleted(true);
  EXPECT_TRUE(table.Locate("NAME", Variant("b"), 0));
  EXPECT_EQ(RecordNumber(table), 2);
}

// ---------------------------------------------------------------- damaged files

class DbfDamagedIndexTest : public DbfRangeTest {
 protected:
  // The offset in an index file of leaf entry Entry of the first leaf (the
  // one reached through entry 0 of every inner node).
  static size_t FirstLeafEntry(const std::string& bytes, TIndexKind kind, int entry) {
    const uint8_t* header = TagHeaderBytes(bytes, kind);
    const TIndexLayout& layout = IndexLayout(kind);
    const int entryLength = GetLE16(header + 18), keysPerNode = GetLE16(header + 14);
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t node = static_cast<size_t>(GetLE32(header)) * kIndexPageUnit;
    for (;;) {
      const int count = static_cast<int>(GetLE32(b + node));
      const uint8_t* first = b + node + layout.NodeHeader;
      const bool inner = kind == ikMdx ? count < keysPerNode && GetLE32(first + count * entryLength) != 0
                                       : GetLE32(first) != 0;
      if (!inner) return node + static_cast<size_t>(layout.NodeHeader + entry * entryLength);
      node = static_cast<size_t>(GetLE32(first)) * kIndexPageUnit;
    }
  }

  // Walks the whole table in index order, at most Limit steps.
  static int Walk(TDbfTable& table, int limit) {
    int steps = 0;
    for (table.First(); !table.Eof() && steps < limit; table.Next()) ++steps;
    return steps;
  }
};

TEST_F(DbfDamagedIndexTest, WalkOverAKeyOutOfOrderEndsWithAnErrorNamingTheIndex) {
  WriteMany(200);
  BuildIndex("many.dbf", "many.ndx");
  std::string ndx = ReadAll(Path("many.ndx"));
  ndx[FirstLeafEntry(ndx, ikNdx, 5) + 8] = 'z';  // one key byte: n005 becomes z005
  const std::string dbf = ReadAll(Path("many.dbf"));
  auto open = [&](TDbfTable& table, bool readOnly, bool exclusive) {
    table.Indexes().Add().IndexFile = "many.ndx";
    table.Indexes().Items(0).SortField = "NAME";
    table.SetIndexName("many.ndx");
    Open(table, "many.dbf", readOnly, exclusive);
  };
  for (bool readOnly : {false, true})
    for (bool exclusive : {false, true}) {
      if (readOnly && exclusive) continue;
      SCOPED_TRACE(readOnly ? "read-only" : exclusive ? "exclusive" : "shared");
      WriteAll(Path("many.ndx"), ndx);
      WriteAll(Path("many.dbf"), dbf);
      TDbfTable table;
      open(table, readOnly, exclusive);
      try {
        Walk(table, 1000);
        ADD_FAILURE() << "the walk ended without an error";
      } catch (const EDbfError& e) {
        EXPECT_NE(std::string(e.what()).find("many.ndx"), std::string::npos) << e.what();
      }
    }
  // A writable walker meets an entry whose record does not hold its key
  // (z005 on n005): the next writable open writes the index anew from the
  // table; a read-only one leaves it as it is.
  WriteAll(Path("many.ndx"), ndx);
  WriteAll(Path("many.dbf"), dbf);
  for (bool readOnly : {false, true}) {
    TDbfTable walker;
    open(walker, readOnly, false);
    EXPECT_THROW(Walk(walker, 1000), EDbfError);
  }
  TDbfTable writer;
  open(writer, false, false);
  EXPECT_EQ(Walk(writer, 1000), 200);
  EXPECT_TRUE(writer.SearchKeyValue(Variant("n005"), stEqual));
  EXPECT_FALSE(writer.SearchKeyValue(Variant("z005"), stEqual));
}

// An entry for a place past the records (the key of an append that never
// wrote its record) is passed over, in every mode; one for no record at all
// is damage, reported with the index and the tag.
TEST_F(DbfDamagedIndexTest, RecordNumbersOutsideTheTable) {
  WriteMany(200);
  const std::string built = ReadAll(Path("many.mdx"));
  for (uint32_t recNo : {201u, 60000u, 0u}) {
    std::string mdx = built;
    Le32(mdx, FirstLeafEntry(mdx, ikMdx, 3), recNo);
    for (bool readOnly : {true, false}) {
      SCOPED_TRACE(std::to_string(recNo) + (readOnly ? " read-only" : " shared"));
      WriteAll(Path("many.mdx"), mdx);
      TDbfTable table;
      table.SetIndexName("BYNAME");
      Open(table, "many.dbf", readOnly);
      if (recNo != 0) {
        EXPECT_EQ(Walk(table, 1000), 199);
        EXPECT_FALSE(table.SearchKeyValue(Variant("n003"), stEqual));  // the key the entry held
        continue;
      }
      try {
        Walk(table, 1000);
        ADD_FAILURE() << "the walk ended without an error";
      } catch (const EDbfError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("many.mdx"), std::string::npos) << text;
        EXPECT_NE(text.find("BYNAME"), std::string::npos) << text;
      }
    }
  }
}

TEST_F(DbfDamagedIndexTest, UnknownFieldInADamagedExpressionIsPrintedReadably) {
  WriteNames("expr.dbf", {"a", "b"});
  BuildIndex("expr.dbf", "expr.ndx");
  std::string ndx = ReadAll(Path("expr.ndx"));
  ndx[24 + 2] = '\x01';  // NAME becomes NA^AE
  ndx[24 + 3] = '\x1B';
  WriteAll(Path("expr.ndx"), ndx);
  TDbfTable table;
  table.Indexes().Add().IndexFile = "expr.ndx";
  table.Indexes().Items(0).SortField = "NAME";
  try {
    Open(table, "expr.dbf");
    ADD_FAILURE() << "opened";
  } catch (const EDbfFile& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.find("Index based on unknown field"), 0u) << text;
    for (char c : text) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << static_cast<int>(c);
    EXPECT_NE(text.find("expr.ndx"), std::string::npos) << text;
  }
}

TEST_F(DbfFaultsTest, RecordNumbersAndCountAgreeWithDeletedRecords) {
  WriteNames("del.dbf", {"a", "b", "c", "d", "e"});
  TDbfTable table;
  Open(table, "del.dbf");
  for (const char* name : {"b", "d"}) {
    ASSERT_TRUE(table.Locate("NAME", Variant(name), 0));
    table.Delete();
  }
  EXPECT_EQ(Names(table), (std::vector<std::string>{"a", "c", "e"}));
  table.Last();
  EXPECT_EQ(table.RecNo(), 5);
  EXPECT_EQ(table.RecordCount(), 5);  // record order counts every record, as RecNo does
  EXPECT_LE(table.RecNo(), table.RecordCount());
}

// ---------------------------------------------------------------- table items

TEST_F(DbfFaultsTest, RefusedOpensStopSilently) {
  // A header of no size: nothing here describes a table.
  std::string empty(64, '\0');
  empty[0] = 0x03;
  WriteAll(Path("empty.dbf"), empty);
  {
    TDbfTable table;
    EXPECT_THROW(Open(table, "empty.dbf"), EAbort);
    EXPECT_FALSE(table.Active());
    EXPECT_EQ(ReadAll(Path("empty.dbf")), empty);
  }
  // A production index whose file is missing and whose link the handler keeps.
  std::string bytes = [] {
    TableDesc t;
    t.languageId = 0x57;
    t.fields = {{"NAME", 'C', 4}};
    t.records = {"abcd"};
    return BuildTable(t);
  }();
  bytes[28] = 1;
  WriteAll(Path("kept.dbf"), bytes);
  TDbfTable table;
  table.OnIndexMissing = [](bool& deleteLink) { deleteLink = false; };
  EXPECT_THROW(Open(table, "kept.dbf"), EAbort);
  EXPECT_FALSE(table.Active());
  EXPECT_EQ(ReadAll(Path("kept.dbf")), bytes);
  EXPECT_THROW(table.UpdateIndexDefs(), EAbort);
}

// A table stored open and opened while designing: a refused open is
// silent, any other failure reaches the application's handler, and a run
// program gets the exception itself.
TEST_F(DbfFaultsTest, AStoredOpenFailingWhileDesignedGoesToTheApplicationsHandler) {
  std::string empty(64, '\0');
  empty[0] = 0x03;
  WriteAll(Path("empty.dbf"), empty);
  std::vector<std::string> shown;
  auto previous = TExceptionHandler::SetOnException([&](const std::exception& e) { shown.push_back(e.what()); });
  auto storedOpen = [](const std::string& className) { return testsupport::StoredOpenDataSet(className, "Dbf1"); };
  for (const char* name : {"empty.dbf", "missing.dbf"}) {
    TDbfTable table;
    table.SetFilePath(dir_.string());
    table.SetTableName(name);
    table.SetDesigning(true);
    TMemoryStream form(storedOpen(table.ClassName()));
    EXPECT_NO_THROW(ReadComponent(form, table)) << name;
    EXPECT_FALSE(table.Active()) << name;
  }
  // The missing file only, with what its open raises in a running program.
  std::string raised;
  try {
    TDbfTable missing;
    missing.SetFilePath(dir_.string());
    missing.SetTableName("missing2.dbf");
    missing.Open();
  } catch (const std::exception& e) {
    raised = e.what();
  }
  EXPECT_FALSE(raised.empty());
  EXPECT_EQ(shown, std::vector<std::string>{raised});
  TDbfTable table;
  table.SetFilePath(dir_.string());
  table.SetTableName("empty.dbf");
  TMemoryStream form(storedOpen(table.ClassName()));
  EXPECT_THROW(ReadComponent(form, table), EAbort);
  EXPECT_EQ(shown.size(), 1u);
  TExceptionHandler::SetOnException(previous);
}

TEST_F(DbfFaultsTest, FieldDefinitionGoesIntoAPlatformDefinition) {
  TDbfFieldDefs defs;
  defs.SetTableVersion(tvDBase4);
  defs.AddFieldDef("NAME", 'C', 20);
  defs.Items(0).SetRequired(true);
  TFieldDefs platform;
  TFieldDef& target = platform.Add("OLD", ftADT, 0);
  target.ChildDefs().Add("PART", ftInteger);
  target.InternalCalcField = true;
  defs.Items(0).AssignTo(target);
  EXPECT_EQ(target.Name, "NAME");
  EXPECT_EQ(target.DataType, ftString);
  EXPECT_EQ(target.Size, 20);
  EXPECT_TRUE(target.Required);
  EXPECT_FALSE(target.InternalCalcField);
  EXPECT_EQ(target.ChildDefs().Count(), 0);
}

TEST_F(DbfFaultsTest, DataSourceAndIndexDefinitionsOfTheTable) {
  WriteNames("defs.dbf", {"b", "a"});
  BuildIndex("defs.dbf", "BYNAME");
  TDbfTable table;
  table.SetFilePath(dir_.string());
  table.SetTableName("defs.dbf");
  EXPECT_EQ(table.GetDataSource(), nullptr);
  TDataSource source;
  table.SetMasterSource(&source);
  EXPECT_EQ(table.GetDataSource(), &source);
  table.SetMasterSource(nullptr);
  table.UpdateIndexDefs();  // closed: read from the file
  ASSERT_EQ(table.Indexes().Count(), 1);
  EXPECT_EQ(table.Indexes().Items(0).IndexFile, "BYNAME");
  EXPECT_EQ(table.Indexes().Items(0).SortField, "NAME");
  EXPECT_EQ(table.FieldDefs().Count(), 1);
  bool fired = false;
  table.OnCopyDateTimeAsString = [&](TDbfTable&, TField*) { fired = true; };
  Open(table, "defs.dbf");
  EXPECT_EQ(Names(table).size(), 2u);
  EXPECT_FALSE(fired);  // stored only
}

}  // namespace
}  // namespace orisonary::dbftest
