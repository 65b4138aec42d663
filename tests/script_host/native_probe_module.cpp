// A stand-in Native API module for host tests: the probe component of
// probe_module.cpp once more, behind the five exports the 1C platform looks
// up, so the same script runs the same way through --native; and methods
// that break the API's memory rules on demand, so the host can be seen to
// catch each breach. Built from the Native API declarations alone.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "bindings/native/native_api.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace pcsc1c::native;

// Method numbers, the index into kMethods.
enum : long {
  kEcho,
  kWriteThenFail,
  kRaise,
  kDefaults,
  kProc,
  kCalls,
  kLocale,
  kScratch,
  kForeignResult,
  kHostResult,
  kFreeTwice,
  kFreeArgument,
  kLeak,
  kRaiseFromThread,
  kMethodCount
};
constexpr const char16_t* kMethods[] = {
    u"Echo",      u"WriteThenFail", u"Raise",   u"Defaults",       u"Proc",
    u"Calls",     u"Locale",        u"Scratch", u"ForeignResult",  u"HostResult",
    u"FreeTwice", u"FreeArgument",  u"Leak",    u"RaiseFromThread"};
constexpr long kParams[] = {1, 1, 3, 3, 1, 0, 0, 0, 0, 1, 0, 1, 0, 3};

enum : long { kValue, kBroken, kReadOnly, kPropCount };
constexpr const char16_t* kProps[] = {u"Value", u"Broken", u"ReadOnly"};

// Not from the memory manager: what a careless module hands out.
char16_t gStatic[] = u"static";

template <std::size_t N>
long Find(const char16_t* const (&names)[N], const WCHAR_T* name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (std::u16string(name) == names[i]) return static_cast<long>(i);
  }
  return -1;
}

std::u16string Show(const tVariant& v) {
  switch (v.vt) {
    case VTYPE_EMPTY: return u"empty";
    case VTYPE_I4: {
      const std::string digits = std::to_string(v.u.lVal);
      return std::u16string(digits.begin(), digits.end());
    }
    case VTYPE_PWSTR: return std::u16string(v.u.wstr.pwstrVal, v.u.wstr.wstrLen);
    case VTYPE_R8: return u"double";
    default: return u"?";
  }
}

class Probe final : public IComponentBase {
 public:
  explicit Probe(bool foreignName) : foreignName_(foreignName) {}
  ~Probe() override { Free(value_); }

  bool Init(void* disp) override {
    connection_ = static_cast<IAddInDefBase*>(disp);
    return true;
  }
  bool setMemManager(void* mem) override {
    memory_ = static_cast<IMemoryManager*>(mem);
    return true;
  }
  long GetInfo() override { return 2000; }
  void Done() override {
    // Tells the test that Done came, and came while the host still listened.
    connection_->ExternalEvent(Chars(u"Probe"), Chars(u"Done"), Chars(u""));
    connection_ = nullptr;
  }

  bool RegisterExtensionAs(WCHAR_T** name) override {
    *name = foreignName_ ? gStatic : Copy(u"Probe");
    return true;
  }
  long GetNProps() override { return kPropCount; }
  long FindProp(const WCHAR_T* name) override { return Find(kProps, name); }
  const WCHAR_T* GetPropName(long number, long) override {
    return number >= 0 && number < kPropCount ? Copy(kProps[number]) : nullptr;
  }
  bool GetPropVal(const long number, tVariant* value) override {
    switch (number) {
      case kValue: *value = Duplicate(value_); return true;
      case kReadOnly: SetInt(value, 7); return true;
      case kBroken: return Fail(u"Cannot read\n", 0x80004005u);
      default: return false;
    }
  }
  bool SetPropVal(const long number, tVariant* value) override {
    if (number != kValue) return false;
    Free(value_);
    value_ = Duplicate(*value);
    return true;
  }
  bool IsPropReadable(const long) override { return true; }
  bool IsPropWritable(const long number) override { return number == kValue || number == kBroken; }
  long GetNMethods() override { return kMethodCount; }
  long FindMethod(const WCHAR_T* name) override { return Find(kMethods, name); }
  const WCHAR_T* GetMethodName(const long number, const long) override {
    return number >= 0 && number < kMethodCount ? Copy(kMethods[number]) : nullptr;
  }
  long GetNParams(const long method) override {
    return method >= 0 && method < kMethodCount ? kParams[method] : 0;
  }
  bool GetParamDefValue(const long method, const long param, tVariant* value) override {
    // Defaults(required, 10, "d"); Echo() echoes "default"; the rest need
    // every argument.
    if (method == kDefaults && param == 1) {
      SetInt(value, 10);
    } else if (method == kDefaults && param == 2) {
      SetText(value, u"d");
    } else if (method == kEcho) {
      SetText(value, u"default");
    } else {
      return false;
    }
    return true;
  }
  bool HasRetVal(const long method) override { return method != kProc; }
  bool CallAsProc(const long method, tVariant* params, const long count) override {
    calls_ += u'P';
    if (method == kProc) {
      // The element is replaced; the string it held is the host's.
      SetText(&params[0], u"from proc");
      return true;
    }
    // Every function works as a statement too: its result is dropped.
    tVariant dropped;
    std::memset(&dropped, 0, sizeof dropped);
    const bool ok = Run(method, &dropped, params, count);
    Free(dropped);
    return ok;
  }
  bool CallAsFunc(const long method, tVariant* result, tVariant* params,
                  const long count) override {
    calls_ += u'F';
    return Run(method, result, params, count);
  }
  void SetLocale(const WCHAR_T* locale) override { locale_ = locale; }
  void SetUserInterfaceLanguageCode(const WCHAR_T* language) override { language_ = language; }

