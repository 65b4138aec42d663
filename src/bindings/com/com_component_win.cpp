/*
 * Puts COM objects around the host-neutral components. GetComClassObject finds the class entry and
 * keeps one factory for it; the factory creates a core component and hands it to a ComComponent,
 * which turns COM calls into calls on the core's interfaces. Arguments become HostValue or UTF-16
 * text on the way in and VARIANT, BSTR or SAFEARRAY elements on the way out, and method calls pass
 * through CallThroughFrame. The object's lifetime hangs on one count, kept behind its inner
 * unknown; the last release there deletes the wrapper, which then lets go of the core.
 */
#include "bindings/com/com_component_win.h"

#include <oleauto.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "addin/binding_call.h"
#include "addin/failure.h"
#include "addin/module_lock.h"
#include "bindings/com/com_event_win.h"
#include "bindings/com/com_value_win.h"
#include "catalogue/class_factory.h"
#include "errors/exceptions.h"
#include "pcsc1c_idl.h"

namespace pcsc1c {

namespace {

Guid ToGuid(const GUID& g) {
  Guid out;
  // The byte copy relies on both types having the same size and field layout; the size is checked
  // here for both directions.
  static_assert(sizeof out == sizeof g);
  std::memcpy(&out, &g, sizeof out);
  return out;
}

GUID ToGUID(const Guid& g) {
  GUID out;
  std::memcpy(&out, &g, sizeof out);
  return out;
}

// Out-arguments of type BSTR get a fresh copy; what they held is the host's.
HRESULT PutText(const std::u16string& text, BSTR* out) {
  BSTR copy = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                static_cast<UINT>(text.size()));
  // The host's pointer is replaced only once the copy exists, so it is unchanged after a failure.
  if (copy == nullptr) return kOutOfMemory;
  *out = copy;
  return kOk;
}

std::u16string TextOf(BSTR text) {
  // In COM a null BSTR stands for the empty string. The length comes from the BSTR, so embedded
  // zeros are kept.
  return text == nullptr
             ? std::u16string()
             : std::u16string(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
}

ITypeInfo* OwnTypeInfo(const GUID& iid);

std::u16string ComponentName(const ClassEntry& entry) {
  return ComponentNameOfProgId(entry.versionIndependentProgId);
}

// One component object. Its outer unknown is the host's aggregating object
// when there is one, otherwise its own inner unknown; every interface but
// the inner one delegates IUnknown to it.
class ComComponent final : public ::IInitDone,
                           public ::ILanguageExtender,
                           public IDispatch,
                           public ISupportErrorInfo {
 public:
  // Takes over the caller's reference to core and gains one more for each interface queried below.
  // The outer object is deliberately not counted: it owns this one, and a reference back would
  // form a cycle that keeps both alive.
  ComComponent(const ClassEntry& entry, IUnknownLike* core, IUnknown* outer)
      : entry_(entry), iid_(ToGUID(entry.iid)), inner_(this), outer_(outer ? outer : &inner_) {
    void* init = nullptr;
    void* extender = nullptr;
    core->QueryInterface(kIID_IInitDone, &init);
    core->QueryInterface(kIID_ILanguageExtender, &extender);
    // The qualified names matter: pcsc1c::IInitDone is the host-neutral interface, while
    // ::IInitDone is the COM one this class implements.
    init_ = static_cast<pcsc1c::IInitDone*>(init);
    extender_ = static_cast<pcsc1c::ILanguageExtender*>(extender);
    core_ = core;
  }

  IUnknown* Inner() { return &inner_; }

  // IUnknown, delegated.
  ::HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return outer_->QueryInterface(iid, out);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return outer_->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return outer_->Release(); }

  // IInitDone
  ::HRESULT STDMETHODCALLTYPE Init(IDispatch* connection) override {
    if (init_ == nullptr) return kNotImpl;
    IUnknownLike* wrapped = nullptr;
    try {
      wrapped = WrapHostConnection(connection);
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
    const HRESULT hr = init_->Init(wrapped);
    // Drops the reference held here; a component that keeps the connection needs its own.
    wrapped->Release();
    return hr;
  }
  ::HRESULT STDMETHODCALLTYPE Done() override { return init_ ? init_->Done() : kNotImpl; }
  ::HRESULT STDMETHODCALLTYPE GetInfo(SAFEARRAY** info) override {
    if (init_ == nullptr) return kNotImpl;
    if (info == nullptr) return kPointer;
    try {
      std::vector<std::optional<HostValue>> read;
      if (!ReadParams(*info, &read)) return kInvalidArg;
      std::vector<HostValue> values;
      // An element that could not be converted reaches the component as an empty value.
      for (auto& value : read) values.push_back(value.value_or(HostValue()));
      // The copy shows which elements the component changed. If it sets only the first of two,
      // only index 0 is written back and the host's second VARIANT stays as it was, even when it
      // could not be converted.
      const std::vector<HostValue> before = values;
      const HRESULT hr = init_->GetInfo(values);
      const HRESULT written =
          WriteBackParams(*info, values, [&](std::size_t i) { return values[i] != before[i]; });
      // A failure to write back outranks the component's own answer.
      return written < 0 ? written : hr;
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
  }

  // ILanguageExtender
  ::HRESULT STDMETHODCALLTYPE RegisterExtensionAs(BSTR* name) override {
    if (extender_ == nullptr) return kNotImpl;
    if (name == nullptr) return kPointer;
    std::u16string text;
    const HRESULT hr = extender_->RegisterExtensionAs(&text);
    if (hr != kOk) return hr;
    return PutText(text, name);
  }
  ::HRESULT STDMETHODCALLTYPE GetNProps(long* count) override {
    return Int32Out([&](std::int32_t* n) { return extender_->GetNProps(n); }, count);
  }
  ::HRESULT STDMETHODCALLTYPE FindProp(BSTR name, long* number) override {
    return Int32Out([&](std::int32_t* n) { return extender_->FindProp(TextOf(name), n); }, number);
  }
  ::HRESULT STDMETHODCALLTYPE GetPropName(long number, long alias, BSTR* name) override {
    return Name([&](std::u16string* t) { return extender_->GetPropName(number, alias, t); }, name);
  }
  ::HRESULT STDMETHODCALLTYPE GetPropVal(long number, VARIANT* value) override {
    if (extender_ == nullptr) return kNotImpl;
    if (value == nullptr) return kPointer;
    HostValue out;
    const HRESULT hr = extender_->GetPropVal(number, &out);
    if (hr != kOk) return hr;
    return Guarded([&] {
      // Frees what the host left in the VARIANT, such as a string, before it is overwritten. This
      // happens only after the component has answered kOk, so a failed read leaves the host's
      // value alone.
      VariantClear(value);
      HostValueToVariant(out, value);
      return kOk;
    });
  }
  ::HRESULT STDMETHODCALLTYPE SetPropVal(long number, VARIANT* value) override {
    if (extender_ == nullptr) return kNotImpl;
    if (value == nullptr) return kPointer;
    HostValue in;
    // A value that does not convert is refused here, before the component sees it.
    if (!VariantToHostValue(*value, &in)) return RefuseHostValue(entry_.iid, ComponentName(entry_));
    return extender_->SetPropVal(number, in);
  }
  ::HRESULT STDMETHODCALLTYPE IsPropReadable(long number, BOOL* readable) override {
    return Int32Out([&](std::int32_t* f) { return extender_->IsPropReadable(number, f); },
                    readable);
  }
  ::HRESULT STDMETHODCALLTYPE IsPropWritable(long number, BOOL* writable) override {
    return Int32Out([&](std::int32_t* f) { return extender_->IsPropWritable(number, f); },
                    writable);
  }
  ::HRESULT STDMETHODCALLTYPE GetNMethods(long* count) override {
    return Int32Out([&](std::int32_t* n) { return extender_->GetNMethods(n); }, count);
  }
  ::HRESULT STDMETHODCALLTYPE FindMethod(BSTR name, long* number) override {
    return Int32Out([&](std::int32_t* n) { return extender_->FindMethod(TextOf(name), n); },
                    number);
  }
  ::HRESULT STDMETHODCALLTYPE GetMethodName(long number, long alias, BSTR* name) override {
    return Name([&](std::u16string* t) { return extender_->GetMethodName(number, alias, t); },
                name);
  }
  ::HRESULT STDMETHODCALLTYPE GetNParams(long method, long* count) override {
    return Int32Out([&](std::int32_t* n) { return extender_->GetNParams(method, n); }, count);
  }
  ::HRESULT STDMETHODCALLTYPE GetParamDefValue(long method, long param, VARIANT* value) override {
    if (extender_ == nullptr) return kNotImpl;
    if (value == nullptr) return kPointer;
    HostValue out;
    const HRESULT hr = extender_->GetParamDefValue(method, param, &out);
    // Unlike GetPropVal, success codes other than kOk also write the value, and the code itself
    // goes on to the host.
    if (hr < 0) return hr;
    VariantClear(value);
    HostValueToVariant(out, value);
    return hr;
  }
  ::HRESULT STDMETHODCALLTYPE HasRetVal(long method, BOOL* has) override {
    return Int32Out([&](std::int32_t* f) { return extender_->HasRetVal(method, f); }, has);
  }
  // A statement-form call runs the method as the function form does and
  // drops its result.
  ::HRESULT STDMETHODCALLTYPE CallAsProc(long method, SAFEARRAY** params) override {
    if (extender_ == nullptr) return kNotImpl;
    return Call(method, nullptr, params);
  }
  ::HRESULT STDMETHODCALLTYPE CallAsFunc(long method, VARIANT* result,
                                         SAFEARRAY** params) override {
    if (extender_ == nullptr) return kNotImpl;
    // Call takes a null result to mean a procedure call, so a function call without a place for
    // its result has to be turned away before that.
    if (result == nullptr) return kPointer;
    return Call(method, result, params);
  }

  // IDispatch: the component's own interface adds no members.
  ::HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return kPointer;
    *count = 1;
    return kOk;
  }
  ::HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (info == nullptr) return kPointer;
    *info = nullptr;
    // One type description is offered, so index 0 is the sole valid one.
    if (index != 0) return DISP_E_BADINDEX;
    *info = OwnTypeInfo(iid_);
    return *info != nullptr ? kOk : TYPE_E_ELEMENTNOTFOUND;
  }
  ::HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID,
                                            DISPID* ids) override {
    if (ids == nullptr) return kPointer;
    // The IDispatch contract wants DISPID_UNKNOWN in the place of each name that was not found,
    // and here no name is.
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  ::HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
    // GetIDsOfNames gives out no member ids, so there is none to invoke.
    return DISP_E_MEMBERNOTFOUND;
  }

