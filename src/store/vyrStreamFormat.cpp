/*
 * Implements the format-independent half of a table save or load. The flag sets choose, field by
 * field, what goes into the save map and the load map. The before-steps switch table features off,
 * recording each change in switches_ as soon as it is made, and the restore steps undo exactly
 * those records. The work stream is the table's own stream, an in-memory buffer that OnCompress or
 * OnDeCompress converts in one go, or a produced or consumed stream that converts on its own
 * thread. ClearWorkStream always runs last, so an owned stream lives until every step that reads
 * it is done.
 */
#include "store/vyrStreamFormat.h"

#include "platform/DataSet.h"
#include "platform/Finally.h"
#include "platform/PipeStream.h"
#include "platform/Streams.h"

namespace orisonary {

namespace {

// An empty std::function would throw bad_function_call if called, so unset events are skipped.
void Fire(const TvyrCustomStreamFormat::TNotifyEvent& event, TvyrCustomStreamFormat& sender) {
  if (event) event(sender);
}

}  // namespace

TvyrCustomStreamFormat::~TvyrCustomStreamFormat() = default;

void TvyrCustomStreamFormat::Assign(const TvyrCustomStreamFormat& source) {
  sfData = source.sfData;
  sfCalculated = source.sfCalculated;
  sfLookup = source.sfLookup;
  sfNonVisible = source.sfNonVisible;
  sfBlobs = source.sfBlobs;
  sfDef = source.sfDef;
  sfIndexDef = source.sfIndexDef;
  sfFiltered = source.sfFiltered;
  sfIgnoreRange = source.sfIgnoreRange;
  sfIgnoreMasterDetail = source.sfIgnoreMasterDetail;
  sfDeltas = source.sfDeltas;
  sfDontFilterDeltas = source.sfDontFilterDeltas;
  sfAppend = source.sfAppend;
  sfFieldKind = source.sfFieldKind;
  sfFromStart = source.sfFromStart;
}

void TvyrCustomStreamFormat::ClearWorkStream() {
  // Nulling work_ before destroying the owned stream leaves no pointer to it; when work_ was the
  // table's stream, only the pointer is dropped.
  work_ = nullptr;
  own_work_.reset();
}

void TvyrCustomStreamFormat::FinishWorkStream() {
  // A memory buffer or the table's own stream needs no finishing, and with no owned stream both
  // casts are null.
  if (auto* produced = dynamic_cast<TProducedStream*>(own_work_.get())) produced->Finish();
  if (auto* consumed = dynamic_cast<TConsumedStream*>(own_work_.get())) consumed->Finish();
}

// ---- field maps ----

void TvyrCustomStreamFormat::BuildSaveFieldMap(TDataSet& dataSet) {
  // Every entry starts at -1, so a field no rule picks is left out.
  save_map_.assign(static_cast<size_t>(dataSet.FieldCount()), -1);
  for (int i = 0; i < dataSet.FieldCount(); ++i) {
    TField* f = dataSet.Fields()[i];
    int32_t& entry = save_map_[static_cast<size_t>(i)];
    // On save, a blob is kept if either the blob flag or its kind's flag allows it; a visible blob
    // data field with sfSaveData is saved even without sfSaveBlobs.
    if (f->IsBlob() && (sfBlobs & sfSaveBlobs)) entry = i;
    switch (f->FieldKind()) {
      case fkData: case fkInternalCalc: if (sfData & sfSaveData) entry = i; break;
      case fkCalculated: if (sfCalculated & sfSaveCalculated) entry = i; break;
      case fkLookup: if (sfLookup & sfSaveLookup) entry = i; break;
      case fkAggregate: entry = -1; break;
    }
    // Checked last, so it overrides the blob and kind rules.
    if (!f->Visible && !(sfNonVisible & sfSaveNonVisible)) entry = -1;
  }
}

// Display names in field order; the flag is unused here.
void TvyrCustomStreamFormat::ListFieldNames(TDataSet& dataSet, std::vector<std::string>& list, bool) {
  list.clear();
  for (int i = 0; i < dataSet.FieldCount(); ++i) list.push_back(dataSet.Fields()[i]->DisplayName());
}

// The base matches nothing, so every load entry stays -1.
void TvyrCustomStreamFormat::MatchLoadField(TDataSet&, const std::string&, bool, int&) {}

void TvyrCustomStreamFormat::BuildLoadFieldMap(TDataSet& dataSet, bool flag) {
  std::vector<std::string> names;
  ListFieldNames(dataSet, names, flag);
  load_map_.assign(names.size(), -1);
  for (size_t k = 0; k < names.size(); ++k) {
    int entry = -1;
    MatchLoadField(dataSet, names[k], flag, entry);
    // An index past the field list counts as no match.
    if (entry >= dataSet.FieldCount()) entry = -1;
    if (entry >= 0) {
      TField* f = dataSet.Fields()[entry];
      bool ok = true;
      switch (f->FieldKind()) {
        // Unlike save, load needs every rule to allow the field: the blob flag can only remove it.
        case fkData: case fkInternalCalc: ok = sfData & sfLoadData; break;
        case fkCalculated: ok = sfCalculated & sfLoadCalculated; break;
        case fkLookup: ok = sfLookup & sfLoadLookup; break;
        case fkAggregate: ok = false; break;
      }
      if (f->IsBlob() && !(sfBlobs & sfLoadBlobs)) ok = false;
      if (!f->Visible && !(sfNonVisible & sfLoadNonVisible)) ok = false;
      if (!ok) entry = -1;
    }
    load_map_[k] = entry;
  }
}

// ---- save ----

void TvyrCustomStreamFormat::OpenWorkStreamForSave(TvyrCustomMemTable& table) {
  // OnCompress writes into the table's stream, either alongside through the consumed stream or in
  // AfterSave from the memory buffer.
  if (OnCompress && CompressAlongside) {
    TvyrOnCompress compress = OnCompress;
    TStream* dest = stream_;
    own_work_ = std::make_unique<TConsumedStream>(
        [compress, &table, dest](TStream& in) { compress(table, in, *dest); });
    work_ = own_work_.get();
  } else if (OnCompress) {
    own_work_ = std::make_unique<TMemoryStream>();
    work_ = own_work_.get();
  } else {
    work_ = stream_;
  }
  // Append and truncation act on work_; with OnCompress that is the owned stream, not the table's
  // stream.
  if (sfAppend & sfSaveAppend) {
    work_->Seek(0, soEnd);
  } else if (!(sfAppend & sfSaveInsert)) {
    work_->SetSize(0);
    work_->SetPosition(0);
  }
}

bool TvyrCustomStreamFormat::SaveDetachesControls(TvyrCustomMemTable& table) const {
  const bool switchFilter = table.Filtered() && (sfFiltered & sfSaveFiltered);
  const bool switchMaster = table.MasterDetail && (sfIgnoreMasterDetail & sfSaveIgnoreMasterDetail);
  const bool switchRange = table.RangeActive() && (sfIgnoreRange & sfSaveIgnoreRange);
  // The master-detail link switched off restricts nothing when no master
  // key restricts the table.
  const bool movesTable = switchFilter || (switchMaster && table.MasterRestricted()) || switchRange;
  return movesTable || !LeavesControlsAttached(table);
}

void TvyrCustomStreamFormat::BeforeSave(TvyrCustomMemTable& table) {
  // Cleared first so the restore undoes only this call's changes.
  switches_ = TTableSwitches{};
  const bool switchFilter = table.Filtered() && (sfFiltered & sfSaveFiltered);
  const bool switchMaster = table.MasterDetail && (sfIgnoreMasterDetail & sfSaveIgnoreMasterDetail);
  const bool switchRange = table.RangeActive() && (sfIgnoreRange & sfSaveIgnoreRange);
  try {
    if (SaveDetachesControls(table)) {
      table.DisableControls();
      switches_.controlsDisabled = true;
    }
    table.LockStore();
    switches_.locked = true;
    table.SetCurrentOperation(mtoSaving);
    table.Progress(0, mtpcSave);
    // Recorded before switching, so the restore can put the filter back as it was.
    switches_.wasFiltered = table.Filtered();
    if (switchFilter) {
      switches_.filterSwitched = true;
      table.SetFiltered(false);
    }
    if (switchMaster) {
      switches_.masterSwitched = true;
      table.MasterDetail = false;
    }
    if (switchRange) {
      switches_.rangeSwitched = true;
      table.SetRangeActive(false);  // the switch alone: no refresh
    }
    OpenWorkStreamForSave(table);
    BuildSaveFieldMap(table);
  } catch (...) {
    try {
      RestoreAfterSave(table);
    } catch (...) {
    }
    ClearWorkStream();
    throw;
  }
}

void TvyrCustomStreamFormat::Save(TvyrCustomMemTable& table) {
  // The base's SaveDef and SaveData write nothing.
  Fire(OnBeforeSave, *this);
  SaveDef(table);
  SaveData(table);
  Fire(OnAfterSave, *this);
}

// Puts back exactly the switches BeforeSave changed.
void TvyrCustomStreamFormat::RestoreAfterSave(TvyrCustomMemTable& table) {
  // Copied and cleared first, so a second restore finds nothing to undo.
  TTableSwitches s = switches_;
  switches_ = TTableSwitches{};
  Finally(
      [&] {
        // Each switch goes back to what BeforeSave found.
        if (s.masterSwitched) table.MasterDetail = true;
        if (s.rangeSwitched) table.SetRangeActive(true);
        if (s.filterSwitched) table.SetFiltered(s.wasFiltered);
      },
      [&] {
        table.SetCurrentOperation(mtoIdle);
        // Progress ends and the store unlocks only if BeforeSave got as far as the lock.
        if (s.locked) {
          table.Progress(100, mtpcSave);
          table.UnlockStore();
        }
        if (s.controlsDisabled) table.EnableControls();
      });
}

void TvyrCustomStreamFormat::AfterSave(TvyrCustomMemTable& table) {
  Finally(
      [&] {
        // The compression hand-over runs before the restore, and ClearWorkStream comes outermost,
        // so the owned stream still exists while OnCompress reads it.
        Finally(
            [&] {
              // The work stream is handed over as written: its position is at its end.
              if (dynamic_cast<TConsumedStream*>(own_work_.get()))
                FinishWorkStream();
              else if (OnCompress && own_work_)
                OnCompress(table, *work_, *stream_);
            },
            [&] { RestoreAfterSave(table); });
      },
      [&] { ClearWorkStream(); });
}

// ---- load ----

void TvyrCustomStreamFormat::OpenWorkStreamForLoad(TvyrCustomMemTable& table) {
  if (OnDeCompress && DeCompressAlongside) {
    // Rewinding happens before the decompressor starts reading the table's stream.
    if (sfFromStart & sfLoadFromStart) stream_->SetPosition(0);
    TvyrOnDeCompress decompress = OnDeCompress;
    TStream* source = stream_;
    own_work_ = std::make_unique<TProducedStream>(
        [decompress, &table, source](TStream& out) { decompress(table, *source, out); });
    work_ = own_work_.get();
  } else if (OnDeCompress) {
    own_work_ = std::make_unique<TMemoryStream>();
    work_ = own_work_.get();
    if (sfFromStart & sfLoadFromStart) stream_->SetPosition(0);
    OnDeCompress(table, *stream_, *work_);
    // The expanded buffer is rewound so LoadData reads from its first byte.
    work_->SetPosition(0);
  } else {
    work_ = stream_;
    if (sfFromStart & sfLoadFromStart) work_->SetPosition(0);
  }
}

void TvyrCustomStreamFormat::BeforeLoad(TvyrCustomMemTable& table) {
  // The table runs AfterLoad also when this raises; the switches say what to undo.
  switches_ = TTableSwitches{};
  // Each change is followed at once by its switch, so AfterLoad undoes no more than was done.
  table.DisableControls();
  switches_.controlsDisabled = true;
  table.LockStore();
  switches_.locked = true;
  table.SetCurrentOperation(mtoLoading);
  switches_.persistent = table.Persistent;
  switches_.persistentSwitched = true;
  table.Persistent = false;
  switches_.enableIndexes = table.EnableIndexes;
  switches_.indexesSwitched = true;
  table.EnableIndexes = false;
  table.SuspendLoadChecks(true);
  switches_.checksSuspended = true;
  // A bookmark is taken only if the table is open and repositions after loads.
  if (table.AutoReposition && table.Active()) {
    switches_.positioned = true;
    switches_.bookmark = table.GetBookmark();
  }
  table.Progress(0, mtpcLoad);
  OpenWorkStreamForLoad(table);
  // Built without the flag, before any definition is read; Load builds it again after LoadDef.
  BuildLoadFieldMap(table, false);
}

void TvyrCustomStreamFormat::Load(TvyrCustomMemTable& table) {
  Fire(OnBeforeLoad, *this);
  LoadDef(table);
  BuildLoadFieldMap(table, true);
  // The map is empty only when ListFieldNames returned no names.
  if (load_map_.empty()) throw EMemTableError(vyrtext::NoFieldCountForLoad);
  LoadData(table);
  // An error from an alongside expansion surfaces here, before OnAfterLoad fires.
  FinishWorkStream();
  Fire(OnAfterLoad, *this);
}

void TvyrCustomStreamFormat::RestoreAfterLoad(TvyrCustomMemTable& table) {
  TTableSwitches s = switches_;
  switches_ = TTableSwitches{};
  // Persistent, EnableIndexes and load checks are back before the indexes are rebuilt.
  if (s.persistentSwitched) table.Persistent = s.persistent;
  if (s.indexesSwitched) table.EnableIndexes = s.enableIndexes;
  if (s.checksSuspended) table.SuspendLoadChecks(false);
  Finally(
      [&] {
        if (s.locked) {
          // The store is unlocked through Finally after the index rebuild.
          Finally([&] { table.Store().RebuildTableIndexes(); }, [&] { table.UnlockStore(); });
        }
        if (table.Active() && table.AutoReposition) {
          // The buffers are cleared because they may hold records the load replaced; a bookmark no
          // longer valid falls back to First.
          table.ClearRecordBuffers();
          if (s.positioned && !s.bookmark.empty() && table.BookmarkValid(s.bookmark))
            table.GotoBookmark(s.bookmark);
          else
            table.First();
        }
      },
      [&] {
        if (s.controlsDisabled) table.EnableControls();
        table.Progress(100, mtpcLoad);
        table.SetCurrentOperation(mtoIdle);
      });
  // Refreshes only in browse state, after controls are enabled again.
  if (table.Active() && table.State() == dsBrowse) table.Refresh();
}

void TvyrCustomStreamFormat::AfterLoad(TvyrCustomMemTable& table) {
  // The work stream is dropped after the restore.
  Finally([&] { RestoreAfterLoad(table); }, [&] { ClearWorkStream(); });
}

}  // namespace orisonary
