// Field objects: one per column of a data set, reading and writing the value
// of that column in the data set's current record through the data set's
// GetFieldData / SetFieldData, in the native buffer format of its type:
//
//   ftString, ftFixedChar   Size characters + zero terminator (8-bit text)
//   ftSmallint / ftWord     int16 / uint16
//   ftBoolean               int16, 0 false, non-zero true (written as 1)
//   ftInteger, ftAutoInc    int32
//   ftLargeint              int64
//   ftFloat, ftCurrency     double
//   ftDate                  int32 day number of TTimeStamp.Date  } passed in an
//   ftTime                  int32 milliseconds of the day        } 8-byte buffer
//   ftDateTime              double, TTimeStamp as milliseconds
//   ftBytes                 Size bytes
//   ftVarBytes              uint16 length, then Size bytes
//   ftTimeStamp             TSQLTimeStamp (16 bytes, platform/DateTime.h)
//   blob types              no buffer; values go through CreateBlobStream
//   ftADT, ftArray          no value of their own (see TObjectField)
//
// A buffer handed to GetFieldData / SetFieldData holds DataSize() bytes.
//
// Validation: a data set calls Validate(newBuffer) before it changes a stored
// value or null flag. While OnValidate runs, the field reads the proposed value;
// a handler that raises leaves the record as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/DbTypes.h"
#include "platform/Variant.h"

namespace orisonary {

class TDataSet;
class TFieldDef;
class TFields;
class TObjectField;
class TStream;

class TField {
 public:
  TField(TFieldType type, int size);
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;
  virtual ~TField();

  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(const std::string& name);
  // The ADT or array field this one is a child of, or nullptr.
  TObjectField* ParentField() const { return parent_; }
  // Makes this field the next child of Parent: an ADT's children keep their
  // own names, an array's are its elements in order. REQUIRES: no parent
  // yet, and the field is not in a field list.
  void SetParentField(TObjectField* parent);
  // The name with the parents': "ADDR.STREET" for the child STREET of the
  // ADT ADDR, "ADDR.PHONES[1]" for the second element of the array PHONES
  // in it; the field name for a field without parent. Field lists and
  // FindField take it.
  std::string FullName() const;
  TFieldType DataType() const { return data_type_; }
  int Size() const { return size_; }
  TFieldKind FieldKind() const { return field_kind_; }
  void SetFieldKind(TFieldKind kind);
  // 1-based column number in the data set's field definitions for data
  // fields, 0 or less for calculated and lookup fields; set when bound.
  int FieldNo() const { return field_no_; }
  // Offset of a calculated field's slot (flag byte + value) in the data set's
  // calculated-fields area; set when bound.
  int Offset() const { return offset_; }
  TDataSet* DataSet() const { return data_set_; }
  std::string DisplayName() const { return DisplayLabel.empty() ? field_name_ : DisplayLabel; }
  bool IsBlob() const { return IsBlobFieldType(data_type_); }
  // Bytes of the native value buffer (see the header comment).
  virtual int DataSize() const;

  bool ReadOnly = false;
  bool Required = false;
  bool Visible = true;
  bool Transliterate = true;
  std::string DisplayLabel;
  std::string DefaultExpression;
  std::string EditMask;
  TAlignment Alignment = taLeftJustify;
  TProviderFlags ProviderFlags = pfInUpdate | pfInWhere;
  // A lookup field (FieldKind fkLookup) shows LookupResultField of the
  // LookupDataSet record whose LookupKeyFields equal this data set's
  // KeyFields (field names separated by ";"); computed with the calculated
  // fields.
  bool Lookup() const { return field_kind_ == fkLookup; }
  void SetLookup(bool value) { SetFieldKind(value ? fkLookup : fkData); }
  std::string KeyFields;
  TDataSet* LookupDataSet = nullptr;
  std::string LookupKeyFields;
  std::string LookupResultField;
  // Characters a control gives the value: as set, else the type's default
  // (the size of a string, 10 for every other type).
  int DisplayWidth() const { return display_width_ > 0 ? display_width_ : DefaultDisplayWidth(); }
  void SetDisplayWidth(int value) { display_width_ = value; }
  std::function<void(TField&)> OnValidate;
  std::function<void(TField&)> OnChange;

