/*
 * Evaluates a formula text in three passes. The Tokenizer turns it into a list of tokens closed by
 * an end token, the Parser builds a tree of nodes from that list, and the Evaluator walks the tree
 * from its root, asking a resolver for the value of each name. Nodes refer to each other by index
 * into one vector, which must outlive the evaluator. A problem in any pass is thrown as a Failure,
 * and the public functions at the end turn it into an error text.
 */
#include "core/calculator/formula_expression.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace formula_expression {
namespace {

class Failure : public std::runtime_error {
 public:
  // The text is stored as UTF-8 and read back with fromStdString, so names outside ASCII survive
  // in messages.
  explicit Failure(const QString& text) : std::runtime_error(text.toStdString()) {}
};

enum class TokenKind { number, text, keyword, name, op, end };

// A fresh token is already an end token, so run only has to set its position when the text is used
// up.
struct Token {
  TokenKind kind = TokenKind::end;
  CalcValue value;  // number, text and keyword literals
  QString text;     // name or operator
  // Counts UTF-16 units from 0 in the formula text; error messages show it as it is.
  qsizetype position = 0;
};

// Compares with ASCII digits on purpose of the grammar: QChar::isDigit would also accept the
// digits of other scripts.
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool isHexDigit(QChar c) {
  return isDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}
bool isAsciiLetter(QChar c) {
  return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}
// Names are limited to ASCII letters, digits, _ and $. A letter such as é starts no token and ends
// in readOperator's error.
bool isNameStart(QChar c) { return isAsciiLetter(c) || c == QLatin1Char('_') || c == QLatin1Char('$'); }
bool isNamePart(QChar c) { return isNameStart(c) || isDigit(c); }

// Longest first, so "??" is never read as two "?".
const char* const kOperators[] = {"??", "||", "&&", "==", "!=", "<=", ">=", "<<", ">>", "~/", "|", "^", "&",
                                  "<",  ">",  "+",  "-",  "*",  "/",  "%",  "!",  "~",  "?",  ":", "(", ")"};

class Tokenizer {
 public:
  explicit Tokenizer(const QString& text) : m_text(text) {}

  // The first character picks the reader, and each reader moves m_pos past at least one character
  // or throws, so the loop ends. For "a+1" the tokens are a name at 0, an operator at 1, a number
  // at 2 and the end at 3.
  std::vector<Token> run() {
    std::vector<Token> tokens;
    for (;;) {
      while (m_pos < m_text.size() && m_text.at(m_pos).isSpace()) ++m_pos;
      Token token;
      token.position = m_pos;
      if (m_pos >= m_text.size()) {
        // The parser looks at the current token without a bounds check, so the list must close
        // with this end token.
        tokens.push_back(token);
        return tokens;
      }
      const QChar c = m_text.at(m_pos);
      // A point starts a number only with a digit behind it: ".5" is a number, a lone "." is an
      // unexpected character.
      if (isDigit(c) || (c == QLatin1Char('.') && isDigit(at(m_pos + 1)))) {
        readNumber(token);
      } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
        readText(token);
      } else if (isNameStart(c)) {
        readWord(token);
      } else {
        readOperator(token);
      }
      tokens.push_back(std::move(token));
    }
  }

 private:
  // Past the end this gives a null character, which is no digit, quote or sign, so the readers can
  // look ahead without checking the length.
  QChar at(qsizetype i) const { return i < m_text.size() ? m_text.at(i) : QChar(); }

  qsizetype skipDigits(qsizetype i) const {
    while (isDigit(at(i))) ++i;
    return i;
  }
  qsizetype skipHexDigits(qsizetype i) const {
    while (isHexDigit(at(i))) ++i;
    return i;
  }
  static Failure outOfRange(const QString& number, qsizetype start) {
    return Failure(QStringLiteral("Integer out of range: %1 at %2").arg(number).arg(start));
  }

