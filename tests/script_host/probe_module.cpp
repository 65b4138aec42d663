// A stand-in module for host tests: one component, "AddIn.Probe", whose
// methods and properties do the unusual things the real components rarely
// do on demand (write an output and then fail, raise events, refuse a
// property, declare no return value), so every path of the host can be
// checked. Built from the interface headers alone.
#include <atomic>
#include <optional>
#include <string>

#include "bindings/script/entry.h"

// Serves one scriptable component through exported C entry points and keeps its failures in a
// per-thread error record. PCSC1C_CreateObject builds a Probe, Init obtains the host's event sink,
// and the Find methods turn names into the numbers that the property and call methods switch on. A
// failing path may leave a record, which PCSC1C_GetErrorInfo hands out once on the same thread.
// Done has to follow a successful Init, because it raises a last event through the sink before
// giving it up. A count of living objects decides whether the module may be unloaded.
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace pcsc1c;

// One record per thread, so the host must ask for it on the thread where the call failed. A later
// SetError replaces a record that was not collected.
thread_local std::optional<HostErrorRecord> gError;
std::atomic<int> gLiveObjects{0};

void SetError(std::u16string description, std::u16string source) {
  gError = HostErrorRecord{std::move(description), std::move(source), kIID_ILanguageExtender};
}

// Turns a value into text for events and for Defaults. Integers become decimal digits, widened
// character by character, which works because digits and the minus sign are ASCII. A double yields
// only the word "double", not its number.
std::u16string Show(const HostValue& v) {
  switch (v.kind()) {
    case HostValue::Kind::Empty: return u"empty";
    case HostValue::Kind::Int: {
      const std::string digits = std::to_string(v.AsInt());
      return std::u16string(digits.begin(), digits.end());
    }
    case HostValue::Kind::Text: return v.AsText();
    case HostValue::Kind::Double: return u"double";
  }
  return {};
}

// Method numbers, the index into kMethods.
enum : std::int32_t { kEcho, kWriteThenFail, kRaise, kDefaults, kProc, kMethodCount };
// Order must match the enum above and kParams below: Find returns a position here, and that number
// selects the parameter count and the switch case. Raise is at 2, so kParams[2] gives its 3
// parameters.
constexpr const char16_t* kMethods[] = {u"Echo", u"WriteThenFail", u"Raise", u"Defaults", u"Proc"};
constexpr std::int32_t kParams[] = {1, 1, 3, 3, 1};

enum : std::int32_t { kValue, kBroken, kReadOnly, kPropCount };
constexpr const char16_t* kProps[] = {u"Value", u"Broken", u"ReadOnly"};

// Exact, case-sensitive lookup: "Value" gives 0, while "value" gives -1. The array length comes
// from the template argument, so a new name needs no change here.
template <std::size_t N>
std::int32_t Find(const char16_t* const (&names)[N], const std::u16string& name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (name == names[i]) return static_cast<std::int32_t>(i);
  }
  return -1;
}

class Probe final : public IInitDone, public ILanguageExtender {
 public:
  Probe() { ++gLiveObjects; }
  ~Probe() { --gLiveObjects; }

  // The two interfaces are separate base subobjects, so each pointer has to be cast to its own
  // base before it goes through void*. IUnknown is answered with the IInitDone one, which gives
  // the object a single identity.
  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (iid == kIID_IUnknown || iid == kIID_IInitDone) {
      *out = static_cast<IInitDone*>(this);
    } else if (iid == kIID_ILanguageExtender) {
      *out = static_cast<ILanguageExtender*>(this);
    } else {
      *out = nullptr;
      return kNoInterface;
    }
    // The caller receives its own reference and must release it.
    AddRef();
    return kOk;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    // The count is kept in a local because refs_ no longer exists once the object has deleted
    // itself.
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT Init(IUnknownLike* connection) override {
    void* out = nullptr;
    // The reference obtained here is held in events_ until Done releases it. Without an event sink
    // the component refuses to start.
    if (connection->QueryInterface(kIID_IAsyncEvent, &out) != kOk) return kFail;
    events_ = static_cast<IAsyncEvent*>(out);
    return kOk;
  }
  HRESULT Done() override {
    // Tells the test that Done came, and came while the host still listened.
    events_->ExternalEvent(u"Probe", u"Done", u"");
    events_->Release();
    events_ = nullptr;
    return kOk;
  }
  HRESULT GetInfo(ParamArray info) override {
    info[0] = HostValue(std::int32_t{2000});
    return kOk;
  }

