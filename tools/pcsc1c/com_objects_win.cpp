/*
 * Carries calls across the COM boundary in both directions. Component takes the host's neutral
 * calls, turns texts, values and argument arrays into BSTR, VARIANT and SAFEARRAY through small
 * owning wrappers, calls the component's COM interface and copies the outputs back. Its Init
 * builds a Connection, which takes the component's COM calls and forwards the event ones to the
 * host. Both classes fetch their second interface on the first QueryInterface for it, so the event
 * and language methods rely on that query having succeeded. Both start with one reference and
 * delete themselves when the count reaches zero.
 */
#include "com_objects_win.h"

#include <windows.h>
// After windows.h, which it needs.
#include <oleauto.h>

#include <atomic>
#include <new>
#include <vector>

#include "com_values_win.h"

namespace pcsc1c::script::com {

namespace {

bool SameIid(REFIID a, const IID& b) { return IsEqualGUID(a, b) != FALSE; }

// The connection as IDispatch (which the host's Init takes) and IAsyncEvent
// (which the event-raising components ask it for). Its IDispatch describes
// nothing: no component calls through it.
class Connection final : public IDispatch, public IAsyncEvent {
 public:
  // The pointer is borrowed: no reference is taken here and none is given back in the destructor,
  // so the host's connection must outlive this object.
  explicit Connection(IUnknownLike* host) : host_(host) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  ::HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // Both ids answer with the IDispatch base. COM compares IUnknown pointers to tell whether two
    // interfaces belong to one object, so this answer must stay the same on every query; with two
    // bases, a cast straight to IUnknown would also be ambiguous.
    if (SameIid(iid, IID_IUnknown) || SameIid(iid, IID_IDispatch)) {
      *out = static_cast<IDispatch*>(this);
    } else if (SameIid(iid, kIID_IAsyncEvent)) {
      // Asked on to the host's own connection, whose trace shows the
      // question and its answer.
      if (events_ == nullptr) {
        void* raw = nullptr;
        const pcsc1c::HRESULT hr = host_->QueryInterface(pcsc1c::kIID_IAsyncEvent, &raw);
        // The host's own code is not passed on: whatever it was, the component sees E_NOINTERFACE.
        // A kOk that comes without a pointer counts as a refusal too. Since events_ stays null,
        // the next query asks the host again.
        if (hr != kOk || raw == nullptr) {
          *out = nullptr;
          return E_NOINTERFACE;
        }
        // The reference that came with the pointer is kept until the destructor, so later queries
        // reuse it without asking the host.
        events_ = static_cast<pcsc1c::IAsyncEvent*>(raw);
      }
      *out = static_cast<IAsyncEvent*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    // Counts the caller's reference on this object, apart from the one events_ holds on the host.
    // Both successful branches meet here; the refusals return earlier and leave the count alone.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied to a local because no member may be read once the object has deleted
    // itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  ::HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    // A count of 0 is the standard way for an IDispatch to say that it has no type information.
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  ::HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  ::HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  ::HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
    return E_NOTIMPL;
  }

  ::HRESULT STDMETHODCALLTYPE SetEventBufferDepth(long depth) override {
    // No null check on events_: a caller gets an IAsyncEvent pointer only from the QueryInterface
    // branch that has filled it. The same holds for the three methods below.
    return events_->SetEventBufferDepth(static_cast<std::int32_t>(depth));
  }
  ::HRESULT STDMETHODCALLTYPE GetEventBufferDepth(long* depth) override {
    if (depth == nullptr) return E_POINTER;
    // long and int32_t are both 32 bits on Windows but distinct types, so the host needs a slot of
    // its own type. If the host fails without writing, the component reads 0.
    std::int32_t value = 0;
    const ::HRESULT hr = events_->GetEventBufferDepth(&value);
    *depth = value;
    return hr;
  }
  ::HRESULT STDMETHODCALLTYPE ExternalEvent(BSTR source, BSTR message, BSTR data) override {
    // The BSTRs stay the caller's property; the host gets copies, and a null BSTR arrives as an
    // empty text.
    return events_->ExternalEvent(FromBstr(source), FromBstr(message), FromBstr(data));
  }
  ::HRESULT STDMETHODCALLTYPE CleanBuffer() override { return events_->CleanBuffer(); }