  // Digits with at most one of: a fraction, an exponent, or x and hexadecimal digits; or a point and digits alone.
  void readNumber(Token& token) {
    const qsizetype start = m_pos;
    token.kind = TokenKind::number;
    if (at(m_pos) == QLatin1Char('.')) {
      m_pos = skipDigits(m_pos + 1);
      token.value = CalcValue::real(m_text.mid(start, m_pos - start).toDouble());
      return;
    }
    const qsizetype digitsEnd = skipDigits(m_pos);
    m_pos = digitsEnd;
    const QChar next = at(m_pos);
    if (next == QLatin1Char('.') && isDigit(at(m_pos + 1))) {
      // The point is taken only when a digit follows, so "2." reads as 2 and then fails at the
      // point. An exponent after a fraction is not read: "1.5e3" becomes 1.5 and the name e3,
      // which the parser refuses.
      m_pos = skipDigits(m_pos + 1);
    } else if ((next == QLatin1Char('e') || next == QLatin1Char('E')) &&
               (isDigit(at(m_pos + 1)) ||
                ((at(m_pos + 1) == QLatin1Char('+') || at(m_pos + 1) == QLatin1Char('-')) && isDigit(at(m_pos + 2))))) {
      // Skips the e and the sign or first digit after it, then the remaining digits. In "1e-3" the
      // e is at 1, the skipping starts at 3 and the number ends at 4.
      m_pos = skipDigits(m_pos + 2);
    } else if (next == QLatin1Char('x') && isHexDigit(at(m_pos + 1))) {
      m_pos = skipHexDigits(m_pos + 1);
      const QString whole = m_text.mid(start, m_pos - start);
      // The part before x must be a single 0, so "10x1F" and "00x1F" are refused as a whole.
      if (digitsEnd - start != 1 || at(start) != QLatin1Char('0')) {
        throw Failure(QStringLiteral("Cannot read the number %1 at %2").arg(whole).arg(start));
      }
      // Every character is a hexadecimal digit here, so a failed read is a value beyond 64 bits.
      bool ok = false;
      // Reads the digits after the x: for "0x1F" digitsEnd is 1 and m_pos is 4, so the two
      // characters from 2 on give 31.
      const qint64 hex = m_text.mid(digitsEnd + 1, m_pos - digitsEnd - 1).toLongLong(&ok, 16);
      if (!ok) throw outOfRange(whole, start);
      token.value = CalcValue::integer(hex);
      return;
    } else {
      const QString whole = m_text.mid(start, m_pos - start);
      bool ok = false;
      // Plain digits make an integer, up to 9223372036854775807. A minus sign is a separate
      // operator, so the digits must fit by themselves before they are negated.
      const qint64 value = whole.toLongLong(&ok);
      if (!ok) throw outOfRange(whole, start);
      token.value = CalcValue::integer(value);
      return;
    }
    // A fraction or an exponent makes a real number even if it is whole: "1e3" is the double 1000,
    // not an integer.
    token.value = CalcValue::real(m_text.mid(start, m_pos - start).toDouble());
  }

  // The text ends at the same kind of quote that opened it; the other kind is an ordinary
  // character inside.
  void readText(Token& token) {
    const QChar quote = m_text.at(m_pos);
    const qsizetype start = m_pos++;
    QString text;
    for (;;) {
      if (m_pos >= m_text.size()) throw Failure(QStringLiteral("Unterminated text at %1").arg(start));
      const QChar c = m_text.at(m_pos);
      // A backslash escapes only a quote: 'it\'s' gives it's. Before any other character it stays
      // in the text, so \n remains two characters.
      if (c == QLatin1Char('\\') && (at(m_pos + 1) == QLatin1Char('\'') || at(m_pos + 1) == QLatin1Char('"'))) {
        text += m_text.at(m_pos + 1);
        m_pos += 2;
        continue;
      }
      ++m_pos;
      if (c == quote) break;
      text += c;
    }
    token.kind = TokenKind::text;
    token.value = CalcValue::text(text);
  }

