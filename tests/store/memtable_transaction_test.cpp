// Transactions over record versions, tables sharing one store, and the
// delta handler's walk over the changes the versions keep.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "store/vyrDeltaHandler.h"
#include "store/vyrMemTable.h"

using namespace orisonary;

namespace {

// Gives a table an integer field N and a string field S of length 20 and creates its storage.
// Tests call it before opening a table, and on an attached child only when that child is meant to
// hold records of its own.
void Define(TvyrCustomMemTable& t) {
  t.FieldDefs().Add("N", ftInteger);
  t.FieldDefs().Add("S", ftString, 20);
  t.CreateTable();
}

// Appends and posts one record. S defaults to the empty string, so Add(t, n) stores S as "".
void Add(TDataSet& t, int n, const std::string& s = "") {
  t.Append();
  t.FieldByName("N")->SetAsInteger(n);
  t.FieldByName("S")->SetAsString(s);
  t.Post();
}

// Makes the record with N == n current (a plain walk: no index involved).
void Goto(TDataSet& t, int n) {
  // Walks from the first record, so a record hidden from navigation is never found. On a match the
  // cursor stays on that record; on a miss it ends at Eof and the test is marked failed.
  for (t.First(); !t.Eof(); t.Next())
    if (t.FieldByName("N")->AsInteger() == n) return;
  FAIL() << "no record " << n;
}

// Each call is a full Edit and Post, so with versioning enabled two calls on one record leave two
// separate changes for a transaction to keep or drop.
void SetS(TDataSet& t, int n, const std::string& s) {
  Goto(t, n);
  t.Edit();
  t.FieldByName("S")->SetAsString(s);
  t.Post();
}

// Lists records as "N=S" in navigation order, for example {"1=a", "2=b"} right after the
// transaction fixture's SetUp, and leaves the cursor at Eof.
std::vector<std::string> Rows(TDataSet& t) {
  std::vector<std::string> v;
  for (t.First(); !t.Eof(); t.Next())
    v.push_back(t.FieldByName("N")->AsString() + "=" + t.FieldByName("S")->AsString());
  return v;
}

template <typename F>
std::string ErrorOf(F f) {
  try {
    f();
  } catch (const EDatabaseError& e) {
    return e.what();
  }
  return "";
}

// ---- transactions ----

class TransactionTest : public ::testing::Test {
 protected:
  // Both records are added before versioning is enabled, so they start with no earlier versions.
  // mtvmAllSinceCheckPoint is the mode StartTransaction accepts, as NeedsMultiVersionVersioning
  // shows.
  void SetUp() override {
    Define(t_);
    t_.Open();
    Add(t_, 1, "a");
    Add(t_, 2, "b");
    t_.SetEnableVersioning(true);
    t_.SetVersioningMode(mtvmAllSinceCheckPoint);
  }
  TvyrMemTable t_;
};

// Outside the fixture: StartTransaction on a closed table raises nothing, and on an open one it is
// refused until versioning is both enabled and in the multiversion mode.
TEST_F(TransactionTest, NeedsMultiVersionVersioning) {
  TvyrMemTable plain;
  Define(plain);
  plain.StartTransaction();  // closed: nothing
  plain.Open();
  EXPECT_EQ(ErrorOf([&] { plain.StartTransaction(); }), "Transactioning requires multiversion versioning.");
  plain.SetEnableVersioning(true);
  EXPECT_EQ(ErrorOf([&] { plain.StartTransaction(); }), "Transactioning requires multiversion versioning.");
  plain.SetVersioningMode(mtvmAllSinceCheckPoint);
  plain.StartTransaction();
  EXPECT_EQ(plain.Store().TransactionLevel(), 1);
}

// Trace: S goes a to x to y inside the transaction. After Commit the record holds y with exactly
// one earlier version, a, which is the state from before the transaction. The x in between is
// gone, and the record's TransactionLevel returns to 0.
TEST_F(TransactionTest, CommitKeepsTheVersionFromBeforeAndDropsTheOneBetween) {
  t_.StartTransaction();
  SetS(t_, 1, "x");
  SetS(t_, 1, "y");
  t_.Commit();
  EXPECT_EQ(t_.Store().TransactionLevel(), 0);
  TvyrRecord* r = t_.Store().RecordAt(0);
  ASSERT_NE(r->PrevVersion, nullptr);
  EXPECT_EQ(r->PrevVersion->PrevVersion, nullptr);
  EXPECT_EQ(r->TransactionLevel, 0);
  Goto(t_, 1);
  EXPECT_EQ(t_.FieldByName("S")->OldValue().AsString(), "a");
  EXPECT_EQ(Rows(t_), (std::vector<std::string>{"1=y", "2=b"}));
}

TEST_F(TransactionTest, RollbackRestoresEditsDeletesAndRemovesInserts) {
  t_.StartTransaction();
  SetS(t_, 1, "x");
  SetS(t_, 1, "y");
  Goto(t_, 2);
  t_.Delete();
  Add(t_, 3, "c");
  // The slot count is taken while inserted record 3 still holds its slot, which is the last one
  // (slots - 1).
  int slots = t_.Store().RecordListCount();
  t_.Rollback();
  EXPECT_EQ(t_.Store().TransactionLevel(), 0);
  EXPECT_EQ(Rows(t_), (std::vector<std::string>{"1=a", "2=b"}));
  // The inserted record's slot is not given to the next record.
  Add(t_, 4, "d");
  EXPECT_EQ(t_.Store().RecordListCount(), slots + 1);
  // After Rollback, record 3's slot stays empty (null) and record 4 takes a new slot, so the list
  // grows by one.
  EXPECT_EQ(t_.Store().RecordAt(slots - 1), nullptr);
}

// Trace: level 1 sets 1 to "one". Level 2 sets "two" and adds 3, and its rollback restores only
// "one". A second level 2 sets 2 to "bee" and its Commit folds that change into level 1, which
// stays open. Rolling back level 1 then undoes both "one" and "bee".
TEST_F(TransactionTest, NestedLevelsCloseInnermostFirst) {
  t_.StartTransaction();
  SetS(t_, 1, "one");
  t_.StartTransaction();
  SetS(t_, 1, "two");
  Add(t_, 3, "c");
  t_.Rollback();  // level 2
  EXPECT_EQ(Rows(t_), (std::vector<std::string>{"1=one", "2=b"}));
  t_.StartTransaction();
  SetS(t_, 2, "bee");
  t_.Commit();  // level 2 into level 1
  EXPECT_EQ(t_.Store().TransactionLevel(), 1);
  t_.Rollback();  // level 1 takes everything back
  EXPECT_EQ(Rows(t_), (std::vector<std::string>{"1=a", "2=b"}));
}

// Without a transaction, Commit and Rollback leave posted edits as they are.
TEST_F(TransactionTest, CommitAndRollbackAtLevelZeroDoNothing) {
  SetS(t_, 1, "x");
  t_.Commit();
  t_.Rollback();
  EXPECT_EQ(Rows(t_), (std::vector<std::string>{"1=x", "2=b"}));
}

// A post without changes inside a transaction must not claim the record for
// it: the rollback would then undo an edit made before the transaction.
TEST_F(TransactionTest, RollbackKeepsAnEditMadeBeforeTheTransaction) {
  SetS(t_, 1, "before");
  t_.StartTransaction();
  Goto(t_, 1);
  t_.Edit();
  t_.FieldByName("S")->SetAsString("before");  // same value, but Modified
  t_.Cancel();
  t_.Edit();
  t_.Post();  // nothing changed
  // The record is not marked for the transaction, because the post changed nothing.
  EXPECT_EQ(t_.Store().RecordAt(0)->TransactionLevel, 0);
  t_.Rollback();
  EXPECT_EQ(Rows(t_), (std::vector<std::string>{"1=before", "2=b"}));
}

// Rollback while the table is in edit state ends the edit as well. The table returns to browse
// state and the unposted "pending" value is discarded.
TEST_F(TransactionTest, RollbackTakesAPendingEditWithIt) {
  t_.StartTransaction();
  Goto(t_, 2);
  t_.Edit();
  t_.FieldByName("S")->SetAsString("pending");
  t_.Rollback();
  EXPECT_EQ(t_.State(), dsBrowse);
  EXPECT_EQ(Rows(t_), (std::vector<std::string>{"1=a", "2=b"}));
}

// ---- attached tables ----

TEST(AttachTest, AttachedTableSharesTheOwnersRecords) {
  // An attach count of 2 gives the owner one free entry for a child (the child gets index 1, see
  // LoweringTheAttachCount). The store is shared as soon as SetAttachedTo returns, before either
  // table opens.
  TvyrMemTable owner, child;
  Define(owner);
  owner.SetAttachMaxCount(2);
  child.SetAttachedTo(&owner);
  EXPECT_EQ(child.AttachedTo(), &owner);
  EXPECT_EQ(&child.Store(), &owner.Store());
  child.Open();  // opens the owner first
  EXPECT_TRUE(owner.Active());
  Add(owner, 1, "a");
  Add(child, 2, "b");
  EXPECT_EQ(Rows(child), (std::vector<std::string>{"1=a", "2=b"}));
  EXPECT_EQ(Rows(owner), (std::vector<std::string>{"1=a", "2=b"}));
  // Each has its own cursor.
  owner.First();
  child.Last();
  EXPECT_EQ(owner.FieldByName("N")->AsInteger(), 1);
  EXPECT_EQ(child.FieldByName("N")->AsInteger(), 2);
  // The child's edit goes into the shared record; the owner shows it after a Refresh.
  SetS(child, 1, "changed");
  owner.Refresh();
  EXPECT_EQ(Rows(owner), (std::vector<std::string>{"1=changed", "2=b"}));
}

TEST(AttachTest, RefusalsLeaveTheTableWhereItWas) {
  TvyrMemTable owner, other, child, grandchild;
  Define(owner);
  Define(other);
  // Each refused attach below leaves AttachedTo and Store as they were.
  EXPECT_EQ(ErrorOf([&] { child.SetAttachedTo(&child); }), "Cant attach memorytable to it self.");
  other.SetAttachMaxCount(2);
  child.SetAttachedTo(&other);
  // The owner is open and has no free entry.
  owner.Open();
  // The owner keeps its default attach count, so attaching while it is open is refused.
  EXPECT_EQ(ErrorOf([&] { child.SetAttachedTo(&owner); }), "Table must be closed for this operation.");
  EXPECT_EQ(child.AttachedTo(), &other);
  EXPECT_EQ(&child.Store(), &other.Store());
  // child is now attached to other, so no table can attach to child.
  EXPECT_EQ(ErrorOf([&] { grandchild.SetAttachedTo(&child); }),
            "Cant attach to another table which itself is an attachment.");
  EXPECT_EQ(grandchild.AttachedTo(), nullptr);
  // With a free entry made while the owner was closed, attaching to it open works.
  owner.Close();
  // The count is raised while the owner is closed; after that, attaching to the open owner
  // succeeds.
  owner.SetAttachMaxCount(2);
  owner.Open();
  child.SetAttachedTo(&owner);
  EXPECT_EQ(&child.Store(), &owner.Store());
  child.SetAttachedTo(nullptr);
  EXPECT_NE(&child.Store(), &owner.Store());
}

TEST(AttachTest, AttachingToAnOpenTableIsRefusedBeforeTheTableCloses) {
  TvyrMemTable owner, child;
  Define(owner);
  Define(child);
  child.Open();
  Add(child, 7, "own");
  owner.Open();
  // The refusal comes while the child is still open, so its own record 7 stays shown.
  EXPECT_THROW(child.SetAttachedTo(&owner), EMemTableError);
  EXPECT_TRUE(child.Active());
  EXPECT_EQ(Rows(child), (std::vector<std::string>{"7=own"}));
}

TEST(AttachTest, StandaloneNeedsAClosedTableOfItsOwn) {
  TvyrMemTable owner, child;
  Define(owner);
  owner.SetAttachMaxCount(2);
  child.SetAttachedTo(&owner);
  // Standalone is refused for an attached child and for an owner that has children. Once the child
  // is detached and the count is back to 1, it is refused only while the owner is open.
  EXPECT_EQ(ErrorOf([&] { child.SetStandalone(true); }), "Table is attached to another table.");
  EXPECT_EQ(ErrorOf([&] { owner.SetStandalone(true); }), "Children are attached to this table.");
  child.SetAttachedTo(nullptr);
  owner.SetAttachMaxCount(1);
  owner.Open();
  EXPECT_EQ(ErrorOf([&] { owner.SetStandalone(true); }), "Table must be closed for this operation.");
  owner.Close();
  owner.SetStandalone(true);
  EXPECT_TRUE(owner.Standalone());
  owner.Open();
  Add(owner, 1);
  owner.SetStandalone(true);  // unchanged: allowed while open
}

// Destroying the owner detaches the child, closes it and gives it a store it owns itself.
TEST(AttachTest, AChildOutlivesItsOwner) {
  TvyrMemTable child;
  {
    TvyrMemTable owner;
    Define(owner);
    owner.SetAttachMaxCount(2);
    child.SetAttachedTo(&owner);
    child.Open();
    Add(child, 1);
  }
  EXPECT_EQ(child.AttachedTo(), nullptr);
  EXPECT_FALSE(child.Active());
  EXPECT_EQ(child.Store().Owner(), &child);
}

// Lowering the attach count drops the entries beyond it: a table in such an
// entry leaves the store (as when the owner goes) rather than keep a store
// whose records have no bookmark slot for it.
TEST(AttachTest, LoweringTheAttachCountDetachesTheTablesBeyondIt) {
  TvyrMemTable owner, child;
  Define(owner);
  owner.SetAttachMaxCount(2);
  child.SetAttachedTo(&owner);
  // Entry 1 is the one a count of 1 drops.
  ASSERT_EQ(child.AttachIndex(), 1);
  owner.SetAttachMaxCount(1);
  EXPECT_EQ(owner.AttachMaxCount(), 1);
  EXPECT_EQ(child.AttachedTo(), nullptr);
  EXPECT_EQ(child.Store().Owner(), &child);
  owner.Open();
  Add(owner, 1, "a");
  // With the count at 1, each record keeps room for one bookmark slot.
  EXPECT_EQ(owner.Store().BookmarkAreaSize(), kBookmarkSlotSize);
  // The child is a table of its own now: its records are its own.
  child.Open();
  EXPECT_EQ(child.RecordCount(), 0);
  Add(child, 2, "b");
  EXPECT_EQ(Rows(child), (std::vector<std::string>{"2=b"}));
  EXPECT_EQ(Rows(owner), (std::vector<std::string>{"1=a"}));
}

// The transaction is started from the owner but also covers changes made through the child. The
// owner's Rollback takes back the child's insert of 2 and its edit of 1, and the child shows this
// without a Refresh of its own.
TEST(AttachTest, RollbackInOneTableRefreshesTheOthers) {
  TvyrMemTable owner, child;
  Define(owner);
  owner.SetAttachMaxCount(2);
  child.SetAttachedTo(&owner);
  owner.Open();
  child.Open();
  Add(owner, 1, "a");
  owner.SetEnableVersioning(true);
  owner.SetVersioningMode(mtvmAllSinceCheckPoint);
  owner.StartTransaction();
  Add(child, 2, "b");
  SetS(child, 1, "x");
  owner.Rollback();
  EXPECT_EQ(Rows(child), (std::vector<std::string>{"1=a"}));
}

// ---- delta handler ----

class RecordingHandler : public TvyrCustomDeltaHandler {
 public:
  // One "kind N" entry per handler call, in call order.
  std::vector<std::string> log;
  // Status -> status a retry switches to (-1: no retry).
  int retry_from = -1, retry_to = -1;
  bool throw_on_modified = false;

