/*
 * Runs a parsed script by walking its tree: Run registers methods and module variables,
 * ExecuteBlock takes statements one by one, and Evaluate computes expressions, calling components,
 * built-ins or the script's own methods. Failures travel as ScriptFailure exceptions that pick up
 * a position on the way out and end in a Try handler or in Report. Variables are shared cells
 * found through locals_ first and moduleVariables_ second, and CallMethod swaps locals_ for the
 * length of a call. Component calls are followed by a message pump, while kept external events
 * reach the script's handler only between statements, between loop passes, during Wait and at the
 * end of Run.
 */
#include "interpreter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "addin_names.h"
#include "builtins.h"
#include "common/utf.h"
#include "event_loop.h"
#include "host_locale.h"
#include "value_print.h"

namespace pcsc1c::script {

namespace {

std::u16string Count(std::size_t n) { return Utf8ToUtf16(std::to_string(n)); }

// Only negative codes count as failures, so S_FALSE passes this test. Callers for whom kFalse
// means refusal have to compare with it separately.
bool Failed(HRESULT hr) { return hr < 0; }

// HRESULT_FROM_WIN32(ERROR_STACK_OVERFLOW): what the host would otherwise
// have run into.
constexpr HRESULT kTooDeep = ToHResult(0x800703E9);
// CLASS_E_CLASSNOTAVAILABLE: the module knows no such ProgID.
constexpr HRESULT kClassNotAvailable = ToHResult(0x80040111);
// DISP_E_DIVBYZERO.
constexpr HRESULT kDivideByZero = ToHResult(0x80020012);

// How much of the stack script procedures calling each other may take.
// The main thread has 8 MiB; what is left covers the expressions and
// blocks of the innermost procedure, each bounded by kMaxNesting.
constexpr std::ptrdiff_t kStackBudget = 4 << 20;

// How long Wait pumps before it looks at the events queued from other
// threads.
constexpr std::chrono::milliseconds kWaitSlice{50};

// After every call into a component: whatever it queued for the host
// thread is handled before the script goes on.
void AfterCall() { PumpEvents(std::chrono::milliseconds::zero()); }

// One level of Evaluate, for as long as it runs.
class Descent {
 public:
  // The count goes back in the destructor, so a throw from deep inside an expression leaves depth_
  // as it was before that level.
  explicit Descent(int& depth) : depth_(depth) { ++depth_; }
  ~Descent() { --depth_; }
  Descent(const Descent&) = delete;
  Descent& operator=(const Descent&) = delete;

 private:
  int& depth_;
};

// Trailing line breaks, meant for message boxes, do not belong in a text
// the script reads.
std::u16string Trimmed(std::u16string text) {
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
  return text;
}

ScriptFailure TypeError(const char16_t* host, const char16_t* platform) {
  return ScriptFailure(kTypeMismatch, host).Shown(platform);
}

// The platform names a failed component call after the kind of member;
// what the component said comes after a colon, as in
// "Ошибка при вызове метода контекста (Des): Invalid parameter".
ScriptFailure MemberFailure(ScriptFailure failure, const char16_t* what,
                            const std::u16string& name) {
  // The component's own words are added only when the failure carries them (fromModule); otherwise
  // the shown text stops after the member's name in parentheses.
  std::u16string shown = std::u16string(what) + u" (" + name + u")";
  if (failure.fromModule) shown += u": " + Trimmed(failure.description);
  return std::move(failure).Shown(std::move(shown));
}

constexpr char16_t kMethodCall[] = u"Ошибка при вызове метода контекста";
constexpr char16_t kPropertyRead[] = u"Ошибка при получении значения атрибута контекста";
constexpr char16_t kPropertyWrite[] = u"Ошибка при установке значения атрибута контекста";

// The position of the innermost expression that failed, kept on the way
// out.
void Locate(ScriptFailure& failure, Position where) {
  if (failure.line != 0) return;
  failure.line = where.line;
  failure.column = where.column;
}

// Seconds to add to a date: the whole part of a number.
std::int64_t WholeSeconds(const Decimal& number) {
  // The fraction is cut toward zero, so adding 1.9 to a date moves it by 1 second and adding -1.9
  // by -1. A number beyond 64 bits becomes an overflow failure.
  const std::optional<std::int64_t> seconds = number.Truncated().ToInt64();
  if (!seconds) throw DecimalOverflow();
  return *seconds;
}

// A negative length means up to the end of the text; Mid passes -1 for a missing third argument.
// Positions before the text use up length: for "abcdef", start -1 and length 4 give first = 1 and
// count = 4 - (1 - (-1)) = 2, hence "ab", while start 2 and length 3 give "bcd".
std::u16string Substring(const std::u16string& text, double start, double length) {
  // 1C counts from 1 and forgives positions outside the text.
  const double first = std::max(1.0, std::floor(start));
  if (first > static_cast<double>(text.size())) return {};
  const auto from = static_cast<std::size_t>(first) - 1;
  if (length < 0) return text.substr(from);
  const double count = std::max(0.0, std::floor(length) - (first - std::floor(start)));
  // The cap keeps the conversion to an integer in range for huge lengths; substr itself stops at
  // the end of the text.
  return text.substr(from, static_cast<std::size_t>(std::min(count, 1e9)));
}

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x00A0;
}

}  // namespace

