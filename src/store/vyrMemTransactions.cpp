// Nested transactions over record versions. Every stored record and every
// saved version carries the transaction level it was written at; a level's
// changes are the records stamped with it and the versions saved above them.
//
// Version chain of a record edited twice inside level 1, after being loaded
// at level 0:   stored (level 1) -> version (level 1) -> version (level 0)
// Commit drops the level-1 version and restamps the record with level 0;
// rollback walks back to the level-0 version.
#include "store/vyrMemTable.h"

namespace orisonary {

// ---- store side ----

void TvyrCommon::CommitLevel() {
  int32_t level = transaction_level_;
  for (TvyrRecord* record : records_) {
    if (!record) continue;
    TvyrRecord* version = record->PrevVersion;
    while (version && version->TransactionLevel == level) {
      TvyrRecord* older = version->PrevVersion;
      FreeRecord(version, true, false);
      version = older;
    }
    record->PrevVersion = version;
    if (record->TransactionLevel == level) record->TransactionLevel = level - 1;
  }
  --transaction_level_;
}

void TvyrCommon::RollbackLevel() {
  int32_t level = transaction_level_;
  for (TvyrRecord*& entry : records_) {
    while (entry && entry->TransactionLevel == level) {
      TvyrRecord* record = entry;
      if (record->UpdateStatus == usInserted) {
        // The slot stays empty: a bookmark to the removed record must never
        // find another record there.
        BeforeChange(record);
        FreeRecord(record, true, true);
        entry = nullptr;
        break;
      }
      // A changed record without a saved version (versioning switched off
      // inside the transaction) is kept rather than lost.
      if ((record->UpdateStatus != usModified && record->UpdateStatus != usDeleted) || !record->PrevVersion) break;
      if (record->UpdateStatus == usDeleted && deleted_count_ > 0) --deleted_count_;
      BeforeChange(record);
      entry = record->PrevVersion;
      FreeRecord(record, true, false);
    }
  }
  --transaction_level_;
}

// ---- table side ----

void TvyrCustomMemTable::StartTransaction() {
  if (!Active()) return;
  if (!store_->EnableVersioning() || store_->VersioningMode() != mtvmAllSinceCheckPoint)
    throw EMemTableError(vyrtext::TransactionsNeedVersioning);
  TvyrStoreLock lock(*store_);
  store_->StartLevel();
}

void TvyrCustomMemTable::RebuildTableIndexes() {
  indexes_->MarkAllUnordered();
  indexes_->RebuildAll();
}

namespace {

// Ends the innermost level of Table's store with Finish, then shows every
// table of the store the records as they are now.
template <typename Finish>
void EndLevel(TvyrCustomMemTable& table, Finish finish) {
  if (!table.Active() || table.Store().TransactionLevel() <= 0) return;
  // A pending edit belongs to the level being closed.
  table.CheckBrowseMode();
  TvyrCommon& store = table.Store();
  {
    TvyrStoreLock lock(store);
    finish(store);
    for (TvyrCustomMemTable* t : store.Tables())
      if (t->Active()) t->RebuildTableIndexes();
  }
  for (TvyrCustomMemTable* t : store.Tables())
    if (t->Active() && (t == &table || t->State() == dsBrowse)) t->Refresh();
}

}  // namespace

void TvyrCustomMemTable::Commit() {
  EndLevel(*this, [](TvyrCommon& store) { store.CommitLevel(); });
}

void TvyrCustomMemTable::Rollback() {
  EndLevel(*this, [](TvyrCommon& store) { store.RollbackLevel(); });
}

}  // namespace orisonary
