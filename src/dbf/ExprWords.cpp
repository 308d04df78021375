/*
 * Implements the words and the dictionary of the expression compiler. Every word stores its name
 * lowered once, at construction. Constants build their TExprValue once, from text or from a value,
 * and copy it out on every read. Variables dereference their owner's storage on every ReadValue,
 * so each evaluation sees current data. Functions either call their routine or concatenate
 * argument texts. The dictionary stays sorted by CompareWordNames through one binary search, which
 * AddSorted, AddOrReplace and IndexOfItem all rely on.
 */
#include "dbf/ExprWords.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dbf/ExprMessages.h"

namespace orisonary {

namespace {

// Only A to Z change, so bytes outside that range keep their value both in stored names and in
// comparisons.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string LowerName(std::string_view name) {
  std::string result(name);
  for (char& c : result) c = LowerAscii(c);
  return result;
}

bool IsQuote(char c) { return c == '\'' || c == '"'; }

}  // namespace

// Lower-case letters are not accepted: 'b' gives etUnknown.
TExpressionType TypeFromLetter(char letter) {
  switch (letter) {
    case 'B': return etBoolean;
    case 'I': return etInteger;
    case 'J': return etSmallInt;
    case 'L': return etLargeInt;
    case 'F': return etFloat;
    case 'D': return etDateTime;
    case 'S': return etString;
    default: return etUnknown;
  }
}

TExprWord::TExprWord(std::string_view name) : name_(LowerName(name)) {}

const std::string& TExprWord::ArgTypes() const {
  // A static empty string lets words without argument letters return a reference that stays valid
  // for the whole run.
  static const std::string kNone;
  return kNone;
}

TConstant::TConstant(std::string_view name, TExprValue value)
    : TExprWord(name), value_(std::move(value)) {}

namespace {

TExprValue FloatValue(double value) {
  TExprValue v;
  v.Type = etFloat;
  v.Float = value;
  return v;
}

// Reads a whole text as a number with "." as decimal point; overflow to
// infinity counts as no number.
double ParseFloatText(std::string_view text) {
  // An empty text is 0 rather than an error, as the header promises.
  if (text.empty()) return 0.0;
  // strtod needs a zero-terminated string, which a string_view does not guarantee.
  std::string copy(text);
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(copy.c_str(), &end);
  bool whole = end == copy.c_str() + copy.size();
  // whole rejects trailing characters ("1.5 "), digit rejects texts like "inf" that strtod reads
  // without digits, and plain rejects the hex, infinity and nan forms. Overflow gives ERANGE with
  // a huge value ("1e400" raises), while underflow ("1e-400") also sets ERANGE but yields a value
  // of at most 1, so it is accepted.
  bool digit = copy.find_first_of("0123456789") != std::string::npos;
  bool plain = copy.find_first_of("xXnNiI") == std::string::npos;  // no hex, inf or nan forms
  if (!whole || !digit || !plain || (errno == ERANGE && std::abs(value) > 1.0))
    throw EParserException(expr_messages::NotAFloat(text));
  return value;
}

TExprValue StringValue(std::string text) {
  TExprValue v;
  v.Type = etString;
  v.Text = std::move(text);
  return v;
}

std::string UnquotedText(std::string_view text) {
  // An empty text has no first character to test, hence the range error.
  if (text.empty()) throw ERangeError("Range check error");
  // "'abc'" gives abc. "'abc" and "'abc\"" keep their quotes because their ends do not match.
  if (IsQuote(text.front()) && text.size() >= 2 && text.back() == text.front())
    return std::string(text.substr(1, text.size() - 2));
  // A lone "'" fails the size test above, so it is handled here and gives an empty value.
  if (text.size() == 1 && IsQuote(text.front())) return {};  // a lone quote opens and closes
  return std::string(text);
}

}  // namespace

TFloatConstant::TFloatConstant(std::string_view name, std::string_view valueText)
    : TConstant(name, FloatValue(ParseFloatText(valueText))) {}

