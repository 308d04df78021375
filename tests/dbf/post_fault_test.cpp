// A post that fails, or is cut short, changes nothing that was not posted:
// not the record, not its note, not a key of any tag. The table has a note
// and three tags (a character key, a numeric key and a descending
// UPPER(NAME)); the posts are key-changing edits with a shorter, an equal
// and a longer note, deletes and appends, in exclusive and in shared use.
//
// A full file (RLIMIT_FSIZE in a forked child, met by the memo or by the
// index file): every edit is refused, the writer cancels and closes without
// an error, and the files hold what they held before, byte for byte;
// deletes, which need no room, all succeed. The same edits then succeed
// once there is room.
//
// A write stopped at each point of a post in turn (WriteStop.h): the
// process ends there, or that one write is refused, or the index file
// refuses it and every write after it; and a shared append stopped so
// while another process appends after it, then killed. Afterwards the
// record and its note are both as they were or both as posted, and a post
// refused once left the files as they were. Reopened read-only, then
// writable (both ways after a process ended), every tag walks the live
// records in key order and finds each under its keys, no tag finds a key
// the record does not hold, and no slot nobody posted is shown; after the
// writable open (which repairs what the post left, and makes an edit and
// an append of its own) the header counts no change under way and the
// trees' bytes, walked by the tests' own reader, hold each record's keys
// once. Debian's dbfread reads the tables two appenders left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DbfTestUtil.h"
#include "IndexTestUtil.h"
#include "WriteStop.h"
#include "dbf/DbfCommon.h"
#include "dbf/DbfFile.h"
#include "dbf/DbfTable.h"
#include "platform/ByteOrder.h"
#include "platform/Fields.h"

namespace orisonary::dbftest {
namespace {

// A record as the table should hold it.
struct Row {
  std::string name;
  int num = 0;
  std::string note;
  bool deleted = false;
  bool operator==(const Row&) const = default;
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name << "/" << row.num << "/" << row.note.size() << (row.deleted ? "/deleted" : "");
}
using Rows = std::map<int, Row>;  // by record number

// The records in which A and B differ, for a failure's message.
std::string Differences(const Rows& a, const Rows& b) {
  std::string text;
  auto describe = [](const Rows& rows, int recNo) {
    const auto at = rows.find(recNo);
    return at == rows.end() ? std::string("none") : ::testing::PrintToString(at->second);
  };
  std::vector<int> recNos;
  for (const Rows* rows : {&a, &b})
    for (const auto& [recNo, row] : *rows) recNos.push_back(recNo);
  std::sort(recNos.begin(), recNos.end());
  recNos.erase(std::unique(recNos.begin(), recNos.end()), recNos.end());
  int shown = 0;
  for (int recNo : recNos) {
    if (describe(a, recNo) == describe(b, recNo)) continue;
    if (++shown > 8) return text + " ...";
    text += " record " + std::to_string(recNo) + ": " + describe(a, recNo) + " against " + describe(b, recNo);
  }
  return text;
}

// Names not in key order, each a letter and five digits, so that the
// table's collation orders them as their bytes do; an edit gives a record
// another letter.
std::string NameOf(char letter, int i) {
  char name[8];
  std::snprintf(name, sizeof name, "%c%05d", letter, (i * 7919) % 100000);
  return name;
}

std::string NoteOf(const std::string& name, size_t size) {
  std::string note = "note of " + name + " ";
  note.resize(std::max(size, note.size()), static_cast<char>('a' + name.back() % 26));
  return note;
}

enum class Op { kEditShorter, kEditEqual, kEditLonger, kDelete, kAppend };

const char* const kTags[] = {"BYNAME", "BYNUM", "BYUPPER"};

// NAME C(NameSize), NUM N(8), NOTE M at dBase IV, with the three tags;
// every NoteEvery-th record has a note.
struct Shape {
  int nameSize;
  int records;
  size_t noteSize;
  int noteEvery = 1;
};

class PostFaultTest : public ScratchDir {
 protected:
  Rows Create(const Shape& shape) {
    TDbfTable table;
    table.SetFilePath(dir_.string());
    table.SetTableName("t.dbf");
    table.TableLevel = 4;
    table.FieldDefs().Add("NAME", ftString, shape.nameSize);
    table.FieldDefs().Add("NUM", ftInteger, 0);
    table.FieldDefs().Add("NOTE", ftMemo, 0);
    table.CreateTable();
    table.Exclusive = true;
    table.Open();
    table.DbfFile()->OpenIndex("BYNAME", "NAME", true, ixExpression);
    table.DbfFile()->OpenIndex("BYNUM", "NUM", true, ixExpression);
    table.DbfFile()->OpenIndex("BYUPPER", "UPPER(NAME)", true, ixExpression | ixDescending);
    Rows rows;
    for (int i = 1; i <= shape.records; ++i) {
      const std::string name = NameOf('n', i);
      rows[i] = {name, i * 10, i % shape.noteEvery == 0 ? NoteOf(name, shape.noteSize) : ""};
      Put(table, rows[i], true);
    }
    table.Close();
    return rows;
  }