  // ISupportErrorInfo: the errors of all three interfaces are published.
  ::HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override {
    // COM callers ask this before they trust the thread's error information; S_FALSE tells them
    // that it does not belong to a call on that interface.
    return IsEqualIID(iid, IID_IInitDone) || IsEqualIID(iid, IID_ILanguageExtender) ||
                   IsEqualIID(iid, iid_)
               ? S_OK
               : S_FALSE;
  }

 private:
  // The IUnknown that does not delegate. It has to be a separate object because AddRef and Release
  // on the component's other interfaces go to outer_, which under aggregation is a foreign object
  // with its own count.
  class InnerUnknown final : public IUnknown {
   public:
    explicit InnerUnknown(ComComponent* self) : self_(self) {}
    ::HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
      return self_->InnerQueryInterface(iid, out);
    }
    STDMETHODIMP_(ULONG) AddRef() override {
      return self_->refs_.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    STDMETHODIMP_(ULONG) Release() override {
      // Release ordering publishes this thread's writes and acquire ordering lets the deleting
      // thread see those of the others.
      const ULONG left = self_->refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
      // This object is a member of *self_ and dies with it, so after the delete only the local
      // count may be touched.
      if (left == 0) delete self_;
      return left;
    }

   private:
    ComComponent* self_;
  };