// Returns 1 if any failure was reported, otherwise 0. The script must stay alive and unmoved while
// this runs, since methods_ and eventHandler_ point into it.
int Interpreter::Run(const Script& script) {
  char here = 0;
  // The address of a local marks where the script's stack use starts; CallMethod measures its
  // distance from here.
  stackBase_ = &here;
  for (const Method& method : script.methods) {
    const std::u16string folded = FoldCase(method.name);
    // Names are folded, so lookup ignores case, and a later method of the same name replaces an
    // earlier one in the table.
    methods_[folded] = &method;
    // Only a method with exactly three parameters qualifies, because DeliverEvents passes source,
    // message and data, and CallMethod takes one argument for each parameter.
    if ((folded == u"внешнеесобытие" || folded == u"externalevent") && method.params.size() == 3) {
      eventHandler_ = &method;
    }
  }
  for (const std::u16string& name : script.moduleVariables) {
    moduleVariables_[FoldCase(name)] = std::make_shared<Value>();
  }
  // Has to come before the first statement: without a handler events are printed as they arrive,
  // with one they wait for DeliverEvents.
  connection_.KeepEvents(eventHandler_ != nullptr);
  try {
    ExecuteBlock(script.statements);
  } catch (const ScriptFailure& failure) {
    Report(failure);
  }
  // Whatever came in with the last statement still reaches the handler;
  // from here on events are printed again.
  AfterCall();
  // Runs before events go back to being printed, since Deliver stops adding to the kept list after
  // that and DeliverEvents is the only one here to empty it.
  DeliverEvents();
  connection_.KeepEvents(false);
  return failed_ ? 1 : 0;
}

void Interpreter::Shutdown() {
  // All components are shut down before the first one is destroyed. Script values hold plain
  // pointers to them, so no object value may be used after this.
  for (auto& component : components_) component->Shutdown();
  components_.clear();
}

// Prints one line for the failure and marks the run as failed. The platform's wording is chosen
// only when the locale is Russian, the host itself is the source and such a text was set; a
// failure from another source keeps its own description.
void Interpreter::Report(const ScriptFailure& failure) {
  // The host's own failures read in the locale's language: in Russian
  // they say what the platform says.
  const bool platform =
      HostSpeaksRussian() && failure.source == kHostSource && !failure.platformText.empty();
  std::string line = ErrorLine(platform ? failure.platformText : failure.description,
                               failure.source, failure.code);
  if (failure.line != 0) {
    line += " at " + std::to_string(failure.line) + ":" + std::to_string(failure.column);
  }
  console_.Err(line);
  failed_ = true;
}

// Anything but Flow::Normal ends the block at once and goes to the caller: Loop consumes Break and
// Continue, and a Return travels on up to CallMethod.
Interpreter::Flow Interpreter::ExecuteBlock(const Block& block) {
  for (const Stmt& stmt : block) {
    // Events are handed over before each statement, when no expression of this block is half
    // evaluated.
    DeliverEvents();
    Flow flow = Flow::Normal;
    try {
      // The inner try turns an overflow into a ScriptFailure so that the outer handler sees it;
      // handlers of one and the same try do not catch what their neighbours throw. The counter
      // step of a For loop is one such overflow raised outside Evaluate.
      try {
        flow = Execute(stmt);
      } catch (const DecimalOverflow&) {
        // What a statement's own call brought back, outside any expression.
        throw OverflowFailure();
      }
    } catch (ScriptFailure& failure) {
      // Works only for failures no expression has located yet, which then get the position of the
      // statement.
      Locate(failure, stmt.where);
      // Inside Попытка the failure is the script's to handle.
      if (tries_ > 0 || !keepGoing_) throw;
      // Reached with keepGoing_ on and no Try around. The innermost block reports the failure and
      // goes on with its next statement, so an enclosing If, loop or procedure carries on as if
      // the statement had ended normally.
      Report(failure);
      // The variable gets what the failed call returned: its error code.
      if (stmt.kind == Stmt::Kind::Assign) {
        *Variable(stmt.name) = Value::Num(std::int64_t{failure.code});
      }
      continue;
    }
    if (flow != Flow::Normal) return flow;
  }
  return Flow::Normal;
}

Interpreter::Flow Interpreter::Execute(const Stmt& stmt) {
  switch (stmt.kind) {
    case Stmt::Kind::Assign: {
      // The value comes first, so a failing expression neither creates nor changes the variable
      // here, and `x = x + 1` reads the old x.
      Value value = Evaluate(*stmt.value);
      *Variable(stmt.name) = std::move(value);
      return Flow::Normal;
    }
    case Stmt::Kind::SetProp:
      // The right side is evaluated before the object on the left, which WriteProperty evaluates
      // itself.
      WriteProperty(*stmt.target, Evaluate(*stmt.value));
      return Flow::Normal;
    case Stmt::Kind::SetIndex: WriteIndex(*stmt.target, Evaluate(*stmt.value)); return Flow::Normal;
    case Stmt::Kind::ForEach: return ForEach(stmt);
    case Stmt::Kind::Call:
      try {
        if (stmt.target->kind == Expr::Kind::GlobalCall) {
          CallGlobal(*stmt.target, false);
        } else {
          Call(*stmt.target, false);
        }
      } catch (ScriptFailure& failure) {
        // The call does not pass through Evaluate, which would otherwise have set the position, so
        // the call's own place is recorded here before ExecuteBlock falls back to the statement's.
        Locate(failure, stmt.target->where);
        throw;
      }
      return Flow::Normal;
    case Stmt::Kind::If:
      for (const Branch& branch : stmt.branches) {
        // A branch without a condition is the Else part and is taken as soon as it is reached.
        if (!branch.condition || Condition(*branch.condition)) return ExecuteBlock(branch.body);
      }
      return Flow::Normal;
    case Stmt::Kind::While:
    case Stmt::Kind::For: return Loop(stmt);
    case Stmt::Kind::Break: return Flow::Break;
    case Stmt::Kind::Continue: return Flow::Continue;
    case Stmt::Kind::Return:
      // The value waits in returned_ until CallMethod picks it up. Flow::Return leaves blocks and
      // loops without another DeliverEvents, so no handler call can overwrite it in between.
      returned_ = stmt.value ? Evaluate(*stmt.value) : Value{};
      return Flow::Return;
    case Stmt::Kind::Try: return Try(stmt);
    case Stmt::Kind::Raise: {
      if (!stmt.value) {
        // Без параметров: the error being handled goes on up.
        ScriptFailure again(kFail, errorDescription_);
        // The description goes up again as it was, but the code becomes kFail whatever the first
        // failure carried.
        throw std::move(again).Shown(errorDescription_);
      }
      const std::u16string text = ToText(Evaluate(*stmt.value));
      throw ScriptFailure(kFail, text).Shown(text);
    }
  }
  return Flow::Normal;
}

