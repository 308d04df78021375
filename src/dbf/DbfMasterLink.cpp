/*
 * Supplies a detail table with the current key of its master data set and tells the detail when
 * that key or the link itself changes. ActiveChanged runs when the link activates or its field
 * names or the master's layout change. For a dBase master it compiles the field text into a parser
 * over the master's table file. Any other master only has its field names checked. RecordChanged
 * asks the detail to refresh on each master move. MasterKey reads the key from the parser or from
 * the named fields.
 */
#include "dbf/DbfMasterLink.h"

#include "dbf/DbfExprTableFile.h"
#include "dbf/DbfFile.h"
#include "dbf/DbfParser.h"
#include "dbf/DbfTable.h"

namespace orisonary {

TDbfMasterLink::TDbfMasterLink(TDbfTable* detail) : detail_(detail) {}

TDbfMasterLink::~TDbfMasterLink() { SetDataSource(nullptr); }

TDbfTable* TDbfMasterLink::MasterTable() const { return dynamic_cast<TDbfTable*>(DataSet()); }

void TDbfMasterLink::SetFieldNames(const std::string& value) {
  if (value == fieldNames_) return;
  fieldNames_ = value;
  ActiveChanged();
}

void TDbfMasterLink::ActiveChanged() {
  // Cleared first, so a parse or field lookup that raises leaves the link not valid.
  validExpression_ = false;
  parser_.reset();
  if (Active() && !fieldNames_.empty()) {
    if (TDbfTable* master = MasterTable(); master && master->DbfFile()) {
      // The expression is compiled over the master's table file; the view
      // it reads through lives as long as the parser.
      struct BoundParser : TDbfParser {
        // The base gets the raw pointer before view_ takes ownership, because bases are built
        // before members.
        explicit BoundParser(std::unique_ptr<TDbfExprTableFile> view)
            : TDbfParser(view.get()), view_(std::move(view)) {}
        std::unique_ptr<TDbfExprTableFile> view_;
      };
      parser_ = std::make_unique<BoundParser>(std::make_unique<TDbfExprTableFile>(*master->DbfFile()));
      parser_->ParseExpression(master->Translate(fieldNames_, true), true);
    } else {
      FieldList(*DataSet(), fieldNames_);  // raises for an unknown name
    }
    validExpression_ = true;
  }
  // An inactive detail has nothing to refresh or disable.
  if (!detail_->Active()) return;
  if (Active() && validExpression_)
    detail_->MasterRecordChanged();
  else
    detail_->MasterLinkDisabled();
}

void TDbfMasterLink::CheckBrowseMode() {
  if (detail_->Active()) detail_->CheckBrowseMode();
}

void TDbfMasterLink::RecordChanged(TField*) {
  // Changes made while the master is in dsSetKey state do not move the detail.
  if (DataSet() && DataSet()->State() == dsSetKey) return;
  if (detail_->Active() && validExpression_) detail_->MasterRecordChanged();
}

Variant TDbfMasterLink::MasterKey() {
  TDataSet* master = DataSet();
  if (!master || master->IsEmpty()) return Variant::Null();
  if (parser_) {
    const uint8_t* record = MasterTable()->ActiveRecordData();
    // With no record buffer there is no key, as with an empty master.
    if (!record) return Variant::Null();
    const TExprValue& value = parser_->ExtractFromBuffer(record);
    switch (value.Type) {
      case etString: return Variant(detail_->TranslateFrom(*MasterTable(), value.Text));
      case etBoolean: return Variant(value.Boolean);
      // Date-times come back as floats, like numbers; any other type is returned as its integer.
      case etFloat:
      case etDateTime: return Variant(value.Float);
      default: return Variant(value.Integer);
    }
  }
  // Not a dBase table: its fields answer through the data-set framework, in
  // ANSI.
  std::vector<TField*> fields = FieldList(*master, fieldNames_);
  if (fields.size() == 1) {
    const Variant value = fields[0]->AsVariant();
    // A single field keeps its own variant type, and only string values are translated.
    return value.Type() == varString ? Variant(detail_->Translate(value.AsString(), true)) : value;
  }
  std::string joined;
  // Several fields are joined with no separator, so "AB" and "12" give "AB12".
  for (TField* f : fields) joined += f->AsString();
  return Variant(detail_->Translate(joined, true));
}

}  // namespace orisonary
