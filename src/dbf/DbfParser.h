// TDbfParser: the expression parser of a dBase table. Its dictionary holds
// the dBase functions and operators ("+", STR, DTOS, SUBSTR, UPPER/UPPERCASE,
// LOWER/LOWERCASE); every other name of an expression is bound to the table
// field of that name. An index compiles its key expression once and then
// evaluates it per record buffer; the value's type and length are the key's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/ExprParser.h"
#include "dbf/ExprTableFile.h"

#include "dbf/DbfCommon.h"  // EDbfFile

namespace orisonary {

// One field an expression reads: keeps the field's current value where its
// variable word finds it, and refreshes it from each record buffer.
class TFieldVar {
 public:
  TFieldVar(const TExprTableFile* tableFile, int fieldIndex, TExprFieldInfo info);
  virtual ~TFieldVar() = default;
  TFieldVar(const TFieldVar&) = delete;
  TFieldVar& operator=(const TFieldVar&) = delete;

  const TExprFieldInfo& FieldDef() const { return info_; }
  virtual TExpressionType VariableType() const = 0;
  // REQUIRES: record holds the table's RecordSize() bytes.
  virtual void ReadFromRecord(const uint8_t* record) = 0;
  // Makes this field's variable word in parser under name.
  virtual void AddVariable(TCustomExpressionParser& parser, std::string_view name) = 0;
  // The current value as an expression value.
  virtual void ReadValue(TExprValue& out) const = 0;

 protected:
  const TExprTableFile* tableFile_;
  int fieldIndex_;
  TExprFieldInfo info_;
};

// Points into the record buffer; the value is exactly the field's bytes.
class TStringFieldVar : public TFieldVar {
 public:
  using TFieldVar::TFieldVar;
  TExpressionType VariableType() const override { return etString; }
  void ReadFromRecord(const uint8_t* record) override;
  void AddVariable(TCustomExpressionParser& parser, std::string_view name) override;
  void ReadValue(TExprValue& out) const override;

 private:
  const char* fieldText_ = nullptr;
};

// Decodes the field into a T; an empty field reads as 0.
template <typename T, TExpressionType Type>
class TScalarFieldVar : public TFieldVar {
 public:
  using TFieldVar::TFieldVar;
  TExpressionType VariableType() const override { return Type; }
  void ReadFromRecord(const uint8_t* record) override;
  void AddVariable(TCustomExpressionParser& parser, std::string_view name) override;
  void ReadValue(TExprValue& out) const override;

 private:
  T value_{};
};

using TSmallIntFieldVar = TScalarFieldVar<int16_t, etSmallInt>;
using TIntegerFieldVar = TScalarFieldVar<int32_t, etInteger>;
using TBooleanFieldVar = TScalarFieldVar<bool, etBoolean>;
using TFloatFieldVar = TScalarFieldVar<double, etFloat>;
using TDateTimeFieldVar = TScalarFieldVar<double, etDateTime>;
using TLargeIntFieldVar = TScalarFieldVar<int64_t, etLargeInt>;

class TDbfParser : public TCustomExpressionParser {
 public:
  // tableFile may be null and set later. REQUIRES: it outlives the parser.
  explicit TDbfParser(const TExprTableFile* tableFile);
  ~TDbfParser() override;

  const TExprTableFile* TableFile() const { return tableFile_; }
  // REQUIRES: no expression is compiled.
  void SetTableFile(const TExprTableFile* tableFile) { tableFile_ = tableFile; }

  // Compiles text: an expression, or (isExpression false) a single field
  // name. Raises EParserException or EDbfFile; the parser then holds no
  // expression.
  void ParseExpression(std::string_view text, bool isExpression);
  // The value for one record: S values as text (for a single string field
  // its ResultLength bytes), numbers and dates as their typed values. A text
  // may be shorter than ResultLength (SUBSTR outside the text, a zero byte in
  // a field) or longer (STR with a width read from a field); the caller
  // decides how a key takes it. Raises EParserException when a STR width or
  // decimals read from a field is out of range.
  // REQUIRES: record holds the table's RecordSize() bytes.
  const TExprValue& ExtractFromBuffer(const uint8_t* record);

  // Bytes of the value: 1 B, 2 J, 4 I, 8 L F D; for S the length of the
  // text a blank record gives (a single string field: its size).
  int ResultLength() const { return resultLength_; }
  bool IsExpression() const { return isExpression_; }
  TExpressionType ExpressionResultType() const override;
  std::string ExpressionText() const override { return expressionText_; }
  void ClearExpression() override;
  int FieldVarCount() const { return static_cast<int>(fieldVars_.size()); }

 protected:
  void FillExpressList() override;
  // Binds name to the table's field of that name (letters a to z folded to
  // upper case). Raises EDbfFile for an unknown field or one of a type no
  // key may be built on.
  void HandleUnknownVariable(const std::string& name) override;

 private:
  struct BoundField {
    std::string Name;  // as written in the expression
    std::unique_ptr<TFieldVar> Var;
  };

  int FindField(const std::string& name) const;

  const TExprTableFile* tableFile_;
  std::vector<BoundField> fieldVars_;
  std::string expressionText_;
  int resultLength_ = 0;
  bool isExpression_ = true;
  TExpressionType fieldResultType_ = etUnknown;
  TExprValue fieldValue_;
};

}  // namespace orisonary