// Runs both While and For. The limit of a For is evaluated once, before the first pass, and is
// included: from 1 to 3 the body runs with 1, 2 and 3 and the counter ends at 4. If the start is
// already past the limit, the body does not run and the counter keeps the start value.
Interpreter::Flow Interpreter::Loop(const Stmt& stmt) {
  Cell counter;
  Decimal limit;
  if (stmt.kind == Stmt::Kind::For) {
    const Value start = Evaluate(*stmt.value);
    const Value end = Evaluate(*stmt.limit);
    if (start.type != Value::Type::Number || end.type != Value::Type::Number) {
      throw TypeError(u"For expects numbers",
                      u"Преобразование значения к типу Число не может быть выполнено");
    }
    limit = end.number;
    // This copies the shared pointer, not the value, so assignments to the variable in the body
    // show up in counter and steps made here show up in the script.
    counter = Variable(stmt.name);
    *counter = start;
  }
  for (;;) {
    if (stmt.kind == Stmt::Kind::For) {
      // The body may change the counter; 1C goes on from what it holds.
      if (counter->type != Value::Type::Number || limit < counter->number) break;
    } else if (!Condition(*stmt.value)) {
      break;
    }
    const Flow flow = ExecuteBlock(stmt.body);
    if (flow == Flow::Break) break;
    if (flow == Flow::Return) return flow;
    if (stmt.kind == Stmt::Kind::For) {
      // A body that put something other than a number into the counter ends the loop quietly,
      // because there is nothing to add 1 to.
      if (counter->type != Value::Type::Number) break;
      counter->number = counter->number + Decimal::Of(1);
    }
    // An empty body has no statement for ExecuteBlock to deliver events before. Without this call,
    // a loop that waits for the event handler to change a variable would not see the change.
    DeliverEvents();
  }
  return Flow::Normal;
}

Interpreter::Flow Interpreter::Try(const Stmt& stmt) {
  // While tries_ is above zero, ExecuteBlock rethrows failures even with keepGoing_ on, so they
  // reach the catch below from any depth of calls.
  ++tries_;
  Flow flow = Flow::Normal;
  try {
    flow = ExecuteBlock(stmt.body);
  } catch (const ScriptFailure& failure) {
    // Lowered before the handler runs, so a failure inside the handler goes to the next Try
    // outside, or is reported if there is none.
    --tries_;
    const std::u16string outer = errorDescription_;
    errorDescription_ =
        failure.platformText.empty() ? Trimmed(failure.description) : failure.platformText;
    // The handler runs with the same failure rules as the code around it.
    struct Restore {
      std::u16string& target;
      std::u16string saved;
      // Puts the outer description back however the handler ends. With a Try nested in the handler
      // of error A, its own handler sees B, and the code after it sees A again.
      ~Restore() { target = std::move(saved); }
    } restore{errorDescription_, outer};
    return ExecuteBlock(stmt.handler);
  }
  --tries_;
  return flow;
}

bool Interpreter::Condition(const Expr& expr) {
  const Value value = Evaluate(expr);
  // Only booleans and numbers are accepted: 0 is false and any other number true, while a string,
  // a date or Undefined raises a type failure.
  if (value.type == Value::Type::Boolean) return value.boolean;
  // Components answer yes or no as -1 and 0: numbers count as 1C's
  // Булево() would take them.
  if (value.type == Value::Type::Number) return !value.number.IsZero();
  throw HostFailure(kTypeMismatch, u"A condition must be a boolean",
                    u"Преобразование значения к типу Булево не может быть выполнено");
}

// Looks a name up without creating it. A local hides a module variable and both hide a system
// object of the same name; an unknown name reads as Undefined.
Value Interpreter::Read(const std::u16string& name) const {
  const std::u16string folded = FoldCase(name);
  if (auto it = locals_->find(folded); it != locals_->end()) return *it->second;
  if (auto it = moduleVariables_.find(folded); it != moduleVariables_.end()) return *it->second;
  if (const std::optional<SystemObject> system = FindSystemObject(folded)) {
    Value value;
    value.type = Value::Type::System;
    value.system = *system;
    return value;
  }
  return Value{};
}

// Finds the cell for writing or for passing by reference, and creates it in the current scope if
// the name is new. A procedure that assigns an undeclared name therefore gets its own variable
// unless the module declares one.
Interpreter::Cell& Interpreter::Variable(const std::u16string& name) {
  const std::u16string folded = FoldCase(name);
  if (auto it = locals_->find(folded); it != locals_->end()) return it->second;
  if (auto it = moduleVariables_.find(folded); it != moduleVariables_.end()) return it->second;
  // First assigned here: the current procedure's own.
  Cell& cell = (*locals_)[folded];
  cell = std::make_shared<Value>();
  return cell;
}

Value Interpreter::Evaluate(const Expr& expr) {
  // The parser never builds a tree this deep; one built some other way
  // must not take the stack down with it.
  if (depth_ > kMaxNesting) {
    const std::u16string levels = Count(static_cast<std::size_t>(kMaxNesting));
    throw HostFailure(kTooDeep, u"Expression nested too deeply (more than " + levels + u" levels)",
                      u"Слишком глубокая вложенность выражения (больше " + levels + u" уровней)");
  }
  const Descent descent(depth_);
  try {
    return EvaluateNode(expr);
  } catch (ScriptFailure& failure) {
    Locate(failure, expr.where);
    throw;
  } catch (const DecimalOverflow&) {
    ScriptFailure failure = OverflowFailure();
    Locate(failure, expr.where);
    // Overflow is translated at the innermost expression, so the levels above handle it like any
    // other located ScriptFailure.
    throw failure;
  }
}

