/*
 * Keeps each field's platform type, dBase letter, size and precision consistent. Every setter maps
 * one side to the other through NativeToVCL or VCLToNative, then CheckSizePrecision forces the
 * size the letter dictates. A definition asks its owning TDbfFieldDefs for the table version and
 * float preference. Without an owner it assumes dBase IV and no float fields. The list holds
 * definitions through unique_ptr, so a reference returned by Add stays valid as the list grows.
 */
#include "dbf/DbfFields.h"

#include "platform/FieldDefs.h"

#include <algorithm>
#include <cctype>

namespace orisonary {

namespace {

struct DefaultSize {
  TFieldType type;
  int32_t size;
  int32_t precision;
};
// Applied only when a platform definition arrives with size 0. An ftInteger under dBase 7 takes 4
// instead of 9.
constexpr DefaultSize kDefaultSizes[] = {
    {ftSmallint, 4, 0}, {ftInteger, 9, 0}, {ftFloat, 18, 9}, {ftCurrency, 16, 2}, {ftDateTime, 8, 0}, {ftLargeint, 18, 0},
};

}  // namespace

TDbfFieldDef::TDbfFieldDef(TDbfFieldDefs* collection) : collection_(collection) {}

// A definition outside any list is treated as dBase IV.
TTableVersion TDbfFieldDef::Version() const { return collection_ ? collection_->TableVersion() : tvDBase4; }
bool TDbfFieldDef::UseFloatFields() const { return collection_ && collection_->UseFloatFields(); }
int32_t TDbfFieldDef::Index() const { return collection_ ? collection_->IndexOf(this) : -1; }

bool TDbfFieldDef::IsPattern() const {
  return nativeFieldType_ == 'I' || nativeFieldType_ == '+' || nativeFieldType_ == '@' || nativeFieldType_ == 'O';
}

void TDbfFieldDef::AssignTo(TFieldDef& dest) const {
  dest.InternalCalcField = false;
  if (dest.HasChildDefs()) dest.ChildDefs().Clear();
  dest.DataType = fieldType_;
  dest.Required = required_;
  dest.Size = size_;
  dest.Name = fieldName_;
}

void TDbfFieldDef::Assign(const TDbfFieldDef& source) {
  fieldName_ = source.fieldName_;
  fieldType_ = source.fieldType_;
  nativeFieldType_ = source.nativeFieldType_;
  size_ = source.size_;
  precision_ = source.precision_;
  required_ = source.required_;
  fieldOffset_ = source.fieldOffset_;
  autoIncOffset_ = source.autoIncOffset_;
  nextAutoInc_ = source.nextAutoInc_;
  isLockField_ = source.isLockField_;
  hasDefault_ = source.hasDefault_;
  hasMin_ = source.hasMin_;
  hasMax_ = source.hasMax_;
  valueBufferSize_ = source.valueBufferSize_;
  defaultValue_ = source.defaultValue_;
  minValue_ = source.minValue_;
  maxValue_ = source.maxValue_;
  // Source's position in its own list, or -1 when it has none.
  sourceIndex_ = source.Index();
}

void TDbfFieldDef::AssignFieldDef(const std::string& name, TFieldType type, int32_t size, int32_t precision,
                                  bool required, int32_t sourceIndex) {
  fieldName_ = name;
  fieldType_ = type;
  size_ = size;
  precision_ = precision;
  required_ = required;
  sourceIndex_ = sourceIndex;
  fieldOffset_ = autoIncOffset_ = nextAutoInc_ = valueBufferSize_ = 0;
  hasDefault_ = hasMin_ = hasMax_ = isLockField_ = false;
  defaultValue_.clear();
  minValue_.clear();
  maxValue_.clear();
  // The letter comes first, then the default size for a size of 0, then the clamp. ftInteger with
  // size 0 becomes 'N', size 9 on dBase IV, and 'I', size 4 on dBase 7.
  VCLToNative();
  if (size_ == 0) SetDefaultSize();
  CheckSizePrecision();
}

void TDbfFieldDef::SetDefaultSize() {
  for (const DefaultSize& d : kDefaultSizes)
    if (d.type == fieldType_) {
      // There is no break, but each type appears once in the table, so at most one entry applies.
      size_ = fieldType_ == ftInteger && Version() == tvDBase7 ? 4 : d.size;
      precision_ = d.precision;
    }
}

void TDbfFieldDef::SetFieldType(TFieldType type) {
  fieldType_ = type;
  VCLToNative();
  CheckSizePrecision();
}

void TDbfFieldDef::SetNativeFieldType(char letter) {
  nativeFieldType_ = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  NativeToVCL();
  CheckSizePrecision();
}

void TDbfFieldDef::SetSize(int32_t size) {
  size_ = size;
  CheckSizePrecision();
}

void TDbfFieldDef::SetPrecision(int32_t precision) {
  precision_ = precision;
  CheckSizePrecision();
}

void TDbfFieldDef::NativeToVCL() {
  switch (nativeFieldType_) {
    case 'C': fieldType_ = ftString; break;
    case 'N':
    case 'F':
      // Decimals decide first, so 'N' 10.2 is ftFloat. Without decimals, size 4 gives ftSmallint,
      // 12 gives ftLargeint unless float fields are preferred, and 9 gives ftInteger.
      if (precision_ != 0) fieldType_ = ftFloat;
      else if (size_ < 5) fieldType_ = ftSmallint;
      else if (UseFloatFields()) fieldType_ = ftFloat;
      else if (size_ > 9) fieldType_ = ftLargeint;
      else fieldType_ = ftInteger;
      break;
    case 'D': fieldType_ = ftDate; break;
    case 'L': fieldType_ = ftBoolean; break;
    case 'M': fieldType_ = ftMemo; break;
    case 'B': fieldType_ = ftBlob; break;
    case 'G': fieldType_ = ftDBaseOle; break;
    case 'I': fieldType_ = ftInteger; break;
    case '+': fieldType_ = ftAutoInc; break;
    case '@': fieldType_ = ftDateTime; break;
    case 'O': fieldType_ = ftFloat; break;
    case 'T': fieldType_ = ftDateTime; break;
    // An unknown letter is cleared to '\0', so callers can detect it.
    default: fieldType_ = ftUnknown; nativeFieldType_ = '\0'; break;
  }
}

void TDbfFieldDef::VCLToNative() {
  switch (fieldType_) {
    case ftString:
    case ftFixedChar:
    case ftWideString: nativeFieldType_ = 'C'; break;
    case ftSmallint:
    case ftFloat:
    case ftCurrency:
    case ftLargeint: nativeFieldType_ = 'N'; break;
    // Only dBase 7 has the binary 'I' integer; lower levels store it as 'N' text.
    case ftInteger: nativeFieldType_ = Version() == tvDBase7 ? 'I' : 'N'; break;
    case ftDate: nativeFieldType_ = 'D'; break;
    case ftBoolean: nativeFieldType_ = 'L'; break;
    case ftMemo: nativeFieldType_ = 'M'; break;
    case ftBlob: nativeFieldType_ = 'B'; break;
    case ftDBaseOle: nativeFieldType_ = 'G'; break;
    case ftAutoInc: nativeFieldType_ = '+'; break;
    case ftDateTime: nativeFieldType_ = '@'; break;
    // An unmapped type clears both the type and the letter.
    default: fieldType_ = ftUnknown; nativeFieldType_ = '\0'; break;
  }
}

void TDbfFieldDef::CheckSizePrecision() {
  auto fixed = [this](int32_t size) {
    size_ = size;
    precision_ = 0;
  };
  switch (nativeFieldType_) {
    case 'C': fixed(std::clamp(size_, 0, 254)); break;
    case 'N':
    case 'F':
      size_ = std::clamp(size_, 0, 20);
      // Decimals are held to at most size minus 2. Size 5 with 4 decimals keeps 3, and a size
      // below 2 keeps none.
      precision_ = std::clamp(precision_, 0, std::max(size_ - 2, 0));
      break;
    case 'D':
    case '@':
    case 'O': fixed(8); break;
    case 'L': fixed(1); break;
    case 'M':
    case 'B':
    case 'G': fixed(10); break;
    case 'I':
    case '+': fixed(4); break;
    // A cleared '\0' letter also leaves size and precision as given.
    default: break;  // 'T' keeps its declared size
  }
}

void TDbfFieldDef::CalcAutoIncOffset() {
  // Index 0 gives 108 and index 2 gives 68 + 96 + 40 = 204. Any letter other than '+' gives 0.
  autoIncOffset_ = nativeFieldType_ == '+' ? 68 + 48 * Index() + 40 : 0;
}

void TDbfFieldDef::AllocBuffers() {
  valueBufferSize_ = size_;
  // All three buffers are zero-filled to the field size. Size 0 leaves them empty.
  defaultValue_.assign(static_cast<size_t>(size_), '\0');
  minValue_.assign(static_cast<size_t>(size_), '\0');
  maxValue_.assign(static_cast<size_t>(size_), '\0');
}

TDbfFieldDef& TDbfFieldDefs::Add() {
  items_.push_back(std::make_unique<TDbfFieldDef>(this));
  return *items_.back();
}

TDbfFieldDef& TDbfFieldDefs::AddFieldDef(const std::string& name, char letter, int32_t size, int32_t precision) {
  TDbfFieldDef& def = Add();
  def.SetFieldName(name);
  def.SetSize(size);
  def.SetPrecision(precision);
  // The letter is set last so that NativeToVCL and the clamp see the given size and precision.
  def.SetNativeFieldType(letter);
  return def;
}

int TDbfFieldDefs::IndexOf(const TDbfFieldDef* def) const {
  // A linear comparison by address; -1 when the definition is not in this list.
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == def) return static_cast<int>(i);
  return -1;
}

}  // namespace orisonary
