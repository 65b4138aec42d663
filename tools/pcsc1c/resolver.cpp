#include "resolver.h"

#include <unordered_set>

#include "names.h"

namespace pcsc1c::script {

namespace {

bool Before(Position a, Position b) {
  return a.line < b.line || (a.line == b.line && a.column < b.column);
}

class Scope {
 public:
  Scope(const std::unordered_set<std::u16string>& module,
        const std::unordered_set<std::u16string>& methods)
      : module_(module), methods_(methods) {}

  void Declare(const std::u16string& name) { own_.insert(FoldCase(name)); }

  void Block(const script::Block& block) {
    for (const Stmt& stmt : block) Statement(stmt);
  }

  const std::optional<Undeclared>& first() const { return first_; }

 private:
  void Statement(const Stmt& stmt) {
    switch (stmt.kind) {
      case Stmt::Kind::Assign:
        Declare(stmt.name);
        Read(stmt.value.get());
        break;
      case Stmt::Kind::SetProp:
      case Stmt::Kind::SetIndex:
      case Stmt::Kind::Call:
        Read(stmt.target.get());
        Read(stmt.value.get());
        break;
      case Stmt::Kind::If:
        for (const Branch& branch : stmt.branches) {
          Read(branch.condition.get());
          Block(branch.body);
        }
        break;
      case Stmt::Kind::While:
        Read(stmt.value.get());
        Block(stmt.body);
        break;
      case Stmt::Kind::For:
        Declare(stmt.name);
        Read(stmt.value.get());
        Read(stmt.limit.get());
        Block(stmt.body);
        break;
      case Stmt::Kind::ForEach:
        Read(stmt.value.get());
        Declare(stmt.name);
        Block(stmt.body);
        break;
      case Stmt::Kind::Try:
        Block(stmt.body);
        Block(stmt.handler);
        break;
      case Stmt::Kind::Return:
      case Stmt::Kind::Raise: Read(stmt.value.get()); break;
      case Stmt::Kind::Break:
      case Stmt::Kind::Continue: break;
    }
  }

  // Trees are bounded by the parser's nesting limit, so recursion is safe.
  void Read(const Expr* expr) {
    if (expr == nullptr) return;
    switch (expr->kind) {
      case Expr::Kind::Variable: Check(*expr); return;
      case Expr::Kind::Call:
        Read(expr->object.get());
        Arguments(*expr, true);
        return;
      case Expr::Kind::GlobalCall:
        Arguments(*expr, methods_.count(FoldCase(expr->text)) != 0);
        return;
      default: break;
    }
    Read(expr->object.get());
    for (const ExprPtr& arg : expr->args) Read(arg.get());
  }

  // A bare variable handed to a method that may write it back declares it.
  void Arguments(const Expr& call, bool outputs) {
    for (const ExprPtr& arg : call.args) {
      if (outputs && arg && arg->kind == Expr::Kind::Variable && !arg->parenthesized) {
        Declare(arg->text);
      } else {
        Read(arg.get());
      }
    }
  }

  void Check(const Expr& variable) {
    const std::u16string folded = FoldCase(variable.text);
    if (own_.count(folded) != 0 || module_.count(folded) != 0 || FindSystemObject(folded)) return;
    if (!first_ || Before(variable.where, first_->where)) {
      first_ = Undeclared{variable.text, variable.where};
    }
  }

  const std::unordered_set<std::u16string>& module_;
  const std::unordered_set<std::u16string>& methods_;
  std::unordered_set<std::u16string> own_;
  std::optional<Undeclared> first_;
};

}  // namespace

std::optional<Undeclared> FindUndeclared(const Script& script) {
  std::unordered_set<std::u16string> module, methods;
  for (const std::u16string& name : script.moduleVariables) module.insert(FoldCase(name));
  for (const Method& method : script.methods) methods.insert(FoldCase(method.name));

  std::optional<Undeclared> first;
  const auto keep = [&first](const std::optional<Undeclared>& found) {
    if (found && (!first || Before(found->where, first->where))) first = found;
  };
  for (const Method& method : script.methods) {
    Scope scope(module, methods);
    for (const Parameter& param : method.params) scope.Declare(param.name);
    for (const std::u16string& local : method.locals) scope.Declare(local);
    scope.Block(method.body);
    keep(scope.first());
  }
  Scope main(module, methods);
  main.Block(script.statements);
  keep(main.first());
  return first;
}

}  // namespace pcsc1c::script
