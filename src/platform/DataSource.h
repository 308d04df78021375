// TDataSource connects a data set to the data-aware controls; each control
// follows it through a TDataLink, whose virtual notifications tell the
// control that the data set opened or closed (ActiveChanged), entered or
// left editing (EditingChanged), that the current record's values changed
// (RecordChanged), that the whole window of records changed
// (DataSetChanged) or scrolled (DataSetScrolled), and that pending edits must
// be written into the fields (UpdateData, before a post), or written there
// while the link keeps them as pending (WritePendingData, for a copy of the
// record being edited: TDataSet::WritePendingValues). A link asks for a
// window of BufferCount records; ActiveRecord is the current row's place in
// that window.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/DataSet.h"

namespace orisonary {

class TDataLink;

// As a component, a data source tells the components that refer to it (a
// detail's master link) when it goes, while it is still whole.
class TDataSource : public TComponent {
 public:
  TDataSource() = default;
  ~TDataSource() override;
  std::string ClassName() const override { return "TDataSource"; }

  TDataSet* DataSet() const { return data_set_; }
  void SetDataSet(TDataSet* dataSet);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  // The data set's state, dsInactive when there is none or when disabled.
  TDataSetState State() const { return state_; }
  bool AutoEdit = true;
  // Puts the data set into edit mode when AutoEdit allows and it is browsing.
  void Edit();

  std::function<void(TDataSource&)> OnStateChange;
  std::function<void(TDataSource&, TField*)> OnDataChange;
  std::function<void(TDataSource&)> OnUpdateData;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent event, const void* info);
  void UpdateState();
  void NotifyLinks(TDataEvent event, const void* info);

  TDataSet* data_set_ = nullptr;
  bool enabled_ = true;
  TDataSetState state_ = dsInactive;
  std::vector<TDataLink*> links_;
};

class TDataLink {
 public:
  TDataLink() = default;
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;
  virtual ~TDataLink();

  TDataSource* DataSource() const { return data_source_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const { return data_source_ ? data_source_->DataSet() : nullptr; }
  bool Active() const { return active_; }
  bool Editing() const { return editing_; }
  int BufferCount() const { return buffer_count_; }
  void SetBufferCount(int value);
  // Rows of the window this link shows, and the current row among them.
  int RecordCount() const;
  int ActiveRecord() const;
  // REQUIRES: 0 <= Value < RecordCount(); for painting each row.
  void SetActiveRecord(int value);
  // Starts editing through the data source; true when the data set is editing.
  bool Edit();
  // Asks the control for its pending value (UpdateData).
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void EditingChanged() {}
  virtual void RecordChanged(TField* field) { (void)field; }
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int distance) { (void)distance; DataSetChanged(); }
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void UpdateData() {}
  virtual void WritePendingData() {}
  virtual void CheckBrowseMode() {}

 private:
  friend class TDataSource;
  void DataEvent(TDataEvent event, const void* info);
  void UpdateState();

  TDataSource* data_source_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
  bool updating_ = false;
  int buffer_count_ = 1;
  int first_record_ = 0;
};

// The link a detail data set keeps to its master: it resolves FieldNames
// (names separated by ";") to the master's fields whenever the master opens
// or changes layout, and tells the detail through OnMasterChange when the
// master's current record or one of those fields changes, and through
// OnMasterDisable when the master closes or the link has no fields. A
// pending edit of the detail is posted before the master moves.
class TMasterDataLink : public TDataLink {
 public:
  explicit TMasterDataLink(TDataSet* detail) : detail_(detail) {}

  const std::string& FieldNames() const { return field_names_; }
  void SetFieldNames(const std::string& names);
  // The master's fields named by FieldNames, resolved while the link is active.
  const std::vector<TField*>& Fields() const { return fields_; }

  std::function<void(TMasterDataLink&)> OnMasterChange;
  std::function<void(TMasterDataLink&)> OnMasterDisable;
  // Resolves FieldNames over the master when the detail's engine reads more
  // into the text than names (per-field options); FieldList when unset.
  std::function<std::vector<TField*>(const TDataSet& master, const std::string& names)> ResolveFields;

 protected:
  void ActiveChanged() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;
  void CheckBrowseMode() override;

 private:
  TDataSet* detail_;
  std::string field_names_;
  std::vector<TField*> fields_;
};

// The fields named in Names (separated by ";", blanks around names ignored),
// in order; raises "Field '%s' not found" for an unknown name.
std::vector<TField*> FieldList(const TDataSet& dataSet, const std::string& names);

}  // namespace orisonary
