/*
 * Brings a component up, forwards the interpreter's calls to its two interfaces and writes a trace
 * line with the outputs and result code of each. Create takes the references, hands them to a
 * Component and then runs the start-up calls, so a failure at any later step is undone by the
 * destructor through Shutdown. The forwarding methods return the component's code unchanged; only
 * Create turns failures into exceptions. Call arguments are traced before and after the call, with
 * those the component declares secret shown by size or as a placeholder.
 */
#include "component.h"

#include <array>
#include <type_traits>

#include "value_print.h"

namespace pcsc1c::script {

namespace {

std::string Result(HRESULT hr) { return HResultName(hr); }

// Puts the output before the code, as in "-1, " followed by the code's name. Integers are printed
// as plain decimals; other types go through TraceLiteral.
template <class T>
std::string Result(const T& out, HRESULT hr) {
  if constexpr (std::is_same_v<T, std::int32_t>) {
    return std::to_string(out) + ", " + HResultName(hr);
  } else {
    return TraceLiteral(out) + ", " + HResultName(hr);
  }
}

// Failure codes have the top bit set and so are negative; positive success codes such as S_FALSE
// (1) count as success.
bool Failed(HRESULT hr) { return hr < 0; }

// True for whole bytes only, that is, an even number of hex digits in either case. "12AB" is
// therefore shown as "<2 bytes>" and "12AB5" as "<5 characters>". An empty text passes and shows
// as "<0 bytes>".
bool IsHexText(const std::u16string& text) {
  if (text.size() % 2 != 0) return false;
  for (const char16_t c : text) {
    const bool digit =
        (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
    if (!digit) return false;
  }
  return true;
}

// A key travels as hexadecimal text, so its size is told in bytes; an access
// code in plain text in characters.
std::string SecretLiteral(const HostValue& value) {
  switch (value.kind()) {
    // An empty value has nothing to hide and is traced as usual, which also lets a missing
    // argument be told from a secret one.
    case HostValue::Kind::Empty: return TraceLiteral(value);
    case HostValue::Kind::Text: {
      const std::u16string& text = value.AsText();
      if (IsHexText(text)) return "<" + std::to_string(text.size() / 2) + " bytes>";
      return "<" + std::to_string(text.size()) + " characters>";
    }
    case HostValue::Kind::Int:
    case HostValue::Kind::Double: break;
  }
  // A number has no size worth telling, so neither its value nor its kind is shown.
  return "<secret>";
}

}  // namespace

ScriptFailure ModuleFailure(Module& module, HRESULT code, std::u16string fallback) {
  if (auto record = module.TakeErrorInfo()) {
    ScriptFailure failure(code, std::move(record->description), std::move(record->source));
    // Lets the receiver tell the module's own words from the host's fallback text.
    failure.fromModule = true;
    return failure;
  }
  return ScriptFailure(code, std::move(fallback));
}

std::unique_ptr<Component> Component::Create(Module& module, Connection& connection,
                                             const Tracer& tracer, const std::u16string& progId) {
  const std::u16string cannotCreate = u"Cannot create component " + progId;

  void* raw = nullptr;
  HRESULT hr = module.CreateObject(progId, kIID_IInitDone, &raw);
  if (Failed(hr) || raw == nullptr) {
    // A success code without an object would make no sense as a failure's code, so kPointer stands
    // in for it.
    throw ModuleFailure(module, Failed(hr) ? hr : kPointer, cannotCreate);
  }
  auto* init = static_cast<IInitDone*>(raw);

  raw = nullptr;
  hr = init->QueryInterface(kIID_ILanguageExtender, &raw);
  tracer.Line("IInitDone::QueryInterface(IID_ILanguageExtender) -> " + Result(hr));
  if (Failed(hr) || raw == nullptr) {
    // No Component owns `init` yet, so its single reference has to be given back by hand before
    // throwing.
    const std::uint32_t left = init->Release();
    tracer.Line("IInitDone::Release() -> " + std::to_string(left));
    throw ScriptFailure(Failed(hr) ? hr : kNoInterface,
                        progId + u" does not offer ILanguageExtender");
  }
  // From here the component owns both references and gives them back on
  // every path.
  std::unique_ptr<Component> component(
      new Component(tracer, progId, init, static_cast<ILanguageExtender*>(raw)));

  hr = init->Init(connection.AsUnknown());
  tracer.Line("IInitDone::Init(connection) -> " + Result(hr));
  // The failure is built before the stack unwinds, so the error record is taken before the
  // destructor makes further calls into the module. initialized_ is still false, so Shutdown skips
  // Done and just releases.
  if (Failed(hr)) throw ModuleFailure(module, hr, cannotCreate);
  component->initialized_ = true;

  // Not a call the 1C host makes, so it stays out of the trace; without a
  // trace nothing needs to be hidden.
  if (tracer.enabled()) {
    // Cleared first so that a pointer from the earlier query can't be mistaken for this answer. A
    // refusal is no error: secrets_ stays null and TraceArgs then treats no argument as secret.
    raw = nullptr;
    if (!Failed(init->QueryInterface(kIID_ISecretParams, &raw))) {
      component->secrets_ = static_cast<ISecretParams*>(raw);
    }
  }

  std::array<HostValue, 1> info{};
  hr = init->GetInfo(info);
  tracer.Line("IInitDone::GetInfo() -> " + Result(std::span<const HostValue>(info), hr));
  // From here on a failure also owes the component a Done, which the destructor makes because
  // initialized_ is set.
  if (Failed(hr)) throw ModuleFailure(module, hr, cannotCreate);

  std::u16string extension;
  hr = component->language_->RegisterExtensionAs(&extension);
  tracer.Line("ILanguageExtender::RegisterExtensionAs() -> " + Result(HostValue(extension), hr));
  if (Failed(hr)) throw ModuleFailure(module, hr, cannotCreate);
  return component;
}

Component::~Component() { Shutdown(); }

// Each step clears its pointer or flag, so a second run, such as the destructor's after an
// explicit call, does nothing. Done has to come while init_ is still held, hence before the
// releases.
void Component::Shutdown() {
  if (secrets_ != nullptr) {
    secrets_->Release();
    secrets_ = nullptr;
  }
  if (initialized_) {
    // A failing Done is traced and otherwise ignored: the references must still be given back, and
    // the destructor has nobody to report to.
    const HRESULT hr = init_->Done();
    tracer_.Line("IInitDone::Done() -> " + Result(hr));
    initialized_ = false;
  }
  if (language_ != nullptr) {
    const std::uint32_t left = language_->Release();
    tracer_.Line("ILanguageExtender::Release() -> " + std::to_string(left));
    language_ = nullptr;
  }
  if (init_ != nullptr) {
    const std::uint32_t left = init_->Release();
    tracer_.Line("IInitDone::Release() -> " + std::to_string(left));
    init_ = nullptr;
  }
}

HRESULT Component::FindMethod(const std::u16string& name, std::int32_t* number) {
  *number = -1;
  // The output is preset to -1, so a component that returns without writing it reads as not
  // knowing the name.
  const HRESULT hr = language_->FindMethod(name, number);
  tracer_.Line("ILanguageExtender::FindMethod(" + Quote(name) + ") -> " + Result(*number, hr));
  return hr;
}

HRESULT Component::GetNParams(std::int32_t method, std::int32_t* count) {
  *count = 0;
  const HRESULT hr = language_->GetNParams(method, count);
  tracer_.Line("ILanguageExtender::GetNParams(" + std::to_string(method) + ") -> " +
               Result(*count, hr));
  return hr;
}

HRESULT Component::GetParamDefValue(std::int32_t method, std::int32_t param, HostValue* value) {
  // Unlike the integer outputs, `value` is not preset: what the caller put in it goes to the
  // component and is traced if left untouched.
  const HRESULT hr = language_->GetParamDefValue(method, param, value);
  tracer_.Line("ILanguageExtender::GetParamDefValue(" + std::to_string(method) + ", " +
               std::to_string(param) + ") -> " + Result(*value, hr));
  return hr;
}

HRESULT Component::HasRetVal(std::int32_t method, std::int32_t* hasRetVal) {
  *hasRetVal = 0;
  const HRESULT hr = language_->HasRetVal(method, hasRetVal);
  tracer_.Line("ILanguageExtender::HasRetVal(" + std::to_string(method) + ") -> " +
               Result(*hasRetVal, hr));
  return hr;
}

std::string Component::TraceArgs(std::int32_t method, std::span<const HostValue> params) const {
  std::string list = "[";
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i != 0) list += ", ";
    // Reset for each argument, so one secret parameter doesn't hide the next. The code
    // IsParamSecret returns is not looked at; only a nonzero flag hides the value.
    std::int32_t secret = 0;
    if (secrets_ != nullptr) secrets_->IsParamSecret(method, static_cast<std::int32_t>(i), &secret);
    list += secret != 0 ? SecretLiteral(params[i]) : TraceLiteral(params[i]);
  }
  list += "]";
  return list;
}

