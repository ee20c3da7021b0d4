// Lines to statements: a small tokenizer and a recursive-descent parser over one line at a time.
#include "parser.h"

#include <cctype>
#include <charconv>
#include <stdexcept>

namespace zs {

namespace {

// Turns script text into a tree of statements, one line at a time. Parse cuts out a line, Tokenize
// splits it into tokens, and ParseLine reads them through a LineParser, which builds the
// expressions. Bad input throws SyntaxError, which Parse catches and turns into a message with the
// line number. Only "for each" spans lines: Parse keeps a stack of open bodies, adds each
// statement to the innermost one and pops it at "next".
struct Token {
  enum Kind { kEnd, kName, kString, kNumber, kPunct } kind = kEnd;
  std::string text;
};

struct SyntaxError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 127 can be where char is signed.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A blank line or one with only a comment gives an empty list, which Parse skips.
std::vector<Token> Tokenize(const std::string& line) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < line.size()) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (c == '\'') {
      break;  // a comment runs to the end of the line
    } else if (c == '"') {
      Token t{Token::kString, {}};
      ++i;
      while (true) {
        if (i >= line.size()) throw SyntaxError("unterminated string");
        if (line[i] == '"') {
          // A doubled quote stands for one quote inside the string: "a""b" yields a"b. A single
          // quote ends it.
          if (i + 1 < line.size() && line[i + 1] == '"') {
            t.text += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        t.text += line[i++];
      }
      out.push_back(std::move(t));
    } else if (std::isdigit(c)) {
      size_t j = i;
      while (j < line.size() && (std::isdigit(static_cast<unsigned char>(line[j])) || line[j] == '.')) ++j;
      // Takes any run of digits and dots, so 1.2.3 is one token here and is turned down as a bad
      // number in Primary.
      out.push_back({Token::kNumber, line.substr(i, j - i)});
      i = j;
    } else if (std::isalpha(c) || c == '_') {
      size_t j = i;
      while (j < line.size() && (std::isalnum(static_cast<unsigned char>(line[j])) || line[j] == '_')) ++j;
      out.push_back({Token::kName, line.substr(i, j - i)});
      i = j;
    } else if (std::string_view("().,=-").find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back({Token::kPunct, std::string(1, static_cast<char>(c))});
      ++i;
    } else {
      throw SyntaxError(std::string("unexpected character '") + static_cast<char>(c) + "'");
    }
  }
  return out;
}

// A cursor over the tokens of one line. The Is... tests leave it in place; the Expect... methods
// and Name step over what they match or throw, so callers can test first and then consume.
class LineParser {
 public:
  explicit LineParser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

  bool AtEnd() const { return pos_ >= t_.size(); }
  bool IsPunct(const char* p) const { return !AtEnd() && t_[pos_].kind == Token::kPunct && t_[pos_].text == p; }
  // Only the token is lowered, so w must be given in lower case.
  bool IsWord(const char* w) const { return !AtEnd() && t_[pos_].kind == Token::kName && Lower(t_[pos_].text) == w; }
  void Expect(const char* p) {
    if (!IsPunct(p)) throw SyntaxError(std::string("'") + p + "' expected");
    ++pos_;
  }
  void ExpectWord(const char* w) {
    if (!IsWord(w)) throw SyntaxError(std::string("'") + w + "' expected");
    ++pos_;
  }
  std::string Name() {
    if (AtEnd() || t_[pos_].kind != Token::kName) throw SyntaxError("name expected");
    return t_[pos_++].text;
  }
  void ExpectZero() {
    if (AtEnd() || t_[pos_].kind != Token::kNumber || t_[pos_].text != "0") throw SyntaxError("'0' expected");
    ++pos_;
  }
  void ExpectEnd() {
    if (!AtEnd()) throw SyntaxError("unexpected '" + t_[pos_].text + "'");
  }

