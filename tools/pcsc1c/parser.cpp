/*
 * Builds the Script tree from the text by recursive descent. Parse tokenizes the whole text, then
 * Run walks the tokens through one shared index: statement productions call each other for blocks
 * and the expression productions for values. There is no recovery, and the first mistake throws
 * SyntaxError. Expressions come back with their nesting depth, which, like the number of open
 * brackets and blocks, is held to kMaxNesting. Calls to global names are collected on the way and
 * checked at the end.
 */
#include "parser.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>

#include "common/utf.h"
#include "names.h"

namespace pcsc1c::script {

namespace {

// One Cyrillic letter is enough: "Если" gives true, "If" gives false. It is only asked about
// opening keywords, to pick the language of a message.
bool IsRussian(const std::u16string& word) {
  return std::any_of(word.begin(), word.end(), [](char16_t c) { return c >= 0x0400; });
}

// Words that can end a block or one of its sections. BlockUntil uses them to notice a closing word
// that belongs to another construct, and EndsStatement to see that a value was left out. Тогда, По
// and Цикл are not here, as they stand inside a header.
bool Closes(Keyword k) {
  switch (k) {
    case Keyword::ElsIf:
    case Keyword::Else:
    case Keyword::EndIf:
    case Keyword::EndDo:
    case Keyword::Except:
    case Keyword::EndTry:
    case Keyword::EndProcedure:
    case Keyword::EndFunction: return true;
    default: return false;
  }
}

class Parser {
  // An expression and how many levels it nests (see kMaxNesting).
  struct Nested {
    ExprPtr expr;
    // A literal or a variable has 0, 1 + 2 has 1, and 1 + 2 + 3 has 2, because the first sum
    // becomes the left operand of the second.
    int levels = 0;
  };

  // Counts one bracket (or operator, or block) for as long as its contents
  // are being parsed. Every one adds a level to what it is part of, so
  // counting open ones on the way down bounds the parser's own recursion;
  // the levels of finished parts are checked on the way up.
  class Bracket {
   public:
    // Throws before counting. The destructor does not run for an object whose constructor threw,
    // so the count stays balanced.
    Bracket(int& open, Position where, const char* what) : open_(open) {
      if (open_ == kMaxNesting) TooDeep(where, what);
      ++open_;
    }
    ~Bracket() { --open_; }
    Bracket(const Bracket&) = delete;
    Bracket& operator=(const Bracket&) = delete;

   private:
    int& open_;
  };

  // The block being read: what may close it, and in which language to name
  // the closing word.
  struct Closing {
    // The list only views its words and does not own them, so a Closing is built in the call that
    // uses it and must not be stored for later.
    std::initializer_list<Keyword> keywords;
    const Token* opener = nullptr;  // null at the top
  };

 public:
  // The list must not be empty and must finish with an End token: Peek falls back on the last
  // token, and Run and BlockUntil rely on End to stop.
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  Script Run() {
    Script script;
    // Points at the local above so that MethodDefinition can add to it; it means nothing once Run
    // has returned.
    script_ = &script;
    while (Peek().kind != TokenKind::End) {
      if (Accept(TokenKind::Semicolon)) continue;  // empty statement
      if (AtKeyword(Keyword::Procedure) || AtKeyword(Keyword::Function)) {
        MethodDefinition();
      } else if (AtKeyword(Keyword::Var)) {
        VarDeclaration(script.moduleVariables);
      } else {
        // An empty Closing has no closing words, so at the top level a simple statement needs its
        // ';' even when it is the last one.
        StatementInto(script.statements, Closing{});
      }
    }
    // Methods may stand anywhere in the module, so calls are checked once
    // every one is known, as 1C does when it compiles the module.
    for (const auto& [name, where] : globalCalls_) {
      // The names are checked in source order, so the first undefined call is the one reported.
      if (FindBuiltin(name) || methodNames_.count(FoldCase(name)) != 0) continue;
      throw SyntaxError(where, "procedure or function not defined: " + Utf16ToUtf8(name));
    }
    return script;
  }

