// Field definitions of a dBase table: the type letter, size and decimals of
// each field descriptor, its place in the record, and the dBase 7 field
// properties (required, minimum, maximum, default). TDbfFieldDefs is the
// ordered list a table file reads from its header or a new table is made from.
//
// Letters and platform types (sizes forced after every change):
//   C  ftString                         size 0..254, decimals 0
//   N,F ftFloat / ftSmallint / ftInteger / ftLargeint (by decimals and size)
//                                       size 0..20, decimals 0..size-2
//   D  ftDate 8   L ftBoolean 1   M ftMemo 10   B ftBlob 10   G ftDBaseOle 10
//   I  ftInteger 4   + ftAutoInc 4   @ ftDateTime 8   O ftFloat 8
//   T  ftDateTime, size as declared
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/FieldTypes.h"

namespace orisonary {

// Table levels; the values are those the table component uses.
enum TTableVersion : uint8_t { tvDBase3 = 2, tvDBase4 = 3, tvDBase7 = 5, tvFoxPro = 6, tvVisualFoxPro = 7 };

class TDbfFieldDefs;
class TFieldDef;

class TDbfFieldDef {
 public:
  explicit TDbfFieldDef(TDbfFieldDefs* collection);
  TDbfFieldDef(const TDbfFieldDef&) = delete;
  TDbfFieldDef& operator=(const TDbfFieldDef&) = delete;

  // Copies everything, value buffers included; SourceIndex becomes Source's
  // position in its list.
  void Assign(const TDbfFieldDef& source);
  // Takes a platform field definition: name, type, size, precision, required
  // and its position; then the letter and, for a size of 0, the default size
  // of the type; the rest is cleared.
  void AssignFieldDef(const std::string& name, TFieldType type, int32_t size, int32_t precision, bool required,
                      int32_t sourceIndex);
  // Into a platform field definition: its attributes and child definitions
  // cleared, then type, required flag, size and name.
  void AssignTo(TFieldDef& dest) const;

  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& name) { fieldName_ = name; }
  TFieldType FieldType() const { return fieldType_; }
  void SetFieldType(TFieldType type);  // maps to a letter, forces the size
  char NativeFieldType() const { return nativeFieldType_; }
  void SetNativeFieldType(char letter);  // upper-cases, maps to a type, forces the size
  int32_t Size() const { return size_; }
  void SetSize(int32_t size);
  int32_t Precision() const { return precision_; }
  void SetPrecision(int32_t precision);
  bool Required() const { return required_; }
  void SetRequired(bool required) { required_ = required; }
  std::string DisplayName() const { return fieldName_; }
  int32_t Index() const;  // position in the owning list

  int32_t FieldOffset() const { return fieldOffset_; }
  void SetFieldOffset(int32_t offset) { fieldOffset_ = offset; }
  int32_t AutoIncOffset() const { return autoIncOffset_; }
  // 68 + 48 * Index + 40 for a '+' field (bytes 40..43 of its dBase 7 descriptor).
  void CalcAutoIncOffset();
  int32_t NextAutoInc() const { return nextAutoInc_; }
  void SetNextAutoInc(int32_t value) { nextAutoInc_ = value; }
  int32_t SourceIndex() const { return sourceIndex_; }
  bool IsLockField() const { return isLockField_; }
  void SetIsLockField(bool value) { isLockField_ = value; }

  // dBase 7 field properties. The buffers hold ValueBufferSize bytes each and
  // exist once AllocBuffers ran.
  bool HasDefault() const { return hasDefault_; }
  bool HasMin() const { return hasMin_; }
  bool HasMax() const { return hasMax_; }
  void SetHasDefault(bool v) { hasDefault_ = v; }
  void SetHasMin(bool v) { hasMin_ = v; }
  void SetHasMax(bool v) { hasMax_ = v; }
  int32_t ValueBufferSize() const { return valueBufferSize_; }
  void AllocBuffers();  // sizes the three buffers to the field's Size
  std::string& DefaultValue() { return defaultValue_; }
  std::string& MinValue() { return minValue_; }
  std::string& MaxValue() { return maxValue_; }
  const std::string& DefaultValue() const { return defaultValue_; }

  // Letter and type helpers shared with the record codec.
  bool IsBlob() const { return nativeFieldType_ == 'M' || nativeFieldType_ == 'B' || nativeFieldType_ == 'G'; }
  // I, +, @ and O store big-endian bit patterns instead of characters.
  bool IsPattern() const;

 private:
  void NativeToVCL();
  void VCLToNative();
  void CheckSizePrecision();
  void SetDefaultSize();
  TTableVersion Version() const;
  bool UseFloatFields() const;

  TDbfFieldDefs* collection_;
  std::string fieldName_;
  TFieldType fieldType_ = ftUnknown;
  char nativeFieldType_ = '\0';
  std::string defaultValue_, minValue_, maxValue_;
  int32_t size_ = 0;
  int32_t precision_ = 0;
  bool hasDefault_ = false, hasMin_ = false, hasMax_ = false;
  int32_t valueBufferSize_ = 0;
  int32_t autoIncOffset_ = 0;
  int32_t sourceIndex_ = -1;
  int32_t fieldOffset_ = 0;
  int32_t nextAutoInc_ = 0;
  bool required_ = false;
  bool isLockField_ = false;
};

class TDbfFieldDefs {
 public:
  TDbfFieldDefs() = default;
  TDbfFieldDefs(const TDbfFieldDefs&) = delete;
  TDbfFieldDefs& operator=(const TDbfFieldDefs&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  TDbfFieldDef& Items(int index) { return *items_.at(static_cast<size_t>(index)); }
  const TDbfFieldDef& Items(int index) const { return *items_.at(static_cast<size_t>(index)); }
  TDbfFieldDef& Add();
  TDbfFieldDef& AddFieldDef(const std::string& name, char letter, int32_t size = 0, int32_t precision = 0);
  void Clear() { items_.clear(); }
  int IndexOf(const TDbfFieldDef* def) const;

  TTableVersion TableVersion() const { return tableVersion_; }
  void SetTableVersion(TTableVersion version) { tableVersion_ = version; }
  bool UseFloatFields() const { return useFloatFields_; }
  void SetUseFloatFields(bool value) { useFloatFields_ = value; }

 private:
  std::vector<std::unique_ptr<TDbfFieldDef>> items_;
  TTableVersion tableVersion_ = tvDBase4;
  bool useFloatFields_ = false;
};

}  // namespace orisonary