 private:
  // Private, so that Release is the way to end the object; one on the stack or in a smart pointer
  // with the default deleter would not compile.
  ~Connection() {
    if (events_ != nullptr) events_->Release();
  }

  IUnknownLike* host_;
  pcsc1c::IAsyncEvent* events_ = nullptr;
  // Starts at one, the reference NewConnection hands to its caller. Atomic, so that AddRef and
  // Release may come from different threads.
  std::atomic<ULONG> refs_{1};
};

// A BSTR output the callee fills; freed whatever happens.
class BstrOut {
 public:
  BstrOut() = default;
  // SysFreeString ignores null, so a callee that fills nothing needs no special case.
  ~BstrOut() { SysFreeString(text_); }
  BstrOut(const BstrOut&) = delete;
  BstrOut& operator=(const BstrOut&) = delete;
  // Gives out the bare slot without freeing what is in it, so one object serves one call; a second
  // fill would lose the first string.
  BSTR* operator&() { return &text_; }
  std::u16string Text() const { return FromBstr(text_); }

 private:
  BSTR text_ = nullptr;
};

// A BSTR argument that lives as long as the call it is built for. The callee may read it during
// the call but does not own it.
class BstrIn {
 public:
  explicit BstrIn(const std::u16string& text) : text_(ToBstr(text)) {}
  ~BstrIn() { SysFreeString(text_); }
  BstrIn(const BstrIn&) = delete;
  BstrIn& operator=(const BstrIn&) = delete;
  BSTR get() const { return text_; }

 private:
  BSTR text_;
};

// A VARIANT that is initialised from the start, empty or with a host value, and cleared at the end
// whatever the callee put in it. It serves outputs, in/out values and, in SetPropVal, a plain
// input.
class VariantOut {
 public:
  VariantOut() { VariantInit(&value_); }
  explicit VariantOut(const HostValue& value) { ToVariant(value, &value_); }
  ~VariantOut() { VariantClear(&value_); }
  VariantOut(const VariantOut&) = delete;
  VariantOut& operator=(const VariantOut&) = delete;
  VARIANT* get() { return &value_; }
  HostValue Value() const { return FromVariant(value_); }

 private:
  VARIANT value_;
};

// Holds a SAFEARRAY copy of the host's arguments for one call. Building it can fail, so ok() must
// be asked before get() is passed on.
class ArrayArg {
 public:
  explicit ArrayArg(std::span<const HostValue> values) : array_(ToSafeArray(values)) {}
  ~ArrayArg() {
    if (array_ != nullptr) SafeArrayDestroy(array_);
  }
  ArrayArg(const ArrayArg&) = delete;
  ArrayArg& operator=(const ArrayArg&) = delete;
  bool ok() const { return array_ != nullptr; }
  // The callee receives the address of the pointer itself. ReadBack and the destructor work on
  // whatever array it points to after the call.
  SAFEARRAY** get() { return &array_; }
  // The callee may replace elements; the count stays.
  bool ReadBack(std::span<HostValue> values) { return FromSafeArray(array_, values); }

