/*
 * Converts a Variant's held value between types. Each As method switches on Type() and reads the
 * matching alternative of value_; a pairing it does not handle goes to CannotConvert, which raises
 * EConvertError naming both types through TypeName. Strings are parsed with the C library, and
 * AsBoolean and AsDateTime lean on AsDouble.
 */
#include "platform/Variant.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <strings.h>

#include "platform/Exceptions.h"

namespace orisonary {

const char* Variant::TypeName(TVarType type) {
  switch (type) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varBoolean: return "Boolean";
    case varInt64: return "Int64";
    case varDouble: return "Double";
    case varString: return "String";
    case varDate: return "Date";
    case varArray: return "Array";
  }
  return "Unknown";
}

void Variant::CannotConvert(TVarType to) const {
  throw EConvertError(std::string("Could not convert variant of type (") + TypeName(Type()) +
                      ") into type (" + TypeName(to) + ")");
}

bool Variant::AsBoolean() const {
  switch (Type()) {
    case varBoolean: return std::get<bool>(value_);
    case varInt64: return std::get<int64_t>(value_) != 0;
    case varDouble: return std::get<double>(value_) != 0;
    case varString: {
      const std::string& s = std::get<std::string>(value_);
      if (strcasecmp(s.c_str(), "true") == 0) return true;
      if (strcasecmp(s.c_str(), "false") == 0) return false;
      // Any other string must parse as a number, so "yes" raises the error for Double; "0" gives
      // false.
      return AsDouble() != 0;
    }
    default: CannotConvert(varBoolean);
  }
}

int64_t Variant::AsInt64() const {
  switch (Type()) {
    // True maps to -1, not 1; AsDouble does the same.
    case varBoolean: return std::get<bool>(value_) ? -1 : 0;
    case varInt64: return std::get<int64_t>(value_);
    case varDouble:
    case varDate: {
      double d = Type() == varDouble ? std::get<double>(value_) : std::get<DateValue>(value_).value;
      // Rounds in the current rounding mode, by default to even on ties: 2.5 gives 2.
      double r = std::nearbyint(d);
      // The bound is 2^63: the negative end is representable and allowed, the positive end is one
      // past INT64_MAX and refused.
      if (!std::isfinite(r) || r < -9.2233720368547758e18 || r >= 9.2233720368547758e18) CannotConvert(varInt64);
      return static_cast<int64_t>(r);
    }
    case varString: {
      const std::string& s = std::get<std::string>(value_);
      errno = 0;
      char* end = nullptr;
      // strtoll skips leading whitespace; trailing spaces are skipped below, and any other
      // leftover byte, an empty string or ERANGE is refused.
      long long v = std::strtoll(s.c_str(), &end, 10);
      while (end && *end == ' ') ++end;
      if (s.empty() || errno != 0 || *end != '\0') CannotConvert(varInt64);
      return v;
    }
    default: CannotConvert(varInt64);
  }
}

double Variant::AsDouble() const {
  switch (Type()) {
    case varBoolean: return std::get<bool>(value_) ? -1.0 : 0.0;
    case varInt64: return static_cast<double>(std::get<int64_t>(value_));
    case varDouble: return std::get<double>(value_);
    case varDate: return std::get<DateValue>(value_).value;
    case varString: {
      const std::string& s = std::get<std::string>(value_);
      char* end = nullptr;
      double v = std::strtod(s.c_str(), &end);
      while (end && *end == ' ') ++end;
      if (s.empty() || *end != '\0') CannotConvert(varDouble);
      return v;
    }
    default: CannotConvert(varDouble);
  }
}

std::string Variant::AsString() const {
  switch (Type()) {
    case varBoolean: return std::get<bool>(value_) ? "True" : "False";
    case varInt64: return std::to_string(std::get<int64_t>(value_));
    case varDouble: {
      char buf[64];
      // Fifteen significant digits, so 0.1 prints as 0.1 rather than its full binary expansion.
      std::snprintf(buf, sizeof buf, "%.15g", std::get<double>(value_));
      return buf;
    }
    case varDate: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.15g", std::get<DateValue>(value_).value);
      return buf;
    }
    case varString: return std::get<std::string>(value_);
    default: CannotConvert(varString);
  }
}

TDateTime Variant::AsDateTime() const {
  if (Type() == varDate) return std::get<DateValue>(value_).value;
  // Strings are refused outright even though AsDouble could parse them; a boolean becomes -1 or 0.
  if (Type() == varString) CannotConvert(varDate);
  return AsDouble();
}

// std::get throws std::bad_variant_access when the value is not an array.
const std::vector<Variant>& Variant::Items() const { return std::get<std::vector<Variant>>(value_); }

}  // namespace orisonary
