#include "interpreter.h"

#include <chrono>

#include "common/utf.h"
#include "event_loop.h"
#include "names.h"
#include "script_failure.h"
#include "value_print.h"

namespace pcsc1c::script {

namespace {

std::u16string Number(std::size_t n) { return Utf8ToUtf16(std::to_string(n)); }

bool Failed(HRESULT hr) { return hr < 0; }

// HRESULT_FROM_WIN32(ERROR_STACK_OVERFLOW): what the host would otherwise
// have run into.
constexpr HRESULT kTooDeep = ToHResult(0x800703E9);

// After every call into a component: whatever it queued for the host
// thread is handled before the script goes on.
void AfterCall() { PumpEvents(std::chrono::milliseconds::zero()); }

// One level of Evaluate, for as long as it runs.
class Descent {
 public:
  explicit Descent(int& depth) : depth_(depth) { ++depth_; }
  ~Descent() { --depth_; }
  Descent(const Descent&) = delete;
  Descent& operator=(const Descent&) = delete;

 private:
  int& depth_;
};

}  // namespace

int Interpreter::Run(const Script& script) {
  int rc = 0;
  for (const Stmt& stmt : script.statements) {
    try {
      Execute(stmt);
    } catch (const ScriptFailure& failure) {
      console_.Err(ErrorLine(failure.description, failure.source, failure.code));
      rc = 1;
      if (!keepGoing_) break;
      // The variable gets what the failed call returned: its error code.
      if (stmt.kind == Stmt::Kind::Assign) Variable(stmt.name) = Value{HostValue(failure.code)};
    }
  }
  return rc;
}

void Interpreter::Shutdown() {
  for (auto& component : components_) component->Shutdown();
  components_.clear();
}

void Interpreter::Execute(const Stmt& stmt) {
  switch (stmt.kind) {
    case Stmt::Kind::Assign: {
      Value value = Evaluate(*stmt.value);
      Variable(stmt.name) = std::move(value);
      return;
    }
    case Stmt::Kind::SetProp: WriteProperty(*stmt.target, Evaluate(*stmt.value)); return;
    case Stmt::Kind::Call: Call(*stmt.target); return;
    case Stmt::Kind::Message: Message(Evaluate(*stmt.value)); return;
    case Stmt::Kind::Wait: Wait(Evaluate(*stmt.value)); return;
  }
}

Interpreter::Value& Interpreter::Variable(const std::u16string& name) {
  return variables_[FoldCase(name)];
}

Interpreter::Value Interpreter::Evaluate(const Expr& expr) {
  // The parser never builds a tree this deep; one built some other way
  // must not take the stack down with it.
  if (depth_ > kMaxNesting) {
    throw ScriptFailure(kTooDeep, u"Expression nested too deeply (more than " +
                                      Number(static_cast<std::size_t>(kMaxNesting)) + u" levels)");
  }
  const Descent descent(depth_);
  switch (expr.kind) {
    case Expr::Kind::Text: return Value{HostValue(expr.text)};
    case Expr::Kind::Integer: return Value{HostValue(expr.integer)};
    case Expr::Kind::Variable: {
      // Reading never creates the variable: an unknown name is just empty.
      auto it = variables_.find(FoldCase(expr.text));
      return it == variables_.end() ? Value{} : it->second;
    }
    case Expr::Kind::Property: return ReadProperty(expr);
    case Expr::Kind::Call: return Call(expr);
    case Expr::Kind::New: return Create(expr);
  }
  return Value{};
}

Interpreter::Value Interpreter::Create(const Expr& expr) {
  const Value progId = Evaluate(*expr.args.at(0));
  if (progId.object != nullptr || progId.host.kind() != HostValue::Kind::Text) {
    throw ScriptFailure(kTypeMismatch, u"New expects a ProgID string, such as \"AddIn.Crypto\"");
  }
  components_.push_back(Component::Create(module_, connection_, tracer_, progId.host.AsText()));
  AfterCall();
  return Value{HostValue(), components_.back().get()};
}

Component& Interpreter::ObjectOf(const Expr& member, const char16_t* what) {
  const Value target = Evaluate(*member.object);
  if (target.object == nullptr) {
    throw ScriptFailure(kTypeMismatch, std::u16string(what) + member.text +
                                           u" used on a value that is not an object");
  }
  return *target.object;
}

HostValue Interpreter::ToHost(const Value& value, const std::u16string& context) const {
  if (value.object != nullptr) {
    throw ScriptFailure(kTypeMismatch, u"An object cannot be passed to " + context);
  }
  return value.host;
}

Interpreter::Value Interpreter::Call(const Expr& call) {
  Component& component = ObjectOf(call, u"Method ");
  const std::u16string& name = call.text;

  std::int32_t method = -1;
  if (Failed(component.FindMethod(name, &method)) || method < 0) {
    throw ScriptFailure(kUnknownName, u"Method not found: " + name);
  }
  std::int32_t count = 0;
  HRESULT hr = component.GetNParams(method, &count);
  if (Failed(hr)) throw ModuleFailure(module_, hr, u"Cannot read the parameters of " + name);
  if (count < 0) count = 0;
  if (call.args.size() > static_cast<std::size_t>(count)) {
    throw ScriptFailure(kBadParamCount, u"Too many arguments for " + name + u": " +
                                            Number(call.args.size()) + u" given, " +
                                            Number(static_cast<std::size_t>(count)) + u" expected");
  }

  // Bare variables go by reference: their elements are copied back after
  // the call. Anything else, a parenthesized variable included, by value.
  std::vector<HostValue> params(static_cast<std::size_t>(count));
  std::vector<const std::u16string*> byReference(params.size(), nullptr);
  for (std::size_t i = 0; i < params.size(); ++i) {
    const Expr* arg = i < call.args.size() ? call.args[i].get() : nullptr;
    if (arg == nullptr) {
      hr = component.GetParamDefValue(method, static_cast<std::int32_t>(i), &params[i]);
      if (hr != kOk) {
        throw ScriptFailure(kParamNotOptional,
                            u"Argument " + Number(i + 1) + u" of " + name + u" cannot be left out");
      }
    } else if (arg->kind == Expr::Kind::Variable && !arg->parenthesized) {
      params[i] = ToHost(Evaluate(*arg), name);
      byReference[i] = &arg->text;
    } else {
      params[i] = ToHost(Evaluate(*arg), name);
    }
  }

  std::int32_t hasRetVal = 0;
  hr = component.HasRetVal(method, &hasRetVal);
  if (Failed(hr)) throw ModuleFailure(module_, hr, u"Cannot call " + name);

  HostValue result;
  // A component that declares no return value only has the procedure form.
  hr = hasRetVal != 0 ? component.CallAsFunc(method, &result, params)
                      : component.CallAsProc(method, params);

  // Outputs count even when the call failed after writing them.
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (byReference[i] != nullptr) Variable(*byReference[i]) = Value{params[i]};
  }
  AfterCall();

