// Changes of records cut short by the end of their process, in shared use:
// an editor ends at each write of a post that changes every key of a record
// (a character key, a numeric key and a descending expression), and an
// appender ends at each write of its append while another process appends
// after it. A read-only opener then shows no record under a key the record
// does not hold, and no slot nobody posted; a tag may walk a record fewer
// until the repair. The next writable open repairs the indexes and marks
// such a slot deleted: every tag walks the live records in key order, each
// record's keys are found on it and no key a record does not hold is found,
// the trees' bytes, walked by the tests' own reader, hold each record's key
// once, and Debian's dbfread reads every live record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DbfTestUtil.h"
#include "IndexTestUtil.h"
#include "WriteStop.h"
#include "dbf/DbfFile.h"
#include "dbf/DbfTable.h"
#include "platform/ByteOrder.h"
#include "platform/Fields.h"

namespace orisonary::dbftest {
namespace {

constexpr int kFinished = 0;
constexpr int kNameSize = 10;

struct Row {
  std::string name;
  int num = 0;
  bool operator==(const Row& other) const { return name == other.name && num == other.num; }
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name << "/" << row.num; }

// Rows whose names and numbers come in no key order; upper-casing changes
// every name.
Row RowOf(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "k%05d", (i * 7919) % 100000);
  return {name, (i * 613) % 10007};
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The tags: a character key, a numeric key and a descending expression.
enum Tag { kByName, kByNum, kByUpper };
const char* const kTagNames[] = {"BYNAME", "BYNUM", "BYUPPER"};

// Whether row A comes before row B in a tag.
bool Before(Tag tag, const Row& a, const Row& b) {
  switch (tag) {
    case kByName: return a.name < b.name;
    case kByNum: return a.num < b.num;
    case kByUpper: return Upper(a.name) > Upper(b.name);
  }
  return false;
}

// The record number the current record's bookmark holds.
int RecordNumber(TDataSet& table) { return static_cast<int>(GetLE32(table.GetBookmark().data())); }

// What the table file holds, read from its bytes: the records by number and
// the slots that are no record (their first byte neither ' ' nor '*').
struct Slots {
  std::map<int, Row> live;
  std::set<int> deleted;
  std::set<int> unposted;
};

class UnfinishedChangeTest : public ScratchDir, public ::testing::WithParamInterface<bool> {
 protected:
  static constexpr int kRecords = 40;

  // t.dbf: NAME C 10, NUM N 6 and NOTE M at dBase IV, with the three tags
  // in its production index, and records 1 to kRecords with notes.
  void SetUp() override {
    ScratchDir::SetUp();
    TDbfTable table;
    table.SetFilePath(dir_.string());
    table.SetTableName("t.dbf");
    table.TableLevel = 4;
    table.FieldDefs().Add("NAME", ftString, kNameSize);
    table.FieldDefs().Add("NUM", ftInteger, 6);
    table.FieldDefs().Add("NOTE", ftMemo, 0);
    table.CreateTable();
    table.Exclusive = true;
    table.Open();
    table.DbfFile()->OpenIndex("BYNAME", "NAME", true, ixExpression);
    table.DbfFile()->OpenIndex("BYNUM", "NUM", true, ixExpression);
    table.DbfFile()->OpenIndex("BYUPPER", "UPPER(NAME)", true, ixExpression | ixDescending);
    for (int i = 1; i <= kRecords; ++i) Append(table, RowOf(i), "note " + std::to_string(i));
    table.Close();
    for (const std::string& file : Files()) built_.push_back(ReadAll(file));
  }

  std::vector<std::string> Files() const { return {Path("t.dbf"), Path("t.mdx"), Path("t.dbt")}; }
  void Restore() {
    for (size_t i = 0; i < built_.size(); ++i) WriteAll(Files()[i], built_[i]);
  }

  void Open(TDbfTable& table, bool readOnly, bool exclusive) {
    table.SetFilePath(dir_.string());
    table.SetTableName("t.dbf");
    table.ReadOnly = readOnly;
    table.Exclusive = exclusive;
    table.Open();
  }

  static void SetRow(TDbfTable& table, const Row& row) {
    table.FieldByName("NAME")->SetAsString(row.name);
    table.FieldByName("NUM")->SetAsInteger(row.num);
  }
  static void Append(TDbfTable& table, const Row& row, const std::string& note) {
    table.Append();
    SetRow(table, row);
    if (!note.empty()) table.FieldByName("NOTE")->SetAsString(note);
    table.Post();
  }
  static Row Current(TDbfTable& table) {
    return {table.FieldByName("NAME")->AsString(), static_cast<int>(table.FieldByName("NUM")->AsInteger())};
  }

  Slots ReadSlots() {
    const std::string bytes = ReadAll(Path("t.dbf"));
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t headerSize = GetLE16(b + 8), recordSize = GetLE16(b + 10);
    Slots slots;
    for (size_t n = 1; headerSize + n * recordSize <= bytes.size(); ++n) {
      const std::string record = bytes.substr(headerSize + (n - 1) * recordSize, recordSize);
      const int recNo = static_cast<int>(n);
      if (record[0] == '*') {
        slots.deleted.insert(recNo);
      } else if (record[0] != ' ') {
        slots.unposted.insert(recNo);
      } else {
        std::string name = record.substr(1, kNameSize);
        name.erase(name.find_last_not_of(' ') + 1);
        slots.live[recNo] = {name, std::atoi(record.substr(1 + kNameSize, 6).c_str())};
      }
    }
    return slots;
  }