  void Open(TDbfTable& table, bool exclusive, bool readOnly = false) {
    table.SetFilePath(dir_.string());
    table.SetTableName("t.dbf");
    table.Exclusive = exclusive;
    table.ReadOnly = readOnly;
    table.Open();
  }

  // Appends Row, or (Append false) edits the current record into it.
  static void Put(TDbfTable& table, const Row& row, bool append) {
    if (append)
      table.Append();
    else
      table.Edit();
    table.FieldByName("NAME")->SetAsString(row.name);
    table.FieldByName("NUM")->SetAsInteger(row.num);
    table.FieldByName("NOTE")->SetAsString(row.note);
    table.Post();
  }

  // What Op makes of record RecNo (0 for an append: the next record).
  static Row Posted(Op op, const Row& old, int recNo) {
    const size_t size = old.note.size();
    switch (op) {
      case Op::kDelete: {
        Row row = old;
        row.deleted = true;
        return row;
      }
      case Op::kAppend: {
        const std::string name = NameOf('a', recNo);
        return {name, 70000 + recNo, NoteOf(name, size)};
      }
      default: {
        const std::string name = NameOf('x', recNo);
        const size_t noteSize = op == Op::kEditShorter ? size / 2 : op == Op::kEditEqual ? size : size * 2;
        return {name, 50000 + recNo, NoteOf(name, noteSize)};
      }
    }
  }

  // In a child: closes Table, or ends the process with Code when the close
  // fails.
  static void CloseOrEnd(TDbfTable& table, int code) {
    try {
      table.Close();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child, close: %s\n", e.what());
      ::_exit(code);
    }
  }

  // Runs Op on record RecNo of an open table (an append adds record RecNo).
  static void Run(TDbfTable& table, Op op, int recNo, const Row& row) {
    if (op == Op::kAppend) {
      Put(table, row, true);
      return;
    }
    table.SetRecNo(recNo);
    if (op == Op::kDelete)
      table.Delete();
    else
      Put(table, row, false);
  }

  // Every record, read in record order with the deleted ones shown.
  static Rows Read(TDbfTable& table) {
    Rows rows;
    table.SetShowDeleted(true);
    for (table.First(); !table.Eof(); table.Next()) {
      rows[table.RecNo()] = {table.FieldByName("NAME")->AsString(),
                             static_cast<int>(table.FieldByName("NUM")->AsInteger()),
                             table.FieldByName("NOTE")->AsString(), table.ActiveRecordData()[0] == '*'};
    }
    table.SetShowDeleted(false);
    return rows;
  }

  // The names of the records Tag walks, in its order (names are unique).
  static std::vector<std::string> Walk(TDbfTable& table, const char* tag) {
    table.SetIndexName(tag);
    std::vector<std::string> walked;
    for (table.First(); !table.Eof(); table.Next()) walked.push_back(table.FieldByName("NAME")->AsString());
    table.SetIndexName("");
    return walked;
  }

  static Variant KeyOf(const char* tag, const Row& row) {
    if (std::strcmp(tag, "BYNUM") == 0) return Variant(row.num);
    std::string key = row.name;
    if (std::strcmp(tag, "BYUPPER") == 0) std::transform(key.begin(), key.end(), key.begin(), ::toupper);
    return Variant(key);
  }

