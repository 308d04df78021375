// The view of a memory table, the grids' way to its records: the rows are
// the records navigation shows, in its order, whatever hides or orders
// them; a row is read without moving the cursor and without events; and
// the view's version changes whenever what shows may have changed, and
// only then.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/DataSource.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "store/vyrMemTable.h"

using namespace orisonary;

namespace {

// Counts every notification the linked source passes on, so a test can reset Events to 0 and check
// that an operation sent none.
class EventCounter : public TDataLink {
 public:
  int Events = 0;

 protected:
  void ActiveChanged() override { ++Events; }
  void RecordChanged(TField*) override { ++Events; }
  void DataSetChanged() override { ++Events; }
  void DataSetScrolled(int) override { ++Events; }
};

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeTable(); }
  // Detaches the source while the table still exists. table_ is declared last, so it is destroyed
  // before link_ and source_.
  void TearDown() override { source_.SetDataSet(nullptr); }

  // Six people, N 1 to 6, with a calculated field the view must compute
  // for the row it reads; a table of its own for each call.
  void MakeTable() {
    // The source lets go of the old table before make_unique's assignment destroys it.
    source_.SetDataSet(nullptr);
    table_ = std::make_unique<TvyrMemTable>();
    TvyrMemTable& t = *table_;
    t.FieldDefs().Add("NAME", ftString, 20);
    t.FieldDefs().Add("N", ftInteger);
    t.CreateTable();
    // TWICE is computed by OnCalcFields as N * 2, for example 10 for cat (N 5).
    auto calc = CreateFieldForType("TWICE", ftInteger, 0);
    calc->SetFieldKind(fkCalculated);
    t.Fields().Add(std::move(calc));
    t.OnCalcFields = [](TDataSet& ds) { ds.FieldByName("TWICE")->SetAsInteger(ds.FieldByName("N")->AsInteger() * 2); };
    t.Open();
    // Append order is not alphabetical, so sorting by NAME gives a different order: amy, bob, cat,
    // dan, eve, fay.
    const char* names[] = {"eve", "bob", "dan", "amy", "cat", "fay"};
    for (int i = 0; i < 6; ++i) {
      t.Append();
      t.FieldByName("NAME")->SetAsString(names[i]);
      t.FieldByName("N")->SetAsInteger(i + 1);
      t.Post();
    }
    // The cursor starts on eve, row 0.
    t.First();
    source_.SetDataSet(&t);
    link_.SetDataSource(&source_);
  }

  TvyrMemTable& T() { return *table_; }
  std::string Name() { return T().FieldByName("NAME")->AsString(); }
  // The names navigation shows (the cursor is left at the end).
  std::vector<std::string> Walked() {
    std::vector<std::string> names;
    for (T().First(); !T().Eof(); T().Next()) names.push_back(Name());
    return names;
  }
  // The names the view lists.
  std::vector<std::string> Viewed() {
    std::vector<std::string> names;
    // Name() inside the callback reads the row's record, not the cursor's.
    for (int row = 0; row < T().ViewCount(); ++row) T().ReadViewRow(row, [&] { names.push_back(Name()); });
    return names;
  }

  TDataSource source_;
  EventCounter link_;
  std::unique_ptr<TvyrMemTable> table_;
};