  // Found through Tag on a record that holds it; a search that stands on a
  // record that does not hold the key fails the test.
  static bool Seek(TDbfTable& table, Tag tag, const Row& row) {
    table.SetIndexName(kTagNames[tag]);
    const Variant key = tag == kByNum ? Variant(static_cast<int64_t>(row.num))
                                      : Variant(tag == kByName ? row.name : Upper(row.name));
    const bool found = table.SearchKeyValue(key, stEqual);
    bool holds = false;
    if (found) {
      const Row at = Current(table);
      holds = tag == kByNum ? at.num == row.num : at.name == row.name;
    }
    table.SetIndexName("");
    EXPECT_EQ(found, holds) << "the search through " << kTagNames[tag] << " for " << row.name << "/" << row.num
                            << " stands on a record that does not hold it";
    return holds;
  }

  // What an opener shows: in record order exactly the live records (no slot
  // nobody posted); through every tag live records only, each once and as
  // the file holds it, in key order, and every one of them when Whole; the
  // keys of Absent rows, which no record holds, nowhere; with Whole each
  // live record's keys on it.
  void ExpectShown(TDbfTable& table, const Slots& slots, const std::vector<Row>& absent, bool whole) {
    table.SetIndexName("");
    std::map<int, Row> shown;
    for (table.First(); !table.Eof(); table.Next()) shown[RecordNumber(table)] = Current(table);
    EXPECT_EQ(shown, slots.live);
    for (Tag tag : {kByName, kByNum, kByUpper}) {
      SCOPED_TRACE(kTagNames[tag]);
      table.SetIndexName(kTagNames[tag]);
      std::set<int> walked;
      std::vector<Row> order;
      for (table.First(); !table.Eof(); table.Next()) {
        const int recNo = RecordNumber(table);
        EXPECT_TRUE(walked.insert(recNo).second) << "record " << recNo << " walked twice";
        const auto live = slots.live.find(recNo);
        if (live == slots.live.end()) {
          ADD_FAILURE() << "the walk shows record " << recNo << ", which is not live";
        } else {
          EXPECT_EQ(Current(table), live->second) << recNo;
        }
        order.push_back(Current(table));
      }
      table.SetIndexName("");
      for (size_t i = 1; i < order.size(); ++i) EXPECT_FALSE(Before(tag, order[i], order[i - 1])) << i;
      if (whole) {
        EXPECT_EQ(walked.size(), slots.live.size());
        for (const auto& [recNo, row] : slots.live) EXPECT_TRUE(Seek(table, tag, row)) << recNo;
      } else {
        for (const auto& [recNo, row] : slots.live) Seek(table, tag, row);
      }
      for (const Row& row : absent) EXPECT_FALSE(Seek(table, tag, row));
    }
  }

  // The trees' bytes, walked by the tests' own reader (which checks each
  // tree), hold the live records' keys, each once, and nothing else.
  void ExpectTreesHold(const Slots& slots) {
    const std::string bytes = ReadAll(Path("t.mdx"));
    ASSERT_EQ(GetLE16(reinterpret_cast<const uint8_t*>(bytes.data()) + 28), 3);
    for (Tag tag : {kByName, kByNum, kByUpper}) {
      SCOPED_TRACE(kTagNames[tag]);
      const TKeyComparer binary(kcBinary, tag == kByNum ? 12 : kNameSize, tag == kByUpper, kBinaryLocale);
      std::map<int, std::string> entries;
      for (const WalkEntry& e : TreeWalker(bytes, ikMdx, TagHeaderBytes(bytes, ikMdx, tag), binary).Walk())
        EXPECT_TRUE(entries.emplace(static_cast<int>(e.recNo), e.key).second) << "record " << e.recNo << " twice";
      ASSERT_EQ(entries.size(), slots.live.size());
      for (const auto& [recNo, row] : slots.live) {
        ASSERT_EQ(entries.count(recNo), 1u) << recNo;
        if (tag == kByNum) continue;
        std::string key = tag == kByName ? row.name : Upper(row.name);
        key.resize(kNameSize, ' ');
        EXPECT_EQ(entries[recNo], key) << recNo;
      }
    }
  }