  // The name of the record Tag finds for Row's key; "" for none.
  static std::string Seek(TDbfTable& table, const char* tag, const Row& row) {
    table.SetIndexName(tag);
    const bool found = table.SearchKeyValue(KeyOf(tag, row), stEqual);
    const std::string name = found ? table.FieldByName("NAME")->AsString() : "";
    table.SetIndexName("");
    return name;
  }

  // The names of the live records in the order of Tag.
  static std::vector<std::string> Ordered(const Rows& rows, const char* tag) {
    std::vector<const Row*> live;
    for (const auto& [recNo, row] : rows)
      if (!row.deleted) live.push_back(&row);
    std::sort(live.begin(), live.end(), [&](const Row* x, const Row* y) {
      if (std::strcmp(tag, "BYNUM") == 0) return x->num < y->num;
      if (std::strcmp(tag, "BYUPPER") == 0) return x->name > y->name;
      return x->name < y->name;
    });
    std::vector<std::string> names;
    for (const Row* row : live) names.push_back(row->name);
    return names;
  }

  // Every tag finds each live record under its key.
  static void ExpectFound(TDbfTable& table, const Rows& rows) {
    for (const char* tag : kTags) {
      for (const auto& [recNo, row] : rows) {
        if (!row.deleted) {
          EXPECT_EQ(Seek(table, tag, row), row.name) << tag;
        }
      }
    }
  }

  // The table holds Rows exactly, and every tag walks its live records in
  // key order, each once, and finds each under its key.
  static void ExpectHolds(TDbfTable& table, const Rows& rows) {
    const Rows read = Read(table);
    EXPECT_TRUE(read == rows) << Differences(read, rows);
    for (const char* tag : kTags) EXPECT_EQ(Walk(table, tag), Ordered(rows, tag)) << tag;
    ExpectFound(table, rows);
  }

  // No tag finds a key no record holds.
  static void ExpectNotFound(TDbfTable& table, const Row& row) {
    for (const char* tag : kTags) EXPECT_EQ(Seek(table, tag, row), "") << tag << " " << row.name;
  }

  // Debian's reader of dBase files (a black box) reads the same names and
  // notes (it takes a dBase IV value's 8 head bytes as part of its length:
  // the spaces that fill the block there are dropped).
  void ExpectOracleReads(const Rows& rows) {
    if (!HasPythonModule("dbfread")) return;
    WriteAll(Path("read.py"),
             "import sys, dbfread\n"
             "for r in dbfread.DBF(sys.argv[1], encoding='cp1252', ignore_missing_memofile=False):\n"
             "    print(r['NAME'] + '|' + str(r['NUM']) + '|' + (r['NOTE'] or '').rstrip(' '))\n");
    std::string expected;
    for (const auto& [recNo, row] : rows)
      if (!row.deleted) expected += row.name + "|" + std::to_string(row.num) + "|" + row.note + "\n";
    EXPECT_EQ(RunCommand("/usr/bin/python3 '" + Path("read.py") + "' '" + Path("t.dbf") + "'"), expected);
  }

