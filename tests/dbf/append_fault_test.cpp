// Appends that fail or never finish leave every index true. A post the file
// system refuses (a file-size limit, here RLIMIT_FSIZE in a forked child)
// changes nothing, whichever file fills first: the table, its memo file or
// its MDX file, in exclusive and in shared use; the writer goes on and closes
// without an error. A writer that ends between the keys of an append and its
// record leaves keys that no walk or search shows, and that go before their
// record number is used again.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DbfTestUtil.h"
#include "IndexTestUtil.h"
#include "dbf/DbfCommon.h"
#include "dbf/DbfFile.h"
#include "dbf/DbfIndexDefs.h"
#include "dbf/DbfIndexFile.h"
#include "dbf/DbfTable.h"
#include "platform/ByteOrder.h"
#include "platform/Fields.h"

namespace orisonary::dbftest {
namespace {

// Names that do not come in key order, and that every tag's expression
// (NAME, UPPER(NAME), LOWER(NAME)) keeps as they are.
std::string Name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "#%05d", (i * 7919) % 100000);
  return name;
}

const uint8_t* At(const std::string& bytes, size_t at) { return reinterpret_cast<const uint8_t*>(bytes.data()) + at; }
uint32_t Le32At(const std::string& bytes, size_t at) { return GetLE32(At(bytes, at)); }
uint32_t Le16At(const std::string& bytes, size_t at) { return GetLE16(At(bytes, at)); }

// A table of NAME C(NameSize), Wide fields C 250 and NOTE M at dBase IV,
// with a production index of the given tags, each keyed on an expression of
// NAME.
struct TableShape {
  int nameSize;
  int wide;
  std::vector<std::pair<const char*, const char*>> tags;  // name, expression
};

class AppendFaultTest : public ScratchDir {
 protected:
  void Create(const std::string& file, const TableShape& shape) {
    TDbfTable table;
    table.SetFilePath(dir_.string());
    table.SetTableName(file);
    table.TableLevel = 4;
    table.FieldDefs().Add("NAME", ftString, shape.nameSize);
    for (int i = 1; i <= shape.wide; ++i) table.FieldDefs().Add("WIDE" + std::to_string(i), ftString, 250);
    table.FieldDefs().Add("NOTE", ftMemo, 0);
    table.CreateTable();
    table.Exclusive = true;
    table.Open();
    for (const auto& [tag, expression] : shape.tags) table.DbfFile()->OpenIndex(tag, expression, true, ixExpression);
  }

  void Open(TDbfTable& table, const std::string& file, bool exclusive, bool readOnly = false) {
    table.SetFilePath(dir_.string());
    table.SetTableName(file);
    table.Exclusive = exclusive;
    table.ReadOnly = readOnly;
    table.Open();
  }

  static void Append(TDbfTable& table, const std::string& name, const std::string& note) {
    table.Append();
    table.FieldByName("NAME")->SetAsString(name);
    if (table.FindField("WIDE1")) table.FieldByName("WIDE1")->SetAsString("wide " + name);
    if (!note.empty()) table.FieldByName("NOTE")->SetAsString(note);
    table.Post();
  }

  // The names in the order of Tag, each record once.
  static std::vector<std::string> TagWalk(TDbfTable& table, const std::string& tag) {
    table.SetIndexName(tag);
    std::vector<std::string> names;
    std::set<int> seen;
    for (table.First(); !table.Eof(); table.Next()) {
      EXPECT_TRUE(seen.insert(table.RecNo()).second) << tag << " walks record " << table.RecNo() << " twice";
      names.push_back(table.FieldByName("NAME")->AsString());
    }
    table.SetIndexName("");
    return names;
  }

  // Found through Tag, and standing on a record that holds it.
  static bool Seek(TDbfTable& table, const std::string& tag, const std::string& name) {
    table.SetIndexName(tag);
    const bool found = table.SearchKeyValue(Variant(name), stEqual);
    const bool holds = found && table.FieldByName("NAME")->AsString() == name;
    table.SetIndexName("");
    EXPECT_EQ(found, holds) << "the search for " << name << " through " << tag << " stands on another record";
    return holds;
  }

  // Every entry of every tag of an MDX file, walked from its bytes by the
  // tests' own reader (which checks the tree), as record number and key.
  std::vector<std::vector<WalkEntry>> MdxEntries(const std::string& file, int keyLength) {
    const std::string bytes = ReadAll(Path(file));
    const TKeyComparer binary(kcBinary, keyLength, false, kBinaryLocale);
    std::vector<std::vector<WalkEntry>> tags;
    for (int tag = 0; tag < static_cast<int>(Le16At(bytes, 28)); ++tag)
      tags.push_back(TreeWalker(bytes, ikMdx, TagHeaderBytes(bytes, ikMdx, tag), binary).Walk());
    return tags;
  }
};

