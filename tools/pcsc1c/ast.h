#pragma once
// The parsed script. Names keep the spelling of the script: variables and
// methods are matched case-insensitively when run, member names go to
// components as written.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lexer.h"

namespace pcsc1c::script {

// How deeply an expression may nest: parentheses, New(...), every operator
// and every member link (a call together with its arguments) each add one
// level; blocks (Если, Пока, Для, Попытка) nest up to the same limit. The
// parser refuses deeper scripts and the interpreter deeper trees, so neither
// recurses further than this on the stack.
inline constexpr int kMaxNesting = 200;

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
  enum class Kind {
    Text,        // text
    Integer,     // number: a literal that fits 32 bits
    Number,      // number: any other numeric literal
    Date,        // seconds
    Boolean,     // boolean
    Undefined,   // Неопределено
    Variable,    // name
    Property,    // object.name
    Call,        // object.name(args)
    GlobalCall,  // name(args): the script's own method or a built-in
    New,         // New(args[0]), or with text: Новый text(args) of a collection
    Index,       // object[args[0]]
    Unary,       // op args[0]
    Binary,      // args[0] op args[1]
    Ternary,     // ?(args[0], args[1], args[2])
  };
  enum class Op {
    Negate,
    Plus,
    Not,
    Add,
    Subtract,
    Multiply,
    Divide,
    Modulo,
    Equal,
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    And,
    Or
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
  std::u16string text;  // literal value, variable, method or member name
  std::int32_t integer = 0;
  Decimal number;            // Integer and Number
  std::int64_t seconds = 0;  // Date
  bool boolean = false;
  Op op = Op::Add;
  ExprPtr object;
  // Call arguments and operands; null where an argument was left out, as
  // in f(a, , c).
  std::vector<ExprPtr> args;
  // A variable written in parentheses is passed by value, as in 1C.
  bool parenthesized = false;
};

struct Stmt;
using Block = std::vector<Stmt>;

// Если and each ИначеЕсли; Иначе has no condition.
struct Branch {
  ExprPtr condition;
  Block body;
};

struct Stmt {
  enum class Kind {
    Assign,    // name = value
    SetProp,   // target(Property) = value
    SetIndex,  // target(Index) = value
    Call,      // target(Call or GlobalCall)
    If,        // branches
    While,     // Пока value Цикл body
    For,       // Для name = value По limit Цикл body
    ForEach,   // Для Каждого name Из value Цикл body
    Break,     // Прервать
    Continue,  // Продолжить
    Return,    // Возврат [value]
    Try,       // Попытка body Исключение handler
    Raise,     // ВызватьИсключение [value]
  };

  Kind kind = Kind::Call;
  Position where;
  std::u16string name;  // Assign and For: the variable
  ExprPtr target;
  ExprPtr value;
  ExprPtr limit;
  std::vector<Branch> branches;
  Block body;
  Block handler;
};

struct Parameter {
  std::u16string name;
  bool byValue = false;  // Знач
  ExprPtr defaultValue;  // null: the argument is required
};

struct Method {
  std::u16string name;
  Position where;
  bool function = false;
  std::vector<Parameter> params;
  std::vector<std::u16string> locals;  // Перем inside it
  Block body;
};

struct Script {
  std::vector<std::u16string> moduleVariables;  // Перем outside methods
  std::vector<Method> methods;
  Block statements;  // the module's main code
};

}  // namespace pcsc1c::script
