// TDbfMasterLink: the link from a detail TDbfTable to its master data set.
// The master key limits the detail's selected index to the records whose key
// equals it. A dBase master gives the key by evaluating MasterFields as an
// expression over its current record; any other master by the values of the
// fields MasterFields names (joined as text when there are several). Either
// way the value is turned into the detail tag's key format before searching.
#pragma once

#include <memory>
#include <string>

#include "platform/DataSource.h"
#include "platform/Variant.h"

namespace orisonary {

class TDbfParser;
class TDbfTable;

class TDbfMasterLink : public TDataLink {
 public:
  explicit TDbfMasterLink(TDbfTable* detail);
  ~TDbfMasterLink() override;

  const std::string& FieldNames() const { return fieldNames_; }
  // Stores the text and re-reads the link when it changed.
  void SetFieldNames(const std::string& value);
  bool ValidExpression() const { return validExpression_; }
  // The master's current key value, its text in the detail's code page (as
  // its keys are); Null when the master has no record.
  Variant MasterKey();

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;

 private:
  TDbfTable* MasterTable() const;

  TDbfTable* detail_;
  std::unique_ptr<TDbfParser> parser_;
  std::string fieldNames_;
  bool validExpression_ = false;
};

}  // namespace orisonary
