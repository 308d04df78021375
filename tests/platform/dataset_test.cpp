// The data-set framework driven through a small engine of its own (rows in a
// vector, an integer and a string column): navigation and its BOF/EOF flags,
// the buffer window, editing states and their errors, events, validation,
// field conversions, and what data links are told.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ComponentStream.h"
#include "platform/DataSource.h"
#include "platform/ExceptionHandler.h"
#include "support/stored_form.h"

using namespace orisonary;

namespace {

// One stored row. key serves as the bookmark, and hasN and hasS mark whether each value is
// present; an absent value reads as null.
struct Row {
  int key;
  bool hasN;
  int32_t n;
  bool hasS;
  std::string s;
};

// Buffer: key of the row (the bookmark), bookmark flag, and the two values.
struct Buf {
  int32_t key;
  uint8_t flag;
  bool hasN;
  int32_t n;
  bool hasS;
  // GetRecord copies at most 10 characters into a zeroed array, which leaves s[10] at zero.
  char s[11];
};

// cursor_ indexes rows. The value -1 means before the first row, rows.size() means past the last,
// and anything in between is a real row.
class VectorDataSet : public TDataSet {
 public:
  std::vector<Row> rows;

  // The bookmark is the row's 4-byte key, which GetBookmarkData copies out of the buffer.
  VectorDataSet() { SetBookmarkSize(4); }
  // Closing here calls InternalClose while the overrides of this class are still in effect.
  ~VectorDataSet() override { Close(); }

  // Field number 1 is N and any other number is S. A null buffer only asks whether the value is
  // present.
  bool GetFieldData(const TField* field, void* buffer) override {
    Buf* b = ActiveBuf();
    // ActiveBuf is null while browsing an empty set, so every field reads as null.
    if (!b) return false;
    if (field->FieldNo() == 1) {
      if (b->hasN && buffer) std::memcpy(buffer, &b->n, 4);
      return b->hasN;
    }
    if (b->hasS && buffer) std::memcpy(buffer, b->s, 11);
    return b->hasS;
  }

  void SetFieldData(TField* field, const void* buffer) override {
    if (State() != dsEdit && State() != dsInsert) DatabaseError(dbtext::NotEditing);
    // Validation runs before anything is stored, so a handler that throws leaves the old value in
    // place.
    field->Validate(buffer);
    Buf* b = ActiveBuf();
    if (field->FieldNo() == 1) {
      b->hasN = buffer != nullptr;
      if (buffer) std::memcpy(&b->n, buffer, 4);
    } else {
      b->hasS = buffer != nullptr;
      if (buffer) std::memcpy(b->s, buffer, 11);
    }
    DataEvent(deFieldChange, field);
  }

  int GetRecordCount() override { return static_cast<int>(rows.size()); }
  int Cursor() const { return cursor_; }

