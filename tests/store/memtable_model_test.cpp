// Drives random sequences of appends, inserts, edits, cancels, deletes,
// filters and moves against a memory table and against a plain reference
// model (a vector of rows and a current position), comparing the visible
// rows, their order and values, counts, record numbers, BOF/EOF and
// bookmarks after every step.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/DataSource.h"
#include "store/vyrMemTable.h"

using namespace orisonary;

namespace {

// A control that checks the link's view of the window on every notice.
class CheckingLink : public TDataLink {
 public:
  // Counted by Check on every notice; the test's last assertion requires it above zero, which
  // shows the link stayed attached and was notified.
  int notices = 0;

 protected:
  void DataSetChanged() override { Check(); }
  void DataSetScrolled(int) override { Check(); }
  void RecordChanged(TField*) override { Check(); }

 private:
  // Counts the notice, then checks that the active record lies in [0, RecordCount()) of the link's
  // own window, but only while that window holds rows.
  void Check() {
    ++notices;
    if (RecordCount() > 0) {
      EXPECT_GE(ActiveRecord(), 0);
      EXPECT_LT(ActiveRecord(), RecordCount());
    }
  }
};

// One reference row; labels come from a running counter, so each label is unique and can stand for
// its row in the filter and bookmark lookups.
struct Row {
  int label;
  std::string text;
};

// bof and eof both start true, as an empty table reports them.
class Model {
 public:
  std::vector<Row> rows;
  int cur = -1;  // index into rows of the current row, -1 when nothing is visible
  bool filtered = false;
  bool bof = true, eof = true;

  // Labels divisible by three are the rows the table's OnFilterRecord rejects, so labels 3, 6 and
  // 9 vanish while filtered.
  static bool Hidden(int label) { return label % 3 == 0; }
  bool Visible(int i) const { return !filtered || !Hidden(rows[static_cast<size_t>(i)].label); }
  int Count() const { return static_cast<int>(rows.size()); }
  std::vector<int> VisibleRows() const {
    std::vector<int> v;
    for (int i = 0; i < Count(); ++i)
      if (Visible(i)) v.push_back(i);
    return v;
  }
  // Scans forward from p, with a negative p clamped to 0, and returns -1 when no visible row lies
  // at or after p.
  int FirstVisibleFrom(int p) const {
    for (int i = std::max(p, 0); i < Count(); ++i)
      if (Visible(i)) return i;
    return -1;
  }
  // Scans backward from p - 1, with p clamped to Count(), so LastVisibleBefore(Count()) is the
  // last visible row.
  int LastVisibleBefore(int p) const {
    for (int i = std::min(p, Count()) - 1; i >= 0; --i)
      if (Visible(i)) return i;
    return -1;
  }
  // Where the table settles after re-reading at position P.
  void SettleAt(int p) {
    // Prefers the first visible row at or after p and falls back to the nearest visible row before
    // it. With labels 1, 3, 4 filtered and p = 1 (label 3 hidden), cur becomes 2; both flags are
    // true only when nothing is visible.
    cur = FirstVisibleFrom(p);
    if (cur < 0) cur = LastVisibleBefore(p);
    bof = eof = cur < 0;
  }
  // Returns -1 once the labelled row has been deleted, which the bookmark step uses to predict
  // BookmarkValid.
  int IndexOfLabel(int label) const {
    for (int i = 0; i < Count(); ++i)
      if (rows[static_cast<size_t>(i)].label == label) return i;
    return -1;
  }
};

using Params = std::tuple<TvyrPerformance, int /*buffer count*/, bool /*versioning*/>;

// Each instance is one combination of storage layout, link window size and versioning.
class MemTableModelTest : public ::testing::TestWithParam<Params> {
 protected:
  void SetUp() override {
    table_.FieldDefs().Add("LABEL", ftInteger);
    table_.FieldDefs().Add("TEXT", ftString, 20);
    table_.SetPerformance(std::get<0>(GetParam()));
    table_.SetEnableVersioning(std::get<2>(GetParam()));
    // Uses the same Hidden rule as the model, so both agree on which rows vanish once Filtered is
    // switched on by the filter step.
    table_.OnFilterRecord = [](TDataSet& ds, bool& accept) {
      accept = !Model::Hidden(static_cast<int>(ds.FieldByName("LABEL")->AsInteger()));
    };
    table_.CreateTable();
    table_.Open();
    // The link is wired to the open table through the source and only then given the window size
    // from the parameters.
    source_.SetDataSet(&table_);
    link_.SetDataSource(&source_);
    link_.SetBufferCount(std::get<1>(GetParam()));
  }

