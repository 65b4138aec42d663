/*
 * Adapts one object of the module to the host-neutral interfaces, turning bool answers into
 * HRESULTs and variants into HostValue. Calls that can fail follow one order: clear the thread's
 * error, call the module, trace, take back the values, run Check, and only then look at the
 * answer. A broken contract therefore throws even when the module reports success. kFalse marks an
 * absent or refused item, or a failed function whose result holds the error code, while procedures
 * and properties return a negative code. The last Release calls Done if Init was called and then
 * destroys the object.
 */
#include "native_object.h"

#include "common/utf.h"
#include "native_value.h"
#include "value_print.h"

namespace pcsc1c::script {

namespace {

const char* Answer(bool answer) { return answer ? "true" : "false"; }

std::string Number(long n) { return std::to_string(n); }

// The platform's indices are long, the host-neutral ones 32-bit.
std::int32_t Narrow(long n) { return static_cast<std::int32_t>(n); }

}  // namespace

// connection_ is given className_ and not the parameter, which has been moved from by then;
// className_ must therefore be declared before connection_ in the class.
NativeObject::NativeObject(NativeModule& module, std::u16string className,
                           native::IComponentBase* object)
    : module_(module),
      className_(std::move(className)),
      object_(object),
      connection_(module.events(), module.faults(), module.tracer(), className_) {}

// The interface for secrets comes from a separate script object, which answers for its own
// references, so that branch returns early without touching this object's count.
HRESULT NativeObject::QueryInterface(const Guid& iid, void** out) {
  if (out == nullptr) return kPointer;
  *out = nullptr;
  if (iid == kIID_IUnknown || iid == kIID_IInitDone) {
    *out = static_cast<IInitDone*>(this);
  } else if (iid == kIID_ILanguageExtender) {
    *out = static_cast<ILanguageExtender*>(this);
  } else if (iid == kIID_ISecretParams && module_.exports().createScriptObject != nullptr) {
    // The Native API has no word for secrets; the module's script entry
    // tells them for the same class, so the trace can keep them hidden.
    return module_.exports().createScriptObject((u"AddIn." + className_).c_str(), &iid, out);
  } else {
    return kNoInterface;
  }
  AddRef();
  return kOk;
}

std::uint32_t NativeObject::AddRef() { return refs_.fetch_add(1) + 1; }

// fetch_sub returns the count before the subtraction, hence the extra 1. At zero the order
// matters: Done, then DestroyObject, then the delete, because the connection lent to the module in
// Init is a member here and must outlive the module's object.
std::uint32_t NativeObject::Release() {
  const std::uint32_t left = refs_.fetch_sub(1) - 1;
  if (left != 0) return left;
  // The platform calls Done whatever Init answered.
  if (initCalled_ && !done_) Done();
  // The module gets a copy of the pointer that it can clear. A clean destruction answers 0 and
  // leaves null; anything else is recorded and not thrown, so that the delete below still runs.
  native::IComponentBase* object = object_;
  const long rc = module_.exports().destroyObject(&object);
  Trace([&] { return "DestroyObject(" + Utf16ToUtf8(className_) + ") -> " + Number(rc); });
  if (rc != 0 || object != nullptr) {
    module_.faults().Record("DestroyObject of " + Utf16ToUtf8(className_) + " answered " +
                            Number(rc) + (object != nullptr ? " and left the pointer set" : ""));
  }
  delete this;
  return 0;
}

HRESULT NativeObject::Init(IUnknownLike*) {
  // The events go to the host's connection through this object's own.
  initCalled_ = true;
  // A leftover error from an earlier call on this thread would otherwise supply the code if Init
  // fails without calling AddError.
  ClearNativeError();
  const bool ok = object_->Init(static_cast<native::IAddInDefBase*>(&connection_));
  Trace([&] { return std::string("IInitDoneBase::Init(connection) -> ") + Answer(ok); });
  // Throws on a fault even when Init answered true. initCalled_ is already set by then, so Release
  // still calls Done.
  module_.Check();
  return ok ? kOk : FailureCode();
}

// Runs once: the flag is set before the module is called, so a repeated call, or the one from
// Release, does nothing more. The connection closes only after the module's Done returns, so
// events raised during Done are still delivered.
HRESULT NativeObject::Done() {
  if (done_) return kOk;
  done_ = true;
  object_->Done();
  connection_.Close();
  Trace([&] { return "IInitDoneBase::Done()"; });
  // Faults found from here on are reported at the end: this runs on the
  // way out, where nothing may throw.
  return kOk;
}

HRESULT NativeObject::GetInfo(ParamArray info) {
  const long version = object_->GetInfo();
  Trace([&] { return "IInitDoneBase::GetInfo() -> " + Number(version); });
  // An empty array is accepted; the version is then only traced.
  if (!info.empty()) info[0] = HostValue(Narrow(version));
  return kOk;
}

// Takes over a name the module allocated. Null gives kFalse and leaves *out untouched.
HRESULT NativeObject::TakeName(const native::WCHAR_T* name, const char* what, std::u16string* out) {
  if (name == nullptr) return kFalse;
  auto taken = module_.memory().TakeString(name, what);
  // Has to precede the dereference: a refused string comes back as none with a fault recorded, and
  // Check throws on that fault.
  module_.Check();
  *out = std::move(*taken);
  return kOk;
}

// Registration and locale setup are one step here: the module learns its locale and interface
// language right after giving its name, and not at all if that failed.
HRESULT NativeObject::RegisterExtensionAs(std::u16string* extensionName) {
  native::WCHAR_T* name = nullptr;
  const bool ok = object_->RegisterExtensionAs(&name);
  std::u16string taken;
  const HRESULT hr = ok ? TakeName(name, "RegisterExtensionAs", &taken) : kFail;
  Trace([&] {
    return "ILanguageExtenderBase::RegisterExtensionAs() -> " + std::string(Answer(ok)) +
           (hr == kOk ? ", " + Quote(taken) : "");
  });
  // A true answer with a null name arrives as kFalse, which is a success code for an HRESULT, so
  // it is turned into a failure.
  if (hr != kOk) return hr == kFalse ? kFail : hr;
  *extensionName = std::move(taken);

  const NativeLocale& locale = module_.locale();
  object_->SetLocale(locale.locale.c_str());
  Trace([&] { return "LocaleBase::SetLocale(" + Quote(locale.locale) + ")"; });
  object_->SetUserInterfaceLanguageCode(locale.language.c_str());
  Trace([&] {
    return "UserLanguageBase::SetUserInterfaceLanguageCode(" + Quote(locale.language) + ")";
  });
  // The name was checked inside TakeName; this catches faults recorded during the two locale
  // calls.
  module_.Check();
  return kOk;
}

HRESULT NativeObject::GetNProps(std::int32_t* count) {
  const long n = object_->GetNProps();
  Trace([&] { return "ILanguageExtenderBase::GetNProps() -> " + Number(n); });
  *count = Narrow(n);
  return kOk;
}

// The module's number is passed on as it stands, whatever it answers for an unknown name, and the
// HRESULT is kOk either way. FindMethod does the same.
HRESULT NativeObject::FindProp(const std::u16string& name, std::int32_t* number) {
  const long n = object_->FindProp(name.c_str());
  Trace([&] { return "ILanguageExtenderBase::FindProp(" + Quote(name) + ") -> " + Number(n); });
  *number = Narrow(n);
  return kOk;
}

HRESULT NativeObject::GetPropName(std::int32_t number, std::int32_t alias, std::u16string* name) {
  const native::WCHAR_T* given = object_->GetPropName(number, alias);
  // A fault in the name throws from here, before the line below is traced. On kFalse the caller's
  // name is unchanged, which is why the trace reads it only after kOk.
  const HRESULT hr = TakeName(given, "GetPropName", name);
  Trace([&] {
    return "ILanguageExtenderBase::GetPropName(" + Number(number) + ", " + Number(alias) + ") -> " +
           (hr == kOk ? Quote(*name) : "null");
  });
  return hr;
}

HRESULT NativeObject::GetPropVal(std::int32_t number, HostValue* value) {
  ClearNativeError();
  const bool readable = object_->IsPropReadable(number);
  Trace([&] {
    return "ILanguageExtenderBase::IsPropReadable(" + Number(number) + ") -> " + Answer(readable);
  });
  // Not readable is kFalse, which is not negative, so the caller can tell it from a getter that
  // failed.
  if (!readable) return kFalse;
  native::tVariant variant = EmptyVariant();
  const bool ok = object_->GetPropVal(number, &variant);
  Trace([&] {
    return "ILanguageExtenderBase::GetPropVal(" + Number(number) + ") -> " + Answer(ok) + ", " +
           KindName(variant);
  });
  // Taken before ok is looked at, so that whatever the module left in the variant is handled after
  // a failure too; the value reaches the caller only on success.
  auto taken = TakeVariant(variant, module_.memory(), "GetPropVal");
  module_.Check();
  if (!ok) return FailureCode();
  *value = std::move(*taken);
  return kOk;
}

// Writability is asked first, and a refusal returns kFalse without building an argument or calling
// the setter.
HRESULT NativeObject::SetPropVal(std::int32_t number, const HostValue& value) {
  ClearNativeError();
  const bool writable = object_->IsPropWritable(number);
  Trace([&] {
    return "ILanguageExtenderBase::IsPropWritable(" + Number(number) + ") -> " + Answer(writable);
  });
  if (!writable) return kFalse;
  bool ok = false;
  {
    // The span makes a one-element array of the single value without copying it. The inner scope
    // ends the argument's life before Check, so a fault recorded up to then is thrown by this
    // call.
    VariantArray argument(std::span<const HostValue>(&value, 1), module_.memory());
    ok = object_->SetPropVal(number, argument.data());
    Trace([&] {
      return "ILanguageExtenderBase::SetPropVal(" + Number(number) + ", " +
             KindNames(argument.data(), 1) + ") -> " + Answer(ok);
    });
  }
  module_.Check();
  return ok ? kOk : FailureCode();
}

HRESULT NativeObject::IsPropReadable(std::int32_t number, std::int32_t* readable) {
  const bool answer = object_->IsPropReadable(number);
  Trace([&] {
    return "ILanguageExtenderBase::IsPropReadable(" + Number(number) + ") -> " + Answer(answer);
  });
  *readable = answer ? 1 : 0;
  return kOk;
}

HRESULT NativeObject::IsPropWritable(std::int32_t number, std::int32_t* writable) {
  const bool answer = object_->IsPropWritable(number);
  Trace([&] {
    return "ILanguageExtenderBase::IsPropWritable(" + Number(number) + ") -> " + Answer(answer);
  });
  *writable = answer ? 1 : 0;
  return kOk;
}

HRESULT NativeObject::GetNMethods(std::int32_t* count) {
  const long n = object_->GetNMethods();
  Trace([&] { return "ILanguageExtenderBase::GetNMethods() -> " + Number(n); });
  *count = Narrow(n);
  return kOk;
}

HRESULT NativeObject::FindMethod(const std::u16string& name, std::int32_t* number) {
  const long n = object_->FindMethod(name.c_str());
  Trace([&] { return "ILanguageExtenderBase::FindMethod(" + Quote(name) + ") -> " + Number(n); });
  *number = Narrow(n);
  return kOk;
}

HRESULT NativeObject::GetMethodName(std::int32_t number, std::int32_t alias, std::u16string* name) {
  const native::WCHAR_T* given = object_->GetMethodName(number, alias);
  const HRESULT hr = TakeName(given, "GetMethodName", name);
  Trace([&] {
    return "ILanguageExtenderBase::GetMethodName(" + Number(number) + ", " + Number(alias) +
           ") -> " + (hr == kOk ? Quote(*name) : "null");
  });
  return hr;
}

HRESULT NativeObject::GetNParams(std::int32_t method, std::int32_t* count) {
  const long n = object_->GetNParams(method);
  Trace(
      [&] { return "ILanguageExtenderBase::GetNParams(" + Number(method) + ") -> " + Number(n); });
  *count = Narrow(n);
  return kOk;
}

// A false answer means the parameter has no default and becomes kFalse, not an error, so
// AddError's slot is neither cleared nor read. The variant is taken back in both cases.
HRESULT NativeObject::GetParamDefValue(std::int32_t method, std::int32_t param, HostValue* value) {
  native::tVariant variant = EmptyVariant();
  const bool has = object_->GetParamDefValue(method, param, &variant);
  Trace([&] {
    return "ILanguageExtenderBase::GetParamDefValue(" + Number(method) + ", " + Number(param) +
           ") -> " + Answer(has) + ", " + KindName(variant);
  });
  auto taken = TakeVariant(variant, module_.memory(), "GetParamDefValue");
  module_.Check();
  if (!has) return kFalse;
  *value = std::move(*taken);
  return kOk;
}

HRESULT NativeObject::HasRetVal(std::int32_t method, std::int32_t* hasRetVal) {
  const bool has = object_->HasRetVal(method);
  Trace(
      [&] { return "ILanguageExtenderBase::HasRetVal(" + Number(method) + ") -> " + Answer(has); });
  *hasRetVal = has ? 1 : 0;
  return kOk;
}

HRESULT NativeObject::CallAsProc(std::int32_t method, ParamArray params) {
  bool ok = false;
  {
    VariantArray arguments(params, module_.memory());
    // Captured before the call because the module may change the variants in place; the trace line
    // then shows the kinds as passed and as returned.
    const std::string before =
        module_.tracer().enabled() ? KindNames(arguments.data(), arguments.size()) : "";
    ClearNativeError();
    ok = object_->CallAsProc(method, arguments.data(), arguments.size());
    Trace([&] {
      return "ILanguageExtenderBase::CallAsProc(" + Number(method) + ", " + before + ") -> " +
             Answer(ok) + ", " + KindNames(arguments.data(), arguments.size());
    });
    // Runs whatever the module answered, so output parameters reach the caller's array after a
    // failed call as well.
    arguments.ReadBack(params, "CallAsProc output");
  }
  module_.Check();
  // No result to carry the code: the failure's code is the call's own.
  return ok ? kOk : FailureCode();
}

// The module's error does not come back as a failing HRESULT here. The caller has to test for
// kFalse, and then finds the error code in *result instead of the method's value.
HRESULT NativeObject::CallAsFunc(std::int32_t method, HostValue* result, ParamArray params) {
  bool ok = false;
  native::tVariant returned = EmptyVariant();
  // Declared outside the block because it is filled while the arguments live and used only after
  // they are gone and Check has passed.
  std::optional<HostValue> value;
  {
    VariantArray arguments(params, module_.memory());
    const std::string before =
        module_.tracer().enabled() ? KindNames(arguments.data(), arguments.size()) : "";
    ClearNativeError();
    ok = object_->CallAsFunc(method, &returned, arguments.data(), arguments.size());
    Trace([&] {
      return "ILanguageExtenderBase::CallAsFunc(" + Number(method) + ", " + before + ") -> " +
             Answer(ok) + ", " + KindName(returned) + ", " +
             KindNames(arguments.data(), arguments.size());
    });
    arguments.ReadBack(params, "CallAsFunc output");
    // While the arguments live, so that one of the host's strings handed
    // back is known for what it is.
    value = TakeVariant(returned, module_.memory(), "CallAsFunc result");
  }
  // Comes before *value is read, and before a failure is turned into a result, so a contract fault
  // wins over both outcomes.
  module_.Check();
  if (ok) {
    *result = std::move(*value);
    return kOk;
  }
  // As on the default path: a failed method's result is its error code.
  *result = HostValue(FailureCode());
  return kFalse;
}

// Only a negative code counts as a failure. AddError with 0x80070057 returns that code, while a
// scode of 1001, or no AddError at all, returns kFail. The error stays in its slot, so
// TakeErrorInfo can still fetch the texts.
HRESULT NativeObject::FailureCode() const {
  const std::optional<HRESULT> code = NativeErrorCode();
  return code && *code < 0 ? *code : kFail;
}

}  // namespace pcsc1c::script