 protected:
  TRecordBuffer AllocRecordBuffer() override { return reinterpret_cast<TRecordBuffer>(new Buf{}); }
  void FreeRecordBuffer(TRecordBuffer& buffer) override {
    delete reinterpret_cast<Buf*>(buffer);
    buffer = nullptr;
  }
  // The cursor moves first. With 3 rows and cursor_ 2, gmNext sets cursor_ to 3 and returns grEOF,
  // and gmPrior at 0 sets -1 and returns grBOF. Otherwise the row is copied into the buffer and
  // marked bfCurrent.
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool) override {
    int count = static_cast<int>(rows.size());
    switch (mode) {
      case gmNext:
        if (cursor_ >= count - 1) { cursor_ = count; return grEOF; }
        ++cursor_;
        break;
      case gmPrior:
        if (cursor_ <= 0) { cursor_ = -1; return grBOF; }
        --cursor_;
        break;
      case gmCurrent:
        if (cursor_ < 0 || cursor_ >= count) return grError;
        break;
    }
    const Row& r = rows[static_cast<size_t>(cursor_)];
    Buf* b = reinterpret_cast<Buf*>(buffer);
    *b = Buf{r.key, bfCurrent, r.hasN, r.n, r.hasS, {}};
    std::strncpy(b->s, r.s.c_str(), 10);
    return grOK;
  }
  void InternalInitRecord(TRecordBuffer buffer) override { *reinterpret_cast<Buf*>(buffer) = Buf{}; }
  void GetBookmarkData(TRecordBuffer buffer, TBookmark& data) override {
    data.resize(4);
    std::memcpy(data.data(), &reinterpret_cast<Buf*>(buffer)->key, 4);
  }
  void SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) override {
    std::memcpy(&reinterpret_cast<Buf*>(buffer)->key, data.data(), 4);
  }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override {
    return static_cast<TBookmarkFlag>(reinterpret_cast<Buf*>(buffer)->flag);
  }
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override { reinterpret_cast<Buf*>(buffer)->flag = flag; }
  void InternalGotoBookmark(const TBookmark& bookmark) override {
    // memcpy reads the four key bytes without depending on how they are aligned.
    int32_t key;
    std::memcpy(&key, bookmark.data(), 4);
    GotoKey(key);
  }
  // Moves the cursor to the row whose key the buffer holds.
  void InternalSetToRecord(TRecordBuffer buffer) override { GotoKey(reinterpret_cast<Buf*>(buffer)->key); }
  // The two definitions are added only when none exist. Default fields are then built from them
  // and bound before open_ reports the cursor open.
  void InternalOpen() override {
    if (FieldDefs().Count() == 0) {
      FieldDefs().Add("N", ftInteger);
      FieldDefs().Add("S", ftString, 10);
    }
    if (DefaultFields()) CreateFields();
    BindFields(true);
    open_ = true;
  }
  // Default fields are destroyed here, which is why FieldCount is 0 after Close.
  void InternalClose() override {
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    open_ = false;
  }
  bool IsCursorOpen() override { return open_; }
  // Exceptions handed here go to the application's handler, which the designing test below depends
  // on.
  void InternalHandleException() override { TExceptionHandler::HandleCurrentException(); }
  void InternalInitFieldDefs() override {}
  // Parks the cursor before row 0, so the next gmNext lands on row 0. InternalLast parks it past
  // the end, so gmPrior lands on the last row.
  void InternalFirst() override { cursor_ = -1; }
  void InternalLast() override { cursor_ = static_cast<int>(rows.size()); }
  void InternalAddRecord(TRecordBuffer, bool) override {}
  // After the erase the same index names the following row.
  void InternalDelete() override { rows.erase(rows.begin() + cursor_); }
  // An edit overwrites the row under the cursor. An insert takes a new key counting from 1000 and
  // goes before the cursor row, unless it was appended (flag bfEOF) or the cursor is off the ends,
  // in which case it goes last. For example, with N 10 and 20 and the cursor on 20, an inserted 15
  // gets key 1000 at index 1.
  void InternalPost() override {
    TDataSet::InternalPost();
    Buf* b = reinterpret_cast<Buf*>(ActiveBuffer());
    Row r{b->key, b->hasN, b->n, b->hasS, std::string(b->s, strnlen(b->s, 10))};
    if (State() == dsEdit) {
      rows[static_cast<size_t>(cursor_)] = r;
      return;
    }
    r.key = next_key_++;
    if (b->flag == bfEOF || cursor_ < 0 || cursor_ >= static_cast<int>(rows.size())) {
      rows.push_back(r);
      cursor_ = static_cast<int>(rows.size()) - 1;
    } else {
      // cursor_ now names the new row, because the old one moved up one place.
      rows.insert(rows.begin() + cursor_, r);
    }
  }

 private:
  Buf* ActiveBuf() {
    if (State() == dsBrowse && IsEmpty()) return nullptr;
    return reinterpret_cast<Buf*>(ActiveBuffer());
  }
  // Linear search. An unknown key leaves the cursor where it was, and with duplicate keys the last
  // match wins.
  void GotoKey(int32_t key) {
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].key == key) cursor_ = static_cast<int>(i);
  }

  bool open_ = false;
  int cursor_ = -1;
  int next_key_ = 1000;
};