 private:
  bool Run(long method, tVariant* result, tVariant* params, long) {
    switch (method) {
      case kEcho: *result = Duplicate(params[0]); return true;
      case kWriteThenFail:
        // The platform's element is replaced: the old string is the host's.
        SetText(&params[0], u"written");
        return Fail(u"Probe failed\r\n", 0x8010002Eu);
      case kRaise: {
        std::u16string a = Show(params[0]), b = Show(params[1]), c = Show(params[2]);
        connection_->ExternalEvent(a.data(), b.data(), c.data());
        SetInt(result, 1);
        return true;
      }
      case kDefaults:
        SetText(result, Show(params[0]) + u"|" + Show(params[1]) + u"|" + Show(params[2]));
        return true;
      case kCalls: SetText(result, calls_); return true;
      case kLocale: SetText(result, locale_ + u"|" + language_); return true;
      case kScratch: {
        // A block of its own, freed before returning: allowed.
        void* block = nullptr;
        memory_->AllocMemory(&block, 16);
        memory_->FreeMemory(&block);
        SetInt(result, 1);
        return true;
      }
      case kForeignResult:
        result->vt = VTYPE_PWSTR;
        result->u.wstr.pwstrVal = gStatic;
        result->u.wstr.wstrLen = 6;
        return true;
      case kHostResult:
        // Hands the host's own argument back as the result.
        *result = params[0];
        return true;
      case kFreeTwice: {
        void* block = nullptr;
        memory_->AllocMemory(&block, 8);
        void* again = block;
        memory_->FreeMemory(&block);
        memory_->FreeMemory(&again);
        SetInt(result, 1);
        return true;
      }
      case kFreeArgument: {
        void* text = params[0].u.wstr.pwstrVal;
        memory_->FreeMemory(&text);
        SetInt(result, 1);
        return true;
      }
      case kLeak: {
        void* block = nullptr;
        memory_->AllocMemory(&block, 32);
        SetInt(result, 1);
        return true;
      }
      case kRaiseFromThread: {
        // From a thread of the module's, as monitoring raises its events.
        std::u16string a = Show(params[0]), b = Show(params[1]), c = Show(params[2]);
        std::thread([&] { connection_->ExternalEvent(a.data(), b.data(), c.data()); }).join();
        SetInt(result, 1);
        return true;
      }
      default: return false;
    }
  }

  bool Fail(const char16_t* description, unsigned code) {
    connection_->AddError(ADDIN_E_VERY_IMPORTANT, u"Probe", description,
                          static_cast<long>(static_cast<int>(code)));
    return false;
  }

  WCHAR_T* Copy(const std::u16string& text) {
    void* block = nullptr;
    memory_->AllocMemory(&block, static_cast<unsigned long>((text.size() + 1) * 2));
    std::memcpy(block, text.c_str(), (text.size() + 1) * 2);
    return static_cast<WCHAR_T*>(block);
  }
  // Strings the connection copies: a buffer of the caller's is enough.
  static WCHAR_T* Chars(const char16_t* text) { return const_cast<WCHAR_T*>(text); }

  void SetInt(tVariant* v, int n) {
    v->vt = VTYPE_I4;
    v->u.lVal = n;
  }
  void SetText(tVariant* v, const std::u16string& text) {
    v->vt = VTYPE_PWSTR;
    v->u.wstr.pwstrVal = Copy(text);
    v->u.wstr.wstrLen = static_cast<std::uint32_t>(text.size());
  }
  tVariant Duplicate(const tVariant& v) {
    tVariant copy = v;
    if (v.vt == VTYPE_PWSTR) SetText(&copy, std::u16string(v.u.wstr.pwstrVal, v.u.wstr.wstrLen));
    return copy;
  }
  // A value of its own, string and all.
  void Free(tVariant& v) {
    if (v.vt == VTYPE_PWSTR) {
      void* block = v.u.wstr.pwstrVal;
      memory_->FreeMemory(&block);
    }
    std::memset(&v, 0, sizeof v);
  }

  const bool foreignName_;
  IAddInDefBase* connection_ = nullptr;
  IMemoryManager* memory_ = nullptr;
  tVariant value_{};
  std::u16string calls_;
  std::u16string locale_;
  std::u16string language_;
};

}  // namespace

PROBE_EXPORT const WCHAR_T* GetClassNames() { return u"Probe|BadName"; }

PROBE_EXPORT long GetClassObject(const WCHAR_T* name, IComponentBase** object) {
  if (*object != nullptr) return 0;
  const std::u16string wanted(name);
  if (wanted != u"Probe" && wanted != u"BadName") return 0;
  *object = new Probe(wanted == u"BadName");
  return reinterpret_cast<long>(*object);
}

PROBE_EXPORT long DestroyObject(IComponentBase** object) {
  if (object == nullptr || *object == nullptr) return -1;
  delete static_cast<Probe*>(*object);
  *object = nullptr;
  return 0;
}

PROBE_EXPORT AppCapabilities SetPlatformCapabilities(const AppCapabilities) {
  return eAppCapabilitiesLast;
}

PROBE_EXPORT AttachType GetAttachType() { return eCanAttachAny; }
