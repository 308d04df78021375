// The memory table as a component: its stored form with the records in the
// "Data" property, activation held back by DesignActivation, references
// cleared when the component they point at goes, blob values closed by Post
// and Cancel, block reading, and exceptions handed to the application.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ComponentStream.h"
#include "platform/DataSource.h"
#include "platform/ExceptionHandler.h"
#include "platform/Fields.h"
#include "store/vyrDeltaHandler.h"
#include "store/vyrMemBinaryStreamFormat.h"
#include "store/vyrMemTable.h"

using namespace orisonary;

namespace {

// Clearing first means a table that already has definitions ends up with exactly N, S and M; M is
// the only blob field, and the blob-close tests below watch it.
void Define(TvyrCustomMemTable& t) {
  t.FieldDefs().Clear();
  t.FieldDefs().Add("N", ftInteger);
  t.FieldDefs().Add("S", ftString, 20);
  t.FieldDefs().Add("M", ftMemo);
}

// Each call posts one record, and Post closes the blob values written, so under BlobProbe every
// call logs one close of M in insert state, even for an empty memo.
void Add(TvyrCustomMemTable& t, int n, const std::string& s, const std::string& memo) {
  t.Append();
  t.FieldByName("N")->SetAsInteger(n);
  t.FieldByName("S")->SetAsString(s);
  t.FieldByName("M")->SetAsString(memo);
  t.Post();
}

// Joining N, S and M with "|" gives one string per record, so whole tables compare as vectors; a
// null field reads as empty text, which is how "2||" arises further down.
std::vector<std::string> Rows(TvyrCustomMemTable& t) {
  std::vector<std::string> rows;
  for (t.First(); !t.Eof(); t.Next())
    rows.push_back(t.FieldByName("N")->AsString() + "|" + t.FieldByName("S")->AsString() + "|" +
                   t.FieldByName("M")->AsString());
  return rows;
}

// A stored form written by hand: the class and name, then the properties
// that Write adds.
std::string Form(const std::string& name, const std::function<void(TWriter&)>& write) {
  // The signature, the class name and the component name come first, then whatever the callback
  // writes as properties, then the two list ends that close the stored component. FlushBuffer
  // pushes the writer's buffered bytes into the stream before TakeBytes hands them back.
  TMemoryStream s;
  TWriter w(s, 256);
  w.WriteSignature();
  w.WriteStr("TvyrMemTable");
  w.WriteStr(name);
  write(w);
  w.WriteListEnd();
  w.WriteListEnd();
  w.FlushBuffer();
  return s.TakeBytes();
}

// An owner (a form or data module) holding a format named "Format1".
class MemTableComponentTest : public ::testing::Test {
 protected:
  // Inserting the format into the owner and naming it "Format1" lets a stored FormFormat
  // identifier be resolved back to this object while reading.
  MemTableComponentTest() {
    owner_.InsertComponent(&format_);
    format_.SetName("Format1");
  }
  // A table of three records that stores them with itself.
  void MakeSource(TvyrMemTable& t) {
    // The three memo values are short text, empty and 5000 characters long. StoreDataOnForm and
    // FormFormat are set after the records exist, so WriteComponent writes them as "Data" through
    // format_.
    owner_.InsertComponent(&t);
    t.SetName("Table1");
    Define(t);
    t.CreateTable();
    t.Open();
    Add(t, 1, "one", "{\\rtf1 first}");
    Add(t, 2, "two", "");
    Add(t, 3, "three", std::string(5000, 'x'));
    t.StoreDataOnForm = true;
    t.FormFormat = &format_;
  }
  // kRows is what Rows must give for a table filled by MakeSource.
  const std::vector<std::string> kRows = {"1|one|{\\rtf1 first}", "2|two|", "3|three|" + std::string(5000, 'x')};

