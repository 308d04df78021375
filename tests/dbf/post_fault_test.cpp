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
// refuses it and every write after it. Afterwards the record and its note
// are both as they were or both as posted, every record is found under each
// of its keys, and a refused post left the files as they were.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DbfTestUtil.h"
#include "WriteStop.h"
#include "dbf/DbfCommon.h"
#include "dbf/DbfFile.h"
#include "dbf/DbfTable.h"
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
    EXPECT_EQ(Read(table), rows);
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
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl{};
    rl.rlim_cur = rl.rlim_max = limit;
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(kNoLimit);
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
          const std::string text = e.what();
          if (text.find(std::string("t") + c.fills) == std::string::npos ||
              text.find(std::strerror(EFBIG)) == std::string::npos) {
            std::fprintf(stderr, "child: %s\n", text.c_str());
            ::_exit(kWrongError);
          }
        } catch (const std::exception& e) {
          std::fprintf(stderr, "child: %s\n", e.what());
          ::_exit(kWrongError);
        }
        ++refused;
        table.Cancel();
      }
    }
    try {
      table.Close();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child, close: %s\n", e.what());
      ::_exit(kCloseFailed);
    }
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
};

class StoppedWritePostTest : public PostFaultTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StoppedWritePostTest, TheRecordItsNoteAndItsKeysAreAllOldOrAllNew) {
  const StopCase& c = GetParam();
  const Rows rows = Create({10, 60, 700});
  const std::vector<std::string> before = Files();
  // A record in the middle of every tag; an append adds the next one.
  const int recNo = c.op == Op::kAppend ? 61 : 30;
  const Row old = c.op == Op::kAppend ? Row{} : rows.at(recNo);
  const Row posted = Posted(c.op, rows.count(recNo) ? rows.at(recNo) : rows.at(1), recNo);
  // Only the index file refuses onward: a table whose every write is
  // refused could not even write its header at the close.
  std::vector<std::string> watched{Path("t.mdx")};
  if (c.action != WriteStopAction::kRefuseOnward) watched = {Path("t.dbf"), Path("t.dbt"), Path("t.mdx")};

  for (int allowed = 0;; ++allowed) {
    SCOPED_TRACE("the post's write " + std::to_string(allowed) + " stopped");
    PutFiles(before);
    const int code = InChildWithoutClosing([&] {
      TDbfTable table;
      Open(table, c.exclusive);
      StopAtWrite(watched, allowed, c.action);
      try {
        Run(table, c.op, recNo, posted);
      } catch (const EWriteError& e) {
        if (std::string(e.what()).find(std::strerror(ENOSPC)) == std::string::npos) ::_exit(kFailedOtherwise);
        table.Cancel();
        try {
          table.Close();
        } catch (const std::exception& e) {
          std::fprintf(stderr, "child, close: %s\n", e.what());
          ::_exit(kCloseFailedAfter);
        }
        ::_exit(kFailedAndClosed);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "child: %s\n", e.what());
        ::_exit(kFailedOtherwise);
      }
      ::_exit(kDone);
    });
    if (c.action == WriteStopAction::kEnd) {
      ASSERT_TRUE(code == kStoppedAtWrite || code == kDone) << code;
    } else {
      ASSERT_TRUE(code == kFailedAndClosed || code == kDone) << code;
    }
    const bool failed = code != kDone;

    TDbfTable table;
    Open(table, c.exclusive, true);
    const Rows now = Read(table);
    // The post's record is all old or all new; the others as they were.
    Rows postedRows = rows;
    postedRows[recNo] = posted;
    EXPECT_TRUE(now == rows || now == postedRows) << ::testing::PrintToString(now);
    if (c.action == WriteStopAction::kRefuse && failed) {
      // One refused write, and the post put back every other it made.
      EXPECT_EQ(now, rows);
      ExpectFiles(before);
      ExpectHolds(table, now);
    } else {
      // Cut short: each record is found under each of its keys, and the
      // walks show every live record, the post's at most twice (under its
      // old and its new key, until the record is written).
      ExpectFound(table, now);
      for (const char* tag : kTags) {
        const std::vector<std::string> walked = Walk(table, tag);
        const std::vector<std::string> live = Ordered(now, tag);
        EXPECT_LE(walked.size(), live.size() + 1) << tag;
        for (const std::string& name : live) {
          const auto times = std::count(walked.begin(), walked.end(), name);
          EXPECT_GE(times, 1) << tag << " " << name;
          EXPECT_LE(times, name == posted.name || name == old.name ? 2 : 1) << tag << " " << name;
        }
      }
    }
    if (!failed) {
      ExpectHolds(table, postedRows);
      return;
    }
    ASSERT_LT(allowed, 200) << "the post never ends";
  }
}

std::vector<StopCase> StopCases() {
  std::vector<StopCase> cases;
  for (bool exclusive : {true, false}) {
    for (WriteStopAction action : {WriteStopAction::kEnd, WriteStopAction::kRefuse, WriteStopAction::kRefuseOnward})
      for (Op op : {Op::kEditShorter, Op::kEditLonger, Op::kDelete, Op::kAppend})
        cases.push_back({op, exclusive, action});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Posts, StoppedWritePostTest, ::testing::ValuesIn(StopCases()), [](const auto& info) {
  const StopCase& c = info.param;
  const char* action = c.action == WriteStopAction::kEnd      ? "Ended"
                       : c.action == WriteStopAction::kRefuse ? "OneRefused"
                                                              : "IndexRefusesOnward";
  return std::string(OpName(c.op)) + (c.exclusive ? "Exclusive" : "Shared") + action;
});

}  // namespace
}  // namespace orisonary::dbftest