  // Reopened read-only, then writable (exclusively with the parameter):
  // the read-only opener shows nothing wrong, the writable one everything
  // right, also after an edit and an append of its own; then the file holds
  // no slot nobody posted.
  void ExpectReopened(const std::vector<Row>& absent) {
    const Slots left = ReadSlots();
    {
      SCOPED_TRACE("read-only");
      TDbfTable reader;
      Open(reader, true, false);
      ExpectShown(reader, left, absent, false);
    }
    Slots now = left;
    for (int recNo : left.unposted) now.deleted.insert(recNo);
    now.unposted.clear();
    {
      SCOPED_TRACE(GetParam() ? "reopened exclusively" : "reopened shared");
      TDbfTable writer;
      Open(writer, false, GetParam());
      ExpectShown(writer, now, absent, true);
      const auto first = now.live.begin();
      writer.SetRecNo(first->first);
      writer.Edit();
      SetRow(writer, RowOf(5000));
      writer.Post();
      std::vector<Row> gone = absent;
      gone.push_back(first->second);
      first->second = RowOf(5000);
      Append(writer, RowOf(6000), "");
      now.live[RecordNumber(writer)] = RowOf(6000);
      ExpectShown(writer, now, gone, true);
      writer.Close();
    }
    const Slots closed = ReadSlots();
    EXPECT_TRUE(closed.unposted.empty());
    EXPECT_EQ(closed.live, now.live);
    EXPECT_EQ(closed.deleted, now.deleted);
    ExpectTreesHold(closed);
  }

  std::vector<std::string> built_;
};

// The editor changes every key of record 17 and ends at each write of the
// post in turn, until one post runs to its end; a shared editor, and an
// exclusive one, whose index writes wait for the end of the change.
TEST_P(UnfinishedChangeTest, AnEditorEndedAtAnyWriteLeavesNoKeyItsRecordDoesNotHold) {
  constexpr int kVictim = 17;
  const Row before = RowOf(kVictim), after = RowOf(1000);
  for (bool exclusive : {false, true}) {
    for (int allowed = 0;; ++allowed) {
      SCOPED_TRACE(std::string(exclusive ? "an exclusive" : "a shared") + " editor ends after " +
                   std::to_string(allowed) + " writes");
      Restore();
      const int code = InChildWithoutClosing([&] {
        TDbfTable table;
        Open(table, false, exclusive);
        table.SetRecNo(kVictim);
        table.Edit();
        SetRow(table, after);
        StopAtWrite(Files(), allowed);
        table.Post();
        ::_exit(kFinished);
      });
      ASSERT_TRUE(code == kStoppedAtWrite || code == kFinished) << code;
      const Slots left = ReadSlots();
      ASSERT_EQ(left.live.size(), static_cast<size_t>(kRecords));
      const Row held = left.live.at(kVictim);
      ASSERT_TRUE(held == before || held == after);
      if (code == kFinished) {
        EXPECT_EQ(held, after);
      }
      ExpectReopened({held == before ? after : before});
      if (HasFailure()) return;
      if (code == kFinished) break;
    }
  }
}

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

// One appender stops at each write of its append in turn; another appends
// (while it stands there, unless it holds a lock the other would wait for),
// and the first is killed. At its record's write this leaves its place, a
// 1A byte and zeros, among the records, and its keys in every tag.
TEST_P(UnfinishedChangeTest, AnAppenderKilledAtAnyWriteLeavesNoRecordNobodyPosted) {
  const Row orphan = RowOf(2000), other = RowOf(3000);
  const bool withDbfread = HasPythonModule("dbfread");
  for (int allowed = 0;; ++allowed) {
    SCOPED_TRACE("the appender stops after " + std::to_string(allowed) + " writes");
    Restore();
    Halt halt;
    const pid_t appender = StartChild([&] {
      TDbfTable table;
      Open(table, false, false);
      table.Append();
      StopAtWrite(Files(), allowed, WriteStopAction::kEnd, [&] { halt.Stop(); });
      SetRow(table, orphan);
      table.FieldByName("NOTE")->SetAsString("the orphan's note");
      table.Post();
      ::_exit(kFinished);
    });
    ASSERT_GT(appender, 0);
    auto appendOther = [&] {
      TDbfTable table;
      Open(table, false, false);
      Append(table, other, "");
      table.Close();
    };
    const bool stopped = halt.Stopped();
    if (!stopped) {
      ASSERT_EQ(WaitChild(appender), kFinished);
      appendOther();
    } else if (LockedByOther(Path("t.dbf"), 0xEFFFFFFE, 1) ||
               LockedByOther(Path("t.mdx"), int64_t{0x7FFFFF00} * 512, 1024)) {
      ::kill(appender, SIGKILL);
      WaitChild(appender);
      appendOther();
    } else {
      appendOther();
      ::kill(appender, SIGKILL);
      WaitChild(appender);
    }
    const Slots left = ReadSlots();
    bool posted = false;
    for (const auto& [recNo, row] : left.live) posted |= row == orphan;
    ExpectReopened(posted ? std::vector<Row>{} : std::vector<Row>{orphan});
    // An independent reader, which ends the table at a slot whose first
    // byte is 1A, reads every live record.
    if (withDbfread) {
      std::string names;
      for (const auto& [recNo, row] : ReadSlots().live) names += row.name + "\n";
      EXPECT_EQ(RunCommand("/usr/bin/python3 -c \"import dbfread\nfor r in dbfread.DBF('" + Path("t.dbf") +
                           "'): print(r['NAME'])\""),
                names);
    }
    if (HasFailure() || !stopped) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Reopened, UnfinishedChangeTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Exclusive" : "Shared"); });

}  // namespace
}  // namespace orisonary::dbftest