  // The three files' bytes, without the date the table's header carries.
  std::vector<std::string> Files() {
    std::string dbf = ReadAll(Path("t.dbf"));
    if (dbf.size() > 4) dbf.replace(1, 3, 3, '\0');
    return {dbf, ReadAll(Path("t.dbt")), ReadAll(Path("t.mdx"))};
  }
  // The files hold Before's bytes (reported by the first byte that differs).
  void ExpectFiles(const std::vector<std::string>& before) {
    const std::vector<std::string> now = Files();
    const char* names[] = {"t.dbf", "t.dbt", "t.mdx"};
    for (size_t i = 0; i < now.size(); ++i) {
      const auto differ = std::mismatch(now[i].begin(), now[i].end(), before[i].begin(), before[i].end());
      EXPECT_TRUE(differ.first == now[i].end() && differ.second == before[i].end())
          << names[i] << " differs at byte " << (differ.first - now[i].begin()) << " (" << now[i].size() << " bytes, "
          << before[i].size() << " before)";
    }
  }
  void PutFiles(const std::vector<std::string>& files) {
    std::string dbf = files[0];
    WriteAll(Path("t.dbf"), dbf);
    WriteAll(Path("t.dbt"), files[1]);
    WriteAll(Path("t.mdx"), files[2]);
  }
};

const char* OpName(Op op) {
  switch (op) {
    case Op::kEditShorter: return "EditShorter";
    case Op::kEditEqual: return "EditEqual";
    case Op::kEditLonger: return "EditLonger";
    case Op::kDelete: return "Delete";
    case Op::kAppend: return "Append";
  }
  return "";
}

// ---------------------------------------------------------------- a full file

// Exit codes of the child.
enum : int { kRefused = 0, kNoLimit = 3, kWrongError = 4, kPostedAll = 5, kCloseFailed = 6 };

struct FullCase {
  Op op;
  bool exclusive;
  const char* fills;  // the file whose size is the limit: ".dbt" or ".mdx"
};

// The memo file is the largest (long notes) or the index file is (long
// keys, a short note on every tenth record).
const Shape kLongNotes{10, 60, 1200};
const Shape kLongKeys{100, 60, 100, 10};

class FullFilePostTest : public PostFaultTest, public ::testing::WithParamInterface<FullCase> {};

TEST_P(FullFilePostTest, ARefusedPostChangesNoByteAndSucceedsOnceThereIsRoom) {
  const FullCase& c = GetParam();
  const bool memoFills = std::strcmp(c.fills, ".dbt") == 0;
  Rows rows = Create(memoFills ? kLongNotes : kLongKeys);
  const std::vector<std::string> before = Files();
  const size_t limit = (memoFills ? before[1] : before[2]).size();
  // Only the file named fills: the others, and what one post adds to them,
  // stay below the limit.
  ASSERT_LT(before[0].size() + 4096, limit);
  ASSERT_LT((memoFills ? before[2] : before[1]).size() + 4096, limit);

  const std::vector<int> targets{10, 30, 60};  // records with a note
  const int code = InChildWithoutClosing([&] {
    if (!LimitFileSize(limit)) ::_exit(kNoLimit);
    TDbfTable table;
    Open(table, c.exclusive);
    int refused = 0;
    for (int recNo : targets) {
      // Twice: the failure left nothing behind that the next try trips over.
      for (int attempt = 0; attempt < 2; ++attempt) {
        try {
          Run(table, c.op, recNo, Posted(c.op, rows[recNo], recNo));
          break;
        } catch (const EWriteError& e) {
          if (!RefusedForSize(e, std::string("t") + c.fills)) ::_exit(kWrongError);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "child: %s\n", e.what());
          ::_exit(kWrongError);
        }
        ++refused;
        table.Cancel();
      }
    }
    CloseOrEnd(table, kCloseFailed);
    ::_exit(refused == 0 ? kPostedAll : refused == 2 * static_cast<int>(targets.size()) ? kRefused : kWrongError);
  });

  if (c.op == Op::kDelete) {
    // A delete needs no room: all of them are posted, and no key moves.
    ASSERT_EQ(code, kPostedAll);
    for (int recNo : targets) rows[recNo].deleted = true;
    const std::vector<std::string> after = Files();
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2], before[2]);
  } else {
    ASSERT_EQ(code, kRefused);
    ExpectFiles(before);
  }
  for (bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly ? "read-only" : "writable");
    TDbfTable table;
    Open(table, c.exclusive, readOnly);
    ExpectHolds(table, rows);
    for (int recNo : targets)
      if (c.op != Op::kDelete) ExpectNotFound(table, Posted(c.op, rows[recNo], recNo));
  }
  ExpectOracleReads(rows);

  // With room, the same posts succeed.
  if (c.op == Op::kDelete) return;
  TDbfTable table;
  Open(table, c.exclusive);
  for (int recNo : targets) {
    const Row old = rows[recNo];
    rows[recNo] = Posted(c.op, old, recNo);
    Run(table, c.op, recNo, rows[recNo]);
    ExpectNotFound(table, old);
  }
  ExpectHolds(table, rows);
  table.Close();
  ExpectOracleReads(rows);
}