// Each link callback becomes a short text, so a test can compare the whole sequence.
class RecordingLink : public TDataLink {
 public:
  std::vector<std::string> log;

 protected:
  void ActiveChanged() override { log.push_back(Active() ? "active" : "inactive"); }
  void EditingChanged() override { log.push_back(Editing() ? "editing" : "browsing"); }
  void RecordChanged(TField* f) override { log.push_back(f ? "field " + f->FieldName() : "record"); }
  void DataSetChanged() override { log.push_back("changed"); }
  void DataSetScrolled(int distance) override { log.push_back("scrolled " + std::to_string(distance)); }
  void UpdateData() override { log.push_back("update"); }
};

class DataSetTest : public ::testing::Test {
 protected:
  // Row i gets key i, N = i × 10 and S = "r" + i, so Fill(3) gives N values 10, 20 and 30.
  void Fill(int count) {
    for (int i = 1; i <= count; ++i) ds_.rows.push_back({i, true, i * 10, true, "r" + std::to_string(i)});
  }
  int N() { return static_cast<int>(ds_.FieldByName("N")->AsInteger()); }

  VectorDataSet ds_;
};

template <typename F>
std::string ErrorOf(F f) {
  try {
    f();
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  return "";
}

TEST_F(DataSetTest, FieldsAreFoundWithoutRegardToCase) {
  ds_.Open();
  EXPECT_EQ(ds_.FieldByName("n"), ds_.FieldByName("N"));
  EXPECT_EQ(ds_.FindField("missing"), nullptr);
  EXPECT_EQ(ErrorOf([&] { ds_.FieldByName("missing"); }), "Field 'missing' not found");
  ds_.Close();
  EXPECT_EQ(ds_.FieldCount(), 0);  // default fields go with the close
}

TEST_F(DataSetTest, ErrorsCarryThePlatformTexts) {
  EXPECT_EQ(ErrorOf([&] { ds_.First(); }), "Cannot perform this operation on a closed dataset");
  ds_.Open();
  EXPECT_EQ(ErrorOf([&] { ds_.Post(); }), "Dataset not in edit or insert mode");
  EXPECT_EQ(ErrorOf([&] { ds_.Delete(); }), "Cannot perform this operation on an empty dataset");
  EXPECT_EQ(ErrorOf([&] { ds_.FieldByName("N")->SetAsInteger(1); }), "Dataset not in edit or insert mode");
  EXPECT_EQ(ErrorOf([&] { ds_.Locate("N", Variant(1), 0); }), "Capability not supported");
  // "n" clashes with the "N" made at open, because definition names are compared without regard to
  // case.
  EXPECT_EQ(ErrorOf([&] { ds_.FieldDefs().Add("n", ftInteger); }), "Duplicate field name 'n'");
}

TEST_F(DataSetTest, NavigationFlagsAndDistances) {
  Fill(3);
  ds_.Open();
  EXPECT_TRUE(ds_.Bof());
  EXPECT_FALSE(ds_.Eof());
  EXPECT_EQ(N(), 10);
  // From the first of three rows only two steps are possible, so MoveBy returns 2 and sets Eof;
  // another step returns 0, and one step back returns -1 and clears Eof.
  EXPECT_EQ(ds_.MoveBy(5), 2);
  EXPECT_TRUE(ds_.Eof());
  EXPECT_EQ(N(), 30);
  EXPECT_EQ(ds_.MoveBy(1), 0);
  EXPECT_EQ(ds_.MoveBy(-1), -1);
  EXPECT_FALSE(ds_.Eof());
  EXPECT_EQ(N(), 20);
  ds_.Last();
  EXPECT_TRUE(ds_.Eof());
  EXPECT_FALSE(ds_.Bof());
  ds_.First();
  EXPECT_TRUE(ds_.Bof());
  // At the first row a step back moves nothing and returns 0.
  EXPECT_EQ(ds_.MoveBy(-1), 0);
}

TEST_F(DataSetTest, EmptyDataSetIsBothBofAndEof) {
  ds_.Open();
  EXPECT_TRUE(ds_.IsEmpty());
  EXPECT_TRUE(ds_.Bof());
  EXPECT_TRUE(ds_.Eof());
  EXPECT_TRUE(ds_.FieldByName("N")->IsNull());
  // With no current row the bookmark comes back empty.
  EXPECT_TRUE(ds_.GetBookmark().empty());
}

TEST_F(DataSetTest, InsertAppendPostCancelAndDelete) {
  Fill(2);
  ds_.Open();
  ds_.Next();
  // The current row is N 20, so the inserted 15 goes between 10 and 20.
  ds_.Insert();
  EXPECT_EQ(ds_.State(), dsInsert);
  ds_.FieldByName("N")->SetAsInteger(15);
  ds_.Post();
  EXPECT_EQ(ds_.State(), dsBrowse);
  EXPECT_EQ(N(), 15);
  ds_.Append();
  ds_.FieldByName("N")->SetAsInteger(99);
  // Cancel drops the appended row without posting it, so rows keeps 3 entries.
  ds_.Cancel();
  EXPECT_EQ(ds_.rows.size(), 3u);
  ds_.Append();
  ds_.FieldByName("N")->SetAsInteger(40);
  ds_.Post();
  EXPECT_EQ(N(), 40);
  std::vector<int> seen;
  for (ds_.First(); !ds_.Eof(); ds_.Next()) seen.push_back(N());
  EXPECT_EQ(seen, (std::vector<int>{10, 15, 20, 40}));
  ds_.First();
  // Deleting the first row leaves the cursor on what was the second row, N 15.
  ds_.Delete();
  EXPECT_EQ(N(), 15);
}

TEST_F(DataSetTest, MovingAwayPostsAModifiedEditAndCancelsAnUnmodifiedOne) {
  Fill(3);
  ds_.Open();
  ds_.Edit();
  ds_.FieldByName("S")->SetAsString("changed");
  EXPECT_TRUE(ds_.Modified());
  // Moving off a modified edit posts it into rows[0]. The unmodified edit that follows is simply
  // dropped, back to browse.
  ds_.Next();
  EXPECT_EQ(ds_.rows[0].s, "changed");
  ds_.Edit();
  ds_.Next();
  EXPECT_EQ(ds_.State(), dsBrowse);
}

TEST_F(DataSetTest, RequiredFieldsMustHaveAValue) {
  ds_.Open();
  ds_.FieldByName("N")->Required = true;
  ds_.Append();
  // The post is refused and the set stays in insert mode, so the value can still be given.
  EXPECT_EQ(ErrorOf([&] { ds_.Post(); }), "Field 'N' must have a value");
  EXPECT_EQ(ds_.State(), dsInsert);
  ds_.FieldByName("N")->SetAsInteger(1);
  ds_.Post();
  EXPECT_EQ(ds_.rows.size(), 1u);
}

TEST_F(DataSetTest, EventsFireInOrder) {
  Fill(1);
  std::vector<std::string> log;
  auto note = [&](const char* name) { return [&log, name](TDataSet&) { log.push_back(name); }; };
  ds_.BeforeInsert = note("BeforeInsert");
  ds_.OnNewRecord = note("OnNewRecord");
  ds_.AfterInsert = note("AfterInsert");
  ds_.BeforePost = note("BeforePost");
  ds_.AfterPost = note("AfterPost");
  ds_.BeforeScroll = note("BeforeScroll");
  ds_.AfterScroll = note("AfterScroll");
  ds_.AfterOpen = note("AfterOpen");
  ds_.Open();
  ds_.Append();
  ds_.FieldByName("N")->SetAsInteger(5);
  ds_.Post();
  // Open fires AfterScroll after AfterOpen. Append fires BeforeScroll after BeforeInsert and
  // AfterScroll after AfterInsert. Post fires no scroll event.
  EXPECT_EQ(log, (std::vector<std::string>{"AfterOpen", "AfterScroll", "BeforeInsert", "BeforeScroll", "OnNewRecord",
                                           "AfterInsert", "AfterScroll", "BeforePost", "AfterPost"}));
}

TEST_F(DataSetTest, ValidationSeesTheProposedValueAndARaisingHandlerChangesNothing) {
  Fill(1);
  ds_.Open();
  TField* s = ds_.FieldByName("S");
  std::string seen;
  bool wasNull = false;
  s->OnValidate = [&](TField& f) {
    seen = f.AsString();
    wasNull = f.IsNull();
    // Throwing from OnValidate refuses the value, so the field keeps "r1".
    if (seen == "no") throw EDatabaseError("refused");
  };
  ds_.Edit();
  EXPECT_THROW(s->SetAsString("no"), EDatabaseError);
  EXPECT_EQ(seen, "no");
  EXPECT_EQ(s->AsString(), "r1");
  // Clear also goes through OnValidate, which sees the field as null.
  s->Clear();
  EXPECT_TRUE(wasNull);
  EXPECT_TRUE(s->IsNull());
  ds_.Cancel();
  // Cancel brings back the row as it was read, undoing the clear.
  EXPECT_EQ(s->AsString(), "r1");
}

TEST_F(DataSetTest, LinksFollowStateRecordsAndScrolling) {
  Fill(3);
  TDataSource source;
  RecordingLink link;
  link.SetDataSource(&source);
  source.SetDataSet(&ds_);
  ds_.Open();
  EXPECT_EQ(link.log.front(), "active");
  link.log.clear();
  ds_.Next();
  // With one buffer, each Next scrolls the window by exactly one row.
  EXPECT_EQ(link.log, std::vector<std::string>{"scrolled 1"});  // the one-row window moved down one
  link.log.clear();
  ds_.Edit();
  ds_.FieldByName("N")->SetAsInteger(7);
  ds_.Post();
  // Edit reports editing and a record change, and setting N reports the field. Post asks the link
  // to update its data, then reports browsing and a changed set.
  EXPECT_EQ(link.log, (std::vector<std::string>{"editing", "record", "field N", "update", "browsing", "changed"}));
  link.log.clear();
  ds_.DisableControls();
  // No notices go out while controls are disabled; EnableControls sends one "changed" instead.
  ds_.First();
  ds_.Last();
  EXPECT_TRUE(link.log.empty());
  ds_.EnableControls();
  EXPECT_EQ(link.log, std::vector<std::string>{"changed"});
  link.log.clear();
  ds_.Close();
  EXPECT_EQ(link.log, std::vector<std::string>{"inactive"});
}

// A state change made while the controls are detached is reported when
// they are attached again, from the state they last saw: a link left
// believing the data set edits would let a control take typing that no
// post ever collects.
TEST_F(DataSetTest, StateChangedWhileControlsAreDetachedReachesTheLinks) {
  Fill(3);
  TDataSource source;
  RecordingLink link;
  link.SetDataSource(&source);
  source.SetDataSet(&ds_);
  ds_.Open();
  ds_.Edit();
  ASSERT_TRUE(link.Editing());
  ds_.DisableControls();
  // The post happens while the link is detached, so EnableControls has to tell it that editing has
  // ended.
  ds_.Post();
  ds_.EnableControls();
  EXPECT_FALSE(link.Editing()) << "the link still edits after a post made with its controls detached";

  ds_.DisableControls();
  ds_.Edit();
  ds_.EnableControls();
  EXPECT_TRUE(link.Editing());
  ds_.DisableControls();
  ds_.Edit();
  ds_.Post();
  ds_.Edit();
  // Edit, Post and Edit while detached end in editing again, so the link, which last saw editing,
  // stays editing.
  ds_.EnableControls();
  EXPECT_TRUE(link.Editing());
  ds_.Cancel();
  EXPECT_FALSE(link.Editing());
}

TEST_F(DataSetTest, WindowOfBuffersKeepsTheActiveRowInsideEachLink) {
  Fill(12);
  TDataSource source;
  source.SetDataSet(&ds_);
  RecordingLink grid;
  // Five buffers asked for before Open give the data set a five-row window.
  grid.SetBufferCount(5);
  grid.SetDataSource(&source);
  ds_.Open();
  EXPECT_EQ(ds_.BufferCount(), 5);
  EXPECT_EQ(grid.RecordCount(), 5);
  EXPECT_EQ(grid.ActiveRecord(), 0);
  for (int i = 1; i < 12; ++i) {
    ds_.Next();
    ASSERT_EQ(N(), (i + 1) * 10);
    // The active slot moves down until it reaches slot 4, and after that the window scrolls. After
    // the sixth Next, N is 70 and the slot is still 4.
    ASSERT_EQ(grid.ActiveRecord(), std::min(i, 4));
  }
  for (int i = 10; i >= 0; --i) {
    ds_.Prior();
    ASSERT_EQ(N(), (i + 1) * 10);
    ASSERT_GE(grid.ActiveRecord(), 0);
    ASSERT_LT(grid.ActiveRecord(), 5);
  }
  EXPECT_EQ(grid.ActiveRecord(), 0);
  // Painting each row of the window through the link.
  std::vector<int> rows;
  int keep = grid.ActiveRecord();
  for (int r = 0; r < grid.RecordCount(); ++r) {
    // Setting the link's active record points field reads at that slot of the window; keep
    // restores it afterwards.
    grid.SetActiveRecord(r);
    rows.push_back(N());
  }
  grid.SetActiveRecord(keep);
  EXPECT_EQ(rows, (std::vector<int>{10, 20, 30, 40, 50}));
  ds_.Last();
  EXPECT_EQ(grid.ActiveRecord(), 4);
  TBookmark b = ds_.GetBookmark();
  ds_.First();
  // The bookmark holds row 12's key, which GotoKey finds, so N reads 120.
  ds_.GotoBookmark(b);
  EXPECT_EQ(N(), 120);
  // Shrinking the window to two buffers keeps the current row.
  grid.SetBufferCount(2);
  EXPECT_EQ(N(), 120);
  EXPECT_EQ(ds_.BufferCount(), 2);
}

TEST(FieldConversions, IntegersCheckTheirRange) {
  VectorDataSet ds;
  ds.Open();
  ds.Append();
  TField* n = ds.FieldByName("N");
  n->SetAsString("-2147483648");
  EXPECT_EQ(n->AsInteger(), INT32_MIN);
  // 1 << 31 is 2147483648, one above the 32-bit maximum, so it is refused and INT32_MIN stays.
  EXPECT_THROW(n->SetAsInteger(int64_t{1} << 31), ERangeError);
  EXPECT_EQ(n->AsInteger(), INT32_MIN);
  EXPECT_THROW(n->SetAsString("12x"), EConvertError);
  n->SetAsFloat(2.6);
  // 2.6 becomes 3, rounded to nearest rather than cut to 2.
  EXPECT_EQ(n->AsInteger(), 3);
  EXPECT_EQ(n->AsVariant(), Variant(int64_t{3}));
  n->SetAsVariant(Variant::Null());
  EXPECT_TRUE(n->IsNull());
  // A null integer reads as an empty string.
  EXPECT_EQ(n->AsString(), "");
  EXPECT_THROW(n->AsBoolean(), EDatabaseError);  // "Cannot access field 'N' as type Boolean"
  // A set MaxValue/MinValue narrows the range; 0 and 0 leave the type's.
  auto* bounded = static_cast<TIntegerField*>(n);
  bounded->MinValue = 1;
  bounded->MaxValue = 7;
  bounded->SetAsInteger(7);
  try {
    bounded->SetAsInteger(8);
    ADD_FAILURE() << "8 was taken";
  } catch (const ERangeError& e) {
    EXPECT_STREQ(e.what(), "8 is not a valid value for field 'N'. The allowed range is 1 to 7");
  }
  // 0 is below MinValue 1, so it is refused and the last accepted value, 7, remains.
  EXPECT_THROW(bounded->SetAsInteger(0), ERangeError);
  EXPECT_EQ(bounded->AsInteger(), 7);
  // Cancel drops the appended row, so nothing reaches rows.
  ds.Cancel();
}

TEST(FieldConversions, StringsAreCutToTheirSize) {
  VectorDataSet ds;
  ds.Open();
  ds.Append();
  TField* s = ds.FieldByName("S");
  // S holds 10 characters, so only "0123456789" of the 16 is kept.
  s->SetAsString("0123456789abcdef");
  EXPECT_EQ(s->AsString(), "0123456789");
  s->SetAsVariant(Variant(int64_t{42}));
  EXPECT_EQ(s->AsInteger(), 42);
  ds.Cancel();
}

}  // namespace

