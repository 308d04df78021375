// Variant: a value of one of the scalar types the fields use, Null, Unassigned
// (no value given), or a one-dimensional array of variants (the key of a
// multi-field Locate or Lookup). Strings hold 8-bit Windows-1252 bytes.
// Date-times are kept apart from plain doubles so that a field can tell a date
// key from a number.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/DateTime.h"

namespace orisonary {

enum TVarType { varEmpty, varNull, varBoolean, varInt64, varDouble, varString, varDate, varArray };

class Variant {
 public:
  struct DateValue {
    TDateTime value;
    bool operator==(const DateValue& o) const { return value == o.value; }
  };

  Variant() = default;  // Unassigned
  static Variant Null() { Variant v; v.value_ = NullValue{}; return v; }
  Variant(bool b) : value_(b) {}
  Variant(int i) : value_(static_cast<int64_t>(i)) {}
  Variant(int64_t i) : value_(i) {}
  Variant(double d) : value_(d) {}
  Variant(const char* s) : value_(std::string(s)) {}
  Variant(std::string s) : value_(std::move(s)) {}
  Variant(std::vector<Variant> items) : value_(std::move(items)) {}
  static Variant FromDateTime(TDateTime d) { Variant v; v.value_ = DateValue{d}; return v; }

  TVarType Type() const { return static_cast<TVarType>(value_.index()); }
  bool IsEmpty() const { return Type() == varEmpty; }
  bool IsNull() const { return Type() == varNull; }
  // Unassigned or Null: "no value" in the sense of field assignment.
  bool IsNullOrEmpty() const { return IsEmpty() || IsNull(); }
  bool IsArray() const { return Type() == varArray; }

  // Conversions raise EConvertError "Could not convert variant of type (<from>)
  // into type (<to>)" when the value has no such form; Null and Unassigned
  // convert to nothing.
  bool AsBoolean() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  std::string AsString() const;
  TDateTime AsDateTime() const;

  const std::vector<Variant>& Items() const;  // REQUIRES: IsArray()
  size_t ArrayLength() const { return IsArray() ? Items().size() : 0; }

  bool operator==(const Variant& other) const { return value_ == other.value_; }

  static const char* TypeName(TVarType type);

 private:
  struct EmptyValue { bool operator==(const EmptyValue&) const { return true; } };
  struct NullValue { bool operator==(const NullValue&) const { return true; } };
  [[noreturn]] void CannotConvert(TVarType to) const;

  std::variant<EmptyValue, NullValue, bool, int64_t, double, std::string, DateValue, std::vector<Variant>> value_;
};

}  // namespace orisonary
