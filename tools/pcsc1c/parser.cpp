#include "parser.h"

#include <limits>

namespace pcsc1c::script {

namespace {

class Parser {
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
    if (Peek().kind != kind) Fail(std::string("expected ") + what);
    return Next();
  }
  [[noreturn]] void Fail(const std::string& expected) const {
    throw SyntaxError(Peek().where, expected + ", found " + Describe(Peek()));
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
      stmt.value = Expression();
      Expect(TokenKind::RightParen, "')'");
    } else {
      if (Peek().kind != TokenKind::Identifier) Fail("expected a statement");
      ExprPtr target = Expression();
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
        stmt.value = Expression();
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

  ExprPtr Expression() {
    ExprPtr expr = Primary();
    while (Peek().kind == TokenKind::Dot) {
      Next();
      auto member = std::make_unique<Expr>();
      member->where = Peek().where;
      // Keywords are fine as member names: the component decides what
      // "obj.Message" means.
      if (Peek().kind != TokenKind::Identifier && Peek().kind != TokenKind::Keyword) {
        Fail("expected a property or method name after '.'");
      }
      member->text = Next().text;
      member->object = std::move(expr);
      if (Accept(TokenKind::LeftParen)) {
        member->kind = Expr::Kind::Call;
        member->args = Arguments();
      } else {
        member->kind = Expr::Kind::Property;
      }
      expr = std::move(member);
    }
    return expr;
  }

  // After '(' up to and including ')'.
  std::vector<ExprPtr> Arguments() {
    std::vector<ExprPtr> args;
    if (Accept(TokenKind::RightParen)) return args;
    for (;;) {
      if (Peek().kind == TokenKind::Comma || Peek().kind == TokenKind::RightParen) {
        args.push_back(nullptr);
      } else {
        args.push_back(Expression());
      }
      if (Accept(TokenKind::RightParen)) return args;
      Expect(TokenKind::Comma, "',' or ')'");
    }
  }

  ExprPtr Primary() {
    auto expr = std::make_unique<Expr>();
    expr->where = Peek().where;
    const Token& token = Peek();
    switch (token.kind) {
      case TokenKind::String:
        expr->kind = Expr::Kind::Text;
        expr->text = Next().text;
        return expr;
      case TokenKind::Integer:
        expr->kind = Expr::Kind::Integer;
        expr->integer = Integer(false);
        return expr;
      case TokenKind::Minus:
        Next();
        if (Peek().kind != TokenKind::Integer) Fail("expected a number after '-'");
        expr->kind = Expr::Kind::Integer;
        expr->integer = Integer(true);
        return expr;
      case TokenKind::Identifier:
        expr->kind = Expr::Kind::Variable;
        expr->text = Next().text;
        return expr;
      case TokenKind::LeftParen: {
        Next();
        ExprPtr inner = Expression();
        Expect(TokenKind::RightParen, "')'");
        inner->parenthesized = true;
        return inner;
      }
      case TokenKind::Keyword:
        if (token.keyword == Keyword::New) {
          Next();
          expr->kind = Expr::Kind::New;
          Expect(TokenKind::LeftParen, "'(' after New");
          expr->args.push_back(Expression());
          Expect(TokenKind::RightParen, "')'");
          return expr;
        }
        break;
      default:
        break;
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
};

}  // namespace

Script Parse(std::string_view utf8) { return Parser(Tokenize(utf8)).Run(); }

}  // namespace pcsc1c::script