Value Interpreter::EvaluateNode(const Expr& expr) {
  switch (expr.kind) {
    case Expr::Kind::Text: return Value::Str(expr.text);
    case Expr::Kind::Integer:
    case Expr::Kind::Number: return Value::Num(expr.number);
    case Expr::Kind::Date: return Value::DateAt(expr.seconds);
    case Expr::Kind::Index: return ReadIndex(expr);
    case Expr::Kind::Boolean: return Value::Bool(expr.boolean);
    case Expr::Kind::Undefined: return Value{};
    case Expr::Kind::Variable: return Read(expr.text);
    case Expr::Kind::Property: return ReadProperty(expr);
    case Expr::Kind::Call: return Call(expr);
    case Expr::Kind::GlobalCall: return CallGlobal(expr, true);
    // An empty text means the form with a ProgID among the arguments, which creates a component; a
    // named type goes to NewCollection.
    case Expr::Kind::New: return expr.text.empty() ? Create(expr) : NewCollection(expr);
    case Expr::Kind::Unary:
    case Expr::Kind::Binary: return Operator(expr);
    case Expr::Kind::Ternary:
      // Only the chosen branch is evaluated, so a call in the other one has no effect.
      return Condition(*expr.args[0]) ? Evaluate(*expr.args[1]) : Evaluate(*expr.args[2]);
  }
  return Value{};
}

// Not, And and Or are settled first because they take their operands through Condition, and the
// last two skip the right operand once the left one decides. The other binary operators evaluate
// both sides, left first, before any type is checked.
Value Interpreter::Operator(const Expr& expr) {
  using Op = Expr::Op;
  using T = Value::Type;
  const auto notNumber = [] {
    return TypeError(u"Operand is not a number",
                     u"Преобразование значения к типу Число не может быть выполнено");
  };
  if (expr.kind == Expr::Kind::Unary) {
    if (expr.op == Op::Not) return Value::Bool(!Condition(*expr.args[0]));
    const Value v = Evaluate(*expr.args[0]);
    if (v.type != T::Number) throw notNumber();
    return Value::Num(expr.op == Op::Negate ? -v.number : v.number);
  }
  if (expr.op == Op::And) return Value::Bool(Condition(*expr.args[0]) && Condition(*expr.args[1]));
  if (expr.op == Op::Or) return Value::Bool(Condition(*expr.args[0]) || Condition(*expr.args[1]));

  const Value a = Evaluate(*expr.args[0]);
  const Value b = Evaluate(*expr.args[1]);
  switch (expr.op) {
    case Op::Equal:
    case Op::NotEqual: {
      // Equality takes any two types, unlike the ordering operators below, which reject values of
      // different types.
      const bool same = SameValue(a, b);
      return Value::Bool(expr.op == Op::Equal ? same : !same);
    }
    case Op::Less:
    case Op::LessEqual:
    case Op::Greater:
    case Op::GreaterEqual: {
      if (a.type != b.type || (a.type != T::Number && a.type != T::String && a.type != T::Boolean &&
                               a.type != T::Date)) {
        throw TypeError(u"Only values of the same primitive type can be ordered",
                        u"Операция сравнения на больше-меньше допустима только для значений "
                        u"совпадающих примитивных типов (Булево, Число, Строка, Дата)");
      }
      int order = 0;
      if (a.type == T::String) {
        // Compares UTF-16 code units, not dictionary order: "Z" (0x5A) comes before "a" (0x61).
        order = a.text.compare(b.text);
      } else if (a.type == T::Boolean) {
        order = static_cast<int>(a.boolean) - static_cast<int>(b.boolean);
      } else if (a.type == T::Date) {
        order = a.seconds < b.seconds ? -1 : (a.seconds > b.seconds ? 1 : 0);
      } else {
        order = Compare(a.number, b.number);
      }
      switch (expr.op) {
        case Op::Less: return Value::Bool(order < 0);
        case Op::LessEqual: return Value::Bool(order <= 0);
        case Op::Greater: return Value::Bool(order > 0);
        default: return Value::Bool(order >= 0);
      }
    }
    case Op::Add:
      // A string on the left joins the text of whatever is on the right.
      if (a.type == T::String) return Value::Str(a.text + ToText(b));
      if (a.type == T::Date && b.type == T::Number) {
        return Value::DateAt(a.seconds + WholeSeconds(b.number));
      }
      // Reached with a string only on the right, so `2 + "1"` fails, while `"1" + 2` has already
      // been joined to "12" above.
      if (a.type != T::Number || b.type != T::Number) throw notNumber();
      return Value::Num(a.number + b.number);
    case Op::Subtract:
      if (a.type == T::Date && b.type == T::Number) {
        return Value::DateAt(a.seconds - WholeSeconds(b.number));
      }
      // The difference of two dates is a number of seconds, not a date.
      if (a.type == T::Date && b.type == T::Date) return Value::Num(a.seconds - b.seconds);
      if (a.type != T::Number || b.type != T::Number) throw notNumber();
      return Value::Num(a.number - b.number);
    case Op::Multiply:
    case Op::Divide:
    case Op::Modulo:
      if (a.type != T::Number || b.type != T::Number) throw notNumber();
      if (expr.op == Op::Multiply) return Value::Num(a.number * b.number);
      // Must come before the two lines below: Divide and Remainder return null for a zero divisor,
      // and their results are dereferenced without a check.
      if (b.number.IsZero()) throw HostFailure(kDivideByZero, u"Division by zero", u"Деление на 0");
      if (expr.op == Op::Divide) return Value::Num(*Decimal::Divide(a.number, b.number));
      // The remainder takes the sign of the left operand: -7 by 3 gives -1.
      return Value::Num(*Decimal::Remainder(a.number, b.number));
    default: break;
  }
  return Value{};
}