  void readWord(Token& token) {
    const qsizetype start = m_pos;
    while (m_pos < m_text.size() && isNamePart(m_text.at(m_pos))) ++m_pos;
    const QString word = m_text.mid(start, m_pos - start);
    // Keywords match whole words in lower case; True is an ordinary name.
    if (word == QLatin1String("true") || word == QLatin1String("false")) {
      token.kind = TokenKind::keyword;
      token.value = CalcValue::boolean(word == QLatin1String("true"));
      return;
    }
    if (word == QLatin1String("null")) {
      token.kind = TokenKind::keyword;
      // The value is left as it was constructed, which is null.
      return;
    }
    // The exact keywords have returned above, so this refuses longer words such as nullable or
    // trueValue, and this with or without more letters behind it.
    for (const char* reserved : {"true", "false", "null", "this"}) {
      if (word.startsWith(QLatin1String(reserved))) {
        throw Failure(QStringLiteral("The name %1 at %2 begins with a reserved word").arg(word).arg(start));
      }
    }
    token.kind = TokenKind::name;
    token.text = word;
  }

  void readOperator(Token& token) {
    // The first match wins, so the order of the table decides: at "~/" the division is found
    // before the single "~".
    for (const char* op : kOperators) {
      const QLatin1String text(op);
      if (QStringView(m_text).mid(m_pos).startsWith(text)) {
        token.kind = TokenKind::op;
        token.text = text;
        m_pos += text.size();
        return;
      }
    }
    // A single = or a comma also ends here, since neither is an operator of this grammar.
    throw Failure(QStringLiteral("Unexpected character '%1' at %2").arg(m_text.at(m_pos)).arg(m_pos));
  }

  // A reference, so the formula text must stay alive until run returns.
  const QString& m_text;
  qsizetype m_pos = 0;
};

enum class NodeKind { literal, name, unary, binary, conditional };

// A unary node uses a; a binary node has its left side in a and its right side in b; a conditional
// has the test in a and the branches in b and c. Indexes are used because the vector may move its
// nodes as it grows, which would break pointers; -1 means no child.
struct Node {
  NodeKind kind = NodeKind::literal;
  CalcValue value;
  QString text;  // name or operator
  int a = -1, b = -1, c = -1;
};

// Infix operators by binding level, loosest first.
const std::vector<std::vector<QLatin1String>>& levels() {
  static const std::vector<std::vector<QLatin1String>> table = {
      {QLatin1String("??")},
      {QLatin1String("||")},
      {QLatin1String("&&")},
      {QLatin1String("|")},
      {QLatin1String("^")},
      {QLatin1String("&")},
      {QLatin1String("=="), QLatin1String("!=")},
      {QLatin1String("<="), QLatin1String(">="), QLatin1String("<"), QLatin1String(">")},
      {QLatin1String("<<"), QLatin1String(">>")},
      {QLatin1String("+"), QLatin1String("-")},
      {QLatin1String("*"), QLatin1String("/"), QLatin1String("%"), QLatin1String("~/")},
  };
  return table;
}

