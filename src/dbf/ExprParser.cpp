/*
 * Compiles expression text into a postfix program of word pointers and runs it over a value stack.
 * CompileExpression runs five stages in order. ParseString turns text into dictionary words and
 * owned constants. Check rejects bad neighbours and folds signs, repeated "not" and integer
 * powers. TreeBuilder splits the tokens by precedence. CheckArguments chooses overloads and can
 * fold constants. Link flattens the tree in postfix order. Steps point into the sorted dictionary
 * words_, where overloads of one name sit next to each other, so replacing a word must redirect
 * the steps.
 */
#include "dbf/ExprParser.h"

#include <algorithm>
#include <utility>

#include "dbf/ExprMessages.h"

namespace orisonary {

namespace msg = expr_messages;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsNameChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
// Every byte up to space counts as blank, tabs and other control bytes included. Bytes above 0x7F
// are cast to unsigned first, so they never count.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlankOrControl(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlankOrControl(s.back())) s.remove_suffix(1);
  return s;
}

bool IsLeftBracket(const TExprWord* w) { return w->ResultType() == etLeftBracket; }
bool IsRightBracket(const TExprWord* w) { return w->ResultType() == etRightBracket; }
bool IsComma(const TExprWord* w) { return w->ResultType() == etComma; }
bool IsIntegerConstant(const TExprWord* w) {
  return w->IsPlainOperand() && !w->IsVarying() && w->ResultType() == etInteger;
}
bool HasName(const TExprWord* w, std::string_view name) {
  return CompareWordNames(w->Name(), name) == 0;
}

// Reads a number from pos: digits, optionally the decimal point and digits,
// optionally (decimal only) a lower-case "e", a sign and digits. Returns the
// position after it.
size_t ReadConstant(std::string_view s, size_t pos, bool hex) {
  // Returns the first position past a run of digits starting at p, or p itself when no digit is
  // there.
  auto digits = [&](size_t p) {
    while (p < s.size() && (hex ? IsHexDigit(s[p]) : IsDigit(s[p]))) ++p;
    return p;
  };
  pos = digits(pos);
  // For "12.5e-3" the reads end at 2, 4, 5 (past 'e'), 6 (past '-') and 7. An upper-case 'E' ends
  // the number, and a hex read also takes '.' plus hex digits.
  if (pos < s.size() && s[pos] == '.') pos = digits(pos + 1);
  if (!hex && pos < s.size() && s[pos] == 'e') {
    ++pos;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) ++pos;
    pos = digits(pos);
  }
  return pos;
}

// Value of a run of (hex) digits as a 32-bit integer; the whole text must be
// digits and the value must fit.
int32_t ParseIntegerDigits(std::string_view digits, std::string_view text, bool hex) {
  if (digits.empty()) throw EParserException(msg::NotAnInteger(text));
  int64_t value = 0;
  for (char c : digits) {
    int digit;
    if (IsDigit(c)) {
      digit = c - '0';
    } else if (hex && IsHexDigit(c)) {
      // OR with 0x20 lowers an ASCII letter: 'B' (0x42) becomes 'b', and 'b' - 'a' + 10 gives 11.
      digit = (c | 0x20) - 'a' + 10;
    } else {
      // Reached by "1e5", which holds no point and so is read as an integer, and by hex text such
      // as "$1.5".
      throw EParserException(msg::NotAnInteger(text));
    }
    value = value * (hex ? 16 : 10) + digit;
    // Checked after every digit, so value never passes INT32_MAX * 16 + 15. "2147483648" and
    // "$80000000" both raise, so no negative value can be written this way.
    if (value > INT32_MAX) throw EParserException(msg::NotAnInteger(text));
  }
  return static_cast<int32_t>(value);
}

}  // namespace

// Each node owns its argument subtrees. Word points at a dictionary word or an owned constant, and
// CheckArguments may swap it for an overload.
struct TCustomExpressionParser::Node {
  explicit Node(TExprWord* word) : Word(word) {}
  TExprWord* Word;
  std::vector<std::unique_ptr<Node>> Args;
  int Height = 1;  // levels of this subtree, bounded by kMaxExprDepth
  bool Checked = false;  // arguments checked and overload chosen
};