// Creates a component from a ProgID and keeps ownership in components_; the returned value holds
// only a pointer, valid until Shutdown clears the list. ProgIdOf also gets the names that
// AttachAddIn recorded.
Value Interpreter::Create(const Expr& expr) {
  const Value progId = Evaluate(*expr.args.at(0));
  if (progId.type != Value::Type::String) {
    throw TypeError(u"New expects a ProgID string, such as \"AddIn.Crypto\"",
                    u"Несоответствие типов (параметр номер 1)");
  }
  try {
    components_.push_back(
        Component::Create(module_, connection_, tracer_, ProgIdOf(progId.text, attached_)));
  } catch (ScriptFailure& failure) {
    // These two codes mean the class is unknown, so the shown text names the type; other failures
    // pass through unchanged.
    if (failure.code == kClassNotRegistered || failure.code == kClassNotAvailable) {
      throw std::move(failure).Shown(u"Тип не определен (" + progId.text + u")");
    }
    throw;
  }
  AfterCall();
  // back() is still the new component, because AfterCall only pumps messages and script code,
  // which could create another one, runs later from DeliverEvents.
  return Value::Of(components_.back().get());
}

Component& Interpreter::ObjectOf(const Expr& member, const char16_t* what) {
  return ComponentOf(Evaluate(*member.object), member, what);
}

Component& Interpreter::ComponentOf(const Value& target, const Expr& member, const char16_t* what) {
  if (target.type != Value::Type::Object) {
    // `what` opens the English message and also selects the Russian one, so callers must pass
    // exactly "Method ", trailing blank included, to get the wording for methods.
    const bool method = std::u16string_view(what) == u"Method ";
    throw ScriptFailure(kTypeMismatch, std::u16string(what) + member.text +
                                           u" used on a value that is not an object")
        .Shown((method ? u"Метод объекта не обнаружен (" : u"Поле объекта не обнаружено (") +
               member.text + u")");
  }
  return *target.object;
}

// Converts a script value for a component; `context` names the member in the failure text. Dates,
// enum values and types cross as their text, while objects, collections and system objects are
// refused.
HostValue Interpreter::ToHost(const Value& value, const std::u16string& context) const {
  switch (value.type) {
    case Value::Type::Undefined: return HostValue();
    // The host hands a boolean over as an automation boolean, whose truth
    // is -1; the components take -1 as their one true flag.
    case Value::Type::Boolean: return HostValue(std::int32_t{value.boolean ? -1 : 0});
    case Value::Type::Number: {
      // Whole numbers in reach of 32 bits cross as integers, the rest as
      // doubles, as the host's variants carry them.
      const std::optional<std::int64_t> whole = value.number.ToInt64();
      // 2147483647 crosses as an integer, 2147483648 and 2.5 as doubles. A double may not hold all
      // 38 digits, so long numbers can lose their tail here.
      if (whole && *whole >= INT32_MIN && *whole <= INT32_MAX) {
        return HostValue(static_cast<std::int32_t>(*whole));
      }
      return HostValue(value.number.ToDouble());
    }
    case Value::Type::String: return HostValue(value.text);
    case Value::Type::Date:
    case Value::Type::Enum:
    case Value::Type::TypeValue: return HostValue(ToText(value));
    case Value::Type::Object:
    case Value::Type::Collection:
    case Value::Type::System: break;
  }
  throw TypeError((u"An object cannot be passed to " + context).c_str(), u"Несоответствие типов");
}

// Calls a component's method in a fixed order: find it, read its parameter count, convert the
// arguments, ask whether it returns a value, call, copy variables back, pump, and only then look
// at the result code. Collections and system objects branch off to CollectionCall first. wantValue
// is false for a call that stands as a statement.
Value Interpreter::Call(const Expr& call, bool wantValue) {
  const Value target = Evaluate(*call.object);
  if (target.type == Value::Type::Collection || target.type == Value::Type::System) {
    return CollectionCall(target, call);
  }
  Component& component = ComponentOf(target, call, u"Method ");
  const std::u16string& name = call.text;

  std::int32_t method = -1;
  if (Failed(component.FindMethod(name, &method)) || method < 0) {
    throw ScriptFailure(kUnknownName, u"Method not found: " + name)
        .Shown(u"Метод объекта не обнаружен (" + name + u")");
  }
  std::int32_t count = 0;
  HRESULT hr = component.GetNParams(method, &count);
  if (Failed(hr)) {
    throw MemberFailure(ModuleFailure(module_, hr, u"Cannot read the parameters of " + name),
                        kMethodCall, name);
  }
  // A negative count would turn into a huge size in the casts below.
  if (count < 0) count = 0;
  if (call.args.size() > static_cast<std::size_t>(count)) {
    throw ScriptFailure(kBadParamCount, u"Too many arguments for " + name + u": " +
                                            Count(call.args.size()) + u" given, " +
                                            Count(static_cast<std::size_t>(count)) + u" expected")
        .Shown(u"Слишком много фактических параметров (" + name + u")");
  }

  // Bare variables go by reference: their elements are copied back after
  // the call. Anything else, a parenthesized variable included, by value.
  std::vector<HostValue> params(static_cast<std::size_t>(count));
  std::vector<const std::u16string*> byReference(params.size(), nullptr);
  for (std::size_t i = 0; i < params.size(); ++i) {
    // Null stands for an argument left out, at the end or in the middle as in `Foo(1, , 3)`; both
    // ask the component for its default.
    const Expr* arg = i < call.args.size() ? call.args[i].get() : nullptr;
    if (arg == nullptr) {
      hr = component.GetParamDefValue(method, static_cast<std::int32_t>(i), &params[i]);
      // Compared with kOk instead of tested with Failed, so a kFalse answer also counts as having
      // no default.
      if (hr != kOk) {
        throw ScriptFailure(kParamNotOptional,
                            u"Argument " + Count(i + 1) + u" of " + name + u" cannot be left out")
            .Shown(u"Недостаточно фактических параметров (" + name + u")");
      }
    } else if (arg->kind == Expr::Kind::Variable && !arg->parenthesized) {
      params[i] = ToHost(Evaluate(*arg), name);
      // The name is kept rather than the cell, so a variable not assigned so far is created only
      // at the copy back.
      byReference[i] = &arg->text;
    } else {
      params[i] = ToHost(Evaluate(*arg), name);
    }
  }

  std::int32_t hasRetVal = 0;
  hr = component.HasRetVal(method, &hasRetVal);
  if (Failed(hr)) {
    throw MemberFailure(ModuleFailure(module_, hr, u"Cannot call " + name), kMethodCall, name);
  }

  HostValue result;
  // A component that declares no return value only has the procedure form;
  // the Native API platform calls a statement as a procedure too.
  const bool asFunction = hasRetVal != 0 && (wantValue || !module_.native());
  hr = asFunction ? component.CallAsFunc(method, &result, params)
                  : component.CallAsProc(method, params);

  // Outputs count even when the call failed after writing them.
  for (std::size_t i = 0; i < params.size(); ++i) {
    // Copies run left to right: with `Foo(x, x)` the component gets two separate copies, and the
    // second parameter's value is what x holds afterwards.
    if (byReference[i] != nullptr) *Variable(*byReference[i]) = Value::FromHost(params[i]);
  }
  AfterCall();

  // Tested apart from Failed, which lets kFalse through. An integer in result is taken as the
  // error code; with anything else there the code is kFail.
  if (hr == kFalse) {
    // A failed call reports its error code as the method's result.
    const HRESULT code = result.kind() == HostValue::Kind::Int ? result.AsInt() : kFail;
    throw MemberFailure(ModuleFailure(module_, code, name + u" failed"), kMethodCall, name);
  }
  if (Failed(hr)) {
    throw MemberFailure(ModuleFailure(module_, hr, name + u" failed"), kMethodCall, name);
  }
  return Value::FromHost(result);
}

