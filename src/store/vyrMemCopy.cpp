// Copies between a memory table and any data set of the framework: the
// structure (CreateTableAs), records (CopyRecords, LoadFromDataSet,
// SaveToDataSet) and key-matched updates (UpdateRecords, UpdateToDataSet).
// Values move through the fields' variants, so floats, dates and 64-bit
// integers arrive exact; both sides may be any TDataSet.
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/DataSource.h"
#include "platform/Fields.h"
#include "platform/Finally.h"
#include "store/vyrMemTable.h"

namespace orisonary {

namespace {

// Types the store keeps under another type.
TFieldType StoredType(TFieldType type) { return type == ftWideString || type == ftGuid ? ftString : type; }

// For each destination field, the source field it takes its value from, or
// nullptr when it is not copied.
std::vector<TField*> MapFields(TDataSet& source, TDataSet& dest, bool skipAutoInc, bool wideStrings) {
  std::vector<TField*> map;
  for (int i = 0; i < dest.Fields().Count(); ++i) {
    TField* d = dest.Fields()[i];
    TField* s = nullptr;
    bool kindCopied = d->FieldKind() != fkLookup && d->FieldKind() != fkAggregate;
    // An ADT or array holds no value of its own: its children, mapped
    // one by one, carry it.
    bool typeCopied = (IsSupportedFieldType(d->DataType()) && d->DataType() != ftADT && d->DataType() != ftArray) ||
                      (wideStrings && d->DataType() == ftWideString);
    if (kindCopied && typeCopied && !(skipAutoInc && d->DataType() == ftAutoInc)) s = source.FindField(d->FullName());
    map.push_back(s);
  }
  return map;
}

void CopyValue(const TField& source, TField& dest) {
  if (source.IsNull()) dest.Clear();
  else dest.SetAsVariant(source.AsVariant());
}

// Reports the share of Total done every 100th record.
void ReportShare(TvyrCustomMemTable& table, int done, int total, TvyrProgressCode code) {
  if (total > 0 && done % 100 == 0) table.Progress(static_cast<int>(int64_t{done} * 100 / total), code);
}

}  // namespace

// ---- store snapshots ----

TvyrCommon::Snapshot TvyrCommon::TakeRecords() {
  TvyrStoreLock lock(*this);
  BeforeChangeAll();
  Snapshot s;
  s.layout = layout_;
  s.records.swap(records_);
  s.free_list.swap(free_list_);
  s.next_record_id = next_record_id_;
  s.next_unique_id = next_unique_id_;
  s.deleted_count = deleted_count_;
  s.autoinc_max = autoinc_max_;
  s.table_id = table_id_;
  next_record_id_ = 0;
  next_unique_id_ = 0;
  deleted_count_ = 0;
  DrawTableID();
  return s;
}

void TvyrCommon::RestoreRecords(Snapshot& s) {
  TvyrStoreLock lock(*this);
  ClearRecords();
  layout_ = s.layout;
  records_.swap(s.records);
  free_list_.swap(s.free_list);
  next_record_id_ = s.next_record_id;
  next_unique_id_ = s.next_unique_id;
  deleted_count_ = s.deleted_count;
  autoinc_max_ = s.autoinc_max;
  table_id_ = s.table_id;
}

void TvyrCommon::FreeSnapshot(Snapshot& s) {
  for (TvyrRecord* r : s.records) FreeChain(s.layout, r, true, true);
  s.records.clear();
  s.free_list.clear();
}

// ---- structure ----

void TvyrCustomMemTable::CopyFieldDef(const TFieldDef& source, TFieldDef& dest) {
  dest.Name = source.Name;
  dest.DataType = StoredType(source.DataType);
  dest.Size = source.Size;
  dest.Precision = source.Precision;
  dest.Required = source.Required;
  dest.InternalCalcField = source.InternalCalcField;
  if (dest.HasChildDefs()) dest.ChildDefs().Clear();
  if (!source.HasChildDefs()) return;
  TFieldDefs& children = const_cast<TFieldDef&>(source).ChildDefs();
  for (int i = 0; i < children.Count(); ++i) {
    const TFieldDef& child = children[i];
    CopyFieldDef(child, dest.ChildDefs().Add(child.Name, StoredType(child.DataType), child.Size, child.Required));
  }
}

TField* TvyrCustomMemTable::CreateFieldAs(const TField* sourceField) {
  TFieldType type = StoredType(sourceField->DataType());
  if (!IsSupportedFieldType(type)) return nullptr;
  // A lone copy of an ADT or array, or of one of their children, would not
  // match the table's definitions: such fields come only from definitions.
  if (type == ftADT || type == ftArray || sourceField->ParentField()) return nullptr;
  std::unique_ptr<TField> field;
  try {
    field = CreateFieldForType(sourceField->FieldName(), type, sourceField->Size());
  } catch (const EDatabaseError&) {
    return nullptr;  // a stored type without a field class of its own
  }
  field->SetFieldKind(sourceField->FieldKind());
  field->KeyFields = sourceField->KeyFields;
  field->LookupDataSet = sourceField->LookupDataSet;
  field->LookupResultField = sourceField->LookupResultField;
  field->LookupKeyFields = sourceField->LookupKeyFields;
  auto* sourceBcd = dynamic_cast<const TBCDField*>(sourceField);
  if (auto* bcd = dynamic_cast<TBCDField*>(field.get()); bcd && sourceBcd) bcd->Precision = sourceBcd->Precision;
  return Fields().Add(std::move(field));
}

namespace {

// Copies the properties a field class adds when both fields are of it.
template <typename Class, typename Copy>
void CopyClassProperties(const TField* source, TField* dest, Copy copy) {
  auto* s = dynamic_cast<const Class*>(source);
  auto* d = dynamic_cast<Class*>(dest);
  if (s && d) copy(*s, *d);
}

}  // namespace

void TvyrCustomMemTable::CopyFieldProperties(const TField* source, TField* dest) {
  if (!source || !dest || source == dest) return;
  dest->EditMask = source->EditMask;
  dest->SetDisplayWidth(source->DisplayWidth());
  dest->DisplayLabel = source->DisplayLabel;
  dest->Required = source->Required;
  dest->ReadOnly = source->ReadOnly;
  dest->Visible = source->Visible;
  dest->DefaultExpression = source->DefaultExpression;
  dest->Alignment = source->Alignment;
  dest->ProviderFlags = source->ProviderFlags;
  CopyClassProperties<TNumericField>(source, dest, [](const TNumericField& s, TNumericField& d) {
    d.DisplayFormat = s.DisplayFormat;
    d.EditFormat = s.EditFormat;
  });
  CopyClassProperties<TIntegerField>(source, dest, [](const TIntegerField& s, TIntegerField& d) {
    d.MaxValue = s.MaxValue;
    d.MinValue = s.MinValue;
  });
  CopyClassProperties<TDateTimeField>(source, dest,
                                      [](const TDateTimeField& s, TDateTimeField& d) { d.DisplayFormat = s.DisplayFormat; });
  CopyClassProperties<TBooleanField>(source, dest,
                                     [](const TBooleanField& s, TBooleanField& d) { d.DisplayValues = s.DisplayValues; });
  CopyClassProperties<TStringField>(source, dest,
                                    [](const TStringField& s, TStringField& d) { d.Transliterate = s.Transliterate; });
  CopyClassProperties<TFloatField>(source, dest, [](const TFloatField& s, TFloatField& d) {
    d.MaxValue = s.MaxValue;
    d.MinValue = s.MinValue;
    d.Precision = s.Precision;
    d.Currency = s.Currency;
  });
  CopyClassProperties<TBCDField>(source, dest, [](const TBCDField& s, TBCDField& d) {
    d.MaxValue = s.MaxValue;
    d.MinValue = s.MinValue;
    d.Currency = s.Currency;
  });
  CopyClassProperties<TBlobField>(source, dest, [](const TBlobField& s, TBlobField& d) {
    d.BlobType = s.BlobType;
    d.Transliterate = s.Transliterate;
  });
  if (OnSetupFieldProperties) OnSetupFieldProperties(*this, *dest);
}

void TvyrCustomMemTable::CopyFieldsProperties(TDataSet* source, TvyrCustomMemTable* dest) {
  for (int i = 0; i < dest->Fields().Count(); ++i) {
    TField* d = dest->Fields()[i];
    if (TField* s = source->FindField(d->FullName())) dest->CopyFieldProperties(s, d);
  }
}

void TvyrCustomMemTable::CreateTableAs(TDataSet* source, TvyrCopyFlags options) {
  if (store_->IsAnyTableActive()) store_->CloseTables(nullptr);
  if (!source) return;
  // A source without definitions (a closed data set with persistent fields)
  // is described by its data fields.
  TFieldDefs fromFields;
  const TFieldDefs* sourceDefs = &source->FieldDefs();
  if (sourceDefs->Count() == 0) {
    DescribeFields(*source, fromFields);
    sourceDefs = &fromFields;
  }
  if (sourceDefs->Count() > kMaxFields) throw EMemTableError(vyrtext::TooManyFieldDefs);
  FieldDefs().Clear();
  for (int i = 0; i < sourceDefs->Count(); ++i) {
    const TFieldDef& def = (*sourceDefs)[i];
    if (!IsSupportedFieldType(StoredType(def.DataType))) continue;
    if ((options & mtcfOnlySourceFields) && !source->FindField(def.Name)) continue;
    CopyFieldDef(def, FieldDefs().Add(def.Name, StoredType(def.DataType), def.Size, def.Required));
  }
  DestroyFields();
  bool persistent = !source->DefaultFields() && source->Fields().Count() > 0;
  bool extraFields = false;
  for (int i = 0; i < source->Fields().Count(); ++i) {
    TFieldKind kind = source->Fields()[i]->FieldKind();
    extraFields |= (kind == fkLookup && (options & mtcfLookupFields)) ||
                   (kind == fkCalculated && (options & mtcfCalcFields));
  }
  // Calculated fields beside default data fields would hide the data
  // fields at open: the data fields are made persistent with them.
  if (persistent || extraFields) CreateFields();
  for (int i = 0; i < source->Fields().Count(); ++i) {
    TField* f = source->Fields()[i];
    bool wanted = (f->FieldKind() == fkLookup && (options & mtcfLookupFields)) ||
                  (f->FieldKind() == fkCalculated && (options & mtcfCalcFields));
    if (!wanted || FindField(f->FieldName())) continue;
    TField* created = CreateFieldAs(f);
    if (created && (options & mtcfFieldIndex)) Fields().SetIndex(created, i);
  }
  if (options & mtcfProperties) CopyFieldsProperties(source, this);
  FindAutoIncField();
}

// ---- records ----

bool TvyrCustomMemTable::FillAndPost(TDataSet* source, TDataSet* dest, const std::vector<TField*>& map) {
  try {
    for (size_t i = 0; i < map.size(); ++i) {
      TField* d = dest->Fields()[static_cast<int>(i)];
      if (map[i]) {
        if (source == this && OnSaveField) OnSaveField(*this, static_cast<int>(i), *map[i]);
        CopyValue(*map[i], *d);
      }
      if (dest == this && OnLoadField) OnLoadField(*this, static_cast<int>(i), *d);
    }
    bool keep = true;
    if (dest == this && OnLoadRecord) OnLoadRecord(*this, keep);
    if (!keep) {
      dest->Cancel();
      return false;
    }
    dest->Post();
    return true;
  } catch (...) {
    // A half-filled record must not be posted by the next move.
    dest->Cancel();
    throw;
  }
}

int TvyrCustomMemTable::CopyRecords(TDataSet* source, TDataSet* dest, int limit) {
  if (!source || !dest || source == dest) return 0;
  Progress(0, mtpcCopy);
  std::vector<TField*> map = MapFields(*source, *dest, !dest->IsEmpty(), false);
  int total = OnProgress ? source->RecordCount() : 0;
  if (total < 1) Progress(50, mtpcCopy);
  loaded_completely_ = true;
  int posted = 0;
  int read = 0;
  while (!source->Eof()) {
    ReportShare(*this, read++, total, mtpcCopy);
    bool accept = true;
    if (source == this && OnSaveRecord) OnSaveRecord(*this, accept);
    if (accept) {
      dest->Append();
      if (FillAndPost(source, dest, map)) ++posted;
      if (limit > 0 && posted >= limit) {
        loaded_completely_ = source->Eof();
        break;
      }
    }
    source->Next();
  }
  Progress(100, mtpcCopy);
  return posted;
}

// What a table held before LoadFromDataSet replaced it, given back when the
// copy fails: its records and, when the structure is replaced too, its field
// definitions and persistent field objects.
struct TvyrCustomMemTable::HeldContents {
  bool records = false;
  bool structure = false;
  bool wasActive = false;
  // Appending: the first UniqueRecordID a copy gets, and the AutoInc
  // maximum before it; the copies are removed again when the load fails.
  int32_t first_copy_id = -1;
  int32_t autoinc_max = -1;
  TvyrCommon::Snapshot snapshot;
  TFieldDefs defs;
  std::vector<std::unique_ptr<TField>> fields;
};

void TvyrCustomMemTable::HoldContents(HeldContents& held, TvyrCopyFlags options) {
  held.wasActive = Active();
  if (!(options & mtcfAppend)) {
    TvyrStoreLock lock(*store_);
    for (TvyrCustomMemTable* t : store_->Tables())
      if (t->Active()) t->EmptyTableView();
    held.snapshot = store_->TakeRecords();
    held.records = true;
  } else {
    held.first_copy_id = store_->NextUniqueRecordID();
    held.autoinc_max = store_->AutoIncMax();
  }
  if (options & mtcfStructure) {
    held.defs.Assign(FieldDefs());
    try {
      Close();
    } catch (...) {
      GiveBackContents(held, true);
      throw;
    }
    // A closed table keeps only persistent field objects.
    held.fields = Fields().Release();
    held.structure = true;
  }
}

void TvyrCustomMemTable::GiveBackContents(HeldContents& held, bool failed) {
  TvyrStoreLock lock(*store_);
  if (!failed) {
    store_->FreeSnapshot(held.snapshot);
    return;
  }
  for (TvyrCustomMemTable* t : store_->Tables())
    if (t->Active()) t->EmptyTableView();
  if (held.first_copy_id >= 0) {
    for (int id = 0; id < store_->RecordListCount(); ++id)
      if (TvyrRecord* r = store_->RecordAt(id); r && r->UniqueRecordID >= held.first_copy_id) store_->DeleteRecord(r);
    store_->SetAutoIncMax(held.autoinc_max);
  }
  if (held.structure) {
    Close();
    DestroyFields();
    Fields().Restore(std::move(held.fields));
    FieldDefs().Assign(held.defs);
    try {
      if (held.wasActive) Open();
    } catch (const Exception&) {
      // The old layout no longer opens: its records cannot be shown again.
    }
    if (!Active()) {
      store_->FreeSnapshot(held.snapshot);
      return;
    }
  }
  if (held.records) store_->RestoreRecords(held.snapshot);
}

void TvyrCustomMemTable::LoadFromDataSet(TDataSet* source, TvyrCopyFlags options) {
  if (!source || source == this) return;
  if ((options & mtcfAppend) && (options & (mtcfStructure | mtcfProperties)))
    throw EMemTableError(vyrtext::AppendAndStructure);
  // Laying out an attached table anew would close, and so empty, the store
  // its owner's records live in.
  if ((options & mtcfStructure) && attached_to_) throw EMemTableError(vyrtext::TableIsAttached);
  if (OnLoad) OnLoad(*this, mtstDataSet, nullptr);
  HeldContents held;
  HoldContents(held, options);
  bool sourceActive = source->Active();
  bool filtered = Filtered();
  TDataSource* masterSource = MasterSource();
  bool enableIndexes = EnableIndexes;
  // The indexes are rebuilt once at the end rather than kept up per record.
  EnableIndexes = false;
  ignore_read_only_ = true;
  DisableControls();
  source->DisableControls();
  TBookmark position;
  bool failed = true;
  Finally([&] {
    source->Open();
    try {
      position = source->GetBookmark();
    } catch (const Exception&) {
      // A data set without bookmarks is left where the copy ends.
    }
    if (filtered) SetFiltered(false);
    if (masterSource) MasterLink().SetDataSource(nullptr);
    source->CheckBrowseMode();
    if (options & mtcfStructure) CreateTableAs(source, options);
    Open();
    if (!(options & mtcfAppend) && (options & mtcfProperties)) CopyFieldsProperties(source, this);
    CheckBrowseMode();
    if (!source->Bof()) source->First();
    load_count_ = CopyRecords(source, this, LoadLimit);
    // The indexes take the copies here, inside the load: a unique index that
    // refuses them fails the load, and what the table held is given back.
    EnableIndexes = enableIndexes;
    store_->InvalidateTableIndexes();
    store_->SyncTableIndexes();
    First();
    failed = false;
  }, [&] {
    // Every step runs even when one before it raised; the first error is
    // passed on once all have run.
    std::exception_ptr error;
    auto step = [&](const std::function<void()>& f) {
      try {
        f();
      } catch (...) {
        if (!error) error = std::current_exception();
      }
    };
    step([&] { GiveBackContents(held, failed); });
    EnableIndexes = enableIndexes;
    ignore_read_only_ = false;
    if (failed) {
      step([&] {
        store_->InvalidateTableIndexes();
        store_->SyncTableIndexes();
      });
    }
    if (!position.empty()) {
      try {
        source->GotoBookmark(position);
      } catch (const Exception&) {
        // The record is gone from the source; nothing to return to.
      }
    }
    source->EnableControls();
    EnableControls();
    if (!sourceActive) step([&] { source->Close(); });
    if (filtered) step([&] { SetFiltered(true); });
    if (masterSource) step([&] { MasterLink().SetDataSource(masterSource); });
    if (Active()) {
      step([&] {
        First();
        store_->RefreshTables(this);
      });
    }
    if (error) std::rethrow_exception(error);
  });
}

void TvyrCustomMemTable::CopyIntoDataSet(TDataSet* dest, const std::function<void()>& copy) {
  bool destActive = dest->Active();
  DisableControls();
  dest->DisableControls();
  Finally([&] {
    dest->Open();
    dest->CheckBrowseMode();
    Open();
    CheckBrowseMode();
    First();
    copy();
    dest->First();
  }, [&] {
    dest->EnableControls();
    EnableControls();
    if (!destActive) dest->Close();
  });
}

void TvyrCustomMemTable::SaveToDataSet(TDataSet* dest) {
  if (!dest || dest == this) return;
  if (OnSave) OnSave(*this, mtstDataSet, nullptr);
  CopyIntoDataSet(dest, [&] { save_count_ = CopyRecords(this, dest, SaveLimit); });
}

// ---- updates ----

int TvyrCustomMemTable::UpdateRecords(TDataSet* source, TDataSet* dest, const std::string& keyFields,
                                      TvyrUpdateFlags flags, int limit) {
  int posted = 0;
  Progress(0, mtpcUpdate);
  Finally([&] {
    if (!source || !dest || source == dest) return;
    // The key values are read from the source's own fields.
    std::vector<TField*> keys = FieldList(*source, keyFields);
    std::string keyNames;
    for (TField* k : keys) {
      if (!keyNames.empty()) keyNames += ';';
      keyNames += k->FullName();
    }
    std::vector<TField*> map = MapFields(*source, *dest, false, true);
    source->First();
    int total = source->RecordCount();
    if (total <= 0) Progress(50, mtpcUpdate);
    int read = 0;
    for (; !source->Eof(); source->Next()) {
      ReportShare(*this, read++, total, mtpcUpdate);
      bool accept = true;
      if (source == this && OnSaveRecord) OnSaveRecord(*this, accept);
      if (!accept || keys.empty()) continue;
      Variant keyValues;
      if (keys.size() == 1) {
        keyValues = keys[0]->AsVariant();
      } else {
        std::vector<Variant> items;
        for (TField* k : keys) items.push_back(k->AsVariant());
        keyValues = Variant(std::move(items));
      }
      // A record that exists is edited or skipped, never duplicated.
      if (dest->Locate(keyNames, keyValues, 0)) {
        if (!(flags & mtudEditExisting)) continue;
        dest->Edit();
      } else {
        if (!(flags & mtudAppendMissing)) continue;
        dest->Append();
      }
      if (!FillAndPost(source, dest, map)) continue;
      ++posted;
      if (limit > 0 && posted >= limit) break;
    }
  }, [&] { Progress(100, mtpcUpdate); });
  return posted;
}

void TvyrCustomMemTable::UpdateToDataSet(TDataSet* dest, const std::string& keyFields, TvyrUpdateFlags flags) {
  if (Active()) CheckBrowseMode();
  if (!dest || dest == this) return;
  if (OnSave) OnSave(*this, mtstDataSet, nullptr);
  CopyIntoDataSet(dest, [&] { UpdateRecords(this, dest, keyFields, flags, 0); });
}

}  // namespace orisonary
