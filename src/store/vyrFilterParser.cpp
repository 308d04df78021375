// Tokenizer and recursive-descent parser of filter expressions.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "platform/DateParse.h"
#include "platform/SysStrings.h"
#include "store/vyrFilterNode.h"

namespace orisonary {

namespace {

// Parser error texts.
constexpr const char* SExprTermination = "Filter expression incorrectly terminated";
constexpr const char* SExprNameError = "Unterminated field name";
constexpr const char* SExprStringError = "Unterminated string constant";
constexpr const char* SExprInvalidChar = "Invalid filter expression character: '%s'";
constexpr const char* SExprNoRParen = "')' expected but %s found";
constexpr const char* SExprNoRParenOrComma = "')' or ',' expected but %s found";
constexpr const char* SExprNoLParen = "'(' expected but %s found";
constexpr const char* SExprExpected = "Expression expected but %s found";
constexpr const char* SExprBadField = "Field '%s' cannot be used in a filter expression";
constexpr const char* SExprBadNullTest = "NULL only allowed with '=' and '<>'";
constexpr const char* SExprNotBoolean = "Field '%s' is not of type Boolean";
constexpr const char* SExprNothing = "nothing";
constexpr const char* SExprTooDeep = "Filter expression nested too deeply";
constexpr const char* SFieldNotFound = "Field '%s' not found";

// Replaces only the first "%s" with arg and always throws; a format without "%s" ignores arg. For
// example, SExprNoRParen with "," gives "')' expected but , found".
[[noreturn]] void ParseError(const char* format, std::string_view arg = {}) {
  std::string text = format;
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, arg);
  throw EDatabaseError(text);
}

// Builds the conversion message from the text as written, for example "'x' is not a valid integer
// value".
[[noreturn]] void NotValid(std::string_view text, const char* what) {
  throw EConvertError("'" + std::string(text) + "' is not a valid " + what);
}

// End is also a default-constructed Token's kind, which Next uses both for the end of the text and
// to detect that no symbol matched.
enum class TokenKind { End, Name, QuotedName, Text, Number, Symbol };

struct Token {
  TokenKind Kind = TokenKind::End;
  std::string Text;  // name, text constant (unquoted), number or symbol
  std::string Source;  // as written, for messages
};

// Bytes from 0x80 up count as letters, so multibyte or ANSI letters form names. A digit may
// continue a name but never start one, so "2x" reads as the number 2 followed by the name x.
bool IsNameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool IsNameChar(unsigned char c) { return IsNameStart(c) || std::isdigit(c); }

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {}