  TComponent owner_;
  TvyrBinaryStreamFormat format_;
};

TEST_F(MemTableComponentTest, StoredDataReadBackGivesTheSameRecords) {
  TvyrMemTable source;
  MakeSource(source);
  TMemoryStream form;
  WriteComponent(form, source);

  // The "Data" property holds exactly what the format writes for the table.
  TMemoryStream direct;
  // Saving the same table straight through the same format gives the reference bytes that the
  // stored "Data" value must equal.
  source.SaveToStreamWithFormat(direct, &format_);
  form.SetPosition(0);
  {
    TReader r(form, 64);
    r.ReadSignature();
    EXPECT_EQ(r.ReadStr(), "TvyrMemTable");
    EXPECT_EQ(r.ReadStr(), "Table1");
    std::vector<std::string> names;
    std::vector<uint8_t> data;
    // Each property is a name followed by a value whose type depends on the name: binary for Data,
    // a string for Version, an identifier for FormFormat and a boolean for the others, which must
    // all be true.
    while (!r.EndOfList()) {
      names.push_back(r.ReadStr());
      if (names.back() == "Data") data = r.ReadBinary();
      else if (names.back() == "Version") EXPECT_EQ(r.ReadString(), "3.14");
      else if (names.back() == "FormFormat") EXPECT_EQ(r.ReadIdent(), "Format1");
      else EXPECT_TRUE(r.ReadBoolean()) << names.back();
    }
    // Data must be the last property written, after Active, StoreDataOnForm, Version and
    // FormFormat.
    EXPECT_EQ(names, (std::vector<std::string>{"Active", "StoreDataOnForm", "Version", "FormFormat", "Data"}));
    EXPECT_EQ(std::string(data.begin(), data.end()), direct.Bytes());
  }

  TvyrMemTable copy;
  owner_.InsertComponent(&copy);
  Define(copy);  // the definitions are the program's, not stored
  bool dataReadBeforeOpen = false;
  // ~0u serves as a sentinel: if BeforeOpen never ran, its bits overlap csLoading | csReading and
  // the check below fails.
  TComponentState stateAtOpen = ~0u;
  int opens = 0;
  copy.BeforeOpen = [&](TDataSet&) {
    if (opens++) return;  // the load itself opens the table again
    dataReadBeforeOpen = copy.HasFormData();
    stateAtOpen = copy.ComponentState();
  };
  form.SetPosition(0);
  ReadComponent(form, copy);
  EXPECT_TRUE(copy.Active());
  EXPECT_TRUE(dataReadBeforeOpen);
  EXPECT_EQ(stateAtOpen & (csLoading | csReading), 0u);  // opened once loaded
  EXPECT_FALSE(copy.HasFormData());                       // loaded and dropped
  EXPECT_TRUE(copy.StoreDataOnForm);
  EXPECT_EQ(copy.FormFormat.Get(), &format_);
  EXPECT_EQ(Rows(copy), kRows);
}

TEST_F(MemTableComponentTest, DesignActivationOffKeepsAStoredOpenTableClosed) {
  TvyrMemTable source;
  MakeSource(source);
  // Active is still stored as true; only the flag, which is itself stored, keeps the read copy
  // closed.
  source.DesignActivation = false;
  TMemoryStream form;
  WriteComponent(form, source);

  TvyrMemTable copy;
  owner_.InsertComponent(&copy);
  Define(copy);
  form.SetPosition(0);
  ReadComponent(form, copy);
  EXPECT_FALSE(copy.DesignActivation);
  EXPECT_FALSE(copy.Active());
  EXPECT_TRUE(copy.HasFormData());
  // Held back only while loading: the program's own open loads the data.
  copy.Open();
  EXPECT_EQ(Rows(copy), kRows);
}

TEST_F(MemTableComponentTest, AClosedTableWithDefaultsStoresItsVersionOnly) {
  TvyrMemTable t;
  t.SetName("T1");
  TMemoryStream form;
  WriteComponent(form, t);
  // The expected form is 36 bytes long and is given with an explicit length because it contains
  // zero bytes that would end a C string.
  EXPECT_EQ(form.Bytes(), std::string("TPF0\x0CTvyrMemTable\x02T1\x07Version\x06\x04"
                                      "3.14\x00\x00",
                                      36));
}

TEST_F(MemTableComponentTest, StoredVersionIsKeptButReadsAsTheTablesOwn) {
  TvyrMemTable t;
  // The stored version differs from the table's own, and reading it must not fail.
  TMemoryStream form(Form("T", [](TWriter& w) {
    w.WriteStr("Version");
    w.WriteString("3.07");
  }));
  ReadComponent(form, t);
  EXPECT_EQ(t.Version(), "3.14");
  EXPECT_FALSE(t.Active());
}

// A table stored closed writes an empty "Data" value: reading it back opens
// the table empty instead of failing on a stream with no table in it.
TEST_F(MemTableComponentTest, ATableStoredClosedLoadsNoRecords) {
  TvyrMemTable source;
  MakeSource(source);
  // Closing before writing makes WriteComponent store an empty "Data" value.
  source.Close();
  {
    TMemoryStream closedForm;
    WriteComponent(closedForm, source);
    closedForm.SetPosition(0);
    TReader r(closedForm, 64);
    r.ReadSignature();
    // These two reads skip the class name and the component name.
    r.ReadStr();
    r.ReadStr();
    while (!r.EndOfList()) {
      std::string name = r.ReadStr();
      if (name == "Data") EXPECT_TRUE(r.ReadBinary().empty());
      else if (name == "Version") r.ReadString();
      else if (name == "FormFormat") r.ReadIdent();
      else r.ReadBoolean();
    }
    closedForm.SetPosition(0);
    TvyrMemTable copy;
    owner_.InsertComponent(&copy);
    Define(copy);
    ReadComponent(closedForm, copy);
    // The table is not active after reading, so the empty value is still held and is only consumed
    // by the program's Open.
    EXPECT_TRUE(copy.HasFormData());
    copy.Open();
    EXPECT_EQ(copy.RecordCount(), 0);
    EXPECT_FALSE(copy.HasFormData());
  }
}

TEST_F(MemTableComponentTest, AFormatNameThatNamesNoFormatIsRefused) {
  TvyrMemTable t;
  owner_.InsertComponent(&t);
  // Neither name resolves to a format among the owner's components: "Format2" names nothing and
  // "Table9" is absent. Each must raise EReadError and leave FormFormat unset.
  for (const char* name : {"Format2", "Table9"}) {
    TMemoryStream form(Form("T", [&](TWriter& w) {
      w.WriteStr("FormFormat");
      w.WriteIdent(name);
    }));
    EXPECT_THROW(ReadComponent(form, t), EReadError) << name;
    EXPECT_EQ(t.FormFormat.Get(), nullptr);
  }
}

// ---- references to components that go ----

TEST_F(MemTableComponentTest, AFormatThatGoesLeavesNoReferenceToIt) {
  TvyrMemTable t;
  auto format = std::make_unique<TvyrBinaryStreamFormat>();
  // All five references point at one heap format, so destroying it tests each of them.
  for (auto* ref : {&t.DefaultFormat, &t.CommaTextFormat, &t.PersistentFormat, &t.FormFormat, &t.AllDataFormat})
    *ref = format.get();
  t.FormFormat = &format_;  // points elsewhere: kept
  // Only references that point at the destroyed format are cleared, and FormFormat was moved to
  // format_ just before.
  format.reset();
  EXPECT_EQ(t.DefaultFormat.Get(), nullptr);
  EXPECT_EQ(t.CommaTextFormat.Get(), nullptr);
  EXPECT_EQ(t.PersistentFormat.Get(), nullptr);
  EXPECT_EQ(t.AllDataFormat.Get(), nullptr);
  EXPECT_EQ(t.FormFormat.Get(), &format_);
  // A persistent close with its format gone saves nothing and raises nothing.
  Define(t);
  t.CreateTable();
  t.Persistent = true;
  t.PersistentFile = "/nonexistent-folder/t.bin";
  t.Open();
  EXPECT_NO_THROW(t.Close());
}

TEST_F(MemTableComponentTest, AMasterSourceThatGoesIsUnlinked) {
  TvyrMemTable master, detail;
  for (TvyrMemTable* t : {&master, &detail}) {
    Define(*t);
    t->CreateTable();
    t->Open();
  }
  Add(master, 1, "m", "");
  Add(detail, 1, "a", "");
  Add(detail, 2, "b", "");
  // The source lives on the heap so that it can be destroyed partway through the test.
  auto source = std::make_unique<TDataSource>();
  source->SetDataSet(&master);
  detail.SetMasterSource(source.get());
  // Linking N to N shows only detail records whose N equals the master's current N, which is 1, so
  // one record.
  detail.SetMasterFields("N");
  detail.SetDetailFields("N");
  detail.First();
  EXPECT_EQ(detail.RecordCount(), 1);
  source.reset();  // AddressSanitizer: the link must not keep the freed source
  EXPECT_EQ(detail.MasterSource(), nullptr);
  // The master's moves no longer reach the detail.
  Add(master, 2, "n", "");
  detail.First();
  // The master is now on N = 2; had the link survived, the detail would show "b" instead of "a".
  EXPECT_EQ(detail.RecordCount(), 1);
  EXPECT_EQ(detail.FieldByName("S")->AsString(), "a");
}

TEST_F(MemTableComponentTest, ADeltaHandlerThatGoesLeavesTheTable) {
  TvyrMemTable t;
  auto handler = std::make_unique<TvyrCustomDeltaHandler>();
  // Setting the handler also sets its back-reference to the table.
  t.SetDeltaHandler(handler.get());
  EXPECT_EQ(handler->Table(), &t);
  handler.reset();
  EXPECT_EQ(t.DeltaHandler(), nullptr);
}

TEST_F(MemTableComponentTest, ATableAttachedToOneThatGoesGetsAStoreOfItsOwn) {
  auto owner = std::make_unique<TvyrMemTable>();
  Define(*owner);
  owner->CreateTable();
  TvyrMemTable attached;
  // Attaching happens before the owner opens; the attached table then sees the owner's record
  // through the shared store.
  attached.SetAttachedTo(owner.get());
  owner->Open();
  Add(*owner, 1, "a", "");
  attached.Open();
  EXPECT_EQ(attached.RecordCount(), 1);
  // Destroying the owner detaches and closes the attached table and gives it a store that it owns
  // itself.
  owner.reset();
  EXPECT_EQ(attached.AttachedTo(), nullptr);
  EXPECT_FALSE(attached.Active());
  EXPECT_EQ(attached.Store().Owner(), &attached);
}

TEST_F(MemTableComponentTest, ATableTakenFromItsOwnerClosesAndItsDetailsLetGo) {
  TvyrMemTable master, detail;
  TDataSource source;
  owner_.InsertComponent(&master);
  owner_.InsertComponent(&detail);
  owner_.InsertComponent(&source);
  for (TvyrMemTable* t : {&master, &detail}) {
    Define(*t);
    t->CreateTable();
    t->Open();
  }
  source.SetDataSet(&master);
  detail.SetMasterSource(&source);
  // Taking the source out of the owner clears the detail's link just as destroying it would.
  owner_.RemoveComponent(&source);
  EXPECT_EQ(detail.MasterSource(), nullptr);
  // Removing the master closes it, while the detail, which is no longer linked, stays open.
  owner_.RemoveComponent(&master);
  EXPECT_FALSE(master.Active());
  EXPECT_TRUE(detail.Active());
}

// ---- blob values closed by Post and Cancel ----

class BlobProbe : public TvyrMemTable {
 public:
  // Each entry is the field name plus the dataset state at the moment of the close.
  std::vector<std::string> closed;

