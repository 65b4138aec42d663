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
