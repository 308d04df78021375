// The text search: the data-set finder's field tests and record scan on a
// table of every kind of field, the text search inside a memo, and the
// search dialog's presses over a journal of two users: where a match is
// found, how Find Again goes on from the last hit, the not-found texts and
// the offer to start again from the first item.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <mutex>
#include <set>
#include <thread>
#include <typeinfo>

#include "app/data/DataSetFinder.h"
#include "app/forms/FindDlg.h"
#include "controls/SpellCheck.h"
#include "dialog_test_support.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "store/vyrCompress.h"
#include "store/vyrMemTable.h"
#include "support/scripted_boxes.h"

namespace orisonary {
namespace {

using testsupport::TScriptedBoxes;
using Texts = std::vector<std::string>;

std::string Rtf(const std::string& body) {
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\pard\\f0\\fs20 " + body + "\\par}";
}

// ---- the finder on its own ----

class FinderTest : public ::testing::Test {
 protected:
  enum { kStr, kInt, kSmall, kBool, kFloat, kDate, kMemo, kAuto };

  FinderTest() {
    qttest::EnsureQtApplication();
    const std::pair<const char*, TFieldType> fields[] = {
        {"STR", ftString}, {"INT", ftInteger}, {"SMALL", ftSmallint}, {"BOOL", ftBoolean},
        {"FLT", ftFloat},  {"DAT", ftDate},    {"MEMO", ftMemo},      {"AUTO", ftAutoInc}};
    for (const auto& [name, type] : fields) t_.FieldDefs().Add(name, type, type == ftString ? 30 : 0, false);
    t_.CreateTable();
    t_.Open();
  }
  ~FinderTest() override { t_.Close(); }

  void Add(const std::string& str, const std::string& memo = "") {
    t_.Append();
    t_.FieldByName("STR")->SetAsString(str);
    if (!memo.empty()) t_.FieldByName("MEMO")->SetAsString(memo);
    t_.Post();
  }

