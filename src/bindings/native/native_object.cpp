#include "bindings/native/native_object.h"

#include <array>
#include <new>
#include <optional>
#include <vector>

#include "addin/binding_call.h"
#include "addin/host_error.h"
#include "bindings/native/native_events.h"
#include "bindings/native/native_locale.h"
#include "bindings/native/native_values.h"
#include "common/thread_locale.h"

namespace pcsc1c::native {

// Every call into the frame runs in the object's locale (the one the
// platform set, else the thread's own), with what it publishes kept for
// AddError rather than left in the thread's error information.
class CNativeComponent::CallScope {
 public:
  explicit CallScope(const std::string& locale) {
    if (!locale.empty()) locale_.emplace(locale);
  }

  ScopedErrorCapture& errors() { return errors_; }

 private:
  std::optional<ScopedThreadLocale> locale_;
  ScopedErrorCapture errors_;
};

CNativeComponent::CNativeComponent(std::u16string name, const Guid& iid, IUnknownLike* core)
    : name_(std::move(name)), iid_(iid), core_(core) {
  void* init = nullptr;
  void* extender = nullptr;
  core_->QueryInterface(kIID_IInitDone, &init);
  core_->QueryInterface(kIID_ILanguageExtender, &extender);
  init_ = static_cast<pcsc1c::IInitDone*>(init);
  extender_ = static_cast<pcsc1c::ILanguageExtender*>(extender);
}

CNativeComponent::~CNativeComponent() {
  if (init_ != nullptr) init_->Release();
  if (extender_ != nullptr) extender_->Release();
  // The component stops its workers as it goes; only then may the events
  // they raise lose their way to the platform.
  core_->Release();
  if (events_) events_->Close();
}

bool CNativeComponent::Fail(CallScope& scope, HRESULT code) {
  if (connection_ == nullptr) return false;
  try {
    const std::optional<HostErrorRecord> record = scope.errors().Take();
    const std::u16string source = record ? record->source : name_;
    const std::u16string description =
        record ? record->description
               : std::u16string(code == kOutOfMemory ? u"Bad alloc : out of memory" : u"");
    // A non-zero code is what makes the platform raise an exception the
    // script can catch.
    connection_->AddError(ADDIN_E_VERY_IMPORTANT, source.c_str(), description.c_str(),
                          static_cast<long>(code != 0 ? code : kFail));
  } catch (const std::bad_alloc&) {
    // Nothing left to report with; the call still answers false.
  }
  return false;
}

bool CNativeComponent::Init(void* disp) {
  if (init_ == nullptr) return false;
  connection_ = static_cast<IAddInDefBase*>(disp);
  CallScope scope(locale_);
  try {
    if (connection_ != nullptr && !events_) events_ = std::make_unique<NativeEvents>(connection_);
  } catch (const std::bad_alloc&) {
    return Fail(scope, kOutOfMemory);
  }
  const HRESULT hr = init_->Init(events_.get());
  return hr >= 0 ? true : Fail(scope, hr);
}

bool CNativeComponent::setMemManager(void* mem) {
  memory_ = static_cast<IMemoryManager*>(mem);
  return memory_ != nullptr;
}

long CNativeComponent::GetInfo() {
  std::array<HostValue, 1> info{};
  if (init_ == nullptr || init_->GetInfo(info) != kOk || info[0].kind() != HostValue::Kind::Int) {
    return 0;
  }
  return info[0].AsInt();
}

void CNativeComponent::Done() {
  if (init_ != nullptr) {
    CallScope scope(locale_);
    init_->Done();
  }
  if (events_) events_->Close();
}

const WCHAR_T* CNativeComponent::Name(HRESULT hr, const std::u16string& text) {
  if (hr != kOk) return nullptr;
  return CopyToPlatform(memory_, text);
}

bool CNativeComponent::RegisterExtensionAs(WCHAR_T** wsExtensionName) {
  if (wsExtensionName == nullptr || extender_ == nullptr) return false;
  try {
    std::u16string name;
    if (extender_->RegisterExtensionAs(&name) != kOk) return false;
    *wsExtensionName = CopyToPlatform(memory_, name);
    return *wsExtensionName != nullptr;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

long CNativeComponent::GetNProps() {
  std::int32_t count = 0;
  return extender_ != nullptr && extender_->GetNProps(&count) == kOk ? count : 0;
}

long CNativeComponent::FindProp(const WCHAR_T* wsPropName) {
  std::int32_t number = -1;
  if (extender_ == nullptr || wsPropName == nullptr) return -1;
  try {
    extender_->FindProp(std::u16string(TextOf(wsPropName)), &number);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return number;
}

const WCHAR_T* CNativeComponent::GetPropName(long lPropNum, long lPropAlias) {
  if (extender_ == nullptr) return nullptr;
  try {
    std::u16string name;
    const HRESULT hr = extender_->GetPropName(static_cast<std::int32_t>(lPropNum),
                                              static_cast<std::int32_t>(lPropAlias), &name);
    return Name(hr, name);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool CNativeComponent::GetPropVal(const long lPropNum, tVariant* pvarPropVal) {
  if (extender_ == nullptr || pvarPropVal == nullptr) return false;
  CallScope scope(locale_);
  try {
    HostValue value;
    const HRESULT hr = extender_->GetPropVal(static_cast<std::int32_t>(lPropNum), &value);
    if (hr < 0) return Fail(scope, hr);
    if (hr != kOk) return false;
    return ToVariant(value, memory_, pvarPropVal) ? true : Fail(scope, kOutOfMemory);
  } catch (const std::bad_alloc&) {
    return Fail(scope, kOutOfMemory);
  }
}

bool CNativeComponent::SetPropVal(const long lPropNum, tVariant* varPropVal) {
  if (extender_ == nullptr || varPropVal == nullptr) return false;
  CallScope scope(locale_);
  try {
    HostValue value;
    if (!FromVariant(*varPropVal, &value)) {
      return Fail(scope, RefuseHostValue(iid_, name_));
    }
    const HRESULT hr = extender_->SetPropVal(static_cast<std::int32_t>(lPropNum), value);
    if (hr < 0) return Fail(scope, hr);
    return hr == kOk;
  } catch (const std::bad_alloc&) {
    return Fail(scope, kOutOfMemory);
  }
}

bool CNativeComponent::IsPropReadable(const long lPropNum) {
  std::int32_t readable = 0;
  return extender_ != nullptr &&
         extender_->IsPropReadable(static_cast<std::int32_t>(lPropNum), &readable) == kOk &&
         readable != 0;
}

bool CNativeComponent::IsPropWritable(const long lPropNum) {
  std::int32_t writable = 0;
  return extender_ != nullptr &&
         extender_->IsPropWritable(static_cast<std::int32_t>(lPropNum), &writable) == kOk &&
         writable != 0;
}

long CNativeComponent::GetNMethods() {
  std::int32_t count = 0;
  return extender_ != nullptr && extender_->GetNMethods(&count) == kOk ? count : 0;
}

long CNativeComponent::FindMethod(const WCHAR_T* wsMethodName) {
  std::int32_t number = -1;
  if (extender_ == nullptr || wsMethodName == nullptr) return -1;
  try {
    extender_->FindMethod(std::u16string(TextOf(wsMethodName)), &number);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return number;
}

const WCHAR_T* CNativeComponent::GetMethodName(const long lMethodNum, const long lMethodAlias) {
  if (extender_ == nullptr) return nullptr;
  try {
    std::u16string name;
    const HRESULT hr = extender_->GetMethodName(static_cast<std::int32_t>(lMethodNum),
                                                static_cast<std::int32_t>(lMethodAlias), &name);
    return Name(hr, name);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

long CNativeComponent::GetNParams(const long lMethodNum) {
  std::int32_t count = 0;
  if (extender_ == nullptr ||
      extender_->GetNParams(static_cast<std::int32_t>(lMethodNum), &count) != kOk) {
    return 0;
  }
  return count;
}

// No parameter has a default of its own; as over COM, every one of a known
// method may be left out and then arrives empty.
bool CNativeComponent::GetParamDefValue(const long lMethodNum, const long lParamNum,
                                        tVariant* pvarParamDefValue) {
  if (pvarParamDefValue == nullptr) return false;
  if (lParamNum < 0 || lParamNum >= GetNParams(lMethodNum)) return false;
  return ToVariant(HostValue(), memory_, pvarParamDefValue);
}

bool CNativeComponent::HasRetVal(const long lMethodNum) {
  std::int32_t has = 0;
  return extender_ != nullptr &&
         extender_->HasRetVal(static_cast<std::int32_t>(lMethodNum), &has) == kOk && has != 0;
}

bool CNativeComponent::CallAsProc(const long lMethodNum, tVariant* paParams,
                                  const long lSizeArray) {
  return Call(lMethodNum, nullptr, paParams, lSizeArray);
}

bool CNativeComponent::CallAsFunc(const long lMethodNum, tVariant* pvarRetValue, tVariant* paParams,
                                  const long lSizeArray) {
  if (pvarRetValue == nullptr) return false;
  return Call(lMethodNum, pvarRetValue, paParams, lSizeArray);
}

bool CNativeComponent::Call(long method, tVariant* result, tVariant* params, long count) {
  if (extender_ == nullptr || count < 0 || (count > 0 && params == nullptr)) return false;
  CallScope scope(locale_);
  try {
    const auto size = static_cast<std::size_t>(count);
    std::vector<HostValue> decoded(size);
    bool refused = false;
    for (std::size_t i = 0; i < size; ++i)
      refused = !FromVariant(params[i], &decoded[i]) || refused;

    const CallOutcome outcome =
        CallThroughFrame(*extender_, iid_, name_, static_cast<std::int32_t>(method),
                         std::move(decoded), refused, result != nullptr);
    // Outputs written before a failure stay written, as over COM. What an
    // element held before is the platform's, never freed here.
    for (std::size_t i = 0; i < size && i < outcome.params.size(); ++i) {
      if (outcome.Replaced(i) && !ToVariant(outcome.params[i], memory_, &params[i])) {
        return Fail(scope, kOutOfMemory);
      }
    }
    if (outcome.hr == kOk) {
      if (result == nullptr || !outcome.result) return true;
      return ToVariant(*outcome.result, memory_, result) ? true : Fail(scope, kOutOfMemory);
    }
    // An unknown method: no error of its own to report.
    if (outcome.hr == kFalse && !outcome.result) return false;
    HRESULT code = outcome.hr;
    if (outcome.hr == kFalse) {
      code = outcome.result->kind() == HostValue::Kind::Int ? outcome.result->AsInt() : kFail;
    }
    return Fail(scope, code);
  } catch (const std::bad_alloc&) {
    return Fail(scope, kOutOfMemory);
  }
}

void CNativeComponent::SetLocale(const WCHAR_T* loc) {
  try {
    locale_ = LocaleOfPlatformName(TextOf(loc));
  } catch (const std::bad_alloc&) {
    locale_.clear();
  }
}

void CNativeComponent::SetUserInterfaceLanguageCode(const WCHAR_T* lang) {
  try {
    userLanguage_ = TextOf(lang);
  } catch (const std::bad_alloc&) {
    userLanguage_.clear();
  }
}

}  // namespace pcsc1c::native
