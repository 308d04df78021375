// Tables sharing one record store: attaching, detaching and the store-wide
// switches a table may only change while it is alone.
#include <memory>

#include "platform/Fields.h"
#include "store/vyrMemTable.h"

namespace orisonary {

void TvyrCustomMemTable::DetachFromStore() {
  Close();
  if (!attached_to_) return;
  store_->DetachTable(this);
  attached_to_ = nullptr;
  own_store_ = std::make_unique<TvyrCommon>(this);
  store_ = own_store_.get();
  store_->AttachTable(this);
  current_index_ = indexes_->RowOrderIndex();
}

void TvyrCustomMemTable::SetAttachedTo(TvyrCustomMemTable* value) {
  if (value == attached_to_) return;
  if (value == this) throw EMemTableError(vyrtext::AttachToItself);
  // Every refusal comes before the table closes or leaves its store, so that
  // a failed attach changes nothing.
  if (value) {
    if (value->AttachedTo()) throw EMemTableError(vyrtext::AttachToAttachment);
    if (!value->Store().CanAttachTable()) throw EMemTableError(vyrtext::TableMustBeClosed);
  }
  DetachFromStore();
  if (!value) return;
  // The own store goes; tables attached to this one get stores of their own.
  std::unique_ptr<TvyrCommon> old = std::move(own_store_);
  store_ = &value->Store();
  store_->AttachTable(this);
  attached_to_ = value;
  value->FreeNotification(this);
  old.reset();
  indexes_->Delete(sort_index_);  // sorted over the old store's records
  indexes_->EmptyAll();
  current_index_ = indexes_->RowOrderIndex();
  FieldDefs().Assign(value->FieldDefs());
  // Fields the owner has and this table lacks, hidden.
  for (int i = 0; i < value->Fields().Count(); ++i) {
    TField* source = value->Fields()[i];
    if (FindField(source->FullName())) continue;
    if (TField* field = CreateFieldAs(source)) {
      CopyFieldProperties(source, field);
      field->Visible = false;
    }
  }
}

// Not under the store lock: the switch decides whether the lock is taken,
// so holding it across the change would leave it unbalanced.
void TvyrCustomMemTable::SetStandalone(bool value) {
  if (value == store_->Standalone()) return;
  if (Active()) throw EMemTableError(vyrtext::TableMustBeClosed);
  if (attached_to_) throw EMemTableError(vyrtext::TableIsAttached);
  store_->SetStandalone(value);
}

}  // namespace orisonary