std::vector<FullCase> FullCases() {
  std::vector<FullCase> cases;
  for (bool exclusive : {true, false}) {
    for (Op op : {Op::kEditShorter, Op::kEditEqual, Op::kEditLonger})
      for (const char* fills : {".dbt", ".mdx"}) cases.push_back({op, exclusive, fills});
    cases.push_back({Op::kDelete, exclusive, ".mdx"});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Posts, FullFilePostTest, ::testing::ValuesIn(FullCases()), [](const auto& info) {
  const FullCase& c = info.param;
  std::string name = std::string(OpName(c.op)) + (c.exclusive ? "Exclusive" : "Shared");
  if (c.op != Op::kDelete) name += std::strcmp(c.fills, ".dbt") == 0 ? "MemoFills" : "IndexFills";
  return name;
});

// ---------------------------------------------------------------- a write stopped

// Exit codes of the child beside kStoppedAtWrite.
enum : int { kDone = 0, kFailedAndClosed = 10, kFailedOtherwise = 11, kCloseFailedAfter = 12 };

struct StopCase {
  Op op;
  bool exclusive;
  WriteStopAction action;
  bool reopenExclusive;  // how the table is opened writable afterwards
  // A shared append, and while it stands at the stop another process
  // appends after it (unless the stopped one holds a lock the other would
  // wait for); then the stopped one is killed.
  bool passed = false;
};

// Held by another opener: the table's header lock, or the lock under which
// an MDX file's keys change (the bytes of page unit 0x7FFFFF00).
bool LockedByOther(const std::string& path, int64_t offset, int64_t length) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

class StoppedWritePostTest : public PostFaultTest, public ::testing::WithParamInterface<StopCase> {
 protected:
  // The record number the current record's bookmark holds.
  static int RecordNumber(TDataSet& table) { return static_cast<int>(GetLE32(table.GetBookmark().data())); }

  // Appends Row in a shared open of this process; returns its number.
  int AppendShared(const Row& row) {
    TDbfTable table;
    Open(table, false);
    Put(table, row, true);
    const int recNo = RecordNumber(table);
    table.Close();
    return recNo;
  }

  // The slots the header of t.dbf counts whose first byte is neither ' '
  // nor '*' (nobody posted them; room an exclusive writer reserved past
  // them is not counted), and header byte 14, the changes it counts under
  // way.
  std::vector<int> UnpostedSlots() {
    const std::string bytes = ReadAll(Path("t.dbf"));
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t headerSize = GetLE16(b + 8), recordSize = GetLE16(b + 10), counted = GetLE32(b + 4);
    std::vector<int> slots;
    for (size_t n = 1; n <= counted && headerSize + n * recordSize <= bytes.size(); ++n) {
      const char flag = bytes[headerSize + (n - 1) * recordSize];
      if (flag != ' ' && flag != '*') slots.push_back(static_cast<int>(n));
    }
    return slots;
  }
  uint8_t ChangesCounted() { return static_cast<uint8_t>(ReadAll(Path("t.dbf")).at(14)); }

  // The trees' bytes, walked by the tests' own reader (which checks each
  // tree), hold each record's keys once and nothing else.
  void ExpectTreesHold(const Rows& rows) {
    const std::string bytes = ReadAll(Path("t.mdx"));
    ASSERT_EQ(GetLE16(reinterpret_cast<const uint8_t*>(bytes.data()) + 28), 3);
    for (int tag = 0; tag < 3; ++tag) {
      SCOPED_TRACE(kTags[tag]);
      const bool numeric = std::strcmp(kTags[tag], "BYNUM") == 0;
      const TKeyComparer binary(kcBinary, numeric ? 12 : kStopNameSize, std::strcmp(kTags[tag], "BYUPPER") == 0,
                                kBinaryLocale);
      std::map<int, std::string> entries;
      for (const WalkEntry& e : TreeWalker(bytes, ikMdx, TagHeaderBytes(bytes, ikMdx, tag), binary).Walk())
        EXPECT_TRUE(entries.emplace(static_cast<int>(e.recNo), e.key).second) << "record " << e.recNo << " twice";
      size_t keyed = 0;
      for (const auto& [recNo, row] : rows) {
        // A deleted record keeps its keys (no tag here is primary); a slot
        // nobody posted, marked deleted by the repair, has none.
        if (row.deleted && row.name.empty()) continue;
        ++keyed;
        ASSERT_EQ(entries.count(recNo), 1u) << recNo;
        if (numeric) continue;
        std::string key = KeyOf(kTags[tag], row).AsString();
        key.resize(kStopNameSize, ' ');
        EXPECT_EQ(entries[recNo], key) << recNo;
      }
      EXPECT_EQ(entries.size(), keyed);
    }
  }

  // Reopened read-only, then writable: the table holds Expected or, when
  // PostMayShow, Expected with the post's record as posted (record, note
  // and all). Every tag walks the live records in key order, each once,
  // and finds each under its keys; no tag finds the keys of the version of
  // the post's record that the table does not hold. The read-only opener
  // shows no slot nobody posted. The writable one repairs what the post
  // left: it shows such a slot as a deleted record, makes an edit and an
  // append of its own, and after its close the header counts no change
  // under way, no slot is left that nobody posted and the trees' bytes
  // hold every record's keys once.
  void ExpectReopened(const StopCase& c, const Rows& expected, int recNo, const Row& posted, bool postMayShow) {
    Rows withPost = expected;
    if (postMayShow) withPost[recNo] = posted;
    const std::vector<int> unposted = UnpostedSlots();
    Rows now;
    {
      SCOPED_TRACE("read-only");
      TDbfTable reader;
      Open(reader, c.exclusive, true);
      now = Read(reader);
      ASSERT_TRUE(now == expected || now == withPost) << Differences(now, withPost);
      ExpectHolds(reader, now);
      for (const Row& row : Absent(c, expected, now, recNo, posted)) ExpectNotFound(reader, row);
    }
    // The writable open marks each such slot deleted (its first byte).
    for (int slot : unposted) now[slot] = Row{"", 0, "", true};
    SCOPED_TRACE(c.reopenExclusive ? "reopened exclusively" : "reopened shared");
    TDbfTable writer;
    Open(writer, c.reopenExclusive);
    ExpectHolds(writer, now);
    for (const Row& row : Absent(c, expected, now, recNo, posted)) ExpectNotFound(writer, row);
    const int edited = now.begin()->first;
    const Row before = now[edited];
    now[edited] = {NameOf('e', edited), 80000, NoteOf(NameOf('e', edited), 300)};
    writer.SetRecNo(edited);
    Put(writer, now[edited], false);
    const Row appended{NameOf('f', 1), 80001, NoteOf(NameOf('f', 1), 900)};
    Put(writer, appended, true);
    now[RecordNumber(writer)] = appended;
    ExpectHolds(writer, now);
    ExpectNotFound(writer, before);
    writer.Close();
    EXPECT_EQ(ChangesCounted(), 0);
    EXPECT_TRUE(UnpostedSlots().empty());
    ExpectTreesHold(now);
    if (c.passed) ExpectOracleReads(now);
  }

  // The rows whose keys no record holds: the version of the post's record
  // that the table does not hold (a deleted record keeps its keys).
  static std::vector<Row> Absent(const StopCase& c, const Rows& expected, const Rows& now, int recNo,
                                 const Row& posted) {
    if (c.op == Op::kDelete) return {};
    if (now.count(recNo) && now.at(recNo) == posted) {
      if (c.op == Op::kAppend) return {};
      return {expected.at(recNo)};
    }
    return {posted};
  }

  static constexpr int kStopNameSize = 10;
};

TEST_P(StoppedWritePostTest, TheRecordItsNoteAndItsKeysAreAllOldOrAllNew) {
  const StopCase& c = GetParam();
  const Rows rows = Create({kStopNameSize, 60, 700});
  const std::vector<std::string> before = Files();
  // A record in the middle of every tag; an append adds the next one.
  const int recNo = c.op == Op::kAppend ? 61 : 30;
  const Row posted = Posted(c.op, rows.count(recNo) ? rows.at(recNo) : rows.at(1), recNo);
  // The passing appender's row has no note: it never waits for the memo
  // file's header, which the stopped append may hold.
  const Row other{NameOf('p', 1), 90000, ""};
  // Only the index file refuses onward: a table whose every write is
  // refused could not even write its header at the close.
  std::vector<std::string> watched{Path("t.mdx")};
  if (c.action != WriteStopAction::kRefuseOnward) watched = {Path("t.dbf"), Path("t.dbt"), Path("t.mdx")};

  for (int allowed = 0;; ++allowed) {
    SCOPED_TRACE("the post's write " + std::to_string(allowed) + " stopped");
    PutFiles(before);
    Halt halt;
    const pid_t child = StartChild([&] {
      TDbfTable table;
      Open(table, c.exclusive);
      StopAtWrite(watched, allowed, c.action, c.passed ? std::function<void()>([&] { halt.Stop(); }) : nullptr);
      try {
        Run(table, c.op, recNo, posted);
      } catch (const EWriteError& e) {
        if (std::string(e.what()).find(std::strerror(ENOSPC)) == std::string::npos) ::_exit(kFailedOtherwise);
        table.Cancel();
        CloseOrEnd(table, kCloseFailedAfter);
        ::_exit(kFailedAndClosed);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "child: %s\n", e.what());
        ::_exit(kFailedOtherwise);
      }
      ::_exit(kDone);
    });
    ASSERT_GT(child, 0);
    Rows expected = rows;
    int code = 0;
    bool stopped = false;
    if (c.passed) {
      stopped = halt.Stopped();
      if (!stopped) code = WaitChild(child);
      const bool wouldWait = stopped && (LockedByOther(Path("t.dbf"), 0xEFFFFFFE, 1) ||
                                         LockedByOther(Path("t.mdx"), int64_t{0x7FFFFF00} * 512, 1024));
      if (wouldWait) {
        ::kill(child, SIGKILL);
        code = WaitChild(child) == -1 ? kStoppedAtWrite : -1;
      }
      expected[AppendShared(other)] = other;
      if (stopped && !wouldWait) {
        ::kill(child, SIGKILL);
        code = WaitChild(child) == -1 ? kStoppedAtWrite : -1;
      }
    } else {
      code = WaitChild(child);
    }
    if (c.action == WriteStopAction::kEnd) {
      ASSERT_TRUE(code == kStoppedAtWrite || code == kDone) << code;
    } else {
      ASSERT_TRUE(code == kFailedAndClosed || code == kDone) << code;
    }
    const bool failed = code != kDone;
    if (c.action == WriteStopAction::kRefuse && failed) {
      // One refused write, and the post put back every other it made.
      ExpectFiles(before);
    }
    // A post refused once puts back all it wrote; one the index file
    // refuses onward may keep the record as posted, under its new keys.
    ExpectReopened(c, expected, recNo, posted, !(c.action == WriteStopAction::kRefuse && failed));
    if (HasFailure() || !failed) return;
    ASSERT_LT(allowed, 200) << "the post never ends";
  }
}