  int CurrentLabel() { return static_cast<int>(table_.FieldByName("LABEL")->AsInteger()); }

  void SetValues(int label, const std::string& text) {
    table_.FieldByName("LABEL")->SetAsInteger(label);
    table_.FieldByName("TEXT")->SetAsString(text);
  }

  void Verify(const std::string& step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(table_.State(), dsBrowse);
    std::vector<int> visible = model_.VisibleRows();
    // Under a filter RecordCount counts only visible rows, unlike RecNo below.
    ASSERT_EQ(table_.RecordCount(), static_cast<int>(visible.size()));
    ASSERT_EQ(table_.HasRecords(), !visible.empty());
    ASSERT_EQ(table_.IsEmpty(), model_.cur < 0);
    EXPECT_EQ(table_.Bof(), model_.bof);
    EXPECT_EQ(table_.Eof(), model_.eof);
    // With no visible row there is no current record to compare, and the walk and bookmark checks
    // are skipped.
    if (model_.cur < 0) return;
    const Row& row = model_.rows[static_cast<size_t>(model_.cur)];
    ASSERT_EQ(CurrentLabel(), row.label);
    EXPECT_EQ(table_.FieldByName("TEXT")->AsString(), row.text);
    // With labels 1, 3, 4 filtered and cur = 2, RecNo is 3 although this is the second visible
    // row.
    EXPECT_EQ(table_.RecNo(), model_.cur + 1);  // counts hidden rows too

    // Full walk, then back by bookmark.
    TBookmark here = table_.GetBookmark();
    ASSERT_TRUE(table_.BookmarkValid(here));
    std::vector<std::pair<int, std::string>> seen;
    // The walk leaves the table at EOF, so the bookmark taken above is what returns it to the
    // model's current row.
    for (table_.First(); !table_.Eof(); table_.Next())
      seen.emplace_back(CurrentLabel(), table_.FieldByName("TEXT")->AsString());
    ASSERT_EQ(seen.size(), visible.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      const Row& r = model_.rows[static_cast<size_t>(visible[i])];
      ASSERT_EQ(seen[i].first, r.label) << "row " << i;
      ASSERT_EQ(seen[i].second, r.text) << "row " << i;
    }
    table_.GotoBookmark(here);
    // After GotoBookmark the table sits on a row with neither flag set, and the model must match
    // that for the next step.
    model_.bof = model_.eof = false;
    ASSERT_EQ(CurrentLabel(), row.label);
  }

