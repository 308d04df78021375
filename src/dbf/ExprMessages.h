// Message texts of the expression compiler, in one place. Texts with a
// name are built by the functions below.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "dbf/DbfStrings.h"

namespace orisonary::expr_messages {

inline std::string Concat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text.append(part);
  return text;
}

// Names and texts taken from an expression, which may come from a damaged
// file: bytes outside printable ASCII are shown as \xNN.
inline std::string Printable(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

inline constexpr const char kTooManyArgumentLetters[] = "Too many arguments";
inline constexpr const char kUnequalBrackets[] = "Unequal brackets";
inline constexpr const char kEmptyBrackets[] = "Empty brackets ()";
inline constexpr const char kMissingOperatorBrackets[] = "Missing operator between )(";
inline constexpr const char kMissingOperatorAfterBracket[] =
    "Missing operator between ) and constant/variable";
inline constexpr const char kMissingOperatorBeforeBracket[] =
    "Missing operator between constant/variable and (";
inline constexpr const char kOperandMissing[] = "Operand/function missing";
inline constexpr const char kTooFewArguments[] = "Function or operand has too few arguments";
inline constexpr const char kArgumentTypeMismatch[] = "Argument type mismatch";
inline constexpr const char kTooManyArguments[] = "Function or operand has too many arguments";
inline constexpr const char kReplaceArgCountMismatch[] =
    "Cannot replace variable/function MaxFunctionArg doesn't match";
inline constexpr const char kUndefineWhileExpression[] =
    "Cannot undefine function/variable while expression present";
// Our own additions: outside texts that used to crash, hang or read past
// their end.
inline constexpr const char kUnterminatedString[] = "Unterminated string constant";
inline constexpr const char kNestedTooDeeply[] = "Expression nested too deeply";
inline constexpr const char kStrArgumentRange[] = "STR width or decimals out of range";

// Binding field names of a table (raised as EDbfFile).
inline std::string IndexBasedOnUnknownField(std::string_view name) {
  return FormatDbfMessage(STRING_INDEX_BASED_ON_UNKNOWN_FIELD, Printable(name).c_str());
}
inline std::string IndexBasedOnInvalidField(std::string_view name) {
  return FormatDbfMessage(STRING_INDEX_BASED_ON_INVALID_FIELD, Printable(name).c_str());
}
inline std::string FieldOutsideRecord(std::string_view name) {
  return Concat({"Field \"", Printable(name), "\" lies outside the record"});
}

inline std::string UnknownVariable(std::string_view name) {
  return Concat({"Unknown variable '", Printable(name), "' found."});
}
inline std::string MissingOperator(std::string_view first, std::string_view second) {
  return Concat({"Missing operator between '", Printable(first), "' and '", Printable(second), "'"});
}
inline std::string NotAnInteger(std::string_view text) {
  return Concat({"'", Printable(text), "' is not a valid integer value"});
}
inline std::string NotAFloat(std::string_view text) {
  return Concat({"'", Printable(text), "' is not a valid floating point value"});
}

}  // namespace orisonary::expr_messages
