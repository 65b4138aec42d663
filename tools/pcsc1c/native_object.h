#pragma once
// --native: one Native API object seen through the host-neutral
// IInitDone/ILanguageExtender, so the interpreter and Component drive it as
// they drive a component on the default path. Each call is the platform's
// own: host values become tVariants in and out, failures come from AddError.
#include <atomic>
#include <cstdint>
#include <string>

#include "addin/interfaces.h"
#include "bindings/native/native_api.h"
#include "native_connection.h"
#include "native_module.h"

namespace pcsc1c::script {

class NativeObject final : public IInitDone, public ILanguageExtender {
 public:
  // Takes the object GetClassObject made; DestroyObject ends it.
  NativeObject(NativeModule& module, std::u16string className, native::IComponentBase* object);

  HRESULT QueryInterface(const Guid& iid, void** out) override;
  std::uint32_t AddRef() override;
  // The last reference: Done when Init was called, then DestroyObject.
  std::uint32_t Release() override;

  HRESULT Init(IUnknownLike* connection) override;
  HRESULT Done() override;
  HRESULT GetInfo(ParamArray info) override;

  // RegisterExtensionAs, then the platform's SetLocale and
  // SetUserInterfaceLanguageCode, which follow it.
  HRESULT RegisterExtensionAs(std::u16string* extensionName) override;
  HRESULT GetNProps(std::int32_t* count) override;
  HRESULT FindProp(const std::u16string& name, std::int32_t* number) override;
  HRESULT GetPropName(std::int32_t number, std::int32_t alias, std::u16string* name) override;
  HRESULT GetPropVal(std::int32_t number, HostValue* value) override;
  HRESULT SetPropVal(std::int32_t number, const HostValue& value) override;
  HRESULT IsPropReadable(std::int32_t number, std::int32_t* readable) override;
  HRESULT IsPropWritable(std::int32_t number, std::int32_t* writable) override;
  HRESULT GetNMethods(std::int32_t* count) override;
  HRESULT FindMethod(const std::u16string& name, std::int32_t* number) override;
  HRESULT GetMethodName(std::int32_t number, std::int32_t alias, std::u16string* name) override;
  HRESULT GetNParams(std::int32_t method, std::int32_t* count) override;
  HRESULT GetParamDefValue(std::int32_t method, std::int32_t param, HostValue* value) override;
  HRESULT HasRetVal(std::int32_t method, std::int32_t* hasRetVal) override;
  HRESULT CallAsProc(std::int32_t method, ParamArray params) override;
  HRESULT CallAsFunc(std::int32_t method, HostValue* result, ParamArray params) override;

 private:
  ~NativeObject() = default;

  // The line is made only when tracing: this is on every call's path.
  template <class Line>
  void Trace(Line line) const {
    if (module_.tracer().enabled()) module_.tracer().Line(line());
  }
  // What a call that returned false reports: the code AddError gave, left
  // in the thread's error for the host to read.
  HRESULT FailureCode() const;
  // The name the module returned, taken from the memory manager.
  HRESULT TakeName(const native::WCHAR_T* name, const char* what, std::u16string* out);

  NativeModule& module_;
  const std::u16string className_;
  native::IComponentBase* object_;
  NativeConnection connection_;
  std::atomic<std::uint32_t> refs_{1};
  bool initCalled_ = false;
  bool done_ = false;
};

}  // namespace pcsc1c::script