// A recursive descent parser: conditional calls binary, binary works down the levels to unary, and
// unary to primary, which returns to conditional inside parentheses. Children are added before
// their parent.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : m_tokens(std::move(tokens)) {}

  int parseAll() {
    const int root = conditional();
    // Anything left after a complete expression is an error: "2 3" fails at the token 3, position
    // 2.
    if (peek().kind != TokenKind::end) unexpected();
    return root;
  }
  std::vector<Node>& nodes() { return m_nodes; }

 private:
  const Token& peek() const { return m_tokens[m_pos]; }
  bool isOp(const char* op) const { return peek().kind == TokenKind::op && peek().text == QLatin1String(op); }
  [[noreturn]] void unexpected() const {
    const Token& t = peek();
    if (t.kind == TokenKind::end) throw Failure(QStringLiteral("Unexpected end of expression"));
    const QString shown = t.kind == TokenKind::name || t.kind == TokenKind::op ? t.text : t.value.printed();
    throw Failure(QStringLiteral("Unexpected token %1 at %2").arg(shown).arg(t.position));
  }
  int add(Node node) {
    m_nodes.push_back(std::move(node));
    return static_cast<int>(m_nodes.size() - 1);
  }

  int conditional() {
    const int test = binary(0);
    // Without a question mark the test is the whole expression, so no extra node is made.
    if (!isOp("?")) return test;
    ++m_pos;
    // Both branches lie one level deeper than the test: a ? b : c ? d : e nests as far as it reaches.
    enter();
    const int yes = conditional();
    if (!isOp(":")) unexpected();
    ++m_pos;
    // The last branch is parsed as a conditional again, so a ? b : c ? d : e groups as a ? b : (c
    // ? d : e).
    const int no = conditional();
    leave();
    Node node;
    node.kind = NodeKind::conditional;
    node.a = test;
    node.b = yes;
    node.c = no;
    return add(std::move(node));
  }

  // Reads one operand from the next tighter level, then joins further operands for as long as an
  // operator of this level follows. For 1 + 2 * 3 the right side of + comes from the level of *,
  // so it is 2 * 3 and the result 7.
  int binary(size_t level) {
    if (level >= levels().size()) return unary();
    int left = binary(level + 1);
    for (;;) {
      if (peek().kind != TokenKind::op) return left;
      bool matched = false;
      for (const QLatin1String& op : levels()[level]) matched = matched || peek().text == op;
      if (!matched) return left;
      Node node;
      node.kind = NodeKind::binary;
      node.text = peek().text;
      ++m_pos;
      node.a = left;
      node.b = binary(level + 1);
      // The joined node becomes the left side of the next operator, which makes operators of one
      // level group from the left: 8 - 3 - 2 is (8 - 3) - 2, which is 3.
      left = add(std::move(node));
    }
  }

  // A local file may nest without end; deeper than this is refused before the stack runs out. Each parenthesis,
  // unary operator and ?: is one level, however many parse steps it takes.
  void enter() {
    // 200 open levels are accepted and the next one fails. A throw skips the matching leave, which
    // does not matter because parsing ends there.
    if (++m_depth > kMaxDepth) throw Failure(QStringLiteral("Expression nested too deeply"));
  }
  void leave() { --m_depth; }

  int unary() {
    if (!(isOp("-") || isOp("+") || isOp("!") || isOp("~"))) return primary();
    Node node;
    node.kind = NodeKind::unary;
    node.text = peek().text;
    ++m_pos;
    enter();
    // Calls itself for its operand, so signs can be stacked as in - -x. An operand is complete
    // before any infix operator is seen: -2 * 3 is (-2) * 3.
    node.a = unary();
    leave();
    return add(std::move(node));
  }

  int primary() {
    // The reference stays valid while m_pos moves on, because the token list does not change
    // during parsing.
    const Token& t = peek();
    Node node;
    switch (t.kind) {
      case TokenKind::number:
      case TokenKind::text:
      case TokenKind::keyword:
        // The node keeps its default kind, literal, and takes over the value the tokenizer has
        // read.
        node.value = t.value;
        ++m_pos;
        return add(std::move(node));
      case TokenKind::name:
        node.kind = NodeKind::name;
        node.text = t.text;
        ++m_pos;
        return add(std::move(node));
      case TokenKind::op:
        if (t.text == QLatin1String("(")) {
          ++m_pos;
          enter();
          const int inner = conditional();
          if (!isOp(")")) unexpected();
          ++m_pos;
          leave();
          // Parentheses get no node of their own; their grouping is already in the shape of the
          // tree.
          return inner;
        }
        break;
      case TokenKind::end: break;
    }
    unexpected();
  }

  static constexpr int kMaxDepth = 200;
  std::vector<Token> m_tokens;
  size_t m_pos = 0;
  int m_depth = 0;
  std::vector<Node> m_nodes;
};

QString kindName(const CalcValue& v) {
  if (v.isNull()) return QStringLiteral("null");
  if (v.isBool()) return QStringLiteral("bool");
  if (v.isInt()) return QStringLiteral("int");
  if (v.isReal()) return QStringLiteral("double");
  return QStringLiteral("String");
}

[[noreturn]] void badOperands(const QString& op, const CalcValue& l, const CalcValue& r) {
  throw Failure(QStringLiteral("Operator %1 cannot take %2 and %3").arg(op, kindName(l), kindName(r)));
}