 protected:
  // Logs the current record, then applies the retry rule. The four bytes copied from one byte into
  // the record's Data are compared by the tests with that record's N.
  void Record(const char* kind, bool& retry, int& status) {
    int32_t n;
    std::memcpy(&n, CurrentRecord()->Data + 1, 4);
    log.push_back(std::string(kind) + " " + std::to_string(n));
    // Setting retry with a new status makes the walk dispatch the same record again by that
    // status. RetryDispatchesByTheNewStatus shows that status 1 reaches HandleModifiedRecord and
    // status 2 reaches HandleInsertedRecord.
    if (status == retry_from) {
      status = retry_to;
      retry = true;
    }
  }
  void HandleInsertedRecord(bool& retry, int& status) override { Record("inserted", retry, status); }
  void HandleDeletedRecord(bool& retry, int& status) override { Record("deleted", retry, status); }
  void HandleModifiedRecord(bool& retry, int& status) override {
    // Throws before logging, so the walk is left by an exception from inside a handler.
    if (throw_on_modified) throw EMemTableError("resolver failed");
    Record("modified", retry, status);
  }
  void HandleUnchangedRecord(bool& retry, int& status) override { Record("unchanged", retry, status); }
};

class DeltaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Define(t_);
    t_.Open();
    for (int i = 1; i <= 4; ++i) Add(t_, i, "v");  // before versioning: unchanged
    t_.SetEnableVersioning(true);
    t_.SetVersioningMode(mtvmAllSinceCheckPoint);
    // Links both ways: the table reports h_ as its handler and h_.Table() returns the table.
    t_.SetDeltaHandler(&h_);
  }
  TvyrMemTable t_;
  RecordingHandler h_;
};

