// TvyrCustomDeltaHandler: walks the changes a memory table's record versions
// keep and hands every record to one of four operations by the kind of
// change, as the base for resolving those changes into another store. A
// descendant overrides the four Handle operations. A table points to its
// handler through SetDeltaHandler, which also tells the handler its table.
#pragma once

#include <functional>

#include "platform/Component.h"
#include "platform/Variant.h"

namespace orisonary {

class TField;
class TvyrCustomMemTable;
struct TvyrRecord;

class TvyrCustomDeltaHandler : public TComponent {
 public:
  TvyrCustomDeltaHandler() = default;
  // Leaves its table without a handler.
  ~TvyrCustomDeltaHandler() override;
  std::string ClassName() const override { return "TvyrCustomDeltaHandler"; }

  TvyrCustomMemTable* Table() const { return table_; }
  // Not fired by the walk; for descendants that read values.
  std::function<void(TvyrCustomDeltaHandler&, TField& field, Variant& value)> OnGetValue;

  // For every stored record, in storage order: the operation of its change
  // since versioning began (a record inserted and deleted since then counts
  // as unchanged; inserted and modified as inserted). An operation may set
  // Retry and change Status to have the record dispatched again; a record
  // dispatched more than kMaxRetries times ends the walk with an error.
  // The store is locked for the whole walk. AttachedAutoRefresh is off
  // during the walk and restored afterwards, also when an operation raises.
  // Raises EMemTableError when no table is attached.
  virtual void WalkChanges();
  void CheckAttachedTable() const;

  // During a walk: the record handed over and the oldest of its versions.
  TvyrRecord* CurrentRecord() const { return current_; }
  TvyrRecord* OldestVersion() const { return oldest_; }

  static constexpr int kMaxRetries = 1000;

 protected:
  // Status: 0 unchanged, 1 modified, 2 inserted, 3 deleted.
  virtual void HandleInsertedRecord(bool& retry, int& status) { (void)retry; (void)status; }
  virtual void HandleDeletedRecord(bool& retry, int& status) { (void)retry; (void)status; }
  virtual void HandleModifiedRecord(bool& retry, int& status) { (void)retry; (void)status; }
  virtual void HandleUnchangedRecord(bool& retry, int& status) { (void)retry; (void)status; }

 private:
  friend class TvyrCustomMemTable;
  void Dispatch(int32_t recordID);

  TvyrCustomMemTable* table_ = nullptr;
  TvyrRecord* current_ = nullptr;
  TvyrRecord* oldest_ = nullptr;
};

}  // namespace orisonary
