// TDBLookupComboBox: a drop-down list bound to one field of the current
// record. It lists either fixed items (the stored value is the item text) or
// the rows of another data source (ListSource), showing ListField and storing
// KeyField. Choosing an entry puts the data set in edit state and writes the
// key into the field; the box shows the entry whose key the field holds, and
// nothing when none matches. With the empty item on, the first entry of the
// box is an empty one, in its own colour, that clears the field.
#pragma once

#include <QComboBox>
#include <QStringList>

#include <string>
#include <utility>
#include <vector>

#include "controls/FieldDataLink.h"
#include "platform/Colors.h"

namespace orisonary {

// Keys (field text, Windows-1252) and display texts of a lookup list.
struct TLookupEntry {
  std::string Key;
  QString Display;
};
using TLookupList = std::vector<TLookupEntry>;

// The rows of DataSet from first to last as (KeyField, ListField), leaving the
// data set on the record it was on and its controls undisturbed.
// REQUIRES: DataSet is open and browsing.
TLookupList ReadLookupList(TDataSet& dataSet, const std::string& keyField, const std::string& listField);
// Fixed items: each item is its own key.
TLookupList FixedLookupList(const QStringList& items);

class TDBLookupComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TDBLookupComboBox(QWidget* parent = nullptr);
  ~TDBLookupComboBox() override;

  TFieldDataLink& DataLink() { return link_; }

  void SetItems(const QStringList& items);
  void SetListSource(TDataSource* source);
  TDataSource* ListSource() const { return list_link_.DataSource(); }
  void SetKeyField(const std::string& name);
  // The display column; the list is read again.
  void SetListField(const std::string& name);
  const std::string& ListField() const { return list_field_; }
  void SetShowEmptyItem(bool on, TColor color = clWhite);
  bool ShowEmptyItem() const { return empty_item_; }
  // The entries the box offers after the empty item, in order.
  const TLookupList& Entries() const { return entries_; }
  // Re-reads the list from ListSource.
  void ReloadList();

 private:
  class TListLink : public TDataLink {
   public:
    explicit TListLink(TDBLookupComboBox& owner) : owner_(owner) {}

   protected:
    void ActiveChanged() override { owner_.ReloadList(); }
    void DataSetChanged() override { owner_.ReloadList(); }
    void DataSetScrolled(int) override {}

   private:
    TDBLookupComboBox& owner_;
  };

  void FillBox();
  void ShowFieldValue();
  void EntryChosen(int index);
  // The entry at a box index, -1 for the empty item or none.
  int EntryAt(int boxIndex) const { return boxIndex - (empty_item_ ? 1 : 0); }

  TFieldDataLink link_;
  TListLink list_link_{*this};
  std::string key_field_, list_field_;
  bool fixed_items_ = false;
  bool empty_item_ = false;
  TColor empty_item_color_ = clWhite;
  bool reading_list_ = false;
  TLookupList entries_;
};

}  // namespace orisonary