TFloatConstant::TFloatConstant(std::string_view name, double value)
    : TConstant(name, FloatValue(value)) {}

std::unique_ptr<TFloatConstant> TFloatConstant::CreateAsDouble(std::string_view name,
                                                               double value) {
  return std::unique_ptr<TFloatConstant>(new TFloatConstant(name, value));
}

TStringConstant::TStringConstant(std::string_view text)
    : TConstant(text, StringValue(UnquotedText(text))) {}

TStringConstant::TStringConstant(FromValueTag, std::string value)
    : TConstant("", StringValue(std::move(value))) {}

std::unique_ptr<TStringConstant> TStringConstant::CreateFromValue(std::string value) {
  return std::unique_ptr<TStringConstant>(new TStringConstant(FromValueTag{}, std::move(value)));
}

namespace {

TExprValue IntegerValue(int32_t value) {
  TExprValue v;
  v.Type = etInteger;
  v.Integer = value;
  return v;
}

TExprValue BooleanValue(bool value) {
  TExprValue v;
  v.Type = etBoolean;
  v.Boolean = value;
  return v;
}

}  // namespace

// The name is the decimal text, so "42" names the constant 42.
TIntegerConstant::TIntegerConstant(int32_t value)
    : TConstant(std::to_string(value), IntegerValue(value)) {}

TBooleanConstant::TBooleanConstant(std::string_view name, bool value)
    : TConstant(name, BooleanValue(value)) {}

template <typename T, TExpressionType Type>
void TScalarVariable<T, Type>::ReadValue(TExprValue& out) const {
  out.Type = Type;
  if constexpr (Type == etBoolean) {
    out.Boolean = *value_;
  } else if constexpr (Type == etFloat || Type == etDateTime) {
    out.Float = *value_;
  } else {
    // Integer, SmallInt and LargeInt storage all widen into the int64_t member.
    out.Integer = *value_;
  }
}

template class TScalarVariable<double, etFloat>;
template class TScalarVariable<double, etDateTime>;
template class TScalarVariable<int32_t, etInteger>;
template class TScalarVariable<int16_t, etSmallInt>;
template class TScalarVariable<int64_t, etLargeInt>;
template class TScalarVariable<bool, etBoolean>;

TStringVariable::TStringVariable(std::string_view name, const char* const* textPointer,
                                 int fixedLength)
    : TVariable(name, etString), textPointer_(textPointer), fixedLength_(fixedLength) {}

std::string TStringVariable::ValueAsString() const {
  const char* text = *textPointer_;
  return text ? std::string(text) : std::string();
}

// A null text pointer reads as an empty string, whatever the fixed length.
void TStringVariable::ReadValue(TExprValue& out) const {
  out.Type = etString;
  const char* text = *textPointer_;
  if (!text) {
    out.Text.clear();
  } else if (fixedLength_ >= 0) {
    // Exactly fixedLength_ bytes are copied, including any zero bytes, so the value may carry
    // them. A length of 0 gives an empty string.
    out.Text.assign(text, static_cast<size_t>(fixedLength_));
  } else {
    // Any negative length reads up to the zero byte.
    out.Text.assign(text);
  }
}

TFunction::TFunction(std::string_view name, std::string_view description,
                     std::string_view argTypes, int minFunctionArg, TExpressionType resultType,
                     TExprFunctionRoutine routine, bool isOperator, int precedence)
    : TExprWord(name),
      isOperator_(isOperator),
      precedence_(precedence),
      minFunctionArg_(minFunctionArg < 0 ? static_cast<int>(argTypes.size()) : minFunctionArg),
      description_(description),
      argTypes_(argTypes),
      resultType_(resultType),
      routine_(routine) {
  // More than kMaxFunctionArgs letters is refused, so Evaluate never sees more arguments than
  // that.
  if (argTypes.size() > kMaxFunctionArgs)
    throw EParserException(expr_messages::kTooManyArgumentLetters);
}