// Every op, exclusive and shared, with each kind of stop; a writer ended
// at a write is reopened writable both ways, a refused one as it was; and a
// shared append passed by another appender.
std::vector<StopCase> StopCases() {
  std::vector<StopCase> cases;
  for (bool exclusive : {true, false}) {
    for (WriteStopAction action : {WriteStopAction::kEnd, WriteStopAction::kRefuse, WriteStopAction::kRefuseOnward}) {
      for (Op op : {Op::kEditShorter, Op::kEditLonger, Op::kDelete, Op::kAppend}) {
        cases.push_back({op, exclusive, action, exclusive});
        if (action == WriteStopAction::kEnd) cases.push_back({op, exclusive, action, !exclusive});
      }
    }
  }
  for (bool reopenExclusive : {false, true})
    cases.push_back({Op::kAppend, false, WriteStopAction::kEnd, reopenExclusive, true});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Posts, StoppedWritePostTest, ::testing::ValuesIn(StopCases()), [](const auto& info) {
  const StopCase& c = info.param;
  const char* action = c.action == WriteStopAction::kEnd      ? "Ended"
                       : c.action == WriteStopAction::kRefuse ? "OneRefused"
                                                              : "IndexRefusesOnward";
  std::string name = std::string(OpName(c.op)) + (c.exclusive ? "Exclusive" : "Shared") + action;
  if (c.passed) name += "PassedByAnotherAppender";
  if (c.reopenExclusive != c.exclusive || c.passed) name += c.reopenExclusive ? "ReopenedExclusive" : "ReopenedShared";
  return name;
});

}  // namespace
}  // namespace orisonary::dbftest