  // The override records the state and then delegates, so the table's behaviour is unchanged.
  void CloseBlob(TField* field) override {
    closed.push_back(field->FieldName() + " in " +
                     (State() == dsEdit ? "edit" : State() == dsInsert ? "insert" : "other"));
    TvyrMemTable::CloseBlob(field);
  }
};

TEST(MemTableBlobClose, PostAndCancelCloseOnlyTheBlobValuesWritten) {
  BlobProbe t;
  Define(t);
  t.CreateTable();
  t.Open();
  Add(t, 1, "a", "first");
  EXPECT_EQ(t.closed, std::vector<std::string>{"M in insert"});
  t.closed.clear();
  t.Edit();
  t.FieldByName("S")->SetAsString("b");
  t.Post();
  EXPECT_TRUE(t.closed.empty());  // no blob written
  t.Edit();
  t.FieldByName("M")->SetAsString("second");
  t.Post();
  EXPECT_EQ(t.closed, std::vector<std::string>{"M in edit"});
  EXPECT_EQ(t.FieldByName("M")->AsString(), "second");  // an edit keeps its value
  t.closed.clear();
  // An insert that is cancelled still closes the memo it wrote, in insert state.
  t.Insert();
  t.FieldByName("M")->SetAsString("dropped");
  t.Cancel();
  EXPECT_EQ(t.closed, std::vector<std::string>{"M in insert"});
  EXPECT_EQ(Rows(t), std::vector<std::string>{"1|b|second"});
}

TEST(MemTableBlobClose, ClosingInAnInsertClearsTheValueAndAnEditKeepsIt) {
  BlobProbe t;
  Define(t);
  t.CreateTable();
  t.Open();
  Add(t, 1, "a", "kept");
  TField* memo = t.FieldByName("M");
  t.Edit();
  memo->SetAsString("edited");
  // Called directly during an edit, CloseBlob keeps the edited value; during an insert it clears
  // it (checked further down).
  t.CloseBlob(memo);
  EXPECT_EQ(memo->AsString(), "edited");
  t.Cancel();
  t.Append();
  memo->SetAsString(std::string(100000, 'z'));
  t.CloseBlob(memo);  // the block goes with it (LeakSanitizer would see it otherwise)
  EXPECT_TRUE(memo->IsNull());
  t.FieldByName("N")->SetAsInteger(2);
  t.Post();
  // The appended record is posted with S never set and M cleared, so both read as empty.
  EXPECT_EQ(Rows(t), (std::vector<std::string>{"1|a|kept", "2||"}));
}

// ---- block reading ----

class CountingLink : public TDataLink {
 public:
  // Every data-link notification the dataset sends is counted here.
  int events = 0;