  // Reads the value into Buffer (may be nullptr to ask only for presence);
  // returns false for null. REQUIRES: Buffer holds DataSize() bytes.
  bool GetData(void* buffer) const;
  // Writes the value from Buffer, nullptr writes null.
  void SetData(const void* buffer);
  virtual bool IsNull() const { return !GetData(nullptr); }
  virtual void Clear() { SetData(nullptr); }

  virtual std::string AsString() const;
  virtual void SetAsString(const std::string& value);
  virtual int64_t AsInteger() const;
  virtual void SetAsInteger(int64_t value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual TDateTime AsDateTime() const;
  virtual void SetAsDateTime(TDateTime value);
  // Null when the field is null.
  virtual Variant AsVariant() const = 0;
  // Null or Unassigned clears the field.
  virtual void SetAsVariant(const Variant& value) = 0;
  Variant Value() const { return AsVariant(); }
  // The value before the record's pending and unapplied changes.
  Variant OldValue() const;
  void SetValue(const Variant& value) { SetAsVariant(value); }

  // Called by a data set before it stores Buffer (nullptr: null) as the value.
  void Validate(const void* buffer);
  // Called by a data set after the value changed.
  void Change();

 protected:
  int DefaultDisplayWidth() const {
    return data_type_ == ftString || data_type_ == ftFixedChar ? size_ : 10;
  }
  [[noreturn]] void AccessError(const char* typeName) const;
  void CheckRange(int64_t value, int64_t min, int64_t max) const;

  TFieldType data_type_;
  int size_;

 private:
  friend class TDataSet;
  friend class TFields;

  std::string field_name_;
  TObjectField* parent_ = nullptr;
  int element_index_ = -1;  // position in the parent array, -1 otherwise
  TFieldKind field_kind_ = fkData;
  int field_no_ = 0;
  int offset_ = 0;
  TDataSet* data_set_ = nullptr;
  const void* validating_buffer_ = nullptr;
  bool validating_ = false;
  int display_width_ = 0;
};

// ftString and ftFixedChar.
class TStringField : public TField {
 public:
  explicit TStringField(int size = 20, TFieldType type = ftString) : TField(type, size) {}
  int DataSize() const override { return size_ + 1; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int64_t AsInteger() const override;
  void SetAsInteger(int64_t value) override { SetAsString(std::to_string(value)); }
  double AsFloat() const override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override { SetAsString(value ? "T" : "F"); }
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
};

// The numeric fields' display and edit formats (format texts of the
// controls that show them).
class TNumericField : public TField {
 public:
  using TField::TField;
  std::string DisplayFormat;
  std::string EditFormat;
};

// ftSmallint, ftInteger, ftWord and ftAutoInc: whole numbers of 16 or 32 bits.
// With MaxValue or MinValue set (either non-zero) values outside them raise.
class TIntegerField : public TNumericField {
 public:
  explicit TIntegerField(TFieldType type = ftInteger) : TNumericField(type, 0) {}
  int64_t MaxValue = 0;
  int64_t MinValue = 0;
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int64_t AsInteger() const override;
  void SetAsInteger(int64_t value) override;
  double AsFloat() const override { return static_cast<double>(AsInteger()); }
  void SetAsFloat(double value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;

 private:
  bool Read(int64_t& value) const;
};
class TSmallintField : public TIntegerField { public: TSmallintField() : TIntegerField(ftSmallint) {} };
class TWordField : public TIntegerField { public: TWordField() : TIntegerField(ftWord) {} };
class TAutoIncField : public TIntegerField { public: TAutoIncField() : TIntegerField(ftAutoInc) {} };

// ftLargeint: 64-bit values that never pass through a double.
class TLargeintField : public TNumericField {
 public:
  TLargeintField() : TNumericField(ftLargeint, 0) {}
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int64_t AsInteger() const override;
  void SetAsInteger(int64_t value) override;
  double AsFloat() const override { return static_cast<double>(AsInteger()); }
  void SetAsFloat(double value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
};

class TBooleanField : public TField {
 public:
  TBooleanField() : TField(ftBoolean, 0) {}
  // The texts a control shows for true and false: "yes;no".
  std::string DisplayValues;
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  int64_t AsInteger() const override { return AsBoolean() ? 1 : 0; }
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
};

// ftFloat and ftCurrency. With MaxValue or MinValue set (either non-zero)
// values outside them raise.
class TFloatField : public TNumericField {
 public:
  explicit TFloatField(TFieldType type = ftFloat) : TNumericField(type, 0), Currency(type == ftCurrency) {}
  double MaxValue = 0;
  double MinValue = 0;
  int Precision = 15;  // significant digits shown
  bool Currency;
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  int64_t AsInteger() const override;
  void SetAsInteger(int64_t value) override { SetAsFloat(static_cast<double>(value)); }
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
};
class TCurrencyField : public TFloatField { public: TCurrencyField() : TFloatField(ftCurrency) {} };

// ftBCD and ftFMTBcd: a TBcd (34 bytes, see platform/Bcd.h). Size is the
// number of decimals; values pass through the currency scale (4 decimals)
// and text, never through a binary float unless asked for one.
class TBCDField : public TNumericField {
 public:
  explicit TBCDField(int size = 4, TFieldType type = ftBCD) : TNumericField(type, size) {}
  std::string MaxValue;  // decimal texts; empty: no bound
  std::string MinValue;
  int Precision = 0;     // total digits, 0: not set
  bool Currency = false;
  int DataSize() const override { return 34; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  int64_t AsInteger() const override;
  void SetAsInteger(int64_t value) override { SetAsString(std::to_string(value)); }
  // Ten-thousandths; raises EConvertError for a value the currency cannot hold.
  int64_t AsCurrency() const;
  void SetAsCurrency(int64_t value);
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
};

// ftDate, ftTime and ftDateTime.
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TFieldType type = ftDateTime) : TField(type, 0) {}
  std::string DisplayFormat;
  int DataSize() const override { return 8; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;
  // The value of a field of Type held in its native buffer (8 bytes) as
  // Buf holds it. Raises EConvertError for a date-time no calendar holds.
  static TDateTime FromNative(TFieldType type, const uint8_t* buf);
  double AsFloat() const override { return AsDateTime(); }
  void SetAsFloat(double value) override { SetAsDateTime(value); }
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
};
class TDateField : public TDateTimeField { public: TDateField() : TDateTimeField(ftDate) {} };
class TTimeField : public TDateTimeField { public: TTimeField() : TDateTimeField(ftTime) {} };

// ftTimeStamp: a TSQLTimeStamp. Its text is that of a date-time field, with
// ".zzz" milliseconds added when they are not zero, so that text carries
// the whole value.
class TSQLTimeStampField : public TDateTimeField {
 public:
  TSQLTimeStampField() : TDateTimeField(ftTimeStamp) {}
  int DataSize() const override { return static_cast<int>(sizeof(TSQLTimeStamp)); }
  std::string AsString() const override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;
};

// ftADT and ftArray: a field made of child fields. The children are fields
// of the data set in their own right, right after their parent in the data
// set's field list (and their own children after them): an ADT's children
// under their own names, an array's Size elements named "<array>[0]",
// "<array>[1]", ... The parent holds no value of its own: it is null when
// every child is, its variant is the array of its children's values, and
// writing one (an array of as many values, or null) writes the children.
// Its text is "(ADT)" or "(Array)", or empty when null.
// Size: an ADT's number of children, an array's number of elements.
class TObjectField : public TField {
 public:
  TObjectField(TFieldType type, int size) : TField(type, size) {}
  int FieldCount() const { return static_cast<int>(children_.size()); }
  TField* Fields(int i) const { return children_[static_cast<size_t>(i)]; }
  bool IsNull() const override;
  void Clear() override;
  std::string AsString() const override;
  Variant AsVariant() const override;
  // Raises EConvertError for a value that is neither null nor an array of
  // FieldCount() values.
  void SetAsVariant(const Variant& value) override;