  TvyrMemTable t_;
};

TEST_F(FinderTest, FieldTestsByType) {
  t_.Append();
  t_.FieldByName("STR")->SetAsString("Hello Caf\xE9 world");
  t_.FieldByName("INT")->SetAsInteger(1234);
  t_.FieldByName("SMALL")->SetAsInteger(1234);
  t_.FieldByName("BOOL")->SetAsBoolean(true);
  t_.FieldByName("FLT")->SetAsFloat(2.5);
  t_.FieldByName("DAT")->SetAsDateTime(EncodeDate(2024, 2, 29));
  t_.FieldByName("MEMO")->SetAsString(Rtf("Lord, heal \\b her\\b0 .\\par Amen"));
  t_.Post();
  const std::string date = t_.FieldByName("DAT")->AsString();
  struct Case {
    int Field;
    std::string UpperText;
    bool Found;
  };
  const Case cases[] = {
      {kStr, "WORLD", true},
      {kStr, "CAF\xE9", true},   // only a to z are folded: the é stays
      {kStr, "CAF\xC9", false},  // and É is no upper-case é to the scan
      {kStr, "", false},         // an empty text occurs nowhere
      {kInt, "23", true},
      {kSmall, "23", false},  // small integers are never searched
      {kBool, "TRUE", true},
      {kBool, "TRU", false},  // a Boolean matches only as a whole
      {kFloat, "2.5", true},
      {kDate, date.substr(0, 4), true},
      {kMemo, "HEAL HER", true},  // the text as the editor shows it
      {kMemo, "AMEN", true},
      {kMemo, "ARIAL", false},  // the font table is markup, not text
      {kMemo, "FONTTBL", false},
      {kAuto, "1", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FieldContains(t_.Fields()[c.Field], c.UpperText), c.Found) << c.Field << " " << c.UpperText;
  // A null Boolean never matches.
  t_.Edit();
  t_.FieldByName("BOOL")->Clear();
  t_.Post();
  EXPECT_FALSE(FieldContains(t_.Fields()[kBool], "FALSE"));
  EXPECT_FALSE(FieldContains(t_.Fields()[kBool], ""));
}

// The scan passes over memos whose stored bytes cannot show the text; the
// shown text still decides: a word split by markup, or with letters written
// as escapes, is found; plain-text memos are searched as they are.
TEST_F(FinderTest, MemoSearchSeesWordsSplitByMarkupOrWrittenAsEscapes) {
  struct Case {
    std::string Memo;
    std::string UpperText;
    bool Found;
  };
  const Case cases[] = {
      {Rtf("Ze{\\b phy}ri\\i ne\\i0 ."), "ZEPHYRINE", true},
      {Rtf("\\'41men and caf\\'e9"), "AMEN", true},
      {Rtf("\\u66?ravo"), "BRAVO", true},
      {Rtf("Zephyr in evening"), "ZEPHYRINE", false},  // its letters in order, but not together
      {Rtf("Lord bless"), "ZEPHYRINE", false},
      {Rtf("Lord bless"), "BLESS", true},
      {Rtf("\\ul underlined\\ulnone"), "UNDERLINED", true},
      {"plain text, zephyrine\r\nsecond line", "ZEPHYRINE", true},
      {"plain text", "ZEPHYRINE", false},
      {Rtf("ten 10 and 2024"), "2024", true},
      {Rtf("two words"), "TWO WORDS", true},
  };
  for (const Case& c : cases) {
    Add("x", c.Memo);
    EXPECT_EQ(FieldContains(t_.FieldByName("MEMO"), c.UpperText), c.Found) << c.Memo << " / " << c.UpperText;
  }
}

TEST_F(FinderTest, MemoTextEndsAtItsFirstZeroByte) {
  Add("x", std::string("before\0after", 12));
  EXPECT_EQ(MemoDisplayText(t_.FieldByName("MEMO")), "before");
  EXPECT_EQ(ReadBlobAsText(t_.FieldByName("MEMO")).size(), 12u);
  EXPECT_FALSE(FieldContains(t_.FieldByName("MEMO"), "AFTER"));
}

TEST_F(FinderTest, ScanStartsAtTheCurrentRecordOrTheFirstAndReturnsWhenNothingIsFound) {
  for (const char* s : {"alpha", "beta", "gamma", "beta two"}) Add(s);
  auto at = [&] { return t_.FieldByName("STR")->AsString(); };
  struct Case {
    int StartRecNo;
    bool Backward, FromFirst;
    std::string Text;
    bool Found;
    std::string EndsOn;
  };
  const Case cases[] = {
      {2, false, false, "Beta", true, "beta"},   // the current record is tested first
      {3, false, false, "beta", true, "beta two"},  // forward from the current one
      {4, false, false, "alpha", false, "beta two"},  // not after it: back where it was
      {4, false, true, "alpha", true, "alpha"},     // from the first
      {3, true, false, "BETA", true, "beta"},       // backward
      {3, true, false, "alpha", true, "alpha"},     // the first record is tested too
      {2, true, false, "gamma", false, "beta"},
      {2, false, false, "delta", false, "beta"},
  };
  for (const Case& c : cases) {
    t_.SetRecNo(c.StartRecNo);
    EXPECT_EQ(FindInDataSet(t_, {kInt, kStr}, c.Backward, c.FromFirst, c.Text), c.Found) << c.Text;
    EXPECT_EQ(at(), c.EndsOn) << c.Text;
    EXPECT_FALSE(t_.ControlsDisabled());
  }
  t_.SetRecNo(3);
  EXPECT_FALSE(FindInDataSet(t_, {}, false, true, "alpha")) << "no fields: nothing found";
  EXPECT_EQ(at(), "gamma");
  EXPECT_THROW(FindInDataSet(t_, {99}, false, true, "alpha"), ERangeError);
  EXPECT_EQ(at(), "gamma") << "an error on the way puts the table back";
  EXPECT_FALSE(t_.ControlsDisabled());
}

TEST_F(FinderTest, EmptyTableFindsNothing) {
  EXPECT_FALSE(FindInDataSet(t_, {kStr}, false, false, "a"));
  EXPECT_FALSE(FindInDataSet(t_, {kStr}, true, true, "a"));
}

// A table that holds its memos LZH-compressed, as the journal does, scanned
// through its view (memos expanded on several threads) and record by
// record (the decompression not declared safe on several threads): both
// end on the same record, or fail alike, over rows that span the view
// scan's growing chunks.
class ViewScanTest : public ::testing::Test {
 protected:
  enum { kStr, kInt, kNote, kMore };
  static constexpr int kRows = 700;

  ViewScanTest() {
    qttest::EnsureQtApplication();
    t_.FieldDefs().Add("STR", ftString, 20, false);
    t_.FieldDefs().Add("INT", ftInteger, 0, false);
    t_.FieldDefs().Add("NOTE", ftMemo, 0, false);
    t_.FieldDefs().Add("MORE", ftMemo, 0, false);
    t_.CreateTable();
    // "broken" is stored as a value too short to hold its header.
    t_.OnCompressBlobStream = [](TvyrCustomMemTable&, TStream& source, TStream& dest) {
      TMemoryStream copy;
      copy.CopyFrom(source, 0);
      if (copy.Bytes() == "broken") return dest.WriteBuffer("xx", 2);
      copy.SetPosition(0);
      LzhCompressBlob(copy, dest);
    };
    t_.OnDecompressBlobStream = [this](TvyrCustomMemTable&, TStream& source, TStream& dest) {
      {
        std::lock_guard lock(mutex_);
        threads_.insert(std::this_thread::get_id());
      }
      LzhDecompressBlob(source, dest);
    };
    t_.Open();
    for (int i = 0; i < kRows; ++i) {
      t_.Append();
      t_.FieldByName("STR")->SetAsString("row " + std::to_string(i));
      t_.FieldByName("INT")->SetAsInteger(i);
      t_.FieldByName("NOTE")->SetAsString(Rtf("note of row " + std::to_string(i) + Word(i, kNote)));
      if (i % 3 == 0) t_.FieldByName("MORE")->SetAsString(i == 351 ? "broken" : Rtf("more" + Word(i, kMore)));
      t_.Post();
    }
  }
  ~ViewScanTest() override { t_.Close(); }

  // The words a few rows hold: the first and the last, rows beside the
  // chunk ends (64, 192, 448), a word split by markup, one in the second
  // memo only.
  static std::string Word(int row, int field) {
    if (field == kNote && (row == 0 || row == kRows - 1)) return " Alpha";
    if (field == kNote && (row == 63 || row == 64 || row == 448)) return " edge";
    if (field == kNote && row == 300) return " Ze{\\b phy}rine";
    if (field == kNote && row == 400) return " caf\\'e9";  // an escape: its markup must be read
    if (field == kMore && row == 600) return " hidden \\i treasure\\i0";
    return "";
  }

  struct TOutcome {
    bool Found = false;
    std::string EndsOn, Error;
    bool operator==(const TOutcome&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const TOutcome& o) {
      return os << (o.Found ? "found, " : "not found, ") << "on " << o.EndsOn << (o.Error.empty() ? "" : ", ") << o.Error;
    }
  };

  TOutcome Scan(bool byView, int startRow, bool fromFirst, const std::vector<int>& fields, const std::string& text) {
    t_.ParallelBlobDecompression = byView;
    t_.SetRecNo(startRow + 1);
    TOutcome outcome;
    try {
      outcome.Found = FindInDataSet(t_, fields, false, fromFirst, text);
    } catch (const std::exception& e) {
      outcome.Error = std::string(typeid(e).name()) + ": " + e.what();
    }
    outcome.EndsOn = t_.FieldByName("STR")->AsString();
    EXPECT_FALSE(t_.ControlsDisabled());
    return outcome;
  }

  struct TCase {
    int StartRow;
    bool FromFirst;
    std::vector<int> Fields;
    std::string Text;
    std::string EndsOn;  // "" when nothing is found
  };

  void ExpectAgreement(const std::vector<TCase>& cases) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Text + " from row " + std::to_string(c.StartRow));
      const TOutcome plain = Scan(false, c.StartRow, c.FromFirst, c.Fields, c.Text);
      const TOutcome byView = Scan(true, c.StartRow, c.FromFirst, c.Fields, c.Text);
      EXPECT_EQ(byView, plain);
      EXPECT_EQ(plain.Found ? plain.EndsOn : "", c.EndsOn) << plain.Error;
    }
  }

  TvyrMemTable t_;
  std::mutex mutex_;
  std::set<std::thread::id> threads_;
};