HRESULT Component::CallAsFunc(std::int32_t method, HostValue* result, ParamArray params) {
  std::string before;
  // Taken before the call because the component may overwrite `params`; the second TraceArgs below
  // shows what it left there. Both are skipped without a trace, which saves building the texts.
  if (tracer_.enabled()) before = TraceArgs(method, params);
  const HRESULT hr = language_->CallAsFunc(method, result, params);
  if (tracer_.enabled()) {
    tracer_.Line("ILanguageExtender::CallAsFunc(" + std::to_string(method) + ", " + before +
                 ") -> " + TraceLiteral(*result) + ", " + TraceArgs(method, params) + ", " +
                 HResultName(hr));
  }
  return hr;
}

HRESULT Component::CallAsProc(std::int32_t method, ParamArray params) {
  std::string before;
  if (tracer_.enabled()) before = TraceArgs(method, params);
  const HRESULT hr = language_->CallAsProc(method, params);
  if (tracer_.enabled()) {
    tracer_.Line("ILanguageExtender::CallAsProc(" + std::to_string(method) + ", " + before +
                 ") -> " + TraceArgs(method, params) + ", " + HResultName(hr));
  }
  return hr;
}

HRESULT Component::FindProp(const std::u16string& name, std::int32_t* number) {
  *number = -1;
  const HRESULT hr = language_->FindProp(name, number);
  tracer_.Line("ILanguageExtender::FindProp(" + Quote(name) + ") -> " + Result(*number, hr));
  return hr;
}

HRESULT Component::GetPropVal(std::int32_t number, HostValue* value) {
  const HRESULT hr = language_->GetPropVal(number, value);
  tracer_.Line("ILanguageExtender::GetPropVal(" + std::to_string(number) + ") -> " +
               Result(*value, hr));
  return hr;
}

HRESULT Component::SetPropVal(std::int32_t number, const HostValue& value) {
  const HRESULT hr = language_->SetPropVal(number, value);
  // The value goes into the trace as it is, with no question to secrets_, which is asked about
  // method parameters only.
  if (tracer_.enabled()) {
    tracer_.Line("ILanguageExtender::SetPropVal(" + std::to_string(number) + ", " +
                 TraceLiteral(value) + ") -> " + Result(hr));
  }
  return hr;
}

}  // namespace pcsc1c::script
