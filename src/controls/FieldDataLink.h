// TFieldDataLink: the link a data-aware control keeps to one field of the
// current record. The control shows the field when the link reports a data
// change, calls Edit() before the user's first change (which puts the data set
// in edit state through the data source), marks the change with Modified(),
// and writes its value into the field when asked (UpdateData: on leaving the
// control and before every post). Reset() discards the control's change by
// showing the field again. A control never writes the table itself: values go
// into the field of the data set's record buffer, and the data set posts or
// cancels them.
//
// Also the text conversions of the controls: fields hold Windows-1252 text.
#pragma once

#include <QString>

#include <functional>
#include <string>

#include "platform/DataSource.h"

namespace orisonary {

class TFieldDataLink : public TDataLink {
 public:
  TFieldDataLink() = default;

  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(const std::string& name);
  // The field named FieldName while the link is active, else nullptr.
  TField* Field() const { return field_; }
  bool ReadOnly = false;
  // True when a change typed now could be stored.
  bool CanModify() const;
  // Starts editing unless the field cannot be modified; true when editing.
  bool Edit();
  void Modified() { modified_ = true; }
  bool IsModified() const { return modified_; }
  // Shows the field again, dropping the control's change.
  void Reset();

  std::function<void()> OnDataChange;     // show Field() (may be nullptr)
  std::function<void()> OnUpdateData;     // write the control's value into Field()
  std::function<void()> OnEditingChange;  // Editing() changed
  std::function<void()> OnActiveChange;   // Active() changed

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void UpdateData() override;
  // Writes the control's change into the field, as UpdateData does, and
  // keeps it as the control's change.
  void WritePendingData() override;

 private:
  void UpdateField();

  std::string field_name_;
  TField* field_ = nullptr;
  bool modified_ = false;
  bool entering_edit_ = false;
};

QString FieldText(const std::string& bytes);
std::string TextToField(const QString& text);

}  // namespace orisonary