  HRESULT RegisterExtensionAs(std::u16string* name) override {
    *name = u"Probe";
    return kOk;
  }
  HRESULT GetNProps(std::int32_t* count) override {
    *count = kPropCount;
    return kOk;
  }
  // An unknown name still returns kOk; the caller has to look at the number, which is then -1.
  HRESULT FindProp(const std::u16string& name, std::int32_t* number) override {
    *number = Find(kProps, name);
    return kOk;
  }
  HRESULT GetPropName(std::int32_t, std::int32_t, std::u16string*) override { return kNotImpl; }
  HRESULT GetPropVal(std::int32_t number, HostValue* value) override {
    switch (number) {
      case kValue: *value = value_; return kOk;
      case kReadOnly: *value = HostValue(std::int32_t{7}); return kOk;
      // Fails with a record whose text ends in a newline; the expected script output shows the
      // message without it.
      case kBroken: SetError(u"Cannot read\n", u"Probe"); return kFail;
      default: return kFalse;
    }
  }
  HRESULT SetPropVal(std::int32_t number, const HostValue& value) override {
    switch (number) {
      case kValue: value_ = value; return kOk;
      case kBroken: return kInvalidArg;  // and no error record
      default: return kFalse;
    }
  }
  HRESULT IsPropReadable(std::int32_t, std::int32_t* readable) override {
    *readable = 1;
    return kOk;
  }
  HRESULT IsPropWritable(std::int32_t number, std::int32_t* writable) override {
    *writable = number == kValue ? 1 : 0;
    return kOk;
  }
  HRESULT GetNMethods(std::int32_t* count) override {
    *count = kMethodCount;
    return kOk;
  }
  HRESULT FindMethod(const std::u16string& name, std::int32_t* number) override {
    *number = Find(kMethods, name);
    return kOk;
  }
  HRESULT GetMethodName(std::int32_t, std::int32_t, std::u16string*) override { return kNotImpl; }
  // The range check protects kParams from a number such as the -1 that FindMethod stores for an
  // unknown name.
  HRESULT GetNParams(std::int32_t method, std::int32_t* count) override {
    if (method < 0 || method >= kMethodCount) return kFalse;
    *count = kParams[method];
    return kOk;
  }
  // kOk means a default was stored, kFalse that the argument is mandatory. Defaults(1, , "x")
  // takes 10 for the gap and so returns "1|10|x".
  HRESULT GetParamDefValue(std::int32_t method, std::int32_t param, HostValue* value) override {
    // Defaults(required, 10, "d"); Echo() echoes "default"; the rest need
    // every argument.
    if (method == kDefaults && param == 1) {
      *value = HostValue(std::int32_t{10});
      return kOk;
    }
    if (method == kDefaults && param == 2) {
      *value = HostValue(u"d");
      return kOk;
    }
    if (method == kEcho) {
      *value = HostValue(u"default");
      return kOk;
    }
    return kFalse;
  }
  HRESULT HasRetVal(std::int32_t method, std::int32_t* has) override {
    *has = method == kProc ? 0 : 1;
    return kOk;
  }
  // Proc overwrites its only argument, so its effect reaches the script through the variable
  // passed in and not through a result.
  HRESULT CallAsProc(std::int32_t method, ParamArray params) override {
    if (method != kProc) return kNotImpl;
    params[0] = HostValue(u"from proc");
    return kOk;
  }
  HRESULT CallAsFunc(std::int32_t method, HostValue* result, ParamArray params) override {
    switch (method) {
      case kEcho: *result = params[0]; return kOk;
      case kWriteThenFail:
        // The output, the error record and the result are all set before kFalse is returned, so a
        // test can see which of them survive a failed call. As a signed 32-bit number, 0x8010002E
        // is -2146435026.
        params[0] = HostValue(u"written");
        SetError(u"Probe failed\r\n", u"Probe");
        *result = HostValue(static_cast<std::int32_t>(0x8010002Eu));
        return kFalse;
      case kRaise:
        events_->ExternalEvent(Show(params[0]), Show(params[1]), Show(params[2]));
        *result = HostValue(std::int32_t{1});
        return kOk;
      case kDefaults:
        *result = HostValue(Show(params[0]) + u"|" + Show(params[1]) + u"|" + Show(params[2]));
        return kOk;
      default:
        // Proc has only the procedure form.
        return kNotImpl;
    }
  }

 private:
  std::atomic<std::uint32_t> refs_{1};
  IAsyncEvent* events_ = nullptr;
  HostValue value_;
};

}  // namespace

PROBE_EXPORT HRESULT DllGetClassObject(const Guid*, const Guid*, void** out) {
  *out = nullptr;
  return kClassNotAvailable;
}

PROBE_EXPORT HRESULT DllCanUnloadNow() { return gLiveObjects.load() == 0 ? kOk : kFalse; }

PROBE_EXPORT HRESULT PCSC1C_CreateObject(const char16_t* progId, const Guid* iid, void** out) {
  if (std::u16string(progId) != u"AddIn.Probe") {
    *out = nullptr;
    SetError(u"Class not registered", u"ProbeModule");
    return ToHResult(0x80040154);
  }
  // A new probe starts with one reference, QueryInterface adds the caller's, and Release drops the
  // first. If the interface is unknown, that Release takes the count from 1 to 0 and deletes the
  // probe.
  auto* probe = new Probe();
  const HRESULT hr = probe->QueryInterface(*iid, out);
  probe->Release();
  return hr;
}

// Returns kFalse when nothing is recorded. The reset is needed because moving out of the value
// leaves the optional engaged, and an emptied record would be reported next time.
PROBE_EXPORT HRESULT PCSC1C_GetErrorInfo(HostErrorRecord* out) {
  if (!gError) return kFalse;
  *out = std::move(*gError);
  gError.reset();
  return kOk;
}