// Builds the tree of one checked token list. Ranges are half-open token
// index ranges; every range handed on is balanced in brackets, so the
// matching bracket of a left bracket inside a range lies inside it too.
class TCustomExpressionParser::TreeBuilder {
 public:
  // One pass with a stack of open brackets. For "(a)(b)", match_[0] is 2 and match_[3] is 5. A
  // right bracket with nothing open, or any left bracket still open at the end, raises.
  explicit TreeBuilder(const std::vector<TExprWord*>& tokens) : tokens_(tokens) {
    match_.assign(tokens.size(), -1);
    std::vector<int> open;
    for (int i = 0; i < Size(); ++i) {
      if (IsLeftBracket(tokens_[i])) {
        open.push_back(i);
      } else if (IsRightBracket(tokens_[i])) {
        if (open.empty()) throw EParserException(msg::kUnequalBrackets);
        match_[open.back()] = i;
        open.pop_back();
      }
    }
    if (!open.empty()) throw EParserException(msg::kUnequalBrackets);
  }

  std::unique_ptr<Node> Build() { return MakeTree(0, Size(), 1); }

 private:
  int Size() const { return static_cast<int>(tokens_.size()); }

  // Height bounds the tree's levels, and so also how deeply CheckArguments, Varies,
  // RemoveConstants and Link recurse.
  static void Adopt(Node& parent, std::unique_ptr<Node> child) {
    parent.Height = std::max(parent.Height, child->Height + 1);
    if (parent.Height > kMaxExprDepth) throw EParserException(msg::kNestedTooDeeply);
    parent.Args.push_back(std::move(child));
  }

  // First function or operator at bracket depth 0 in [from, end) whose
  // precedence is at least minPrecedence (any when negative); -1 for none.
  int NextFunction(int from, int end, int minPrecedence) const {
    // Bracketed groups are skipped whole through match_, so only tokens at depth 0 are looked at.
    // This is why the range must be balanced.
    for (int j = from; j < end;) {
      const TExprWord* w = tokens_[j];
      if (w->IsFunction() && (minPrecedence < 0 || PrecedenceOf(*w) >= minPrecedence)) return j;
      j = IsLeftBracket(w) ? match_[j] + 1 : j + 1;
    }
    return -1;
  }

  std::unique_ptr<Node> MakeTree(int b, int e, int depth) {
    if (depth > kMaxExprDepth) throw EParserException(msg::kNestedTooDeeply);
    // Outer brackets are stripped only when they match each other. "(a)+(b)" keeps them, because
    // match_[b] is 1, not e - 1.
    while (e - b >= 2 && IsLeftBracket(tokens_[b]) && match_[b] == e - 1) {
      ++b;
      --e;
    }
    // An empty range comes from text such as "f(a,,b)" or a trailing comma.
    if (b >= e) throw EParserException(msg::kOperandMissing);  // an empty argument
    if (e - b == 1) return Leaf(b);

    // The tokens before the first function hold no function at depth 0. So they form a single
    // operand or a bracketed group, or nothing at all when a unary operator comes first.
    int i = NextFunction(b, e, -1);
    if (i < 0) throw EParserException(msg::kOperandMissing);
    std::unique_ptr<Node> node;
    int pos;
    if (!tokens_[i]->IsOperator()) {
      if (i > b) throw EParserException(msg::MissingOperator(tokens_[i - 1]->Name(), tokens_[i]->Name()));
      node = Call(i, e, depth, pos);
    } else {
      node = std::make_unique<Node>(tokens_[i]);
      if (i > b) Adopt(*node, MakeTree(b, i, depth + 1));
      pos = RightOperand(*node, i, e, depth);
    }
    // Whatever follows must be joined by an operator, which takes the tree
    // built so far as its left operand.
    while (pos < e) {
      TExprWord* w = tokens_[pos];
      if (!w->IsFunction()) throw EParserException(msg::kOperandMissing);
      if (!w->IsOperator()) throw EParserException(msg::MissingOperator(tokens_[pos - 1]->Name(), w->Name()));
      auto parent = std::make_unique<Node>(w);
      Adopt(*parent, std::move(node));
      node = std::move(parent);
      pos = RightOperand(*node, pos, e, depth);
    }
    return node;
  }

