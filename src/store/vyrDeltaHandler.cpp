/*
 * Works out how each stored record has changed since versioning began and hands it to one of four
 * Handle operations. SetDeltaHandler links a table and a handler in both directions, and any
 * previous partner of either side is detached first. WalkChanges locks the store and turns off
 * AttachedAutoRefresh. It then calls Dispatch for every record index. Dispatch finds the record's
 * oldest version, resolves the status and repeats the matching operation for as long as the
 * operation asks for a retry. current_ and oldest_ point at the record being handled during the
 * walk and are cleared afterwards, even when an operation raises.
 */
#include "store/vyrDeltaHandler.h"

#include <string>

#include "store/vyrMemTable.h"

namespace orisonary {

// The table's Notification takes the handler from it.
TvyrCustomDeltaHandler::~TvyrCustomDeltaHandler() { NotifyRemoval(); }

void TvyrCustomMemTable::SetDeltaHandler(TvyrCustomDeltaHandler* value) {
  if (value == delta_handler_) return;
  // The old handler loses its back pointer, so it no longer reports this table.
  if (delta_handler_) delta_handler_->table_ = nullptr;
  delta_handler_ = value;
  if (!value) return;
  // The handler's former table forgets it, so a handler belongs to at most one table at a time.
  if (value->table_) value->table_->delta_handler_ = nullptr;
  value->table_ = this;
  // Asks to be told when the handler is destroyed, so the table can drop its pointer.
  value->FreeNotification(this);
}

void TvyrCustomDeltaHandler::CheckAttachedTable() const {
  if (!table_) throw EMemTableError(vyrtext::DeltaHandlerNotAssigned);
}

// The status a record's change resolves to, judged against its oldest
// version: what existed when versioning began.
static int ResolvedStatus(const TvyrRecord* record, const TvyrRecord* oldest) {
  bool insertedSinceCheckPoint = oldest->UpdateStatus == usInserted;
  // If the oldest version is inserted and the record is now deleted, it resolves to unchanged; if
  // the oldest is unchanged and the record is deleted, it stays deleted.
  if (record->UpdateStatus == usDeleted) return insertedSinceCheckPoint ? usUnmodified : usDeleted;
  // If the oldest version is inserted and the record is now modified, it still resolves to
  // inserted.
  return insertedSinceCheckPoint ? int{usInserted} : int{record->UpdateStatus};
}

void TvyrCustomDeltaHandler::Dispatch(int32_t recordID) {
  TvyrRecord* record = table_->Store().RecordAt(recordID);
  // Indices without a record are skipped silently.
  if (!record) return;
  TvyrRecord* oldest = record;
  while (oldest->PrevVersion) oldest = oldest->PrevVersion;
  int status = ResolvedStatus(record, oldest);
  current_ = record;
  oldest_ = oldest;
  bool retry;
  int round = 0;
  do {
    // The round counter is checked before each call, so an operation runs at most kMaxRetries
    // times; a further retry request throws.
    if (++round > kMaxRetries)
      throw EMemTableError(FormatText(vyrtext::DeltaRetryLimit, {std::to_string(recordID)}));
    retry = false;
    // The operation may change status, so a retry can go to a different Handle operation.
    switch (status) {
      case usUnmodified: HandleUnchangedRecord(retry, status); break;
      case usModified: HandleModifiedRecord(retry, status); break;
      case usInserted: HandleInsertedRecord(retry, status); break;
      case usDeleted: HandleDeletedRecord(retry, status); break;
      // Any other status value calls nothing, and because retry is still false the loop ends.
      default: break;
    }
  } while (retry);
}

void TvyrCustomDeltaHandler::WalkChanges() {
  CheckAttachedTable();
  TvyrCustomMemTable* table = table_;
  TvyrCommon& store = table->Store();
  bool autoRefresh = table->AttachedAutoRefresh;
  table->AttachedAutoRefresh = false;
  try {
    TvyrStoreLock lock(store);
    for (int32_t id = 0; id < store.RecordListCount(); ++id) Dispatch(id);
  } catch (...) {
    current_ = oldest_ = nullptr;
    table->AttachedAutoRefresh = autoRefresh;
    throw;
  }
  current_ = oldest_ = nullptr;
  table->AttachedAutoRefresh = autoRefresh;
  // The tables are refreshed only once, after the whole walk, and only if auto refresh was on
  // before.
  if (autoRefresh) store.RefreshTables(nullptr);
}

}  // namespace orisonary