TEST_F(ViewScanTest, TheViewScanEndsWhereTheRecordScanEnds) {
  const std::vector<int> notes{kNote}, all{kStr, kInt, kNote};
  ExpectAgreement({
      {0, false, notes, "alpha", "row 0"},      // the first row, across case
      {1, false, notes, "ALPHA", "row 699"},    // the last row
      {5, false, notes, "edge", "row 63"},      // beside a chunk's end
      {64, false, notes, "edge", "row 64"},     // the row the scan starts on
      {65, false, notes, "edge", "row 448"},
      {10, true, notes, "zephyrine", "row 300"},  // split by markup
      {10, false, notes, "fonttbl", ""},        // markup is no text
      {10, false, notes, "nowhere", ""},
      {10, false, notes, "", ""},               // an empty text is nowhere
      {10, false, notes, "caf\xE9", "row 400"},
      {10, false, all, "row 5", "row 50"},      // a string field
      {510, false, {kInt, kNote}, "69", "row 569"},  // an integer field
      {10, false, {kMore}, "treasure", ""},     // row 351's value fails first
      {352, false, {kMore}, "treasure", "row 600"},
      {10, false, {kNote, kMore}, "treasure", ""},
      {10, false, {kNote, kMore}, "note of row 12", "row 12"},  // before the failing row
  });
  if (std::thread::hardware_concurrency() > 1) {
    EXPECT_GT(threads_.size(), 1u) << "the memos were expanded on workers";
  }
}