std::unique_ptr<TFunction> TFunction::Create(std::string_view name, std::string_view description,
                                             std::string_view argTypes, int minFunctionArg,
                                             TExpressionType resultType,
                                             TExprFunctionRoutine routine) {
  return std::unique_ptr<TFunction>(new TFunction(name, description, argTypes, minFunctionArg,
                                                  resultType, routine, false, 0));
}

std::unique_ptr<TFunction> TFunction::CreateOper(std::string_view name, std::string_view argTypes,
                                                 TExpressionType resultType,
                                                 TExprFunctionRoutine routine, int precedence) {
  // A minimum of -1 makes operators take exactly as many arguments as they have letters.
  return std::unique_ptr<TFunction>(
      new TFunction(name, "", argTypes, -1, resultType, routine, true, precedence));
}

void TFunction::Evaluate(const TExprValue* args, int count, TExprValue& out) const {
  // The type is set before the routine runs, so a routine may rely on it or overwrite it.
  out.Type = resultType_;
  if (routine_) {
    routine_(args, count, out);
    return;
  }
  // No routine: the arguments' texts follow each other.
  out.Text.clear();
  // Without a routine, arguments "ab" and "cd" give "abcd".
  for (int i = 0; i < count; ++i) out.Text += args[i].Text;
}

int PrecedenceOf(const TExprWord& word) {
  if (!word.IsOperator()) return 0;
  // Assumes that every word reporting IsOperator is a TFunction.
  return static_cast<const TFunction&>(word).Precedence();
}

int CompareWordNames(std::string_view a, std::string_view b) {
  // Bytes are compared unsigned after lowering, so "ABC" equals "abc", and a shorter prefix sorts
  // first: "ab" comes before "abc".
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto ca = static_cast<unsigned char>(LowerAscii(a[i]));
    auto cb = static_cast<unsigned char>(LowerAscii(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool TExpressList::SearchKey(std::string_view key, int& index) const {
  int low = 0;
  int high = Count() - 1;
  bool found = false;
  // A match still moves high left, so with duplicates the search ends on the first equal name. For
  // [a, b, b, c] and key b it stops with index 1. Without duplicates, low is pinned to the match
  // and the loop ends at once.
  while (low <= high) {
    int middle = (low + high) / 2;
    int c = CompareWordNames(items_[middle]->Name(), key);
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      if (c == 0) {
        found = true;
        if (!AllowDuplicates) low = middle;
      }
    }
  }
  index = low;
  return found;
}

bool TExpressList::AddSorted(std::unique_ptr<TExprWord> item) {
  int index;
  // A refused word is destroyed when item goes out of scope.
  if (SearchKey(item->Name(), index) && !AllowDuplicates) return false;
  // Inserting at the first equal name puts the newest word before older ones of the same name.
  items_.insert(items_.begin() + index, std::move(item));
  return true;
}

std::unique_ptr<TExprWord> TExpressList::AddOrReplace(std::unique_ptr<TExprWord> item) {
  std::unique_ptr<TExprWord> replaced;
  int index;
  // With duplicates, only the first equal word (the one added last) is taken out.
  if (SearchKey(item->Name(), index)) replaced = Extract(index);
  AddSorted(std::move(item));
  return replaced;
}

int TExpressList::IndexOfItem(const TExprWord* item) const {
  int index;
  if (!SearchKey(item->Name(), index)) return -1;
  // Without duplicates, only the found slot can hold this word.
  if (!AllowDuplicates) return items_[index].get() == item ? index : -1;
  // With duplicates, the scan runs forward from the first equal name until it finds this very
  // pointer.
  for (; index < Count(); ++index)
    if (items_[index].get() == item) return index;
  return -1;
}

std::unique_ptr<TExprWord> TExpressList::Extract(int index) {
  std::unique_ptr<TExprWord> item = std::move(items_[index]);
  items_.erase(items_.begin() + index);
  return item;
}

}  // namespace orisonary
