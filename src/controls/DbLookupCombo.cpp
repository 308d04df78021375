/*
 * Binds a combo box to one field of the current record, and builds the lists it offers, either
 * from fixed texts or by walking a second data set. Two links drive it: link_ reports changes of
 * the bound field, so the box shows the matching entry, while list_link_ has the list read again
 * whenever the list data set changes. When the user picks an entry, the box puts the data set in
 * edit state, then writes the entry's key into the field (or clears it for the empty item) through
 * OnUpdateData.
 */
#include "controls/DbLookupCombo.h"

#include "controls/DataSetWalk.h"
#include "controls/DbEdits.h"
#include "controls/QtColors.h"

namespace orisonary {

TLookupList ReadLookupList(TDataSet& dataSet, const std::string& keyField, const std::string& listField) {
  TField* key = dataSet.FieldByName(keyField);
  TField* display = dataSet.FieldByName(listField);
  TLookupList list;
  TDataSetWalk walk(dataSet);
  // The loop uses the fields looked up once before it, so each step reads the current row through
  // the same two field objects.
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
    list.push_back({key->AsString(), FieldText(display->AsString())});
  return list;
}

TLookupList FixedLookupList(const QStringList& items) {
  TLookupList list;
  for (const QString& item : items) list.push_back({TextToField(item), item});
  return list;
}

TDBLookupComboBox::TDBLookupComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  link_.OnDataChange = [this] { ShowFieldValue(); };
  link_.OnUpdateData = [this] {
    int index = EntryAt(currentIndex());
    // A negative entry index means the empty item, or no selection, was chosen, so the field
    // becomes null rather than taking a key.
    if (index < 0) link_.Field()->Clear();
    else link_.Field()->SetAsString(entries_[static_cast<size_t>(index)].Key);
  };
  connect(this, &QComboBox::activated, this, &TDBLookupComboBox::EntryChosen);
}

TDBLookupComboBox::~TDBLookupComboBox() {
  // The links call back into this object; detach them while it is whole.
  list_link_.SetDataSource(nullptr);
  link_.SetDataSource(nullptr);
}

void TDBLookupComboBox::SetItems(const QStringList& items) {
  list_link_.SetDataSource(nullptr);
  fixed_items_ = true;
  entries_ = FixedLookupList(items);
  FillBox();
}

void TDBLookupComboBox::SetShowEmptyItem(bool on, TColor color) {
  empty_item_ = on;
  empty_item_color_ = color;
  FillBox();
}

void TDBLookupComboBox::SetListSource(TDataSource* source) {
  fixed_items_ = false;
  list_link_.SetDataSource(source);
  ReloadList();
}

void TDBLookupComboBox::SetKeyField(const std::string& name) {
  key_field_ = name;
  ReloadList();
}

void TDBLookupComboBox::SetListField(const std::string& name) {
  list_field_ = name;
  ReloadList();
}

void TDBLookupComboBox::ReloadList() {
  // Fixed items are never replaced from a data source. The flag stops a ReloadList reached again
  // through the list link while the list is being read.
  if (fixed_items_ || reading_list_) return;
  TDataSet* ds = list_link_.DataSet();
  // With no active source, or no key or list field, this stays empty and the box is cleared.
  TLookupList list;
  if (ds && list_link_.Active() && !key_field_.empty() && !list_field_.empty()) {
    // A list data set being edited keeps the list it had.
    if (ds->State() != dsBrowse) return;
    reading_list_ = true;
    // Clears the flag on every exit from the block, including when ReadLookupList throws.
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{reading_list_};
    list = ReadLookupList(*ds, key_field_, list_field_);
  }
  entries_ = std::move(list);
  FillBox();
}

void TDBLookupComboBox::FillBox() {
  // Clearing and refilling would otherwise emit index-change signals for every step of the refill.
  QSignalBlocker block(this);
  clear();
  if (empty_item_) {
    addItem(QString());
    setItemData(0, ToQColor(empty_item_color_), Qt::BackgroundRole);
  }
  for (const TLookupEntry& e : entries_) addItem(e.Display);
  ShowFieldValue();
}

void TDBLookupComboBox::ShowFieldValue() {
  TField* f = link_.Field();
  int index = -1;
  if (f && !f->IsNull()) {
    const std::string key = f->AsString();
    for (size_t i = 0; i < entries_.size() && index < 0; ++i)
      if (entries_[i].Key == key) index = static_cast<int>(i);
  }
  QSignalBlocker block(this);
  // A null field shows the empty item; a key missing from the list, nothing.
  const bool null = f && f->IsNull();
  // Box indices are entry indices shifted by the empty item. For example, with it on, entry 2 sits
  // at box index 3.
  if (index >= 0) setCurrentIndex(index + (empty_item_ ? 1 : 0));
  else setCurrentIndex(empty_item_ && null ? 0 : -1);
}

void TDBLookupComboBox::EntryChosen(int index) {
  if (!link_.Edit()) {
    ShowFieldValue();
    return;
  }
  {
    // OnUpdateData reads currentIndex, so the chosen index is put back in case the edit's data
    // change showed the field's old value.
    QSignalBlocker block(this);
    setCurrentIndex(index);
  }
  link_.Modified();
  // If the write fails, the box goes back to what the field holds.
  if (!UpdateRecordShowingErrors(link_, this)) ShowFieldValue();
}

}  // namespace orisonary