TEST_F(ViewScanTest, AgreesAfterTheTableChanges) {
  const std::vector<int> notes{kNote};
  // A filter hides the even rows; a memo edited, a record deleted and
  // another appended change what the next search sees.
  t_.OnFilterRecord = [](TDataSet& ds, bool& accept) { accept = ds.FieldByName("INT")->AsInteger() % 2 == 1; };
  t_.SetFiltered(true);
  ExpectAgreement({{0, true, notes, "alpha", "row 699"}, {0, true, notes, "edge", "row 63"}});
  ASSERT_TRUE(t_.Locate("STR", Variant(std::string("row 101")), 0));
  t_.Edit();
  t_.FieldByName("NOTE")->SetAsString(Rtf("now alpha too"));
  t_.Post();
  ASSERT_TRUE(t_.Locate("STR", Variant(std::string("row 63")), 0));
  t_.Delete();
  t_.Append();
  t_.FieldByName("STR")->SetAsString("appended");
  t_.FieldByName("INT")->SetAsInteger(1001);
  t_.FieldByName("NOTE")->SetAsString(Rtf("Edge at the end"));
  t_.Post();
  ExpectAgreement({{0, true, notes, "alpha", "row 101"},
                   {0, true, notes, "edge", "appended"},
                   {60, false, notes, "nothing", ""}});
}

// The scan tells its progress every 256 rows, and the events that run
// then may change the table. From the first row the third chunk ends at
// row 448, where the fourth starts; a record deleted meanwhile before that
// row, or the very record the scan tested last, must not make the scan
// pass over the record that was to come next.
TEST_F(ViewScanTest, KeepsItsPlaceWhenTheTableChangesDuringItsProgress) {
  t_.ParallelBlobDecompression = true;
  struct TCase {
    std::string Text;     // an integer field's text: one record holds it
    std::string Deleted;  // at the progress's first call
  };
  // The second case runs on the table the first left: record "row 449"
  // stands at row 448 then, and "row 448", tested last, is deleted.
  for (const TCase& c : {TCase{"448", "row 10"}, TCase{"449", "row 448"}}) {
    SCOPED_TRACE(c.Text + ", " + c.Deleted + " deleted");
    int calls = 0;
    const TScanProgress progress = [&](int) {
      if (calls++ == 0) {
        EXPECT_TRUE(t_.Locate("STR", Variant(c.Deleted), 0));
        t_.Delete();
      }
      return true;
    };
    EXPECT_TRUE(FindInDataSet(t_, {kInt}, false, true, c.Text, progress));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(t_.FieldByName("STR")->AsString(), "row " + c.Text);
  }
}

