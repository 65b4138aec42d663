#pragma once
// Runs a parsed script against the module's components.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ast.h"
#include "component.h"
#include "console.h"
#include "host_objects.h"
#include "module_loader.h"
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
  int Run(const Script& script);

  // Done and Release every component created, in creation order. Variables
  // may still name them, so they all go at once, at the end.
  void Shutdown();

 private:
  // A script value: a host value, or one of the components created.
  struct Value {
    HostValue host;
    Component* object = nullptr;
  };

  void Execute(const Stmt& stmt);
  Value Evaluate(const Expr& expr);
  Value Create(const Expr& expr);
  Value Call(const Expr& call);
  Value ReadProperty(const Expr& property);
  void WriteProperty(const Expr& property, const Value& value);
  Component& ObjectOf(const Expr& member, const char16_t* what);
  HostValue ToHost(const Value& value, const std::u16string& context) const;
  void Message(const Value& value);
  void Wait(const Value& value);

  Value& Variable(const std::u16string& name);

  Module& module_;
  Connection& connection_;
  Console& console_;
  const Tracer& tracer_;
  bool keepGoing_;
  int depth_ = 0;                                        // Evaluate calls under way
  std::unordered_map<std::u16string, Value> variables_;  // by folded name
  std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace pcsc1c::script