  // A lone token must be an operand or a function named without brackets. A comma or bracket on
  // its own raises.
  std::unique_ptr<Node> Leaf(int i) const {
    TExprWord* w = tokens_[i];
    if (!w->IsPlainOperand() && !w->IsFunction()) throw EParserException(msg::kOperandMissing);
    return std::make_unique<Node>(w);
  }

  // The right operand of the operator at op reaches up to the next function
  // at depth 0 that binds no tighter than it. Returns where it stopped.
  int RightOperand(Node& node, int op, int e, int depth) {
    int start = op + 1;
    int stop = NextFunction(start, e, PrecedenceOf(*tokens_[op]));
    if (stop < 0) stop = e;
    // When another operator follows straight away, no right operand is adopted. CheckArguments
    // then reports too few arguments.
    if (stop > start) Adopt(node, MakeTree(start, stop, depth + 1));
    return stop;
  }

  // A function call at i: a bracketed argument list split at commas of its
  // own level, or without brackets the one token after the name.
  std::unique_ptr<Node> Call(int i, int e, int depth, int& pos) {
    auto node = std::make_unique<Node>(tokens_[i]);
    // Arguments end at commas of the call's own level or at the closing bracket. In "f(a,(b,c))"
    // there are two arguments, a and (b,c).
    if (i + 1 < e && IsLeftBracket(tokens_[i + 1])) {
      int close = match_[i + 1];
      int argStart = i + 2;
      for (int j = argStart; j <= close;) {
        if (j == close || IsComma(tokens_[j])) {
          // Checked before adopting, so the argument one past kMaxFunctionArgs is the one that
          // raises.
          if (static_cast<int>(node->Args.size()) == kMaxFunctionArgs)
            throw EParserException(msg::kTooManyArguments);
          Adopt(*node, MakeTree(argStart, j, depth + 1));
          argStart = ++j;
        } else {
          j = IsLeftBracket(tokens_[j]) ? match_[j] + 1 : j + 1;
        }
      }
      pos = close + 1;
    } else if (i + 1 < e) {
      // Without brackets, exactly the next token is the argument: "f x" becomes f(x), which Check
      // lets through.
      Adopt(*node, MakeTree(i + 1, i + 2, depth + 1));
      pos = i + 2;
    } else {
      pos = i + 1;
    }
    return node;
  }

  const std::vector<TExprWord*>& tokens_;
  std::vector<int> match_;  // index of the matching right bracket of each left bracket
};

TCustomExpressionParser::TCustomExpressionParser() = default;

TCustomExpressionParser::~TCustomExpressionParser() = default;

TExpressionType TCustomExpressionParser::ExpressionResultType() const {
  // The last step is the tree's root, so its type is the result type.
  return program_.empty() ? etUnknown : program_.back().Word->ResultType();
}

void TCustomExpressionParser::ClearExpression() {
  program_.clear();
  constants_.clear();
}

void TCustomExpressionParser::CompileExpression(std::string_view text) {
  // Cleared first, so a compile that raises leaves no program. constants_ is not cleared here:
  // constants of earlier or failed compiles stay owned until ClearExpression.
  program_.clear();
  // Blank text leaves no program, so EvaluateCurrent does nothing and ExpressionResultType gives
  // etUnknown.
  if (TrimBlanks(text).empty()) return;
  std::vector<TExprWord*> tokens = ParseString(text);
  Check(tokens);
  std::unique_ptr<Node> root = TreeBuilder(tokens).Build();
  CheckArguments(*root);
  // Folding runs after CheckArguments, because Link and Run need the chosen overloads.
  if (Optimize) RemoveConstants(root);
  Program program;
  Link(*root, program);
  stack_.resize(static_cast<size_t>(StackDepth(program)));
  program_ = std::move(program);
}

