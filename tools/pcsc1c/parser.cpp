#include "parser.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

namespace pcsc1c::script {

namespace {

class Parser {
  // An expression and how many levels it nests (see kMaxNesting).
  struct Nested {
    ExprPtr expr;
    int levels = 0;
  };

  // Counts one bracket for as long as its contents are being parsed. Every
  // bracket adds a level to the expression it is part of, so counting open
  // ones on the way down bounds the parser's own recursion; the levels of
  // finished parts are checked on the way up.
  class Bracket {
   public:
    Bracket(Parser& parser, Position where) : parser_(parser) {
      if (parser_.openBrackets_ == kMaxNesting) TooDeep(where);
      ++parser_.openBrackets_;
    }
    ~Bracket() { --parser_.openBrackets_; }
    Bracket(const Bracket&) = delete;
    Bracket& operator=(const Bracket&) = delete;

   private:
    Parser& parser_;
  };

 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  Script Run() {
    Script script;
    while (Peek().kind != TokenKind::End) {
      if (Accept(TokenKind::Semicolon)) continue;  // empty statement
      script.statements.push_back(Statement());
    }
    return script;
  }

 private:
  const Token& Peek(std::size_t ahead = 0) const {
    const std::size_t i = index_ + ahead;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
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
  [[noreturn]] static void TooDeep(Position where) {
    throw SyntaxError(where, "expression nested too deeply (more than " +
                                 std::to_string(kMaxNesting) + " levels)");
  }
  // One level above `inner`, opened at `where`.
  static int Deeper(int inner, Position where) {
    if (inner >= kMaxNesting) TooDeep(where);
    return inner + 1;
  }
  bool AtKeyword(Keyword keyword) const {
    return Peek().kind == TokenKind::Keyword && Peek().keyword == keyword;
  }

  Stmt Statement() {
    Stmt stmt;
    stmt.where = Peek().where;
    if (AtKeyword(Keyword::Message) || AtKeyword(Keyword::Wait)) {
      stmt.kind = AtKeyword(Keyword::Message) ? Stmt::Kind::Message : Stmt::Kind::Wait;
      Next();
      Expect(TokenKind::LeftParen, "'('");
      stmt.value = Expression().expr;
      Expect(TokenKind::RightParen, "')'");
    } else {
      if (Peek().kind != TokenKind::Identifier) Fail("expected a statement");
      ExprPtr target = Expression().expr;
      if (Accept(TokenKind::Assign)) {
        if (target->parenthesized ||
            (target->kind != Expr::Kind::Variable && target->kind != Expr::Kind::Property)) {
          throw SyntaxError(target->where, "cannot assign to this expression");
        }
        if (target->kind == Expr::Kind::Variable) {
          stmt.kind = Stmt::Kind::Assign;
          stmt.name = std::move(target->text);
        } else {
          stmt.kind = Stmt::Kind::SetProp;
          stmt.target = std::move(target);
        }
        stmt.value = Expression().expr;
      } else if (target->kind == Expr::Kind::Call) {
        stmt.kind = Stmt::Kind::Call;
        stmt.target = std::move(target);
      } else {
        Fail("expected '=' or a method call");
      }
    }
    Expect(TokenKind::Semicolon, "';'");
    return stmt;
  }

  // A member chain is read in a loop but nests in the tree, one level per
  // link, and the interpreter walks it recursively: links count as levels.
  Nested Expression() {
    Nested expr = Primary();
    while (Peek().kind == TokenKind::Dot) {
      Next();
      auto member = std::make_unique<Expr>();
      const Position where = Peek().where;
      member->where = where;
      // Keywords are fine as member names: the component decides what
      // "obj.Message" means.
      if (Peek().kind != TokenKind::Identifier && Peek().kind != TokenKind::Keyword) {
        Fail("expected a property or method name after '.'");
      }
      member->text = Next().text;
      member->object = std::move(expr.expr);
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
    const Bracket bracket(*this, Next().where);
    int levels = 0;
    if (Accept(TokenKind::RightParen)) return levels;
    for (;;) {
      if (Peek().kind == TokenKind::Comma || Peek().kind == TokenKind::RightParen) {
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
        expr->kind = Expr::Kind::Integer;
        expr->integer = Integer(false);
        return {std::move(expr)};
      case TokenKind::Minus:
        // Only a literal may follow, so a minus never nests.
        Next();
        if (Peek().kind != TokenKind::Integer) Fail("expected a number after '-'");
        expr->kind = Expr::Kind::Integer;
        expr->integer = Integer(true);
        return {std::move(expr)};
      case TokenKind::Identifier:
        expr->kind = Expr::Kind::Variable;
        expr->text = Next().text;
        return {std::move(expr)};
      case TokenKind::LeftParen: {
        const Position open = Next().where;
        const Bracket bracket(*this, open);
        Nested inner = Expression();
        Expect(TokenKind::RightParen, "')'");
        inner.expr->parenthesized = true;
        inner.levels = Deeper(inner.levels, open);
        return inner;
      }
      case TokenKind::Keyword:
        if (token.keyword == Keyword::New) {
          Next();
          expr->kind = Expr::Kind::New;
          if (Peek().kind != TokenKind::LeftParen) Fail("expected '(' after New");
          const Position open = Next().where;
          const Bracket bracket(*this, open);
          Nested progId = Expression();
          Expect(TokenKind::RightParen, "')'");
          expr->args.push_back(std::move(progId.expr));
          return {std::move(expr), Deeper(progId.levels, open)};
        }
        break;
      default: break;
    }
    Fail("expected an expression");
  }

  std::int32_t Integer(bool negative) {
    const Token& token = Next();
    constexpr std::uint32_t kMaxPositive = std::numeric_limits<std::int32_t>::max();
    if (!negative && token.magnitude > kMaxPositive) {
      throw SyntaxError(token.where, "integer literal out of range");
    }
    const std::int64_t value = static_cast<std::int64_t>(token.magnitude);
    return static_cast<std::int32_t>(negative ? -value : value);
  }

  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  int openBrackets_ = 0;
};

}  // namespace

Script Parse(std::string_view utf8) { return Parser(Tokenize(utf8)).Run(); }

}  // namespace pcsc1c::script
