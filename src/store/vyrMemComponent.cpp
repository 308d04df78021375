// The memory table as a component: its stored properties (with the records
// as the "Data" property), held-back activation, the clearing of references
// to components that go, and the framework hooks for blob values, block
// reading and exceptions.
#include <memory>

#include "platform/ComponentStream.h"
#include "platform/ExceptionHandler.h"
#include "platform/Finally.h"
#include "store/vyrDeltaHandler.h"
#include "store/vyrMemTable.h"
#include "store/vyrStreamFormat.h"

namespace orisonary {

namespace {

// A format named in a stored form: one of the table's owner's components.
TvyrCustomStreamFormat* ResolveFormat(const TComponent& table, const std::string& name) {
  TComponent* found = table.Owner() ? table.Owner()->FindComponent(name) : nullptr;
  auto* format = dynamic_cast<TvyrCustomStreamFormat*>(found);
  if (!format) throw EReadError(SInvalidPropertyValue);
  return format;
}

}  // namespace

void TvyrCustomMemTable::DefineProperties(TFiler& filer) {
  TDataSet::DefineProperties(filer);
  filer.DefineProperty(
      "DesignActivation", [this](TReader& r) { DesignActivation = r.ReadBoolean(); },
      [this](TWriter& w) { w.WriteBoolean(DesignActivation); }, !DesignActivation);
  filer.DefineProperty(
      "StoreDataOnForm", [this](TReader& r) { StoreDataOnForm = r.ReadBoolean(); },
      [this](TWriter& w) { w.WriteBoolean(StoreDataOnForm); }, StoreDataOnForm);
  filer.DefineProperty(
      "Version", [this](TReader& r) { SetVersion(r.ReadString()); }, [this](TWriter& w) { w.WriteString(Version()); },
      true);
  filer.DefineProperty(
      "FormFormat", [this](TReader& r) { FormFormat = ResolveFormat(*this, r.ReadIdent()); },
      [this](TWriter& w) { w.WriteIdent(FormFormat->Name()); }, FormFormat && !FormFormat->Name().empty());
  // A closed table writes an empty value.
  filer.DefineBinaryProperty(
      "Data",
      [this](TStream& s) {
        auto data = std::make_unique<TMemoryStream>();
        data->LoadFromStream(s);
        form_data_ = std::move(data);
      },
      [this](TStream& s) {
        if (Active()) SaveToStreamWithFormat(s, FormFormat);
      },
      StoreDataOnForm);
}

// Form data read with the component is loaded at most once, by the first
// open after it was read, and dropped either way. Empty form data (a table
// stored closed) holds no records and loads nothing.
void TvyrCustomMemTable::LoadFormData() {
  std::unique_ptr<TMemoryStream> data = std::move(form_data_);
  if (!data || !StoreDataOnForm || data->Size() == 0) return;
  data->SetPosition(0);
  if (OnLoad) OnLoad(*this, mtstStream, data.get());
  LoadFromStreamWithFormat(*data, FormFormat);
}

void TvyrCustomMemTable::Loaded() {
  activation_held_back_ = !DesignActivation;
  Finally([&] { TDataSet::Loaded(); }, [&] { activation_held_back_ = false; });
}

void TvyrCustomMemTable::Notification(TComponent* component, TOperation operation) {
  TDataSet::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == this) Close();
  if (master_link_ && component == master_link_->DataSource()) master_link_->SetDataSource(nullptr);
  if (delta_handler_ && component == delta_handler_) SetDeltaHandler(nullptr);
  if (attached_to_ && component == attached_to_) DetachFromStore();
  for (TComponentReference<TvyrCustomStreamFormat>* format :
       {&DefaultFormat, &CommaTextFormat, &PersistentFormat, &FormFormat, &AllDataFormat})
    format->Forget(component);
}

void TvyrCustomMemTable::CloseBlob(TField* field) {
  if (!open_ || !field->IsBlob()) return;
  bool onRecord = cursor_ >= 0 && cursor_ < current_index_->Count();
  if (onRecord && (State() == dsInactive || State() == dsEdit)) return;
  TvyrStoreLock lock(*store_);
  int no = field->FieldNo();
  TvyrRecord* buffer = AsRecord(ActiveBuffer());
  if (!buffer || no < 1 || no > store_->FieldCount() || !(store_->FieldFlags(no) & kFieldOutOfLine)) return;
  uint8_t* slot = store_->FieldSlot(buffer, field);
  // A buffer's blocks are its own (a fetched buffer shows its stored
  // record's values through empty slots).
  FreeValueBlock(TvyrCommon::SlotBlock(slot));
  TvyrCommon::SetSlotBlock(slot, nullptr);
  slot[0] = 0;
}

void TvyrCustomMemTable::SetBlockReadSize(int value) {
  if (value == BlockReadSize()) return;
  if (value <= 0) {
    if (BlockReadSize() == 0) return;  // -1 and 0 both mean off
    TDataSet::SetBlockReadSize(0);
    CursorPosChanged();
    Resync(0);
    return;
  }
  TDataSet::SetBlockReadSize(value);
  GetNextRecords();
}

void TvyrCustomMemTable::InternalHandleException() { TExceptionHandler::HandleCurrentException(); }

}  // namespace orisonary