// The object is evaluated once and then decides the route: collections and system objects are read
// by CollectionField, components by property number.
Value Interpreter::ReadProperty(const Expr& property) {
  const Value target = Evaluate(*property.object);
  if (target.type == Value::Type::Collection || target.type == Value::Type::System) {
    return CollectionField(target, property);
  }
  Component& component = ComponentOf(target, property, u"Property ");
  std::int32_t number = -1;
  if (Failed(component.FindProp(property.text, &number)) || number < 0) {
    throw ScriptFailure(kUnknownName, u"Property not found: " + property.text)
        .Shown(u"Поле объекта не обнаружено (" + property.text + u")");
  }
  HostValue value;
  const HRESULT hr = component.GetPropVal(number, &value);
  // Pumps before the result is judged, so notifications queued by a failing read are dispatched as
  // well.
  AfterCall();
  if (Failed(hr)) {
    throw MemberFailure(ModuleFailure(module_, hr, u"Cannot read property " + property.text),
                        kPropertyRead, property.text);
  }
  // kFalse means the property was found but cannot be read, and is reported as kMemberNotFound.
  if (hr == kFalse) {
    throw MemberFailure(
        ModuleFailure(module_, kMemberNotFound, u"Property is not readable: " + property.text),
        kPropertyRead, property.text);
  }
  return Value::FromHost(value);
}

void Interpreter::WriteProperty(const Expr& property, const Value& value) {
  try {
    const Value target = Evaluate(*property.object);
    if (target.type == Value::Type::Collection || target.type == Value::Type::System) {
      SetCollectionField(target, property, value);
      return;
    }
    Component& component = ComponentOf(target, property, u"Property ");
    std::int32_t number = -1;
    if (Failed(component.FindProp(property.text, &number)) || number < 0) {
      throw ScriptFailure(kUnknownName, u"Property not found: " + property.text)
          .Shown(u"Поле объекта не обнаружено (" + property.text + u")");
    }
    const HRESULT hr = component.SetPropVal(number, ToHost(value, property.text));
    AfterCall();
    if (Failed(hr)) {
      throw MemberFailure(ModuleFailure(module_, hr, u"Cannot write property " + property.text),
                          kPropertyWrite, property.text);
    }
    if (hr == kFalse) {
      throw MemberFailure(
          ModuleFailure(module_, kMemberNotFound, u"Property is not writable: " + property.text),
          kPropertyWrite, property.text);
    }
  } catch (ScriptFailure& failure) {
    // A property on the left of an assignment is not evaluated as an expression itself, so without
    // this the failure would carry the statement's position instead of the property's.
    Locate(failure, property.where);
    throw;
  }
}

// Builds one cell for each parameter, as CallMethod requires. It runs before the scope is
// switched, so arguments and default values are evaluated with the caller's variables.
std::vector<Interpreter::Cell> Interpreter::BindArguments(const Method& method, const Expr& call) {
  if (call.args.size() > method.params.size()) {
    throw ScriptFailure(kBadParamCount, u"Too many arguments for " + method.name)
        .Shown(u"Слишком много фактических параметров (" + method.name + u")");
  }
  std::vector<Cell> cells;
  for (std::size_t i = 0; i < method.params.size(); ++i) {
    const Parameter& param = method.params[i];
    const Expr* arg = i < call.args.size() ? call.args[i].get() : nullptr;
    if (arg == nullptr) {
      // Only arguments missing at the end are an error. For three parameters without defaults,
      // `F(1, , 3)` gives the second one Undefined, while `F(1)` fails at the second.
      if (!param.defaultValue && i >= call.args.size()) {
        throw ScriptFailure(kParamNotOptional, u"Too few arguments for " + method.name)
            .Shown(u"Недостаточно фактических параметров (" + method.name + u")");
      }
      cells.push_back(
          std::make_shared<Value>(param.defaultValue ? Evaluate(*param.defaultValue) : Value{}));
    } else if (arg->kind == Expr::Kind::Variable && !arg->parenthesized && !param.byValue) {
      // By reference: the procedure's parameter is the caller's variable.
      cells.push_back(Variable(arg->text));
    } else {
      cells.push_back(std::make_shared<Value>(Evaluate(*arg)));
    }
  }
  return cells;
}