  // Returns one token per call and an End token once the text is used up. Any byte up to and
  // including the space, such as tabs and newlines, separates tokens. Source keeps the span as
  // written (quotes included), while Text holds the unquoted value.
  Token Next() {
    while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) <= ' ') ++pos_;
    Token t;
    if (pos_ >= text_.size()) return t;
    size_t start = pos_;
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (IsNameStart(c)) {
      while (pos_ < text_.size() && IsNameChar(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      t.Kind = TokenKind::Name;
      t.Text = std::string(text_.substr(start, pos_ - start));
    } else if (c == '[') {
      // The first ']' closes the name and nothing inside is escaped, so a field name cannot
      // contain ']'. "[]" yields an empty name, which then fails the schema lookup.
      size_t close = text_.find(']', pos_ + 1);
      if (close == std::string_view::npos) ParseError(SExprNameError);
      t.Kind = TokenKind::QuotedName;
      t.Text = std::string(text_.substr(pos_ + 1, close - pos_ - 1));
      pos_ = close + 1;
    } else if (c == '\'') {
      t.Kind = TokenKind::Text;
      ++pos_;
      // A doubled quote stands for one quote, so 'it''s' yields the text it's. Reaching the end of
      // the text before the closing quote is an error.
      for (;;) {
        if (pos_ >= text_.size()) ParseError(SExprStringError);
        if (text_[pos_] == '\'') {
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
            t.Text += '\'';
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        t.Text += text_[pos_++];
      }
    } else if (std::isdigit(c) || (c == '.' && pos_ + 1 < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
      ScanNumber();
      t.Kind = TokenKind::Number;
      t.Text = std::string(text_.substr(start, pos_ - start));
    } else {
      // Two-character symbols come first so that "<=" is not read as "<" followed by "=".
      static const char* kSymbols[] = {"<>", "<=", ">=", "=", "<", ">", "+", "-", "*", "/", "%", "(", ")", ","};
      for (const char* s : kSymbols) {
        if (text_.substr(pos_).starts_with(s)) {
          t.Kind = TokenKind::Symbol;
          t.Text = s;
          pos_ += t.Text.size();
          break;
        }
      }
      // The kind is still End only when no symbol matched the current byte.
      if (t.Kind == TokenKind::End) ParseError(SExprInvalidChar, text_.substr(pos_, 1));
    }
    t.Source = std::string(text_.substr(start, pos_ - start));
    return t;
  }

 private:
  void ScanDigits() {
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  // Scans digits, an optional fraction and an optional exponent. There is never a leading sign;
  // "-" is a separate token handled as unary minus.
  void ScanNumber() {
    ScanDigits();
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      ScanDigits();
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      size_t save = pos_++;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ScanDigits();
      else pos_ = save;  // "1e" is the number 1 followed by a name
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
};

using NodePtr = std::unique_ptr<TvyrFilterExpr::Node>;

bool IsTextField(TFilterFieldType type) { return type == TFilterFieldType::String || type == TFilterFieldType::Blob; }

// Text without '.', 'e' or 'E' becomes an Int64. If strtoll overflows (errno set), the text is
// read again as a Double, so 99999999999999999999 becomes 1e20. A Double that overflows to
// infinity, such as 1e400, is a parse error.
Variant NumberConstant(const std::string& text) {
  if (text.find_first_of(".eE") == std::string::npos) {
    errno = 0;
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == 0) return Variant(static_cast<int64_t>(v));
  }
  double d = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(d)) ParseError("Constant out of range");
  return Variant(d);
}

// A text constant as a value of the field type it is compared with.
Variant ConvertConstant(const std::string& text, TFilterFieldType type) {
  // Integer and Float demand that the whole text converts. strtoll and strtod skip leading blanks,
  // so " 12" is accepted but "12 " is not. Errors from the platform date and time parsers
  // propagate unchanged. Text, Blob, Other and Unknown types keep the text as it is.
  switch (type) {
    case TFilterFieldType::Integer: {
      errno = 0;
      char* end = nullptr;
      long long v = std::strtoll(text.c_str(), &end, 10);
      if (text.empty() || errno != 0 || *end != '\0') NotValid(text, "integer value");
      return Variant(static_cast<int64_t>(v));
    }
    case TFilterFieldType::Float: {
      char* end = nullptr;
      double d = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0' || !std::isfinite(d)) NotValid(text, "floating point value");
      return Variant(d);
    }
    case TFilterFieldType::Boolean:
      if (SameText(text, "True")) return Variant(true);
      if (SameText(text, "False")) return Variant(false);
      // NotValid does not return, so control never falls through into the Date case.
      NotValid(text, "boolean value");
    case TFilterFieldType::Date: return Variant::FromDateTime(StrToDate(text));
    case TFilterFieldType::Time: return Variant::FromDateTime(StrToTime(text));
    case TFilterFieldType::DateTime: return Variant::FromDateTime(StrToDateTime(text));
    default: return Variant(text);
  }
}

class Parser {
 public:
  // Reads the first token at once, so token_ always holds the lookahead. schema and options are
  // held by reference and must outlive the parser.
  Parser(std::string_view text, const TFilterSchema& schema, const TFilterExprOptions& options)
      : tokens_(text), schema_(schema), options_(options) {
    Advance();
  }

  // The whole text must be consumed, so "A = 1)" fails with the termination error. A bare field
  // standing as the entire filter must be Boolean.
  NodePtr ParseAll() {
    NodePtr root = ParseOr();
    if (token_.Kind != TokenKind::End) ParseError(SExprTermination);
    RequireLogical(*root);
    return root;
  }

 private:
  // Counts the parser's own recursion; the tree's height is checked apart.
  class DepthGuard {
   public:
    // Counts entries into ParseOr, NOT, unary signs, parentheses and calls. The limit is checked
    // before the recursion goes deeper.
    explicit DepthGuard(int& depth) : depth_(depth) {
      if (++depth_ > kMaxFilterDepth) ParseError(SExprTooDeep);
    }
    ~DepthGuard() { --depth_; }

   private:
    int& depth_;
  };

  void Advance() { token_ = tokens_.Next(); }
  bool IsSymbol(const char* s) const { return token_.Kind == TokenKind::Symbol && token_.Text == s; }
  bool IsKeyword(const char* k) const { return token_.Kind == TokenKind::Name && SameText(token_.Text, k); }
  std::string Found() const { return token_.Kind == TokenKind::End ? SExprNothing : token_.Source; }

  // Height is one more than the tallest operand, and a leaf has height 1. For example, NOT over a
  // field has height 2. A flat chain of any length therefore stays at height 2 when its operands
  // are leaves.
  static NodePtr Make(TFilterOp op, std::vector<NodePtr> operands = {}) {
    auto node = std::make_unique<TvyrFilterExpr::Node>();
    node->Op = op;
    for (const NodePtr& child : operands) node->Height = std::max(node->Height, child->Height + 1);
    if (node->Height > kMaxFilterDepth) ParseError(SExprTooDeep);
    node->Operands = std::move(operands);
    return node;
  }
  static NodePtr Make(TFilterOp op, NodePtr a) {
    std::vector<NodePtr> v;
    v.push_back(std::move(a));
    return Make(op, std::move(v));
  }
  static NodePtr Make(TFilterOp op, NodePtr a, NodePtr b) {
    std::vector<NodePtr> v;
    v.push_back(std::move(a));
    v.push_back(std::move(b));
    return Make(op, std::move(v));
  }
  static NodePtr Constant(Variant value) {
    NodePtr node = Make(TFilterOp::Constant);
    node->Value = std::move(value);
    return node;
  }

  // A field standing alone as a condition must be a Boolean field.
  static void RequireLogical(const TvyrFilterExpr::Node& node) {
    if (node.Op == TFilterOp::Field && node.Field.Type != TFilterFieldType::Boolean)
      ParseError(SExprNotBoolean, node.Name);
  }

  // Top-level text, parentheses and function arguments all enter here. Each parenthesis pair
  // therefore costs two levels (its own guard plus this one): depth is 1 + 2n for n nested pairs,
  // so 64 pairs exceed 128.
  NodePtr ParseOr() {
    DepthGuard guard(depth_);
    return LogicalChain("OR", TFilterOp::Or, &Parser::ParseAnd);
  }

  NodePtr ParseAnd() { return LogicalChain("AND", TFilterOp::And, &Parser::ParseNot); }

  // Operand { Keyword Operand } as one flat node.
  NodePtr LogicalChain(const char* keyword, TFilterOp op, NodePtr (Parser::*operand)()) {
    NodePtr first = (this->*operand)();
    if (!IsKeyword(keyword)) return first;
    std::vector<NodePtr> operands;
    operands.push_back(std::move(first));
    while (IsKeyword(keyword)) {
      Advance();
      operands.push_back((this->*operand)());
    }
    for (const NodePtr& o : operands) RequireLogical(*o);
    return Make(op, std::move(operands));
  }

  // "NOT NOT X" recurses here, and each NOT is guarded and wrapped, adding to both depth and
  // height.
  NodePtr ParseNot() {
    if (!IsKeyword("NOT")) return ParseRelation();
    DepthGuard guard(depth_);
    Advance();
    NodePtr operand = ParseNot();
    RequireLogical(*operand);
    return Make(TFilterOp::Not, std::move(operand));
  }

  static bool IsNullConstant(const TvyrFilterExpr::Node& node) {
    return node.Op == TFilterOp::Constant && node.Value.IsNull();
  }

  // At most one relation is parsed per level, so "A = 1 = 2" leaves "= 2" unread and ParseAll
  // reports the termination error.
  NodePtr ParseRelation() {
    NodePtr left = ParseSum();
    static const struct {
      const char* symbol;
      TFilterOp op;
    } kRelations[] = {{"=", TFilterOp::Equal},        {"<>", TFilterOp::NotEqual},      {"<", TFilterOp::Less},
                      {">", TFilterOp::Greater},      {"<=", TFilterOp::LessOrEqual},   {">=", TFilterOp::GreaterOrEqual}};
    for (const auto& r : kRelations) {
      if (IsSymbol(r.symbol)) {
        Advance();
        return Relation(r.op, std::move(left), ParseSum());
      }
    }
    // "IS NOT NULL" gives IsNotBlank. Anything other than NULL after IS or IS NOT is an error.
    if (IsKeyword("IS")) {
      Advance();
      bool negate = IsKeyword("NOT");
      if (negate) Advance();
      if (!IsKeyword("NULL")) ParseError(SExprExpected, Found());
      Advance();
      return Make(negate ? TFilterOp::IsNotBlank : TFilterOp::IsBlank, std::move(left));
    }
    // A NOT here must be followed by LIKE or IN, so "A NOT = 1" is rejected.
    bool negate = IsKeyword("NOT");
    if (negate) {
      Advance();
      if (!IsKeyword("LIKE") && !IsKeyword("IN")) ParseError(SExprExpected, Found());
    }
    NodePtr result;
    if (IsKeyword("LIKE")) {
      Advance();
      result = Like(std::move(left), ParseSum());
    } else if (IsKeyword("IN")) {
      Advance();
      result = In(std::move(left));
    } else {
      return left;
    }
    // NOT LIKE and NOT IN are an ordinary Not node over the Like or In node.
    return negate ? Make(TFilterOp::Not, std::move(result)) : std::move(result);
  }

  // A literal NULL on either side turns the relation into a blank test of the other side. For
  // example, "F <> NULL" becomes IsNotBlank(F), and "NULL = NULL" tests the right-hand NULL.
  NodePtr Relation(TFilterOp op, NodePtr left, NodePtr right) {
    if (IsNullConstant(*left) || IsNullConstant(*right)) {
      if (op != TFilterOp::Equal && op != TFilterOp::NotEqual) ParseError(SExprBadNullTest);
      NodePtr tested = IsNullConstant(*left) ? std::move(right) : std::move(left);
      return Make(op == TFilterOp::Equal ? TFilterOp::IsBlank : TFilterOp::IsNotBlank, std::move(tested));
    }
    // Conversion is tried in both directions, so the constant may stand on either side. With Qty
    // an Integer field, "Qty = '12'" holds Int64 12, and "Qty = 'x'" raises EConvertError while
    // parsing.
    ConvertAgainst(*left, *right);
    ConvertAgainst(*right, *left);
    NodePtr node = Make(op, std::move(left), std::move(right));
    // Partial and case options apply only to = and <> with a text side. A constant converted to a
    // non-text type is no longer a string and is skipped.
    if ((op == TFilterOp::Equal || op == TFilterOp::NotEqual) &&
        (IsText(*node->Operands[0]) || IsText(*node->Operands[1]))) {
      for (NodePtr& side : node->Operands) {
        if (side->Op != TFilterOp::Constant || side->Value.Type() != varString || options_.NoPartialCompare) continue;
        std::string text = side->Value.AsString();
        // 'Sm*' becomes 'Sm' with PartialLength 2, and a lone '*' gives length 0. If both sides
        // are such constants, the right side's length is the one kept.
        if (text.empty() || text.back() != '*') continue;
        text.pop_back();
        node->Partial = true;
        node->PartialLength = text.size();
        side->Value = Variant(std::move(text));
      }
      node->CaseInsensitive = options_.CaseInsensitive;
      // Without a prefix or case option, TextCompare stays false and the ordinary comparison is
      // used.
      node->TextCompare = node->Partial || node->CaseInsensitive;
    }
    return node;
  }

  // The mask is compiled here only when it is a text constant; a mask from a field or an
  // expression is left to evaluation.
  NodePtr Like(NodePtr left, NodePtr right) {
    NodePtr node = Make(TFilterOp::Like, std::move(left), std::move(right));
    const TvyrFilterExpr::Node& mask = *node->Operands[1];
    if (mask.Op == TFilterOp::Constant && mask.Value.Type() == varString)
      node->Mask = std::make_unique<TMask>(mask.Value.AsString());
    return node;
  }

  // The list needs at least one item: "IN ()" fails as "Expression expected but ) found". Items
  // are sums, not full expressions, and each is converted against the tested value.
  NodePtr In(NodePtr left) {
    if (!IsSymbol("(")) ParseError(SExprNoLParen, Found());
    Advance();
    std::vector<NodePtr> operands;
    operands.push_back(std::move(left));
    for (;;) {
      NodePtr item = ParseSum();
      ConvertAgainst(*item, *operands[0]);
      operands.push_back(std::move(item));
      if (IsSymbol(")")) break;
      if (!IsSymbol(",")) ParseError(SExprNoRParenOrComma, Found());
      Advance();
    }
    // Consumes the closing ')'.
    Advance();
    return Make(TFilterOp::In, std::move(operands));
  }

  // A text constant facing a field of another type takes that type.
  static void ConvertAgainst(TvyrFilterExpr::Node& constant, const TvyrFilterExpr::Node& other) {
    if (constant.Op != TFilterOp::Constant || constant.Value.Type() != varString) return;
    if (other.Op != TFilterOp::Field || IsTextField(other.Field.Type)) return;
    constant.Value = ConvertConstant(constant.Value.AsString(), other.Field.Type);
  }

  // Decides text-ness from the tree alone. An Arithmetic node is text only when every operator is
  // + and every operand is text: Name + 'x' is text, while Name + 1 and Name - 'x' are not.
  static bool IsText(const TvyrFilterExpr::Node& node) {
    switch (node.Op) {
      case TFilterOp::Constant: return node.Value.Type() == varString;
      case TFilterOp::Field: return IsTextField(node.Field.Type);
      case TFilterOp::Function:
        return node.Name == "UPPER" || node.Name == "LOWER" || node.Name == "TRIM" || node.Name == "TRIMLEFT" ||
               node.Name == "TRIMRIGHT" || node.Name == "SUBSTRING";
      case TFilterOp::Arithmetic:
        for (TFilterOp op : node.ChainOps)
          if (op != TFilterOp::Add) return false;
        for (const NodePtr& operand : node.Operands)
          if (!IsText(*operand)) return false;
        return true;
      default: return false;
    }
  }

  // An arithmetic operator of a chain: a symbol, or a word (MOD, REM) that
  // is an operator only where an operator may stand, so fields of those
  // names still work as operands.
  struct ChainOperator {
    const char* text;
    bool word;
    TFilterOp op;
  };
  static constexpr ChainOperator kSumOperators[] = {{"+", false, TFilterOp::Add}, {"-", false, TFilterOp::Subtract}};
  static constexpr ChainOperator kProductOperators[] = {{"*", false, TFilterOp::Multiply},
                                                        {"/", false, TFilterOp::Divide},
                                                        {"%", false, TFilterOp::Modulus},
                                                        {"MOD", true, TFilterOp::Modulus},
                                                        {"REM", true, TFilterOp::Remainder}};

  NodePtr ParseSum() { return ArithmeticChain(kSumOperators, &Parser::ParseProduct); }
  NodePtr ParseProduct() { return ArithmeticChain(kProductOperators, &Parser::ParseUnary); }

  // Returns the first matching entry, or null when the current token is not one of these
  // operators.
  template <size_t N>
  const ChainOperator* ChainOperatorAt(const ChainOperator (&operators)[N]) const {
    for (const ChainOperator& o : operators)
      if (o.word ? IsKeyword(o.text) : IsSymbol(o.text)) return &o;
    return nullptr;
  }

  // Operand { operator Operand } as one flat node.
  template <size_t N>
  NodePtr ArithmeticChain(const ChainOperator (&operators)[N], NodePtr (Parser::*operand)()) {
    NodePtr head = (this->*operand)();
    if (!ChainOperatorAt(operators)) return head;
    std::vector<NodePtr> operands;
    std::vector<TFilterOp> ops;
    operands.push_back(std::move(head));
    while (const ChainOperator* o = ChainOperatorAt(operators)) {
      ops.push_back(o->op);
      Advance();
      operands.push_back((this->*operand)());
    }
    NodePtr node = Make(TFilterOp::Arithmetic, std::move(operands));
    node->ChainOps = std::move(ops);
    return node;
  }

  // Unary plus creates no node but still counts toward depth. "-5" becomes Negate over the
  // constant 5, not a negative constant.
  NodePtr ParseUnary() {
    if (IsSymbol("-") || IsSymbol("+")) {
      DepthGuard guard(depth_);
      bool minus = token_.Text == "-";
      Advance();
      NodePtr operand = ParseUnary();
      return minus ? Make(TFilterOp::Negate, std::move(operand)) : std::move(operand);
    }
    return ParsePrimary();
  }

  // Reserved words in operand position fall through to "Expression expected but AND found". NULL,
  // TRUE and FALSE are not reserved and are handled in NameOrCall.
  NodePtr ParsePrimary() {
    switch (token_.Kind) {
      case TokenKind::Number: {
        NodePtr node = Constant(NumberConstant(token_.Text));
        Advance();
        return node;
      }
      case TokenKind::Text: {
        NodePtr node = Constant(Variant(token_.Text));
        Advance();
        return node;
      }
      case TokenKind::QuotedName: {
        NodePtr node = FieldNode(token_.Text);
        Advance();
        return node;
      }
      case TokenKind::Name:
        if (IsReserved(token_.Text)) break;
        return NameOrCall();
      case TokenKind::Symbol:
        if (token_.Text == "(") {
          DepthGuard guard(depth_);
          Advance();
          NodePtr inner = ParseOr();
          if (!IsSymbol(")")) ParseError(SExprNoRParen, Found());
          Advance();
          return inner;
        }
        break;
      case TokenKind::End: break;
    }
    ParseError(SExprExpected, Found());
  }

  // Words of the language; a field of such a name is written in brackets.
  static bool IsReserved(std::string_view word) {
    for (const char* k : {"AND", "OR", "NOT", "LIKE", "IN", "IS"})
      if (SameText(word, k)) return true;
    return false;
  }

  // A name followed by "(" is always a call, whatever the schema holds. NULL is always the null
  // constant, so a field of that name must be bracketed. TRUE and FALSE are constants only when no
  // field bears those names.
  NodePtr NameOrCall() {
    std::string name = token_.Text;
    Advance();
    if (IsSymbol("(")) return Call(name);
    if (SameText(name, "NULL")) return Constant(Variant::Null());
    TFilterField field;
    if (!schema_.FindField(name, field)) {
      if (SameText(name, "TRUE")) return Constant(Variant(true));
      if (SameText(name, "FALSE")) return Constant(Variant(false));
    }
    return FieldNode(name);
  }

  // Looks the name up again. An absent field and a field of Unknown type are separate errors.
  NodePtr FieldNode(const std::string& name) {
    NodePtr node = Make(TFilterOp::Field);
    if (!schema_.FindField(name, node->Field)) ParseError(SFieldNotFound, name);
    if (node->Field.Type == TFilterFieldType::Unknown) ParseError(SExprBadField, name);
    node->Name = name;
    return node;
  }

  // Arguments are full expressions, and "F()" has no operands. Function names and argument counts
  // are not checked here but left to evaluation. The name is upper-cased so evaluation can match
  // it exactly.
  NodePtr Call(const std::string& name) {
    DepthGuard guard(depth_);
    Advance();  // "("
    std::vector<NodePtr> args;
    if (!IsSymbol(")")) {
      for (;;) {
        args.push_back(ParseOr());
        if (IsSymbol(")")) break;
        if (!IsSymbol(",")) ParseError(SExprNoRParenOrComma, Found());
        Advance();
      }
    }
    // Consumes the closing ')'.
    Advance();
    NodePtr node = Make(TFilterOp::Function, std::move(args));
    node->Name = AnsiUpperCase(name);
    return node;
  }

  Tokenizer tokens_;
  Token token_;
  const TFilterSchema& schema_;
  const TFilterExprOptions& options_;
  // The current recursion count kept by DepthGuard.
  int depth_ = 0;
};

}  // namespace

// options are moved into the member first, and the parser reads that member, so the reference it
// holds stays valid. If parsing throws, the object is never constructed.
TvyrFilterExpr::TvyrFilterExpr(std::string_view text, const TFilterSchema& schema, TFilterExprOptions options)
    : options_(std::move(options)) {
  root_ = Parser(text, schema, options_).ParseAll();
}

// Defined here, where Node is complete, as unique_ptr requires. Tree destruction recurses at most
// Height levels.
TvyrFilterExpr::~TvyrFilterExpr() = default;

}  // namespace orisonary