  if (hr == kFalse) {
    // A failed call reports its error code as the method's result.
    const HRESULT code = result.kind() == HostValue::Kind::Int ? result.AsInt() : kFail;
    throw ModuleFailure(module_, code, name + u" failed");
  }
  if (Failed(hr)) throw ModuleFailure(module_, hr, name + u" failed");
  return Value{std::move(result)};
}

Interpreter::Value Interpreter::ReadProperty(const Expr& property) {
  Component& component = ObjectOf(property, u"Property ");
  std::int32_t number = -1;
  if (Failed(component.FindProp(property.text, &number)) || number < 0) {
    throw ScriptFailure(kUnknownName, u"Property not found: " + property.text);
  }
  HostValue value;
  const HRESULT hr = component.GetPropVal(number, &value);
  AfterCall();
  if (Failed(hr)) throw ModuleFailure(module_, hr, u"Cannot read property " + property.text);
  if (hr == kFalse) {
    throw ModuleFailure(module_, kMemberNotFound, u"Property is not readable: " + property.text);
  }
  return Value{std::move(value)};
}

void Interpreter::WriteProperty(const Expr& property, const Value& value) {
  Component& component = ObjectOf(property, u"Property ");
  std::int32_t number = -1;
  if (Failed(component.FindProp(property.text, &number)) || number < 0) {
    throw ScriptFailure(kUnknownName, u"Property not found: " + property.text);
  }
  const HRESULT hr = component.SetPropVal(number, ToHost(value, property.text));
  AfterCall();
  if (Failed(hr)) throw ModuleFailure(module_, hr, u"Cannot write property " + property.text);
  if (hr == kFalse) {
    throw ModuleFailure(module_, kMemberNotFound, u"Property is not writable: " + property.text);
  }
}

void Interpreter::Message(const Value& value) {
  console_.Out(value.object != nullptr ? Utf16ToUtf8(value.object->progId())
                                       : MessageText(value.host));
}

void Interpreter::Wait(const Value& value) {
  double ms = 0;
  if (value.object == nullptr && value.host.kind() == HostValue::Kind::Int) {
    ms = value.host.AsInt();
  } else if (value.object == nullptr && value.host.kind() == HostValue::Kind::Double) {
    ms = value.host.AsDouble();
  } else {
    throw ScriptFailure(kTypeMismatch, u"Wait expects a number of milliseconds");
  }
  if (!(ms > 0)) return;
  if (ms > 2147483647.0) ms = 2147483647.0;
  PumpEventsFor(std::chrono::milliseconds(static_cast<std::int64_t>(ms)));
}

}  // namespace pcsc1c::script