 private:
  friend class TField;
  std::vector<TField*> children_;  // owned by the data set's field list
};
class TADTField : public TObjectField { public: TADTField() : TObjectField(ftADT, 0) {} };
class TArrayField : public TObjectField { public: explicit TArrayField(int size) : TObjectField(ftArray, size) {} };

// ftBytes and ftVarBytes: the value as a string of raw bytes.
class TBytesField : public TField {
 public:
  explicit TBytesField(int size = 16, TFieldType type = ftBytes) : TField(type, size) {}
  int DataSize() const override { return data_type_ == ftVarBytes ? size_ + 2 : size_; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
};
class TVarBytesField : public TBytesField { public: explicit TVarBytesField(int size = 16) : TBytesField(size, ftVarBytes) {} };

// Blob types: the value is read and written through the data set's blob stream.
class TBlobField : public TField {
 public:
  explicit TBlobField(TFieldType type = ftBlob) : TField(type, 0), BlobType(type) {}
  TFieldType BlobType;  // the blob kind the value holds (ftMemo, ftGraphic, ...)
  // Set when the engine's blob stream stored a value of the pending edit;
  // Post and Cancel clear it and let the engine close the value (CloseBlob).
  bool Modified = false;
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
};
class TMemoField : public TBlobField { public: TMemoField() : TBlobField(ftMemo) {} };
class TGraphicField : public TBlobField { public: TGraphicField() : TBlobField(ftGraphic) {} };
class TFmtMemoField : public TBlobField { public: TFmtMemoField() : TBlobField(ftFmtMemo) {} };

// Dates and times as field texts: "YYYY-MM-DD", "HH:MM:SS" or both joined by
// a blank; the time may end in ".zzz" milliseconds. Raises EConvertError
// "'%s' is not a valid date and time".
TDateTime TextToDateTime(const std::string& text);

// The field object for a type: raises EDatabaseError "Field '%s' is of an
// unknown type" for types without a field class.
std::unique_ptr<TField> CreateFieldForType(const std::string& name, TFieldType type, int size);

// Fields, the data set's list, takes the field of Def named Name (a child of
// Parent when given) and, for an ADT or array, its children after it. An
// array of Size elements needs exactly one child definition, the element's;
// else, and for more than kMaxCreatedFields fields in all, EDatabaseError.
inline constexpr int kMaxCreatedFields = 4096;
TField* AddFieldForDef(TFields& fields, const TFieldDef& def, const std::string& name, TObjectField* parent);

// The data set's field objects, in column order; owns them.
class TFields {
 public:
  explicit TFields(TDataSet* dataSet) : data_set_(dataSet) {}
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;

