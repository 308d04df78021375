#include "controls/FieldDataLink.h"

#include "platform/Cp1252.h"

namespace orisonary {

void TFieldDataLink::SetFieldName(const std::string& name) {
  if (name == field_name_) return;
  field_name_ = name;
  UpdateField();
}

bool TFieldDataLink::CanModify() const {
  TDataSet* ds = DataSet();
  return !ReadOnly && field_ && !field_->ReadOnly && ds && ds->CanModify();
}

bool TFieldDataLink::Edit() {
  if (!CanModify()) return Editing();
  // Entering edit state re-announces the current record, whose values stay
  // as they were: the control keeps its text, cursor and selection then. An
  // empty data set inserts a new record instead, which the control shows.
  TDataSet* ds = DataSet();
  entering_edit_ = ds->State() == dsBrowse && !ds->IsEmpty();
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{entering_edit_};
  TDataLink::Edit();
  return Editing();
}

void TFieldDataLink::Reset() { RecordChanged(nullptr); }

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange();
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::RecordChanged(TField* field) {
  if ((field && field != field_) || entering_edit_) return;
  if (OnDataChange) OnDataChange();
  modified_ = false;
}

void TFieldDataLink::UpdateData() {
  if (!modified_) return;
  if (field_ && OnUpdateData) OnUpdateData();
  modified_ = false;
}

void TFieldDataLink::WritePendingData() {
  if (modified_ && field_ && OnUpdateData) OnUpdateData();
}

void TFieldDataLink::UpdateField() {
  field_ = Active() && !field_name_.empty() ? DataSet()->FindField(field_name_) : nullptr;
  RecordChanged(nullptr);
}

QString FieldText(const std::string& bytes) { return QString::fromStdString(Cp1252ToUtf8(bytes)); }

std::string TextToField(const QString& text) { return Utf8ToCp1252(text.toStdString()); }

}  // namespace orisonary