// Trace: 1 and 4 are untouched (unchanged), 2 is edited (modified), 3 is deleted. Record 5 is
// added and then edited, yet it is still reported as inserted. Record 6 is added and then deleted,
// and the walk reports it as unchanged.
TEST_F(DeltaTest, EachRecordGoesToTheOperationOfItsChange) {
  SetS(t_, 2, "m");
  Goto(t_, 3);
  t_.Delete();
  Add(t_, 5, "new");
  SetS(t_, 5, "new and changed");
  Add(t_, 6, "gone");
  Goto(t_, 6);
  t_.Delete();
  h_.WalkChanges();
  EXPECT_EQ(h_.log, (std::vector<std::string>{"unchanged 1", "modified 2", "deleted 3", "unchanged 4",
                                              "inserted 5", "unchanged 6"}));
}

TEST_F(DeltaTest, RetryDispatchesByTheNewStatus) {
  SetS(t_, 2, "m");
  h_.retry_from = 1;
  h_.retry_to = 2;
  h_.WalkChanges();
  // Entry 0 is "unchanged 1". Record 2 is logged once as modified and then again as inserted after
  // the retry.
  EXPECT_EQ(h_.log[1], "modified 2");
  EXPECT_EQ(h_.log[2], "inserted 2");
}

// A status 0 to 0 retry repeats on the first record, which is unchanged. The walk throws after
// exactly kMaxRetries handler calls.
TEST_F(DeltaTest, AHandlerThatAlwaysRetriesEndsWithAnError) {
  h_.retry_from = 0;
  h_.retry_to = 0;
  EXPECT_THROW(h_.WalkChanges(), EMemTableError);
  EXPECT_EQ(h_.log.size(), static_cast<size_t>(TvyrCustomDeltaHandler::kMaxRetries));
}