// Integer + - * (and negation as 0 - b); a result beyond 64 bits fails instead of wrapping around.
qint64 checked(const QString& op, qint64 a, qint64 b) {
  qint64 out = 0;
  const QChar c = op.at(0);
  // An operator other than + and - counts as multiplication here, so callers must pass only these
  // three. Negating the smallest 64-bit integer is 0 - b and overflows, so it fails as well.
  const bool overflow = c == QLatin1Char('+')   ? __builtin_add_overflow(a, b, &out)
                        : c == QLatin1Char('-') ? __builtin_sub_overflow(a, b, &out)
                                                : __builtin_mul_overflow(a, b, &out);
  if (overflow) throw Failure(QStringLiteral("Integer overflow: %1 %2 %3").arg(a).arg(op).arg(b));
  return out;
}

// Different kinds are unequal and not an error, except that integers and reals compare by value: 1
// == 1.0 is true, 1 == '1' is false. Two integers are compared as integers, since as doubles large
// neighbours could look equal.
bool equal(const CalcValue& l, const CalcValue& r) {
  if (l.isNumber() && r.isNumber()) {
    if (l.isInt() && r.isInt()) return l.toInt() == r.toInt();
    return l.toReal() == r.toReal();
  }
  if (l.isNull() && r.isNull()) return true;
  if (l.isBool() && r.isBool()) return l.toBool() == r.toBool();
  if (l.isText() && r.isText()) return l.toText() == r.toText();
  return false;
}

// Keeps references to the nodes and the resolver, so both must outlive it.
class Evaluator {
 public:
  Evaluator(const std::vector<Node>& nodes, const Resolver& resolve) : m_nodes(nodes), m_resolve(resolve) {}

  CalcValue eval(int index) const {
    const Node& n = m_nodes[static_cast<size_t>(index)];
    switch (n.kind) {
      case NodeKind::literal: return n.value;
      case NodeKind::name: return m_resolve(n.text);
      case NodeKind::unary: return unary(n.text, eval(n.a));
      case NodeKind::conditional: {
        const CalcValue test = eval(n.a);
        if (!test.isBool())
          throw Failure(QStringLiteral("The condition of ?: is a %1, not a bool").arg(kindName(test)));
        // Only the chosen branch is evaluated, so an unsuitable value in the other one cannot make
        // the expression fail.
        return eval(test.toBool() ? n.b : n.c);
      }
      case NodeKind::binary: return chain(index);
    }
    return CalcValue();
  }

 private:
  // A run of infix operators (a + 0 + 0 + ... of any length) nests on its left side without end, so its left
  // side is walked with a loop; only the right operands recurse, and each binds tighter than its operator.
  CalcValue chain(int index) const {
    // For a - b - c the list holds the outer node and then the inner one, and the walk stops at a.
    // Going through it backwards computes a - b first and then subtracts c.
    std::vector<const Node*> spine;
    while (m_nodes[static_cast<size_t>(index)].kind == NodeKind::binary) {
      spine.push_back(&m_nodes[static_cast<size_t>(index)]);
      index = spine.back()->a;
    }
    CalcValue value = eval(index);
    for (auto it = spine.crbegin(); it != spine.crend(); ++it) value = binary(**it, std::move(value));
    return value;
  }

  // An operand of the wrong kind falls through to the error at the end. Plus returns its number
  // unchanged, but still refuses a text or a bool.
  static CalcValue unary(const QString& op, const CalcValue& v) {
    if (op == QLatin1String("-")) {
      if (v.isInt()) return CalcValue::integer(checked(op, 0, v.toInt()));
      if (v.isReal()) return CalcValue::real(-v.toReal());
    } else if (op == QLatin1String("+")) {
      if (v.isNumber()) return v;
    } else if (op == QLatin1String("!")) {
      if (v.isBool()) return CalcValue::boolean(!v.toBool());
    } else if (op == QLatin1String("~")) {
      if (v.isInt()) return CalcValue::integer(~v.toInt());
    }
    throw Failure(QStringLiteral("Operator %1 cannot take %2").arg(op, kindName(v)));
  }