 private:
  // Looking past the end yields the last token, so Peek(1) needs no check by the caller.
  const Token& Peek(std::size_t ahead = 0) const {
    const std::size_t i = index_ + ahead;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  // Stays on the last token instead of running off the list. The reference returned remains valid
  // while later tokens are read, because tokens_ does not change during parsing.
  const Token& Next() {
    const Token& token = Peek();
    if (index_ + 1 < tokens_.size()) ++index_;
    return token;
  }
  bool Accept(TokenKind kind) {
    if (Peek().kind != kind) return false;
    Next();
    return true;
  }
  const Token& Expect(TokenKind kind, const char* what) {
    if (Peek().kind != kind) Fail("expected ", what);
    return Next();
  }
  // Messages are put together here rather than at the call: temporaries in
  // the recursive productions would grow every level of their frames.
  [[noreturn]] void Fail(std::string_view expected, std::string_view what = {}) const {
    std::string message(expected);
    message.append(what).append(", found ").append(Describe(Peek()));
    throw SyntaxError(Peek().where, message);
  }
  [[noreturn]] static void TooDeep(Position where, const char* what) {
    throw SyntaxError(where, std::string(what) + " nested too deeply (more than " +
                                 std::to_string(kMaxNesting) + " levels)");
  }
  // One level above `inner`, opened at `where`.
  static int Deeper(int inner, Position where) {
    // Catches depth that no open bracket shows: 1 + 1 + 1 and so on is read in a loop, yet each
    // operator puts the tree so far one level lower.
    if (inner >= kMaxNesting) TooDeep(where, "expression");
    return inner + 1;
  }
  bool AtKeyword(Keyword keyword) const {
    return Peek().kind == TokenKind::Keyword && Peek().keyword == keyword;
  }
  bool AtAny(std::initializer_list<Keyword> keywords) const {
    return std::any_of(keywords.begin(), keywords.end(),
                       [this](Keyword k) { return AtKeyword(k); });
  }
  // The closing keyword, named in the opener's language.
  void ExpectKeyword(Keyword keyword, const Token& opener) {
    if (AtKeyword(keyword)) {
      Next();
      return;
    }
    FailClosing(Closing{{keyword}, &opener});
  }
  // Needs an opener. The top-level Closing{} goes only to StatementInto, which reads nothing but
  // its keywords.
  [[noreturn]] void FailClosing(const Closing& closing) const {
    const bool russian = IsRussian(closing.opener->text);
    std::string names;
    for (Keyword k : closing.keywords) {
      if (!names.empty()) names += " or ";
      names += "'" + KeywordName(k, russian) + "'";
    }
    // For an If opened at 3:1 this reads: expected 'ElsIf' or 'Else' or 'EndIf' to close 'If' from
    // 3:1, followed by what was found.
    Fail("expected " + names + " to close '" + Utf8(closing.opener->text) + "' from " +
         std::to_string(closing.opener->where.line) + ":" +
         std::to_string(closing.opener->where.column));
  }
  static std::string Utf8(const std::u16string& text) { return Utf16ToUtf8(text); }

  // --- Module level ---

  void VarDeclaration(std::vector<std::u16string>& into) {
    // Steps over Перем, which both callers have already seen.
    Next();
    for (;;) {
      into.push_back(Expect(TokenKind::Identifier, "a variable name").text);
      // Экспорт is accepted after each name but leaves no trace in the tree.
      if (AtKeyword(Keyword::Export)) Next();
      if (!Accept(TokenKind::Comma)) break;
    }
    Expect(TokenKind::Semicolon, "';'");
  }

  void MethodDefinition() {
    const Token& opener = Next();
    Method method;
    method.function = opener.keyword == Keyword::Function;
    method.where = opener.where;
    const Token& name = Expect(TokenKind::Identifier, "a procedure name");
    method.name = name.text;
    // The folded name is the key, so Foo and FOO count as the same method. Run looks calls up in
    // this set in the same folded form.
    if (!methodNames_.insert(FoldCase(method.name)).second) {
      throw SyntaxError(name.where, "procedure or function already defined: " + Utf8(name.text));
    }
    Expect(TokenKind::LeftParen, "'('");
    if (!Accept(TokenKind::RightParen)) {
      for (;;) {
        Parameter param;
        if (AtKeyword(Keyword::Val)) {
          Next();
          param.byValue = true;
        }
        param.name = Expect(TokenKind::Identifier, "a parameter name").text;
        // The default may be a full expression, not just a literal.
        if (Accept(TokenKind::Assign)) param.defaultValue = Expression().expr;
        method.params.push_back(std::move(param));
        if (Accept(TokenKind::RightParen)) break;
        Expect(TokenKind::Comma, "',' or ')'");
      }
    }
    if (AtKeyword(Keyword::Export)) Next();
    const Keyword end = method.function ? Keyword::EndFunction : Keyword::EndProcedure;
    // Plain flags are enough, since StatementInto refuses a method inside another one. They must
    // be set before the body is read, where Возврат consults them. inFunction_ is not reset
    // afterwards because inMethod_ is tested first.
    inFunction_ = method.function ? 1 : 0;
    inMethod_ = true;
    while (AtKeyword(Keyword::Var)) VarDeclaration(method.locals);
    method.body = BlockUntil(Closing{{end}, &opener});
    ExpectKeyword(end, opener);
    inMethod_ = false;
    script_->methods.push_back(std::move(method));
  }

  // --- Statements ---

  // Statements up to (not including) one of the closing keywords.
  Block BlockUntil(const Closing& closing) {
    // Counts blocks that are open at the same time. The branches of a long ИначеЕсли chain follow
    // one another, so they do not add up.
    const Bracket block(openBlocks_, closing.opener->where, "blocks");
    Block body;
    for (;;) {
      if (Accept(TokenKind::Semicolon)) continue;
      // The closing word is left unread, so the caller can see which one it was and must step over
      // it. This test has to come before the next one, which would take the block's own closing
      // words for foreign ones.
      if (AtAny(closing.keywords)) return body;
      if (Peek().kind == TokenKind::End ||
          (Peek().kind == TokenKind::Keyword && Closes(Peek().keyword))) {
        FailClosing(closing);
      }
      StatementInto(body, closing);
    }
  }

  void StatementInto(Block& block, const Closing& closing) {
    if (AtKeyword(Keyword::Procedure) || AtKeyword(Keyword::Function)) {
      throw SyntaxError(Peek().where, "procedure or function inside a block or a procedure");
    }
    // Run and MethodDefinition read the declarations they allow themselves, so a Перем that gets
    // here is inside a block or after the head of a method.
    if (AtKeyword(Keyword::Var)) {
      throw SyntaxError(Peek().where,
                        "variables are declared before the statements of a module or procedure");
    }
    bool compound = false;
    block.push_back(Statement(compound));
    // КонецЕсли, КонецЦикла and КонецПопытки already mark the end, so the ';' after them is
    // optional.
    if (compound) {
      Accept(TokenKind::Semicolon);
      return;
    }
    // The last statement of a block may go without its ';'.
    if (Accept(TokenKind::Semicolon) || AtAny(closing.keywords)) return;
    // Always throws here, as the lines above have ruled out a ';'; it is called for its message.
    Expect(TokenKind::Semicolon, "';'");
  }

  // Tries the compound statements first, then the simple ones that begin with a keyword, and last
  // an assignment or a call. On return compound is true only for If, While, For and Try, which
  // tells StatementInto whether a ';' is required.
  Stmt Statement(bool& compound) {
    Stmt stmt;
    stmt.where = Peek().where;
    if (Peek().kind == TokenKind::Keyword) {
      compound = true;
      const Token& opener = Peek();
      switch (opener.keyword) {
        case Keyword::If: return If(stmt);
        case Keyword::While: {
          Next();
          stmt.kind = Stmt::Kind::While;
          stmt.value = Expression().expr;
          return Loop(stmt, opener);
        }
        case Keyword::For: {
          Next();
          stmt.kind = Stmt::Kind::For;
          stmt.name = Expect(TokenKind::Identifier, "the loop variable").text;
          Expect(TokenKind::Assign, "'='");
          // The '=' was taken just above, so the expression starts after it and stops at По, which
          // is no operator. "Для i = 1 По 3 Цикл" gives the name i, the value 1 and the limit 3.
          stmt.value = Expression().expr;
          if (!AtKeyword(Keyword::To))
            Fail("expected '", KeywordName(Keyword::To, IsRussian(opener.text)) + "'");
          Next();
          stmt.limit = Expression().expr;
          return Loop(stmt, opener);
        }
        case Keyword::Try: {
          Next();
          stmt.kind = Stmt::Kind::Try;
          stmt.body = BlockUntil(Closing{{Keyword::Except}, &opener});
          // Steps over Исключение: BlockUntil returns only at a word from its list, and that list
          // has just this one.
          Next();
          stmt.handler = BlockUntil(Closing{{Keyword::EndTry}, &opener});
          Next();
          return stmt;
        }
        default: break;
      }
      compound = false;
      switch (opener.keyword) {
        case Keyword::Break:
        case Keyword::Continue:
          // The count survives Если and Попытка blocks, so Прервать may stand in one of them
          // within a loop. It is 0 at the start of a method, since methods cannot stand inside
          // loops.
          if (loops_ == 0) {
            throw SyntaxError(opener.where, "'" + Utf8(opener.text) + "' outside a loop");
          }
          stmt.kind = opener.keyword == Keyword::Break ? Stmt::Kind::Break : Stmt::Kind::Continue;
          Next();
          return stmt;
        case Keyword::Return:
          if (!inMethod_) {
            throw SyntaxError(opener.where, "'" + Utf8(opener.text) + "' outside a procedure");
          }
          Next();
          stmt.kind = Stmt::Kind::Return;
          // A bare Возврат is allowed in functions too; only a value in a procedure is refused, at
          // the position of that value.
          if (!EndsStatement()) {
            if (inFunction_ == 0) {
              throw SyntaxError(Peek().where, "a procedure returns no value");
            }
            stmt.value = Expression().expr;
          }
          return stmt;
        case Keyword::Raise:
          Next();
          stmt.kind = Stmt::Kind::Raise;
          // Without an expression the statement goes into the tree with no value.
          if (!EndsStatement()) stmt.value = Expression().expr;
          return stmt;
        default: break;
      }
    }
    // Keywords that cannot begin a statement, such as Тогда or Новый, fall through both switches
    // and are reported here.
    if (Peek().kind != TokenKind::Identifier) Fail("expected a statement");
    // Reads only a name with its members and calls. Expression would take the '=' of "a = 1" for a
    // comparison.
    ExprPtr target = Postfix().expr;
    if (Accept(TokenKind::Assign)) {
      if (target->parenthesized ||
          (target->kind != Expr::Kind::Variable && target->kind != Expr::Kind::Property)) {
        throw SyntaxError(target->where, "cannot assign to this expression");
      }
      if (target->kind == Expr::Kind::Variable) {
        stmt.kind = Stmt::Kind::Assign;
        // A plain variable keeps only its name, whereas a property keeps its whole node, because
        // the object before the dot has to be evaluated.
        stmt.name = std::move(target->text);
      } else {
        stmt.kind = Stmt::Kind::SetProp;
        stmt.target = std::move(target);
      }
      // On this side '=' compares: "a = b = 1" assigns to a the result of b = 1.
      stmt.value = Expression().expr;
    } else if (target->kind == Expr::Kind::Call || target->kind == Expr::Kind::GlobalCall) {
      stmt.kind = Stmt::Kind::Call;
      stmt.target = std::move(target);
    } else {
      // A bare "a;" or "a.b;" ends up here, as neither does anything.
      Fail("expected '=' or a method call");
    }
    return stmt;
  }

  bool EndsStatement() const {
    return Peek().kind == TokenKind::Semicolon || Peek().kind == TokenKind::End ||
           (Peek().kind == TokenKind::Keyword && Closes(Peek().keyword));
  }

  Stmt If(Stmt& stmt) {
    const Token& opener = Next();
    stmt.kind = Stmt::Kind::If;
    const bool russian = IsRussian(opener.text);
    for (;;) {
      Branch branch;
      branch.condition = Expression().expr;
      if (!AtKeyword(Keyword::Then)) Fail("expected '", KeywordName(Keyword::Then, russian) + "'");
      Next();
      // Each branch is checked against the first Если, so an error about a missing КонецЕсли
      // points there and not at an ИначеЕсли.
      branch.body = BlockUntil(Closing{{Keyword::ElsIf, Keyword::Else, Keyword::EndIf}, &opener});
      stmt.branches.push_back(std::move(branch));
      if (!AtKeyword(Keyword::ElsIf)) break;
      Next();
    }
    if (AtKeyword(Keyword::Else)) {
      Next();
      // Иначе is a branch without a condition. It can only be the last one, since КонецЕсли alone
      // may close it.
      Branch otherwise;
      otherwise.body = BlockUntil(Closing{{Keyword::EndIf}, &opener});
      stmt.branches.push_back(std::move(otherwise));
    }
    Next();  // КонецЕсли: BlockUntil stops only there or at ИначеЕсли/Иначе
    // stmt is a reference to the caller's object, so a plain return would ask for a copy instead
    // of a move.
    return std::move(stmt);
  }

  // The common tail of Пока and Для, entered once the header has been read up to Цикл.
  Stmt Loop(Stmt& stmt, const Token& opener) {
    if (!AtKeyword(Keyword::Do)) {
      Fail("expected '", KeywordName(Keyword::Do, IsRussian(opener.text)) + "'");
    }
    Next();
    // Only the body counts as inside the loop. A throw skips the decrement, which does no harm
    // because the parser is then discarded.
    ++loops_;
    stmt.body = BlockUntil(Closing{{Keyword::EndDo}, &opener});
    --loops_;
    Next();
    return std::move(stmt);
  }

  // --- Expressions, loosest first: ИЛИ, И, НЕ, comparison, + -, * / %,
  // unary minus, then members and calls. ---

  Nested Binary(Nested left, Expr::Op op, Position where, Nested right) {
    auto expr = std::make_unique<Expr>();
    expr->kind = Expr::Kind::Binary;
    expr->op = op;
    expr->where = where;
    const int inner = std::max(left.levels, right.levels);
    expr->args.push_back(std::move(left.expr));
    expr->args.push_back(std::move(right.expr));
    return {std::move(expr), Deeper(inner, where)};
  }

  Nested Unary(Expr::Op op, Position where, Nested operand) {
    auto expr = std::make_unique<Expr>();
    expr->kind = Expr::Kind::Unary;
    expr->op = op;
    expr->where = where;
    expr->args.push_back(std::move(operand.expr));
    return {std::move(expr), Deeper(operand.levels, where)};
  }

  Nested Expression() {
    Nested left = AndExpr();
    while (AtKeyword(Keyword::Or)) {
      // Taken in a statement of its own because C++ does not fix the order in which arguments are
      // evaluated: a Next() inside the call below could run after AndExpr().
      const Position where = Next().where;
      left = Binary(std::move(left), Expr::Op::Or, where, AndExpr());
    }
    return left;
  }

  Nested AndExpr() {
    Nested left = NotExpr();
    while (AtKeyword(Keyword::And)) {
      const Position where = Next().where;
      left = Binary(std::move(left), Expr::Op::And, where, NotExpr());
    }
    return left;
  }

  Nested NotExpr() {
    // НЕ binds looser than comparison, so "НЕ a = b" negates the whole of a = b. As the right
    // operand of a comparison it needs brackets.
    if (!AtKeyword(Keyword::Not)) return Comparison();
    const Position where = Next().where;
    // НЕ НЕ НЕ x recurses once per word without a real bracket, so each НЕ is counted like one.
    const Bracket bracket(openBrackets_, where, "expression");
    return Unary(Expr::Op::Not, where, NotExpr());
  }

  Nested Comparison() {
    Nested left = Sum();
    for (;;) {
      Expr::Op op;
      switch (Peek().kind) {
        // The same token assigns and compares. Statement, the loop header and parameter defaults
        // take their own '=' first, so one seen here is a comparison.
        case TokenKind::Assign: op = Expr::Op::Equal; break;
        case TokenKind::NotEqual: op = Expr::Op::NotEqual; break;
        case TokenKind::Less: op = Expr::Op::Less; break;
        case TokenKind::LessEqual: op = Expr::Op::LessEqual; break;
        case TokenKind::Greater: op = Expr::Op::Greater; break;
        case TokenKind::GreaterEqual: op = Expr::Op::GreaterEqual; break;
        default: return left;
      }
      const Position where = Next().where;
      left = Binary(std::move(left), op, where, Sum());
    }
  }

  Nested Sum() {
    Nested left = Product();
    while (Peek().kind == TokenKind::Plus || Peek().kind == TokenKind::Minus) {
      const Expr::Op op = Peek().kind == TokenKind::Plus ? Expr::Op::Add : Expr::Op::Subtract;
      const Position where = Next().where;
      // The result becomes the left operand of the next round, so 8 - 3 - 2 is (8 - 3) - 2 = 3.
      left = Binary(std::move(left), op, where, Product());
    }
    return left;
  }

  Nested Product() {
    Nested left = Signed();
    for (;;) {
      Expr::Op op;
      switch (Peek().kind) {
        case TokenKind::Star: op = Expr::Op::Multiply; break;
        case TokenKind::Slash: op = Expr::Op::Divide; break;
        case TokenKind::Percent: op = Expr::Op::Modulo; break;
        default: return left;
      }
      const Position where = Next().where;
      left = Binary(std::move(left), op, where, Signed());
    }
  }

  Nested Signed() {
    if (Peek().kind != TokenKind::Minus && Peek().kind != TokenKind::Plus) return Postfix();
    const bool minus = Peek().kind == TokenKind::Minus;
    const Position where = Peek().where;
    // Only a minus directly before the digits joins the literal. In --5 the first minus becomes a
    // Negate node over the literal -5, and +5 is a Plus node over 5.
    if (minus && (Peek(1).kind == TokenKind::Integer || Peek(1).kind == TokenKind::Number)) {
      // A negative literal stays one literal, so -2147483648 is an integer.
      Next();
      auto expr = std::make_unique<Expr>();
      expr->where = where;
      Literal(*expr, true);
      return {std::move(expr)};
    }
    Next();
    const Bracket bracket(openBrackets_, where, "expression");
    return Unary(minus ? Expr::Op::Negate : Expr::Op::Plus, where, Signed());
  }

  // A member chain is read in a loop but nests in the tree, one level per
  // link, and the interpreter walks it recursively: links count as levels.
  Nested Postfix() {
    Nested expr = Primary();
    while (Peek().kind == TokenKind::Dot) {
      Next();
      auto member = std::make_unique<Expr>();
      const Position where = Peek().where;
      member->where = where;
      // Keywords are fine as member names: the component decides what
      // "obj.New" means.
      if (Peek().kind != TokenKind::Identifier && Peek().kind != TokenKind::Keyword) {
        Fail("expected a property or method name after '.'");
      }
      member->text = Next().text;
      member->object = std::move(expr.expr);
      // The new node holds both the object and the arguments, so the deeper of the two counts. In
      // a.b(1).c the variable has 0 levels, the call 1 and the property 2.
      int inner = expr.levels;
      if (Peek().kind == TokenKind::LeftParen) {
        member->kind = Expr::Kind::Call;
        inner = std::max(inner, Arguments(member->args));
      } else {
        member->kind = Expr::Kind::Property;
      }
      expr = Nested{std::move(member), Deeper(inner, where)};
    }
    return expr;
  }

  // From '(' up to and including ')'; returns the deepest argument's levels.
  int Arguments(std::vector<ExprPtr>& args) {
    // The callers have already seen the '(', which is consumed here. The bracket stays counted
    // until the matching ')' has been read.
    const Bracket bracket(openBrackets_, Next().where, "expression");
    int levels = 0;
    if (Accept(TokenKind::RightParen)) return levels;
    for (;;) {
      if (Peek().kind == TokenKind::Comma || Peek().kind == TokenKind::RightParen) {
        // An omitted argument is kept as null to hold its place: f() has no arguments, f(,) has
        // two nulls, and f(1,) has 1 and a null.
        args.push_back(nullptr);
      } else {
        Nested arg = Expression();
        levels = std::max(levels, arg.levels);
        args.push_back(std::move(arg.expr));
      }
      if (Accept(TokenKind::RightParen)) return levels;
      Expect(TokenKind::Comma, "',' or ')'");
    }
  }

  void Literal(Expr& expr, bool negative) {
    const Token& token = Next();
    constexpr std::uint32_t kMaxPositive = std::numeric_limits<std::int32_t>::max();
    const double value = negative ? -token.number : token.number;
    expr.number = value;
    // 2147483647 is the largest positive Integer; 2147483648 becomes a Number unless a minus
    // precedes it. A negative Integer token is not checked here, so its magnitude must not exceed
    // 2147483648.
    if (token.kind == TokenKind::Integer && (negative || token.magnitude <= kMaxPositive)) {
      expr.kind = Expr::Kind::Integer;
      // Widened before the sign is applied, because 2147483648 itself does not fit in 32 signed
      // bits while its negative does.
      const std::int64_t magnitude = static_cast<std::int64_t>(token.magnitude);
      expr.integer = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    } else {
      expr.kind = Expr::Kind::Number;
    }
  }

  Nested Primary() {
    auto expr = std::make_unique<Expr>();
    expr->where = Peek().where;
    const Token& token = Peek();
    switch (token.kind) {
      case TokenKind::String:
        expr->kind = Expr::Kind::Text;
        expr->text = Next().text;
        return {std::move(expr)};
      case TokenKind::Integer:
      case TokenKind::Number: Literal(*expr, false); return {std::move(expr)};
      case TokenKind::Identifier:
        expr->text = Next().text;
        if (Peek().kind == TokenKind::LeftParen) {
          expr->kind = Expr::Kind::GlobalCall;
          // Only noted, since the method may be defined further down; Run checks it. Recording it
          // before the arguments puts an outer call ahead of the calls inside it.
          globalCalls_.emplace_back(expr->text, expr->where);
          const int levels = Arguments(expr->args);
          // Copied first: braces are evaluated from left to right, so expr has been moved from by
          // the time Deeper runs.
          const Position where = expr->where;
          return {std::move(expr), Deeper(levels, where)};
        }
        expr->kind = Expr::Kind::Variable;
        return {std::move(expr)};
      case TokenKind::LeftParen: {
        const Position open = Next().where;
        const Bracket bracket(openBrackets_, open, "expression");
        Nested inner = Expression();
        Expect(TokenKind::RightParen, "')'");
        // Brackets get no node of their own, only this mark and one more level.
        inner.expr->parenthesized = true;
        inner.levels = Deeper(inner.levels, open);
        return inner;
      }
      case TokenKind::Question: {
        Next();
        expr->kind = Expr::Kind::Ternary;
        if (Peek().kind != TokenKind::LeftParen) Fail("expected '(' after '?'");
        const int levels = Arguments(expr->args);
        // Arguments lets places be empty, so the count alone is not enough: ?(a,,b) has three
        // arguments, one of them null.
        if (expr->args.size() != 3 || !expr->args[0] || !expr->args[1] || !expr->args[2]) {
          throw SyntaxError(expr->where, "'?' takes a condition and two values");
        }
        const Position where = expr->where;
        return {std::move(expr), Deeper(levels, where)};
      }
      case TokenKind::Keyword:
        switch (token.keyword) {
          case Keyword::New: {
            Next();
            expr->kind = Expr::Kind::New;
            if (Peek().kind != TokenKind::LeftParen) Fail("expected '(' after New");
            const Position open = Next().where;
            const Bracket bracket(openBrackets_, open, "expression");
            // Takes exactly one expression, unlike Arguments, so Новый() and a second argument are
            // syntax errors.
            Nested progId = Expression();
            Expect(TokenKind::RightParen, "')'");
            expr->args.push_back(std::move(progId.expr));
            return {std::move(expr), Deeper(progId.levels, open)};
          }
          case Keyword::True:
          case Keyword::False:
            expr->kind = Expr::Kind::Boolean;
            expr->boolean = Next().keyword == Keyword::True;
            return {std::move(expr)};
          case Keyword::Undefined:
            Next();
            expr->kind = Expr::Kind::Undefined;
            return {std::move(expr)};
          default: break;
        }
        break;
      default: break;
    }
    Fail("expected an expression");
  }

  // Not modified after construction, which lets productions hold references to an opening token
  // while they read on.
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  // Includes unary operators being read, not just real brackets.
  int openBrackets_ = 0;
  int openBlocks_ = 0;
  int loops_ = 0;
  int inFunction_ = 0;
  bool inMethod_ = false;
  Script* script_ = nullptr;
  std::unordered_set<std::u16string> methodNames_;  // folded
  // The spelling is kept as written for the message, with the place of the call.
  std::vector<std::pair<std::u16string, Position>> globalCalls_;
};

}  // namespace

// The text is tokenized in full before parsing starts, so an exception from Tokenize comes ahead
// of a syntax error that stands earlier in the script.
Script Parse(std::string_view utf8) { return Parser(Tokenize(utf8)).Run(); }

}  // namespace pcsc1c::script