namespace {

TEST(FieldBinding, NumbersCountChildDefinitionsAndArrayElements) {
  VectorDataSet ds;
  TFieldDef& obj = ds.FieldDefs().Add("OBJ", ftADT);
  obj.ChildDefs().Add("X", ftSmallint);
  obj.ChildDefs().Add("Y", ftSmallint);
  TFieldDef& arr = ds.FieldDefs().Add("ARR", ftArray, 3);
  arr.ChildDefs().Add("E", ftInteger);
  ds.FieldDefs().Add("N", ftInteger);
  // Because N is added by hand, it survives Close, where it is unbound and its number reads 0.
  ds.Fields().Add(CreateFieldForType("N", ftInteger, 0));
  ds.Open();
  // OBJ 1, X 2, Y 3, ARR 4, E 5..7, N 8
  EXPECT_EQ(ds.FieldByName("N")->FieldNo(), 8);
  ds.Close();
  EXPECT_EQ(ds.FieldByName("N")->FieldNo(), 0);
}

TEST(FieldBinding, TypeMismatchIsRefused) {
  VectorDataSet ds;
  ds.FieldDefs().Add("N", ftInteger);
  // A 4-character string field is made for what the definition says is an integer.
  ds.Fields().Add(CreateFieldForType("N", ftString, 4));
  EXPECT_EQ(ErrorOf([&] { ds.Open(); }), "Type mismatch for field 'N', expecting: String actual: Integer");
  EXPECT_FALSE(ds.Active());
}

}  // namespace