TEST_F(DeltaTest, AttachedRefreshIsRestoredWhenAHandlerRaises) {
  SetS(t_, 2, "m");
  h_.throw_on_modified = true;
  EXPECT_THROW(h_.WalkChanges(), EMemTableError);
  // After the handler's exception, AttachedAutoRefresh is true again.
  EXPECT_TRUE(t_.AttachedAutoRefresh);
  // The store lock was released: another table of another thread could take it.
  t_.Store().Lock();
  t_.Store().Unlock();
}

TEST_F(DeltaTest, HandlerWithoutTableRaises) {
  {
    TvyrMemTable other;
    Define(other);
    // A handler belongs to one table at a time, and setting it on other clears t_'s link.
    other.SetDeltaHandler(&h_);  // moves from t_ to other
    EXPECT_EQ(t_.DeltaHandler(), nullptr);
    EXPECT_EQ(h_.Table(), &other);
  }
  // Destroying other clears the handler's table, and a walk is then refused.
  EXPECT_EQ(h_.Table(), nullptr);
  EXPECT_EQ(ErrorOf([&] { h_.WalkChanges(); }), "Delta handler is not assigned to any memorytables.");
}

// The other direction: destroying the handler clears the table's DeltaHandler.
TEST(DeltaHandlerLifetime, ADestroyedHandlerLeavesTheTable) {
  TvyrMemTable t;
  {
    RecordingHandler h;
    t.SetDeltaHandler(&h);
  }
  EXPECT_EQ(t.DeltaHandler(), nullptr);
}

}  // namespace