  // The left side is already evaluated; the operators that may skip their right side decide here.
  CalcValue binary(const Node& n, CalcValue left) const {
    const QString& op = n.text;
    // The right side is evaluated only when the left one is null.
    if (op == QLatin1String("??")) return left.isNull() ? eval(n.b) : left;
    if (op == QLatin1String("&&") || op == QLatin1String("||")) {
      // The right side has not been evaluated at this point, so the message shows null in its
      // place.
      if (!left.isBool()) badOperands(op, left, CalcValue());
      const bool isAnd = op == QLatin1String("&&");
      // One test serves both operators: false with && and true with || already settle the result,
      // and the right side is skipped.
      if (left.toBool() != isAnd) return left;
      const CalcValue right = eval(n.b);
      if (!right.isBool()) badOperands(op, left, right);
      return right;
    }
    CalcValue right = eval(n.b);
    // A run of text joins grows one text in place instead of copying what was joined so far at every "+".
    if (op == QLatin1String("+") && left.isText() && right.isText()) {
      // The left value is handed along the chain by move, so this appends to the text built so
      // far. Joining a text with a number is not done here and fails in arithmetic.
      std::get<QString>(left.data) += right.toText();
      return left;
    }
    return arithmetic(op, left, right);
  }

  static CalcValue arithmetic(const QString& op, const CalcValue& l, const CalcValue& r) {
    const bool ints = l.isInt() && r.isInt();
    const bool numbers = l.isNumber() && r.isNumber();
    const QChar c0 = op.at(0);
    if (op == QLatin1String("==")) return CalcValue::boolean(equal(l, r));
    if (op == QLatin1String("!=")) return CalcValue::boolean(!equal(l, r));
    // With two bools these work as logical operators, but unlike && and || both sides have been
    // evaluated by now.
    if (op.size() == 1 && (c0 == QLatin1Char('|') || c0 == QLatin1Char('^') || c0 == QLatin1Char('&'))) {
      if (ints) {
        const qint64 a = l.toInt(), b = r.toInt();
        return CalcValue::integer(c0 == QLatin1Char('|') ? (a | b) : c0 == QLatin1Char('^') ? (a ^ b) : (a & b));
      }
      if (l.isBool() && r.isBool()) {
        const bool a = l.toBool(), b = r.toBool();
        return CalcValue::boolean(c0 == QLatin1Char('|') ? (a || b) : c0 == QLatin1Char('^') ? (a != b) : (a && b));
      }
      badOperands(op, l, r);
    }
    if (op == QLatin1String("<") || op == QLatin1String("<=") || op == QLatin1String(">") ||
        op == QLatin1String(">=")) {
      if (!numbers) badOperands(op, l, r);
      int order;
      if (ints) {
        order = l.toInt() < r.toInt() ? -1 : l.toInt() > r.toInt() ? 1 : 0;
      } else {
        const double a = l.toReal(), b = r.toReal();
        // A comparison with NaN is false for all four operators. Without this line order would be
        // 0 and <= and >= would give true.
        if (std::isnan(a) || std::isnan(b)) return CalcValue::boolean(false);
        order = a < b ? -1 : a > b ? 1 : 0;
      }
      if (op == QLatin1String("<")) return CalcValue::boolean(order < 0);
      if (op == QLatin1String("<=")) return CalcValue::boolean(order <= 0);
      if (op == QLatin1String(">")) return CalcValue::boolean(order > 0);
      return CalcValue::boolean(order >= 0);
    }
    if (op == QLatin1String("<<") || op == QLatin1String(">>")) {
      // A negative count is refused, because shifting by it is undefined in C++; counts of 64 and
      // more are handled apart for the same reason.
      if (!ints || r.toInt() < 0) badOperands(op, l, r);
      const qint64 count = r.toInt();
      if (op == QLatin1String("<<")) {
        // Bits shifted out are dropped, as a shift does.
        return CalcValue::integer(count >= 64 ? 0 : static_cast<qint64>(static_cast<quint64>(l.toInt()) << count));
      }
      // Keeps the sign: -8 >> 1 is -4, and from 64 on a negative number has become -1 and any
      // other 0.
      return CalcValue::integer(count >= 64 ? (l.toInt() < 0 ? -1 : 0) : (l.toInt() >> count));
    }
    if (!numbers) badOperands(op, l, r);
    // Gives a real number even for two integers: 7 / 2 is 3.5 and 6 / 2 is the double 3. Whole
    // quotients come from ~/.
    if (op == QLatin1String("/")) return CalcValue::real(l.toReal() / r.toReal());
    if (op == QLatin1String("~/")) return truncatingDivision(l, r);
    if (op == QLatin1String("%")) return remainder(l, r);
    // Only +, - and * are left at this point, which is what checked expects.
    if (ints) return CalcValue::integer(checked(op, l.toInt(), r.toInt()));
    const double a = l.toReal(), b = r.toReal();
    if (op == QLatin1String("+")) return CalcValue::real(a + b);
    if (op == QLatin1String("-")) return CalcValue::real(a - b);
    return CalcValue::real(a * b);
  }

