// The filter expression of a memory table: TvyrFilterExpr over the table's
// fields, evaluated with the record under test served to field reads.
#include "platform/SysStrings.h"
#include "store/vyrMemTable.h"

namespace orisonary {

namespace {

TFilterFieldType FilterTypeOf(TFieldType type) {
  switch (type) {
    case ftString: case ftFixedChar: case ftWideString: return TFilterFieldType::String;
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: return TFilterFieldType::Integer;
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: return TFilterFieldType::Float;
    case ftBoolean: return TFilterFieldType::Boolean;
    case ftDate: return TFilterFieldType::Date;
    case ftTime: return TFilterFieldType::Time;
    case ftDateTime: case ftTimeStamp: return TFilterFieldType::DateTime;
    case ftBytes: case ftVarBytes: case ftADT: case ftArray: return TFilterFieldType::Other;
    default: return IsBlobFieldType(type) ? TFilterFieldType::Blob : TFilterFieldType::Unknown;
  }
}

// The table's fields by name; a field's index is its position in Fields().
class TableFilterSchema : public TFilterSchema {
 public:
  explicit TableFilterSchema(TvyrCustomMemTable& table) : table_(table) {}
  // By full name first ("[ADDR.ZIP]"), as the field list finds fields.
  bool FindField(std::string_view name, TFilterField& field) const override {
    TField* f = table_.Fields().FindField(std::string(name));
    if (!f) return false;
    field.Index = table_.Fields().IndexOf(f);
    field.Type = FilterTypeOf(f->DataType());
    return true;
  }

 private:
  TvyrCustomMemTable& table_;
};

// Field values of the record the table serves to field reads.
class TableFilterRecord : public TFilterRecord {
 public:
  explicit TableFilterRecord(TvyrCustomMemTable& table) : table_(table) {}
  Variant FieldValue(int index) const override {
    if (index < 0 || index >= table_.Fields().Count()) return Variant::Null();
    return table_.Fields()[index]->Value();
  }

 private:
  TvyrCustomMemTable& table_;
};

}  // namespace

void TvyrCustomMemTable::BuildFilterExpression(const std::string& text, TFilterOptions options) {
  FreeFilterExpression();
  std::string trimmed = Trim(text);
  if (trimmed.empty()) return;
  TFilterExprOptions exprOptions;
  exprOptions.CaseInsensitive = (options & foCaseInsensitive) != 0;
  exprOptions.NoPartialCompare = (options & foNoPartialCompare) != 0;
  filter_expression_ = std::make_unique<TvyrFilterExpr>(trimmed, TableFilterSchema(*this), exprOptions);
}

void TvyrCustomMemTable::FreeFilterExpression() { filter_expression_.reset(); }

bool TvyrCustomMemTable::FilterExpressionAccepts(TvyrRecord* record) {
  if (!filter_expression_) return true;
  TvyrRecord* saved = override_record_;
  override_record_ = record;
  try {
    bool accept = filter_expression_->Accepts(TableFilterRecord(*this));
    override_record_ = saved;
    return accept;
  } catch (const EFilterEvalError& e) {
    override_record_ = saved;
    throw EMemTableFilterError(e.Message());
  } catch (...) {
    override_record_ = saved;
    throw;
  }
}

void TvyrCustomMemTable::SetFilterText(const std::string& value) {
  TDataSet::SetFilterText(value);
  FreeFilterExpression();
  if (!Active()) return;
  BuildFilterExpression(value, FilterOptions());
  if (Filtered()) First();
}

}  // namespace orisonary