// ---------------------------------------------------------------- a full file

struct FullCase {
  const char* name;
  bool exclusive;
  const char* fills;  // the file that reaches the limit first
  TableShape shape;
  int noteSize;   // 0: "note <n>"
  int noteEvery;  // records with a note
  size_t limit;   // RLIMIT_FSIZE in bytes
};

std::string NoteOf(const FullCase& c, int i) {
  if (i % c.noteEvery != 0) return "";
  const std::string text = "note " + std::to_string(i);
  if (c.noteSize == 0) return text;
  std::string note(static_cast<size_t>(c.noteSize), static_cast<char>('a' + i % 26));
  note.replace(0, text.size(), text);
  return note;
}

const TableShape kWideRecords{10, 16, {{"BYNAME", "NAME"}}};
const TableShape kNarrowRecords{10, 0, {{"BYNAME", "NAME"}}};
const TableShape kLongKeys{100, 0, {{"BYNAME", "NAME"}, {"BYUPPER", "UPPER(NAME)"}, {"BYLOWER", "LOWER(NAME)"}}};

class FullFileTest : public AppendFaultTest, public ::testing::WithParamInterface<FullCase> {};

// Exit codes of the child.
enum : int { kFilled = 0, kNoLimit = 3, kWrongError = 4, kNeverFull = 5, kCloseFailed = 6 };