  // Cuts the quotient toward zero: 7 ~/ 2 is 3 and -7 ~/ 2 is -3. The result is an integer even
  // for real operands.
  static CalcValue truncatingDivision(const CalcValue& l, const CalcValue& r) {
    if (l.isInt() && r.isInt()) {
      if (r.toInt() == 0) throw Failure(QStringLiteral("Integer division by zero"));
      // Dividing the smallest 64-bit integer by -1 overflows, which is undefined in C++, so this
      // divisor goes through the checked subtraction and fails with a message instead.
      if (r.toInt() == -1) return CalcValue::integer(checked(QStringLiteral("-"), 0, l.toInt()));
      return CalcValue::integer(l.toInt() / r.toInt());
    }
    const double q = std::trunc(l.toReal() / r.toReal());
    // The limit is 2 to the power of 63, the first double too large for qint64; converting it
    // would be undefined. A real division by zero gives infinity or NaN and is caught here too.
    if (!std::isfinite(q) || std::fabs(q) >= 9.2233720368547758e18) {
      throw Failure(QStringLiteral("Result of ~/ is not a finite integer"));
    }
    return CalcValue::integer(static_cast<qint64>(q));
  }

  // The remainder is never negative, whatever the signs.
  static CalcValue remainder(const CalcValue& l, const CalcValue& r) {
    if (l.isInt() && r.isInt()) {
      const qint64 b = r.toInt();
      if (b == 0) throw Failure(QStringLiteral("Integer division by zero"));
      // Any integer leaves 0 here, and the smallest one would overflow in the C++ operator.
      if (b == -1) return CalcValue::integer(0);
      qint64 m = l.toInt() % b;
      // C++ gives the remainder the sign of the dividend, so the size of b is added: -7 % 3 goes
      // from -1 to 2, and -7 % -3 also from -1 to 2.
      if (m < 0) m = b < 0 ? m - b : m + b;
      return CalcValue::integer(m);
    }
    const double b = r.toReal();
    // fmod keeps the sign of the dividend too: -7.5 % 2 is first -1.5 and then 0.5. A zero divisor
    // gives NaN, which passes the test below unchanged, whereas integers fail.
    double m = std::fmod(l.toReal(), b);
    if (m < 0) m += std::fabs(b);
    return CalcValue::real(m);
  }

  const std::vector<Node>& m_nodes;
  const Resolver& m_resolve;
};

}  // namespace

Result evaluate(const QString& text, const OrderedMap<CalcValue>& variables) {
  // The lambda refers to the caller's map, which is enough because the resolver is used only
  // during this call.
  return evaluate(text, Resolver([&variables](const QString& name) { return variables.value(name); }));
}

Result evaluate(const QString& text, const Resolver& resolve) {
  Result result;
  try {
    // The parser needs a name of its own here: the evaluator refers to its nodes, so it must live
    // until eval returns.
    Parser parser(Tokenizer(text).run());
    const int root = parser.parseAll();
    result.value = Evaluator(parser.nodes(), resolve).eval(root);
    // Set last, so a failure in any pass leaves ok unset. Only Failure is caught below; another
    // exception, such as one from the resolver, reaches the caller.
    result.ok = true;
  } catch (const Failure& failure) {
    result.error = QString::fromStdString(failure.what());
  }
  return result;
}

// Checks the grammar alone, without resolving names or applying operators: 1 + true parses, yet
// evaluate fails on it. The error pointer may be null and is left untouched on success.
bool parses(const QString& text, QString* error) {
  try {
    Parser(Tokenizer(text).run()).parseAll();
    return true;
  } catch (const Failure& failure) {
    if (error) *error = QString::fromStdString(failure.what());
  }
  return false;
}

}  // namespace formula_expression