// Each case builds a fresh table and checks that the view agrees with navigation in both content
// and count. Worked cases: the even-N filter keeps bob (2), amy (4) and fay (6). "N > 4" keeps cat
// and fay. The NAME range b to d keeps bob and cat but not dan. First then Next deletes bob.
TEST_F(ViewTest, RowsAreTheRecordsNavigationShows) {
  const struct {
    const char* What;
    std::function<void(TvyrMemTable&)> Apply;
    std::vector<std::string> Expected;
  } cases[] = {
      {"every record", [](TvyrMemTable&) {}, {"eve", "bob", "dan", "amy", "cat", "fay"}},
      {"a record filter",
       [](TvyrMemTable& t) {
         t.OnFilterRecord = [](TDataSet& ds, bool& accept) { accept = ds.FieldByName("N")->AsInteger() % 2 == 0; };
         t.SetFiltered(true);
       },
       {"bob", "amy", "fay"}},
      {"a filter text",
       [](TvyrMemTable& t) {
         t.SetFilterText("N > 4");
         t.SetFiltered(true);
       },
       {"cat", "fay"}},
      {"another order", [](TvyrMemTable& t) { t.SortByFields("NAME", 0); },
       {"amy", "bob", "cat", "dan", "eve", "fay"}},
      {"another order and a range",
       [](TvyrMemTable& t) {
         t.SortByFields("NAME", 0);
         t.SetRange({Variant("b")}, {Variant("d")});
       },
       {"bob", "cat"}},
      {"a deleted record",
       [](TvyrMemTable& t) {
         t.First();
         t.Next();
         t.Delete();
       },
       {"eve", "dan", "amy", "cat", "fay"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // A fresh table per case, so one case's filter or order does not carry into the next.
    MakeTable();
    c.Apply(T());
    EXPECT_EQ(Walked(), c.Expected);
    EXPECT_EQ(Viewed(), c.Expected);
    EXPECT_EQ(T().ViewCount(), T().RecordCount());
  }
}

TEST_F(ViewTest, ReadingARowMovesNothingAndTellsNoOne) {
  // With bob hidden the rows are eve 0, dan 1, amy 2, cat 3, fay 4.
  T().OnFilterRecord = [](TDataSet& ds, bool& accept) { accept = ds.FieldByName("N")->AsInteger() != 2; };
  T().SetFiltered(true);
  T().Next();
  T().Next();  // on "amy", row 2
  int scrolls = 0;
  T().AfterScroll = [&](TDataSet&) { ++scrolls; };
  link_.Events = 0;
  std::string name;
  int64_t twice = 0;
  T().ReadViewRow(3, [&] {
    name = Name();
    twice = T().FieldByName("TWICE")->AsInteger();
  });
  EXPECT_EQ(name, "cat");
  // TWICE is calculated for the row that was read (cat, N 5), while the cursor's amy still shows
  // 8.
  EXPECT_EQ(twice, 10);
  EXPECT_EQ(Name(), "amy");
  EXPECT_EQ(T().FieldByName("TWICE")->AsInteger(), 8);
  EXPECT_EQ(T().ViewRow(), 2);
  EXPECT_EQ(scrolls, 0);
  EXPECT_EQ(link_.Events, 0);
}

// While a record is edited the other rows read as stored; the edited one
// too, until it is posted.
TEST_F(ViewTest, RowsReadAsStoredWhileARecordIsEdited) {
  // During the edit, row 0 reads "eve" from storage while the cursor's field shows "edith". The
  // view shows "edith" only after Post.
  T().Edit();
  T().FieldByName("NAME")->SetAsString("edith");
  std::vector<std::string> viewed = Viewed();
  EXPECT_EQ(viewed.front(), "eve");
  EXPECT_EQ(Name(), "edith");
  EXPECT_EQ(T().ViewRow(), 0);
  T().Post();
  EXPECT_EQ(Viewed().front(), "edith");
}

TEST_F(ViewTest, TheCursorsRowAndARowsBookmark) {
  T().SortByFields("NAME", 0);
  // Sorted by NAME, row 4 is eve.
  T().GotoBookmark(T().ViewBookmark(4));
  EXPECT_EQ(Name(), "eve");
  EXPECT_EQ(T().ViewRow(), 4);
  T().Append();
  // The appended record is not shown yet, so it has no row.
  EXPECT_EQ(T().ViewRow(), -1);  // a new record is no row yet
  T().Cancel();
  std::string atRow;
  T().ReadViewRow(T().ViewRow(), [&] { atRow = Name(); });
  EXPECT_EQ(atRow, Name());
  // A filter that rejects every record leaves no rows. The cursor then has no row either, and
  // reading row 0 raises an error.
  T().OnFilterRecord = [](TDataSet&, bool& accept) { accept = false; };
  T().SetFiltered(true);
  EXPECT_EQ(T().ViewCount(), 0);
  EXPECT_EQ(T().ViewRow(), -1);
  EXPECT_THROW(T().ReadViewRow(0, [] {}), EDatabaseError);
}

TEST_F(ViewTest, TheVersionChangesWhenWhatShowsMayChangeAndOnlyThen) {
  // The cases change even to alter what the filter at 683 accepts without touching the filter
  // itself.
  bool even = false;
  const struct {
    const char* What;
    bool Changes;
    std::function<void(TvyrMemTable&)> Apply;
    std::function<void(TvyrMemTable&)> Prepare = {};
  } cases[] = {
      {"a move", false, [](TvyrMemTable& t) { t.Next(); }},
      {"a move to a bookmark", false, [](TvyrMemTable& t) { t.GotoBookmark(t.ViewBookmark(3)); }},
      {"controls detached and attached", false,
       [](TvyrMemTable& t) {
         t.DisableControls();
         t.Last();
         t.EnableControls();
       }},
      {"an edit cancelled", false,
       [](TvyrMemTable& t) {
         t.Edit();
         t.FieldByName("N")->SetAsInteger(9);
         t.Cancel();
       }},
      {"a row read", false, [](TvyrMemTable& t) { t.ReadViewRow(1, [] {}); }},
      {"an edit posted that keeps its record shown", false,
       [](TvyrMemTable& t) {
         t.Edit();
         t.FieldByName("NAME")->SetAsString("edith");
         t.Post();
       },
       [&even](TvyrMemTable& t) {
         even = true;
         // Prepare sets even before the filter is switched on, so the cursor lands on the first
         // record the filter keeps.
         t.SetFiltered(true);  // on "bob", N 2
       }},
      {"an edit posted that hides its record", true,
       [](TvyrMemTable& t) {
         t.Edit();
         // N 9 is odd, so the even-only filter now hides the record.
         t.FieldByName("N")->SetAsInteger(9);
         t.Post();
       },
       [&even](TvyrMemTable& t) {
         even = true;
         t.SetFiltered(true);
       }},
      {"an edit posted that moves its record", true,
       [](TvyrMemTable& t) {
         t.Edit();
         // Under the NAME order amy is the cursor's record; renaming it to zed moves it to the
         // last row.
         t.FieldByName("NAME")->SetAsString("zed");
         t.Post();
       },
       [](TvyrMemTable& t) { t.SortByFields("NAME", 0); }},
      {"a record appended", true,
       [](TvyrMemTable& t) {
         t.Append();
         t.FieldByName("N")->SetAsInteger(7);
         t.Post();
       }},
      {"a record deleted", true, [](TvyrMemTable& t) { t.Delete(); }},
      {"a refresh", true, [](TvyrMemTable& t) { t.Refresh(); }},
      {"the filter switched on", true, [](TvyrMemTable& t) { t.SetFiltered(true); }},
      {"the filter switched on again", true,
       [&even](TvyrMemTable& t) {
         t.SetFiltered(true);
         even = true;  // what the filter tests changed
         const uint64_t before = t.ViewVersion();
         // Switching the filter on again when it is already on still changes the version, because
         // even has changed since the first switch.
         t.SetFiltered(true);
         EXPECT_NE(t.ViewVersion(), before);
       }},
      {"a filter text", true, [](TvyrMemTable& t) { t.SetFilterText("N > 2"); }},
      {"another order", true, [](TvyrMemTable& t) { t.SortByFields("NAME", 0); }},
      {"a range", true,
       [](TvyrMemTable& t) {
         t.SortByFields("NAME", 0);
         const uint64_t before = t.ViewVersion();
         t.SetRange({Variant("b")}, {Variant("d")});
         EXPECT_NE(t.ViewVersion(), before);
         t.CancelRange();
       }},
      {"emptied", true, [](TvyrMemTable& t) { t.EmptyTable(); }},
      {"closed and opened", true,
       [](TvyrMemTable& t) {
         t.Close();
         t.Open();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    MakeTable();
    even = false;
    T().OnFilterRecord = [&even](TDataSet& ds, bool& accept) {
      accept = !even || ds.FieldByName("N")->AsInteger() % 2 == 0;
    };
    if (c.Prepare) c.Prepare(T());
    // Both compared versions are taken only after the view has been read once.
    T().ViewCount();
    const uint64_t before = T().ViewVersion();
    c.Apply(T());
    EXPECT_EQ(T().ViewVersion() != before, c.Changes);
    // Whatever the case did, the view still matches navigation.
    EXPECT_EQ(Viewed(), Walked());
  }
}

// A row's blob value handed out as the table holds it, with the expansion
// that gives what a blob stream reads: as it is without compression
// events, compressed (here: reversed) with them, and not at all when the
// decompression is not declared safe on several threads.
TEST(ViewBlobTest, HeldAsStoredWithItsExpansion) {
  TvyrMemTable t;
  t.FieldDefs().Add("N", ftInteger);
  t.FieldDefs().Add("NOTE", ftMemo);
  t.CreateTable();
  t.Open();
  auto add = [&t](int n, const char* note) {
    t.Append();
    t.FieldByName("N")->SetAsInteger(n);
    if (note) t.FieldByName("NOTE")->SetAsString(note);
    t.Post();
  };
  add(1, "plain");
  TField& note = *t.FieldByName("NOTE");
  // Without compression events, a blob value is handed out as stored and needs no expansion.
  ASSERT_TRUE(t.ViewBlobsHandedOut());
  TDataSet::TViewBlob blob = t.ViewBlob(0, note);
  EXPECT_EQ(blob.Held, "plain");
  EXPECT_FALSE(blob.Expand);

  // Reverses all bytes of source into dest. It is used for both directions, so applying it twice
  // gives back the original, and "stressed" is held as "desserts".
  auto reversed = [](TvyrCustomMemTable&, TStream& source, TStream& dest) {
    TMemoryStream copy;
    copy.CopyFrom(source, 0);
    const std::string bytes(copy.Bytes().rbegin(), copy.Bytes().rend());
    dest.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  };
  t.OnCompressBlobStream = reversed;
  t.OnDecompressBlobStream = reversed;
  add(2, "stressed");
  add(3, nullptr);
  // With decompression events but ParallelBlobDecompression off, blob values are not handed out
  // and ViewBlob raises an error.
  EXPECT_FALSE(t.ViewBlobsHandedOut());
  EXPECT_THROW(t.ViewBlob(1, note), EDatabaseError);
  t.ParallelBlobDecompression = true;
  ASSERT_TRUE(t.ViewBlobsHandedOut());
  blob = t.ViewBlob(1, note);
  EXPECT_EQ(blob.Held, "desserts");
  ASSERT_TRUE(blob.Expand);
  // The cursor moves to record 2 ("stressed"), so the field's value can be compared with the
  // expanded value the view held.
  t.Last();
  t.Prior();
  EXPECT_EQ(blob.Expand(blob.Held), note.AsString());
  blob = t.ViewBlob(2, note);
  // Record 3 was posted without a note.
  EXPECT_TRUE(blob.Held.empty()) << "a null value";
  EXPECT_THROW(t.ViewBlob(0, *t.FieldByName("N")), EDatabaseError) << "no blob field";
  // Only rows 0 to 2 exist.
  EXPECT_THROW(t.ViewBlob(3, note), EDatabaseError) << "no such row";
}

}  // namespace
