// Master/detail: the table follows a master data set through a master data
// link. The master key record holds the master's current values in the
// detail table's target fields; record acceptance compares each record's
// target fields with it.
#include <algorithm>

#include "platform/Fields.h"
#include "store/vyrMemTable.h"

namespace orisonary {

TMasterDataLink& TvyrCustomMemTable::MasterLink() {
  if (!master_link_) {
    master_link_ = std::make_unique<TMasterDataLink>(this);
    master_link_->OnMasterChange = [this](TMasterDataLink&) { MasterChanged(); };
    master_link_->OnMasterDisable = [this](TMasterDataLink&) { MasterDisabled(); };
    // MasterFields is a field-list text: names may carry option letters.
    master_link_->ResolveFields = [this](const TDataSet& master, const std::string& names) {
      ParseFieldListOf(master, master_field_list_, names);
      std::vector<TField*> fields;
      for (int i = 0; i < master_field_list_.Count(); ++i) fields.push_back(master_field_list_.Fields(i));
      return fields;
    };
  }
  return *master_link_;
}

namespace {

// True when Source's data set is Table or follows Table through a chain of
// memory-table master links.
bool LeadsTo(const TDataSource* source, const TDataSet* table) {
  for (int hops = 0; source && hops < 1000; ++hops) {
    const TDataSet* ds = source->DataSet();
    if (!ds) return false;
    if (ds == table) return true;
    auto* mem = dynamic_cast<const TvyrCustomMemTable*>(ds);
    source = mem ? mem->MasterSource() : nullptr;
  }
  return source != nullptr;  // a chain that long is a loop
}

// The detail fields the master's values go to.
const TvyrFieldList& MasterTargets(TvyrCustomMemTable& table) {
  return table.DetailFieldList().Count() > 0 ? table.DetailFieldList() : table.CurrentIndexFieldList();
}

// How many leading target fields take master values (0 without an active link).
int TargetCount(const TMasterDataLink* link, const TvyrFieldList& target) {
  if (!link || !link->Active()) return 0;
  return std::min(target.Count(), static_cast<int>(link->Fields().size()));
}

}  // namespace

void TvyrCustomMemTable::SetMasterSource(TDataSource* value) {
  if (LeadsTo(value, this)) DatabaseError(vyrtext::SelfReferencingMaster);
  MasterLink().SetDataSource(value);
  if (value) value->FreeNotification(this);
}

void TvyrCustomMemTable::SetMasterFields(const std::string& value) { MasterLink().SetFieldNames(value); }

void TvyrCustomMemTable::SetDetailFields(const std::string& value) {
  detail_fields_ = value;
  if (!Active()) return;
  ParseFieldList(detail_field_list_, detail_fields_);
  // The key record holds the master's values in the old target fields:
  // taken again for the new ones, so that the view follows the new list.
  CheckBrowseMode();
  TakeMasterKey();
  First();
}

bool TvyrCustomMemTable::TakeMasterKey() {
  int n = TargetCount(master_link_.get(), MasterTargets(*this));
  if (n <= 0) return false;
  TvyrRecord* key = master_key_ ? master_key_ : store_->AllocRecord();
  ApplyMasterValues(key);
  SetMasterKey(key, n);
  return true;
}

void TvyrCustomMemTable::SetUpMasterDetail() {
  ParseFieldList(detail_field_list_, detail_fields_);
  TakeMasterKey();
}

void TvyrCustomMemTable::MasterChanged() {
  if (!master_link_ || master_link_->Fields().empty()) return;
  // A pending edit is finished under the master it was made for.
  CheckBrowseMode();
  if (TakeMasterKey()) First();
}

void TvyrCustomMemTable::MasterDisabled() {
  if (Active()) First();
}

void TvyrCustomMemTable::ApplyMasterValues(TvyrRecord* record) {
  if (!record) return;
  const TvyrFieldList& target = MasterTargets(*this);
  int n = TargetCount(master_link_.get(), target);
  for (int i = 0; i < n; ++i)
    SetFieldValue(record, target.Fields(i), master_link_->Fields()[static_cast<size_t>(i)]->AsVariant());
}

}  // namespace orisonary