  // Private, so the object can live only on the heap and end through the inner Release. It gives
  // back the two interface references and then the one received at creation.
  ~ComComponent() {
    if (init_ != nullptr) init_->Release();
    if (extender_ != nullptr) extender_->Release();
    core_->Release();
  }

  HRESULT InnerQueryInterface(REFIID iid, void** out) {
    if (out == nullptr) return kPointer;
    // COM identity requires the same pointer for each IUnknown query. The other branches cast to a
    // specific base first, since each base has its own vtable and a void pointer to the wrong one
    // would call the wrong methods.
    if (IsEqualIID(iid, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(&inner_);
    } else if (IsEqualIID(iid, IID_IInitDone)) {
      *out = static_cast<::IInitDone*>(this);
    } else if (IsEqualIID(iid, IID_ILanguageExtender)) {
      *out = static_cast<::ILanguageExtender*>(this);
    } else if (IsEqualIID(iid, iid_) || IsEqualIID(iid, IID_IDispatch)) {
      *out = static_cast<IDispatch*>(this);
    } else if (IsEqualIID(iid, IID_ISupportErrorInfo)) {
      *out = static_cast<ISupportErrorInfo*>(this);
    } else {
      *out = nullptr;
      return kNoInterface;
    }
    // Counts through the pointer being handed out: the inner unknown counts on this object, while
    // the other interfaces delegate to outer_, as aggregation requires. The cast from void works
    // because COM interfaces begin with the IUnknown methods.
    static_cast<IUnknown*>(*out)->AddRef();
    return kOk;
  }

  template <class F>
  HRESULT Guarded(F&& body) {
    return GuardedCall(entry_.iid, body);
  }

  // What goes back to the host is the frame's decision; this only carries
  // it into the SAFEARRAY and the result VARIANT. Without `result` the
  // method runs as a procedure.
  HRESULT Call(long method, VARIANT* result, SAFEARRAY** params) {
    SAFEARRAY* array = params != nullptr ? *params : nullptr;
    try {
      std::vector<std::optional<HostValue>> read;
      if (!ReadParams(array, &read)) return kInvalidArg;
      std::vector<HostValue> decoded;
      bool refused = false;
      for (std::optional<HostValue>& value : read) {
        // Unreadable arguments keep their position as empty values, and one of them marks the
        // whole call. Reading 5, an unsupported variant and a text gives 5, Empty, the text and
        // refused = true; the frame is still called and gets the flag.
        refused = refused || !value;
        decoded.push_back(value ? std::move(*value) : HostValue());
      }
      const CallOutcome outcome = CallThroughFrame(*extender_, entry_.iid, ComponentName(entry_),
                                                   static_cast<std::int32_t>(method),
                                                   std::move(decoded), refused, result != nullptr);
      // Runs before outcome.hr is looked at, so replaced arguments go back whether or not the
      // method succeeded. If writing fails, the result VARIANT is not touched.
      const HRESULT written = WriteBackParams(array, outcome.params,
                                              [&](std::size_t i) { return outcome.Replaced(i); });
      if (written < 0) return written;
      // Without a result from the frame the host's VARIANT keeps its contents.
      if (result != nullptr && outcome.result) {
        const HRESULT put = Guarded([&] {
          VariantClear(result);
          HostValueToVariant(*outcome.result, result);
          return kOk;
        });
        if (put < 0) return put;
      }
      return outcome.hr;
    } catch (const std::bad_alloc&) {
      return kOutOfMemory;
    }
  }

  // Counts, numbers and truth values are the add-in's 32-bit integers,
  // whichever COM type (long, BOOL) carries them out.
  template <class F, class Out>
  HRESULT Int32Out(F&& call, Out* out) {
    // Tested before the lambda runs, because the lambdas passed in use extender_ without a check
    // of their own.
    if (extender_ == nullptr) return kNotImpl;
    if (out == nullptr) return kPointer;
    // Starting from the caller's value means a call that sets nothing changes nothing: if *out
    // holds 7 and the call fails without writing, 7 is stored back.
    std::int32_t value = static_cast<std::int32_t>(*out);
    const HRESULT hr = call(&value);
    *out = value;
    return hr;
  }

  template <class F>
  HRESULT Name(F&& call, BSTR* out) {
    if (extender_ == nullptr) return kNotImpl;
    if (out == nullptr) return kPointer;
    std::u16string text;
    const HRESULT hr = call(&text);
    // Only negative codes stop here. A positive one still stores the text and is returned
    // afterwards, unless the copy fails.
    if (hr < 0) return hr;
    // A failed lookup hands back the empty text, as a found one its name.
    const HRESULT put = PutText(text, out);
    return put < 0 ? put : hr;
  }

  // Held by reference, so the entry must outlive the object; the factories are given entries of
  // the class table.
  const ClassEntry& entry_;
  const GUID iid_;
  InnerUnknown inner_;
  // Not counted; see the constructor. Points at inner_ when the object stands alone.
  IUnknown* outer_;
  // Starts at one for the creator, which releases it after its first query.
  std::atomic<ULONG> refs_{1};
  IUnknownLike* core_ = nullptr;
  pcsc1c::IInitDone* init_ = nullptr;
  pcsc1c::ILanguageExtender* extender_ = nullptr;
};

// Filled by ThisModuleHandle on first use.
HMODULE gModule = nullptr;

// Loads the type library embedded in the module's own file and returns the description of iid. The
// caller owns the returned reference; null means the library could not be loaded or does not
// describe iid.
ITypeInfo* OwnTypeInfo(const GUID& iid) {
  wchar_t path[MAX_PATH] = {};
  if (GetModuleFileNameW(ThisModuleHandle(), path, MAX_PATH) == 0) return nullptr;
  ITypeLib* library = nullptr;
  // REGKIND_NONE loads the library without registering it, so a query leaves the registry
  // unchanged.
  if (FAILED(LoadTypeLibEx(path, REGKIND_NONE, &library))) return nullptr;
  ITypeInfo* info = nullptr;
  if (FAILED(library->GetTypeInfoOfGuid(iid, &info))) info = nullptr;
  library->Release();
  return info;
}

class ComClassFactory final : public IClassFactory {
 public:
  ComClassFactory(const ClassEntry& entry, IClassFactoryLike* core) : entry_(entry), core_(core) {}

