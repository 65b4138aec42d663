#pragma once
// Runs a parsed script against the module's components.
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "ast.h"
#include "component.h"
#include "console.h"
#include "host_objects.h"
#include "module_loader.h"
#include "names.h"
#include "script_failure.h"
#include "script_value.h"
#include "trace.h"

namespace pcsc1c::script {

class Interpreter {
 public:
  Interpreter(Module& module, Connection& connection, Console& console, const Tracer& tracer,
              bool keepGoing)
      : module_(module),
        connection_(connection),
        console_(console),
        tracer_(tracer),
        keepGoing_(keepGoing) {}
  ~Interpreter() { Shutdown(); }
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // 0 when every statement completed, 1 when one failed: it stopped the
  // script, or with keepGoing the rest ran and the failure still counts.
  // The script must outlive the interpreter's use of it.
  int Run(const Script& script);

  // Done and Release every component created, in creation order. Variables
  // may still name them, so they all go at once, at the end.
  void Shutdown();

 private:
  using Cell = std::shared_ptr<Value>;
  using Scope = std::unordered_map<std::u16string, Cell>;  // by folded name
  enum class Flow { Normal, Break, Continue, Return };

  Flow ExecuteBlock(const Block& block);
  Flow Execute(const Stmt& stmt);
  Flow Loop(const Stmt& stmt);
  Flow Try(const Stmt& stmt);
  Value Evaluate(const Expr& expr);
  Value EvaluateNode(const Expr& expr);
  Value Operator(const Expr& expr);
  bool Condition(const Expr& expr);
  Value Create(const Expr& expr);
  // `wantValue` false: the call is a statement of its own.
  Value Call(const Expr& call, bool wantValue = true);
  Value CallGlobal(const Expr& call, bool wantValue);
  Value CallMethod(const Method& method, std::vector<Cell> args);
  Value CallBuiltin(Builtin builtin, const Expr& call, bool wantValue);
  std::vector<Cell> BindArguments(const Method& method, const Expr& call);
  Value ReadProperty(const Expr& property);
  void WriteProperty(const Expr& property, const Value& value);
  Component& ObjectOf(const Expr& member, const char16_t* what);
  Component& ComponentOf(const Value& target, const Expr& member, const char16_t* what);
  Flow ForEach(const Stmt& stmt);
  // Collections and the global context's objects, which the host itself
  // answers for (interpreter_collections.cpp).
  Value NewCollection(const Expr& expr);
  Value CollectionCall(const Value& target, const Expr& call);
  Value CollectionField(const Value& target, const Expr& property);
  void SetCollectionField(const Value& target, const Expr& property, const Value& value);
  Value ReadIndex(const Expr& index);
  void WriteIndex(const Expr& index, const Value& value);
  HostValue ToHost(const Value& value, const std::u16string& context) const;
  void Wait(const Value& value);
  void DeliverEvents();
  void Report(const ScriptFailure& failure);

  // Reading never creates a variable: an unknown name is Неопределено.
  Value Read(const std::u16string& name) const;
  Cell& Variable(const std::u16string& name);  // found or created here

  Module& module_;
  Connection& connection_;
  Console& console_;
  const Tracer& tracer_;
  bool keepGoing_;
  bool failed_ = false;
  int depth_ = 0;  // Evaluate calls under way in the current procedure
  std::unordered_map<std::u16string, const Method*> methods_;  // by folded name
  const Method* eventHandler_ = nullptr;
  bool inHandler_ = false;
  int tries_ = 0;  // Попытка blocks the current statement runs inside
  // ОписаниеОшибки(): the error the innermost running Исключение handles.
  std::u16string errorDescription_;
  Value returned_;
  const char* stackBase_ = nullptr;
  Scope moduleVariables_;  // Перем outside methods: seen everywhere
  Scope main_;             // the main code's own
  Scope* locals_ = &main_;
  std::vector<std::unique_ptr<Component>> components_;
  // The symbolic names ПодключитьВнешнююКомпоненту attached the module under.
  std::set<std::u16string> attached_;
};

}  // namespace pcsc1c::script