 private:
  SAFEARRAY* array_;
};

// A component's two COM interfaces behind the host-neutral ones. Both bases
// share one identity and one reference count.
class Component final : public pcsc1c::IInitDone, public pcsc1c::ILanguageExtender {
 public:
  // Takes over the caller's reference without adding one; the destructor gives it back.
  explicit Component(com::IInitDone* init) : init_(init) {}
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  pcsc1c::HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (out == nullptr) return kPointer;
    *out = nullptr;
    // IUnknown is answered with the IInitDone base, so the identity pointer is the same on every
    // query.
    if (iid == pcsc1c::kIID_IInitDone || iid == pcsc1c::kIID_IUnknown) {
      *out = static_cast<pcsc1c::IInitDone*>(this);
    } else if (iid == pcsc1c::kIID_ILanguageExtender) {
      if (language_ == nullptr) {
        void* raw = nullptr;
        const ::HRESULT hr = init_->QueryInterface(com::kIID_ILanguageExtender, &raw);
        // A failure code goes to the host unchanged; a success without a pointer becomes
        // kNoInterface, so the host never gets kOk for an interface that is not there. Either way
        // language_ stays null and a later query asks again.
        if (FAILED(hr) || raw == nullptr) return FAILED(hr) ? hr : kNoInterface;
        language_ = static_cast<com::ILanguageExtender*>(raw);
      }
      *out = static_cast<pcsc1c::ILanguageExtender*>(this);
    } else {
      return kNoInterface;
    }
    AddRef();
    return kOk;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // --- IInitDone ---
  pcsc1c::HRESULT Init(IUnknownLike* connection) override {
    // The new connection arrives with one reference, which belongs to this method and is dropped
    // after the call, whether Init succeeded or not.
    IDispatch* dispatch = NewConnection(connection);
    if (dispatch == nullptr) return kOutOfMemory;
    const ::HRESULT hr = init_->Init(dispatch);
    dispatch->Release();  // the component took its own reference if it keeps it
    return hr;
  }
  pcsc1c::HRESULT Done() override { return init_->Done(); }
  pcsc1c::HRESULT GetInfo(ParamArray info) override {
    // The component writes into a copy, so its answers reach `info` only through ReadBack.
    ArrayArg array(info);
    if (!array.ok()) return kOutOfMemory;
    const ::HRESULT hr = init_->GetInfo(array.get());
    // Elements are read back even when the call failed. If the array can't be read, kInvalidArg
    // replaces the component's own code.
    if (!array.ReadBack(info)) return kInvalidArg;
    return hr;
  }