void TCustomExpressionParser::EvaluateCurrent() {
  if (!program_.empty()) Run(program_, stack_, result_);
}

TExprWord* TCustomExpressionParser::AddConstant(std::unique_ptr<TExprWord> constant) {
  constants_.push_back(std::move(constant));
  // The returned pointer stays valid until ClearExpression clears constants_.
  return constants_.back().get();
}

TExprWord* TCustomExpressionParser::DictionaryWord(std::string_view name) const {
  int index;
  return words_.SearchKey(name, index) ? words_.Item(index) : nullptr;
}

TExprWord* TCustomExpressionParser::LookupName(const std::string& name) {
  if (TExprWord* word = DictionaryWord(name)) return word;
  // The handler gets one chance to add the name before it is looked up again.
  HandleUnknownVariable(name);
  if (TExprWord* word = DictionaryWord(name)) return word;
  throw EParserException(msg::UnknownVariable(name));
}

std::vector<TExprWord*> TCustomExpressionParser::ParseString(std::string_view text) {
  std::string_view s = TrimBlanks(text);
  std::vector<TExprWord*> tokens;
  size_t pos = 0;
  while (true) {
    while (pos < s.size() && s[pos] == ' ') ++pos;
    if (pos >= s.size()) break;
    size_t start = pos;
    char c = s[pos];
    enum { kName, kNumber, kHexNumber, kString } kind = kName;
    // '$' before a hex digit starts a hex number, so "$abc" is 2748, not a name. '$' before
    // anything else starts a name, as in "$x".
    if (c == '$' && pos + 1 < s.size() && IsHexDigit(s[pos + 1])) {
      pos = ReadConstant(s, pos + 1, true);
      kind = kHexNumber;
    } else if (c == '$' || IsLetter(c) || c == '_') {
      ++pos;
      while (pos < s.size() && IsNameChar(s[pos])) ++pos;
    } else if (c == '.' || IsDigit(c)) {
      pos = ReadConstant(s, pos, false);
      kind = kNumber;
    } else if (c == '\'' || c == '"') {
      // A string runs to the next quote of the same kind, with no escapes, and the token keeps
      // both quotes.
      size_t close = s.find(c, pos + 1);
      if (close == std::string_view::npos) throw EParserException(msg::kUnterminatedString);
      pos = close + 1;
      kind = kString;
    } else if (c == '!' || c == ':') {
      ++pos;
      if (pos < s.size() && s[pos] == '=') ++pos;
    } else if (c == '&' || c == '|') {
      ++pos;
      if (pos < s.size() && s[pos] == c) ++pos;
    } else if (c == '<' || c == '>' || c == '=') {
      ++pos;
      if (pos < s.size() && (s[pos] == '<' || s[pos] == '=' || s[pos] == '>')) ++pos;
    } else if (c == '+' || c == '-') {
      ++pos;
      // "++" and "--" become one token only when the dictionary holds that name. Otherwise "--5"
      // gives two '-' tokens, which Check folds.
      if (pos < s.size() && s[pos] == c && DictionaryWord(std::string(2, c))) ++pos;
    } else {
      ++pos;
    }
    std::string_view token = TrimBlanks(s.substr(start, pos - start));
    switch (kind) {
      case kHexNumber:
        tokens.push_back(AddConstant(
            std::make_unique<TIntegerConstant>(ParseIntegerDigits(token.substr(1), token, true))));
        break;
      case kNumber:
        // Any number with a point is a float, including ".5" and "5.".
        if (token.find('.') != std::string_view::npos) {
          tokens.push_back(AddConstant(std::make_unique<TFloatConstant>(token, token)));
        } else {
          tokens.push_back(AddConstant(
              std::make_unique<TIntegerConstant>(ParseIntegerDigits(token, token, false))));
        }
        break;
      case kString:
        tokens.push_back(AddConstant(std::make_unique<TStringConstant>(token)));
        break;
      case kName:
        tokens.push_back(LookupName(std::string(token)));
        break;
    }
  }
  return tokens;
}