  TField* Add(std::unique_ptr<TField> field);
  void Clear() { items_.clear(); }
  // Position of Field, -1 when it is not in the list.
  int IndexOf(const TField* field) const;
  // Moves Field to Index (clamped to the list). REQUIRES: Field is in the list.
  void SetIndex(TField* field, int index);
  // Hands the field objects over, leaving the list empty; Restore puts
  // such a set back in place of the list's fields.
  std::vector<std::unique_ptr<TField>> Release();
  void Restore(std::vector<std::unique_ptr<TField>> fields) { items_ = std::move(fields); }
  int Count() const { return static_cast<int>(items_.size()); }
  TField* operator[](int i) const { return items_[static_cast<size_t>(i)].get(); }
  // Without regard to case, by full name first (FullName), then by the
  // field name of a child; FieldByName raises "Field '%s' not found".
  TField* FindField(const std::string& name) const;
  TField* FieldByName(const std::string& name) const;

 private:
  TDataSet* data_set_;
  std::vector<std::unique_ptr<TField>> items_;
};

// A field named once and then found by its position, for code that reads
// the same fields of many records (record filters, grids): the search by
// name costs more than the read. A list whose fields were made anew, or
// another list, is searched by name again.
class TFieldRef {
 public:
  explicit TFieldRef(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  // nullptr when Fields has no such field.
  TField* FindIn(const TFields& fields) const;
  // Raises like TFields::FieldByName when Fields has no such field.
  TField* In(const TFields& fields) const;

 private:
  std::string name_;
  // Where the field was found last, and its name as the list spells it.
  mutable int index_ = -1;
  mutable std::string found_name_;
};

}  // namespace orisonary