TEST(FindInTextTest, CaseWholeWordsAndStart) {
  struct Case {
    const char* Text;
    const char* What;
    int Start;
    bool WholeWord;
    int Pos;
  };
  const Case cases[] = {
      {"Pray within", "in", 0, false, 9},  {"Pray within", "in", 0, true, -1},
      {"in within in", "in", 1, true, 10}, {"Rain came IN April", "in", 0, true, 10},
      {"Rain came", "RAIN", 0, false, 0},  {"Rain came", "rain", 1, false, -1},
      {"abc", "", 0, false, -1},           {"abc", "c", 5, false, -1},
      {"snake_in", "in", 0, true, -1},     {"in.", "in", 0, true, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindInText(c.Text, c.What, c.Start, c.WholeWord), c.Pos) << c.Text << " / " << c.What;
  EXPECT_EQ(FindInText(QString::fromUtf8("\u00c9T\u00c9 \u00e9t\u00e9"), QString::fromUtf8("\u00e9t\u00e9"), 1, false),
            4)
      << "the editor folds letters beyond a to z";
}

// ---- the search dialog ----

// Where a press ended: the item the journal is on, the field and position.
struct THit {
  std::string Item, Field;
  int Pos;
  bool operator==(const THit&) const = default;
};

std::ostream& operator<<(std::ostream& os, const THit& h) { return os << h.Item << " " << h.Field << " " << h.Pos; }

class TGridHooks : public TFindHooks {
 public:
  int JournalGridRow() override { return Row; }
  void UncheckFilterMenus() override { ++MenusUnchecked; }
  int Row = 2;
  int MenusUnchecked = 0;
};

struct TJournalItem {
  const char* Id;
  const char* User;
  std::string Request, Answer, Verses, Thoughts;
  int Category = 1;
};

class SearchDialogTest : public apptest::DialogTest {
 protected:
  SearchDialogTest() : dlg_(Module(), hooks_) {
    const TJournalItem items[] = {
        {"A", "ann", Rtf("Pray for peace within"), "", "", ""},
        {"B", "ann", Rtf("Thanks for the \\b rain\\b0"), Rtf("Rain came in April"), "", ""},
        {"C", "bob", Rtf("rain rain rain"), "", "", ""},
        {"D", "ann", "plain request", "", "", Rtf("more rain please"), 2},
    };
    for (const TJournalItem& item : items) {
      Prayers().Append();
      Prayers().FieldByName("REQUST_TXT")->SetAsString(item.Id);
      Prayers().FieldByName("USER_NAME")->SetAsString(item.User);
      Prayers().FieldByName("ARCHIVE")->SetAsBoolean(false);
      Prayers().FieldByName("LORDS_ORD")->SetAsInteger(item.Category);
      const std::pair<const char*, const std::string&> memos[] = {
          {"REQUEST", item.Request}, {"GODSHOWED", item.Answer}, {"VERSES", item.Verses}, {"THOUGHTS", item.Thoughts}};
      for (const auto& [field, value] : memos)
        if (!value.empty()) Prayers().FieldByName(field)->SetAsString(value);
      Prayers().Post();
    }
    Prayers().First();
  }

  std::string Current() { return Prayers().FieldByName("REQUST_TXT")->AsString(); }

  // What the main window does before a search: the item, the active
  // editor's field and the end of its selection.
  void StartAt(const char* id, const std::string& field = "REQUEST", int pos = 0) {
    ASSERT_TRUE(Prayers().Locate("REQUST_TXT", Variant(std::string(id)), 0));
    dlg_.FindRecNo = Prayers().RecNo();
    dlg_.FindField = field;
    dlg_.FindStartPos = pos;
  }

  // Find Again after a hit: the main window selected it.
  void FindAgainAfterHit() {
    dlg_.FindRecNo = Prayers().RecNo();
    dlg_.FindField = dlg_.FoundField;
    dlg_.FindStartPos = dlg_.FoundPos + dlg_.FoundLength;
    dlg_.FindAgain();
  }

  THit Hit() { return {dlg_.FindFound ? Current() : "-", dlg_.FoundField, dlg_.FoundPos}; }

  void Search(const QString& text, int scope = TFindDlg::kAllPrayers) {
    dlg_.Editfindtext()->setText(text);
    dlg_.RadioGroup1()->button(scope)->setChecked(true);
    dlg_.FindBtnClick();
  }

  void CheckAllFields() {
    for (QCheckBox* box : {dlg_.CheckBoxPrayer(), dlg_.CheckBoxAnswer(), dlg_.CheckBoxVerse(), dlg_.CheckBoxThoughts()})
      box->setChecked(true);
  }

  TGridHooks hooks_;
  TScriptedBoxes boxes_;
  testsupport::ScopedMessageBoxes installed_boxes_{boxes_};
  TFindDlg dlg_;
};


TEST_F(SearchDialogTest, FindsAcrossTheUsersItemsAndGoesOnFromTheLastHit) {
  CheckAllFields();
  StartAt("A");
  Search("RAIN");
  EXPECT_EQ(Hit(), (THit{"B", "REQUEST", 15}));
  EXPECT_EQ(dlg_.FoundLength, 4);
  FindAgainAfterHit();
  EXPECT_EQ(Hit(), (THit{"B", "GODSHOWED", 0}));
  FindAgainAfterHit();  // bob's item C is skipped
  EXPECT_EQ(Hit(), (THit{"D", "THOUGHTS", 5}));
  boxes_.Answers = {mrNo};
  FindAgainAfterHit();
  EXPECT_FALSE(dlg_.FindFound);
  EXPECT_EQ(boxes_.Texts(), Texts{"Search failed through last request. Do you want to search from the start?"});
  EXPECT_EQ(boxes_.Shown[0].Type, mtConfirmation);
  EXPECT_EQ(Current(), "D") << "the journal stays on its item";
  EXPECT_TRUE(boxes_.Answers.empty());
}

TEST_F(SearchDialogTest, OnlyCheckedFieldsAreSearched) {
  StartAt("A");
  Search("rain");  // "Prayer Item" alone is checked at first
  EXPECT_EQ(Hit(), (THit{"B", "REQUEST", 15}));
  dlg_.CheckBoxPrayer()->setChecked(false);
  dlg_.CheckBoxThoughts()->setChecked(true);
  StartAt("A");
  Search("rain");
  EXPECT_EQ(Hit(), (THit{"D", "THOUGHTS", 5}));
}

TEST_F(SearchDialogTest, SearchFromTheStartAfterTheLastItem) {
  StartAt("D");
  boxes_.Answers = {mrYes};
  Search("peace");
  EXPECT_EQ(boxes_.Texts(), Texts{"Search failed through last request. Do you want to search from the start?"});
  EXPECT_EQ(Hit(), (THit{"A", "REQUEST", 9}));
  EXPECT_EQ(dlg_.FindRecNo, 1);
  // Nothing anywhere: the question, then the not-found message.
  boxes_.Shown.clear();
  boxes_.Answers = {mrYes};
  StartAt("D");
  Search("xyz");
  EXPECT_EQ(boxes_.Texts(), (Texts{"Search failed through last request. Do you want to search from the start?",
                                   "xyz not found"}));
  EXPECT_EQ(boxes_.Shown[1].Type, mtInformation);
  EXPECT_EQ(boxes_.Shown[1].Buttons, unsigned{mbOK});
  EXPECT_FALSE(dlg_.FindFound);
  EXPECT_EQ(Current(), "D");
}

TEST_F(SearchDialogTest, NotFoundMessageWithoutTheQuestionOnTheFirstRow) {
  hooks_.Row = 1;
  StartAt("B");
  Search("xyz");
  EXPECT_EQ(boxes_.Texts(), Texts{"xyz not found"});
  EXPECT_EQ(Current(), "B");
  // An empty text with no field box checked: Find stays enabled and the
  // message is " not found" alone.
  for (QCheckBox* box : {dlg_.CheckBoxPrayer()}) box->setChecked(false);
  boxes_.Shown.clear();
  Search("");
  EXPECT_TRUE(dlg_.FindBtn()->isEnabled());
  EXPECT_EQ(boxes_.Texts(), Texts{" not found"});
}

TEST_F(SearchDialogTest, CurrentPrayerScope) {
  CheckAllFields();
  // From "My Thoughts" with no later match: the message at once.
  StartAt("B", "THOUGHTS", 0);
  Search("rain", TFindDlg::kCurrentPrayer);
  EXPECT_EQ(boxes_.Texts(), Texts{"rain not found"});
  EXPECT_EQ(Current(), "B");
  // From "Prayer Item" a later field of the same item is searched from its start.
  boxes_.Shown.clear();
  StartAt("B", "REQUEST", 16);
  Search("rain", TFindDlg::kCurrentPrayer);
  EXPECT_EQ(Hit(), (THit{"B", "GODSHOWED", 0}));
  // With nothing more in the item, the record scan follows.
  StartAt("B", "VERSES", 0);
  Search("rain", TFindDlg::kCurrentPrayer);
  EXPECT_EQ(Hit(), (THit{"D", "THOUGHTS", 5}));
  EXPECT_TRUE(boxes_.Shown.empty());
}

TEST_F(SearchDialogTest, WholeWordOnlyPassesOverPartsOfWords) {
  dlg_.CheckBoxAnswer()->setChecked(true);
  dlg_.CheckBox1()->setChecked(true);
  dlg_.CheckBoxFromTop()->setChecked(true);
  StartAt("D");
  Search("in");  // "within" in A and "rain" in B are no whole words
  EXPECT_EQ(Hit(), (THit{"B", "GODSHOWED", 10}));
  dlg_.CheckBox1()->setChecked(false);
  Search("in");
  EXPECT_EQ(Hit(), (THit{"A", "REQUEST", 19}));
}

TEST_F(SearchDialogTest, MarkupIsNotText) {
  hooks_.Row = 1;
  StartAt("A");
  Search("fonttbl");
  EXPECT_EQ(boxes_.Texts(), Texts{"fonttbl not found"});
  EXPECT_EQ(Current(), "A");
}

TEST_F(SearchDialogTest, StartFromFirstRequestBeginsAtTheFirstItem) {
  dlg_.CheckBoxFromTop()->setChecked(true);
  StartAt("D", "THOUGHTS", 7);
  Search("rain");
  EXPECT_EQ(Hit(), (THit{"B", "REQUEST", 15}));
  EXPECT_EQ(dlg_.FindField, "REQUEST");
  EXPECT_EQ(dlg_.FindStartPos, 0);
  // Find Again unchecks it and goes on from the hit.
  boxes_.Answers = {mrNo};
  FindAgainAfterHit();
  EXPECT_FALSE(dlg_.CheckBoxFromTop()->isChecked());
  EXPECT_FALSE(dlg_.FindFound) << "no later match in a checked field";
  EXPECT_EQ(Current(), "B");
}

TEST_F(SearchDialogTest, FiltersOffScopeTurnsTheCategoryAndDueFiltersOff) {
  Module().CategoryFilter = "True";
  Module().CurrentCategory = 1;
  Prayers().SetFiltered(false);
  Prayers().SetFiltered(true);
  dlg_.CheckBoxThoughts()->setChecked(true);
  StartAt("A");
  Search("please", TFindDlg::kAllPrayers);
  EXPECT_FALSE(dlg_.FindFound) << "D is of another category";
  EXPECT_EQ(hooks_.MenusUnchecked, 0);
  boxes_.Answers = {mrNo};
  StartAt("A");
  Search("please", TFindDlg::kAllPrayersFiltersOff);
  EXPECT_EQ(Hit(), (THit{"D", "THOUGHTS", 10}));
  EXPECT_EQ(hooks_.MenusUnchecked, 1);
  EXPECT_EQ(Module().CategoryFilter, "False");
  EXPECT_EQ(Module().FrequencyFilter, "False");
}

TEST_F(SearchDialogTest, FindButtonStateAndButtons) {
  EXPECT_FALSE(dlg_.FindBtn()->isEnabled());
  EXPECT_EQ(dlg_.RadioGroup1()->checkedId(), TFindDlg::kAllPrayers);
  dlg_.Editfindtext()->setText("x");
  EXPECT_TRUE(dlg_.FindBtn()->isEnabled());
  dlg_.Editfindtext()->setText("");
  EXPECT_FALSE(dlg_.FindBtn()->isEnabled());
  dlg_.CheckBoxPrayer()->setChecked(false);
  EXPECT_FALSE(dlg_.FindBtn()->isEnabled()) << "a box click does not change it";
  dlg_.EditfindtextChange();
  EXPECT_TRUE(dlg_.FindBtn()->isEnabled()) << "empty text and no field box";

  // Find runs the press and closes with OK; Cancel closes without a search.
  dlg_.CheckBoxPrayer()->setChecked(true);
  StartAt("A");
  dlg_.show();
  dlg_.Editfindtext()->setText("rain");
  dlg_.FindBtn()->click();
  EXPECT_EQ(dlg_.result(), QDialog::Accepted);
  EXPECT_TRUE(dlg_.FindFound);
  dlg_.show();
  EXPECT_FALSE(dlg_.FindFound) << "cleared when shown";
  dlg_.CancelBtn()->click();
  EXPECT_EQ(dlg_.result(), QDialog::Rejected);
  EXPECT_FALSE(dlg_.FindFound);
  EXPECT_FALSE(dlg_.isVisible());

  apptest::TRecordingHelp help;
  QTest::keyClick(&dlg_, Qt::Key_F1);
  EXPECT_EQ(help.Topics(), std::vector<int>{201});
}

}  // namespace
}  // namespace orisonary