// Runs a method body in a fresh scope and hands back what Return left. Takes the cells by value,
// one for each parameter in order; a by-reference cell is shared with the caller, so changes are
// visible there at once, unlike the copy back after a component call.
Value Interpreter::CallMethod(const Method& method, std::vector<Cell> args) {
  char here = 0;
  // The absolute value makes the check work whichever way the stack grows. The limit of 4 << 20 is
  // 4 MiB, and going over it raises a failure the script can catch.
  if (std::abs(stackBase_ - &here) > kStackBudget) {
    throw ScriptFailure(kTooDeep, u"Procedures nested too deeply: " + method.name)
        .Shown(u"Переполнение стека");
  }
  Scope own;
  for (std::size_t i = 0; i < method.params.size(); ++i) {
    own[FoldCase(method.params[i].name)] = std::move(args[i]);
  }
  for (const std::u16string& name : method.locals) {
    own[FoldCase(name)] = std::make_shared<Value>();
  }
  struct Frame {
    Interpreter& self;
    Scope* locals;
    int depth;
    // Restores the caller's scope and nesting count on a throw as well as on return. Declared
    // after `own`, it is destroyed first, so locals_ does not point at a dead scope.
    ~Frame() {
      self.locals_ = locals;
      self.depth_ = depth;
    }
  } frame{*this, locals_, depth_};
  locals_ = &own;
  depth_ = 0;
  // Cleared so that a body ending without Return yields Undefined and not a value left from
  // elsewhere.
  returned_ = Value{};
  ExecuteBlock(method.body);
  Value result = std::move(returned_);
  returned_ = Value{};
  return result;
}

Value Interpreter::CallGlobal(const Expr& call, bool wantValue) {
  // The script's own methods are looked up first and so hide a built-in of the same name.
  if (auto it = methods_.find(FoldCase(call.text)); it != methods_.end()) {
    const Method& method = *it->second;
    // Refused before any argument is evaluated. The other way round is allowed: a function called
    // as a statement just has its value dropped.
    if (wantValue && !method.function) {
      throw ScriptFailure(kTypeMismatch, u"Procedure used as a function: " + method.name)
          .Shown(u"Использование процедуры как функции (" + method.name + u")");
    }
    return CallMethod(method, BindArguments(method, call));
  }
  // The lookup result is dereferenced unchecked, so a name that is not a script method must be a
  // known built-in by this point.
  return CallBuiltin(*FindBuiltin(call.text), call, wantValue);
}

Value Interpreter::CallBuiltin(Builtin builtin, const Expr& call, bool wantValue) {
  const bool procedure = builtin == Builtin::Message || builtin == Builtin::Wait;
  // Checked before the arguments are evaluated, so a misplaced Message or Wait has no side
  // effects.
  if (procedure && wantValue) {
    throw ScriptFailure(kTypeMismatch, u"Procedure used as a function: " + call.text)
        .Shown(u"Использование процедуры как функции (" + call.text + u")");
  }
  std::vector<Value> args;
  // Arguments are evaluated left to right, and one left out becomes Undefined, which Mid and
  // AttachAddIn test for below.
  for (const ExprPtr& arg : call.args) args.push_back(arg ? Evaluate(*arg) : Value{});
  // An empty result means the built-in is not a pure one and is handled by the switch, which needs
  // the interpreter's state or the checks defined here.
  if (std::optional<Value> result = CallPureBuiltin(builtin, call.text, args)) return *result;
  // Built-ins take from `least` to `most` arguments.
  const auto arity = [&](std::size_t least, std::size_t most) {
    CheckArity(args, least, most, call.text);
  };
  const auto number = [&](std::size_t i) {
    if (args[i].type != Value::Type::Number) {
      throw TypeError(u"Argument is not a number",
                      u"Преобразование значения к типу Число не может быть выполнено");
    }
    return args[i].number.ToDouble();
  };
  switch (builtin) {
    case Builtin::Message:
      arity(1, 2);
      console_.Out(Utf16ToUtf8(ToText(args[0])));
      return Value{};
    case Builtin::Wait:
      arity(1, 1);
      Wait(args[0]);
      return Value{};
    case Builtin::AttachAddIn: {
      // The ProgID form; the module is already loaded, so the answer is
      // whether it knows the ProgID. The native form (location, name)
      // names the component by its second argument. With the add-in type,
      // the module is attached under the symbolic name its classes are
      // then created by.
      arity(1, 3);
      // A string name together with a third argument only records the name for Create and answers
      // true without asking the module.
      if (args[1].type == Value::Type::String && args[2].type != Value::Type::Undefined) {
        attached_.insert(args[1].text);
        return Value::Bool(true);
      }
      const std::u16string progId =
          args[1].type == Value::Type::String ? u"AddIn." + args[1].text : ToText(args[0]);
      // The Native API platform looks the class up in GetClassNames.
      if (module_.native()) return Value::Bool(module_.NamesClass(progId));
      void* raw = nullptr;
      // A trial creation: the object only proves that the class exists and is released at once.
      const HRESULT hr = module_.CreateObject(progId, kIID_IInitDone, &raw);
      (void)module_.TakeErrorInfo();
      if (Failed(hr) || raw == nullptr) return Value::Bool(false);
      const std::uint32_t left = static_cast<IInitDone*>(raw)->Release();
      tracer_.Line("IInitDone::Release() -> " + std::to_string(left));
      return Value::Bool(true);
    }
    case Builtin::ErrorDescription: arity(0, 0); return Value::Str(errorDescription_);
    case Builtin::String: arity(1, 1); return Value::Str(ToText(args[0]));
    case Builtin::Number: {
      arity(1, 1);
      if (args[0].type == Value::Type::Number) return args[0];
      // Either separator reads, whatever the locale; blanks may group
      // the digits.
      std::u16string text = ToText(args[0]);
      std::string ascii;
      for (char16_t c : text) {
        // Blanks vanish and a comma becomes a point, so "1 234,50" is parsed as "1234.50" and
        // gives 1234.5.
        if (IsBlank(c)) continue;
        // Other characters outside ASCII become '?', which Parse rejects. A bare cast could turn
        // them into digits: U+0431 would keep only its low byte 0x31, the digit 1.
        ascii.push_back(c == u',' ? '.' : static_cast<char>(c < 0x80 ? c : '?'));
      }
      // Plain decimals only: the exponent form is no way 1C writes a number.
      const bool exponent = ascii.find_first_of("eE") != std::string::npos;
      const std::optional<Decimal> value = exponent ? std::nullopt : Decimal::Parse(ascii);
      if (!value) {
        throw TypeError(u"Not a number",
                        u"Преобразование значения к типу Число не может быть выполнено");
      }
      return Value::Num(*value);
    }
    case Builtin::StrLen:
      arity(1, 1);
      // Counts UTF-16 units, so a character stored as a surrogate pair counts as 2.
      return Value::Num(static_cast<std::int64_t>(ToText(args[0]).size()));
    case Builtin::StrFind: {
      arity(2, 2);
      const std::size_t at = ToText(args[0]).find(ToText(args[1]));
      // Positions count from 1, which leaves 0 free to mean not found.
      return Value::Num(at == std::u16string::npos ? 0 : static_cast<std::int64_t>(at + 1));
    }
    case Builtin::Mid:
      arity(2, 3);
      return Value::Str(Substring(ToText(args[0]), number(1),
                                  args[2].type == Value::Type::Undefined ? -1 : number(2)));
    case Builtin::Left: arity(2, 2); return Value::Str(Substring(ToText(args[0]), 1, number(1)));
    case Builtin::Right: {
      arity(2, 2);
      const std::u16string text = ToText(args[0]);
      // Clamping keeps the subtraction below from going under zero: for "abcdef", 2 gives
      // substr(4), that is "ef", and 10 gives the whole text.
      const double n = std::clamp(std::floor(number(1)), 0.0, static_cast<double>(text.size()));
      return Value::Str(text.substr(text.size() - static_cast<std::size_t>(n)));
    }
    case Builtin::Upper: arity(1, 1); return Value::Str(UpperCase(ToText(args[0])));
    case Builtin::Lower: arity(1, 1); return Value::Str(FoldCase(ToText(args[0])));
    case Builtin::TrimAll:
    case Builtin::TrimL:
    case Builtin::TrimR: {
      arity(1, 1);
      std::u16string text = ToText(args[0]);
      if (builtin != Builtin::TrimL) {
        while (!text.empty() && IsBlank(text.back())) text.pop_back();
      }
      std::size_t first = 0;
      if (builtin != Builtin::TrimR) {
        while (first < text.size() && IsBlank(text[first])) ++first;
      }
      // For a text of blanks only, `first` equals the size at most, and substr accepts that and
      // returns an empty text.
      return Value::Str(text.substr(first));
    }
    case Builtin::CurrentDate: arity(0, 0); return CurrentDate();
    case Builtin::ErrorInfo: {
      arity(0, 0);
      auto info = std::make_shared<Collection>(Collection::Kind::ErrorInfo);
      // The description is copied, so the object keeps its text after the handler ends and
      // errorDescription_ changes.
      info->pairs.push_back({Value::Str(u"Описание"), Value::Str(errorDescription_)});
      return Value::Of(std::move(info));
    }
    default: break;
  }
  return Value{};
}