  TvyrMemTable table_;
  TDataSource source_;
  CheckingLink link_;
  Model model_;
};

TEST_P(MemTableModelTest, RandomOperationsMatchModel) {
  // Each seed is reproducible; table and model are reset per seed, but the link and its last
  // window size carry over.
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // Brings the table back to empty and unfiltered, matching the freshly built Model.
    table_.EmptyTable();
    table_.SetFiltered(false);
    model_ = Model();
    // Entries are kept after their row is deleted, so stale bookmarks are tested as well.
    std::map<int, TBookmark> bookmarks;  // label -> bookmark taken while it existed
    int nextLabel = 1;
    auto rnd = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    for (int step = 0; step < 250; ++step) {
      // Append, insert, edit and move each take two of the sixteen values and so run twice as
      // often.
      int op = rnd(16);
      std::string name;
      switch (op) {
        case 0: case 1: {  // append and post
          name = "append";
          int label = nextLabel++;
          std::string text = "a" + std::to_string(label);
          table_.Append();
          SetValues(label, text);
          table_.Post();
          model_.rows.push_back({label, text});
          // If the filter hides the new row (label divisible by three), the table settles on the
          // last visible row before it.
          model_.SettleAt(model_.Count() - 1);
          break;
        }
        case 2: case 3: {  // insert before the current row and post
          name = "insert";
          int label = nextLabel++;
          std::string text = "i" + std::to_string(label);
          table_.Insert();
          SetValues(label, text);
          table_.Post();
          // With nothing visible the row goes to the front; otherwise it takes the current row's
          // index and pushes that row down one.
          int at = model_.cur < 0 ? 0 : model_.cur;
          model_.rows.insert(model_.rows.begin() + at, Row{label, text});
          model_.SettleAt(at);
          break;
        }
        case 4: {  // insert or append, then cancel
          bool append = rnd(2) == 0;
          name = append ? "append-cancel" : "insert-cancel";
          append ? table_.Append() : table_.Insert();
          SetValues(nextLabel++, "never");
          table_.Cancel();
          // A cancelled append leaves the table on the last visible row, while a cancelled insert
          // stays where it was; either way only an empty view reports BOF and EOF.
          if (append) {
            model_.cur = model_.LastVisibleBefore(model_.Count());
            model_.bof = model_.eof = model_.cur < 0;
          } else {
            model_.bof = model_.eof = model_.cur < 0;
          }
          break;
        }
        case 5: case 6: {  // edit: post or cancel
          // Nothing to edit: continue skips this step's Verify, though the step still counts
          // toward the 250.
          if (model_.cur < 0) continue;
          bool post = rnd(3) != 0;
          name = post ? "edit-post" : "edit-cancel";
          std::string text = "e" + std::to_string(step);
          table_.Edit();
          table_.FieldByName("TEXT")->SetAsString(text);
          // In one edit out of four TEXT is also cleared, and the model expects an empty string
          // from AsString.
          if (rnd(4) == 0) table_.FieldByName("TEXT")->Clear(), text.clear();
          if (post) {
            table_.Post();
            model_.rows[static_cast<size_t>(model_.cur)].text = text;
          } else {
            table_.Cancel();
          }
          model_.bof = model_.eof = false;
          break;
        }
        case 7: {  // delete
          if (model_.cur < 0) continue;
          name = "delete";
          table_.Delete();
          // After the erase, index at holds the old next row, so settling there picks it, or the
          // previous visible row if none follows.
          int at = model_.cur;
          model_.rows.erase(model_.rows.begin() + at);
          model_.SettleAt(at);
          break;
        }
        case 8: {  // first / last
          bool first = rnd(2) == 0;
          name = first ? "first" : "last";
          if (first) {
            table_.First();
            model_.cur = model_.FirstVisibleFrom(0);
            model_.bof = true;
            model_.eof = model_.cur < 0;
          } else {
            table_.Last();
            model_.cur = model_.LastVisibleBefore(model_.Count());
            model_.eof = true;
            model_.bof = model_.cur < 0;
          }
          break;
        }
        case 9: case 10: {  // move by -3..3
          int distance = rnd(7) - 3;
          name = "moveby " + std::to_string(distance);
          int moved = table_.MoveBy(distance);
          int expectMoved = 0;
          // Moving toward an edge already reached does nothing and returns 0. Otherwise both flags
          // clear and the model steps one visible row at a time; from the last visible row,
          // MoveBy(2) finds no next row, sets eof and expects 0 moved.
          if ((distance > 0 && !model_.eof) || (distance < 0 && !model_.bof)) {
            model_.bof = model_.eof = false;
            while (distance > 0) {
              int n = model_.cur < 0 ? -1 : model_.FirstVisibleFrom(model_.cur + 1);
              if (n < 0) { model_.eof = true; break; }
              model_.cur = n; --distance; ++expectMoved;
            }
            while (distance < 0) {
              int p = model_.cur < 0 ? -1 : model_.LastVisibleBefore(model_.cur);
              if (p < 0) { model_.bof = true; break; }
              model_.cur = p; ++distance; --expectMoved;
            }
          }
          EXPECT_EQ(moved, expectMoved) << name;
          break;
        }
        case 11: {  // filter on or off
          name = "filter";
          // Switching the filter either way puts the table on its first visible row with BOF set,
          // as First does.
          model_.filtered = !model_.filtered;
          table_.SetFiltered(model_.filtered);
          model_.cur = model_.FirstVisibleFrom(0);
          model_.bof = true;
          model_.eof = model_.cur < 0;
          break;
        }
        case 12: {  // bookmarks: remember the current row, or go to a remembered one
          if (!bookmarks.empty() && rnd(2) == 0) {
            auto it = bookmarks.begin();
            std::advance(it, rnd(static_cast<int>(bookmarks.size())));
            // at is -1 when the labelled row was deleted after the bookmark was taken.
            int at = model_.IndexOfLabel(it->first);
            name = "goto " + std::to_string(it->first);
            // With versioning a deleted record stays in the store, so its
            // bookmark stays valid although the record is hidden.
            if (!table_.EnableVersioning()) {
              // Without versioning a bookmark is valid exactly when its row still exists.
              ASSERT_EQ(table_.BookmarkValid(it->second), at >= 0) << name;
            }
            // The table moves only to a row that exists and passes the filter; otherwise table and
            // model are both left as they were.
            if (at >= 0 && model_.Visible(at)) {
              table_.GotoBookmark(it->second);
              model_.cur = at;
              model_.bof = model_.eof = false;
            }
          } else if (model_.cur >= 0) {
            name = "bookmark";
            // A later bookmark on the same label replaces the earlier one.
            bookmarks[model_.rows[static_cast<size_t>(model_.cur)].label] = table_.GetBookmark();
          }
          break;
        }
        case 13: {  // RecNo write, counting hidden rows as RecNo reads do
          if (model_.Count() == 0) continue;
          // target runs from 0 to Count() + 1, so 0 and Count() + 1 test writes just outside the
          // range.
          int target = rnd(model_.Count() + 2);  // includes out-of-range values
          name = "recno " + std::to_string(target);
          table_.SetRecNo(target);
          // The model moves only for an in-range, visible target other than the current row;
          // writing the current row's own number leaves the flags as they were.
          if (target >= 1 && target <= model_.Count() && model_.Visible(target - 1) && target - 1 != model_.cur) {
            model_.cur = target - 1;
            model_.bof = model_.eof = false;
          }
          break;
        }
        case 14: {  // a control asks for another window size
          int count = 1 + rnd(6);
          name = "buffers " + std::to_string(count);
          link_.SetBufferCount(count);
          // A new window size keeps the current row; the flags clear whenever a row exists.
          if (model_.cur >= 0) model_.bof = model_.eof = false;
          break;
        }
        case 15: {  // refresh, or a burst of moves with controls detached
          if (rnd(2) == 0) {
            name = "refresh";
            table_.Refresh();
            if (model_.cur >= 0) model_.bof = model_.eof = false;
          } else {
            name = "detached moves";
            // The table moves without the link seeing it, and after EnableControls it must stand
            // where First would leave it.
            table_.DisableControls();
            table_.Last();
            table_.First();
            table_.EnableControls();
            model_.cur = model_.FirstVisibleFrom(0);
            model_.bof = true;
            model_.eof = model_.cur < 0;
          }
          break;
        }
      }
      ASSERT_NO_FATAL_FAILURE(Verify(std::to_string(step) + " " + name));
    }
  }
  EXPECT_GT(link_.notices, 0);
}

// Three layouts, two window sizes and versioning on or off make twelve instances.
INSTANTIATE_TEST_SUITE_P(
    LayoutsWindowsVersioning, MemTableModelTest,
    ::testing::Combine(::testing::Values(mtpfFast, mtpfBalanced, mtpfSmall), ::testing::Values(1, 4),
                       ::testing::Bool()));

}  // namespace