 protected:
  void RecordChanged(TField*) override { ++events; }
  void DataSetChanged() override { ++events; }
  void DataSetScrolled(int) override { ++events; }
};

TEST(MemTableBlockRead, ReadsTheNextBlockAtOnceAndEndsOnTheRecordReached) {
  TvyrMemTable t;
  Define(t);
  t.CreateTable();
  t.Open();
  for (int i = 1; i <= 10; ++i) Add(t, i, "s" + std::to_string(i), "");
  TDataSource source;
  CountingLink link;
  // The link is attached before the source gets its dataset, so the hookup itself happens before
  // events is reset.
  link.SetDataSource(&source);
  source.SetDataSet(&t);
  t.First();
  t.Next();  // on record 2
  link.events = 0;
  // Turning block reading on from record 2 switches the state to dsBlockRead and reads a window of
  // four records.
  t.SetBlockReadSize(4);
  EXPECT_EQ(t.State(), dsBlockRead);
  EXPECT_EQ(t.WindowRecordCount(), 4);  // records 2 to 5 read in at once
  std::vector<int> seen;
  for (; !t.Eof(); t.Next()) seen.push_back(static_cast<int>(t.FieldByName("N")->AsInteger()));
  EXPECT_EQ(seen, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // Moves during block reading send no notifications to the link.
  EXPECT_EQ(link.events, 0);
  t.SetBlockReadSize(4);  // unchanged: nothing
  EXPECT_EQ(t.State(), dsBlockRead);
  // A negative size turns block reading off just as zero does: the size reads 0, the state returns
  // to browse, the window shrinks to one record, and the cursor stays on record 10, where Next
  // reached Eof.
  t.SetBlockReadSize(-1);
  EXPECT_EQ(t.State(), dsBrowse);
  EXPECT_EQ(t.BlockReadSize(), 0);
  EXPECT_EQ(t.RecNo(), 10);
  EXPECT_EQ(t.WindowRecordCount(), 1);
  EXPECT_GT(link.events, 0);  // the controls catch up
  t.SetBlockReadSize(0);      // off already: nothing
  EXPECT_EQ(t.RecNo(), 10);
  t.Prior();
  EXPECT_EQ(t.FieldByName("N")->AsInteger(), 9);
}

// ---- exceptions handed to the application ----

TEST(MemTableExceptions, AStoredOpenFailingWhileDesigningIsShownNotRaised) {
  std::vector<std::string> shown;
  // SetOnException returns the previous handler, which is restored at the end of the test.
  auto previous = TExceptionHandler::SetOnException([&](const std::exception& e) { shown.push_back(e.what()); });
  TvyrMemTable t;  // no field definitions: the open fails
  const std::string form = Form("T", [](TWriter& w) {
    w.WriteStr("Active");
    w.WriteBoolean(true);
  });
  // While designing, the failing open is passed to the handler instead of being thrown out of
  // ReadComponent.
  t.SetDesigning(true);
  TMemoryStream designed(form);
  EXPECT_NO_THROW(ReadComponent(designed, t));
  EXPECT_FALSE(t.Active());
  EXPECT_EQ(shown, std::vector<std::string>{"There must be at least one field"});
  t.SetDesigning(false);
  TMemoryStream run(form);
  // At run time the same form raises, and nothing more reaches the handler.
  EXPECT_THROW(ReadComponent(run, t), EMemTableError);
  EXPECT_EQ(shown.size(), 1u);
  TExceptionHandler::SetOnException(previous);
}

TEST(MemTableDesigning, APersistentTableClosedWhileDesignedIsNotSaved) {
  // mkdtemp replaces the XXXXXX in place and creates a unique directory, returning nullptr on
  // failure.
  char pattern[] = "/tmp/orisonary_design_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string file = std::string(pattern) + "/t.bin";
  TvyrBinaryStreamFormat format;
  {
    TvyrMemTable t;
    Define(t);
    t.CreateTable();
    t.Persistent = true;
    t.PersistentFile = file;
    t.PersistentFormat = &format;
    // Designing is set before Open, so the Close at the end of this block writes no file.
    t.SetDesigning(true);
    t.Open();
    Add(t, 1, "a", "");
    t.Close();
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  // rmdir removes only an empty directory, which is what this directory is when no file was saved.
  rmdir(pattern);
}

}  // namespace