TEST_P(FullFileTest, ARefusedPostChangesNothingAndTheWriterGoesOn) {
  const FullCase& c = GetParam();
  Create("full.dbf", c.shape);
  std::vector<std::string> tags;
  for (const auto& tag : c.shape.tags) tags.push_back(tag.first);

  const int code = InChildWithoutClosing([&] {
    if (!LimitFileSize(c.limit)) ::_exit(kNoLimit);
    TDbfTable table;
    Open(table, "full.dbf", c.exclusive);
    for (int i = 1; i <= 100000; ++i) {
      try {
        Append(table, Name(i), NoteOf(c, i));
        continue;
      } catch (const EWriteError& e) {
        // The error names the file that filled, and is the system's.
        if (!RefusedForSize(e, std::string("full") + c.fills)) ::_exit(kWrongError);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "child: %s\n", e.what());
        ::_exit(kWrongError);
      }
      table.Cancel();
      // Tried again, the post fails the same way: the failure left nothing
      // behind that a later post would trip over.
      try {
        Append(table, Name(i), NoteOf(c, i));
        ::_exit(kWrongError);
      } catch (const EWriteError&) {
      } catch (const std::exception& e) {
        std::fprintf(stderr, "child, again: %s\n", e.what());
        ::_exit(kWrongError);
      }
      table.Cancel();
      WriteAll(Path("posted"), std::to_string(i - 1));
      try {
        table.Close();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "child, close: %s\n", e.what());
        ::_exit(kCloseFailed);
      }
      ::_exit(kFilled);
    }
    ::_exit(kNeverFull);
  });
  ASSERT_EQ(code, kFilled);
  const int posted = std::stoi(ReadAll(Path("posted")));
  ASSERT_GE(posted, 5);

  // The files hold what was posted and nothing more: no record, memo block
  // or index node past what their headers name.
  const std::string dbf = ReadAll(Path("full.dbf"));
  const size_t headerSize = Le16At(dbf, 8), recordSize = Le16At(dbf, 10);
  EXPECT_EQ(Le32At(dbf, 4), static_cast<uint32_t>(posted));
  EXPECT_EQ(dbf.size(), headerSize + posted * recordSize + 1);
  EXPECT_EQ(dbf.back(), '\x1A');
  const std::string dbt = ReadAll(Path("full.dbt"));
  EXPECT_EQ(dbt.size(), size_t{Le32At(dbt, 0)} * Le16At(dbt, 20));
  const std::string mdx = ReadAll(Path("full.mdx"));
  EXPECT_EQ(mdx.size(), size_t{Le32At(mdx, 32)} * kIndexPageUnit);
  for (const std::vector<WalkEntry>& entries : MdxEntries("full.mdx", c.shape.nameSize))
    EXPECT_EQ(entries.size(), static_cast<size_t>(posted));

  std::vector<std::string> names;
  for (int i = 1; i <= posted; ++i) names.push_back(Name(i));
  auto expectTable = [&](TDbfTable& table, int count) {
    ASSERT_EQ(table.DbfFile()->GetRecordCount(), count);
    int i = 0;
    for (table.First(); !table.Eof(); table.Next()) {
      ++i;
      ASSERT_EQ(table.FieldByName("NAME")->AsString(), Name(i));
      ASSERT_EQ(table.FieldByName("NOTE")->AsString(), NoteOf(c, i)) << i;
    }
    EXPECT_EQ(i, count);
    std::vector<std::string> sorted(names.begin(), names.begin() + count);
    std::sort(sorted.begin(), sorted.end());
    for (const std::string& tag : tags) EXPECT_EQ(TagWalk(table, tag), sorted) << tag;
  };

  TDbfTable table;
  Open(table, "full.dbf", c.exclusive);
  expectTable(table, posted);
  for (const std::string& tag : tags) EXPECT_FALSE(Seek(table, tag, Name(posted + 1))) << tag;
  // Later appends take the places and keys the refused post did not.
  for (int i = posted + 1; i <= posted + 3; ++i) {
    Append(table, Name(i), NoteOf(c, i));
    names.push_back(Name(i));
  }
  expectTable(table, posted + 3);
  for (const std::string& tag : tags)
    for (int i = 1; i <= posted + 3; ++i) ASSERT_TRUE(Seek(table, tag, Name(i))) << tag << " " << i;
  table.Close();

  // A reader no one here wrote sees the same records and notes (it reads
  // the 8 bytes of a dBase IV value's head as part of its length: the
  // spaces that fill the block there are dropped).
  if (HasPythonModule("dbfread")) {
    WriteAll(Path("read.py"),
             "import sys, dbfread\n"
             "for r in dbfread.DBF(sys.argv[1], encoding='cp1252'):\n"
             "    note = (r['NOTE'] or '').rstrip(' ')\n"
             "    print(r['NAME'] + '|' + note[:12] + '|' + str(len(note)))\n");
    std::string expected;
    for (int i = 1; i <= posted + 3; ++i) {
      const std::string note = NoteOf(c, i);
      expected += Name(i) + "|" + note.substr(0, 12) + "|" + std::to_string(note.size()) + "\n";
    }
    EXPECT_EQ(RunCommand("/usr/bin/python3 '" + Path("read.py") + "' '" + Path("full.dbf") + "'"), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, FullFileTest,
    ::testing::Values(FullCase{"ExclusiveTable", true, ".dbf", kWideRecords, 0, 1, 160 * 1024},
                      FullCase{"SharedTable", false, ".dbf", kWideRecords, 0, 1, 160 * 1024},
                      FullCase{"ExclusiveMemo", true, ".dbt", kNarrowRecords, 3000, 1, 160 * 1024},
                      FullCase{"SharedMemo", false, ".dbt", kNarrowRecords, 3000, 1, 160 * 1024},
                      FullCase{"ExclusiveIndex", true, ".mdx", kLongKeys, 0, 10, 160 * 1024},
                      FullCase{"SharedIndex", false, ".mdx", kLongKeys, 0, 10, 160 * 1024}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- a writer that ends

// A writer ends between the keys of an append and its record: in shared use
// killed at the record's write (the size limit falls one byte into the
// record, and SIGXFSZ ends the process there); in exclusive use it ends after
// the steps an append takes before its record (the room reserved, the key
// added and flushed), also as the first append after it opened the table
// again (its reserved room then starts with the end-of-file byte its close
// left). The next opener reads the index without an error, and the writable
// one that appends next never lets the never-posted key stand for a record:
// reopened exclusively or shared, or opened before the writer ended and
// appending after.
enum class Next { ReopenExclusive, ReopenShared, OpenedBefore };

struct EndCase {
  const char* name;
  bool exclusiveWriter;
  Next next;
  bool reopenedFirst = false;  // the writer closes and opens the table again before it ends
};

class UnfinishedAppendTest : public AppendFaultTest, public ::testing::WithParamInterface<EndCase> {
 protected:
  static constexpr int kPosted = 20;
  const TableShape shape_{10, 16, {{"BYNAME", "NAME"}, {"BYUPPER", "UPPER(NAME)"}}};

  // The child's exit status: killed by SIGXFSZ, or ended with 0.
  void EndWriterBetweenKeysAndRecord(bool exclusive, bool reopenedFirst) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      try {
        TDbfTable table;
        Open(table, "cut.dbf", exclusive);
        for (int i = 1; i <= kPosted; ++i) Append(table, Name(i), "note " + std::to_string(i));
        if (reopenedFirst) {
          table.Close();
          Open(table, "cut.dbf", exclusive);
        }
        TDbfFile& file = *table.DbfFile();
        const int32_t recNo = kPosted + 1;
        if (exclusive) {
          std::vector<uint8_t> record(static_cast<size_t>(file.RecordSize()));
          file.InitRecord(record.data());
          file.SetFieldData(0, ftString, "ORPHAN", record.data());
          file.ReserveFor(file.PageOffset(recNo), file.RecordSize());
          file.ProductionIndex()->Insert(recNo, record.data());
          file.ProductionIndex()->Flush();
          EndWithoutClosing();
        }
        struct rlimit rl{};
        rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(file.PageOffset(recNo) + 1);
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(3);
        Append(table, "ORPHAN", "");
      } catch (const std::exception& e) {
        std::fprintf(stderr, "child: %s\n", e.what());
      }
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (exclusive) {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    }
  }

  void ExpectTags(TDbfTable& table, std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    for (const auto& tag : shape_.tags) {
      EXPECT_EQ(TagWalk(table, tag.first), names) << tag.first;
      EXPECT_FALSE(Seek(table, tag.first, "ORPHAN")) << tag.first;
    }
  }
};

TEST_P(UnfinishedAppendTest, TheKeysOfTheUnfinishedAppendAreNeverFoundNorGivenToTheNextRecord) {
  const EndCase& c = GetParam();
  Create("cut.dbf", shape_);
  std::vector<std::string> names;
  for (int i = 1; i <= kPosted; ++i) names.push_back(Name(i));

  TDbfTable before;
  if (c.next == Next::OpenedBefore) Open(before, "cut.dbf", false);
  EndWriterBetweenKeysAndRecord(c.exclusiveWriter, c.reopenedFirst);
  if (HasFatalFailure()) return;
  // The key is in the file, for a record the table does not hold.
  bool orphanInFile = false;
  const std::vector<std::vector<WalkEntry>> left = MdxEntries("cut.mdx", 10);
  for (const WalkEntry& e : left[0]) orphanInFile |= e.key.rfind("ORPHAN", 0) == 0;
  ASSERT_TRUE(orphanInFile);

  const std::string dbf = ReadAll(Path("cut.dbf")), mdx = ReadAll(Path("cut.mdx"));
  {
    TDbfTable reader;
    Open(reader, "cut.dbf", false, true);
    EXPECT_EQ(reader.DbfFile()->GetRecordCount(), kPosted);
    ExpectTags(reader, names);
  }
  // Reading changed nothing.
  EXPECT_EQ(ReadAll(Path("cut.dbf")), dbf);
  EXPECT_EQ(ReadAll(Path("cut.mdx")), mdx);

  TDbfTable reopened;
  TDbfTable& writer = c.next == Next::OpenedBefore ? before : reopened;
  if (c.next != Next::OpenedBefore) Open(reopened, "cut.dbf", c.next == Next::ReopenExclusive);
  ExpectTags(writer, names);
  Append(writer, "AFTER", "the note after");
  names.push_back("AFTER");
  EXPECT_EQ(writer.DbfFile()->GetRecordCount(), kPosted + 1);
  ExpectTags(writer, names);
  for (const auto& tag : shape_.tags) EXPECT_TRUE(Seek(writer, tag.first, "AFTER")) << tag.first;
  writer.Close();

  // Each tag holds the table's keys, each once, and no other.
  for (const std::vector<WalkEntry>& entries : MdxEntries("cut.mdx", 10)) {
    std::vector<std::string> keys;
    for (const WalkEntry& e : entries) keys.push_back(e.key.substr(0, e.key.find(' ')));
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(keys, sorted);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, UnfinishedAppendTest,
    ::testing::Values(EndCase{"SharedWriterThenExclusive", false, Next::ReopenExclusive},
                      EndCase{"SharedWriterThenShared", false, Next::ReopenShared},
                      EndCase{"SharedWriterWithAnOpenerBefore", false, Next::OpenedBefore},
                      EndCase{"ExclusiveWriterThenExclusive", true, Next::ReopenExclusive},
                      EndCase{"ExclusiveWriterThenShared", true, Next::ReopenShared},
                      EndCase{"ReopenedExclusiveWriterThenExclusive", true, Next::ReopenExclusive, true},
                      EndCase{"ReopenedExclusiveWriterThenShared", true, Next::ReopenShared, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orisonary::dbftest