void TCustomExpressionParser::Check(std::vector<TExprWord*>& tokens) const {
  // A quick count that stops at the first surplus right bracket, so ")(" raises here. TreeBuilder
  // does the exact matching later.
  int depth = 0;
  for (const TExprWord* w : tokens) {
    if (IsLeftBracket(w)) ++depth;
    if (IsRightBracket(w) && --depth < 0) break;
  }
  if (depth != 0) throw EParserException(msg::kUnequalBrackets);

  for (size_t i = 0; i < tokens.size();) {
    const TExprWord* prev = i > 0 ? tokens[i - 1] : nullptr;
    TExprWord* w = tokens[i];
    bool isSign = HasName(w, "-") || HasName(w, "+");
    // A sign is unary at the start, or after a comma, a left bracket or a two-argument operator.
    // For "3*--+2", the run "--+" holds two minus signs, so negative ends false and the run
    // becomes "+@".
    if (isSign && (!prev || IsComma(prev) || IsLeftBracket(prev) ||
                   (prev->IsOperator() && prev->MaxFunctionArg() == 2))) {
      // A run of unary signs becomes one signed word; without that word in
      // the dictionary the run stays as it is.
      size_t end = i + 1;
      bool negative = HasName(w, "-");
      for (; end < tokens.size() && (HasName(tokens[end], "-") || HasName(tokens[end], "+")); ++end)
        if (HasName(tokens[end], "-")) negative = !negative;
      // When "-@" or "+@" is missing, the run stays as separate tokens.
      if (TExprWord* sign = DictionaryWord(negative ? "-@" : "+@")) {
        tokens[i] = sign;
        tokens.erase(tokens.begin() + i + 1, tokens.begin() + end);
      }
    } else if (HasName(w, "not") && (!prev || IsLeftBracket(prev) || prev->IsOperator())) {
      size_t end = i + 1;
      while (end < tokens.size() && HasName(tokens[end], "not")) ++end;
      bool keepOne = (end - i) % 2 == 1;
      tokens.erase(tokens.begin() + i + (keepOne ? 1 : 0), tokens.begin() + end);
      // Index i is looked at again, since another token now stands there, or the list has ended.
      if (!keepOne) continue;  // look at the token that took this place
    }
    const TExprWord* a = tokens[i];
    const TExprWord* b = i + 1 < tokens.size() ? tokens[i + 1] : nullptr;
    // Only the last token is checked here. A trailing operator is left to the tree builder and
    // CheckArguments.
    if (!b) {
      if (IsLeftBracket(a)) throw EParserException(msg::kEmptyBrackets);
      break;
    }
    if (a->IsPlainOperand() && b->IsPlainOperand())
      throw EParserException(msg::MissingOperator(a->Name(), b->Name()));
    if (IsLeftBracket(a) && IsRightBracket(b)) throw EParserException(msg::kEmptyBrackets);
    if (IsRightBracket(a) && IsLeftBracket(b)) throw EParserException(msg::kMissingOperatorBrackets);
    if (IsRightBracket(a) && b->IsPlainOperand())
      throw EParserException(msg::kMissingOperatorAfterBracket);
    if (a->IsPlainOperand() && IsLeftBracket(b))
      throw EParserException(msg::kMissingOperatorBeforeBracket);
    // A function name right after an operand is joined to it by nothing.
    if ((a->IsPlainOperand() || IsRightBracket(a)) && b->IsFunction() && !b->IsOperator())
      throw EParserException(msg::MissingOperator(a->Name(), b->Name()));
    // "x^2" switches to "^@" when the dictionary holds it. A varying exponent keeps "^".
    if (HasName(a, "^") && IsIntegerConstant(b)) {
      if (TExprWord* power = DictionaryWord("^@")) tokens[i] = power;
    }
    ++i;
  }
}