  // primary { "." name [ "(" args ")" ] | "(" args ")" }
  ExprPtr Postfix() {
    // Each round wraps the expression so far as the base of a new node: a.Items(2).Name becomes
    // the member Name of the member Items, with argument 2, of the variable a. Parentheses right
    // after a member name belong to that member; a second pair, as in a.Items(2)(3), becomes a
    // default call.
    ExprPtr e = Primary();
    while (true) {
      if (IsPunct(".")) {
        ++pos_;
        auto m = std::make_unique<Expr>();
        m->kind = Expr::kMember;
        m->name = Name();
        m->base = std::move(e);
        if (IsPunct("(")) {
          // Set for empty parentheses too, which is how ParseLine tells a.B() from a.B and refuses
          // to assign to the former.
          m->hasArgs = true;
          m->args = ArgsInParens();
        }
        e = std::move(m);
      } else if (IsPunct("(") && (e->kind == Expr::kVariable || e->kind == Expr::kMember)) {
        auto c = std::make_unique<Expr>();
        c->kind = Expr::kDefaultCall;
        c->base = std::move(e);
        c->args = ArgsInParens();
        e = std::move(c);
      } else {
        return e;
      }
    }
  }

  ExprPtr Value() { return Postfix(); }

  // Arguments up to the end of the line; an empty place is an omitted argument.
  std::vector<ExprPtr> ArgList(bool inParens) {
    std::vector<ExprPtr> args;
    auto atClose = [&] { return inParens ? IsPunct(")") : AtEnd(); };
    if (atClose()) return args;
    while (true) {
      // An empty place gives a null entry, also after a trailing comma: "1,,3" gives three entries
      // with null in the middle, and "1," gives two with null last.
      if (IsPunct(",") || atClose())
        args.push_back(nullptr);
      else
        args.push_back(Value());
      if (atClose()) break;
      Expect(",");
    }
    return args;
  }

 private:
  std::vector<ExprPtr> ArgsInParens() {
    Expect("(");
    auto args = ArgList(true);
    Expect(")");
    return args;
  }

  ExprPtr Primary() {
    if (AtEnd()) throw SyntaxError("value expected");
    auto e = std::make_unique<Expr>();
    const Token& t = t_[pos_];
    bool negative = false;
    if (IsPunct("-")) {
      negative = true;
      ++pos_;
      if (AtEnd() || t_[pos_].kind != Token::kNumber) throw SyntaxError("number expected after '-'");
    }
    // After a minus this is known to be a number, so a sign cannot stand before a string, a name
    // or a parenthesis.
    const Token& tok = t_[pos_];
    if (tok.kind == Token::kString) {
      ++pos_;
      e->kind = Expr::kLiteral;
      // The type needs its namespace here because the method Value hides it inside this class.
      e->literal = zs::Value::Text(tok.text);
      return e;
    }
    if (tok.kind == Token::kNumber) {
      ++pos_;
      e->kind = Expr::kLiteral;
      // The sign joins the digits before conversion, so the lowest 64-bit integer can be written
      // although its positive form would overflow.
      std::string digits = (negative ? "-" : "") + tok.text;
      // A dot alone decides the type: 2 is an integer, 2.0 a real.
      if (tok.text.find('.') == std::string::npos) {
        int64_t n = 0;
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) throw SyntaxError("bad number");
        e->literal = zs::Value::Integer(n);
      } else {
        double d = 0;
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), d);
        if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) throw SyntaxError("bad number");
        e->literal = zs::Value::Real(d);
      }
      return e;
    }
    if (tok.kind != Token::kName) throw SyntaxError("unexpected '" + t.text + "'");
    // These words match in any case and so cannot name variables when read as a value. After a
    // dot, Name takes any word, so a member called Err can still be reached.
    std::string word = Lower(tok.text);
    ++pos_;
    if (word == "true" || word == "false") {
      e->kind = Expr::kLiteral;
      e->literal = zs::Value::Boolean(word == "true");
    } else if (word == "nothing") {
      e->kind = Expr::kLiteral;
      e->literal = zs::Value::Nothing();
    } else if (word == "err") {
      e->kind = Expr::kErr;
    } else if (word == "createobject") {
      e->kind = Expr::kCreateObject;
      Expect("(");
      e->base = Value();
      Expect(")");
    } else if (word == "createcallback") {
      e->kind = Expr::kCreateCallback;
      Expect("(");
      Expect(")");
    } else {
      e->kind = Expr::kVariable;
      e->name = tok.text;
    }
    return e;
  }

  std::vector<Token> t_;
  size_t pos_ = 0;
};

bool IsMemberOrCall(const Expr& e) { return e.kind == Expr::kMember || e.kind == Expr::kDefaultCall; }