void Interpreter::Wait(const Value& value) {
  if (value.type != Value::Type::Number) {
    throw HostFailure(kTypeMismatch, u"Wait expects a number of milliseconds",
                      u"Преобразование значения к типу Число не может быть выполнено");
  }
  double ms = value.number.ToDouble();
  // Written as a negated comparison so that NaN, like zero and negative numbers, returns at once.
  if (!(ms > 0)) return;
  // Keeps the conversion to whole milliseconds in range; the cap is a little under 25 days. The
  // cast then drops a fraction, so 0.5 waits for nothing.
  if (ms > 2147483647.0) ms = 2147483647.0;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<std::int64_t>(ms));
  for (Clock::time_point now = Clock::now(); now < deadline; now = Clock::now()) {
    // Round up so a sub-millisecond remainder is still waited for rather
    // than spun on.
    PumpEvents(std::min(kWaitSlice, std::chrono::ceil<std::chrono::milliseconds>(deadline - now)));
    DeliverEvents();
  }
}

// Hands the kept events to the script's handler in order of arrival. Statements in the handler
// come back here through ExecuteBlock and stop at inHandler_, so an event arriving meanwhile stays
// in the connection until a later call.
void Interpreter::DeliverEvents() {
  if (eventHandler_ == nullptr || inHandler_) return;
  std::vector<Connection::Event> events = connection_.TakeEvents();
  if (events.empty()) return;
  // The handler runs as the platform runs it: on its own, never inside
  // itself, and a failure in it ends only that call.
  inHandler_ = true;
  const int tries = tries_;
  // With tries_ left above zero, the handler would rethrow failures because of a Try in the
  // interrupted code, even with keepGoing_ on.
  tries_ = 0;
  const std::u16string description = errorDescription_;
  for (Connection::Event& event : events) {
    std::vector<Cell> args{std::make_shared<Value>(Value::Str(std::move(event.source))),
                           std::make_shared<Value>(Value::Str(std::move(event.message))),
                           std::make_shared<Value>(Value::Str(std::move(event.data)))};
    try {
      CallMethod(*eventHandler_, std::move(args));
    } catch (const ScriptFailure& failure) {
      // Caught for each event, so a failing handler does not cost the remaining events their calls
      // or unwind the interrupted script.
      Report(failure);
    }
  }
  // The interrupted code may itself be inside a Try handler, so it gets back the description and
  // count it had.
  errorDescription_ = description;
  tries_ = tries;
  inHandler_ = false;
}

}  // namespace pcsc1c::script
