/*
 * Binds the names of a key expression to table fields and evaluates the expression against one
 * record buffer at a time. FillExpressList fills the dictionary with functions and operators when
 * the parser is built, and HandleUnknownVariable turns each other name into a TFieldVar whose
 * value slot the parser reads as a variable. ParseExpression compiles the text, or binds a single
 * field, and measures the result length. ExtractFromBuffer then refreshes every bound field from
 * the record before it evaluates. ClearExpression removes the field words again, so a parse must
 * precede any extraction.
 */
#include "dbf/DbfParser.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dbf/DbfFunctions.h"
#include "dbf/ExprMessages.h"

namespace orisonary {

namespace msg = expr_messages;
namespace fn = dbf_functions;

TFieldVar::TFieldVar(const TExprTableFile* tableFile, int fieldIndex, TExprFieldInfo info)
    : tableFile_(tableFile), fieldIndex_(fieldIndex), info_(std::move(info)) {}

void TStringFieldVar::ReadFromRecord(const uint8_t* record) {
  // No copy is made: the pointer aims into the caller's record buffer, so it is valid only while
  // that buffer is. The text is not zero-terminated and its length is info_.Size.
  fieldText_ = reinterpret_cast<const char*>(record + info_.FieldOffset);
}

void TStringFieldVar::AddVariable(TCustomExpressionParser& parser, std::string_view name) {
  // The parser receives the address of fieldText_, so each pointer that ReadFromRecord later
  // stores is seen by the compiled expression.
  parser.AddStringVariable(name, &fieldText_, info_.Size);
}

void TStringFieldVar::ReadValue(TExprValue& out) const {
  out.Type = etString;
  // Before any record has been read the pointer is null, and the value is an empty text.
  if (fieldText_) {
    // Exactly Size bytes are taken, trailing spaces and any zero bytes included.
    out.Text.assign(fieldText_, static_cast<size_t>(info_.Size));
  } else {
    out.Text.clear();
  }
}

template <typename T, TExpressionType Type>
void TScalarFieldVar<T, Type>::ReadFromRecord(const uint8_t* record) {
  TExprFieldValue value;
  // A field that GetFieldValue reports as having no value reads as T{}: 0, false or 0.0.
  if (!tableFile_->GetFieldValue(fieldIndex_, record, value)) {
    value_ = T{};
  } else if constexpr (Type == etBoolean) {
    value_ = value.Boolean;
  } else if constexpr (Type == etFloat || Type == etDateTime) {
    value_ = value.Float;
  } else {
    // Every integer kind comes from the 64-bit Integer member, narrowed to T by the cast.
    value_ = static_cast<T>(value.Integer);
  }
}

template <typename T, TExpressionType Type>
void TScalarFieldVar<T, Type>::AddVariable(TCustomExpressionParser& parser, std::string_view name) {
  if constexpr (Type == etBoolean) {
    // The address of value_ is registered, so evaluation reads whatever ReadFromRecord stored
    // last.
    parser.AddBooleanVariable(name, &value_);
  } else if constexpr (Type == etFloat) {
    parser.AddFloatVariable(name, &value_);
  } else if constexpr (Type == etDateTime) {
    parser.AddDateTimeVariable(name, &value_);
  } else if constexpr (Type == etSmallInt) {
    parser.AddSmallIntVariable(name, &value_);
  } else if constexpr (Type == etInteger) {
    parser.AddIntegerVariable(name, &value_);
  } else {
    parser.AddLargeIntVariable(name, &value_);
  }
}

template <typename T, TExpressionType Type>
void TScalarFieldVar<T, Type>::ReadValue(TExprValue& out) const {
  out.Type = Type;
  if constexpr (Type == etBoolean) {
    out.Boolean = value_;
  } else if constexpr (Type == etFloat || Type == etDateTime) {
    out.Float = value_;
  } else {
    out.Integer = value_;
  }
}

// The member templates are defined only in this file, so these six instantiations are the ones the
// header's aliases can use.
template class TScalarFieldVar<int16_t, etSmallInt>;
template class TScalarFieldVar<int32_t, etInteger>;
template class TScalarFieldVar<bool, etBoolean>;
template class TScalarFieldVar<double, etFloat>;
template class TScalarFieldVar<double, etDateTime>;
template class TScalarFieldVar<int64_t, etLargeInt>;

namespace {

// Unsupported, or a kind outside the listed enumerators, yields nullptr; HandleUnknownVariable
// turns that into an EDbfFile error.
std::unique_ptr<TFieldVar> MakeFieldVar(const TExprTableFile* table, int index,
                                        const TExprFieldInfo& info) {
  switch (info.Kind) {
    case TExprFieldKind::String: return std::make_unique<TStringFieldVar>(table, index, info);
    case TExprFieldKind::SmallInt: return std::make_unique<TSmallIntFieldVar>(table, index, info);
    case TExprFieldKind::Integer: return std::make_unique<TIntegerFieldVar>(table, index, info);
    case TExprFieldKind::Boolean: return std::make_unique<TBooleanFieldVar>(table, index, info);
    case TExprFieldKind::Float: return std::make_unique<TFloatFieldVar>(table, index, info);
    case TExprFieldKind::DateTime: return std::make_unique<TDateTimeFieldVar>(table, index, info);
    case TExprFieldKind::LargeInt: return std::make_unique<TLargeIntFieldVar>(table, index, info);
    case TExprFieldKind::Unsupported: break;
  }
  return nullptr;
}

// Strings and unknown types give 0, because ParseExpression measures string lengths separately.
int ValueLength(TExpressionType type) {
  switch (type) {
    case etBoolean: return 1;
    case etSmallInt: return 2;
    case etInteger: return 4;
    case etLargeInt:
    case etFloat:
    case etDateTime: return 8;
    default: return 0;
  }
}

std::string UpperAscii(std::string_view name) {
  std::string result(name);
  // Only a to z are folded (subtracting 32 turns 'a' into 'A'). Other bytes, non-ASCII ones
  // included, are kept, and the current locale plays no part.
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return result;
}

}  // namespace

TDbfParser::TDbfParser(const TExprTableFile* tableFile) : tableFile_(tableFile) {
  FillExpressList();
}

TDbfParser::~TDbfParser() { ClearExpression(); }

void TDbfParser::FillExpressList() {
  TExpressList& words = Words();
  // "+" and STR are each added more than once, differing only in their argument-type strings
  // ("SS"/"FF", "FII"/"III"/"JII"), so duplicate names must be accepted.
  words.AllowDuplicates = true;
  words.AddSorted(std::make_unique<TLeftBracket>("("));
  words.AddSorted(std::make_unique<TRightBracket>(")"));
  words.AddSorted(std::make_unique<TComma>(","));
  words.AddSorted(TFunction::CreateOper("+", "SS", etString, nullptr, 40));
  words.AddSorted(TFunction::CreateOper("+", "FF", etFloat, fn::AddFloats, 40));
  words.AddSorted(TFunction::Create("STR", "Converts a number to text", "FII", 1, etString,
                                    fn::StrFromFloat));
  words.AddSorted(TFunction::Create("STR", "Converts a number to text", "III", 1, etString,
                                    fn::StrFromInteger));
  words.AddSorted(TFunction::Create("STR", "Converts a number to text", "JII", 1, etString,
                                    fn::StrFromInteger));
  words.AddSorted(TFunction::Create("DTOS", "Converts a date to yyyymmdd", "D", 1, etString,
                                    fn::DateToText));
  words.AddSorted(TFunction::Create("SUBSTR", "Characters from a text", "SII", 3, etString,
                                    fn::SubString));
  // UPPERCASE and UPPER, like LOWERCASE and LOWER, map to the same function.
  words.AddSorted(TFunction::Create("UPPERCASE", "Text in upper case", "S", 1, etString,
                                    fn::UpperCaseText));
  words.AddSorted(TFunction::Create("LOWERCASE", "Text in lower case", "S", 1, etString,
                                    fn::LowerCaseText));
  words.AddSorted(TFunction::Create("UPPER", "Text in upper case", "S", 1, etString,
                                    fn::UpperCaseText));
  words.AddSorted(TFunction::Create("LOWER", "Text in lower case", "S", 1, etString,
                                    fn::LowerCaseText));
}

int TDbfParser::FindField(const std::string& name) const {
  // Without a table no name can be bound.
  if (!tableFile_) return -1;
  std::string wanted = UpperAscii(name);
  for (int i = 0; i < tableFile_->FieldCount(); ++i)
    if (tableFile_->FieldInfo(i).FieldName == wanted) return i;
  return -1;
}

void TDbfParser::HandleUnknownVariable(const std::string& name) {
  int index = FindField(name);
  if (index < 0) throw EDbfFile(msg::IndexBasedOnUnknownField(name));
  TExprFieldInfo info = tableFile_->FieldInfo(index);
  std::unique_ptr<TFieldVar> var = MakeFieldVar(tableFile_, index, info);
  if (!var) throw EDbfFile(msg::IndexBasedOnInvalidField(name));
  // The variable reads the field's bytes straight from each record buffer.
  if (info.FieldOffset < 1 || info.Size < 0 ||
      info.FieldOffset + info.Size > tableFile_->RecordSize())
    throw EDbfFile(msg::FieldOutsideRecord(name));
  // If AddVariable throws, var is destroyed without ever being recorded in fieldVars_.
  var->AddVariable(*this, name);
  // The name as written is kept so ClearExpression can remove that same word again.
  fieldVars_.push_back(BoundField{name, std::move(var)});
}

void TDbfParser::ClearExpression() {
  TCustomExpressionParser::ClearExpression();
  // Each field word is removed from the dictionary before the TFieldVar that owns its value slot
  // is destroyed.
  for (const BoundField& field : fieldVars_) RemoveWord(field.Name, nullptr);
  fieldVars_.clear();
  expressionText_.clear();
  fieldResultType_ = etUnknown;
  resultLength_ = 0;
}

void TDbfParser::ParseExpression(std::string_view text, bool isExpression) {
  // The previous expression and its field words go first, so names from an older expression cannot
  // stay bound.
  ClearExpression();
  isExpression_ = isExpression;
  try {
    if (isExpression) {
      CompileExpression(text);
      if (TCustomExpressionParser::ExpressionResultType() == etString) {
        // A negative record size is clamped to 0; without a table the buffer has only its single
        // extra byte.
        int recordSize = tableFile_ ? std::max(tableFile_->RecordSize(), 0) : 0;
        std::vector<uint8_t> blank(static_cast<size_t>(recordSize) + 1, ' ');
        // InitRecord gives the blank record its spaces, zero-filled pattern fields and defaults,
        // so the length measured is the one an empty record produces.
        if (tableFile_) tableFile_->InitRecord(blank.data());
        const std::string& value = ExtractFromBuffer(blank.data()).Text;
        // strnlen stops at the first zero byte. For example, the expression NAME on a 10-byte
        // field yields 10 spaces and a length of 10.
        resultLength_ = static_cast<int>(::strnlen(value.data(), value.size()));
      }
    } else {
      // In field mode nothing is compiled: the text must name one field, with the same EDbfFile
      // errors an expression would raise.
      HandleUnknownVariable(std::string(text));
      // The field just bound is the last element.
      const TFieldVar& var = *fieldVars_.back().Var;
      fieldResultType_ = var.VariableType();
      if (fieldResultType_ == etString) resultLength_ = var.FieldDef().Size;
    }
  } catch (...) {
    // The partly compiled expression is discarded before the exception is rethrown to the caller.
    TCustomExpressionParser::ClearExpression();
    throw;
  }
  if (ExpressionResultType() != etString) resultLength_ = ValueLength(ExpressionResultType());
  // The text is stored only after success, so after a failed parse ExpressionText stays empty.
  expressionText_ = std::string(text);
}

const TExprValue& TDbfParser::ExtractFromBuffer(const uint8_t* record) {
  // Every bound field must be refreshed before evaluating, because the compiled expression reads
  // only their value slots.
  for (BoundField& field : fieldVars_) field.Var->ReadFromRecord(record);
  if (isExpression_) {
    EvaluateCurrent();
    return Result();
  }
  // If no field is bound, the previous fieldValue_ is returned unchanged.
  if (!fieldVars_.empty()) fieldVars_.front().Var->ReadValue(fieldValue_);
  return fieldValue_;
}

TExpressionType TDbfParser::ExpressionResultType() const {
  return isExpression_ ? TCustomExpressionParser::ExpressionResultType() : fieldResultType_;
}

}  // namespace orisonary