TExprWord* TCustomExpressionParser::NextOverload(const TExprWord* word) const {
  int index = words_.IndexOfItem(word);
  // A word that is not found, or is last in words_, has no next overload.
  if (index < 0 || index + 1 >= words_.Count()) return nullptr;
  TExprWord* next = words_.Item(index + 1);
  // words_ is sorted by name, so an overload is the neighbouring item with an equal name.
  return CompareWordNames(next->Name(), word->Name()) == 0 ? next : nullptr;
}

// Tries node.Word and then each following overload in order, keeping the first that passes. If
// none passes, the error raised is the one found for the last overload tried.
void TCustomExpressionParser::CheckArguments(Node& node) const {
  // A checked subtree keeps its overloads: checking it again would pass at
  // once, so a parent's retry of another overload skips it.
  if (node.Checked) return;
  enum { kNone, kMismatch, kTooFew, kTooMany } mark;
  const int present = static_cast<int>(node.Args.size());
  while (true) {
    const TExprWord* word = node.Word;
    mark = kNone;
    int count = 0;
    // Arguments are checked only up to the overload's MaxFunctionArg, and checking stops after the
    // first type mismatch.
    for (int i = 0; i < word->MaxFunctionArg() && i < present && mark == kNone; ++i) {
      CheckArguments(*node.Args[i]);
      if (TypeFromLetter(word->ArgTypes()[i]) != node.Args[i]->Word->ResultType()) mark = kMismatch;
      ++count;
    }
    if (count < word->MinFunctionArg()) mark = kTooFew;
    // Set last, so too many arguments wins over a mismatch or too few: with 3 arguments present
    // and a maximum of 2, the error is kTooMany.
    if (present > word->MaxFunctionArg()) mark = kTooMany;
    if (mark == kNone) {
      node.Checked = true;
      return;
    }
    TExprWord* next = NextOverload(word);
    if (!next) break;
    node.Word = next;
  }
  switch (mark) {
    case kTooFew: throw EParserException(msg::kTooFewArguments);
    case kMismatch: throw EParserException(msg::kArgumentTypeMismatch);
    default: throw EParserException(msg::kTooManyArguments);
  }
}

namespace {

template <typename NodeT>
bool Varies(const NodeT& node) {
  if (node.Word->IsVarying()) return true;
  for (const auto& arg : node.Args)
    if (Varies(*arg)) return true;
  return false;
}

}  // namespace

void TCustomExpressionParser::RemoveConstants(std::unique_ptr<Node>& node) {
  // Only the constant parts inside a varying node are folded. In "x + (2.0 * 3.0)", the product
  // can become 6.0 while x stays.
  if (Varies(*node)) {
    for (auto& arg : node->Args) RemoveConstants(arg);
    return;
  }
  if (node->Word->IsPlainOperand()) return;
  TExpressionType type = node->Word->ResultType();
  // Only boolean, float and string results are folded, so integer subtrees are left as they are.
  if (type != etBoolean && type != etFloat && type != etString) return;
  Program program;
  Link(*node, program);
  std::vector<TExprValue> stack(static_cast<size_t>(StackDepth(program)));
  TExprValue value;
  Run(program, stack, value);
  std::unique_ptr<TExprWord> constant;
  if (type == etBoolean) {
    constant = std::make_unique<TBooleanConstant>("", value.Boolean);
  } else if (type == etFloat) {
    constant = TFloatConstant::CreateAsDouble("", value.Float);
  } else {
    constant = TStringConstant::CreateFromValue(std::move(value.Text));
  }
  // Replacing the node frees only Node objects, since the words they point to are owned by words_
  // or constants_.
  node = std::make_unique<Node>(AddConstant(std::move(constant)));
}

// Postorder, so each step finds its ArgCount values on top of the stack. "a+b*c" links as a, b, c,
// *, +.
void TCustomExpressionParser::Link(const Node& node, Program& program) const {
  for (const auto& arg : node.Args) Link(*arg, program);
  program.push_back(Step{node.Word, static_cast<int>(node.Args.size())});
}

