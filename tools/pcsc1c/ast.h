#pragma once
// The parsed script. Names keep the spelling of the script: variables are
// matched case-insensitively when run, member names go to components as
// written.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lexer.h"

namespace pcsc1c::script {

// How deeply an expression may nest: parentheses, New(...) and every member
// link (a call together with its arguments) each add one level. The parser
// refuses deeper scripts and the interpreter deeper trees, so neither
// recurses further than this on the stack.
inline constexpr int kMaxNesting = 200;

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
  enum class Kind {
    Text,      // text
    Integer,   // integer
    Variable,  // name
    Property,  // object.name
    Call,      // object.name(args)
    New,       // New(args[0])
  };

  // Frees the subtree from an explicit list: a tree built by hand may be
  // deeper than the stack, which the default member-by-member destruction
  // would walk recursively.
  ~Expr() {
    std::vector<ExprPtr> pending;
    auto adopt = [&pending](Expr& expr) {
      if (expr.object) pending.push_back(std::move(expr.object));
      for (ExprPtr& arg : expr.args) {
        if (arg) pending.push_back(std::move(arg));
      }
    };
    adopt(*this);
    while (!pending.empty()) {
      ExprPtr next = std::move(pending.back());
      pending.pop_back();
      adopt(*next);
      // next is destroyed here, with no children left to recurse into.
    }
  }

  Kind kind = Kind::Text;
  Position where;
  std::u16string text;  // literal value, variable name or member name
  std::int32_t integer = 0;
  ExprPtr object;
  // Call arguments; null where an argument was left out, as in f(a, , c).
  std::vector<ExprPtr> args;
  // A variable written in parentheses is passed by value, as in 1C.
  bool parenthesized = false;
};

struct Stmt {
  enum class Kind {
    Assign,   // name = value
    SetProp,  // target(Property) = value
    Call,     // target(Call)
    Message,  // Message(value)
    Wait,     // Wait(value)
  };

  Kind kind = Kind::Call;
  Position where;
  std::u16string name;  // Assign: the variable
  ExprPtr target;
  ExprPtr value;
};

struct Script {
  std::vector<Stmt> statements;
};

}  // namespace pcsc1c::script