  ::HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return kPointer;
    // No AddRef is needed for the pointer handed out, as this class does no reference counting.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      return kOk;
    }
    *out = nullptr;
    return kNoInterface;
  }
  // Factories live as long as the module.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }

  // Aggregation is allowed; as COM requires, the aggregating object then
  // asks for the inner IUnknown.
  ::HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return kPointer;
    *out = nullptr;
    // An aggregating caller must receive the inner unknown. Any other interface would pass its
    // Release to the outer object, leaving the caller nothing with which to free this one.
    if (outer != nullptr && !IsEqualIID(iid, IID_IUnknown)) return kNoAggregation;
    // The component's creation step; a failure there is published as the
    // host's error information and nothing is made.
    void* made = nullptr;
    // The core is made without an outer object; aggregation is handled wholly by the COM wrapper.
    const HRESULT created = core_->CreateInstance(nullptr, kIID_IUnknown, &made);
    if (created < 0) return created;
    auto* core = static_cast<IUnknownLike*>(made);
    ComComponent* object = nullptr;
    try {
      object = new ComComponent(entry_, core, outer);
    } catch (const std::bad_alloc&) {
      // The allocation failed before the constructor could take over the core, so it is still
      // owned here.
      core->Release();
      return kOutOfMemory;
    }
    IUnknown* inner = object->Inner();
    // On success the count goes from 1 to 2 here and back to 1 with the Release below, leaving the
    // caller's reference. If the interface is unknown, it goes from 1 to 0 and the object is
    // deleted.
    const HRESULT hr = inner->QueryInterface(iid, out);
    inner->Release();
    return hr;
  }

  ::HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    // A BOOL may carry any nonzero value for true, so it is compared with FALSE rather than TRUE.
    return core_->LockServer(lock != FALSE);
  }

 private:
  const ClassEntry& entry_;
  IClassFactoryLike* core_;
};