int TCustomExpressionParser::StackDepth(const Program& program) {
  int depth = 0;
  int deepest = 0;
  for (const Step& step : program) {
    // An operand pushes one value, and a function pops ArgCount values and pushes one. For a, b,
    // c, *, + the depths are 1, 2, 3, 2, 1, so the answer is 3.
    depth = step.Word->IsPlainOperand() ? depth + 1 : depth - step.ArgCount + 1;
    deepest = std::max(deepest, depth);
  }
  return deepest;
}

void TCustomExpressionParser::Run(const Program& program, std::vector<TExprValue>& stack,
                                  TExprValue& out) {
  // stack must hold at least StackDepth(program) values. RemoveConstants and EvaluateCurrent size
  // it that way.
  size_t top = 0;
  for (const Step& step : program) {
    if (step.Word->IsPlainOperand()) {
      step.Word->ReadValue(stack[top++]);
      continue;
    }
    size_t base = top - static_cast<size_t>(step.ArgCount);
    step.Word->Evaluate(stack.data() + base, step.ArgCount, scratch_);
    // The result goes from scratch_ into the first argument's slot. The old argument value is
    // exchanged into scratch_, which the next Evaluate is handed.
    std::swap(stack[base], scratch_);
    top = base + 1;
  }
  out = stack[0];
}

void TCustomExpressionParser::AddIntegerVariable(std::string_view name, const int32_t* value) {
  AddOrReplaceWord(std::make_unique<TIntegerVariable>(name, value));
}
void TCustomExpressionParser::AddSmallIntVariable(std::string_view name, const int16_t* value) {
  AddOrReplaceWord(std::make_unique<TSmallIntVariable>(name, value));
}
void TCustomExpressionParser::AddLargeIntVariable(std::string_view name, const int64_t* value) {
  AddOrReplaceWord(std::make_unique<TLargeIntVariable>(name, value));
}
void TCustomExpressionParser::AddDateTimeVariable(std::string_view name, const double* value) {
  AddOrReplaceWord(std::make_unique<TDateTimeVariable>(name, value));
}
void TCustomExpressionParser::AddBooleanVariable(std::string_view name, const bool* value) {
  AddOrReplaceWord(std::make_unique<TBooleanVariable>(name, value));
}
void TCustomExpressionParser::AddFloatVariable(std::string_view name, const double* value) {
  AddOrReplaceWord(std::make_unique<TFloatVariable>(name, value));
}
void TCustomExpressionParser::AddStringVariable(std::string_view name,
                                                const char* const* textPointer, int fixedLength) {
  AddOrReplaceWord(std::make_unique<TStringVariable>(name, textPointer, fixedLength));
}

void TCustomExpressionParser::AddOrReplaceWord(std::unique_ptr<TExprWord> word) {
  int index;
  // Steps that point at the old word are redirected before it is freed. If ReplaceWord raises on
  // unequal argument counts, the dictionary is left unchanged.
  if (words_.SearchKey(word->Name(), index)) {
    ReplaceWord(words_.Item(index), word.get());
    words_.FreeAt(index);
  }
  words_.AddSorted(std::move(word));
}

void TCustomExpressionParser::RemoveWord(std::string_view name,
                                         std::unique_ptr<TExprWord> replacement) {
  // With no replacement, removal is refused while an expression is held. A name that is not found
  // still gets its replacement added.
  if (!replacement && HasExpression()) throw EParserException(msg::kUndefineWhileExpression);
  int index;
  if (words_.SearchKey(name, index)) {
    if (replacement) ReplaceWord(words_.Item(index), replacement.get());
    words_.FreeAt(index);
  }
  if (replacement) words_.AddSorted(std::move(replacement));
}

void TCustomExpressionParser::ReplaceWord(TExprWord* oldWord, TExprWord* newWord) {
  // Raises before any step is changed, so the program is never left half redirected.
  if (oldWord->MaxFunctionArg() != newWord->MaxFunctionArg())
    throw EParserException(msg::kReplaceArgCountMismatch);
  for (Step& step : program_)
    if (step.Word == oldWord) step.Word = newWord;
}

}  // namespace orisonary