namespace {

TEST(MasterDataLink, FollowsTheMastersRecordAndNamedFields) {
  VectorDataSet master, detail;
  for (int i = 1; i <= 3; ++i) master.rows.push_back({i, true, i, true, "m"});
  detail.rows.push_back({1, true, 1, true, "d"});
  TDataSource source;
  source.SetDataSet(&master);
  TMasterDataLink link(&detail);
  std::vector<std::string> log;
  // The handler reads the first link field, N, on each change of the master's record.
  link.OnMasterChange = [&](TMasterDataLink& l) { log.push_back("change " + l.Fields()[0]->AsString()); };
  link.OnMasterDisable = [&](TMasterDataLink&) { log.push_back("disable"); };
  link.SetDataSource(&source);
  // Spaces around the name are ignored.
  link.SetFieldNames(" N ");
  detail.Open();
  master.Open();
  ASSERT_EQ(link.Fields().size(), 1u);
  EXPECT_EQ(link.Fields()[0], master.FieldByName("N"));
  master.Next();
  master.Edit();
  // Setting S adds nothing to the log, because S is not one of the link's fields.
  master.FieldByName("S")->SetAsString("x");  // not a link field
  master.FieldByName("N")->SetAsInteger(20);
  master.Post();
  // Closing the master sends the disable notice, the last entry in the log.
  master.Close();
  // Edit itself is a record change of the master.
  EXPECT_EQ(log, (std::vector<std::string>{"change 1", "change 2", "change 2", "change 20", "change 20", "disable"}));
  // A missing name is reported even when a valid name comes before it.
  EXPECT_EQ(ErrorOf([&] { FieldList(detail, "N;NOPE"); }), "Field 'NOPE' not found");
  // Names are split at semicolons, and spaces around them are ignored.
  EXPECT_EQ(FieldList(detail, "S; N").size(), 2u);
}


// ---- stored Active, Loaded and block reading ----

// The stored form of a data set holding Active = True only.
std::string StoredOpen(const std::string& className) { return testsupport::StoredOpenDataSet(className, "DS1"); }

TEST_F(DataSetTest, AStoredOpenDataSetOpensOnlyOnceLoaded) {
  Fill(2);
  TComponentState stateAtOpen = ~0u;
  // Records the component state at the moment the open actually happens.
  ds_.BeforeOpen = [&](TDataSet& d) { stateAtOpen = d.ComponentState(); };
  TMemoryStream form(StoredOpen(ds_.ClassName()));
  // Active is read during loading, but the open waits for Loaded, so neither flag is set when
  // BeforeOpen runs.
  ReadComponent(form, ds_);
  EXPECT_TRUE(ds_.Active());
  EXPECT_EQ(stateAtOpen & (csLoading | csReading), 0u);
  EXPECT_EQ(ds_.Name(), "DS1");
  // Written back: an open data set stores Active = True.
  TMemoryStream again;
  WriteComponent(again, ds_);
  // Writing back gives the same bytes, Active = True included.
  EXPECT_EQ(again.Bytes(), StoredOpen(ds_.ClassName()));
}

TEST_F(DataSetTest, AStoredOpenThatFailsWhileDesigningGoesToTheApplicationsHandler) {
  std::vector<std::string> shown;
  // The previous handler is kept and restored at the end of the test.
  auto previous = TExceptionHandler::SetOnException([&](const std::exception& e) { shown.push_back(e.what()); });
  ds_.BeforeOpen = [](TDataSet&) { throw EDatabaseError("Table is busy"); };
  // While designing, a failed open during loading goes through InternalHandleException to the
  // handler instead of being thrown.
  ds_.SetDesigning(true);
  TMemoryStream form(StoredOpen(ds_.ClassName()));
  EXPECT_NO_THROW(ReadComponent(form, ds_));
  EXPECT_FALSE(ds_.Active());
  EXPECT_EQ(shown, std::vector<std::string>{"Table is busy"});
  // A silent abort shows nothing.
  ds_.BeforeOpen = [](TDataSet&) { throw EAbort(); };
  // Rewinds the same form so it can be read again.
  form.SetPosition(0);
  EXPECT_NO_THROW(ReadComponent(form, ds_));
  EXPECT_EQ(shown.size(), 1u);
  // Run rather than designed, the failure reaches the caller.
  ds_.SetDesigning(false);
  ds_.BeforeOpen = [](TDataSet&) { throw EDatabaseError("Table is busy"); };
  form.SetPosition(0);
  // When not designing, the error leaves ReadComponent and nothing is shown.
  EXPECT_THROW(ReadComponent(form, ds_), EDatabaseError);
  EXPECT_EQ(shown.size(), 1u);
  TExceptionHandler::SetOnException(previous);
}

TEST_F(DataSetTest, BlockReadingWalksEveryRecordWithoutTellingTheLinks) {
  Fill(7);
  TDataSource source;
  RecordingLink link;
  link.SetDataSource(&source);
  source.SetDataSet(&ds_);
  ds_.Open();
  link.log.clear();
  // A non-zero size switches the set into block reading and sizes the buffers to match.
  ds_.SetBlockReadSize(3);
  EXPECT_EQ(ds_.State(), dsBlockRead);
  EXPECT_EQ(ds_.BlockReadSize(), 3);
  EXPECT_EQ(ds_.BufferCount(), 3);
  std::vector<int> seen;
  for (; !ds_.Eof(); ds_.Next()) seen.push_back(N());
  EXPECT_EQ(seen, (std::vector<int>{10, 20, 30, 40, 50, 60, 70}));
  EXPECT_EQ(link.log, std::vector<std::string>{});  // a state change only, which this link does not log
  EXPECT_EQ(source.State(), dsBlockRead);
  // Zero ends block reading, back to browse with one buffer; the current row stays the last one
  // read, N 70.
  ds_.SetBlockReadSize(0);
  EXPECT_EQ(ds_.State(), dsBrowse);
  EXPECT_EQ(ds_.BufferCount(), 1);
  EXPECT_EQ(N(), 70);
  ds_.Close();
  // Closing resets the block read size to 0.
  EXPECT_EQ(ds_.BlockReadSize(), 0);
}

}  // namespace