  // --- ILanguageExtender ---
  pcsc1c::HRESULT RegisterExtensionAs(std::u16string* name) override {
    BstrOut out;
    // language_ is not checked here or in the methods below: the host gets the ILanguageExtender
    // pointer only from a QueryInterface that has set it. The name is copied back on failure too,
    // and is empty if the component left the BSTR null.
    const ::HRESULT hr = language_->RegisterExtensionAs(&out);
    *name = out.Text();
    return hr;
  }
  pcsc1c::HRESULT GetNProps(std::int32_t* count) override {
    return Number([&](long* n) { return language_->GetNProps(n); }, count);
  }
  pcsc1c::HRESULT FindProp(const std::u16string& name, std::int32_t* number) override {
    const BstrIn text(name);
    return Number([&](long* n) { return language_->FindProp(text.get(), n); }, number);
  }
  pcsc1c::HRESULT GetPropName(std::int32_t number, std::int32_t alias,
                              std::u16string* name) override {
    BstrOut out;
    const ::HRESULT hr = language_->GetPropName(number, alias, &out);
    *name = out.Text();
    return hr;
  }
  pcsc1c::HRESULT GetPropVal(std::int32_t number, HostValue* value) override {
    // Seeded with the caller's value, so a component that leaves the output untouched hands that
    // value back instead of an empty one.
    VariantOut out(*value);
    const ::HRESULT hr = language_->GetPropVal(number, out.get());
    *value = out.Value();
    return hr;
  }
  pcsc1c::HRESULT SetPropVal(std::int32_t number, const HostValue& value) override {
    VariantOut in(value);
    return language_->SetPropVal(number, in.get());
  }
  pcsc1c::HRESULT IsPropReadable(std::int32_t number, std::int32_t* readable) override {
    return Flag([&](BOOL* b) { return language_->IsPropReadable(number, b); }, readable);
  }
  pcsc1c::HRESULT IsPropWritable(std::int32_t number, std::int32_t* writable) override {
    return Flag([&](BOOL* b) { return language_->IsPropWritable(number, b); }, writable);
  }
  pcsc1c::HRESULT GetNMethods(std::int32_t* count) override {
    return Number([&](long* n) { return language_->GetNMethods(n); }, count);
  }
  pcsc1c::HRESULT FindMethod(const std::u16string& name, std::int32_t* number) override {
    const BstrIn text(name);
    return Number([&](long* n) { return language_->FindMethod(text.get(), n); }, number);
  }
  pcsc1c::HRESULT GetMethodName(std::int32_t number, std::int32_t alias,
                                std::u16string* name) override {
    BstrOut out;
    const ::HRESULT hr = language_->GetMethodName(number, alias, &out);
    *name = out.Text();
    return hr;
  }
  pcsc1c::HRESULT GetNParams(std::int32_t method, std::int32_t* count) override {
    return Number([&](long* n) { return language_->GetNParams(method, n); }, count);
  }
  pcsc1c::HRESULT GetParamDefValue(std::int32_t method, std::int32_t param,
                                   HostValue* value) override {
    VariantOut out(*value);
    const ::HRESULT hr = language_->GetParamDefValue(method, param, out.get());
    *value = out.Value();
    return hr;
  }
  pcsc1c::HRESULT HasRetVal(std::int32_t method, std::int32_t* hasRetVal) override {
    return Flag([&](BOOL* b) { return language_->HasRetVal(method, b); }, hasRetVal);
  }
  pcsc1c::HRESULT CallAsProc(std::int32_t method, ParamArray params) override {
    // Arguments travel both ways: the component may change elements of the copy, and ReadBack puts
    // the changes into `params` after the call. A method without parameters still gets an array,
    // one with zero elements.
    ArrayArg array(params);
    if (!array.ok()) return kOutOfMemory;
    const ::HRESULT hr = language_->CallAsProc(method, array.get());
    if (!array.ReadBack(params)) return kInvalidArg;
    return hr;
  }
  pcsc1c::HRESULT CallAsFunc(std::int32_t method, HostValue* result, ParamArray params) override {
    ArrayArg array(params);
    if (!array.ok()) return kOutOfMemory;
    // The result is stored before the arguments are read back, so `result` is updated even when
    // ReadBack fails and kInvalidArg is returned.
    VariantOut out(*result);
    const ::HRESULT hr = language_->CallAsFunc(method, out.get(), array.get());
    *result = out.Value();
    if (!array.ReadBack(params)) return kInvalidArg;
    return hr;
  }

 private:
  ~Component() {
    // language_ is null if the host never asked for ILanguageExtender; init_ is held from
    // construction on, so it needs no check.
    if (language_ != nullptr) language_->Release();
    init_->Release();
  }

  // The host's integers start out as the value the caller passed in.
  template <class Call>
  static pcsc1c::HRESULT Number(Call call, std::int32_t* out) {
    // The seed matters when the component answers without writing: with -1 passed to FindProp, -1
    // comes back. long is 32 bits on Windows, so neither conversion loses anything.
    long value = *out;
    const ::HRESULT hr = call(&value);
    *out = static_cast<std::int32_t>(value);
    return hr;
  }
  template <class Call>
  static pcsc1c::HRESULT Flag(Call call, std::int32_t* out) {
    // Like Number, but for BOOL. The value is not reduced to 0 or 1: a component that answers -1
    // for true gives the host -1, so callers must test for nonzero.
    BOOL value = *out;
    const ::HRESULT hr = call(&value);
    *out = value;
    return hr;
  }

  com::IInitDone* init_;
  com::ILanguageExtender* language_ = nullptr;
  std::atomic<std::uint32_t> refs_{1};
};

}  // namespace

// The nothrow form turns a failed allocation into null instead of an exception, which must not
// cross a COM call.
IDispatch* NewConnection(IUnknownLike* connection) {
  return new (std::nothrow) Connection(connection);
}

pcsc1c::IInitDone* WrapComponent(com::IInitDone* init) {
  auto* component = new (std::nothrow) Component(init);
  // Ownership of `init` passes in either case: without a wrapper to hold the reference it is
  // released here, so the caller must not release it after a null result.
  if (component == nullptr) init->Release();
  return component;
}

}  // namespace pcsc1c::script::com