Statement ParseLine(LineParser& p) {
  Statement s{};
  if (p.IsWord("set")) {
    p.ExpectWord("set");
    // The target is checked only after the value and the end of the line have been read, so a
    // syntax error in those is reported first.
    ExprPtr target = p.Postfix();
    p.Expect("=");
    s.value = p.Value();
    p.ExpectEnd();
    if (target->kind == Expr::kVariable) {
      s.kind = Statement::kAssign;
      s.name = target->name;
    } else if (target->kind == Expr::kMember && !target->hasArgs) {
      s.kind = Statement::kPut;
      s.byReference = true;
      s.target = std::move(target);
    } else {
      throw SyntaxError("a variable or a property expected after 'set'");
    }
    return s;
  }
  if (p.IsWord("print")) {
    p.ExpectWord("print");
    s.kind = Statement::kPrint;
    // With nothing after it, "print" keeps an empty list and prints an empty line.
    if (!p.AtEnd()) {
      while (true) {
        s.items.push_back(p.Value());
        if (p.AtEnd()) break;
        p.Expect(",");
      }
    }
    return s;
  }
  if (p.IsWord("for")) {
    p.ExpectWord("for");
    p.ExpectWord("each");
    s.kind = Statement::kForEach;
    s.name = p.Name();
    p.ExpectWord("in");
    s.value = p.Value();
    p.ExpectEnd();
    return s;
  }
  if (p.IsWord("on")) {
    p.ExpectWord("on");
    p.ExpectWord("error");
    if (p.IsWord("resume")) {
      p.ExpectWord("resume");
      p.ExpectWord("next");
      s.kind = Statement::kOnErrorResume;
    } else {
      p.ExpectWord("goto");
      p.ExpectZero();
      s.kind = Statement::kOnErrorGoto0;
    }
    p.ExpectEnd();
    return s;
  }
  ExprPtr e = p.Postfix();
  // Expressions have no comparison, so an "=" here can only be an assignment.
  if (p.IsPunct("=")) {
    p.Expect("=");
    s.value = p.Value();
    p.ExpectEnd();
    if (e->kind == Expr::kVariable) {
      s.kind = Statement::kAssign;
      s.name = e->name;
    } else if (e->kind == Expr::kMember && !e->hasArgs) {
      s.kind = Statement::kPut;
      s.target = std::move(e);
    } else {
      throw SyntaxError("cannot assign to this");
    }
    return s;
  }
  if (!IsMemberOrCall(*e)) throw SyntaxError("a statement expected");
  s.kind = Statement::kCall;
  if (!p.AtEnd()) {
    // Arguments without parentheses may follow only a plain member: a.B 1, 2 is accepted, while
    // a.B(1), 2 is not.
    if (e->kind != Expr::kMember || e->hasArgs) throw SyntaxError("unexpected text after the call");
    s.bareArgs = true;
    s.items = p.ArgList(false);
  }
  s.target = std::move(e);
  return s;
}

}  // namespace

// Statements are appended to out; after a failure it still holds those read before the bad line.
bool Parse(const std::string& text, std::vector<Statement>& out, std::string& error) {
  // Pointers into nested vectors. They stay valid because only the innermost list grows: a
  // statement whose body is open is not moved until "next" makes its own list the last one again.
  std::vector<std::vector<Statement>*> open = {&out};
  std::vector<int> openLines;
  size_t pos = 0;
  int lineNo = 0;
  // The test includes the end position, so text that is empty or ends in a newline yields one last
  // blank line, which adds nothing.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    try {
      std::vector<Token> tokens = Tokenize(line);
      if (tokens.empty()) continue;
      if (tokens.size() == 1 && tokens[0].kind == Token::kName && Lower(tokens[0].text) == "next") {
        if (open.size() == 1) throw SyntaxError("'next' without 'for each'");
        open.pop_back();
        openLines.pop_back();
        continue;
      }
      LineParser p(std::move(tokens));
      Statement s = ParseLine(p);
      s.line = lineNo;
      open.back()->push_back(std::move(s));
      if (open.back()->back().kind == Statement::kForEach) {
        // Points into the statement as stored in the list, not into s, which has been moved from.
        open.push_back(&open.back()->back().body);
        openLines.push_back(lineNo);
      }
    } catch (const SyntaxError& e) {
      error = "line " + std::to_string(lineNo) + ": " + e.what();
      return false;
    }
  }
  if (open.size() > 1) {
    error = "line " + std::to_string(openLines.back()) + ": 'for each' without 'next'";
    return false;
  }
  return true;
}

}  // namespace zs