// Guards the factory slots in GetComClassObject while they are looked up and filled.
std::mutex gFactoriesLock;

}  // namespace

HMODULE ThisModuleHandle() {
  if (gModule == nullptr) {
    // Finds the module by the address of a function inside it, which works whatever the file is
    // called. The flag for an unchanged count keeps this lookup from pinning the module in memory.
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&ThisModuleHandle), &gModule);
  }
  return gModule;
}

HRESULT GetComClassObject(const GUID& clsid, const GUID& iid, void** out) {
  if (out == nullptr) return kPointer;
  *out = nullptr;
  const ClassEntry* entry = FindClassById(ToGuid(clsid));
  if (entry == nullptr) return kClassNotAvailable;
  void* core = nullptr;
  const HRESULT hr = GetClassObject(entry->clsid, kIID_IClassFactory, &core);
  if (hr < 0) return hr;
  try {
    // One slot for each class in the table, sized once on the first call that gets this far, and
    // never resized.
    static std::vector<std::unique_ptr<ComClassFactory>> factories(ClassTable().size());
    std::lock_guard guard(gFactoriesLock);
    // The entry points into the class table, so its distance from the start is the slot number:
    // the third class uses slot 2.
    auto& slot = factories[static_cast<std::size_t>(entry - ClassTable().data())];
    // The first request for a class makes its factory; later ones share it.
    if (!slot)
      slot = std::make_unique<ComClassFactory>(*entry, static_cast<IClassFactoryLike*>(core));
    return slot->QueryInterface(iid, out);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
}

}  // namespace pcsc1c
