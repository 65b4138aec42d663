#pragma once
// One component as the Native API platform sees it: the object interface
// over the frame's component, which does the work. Every string handed to
// the platform comes from its memory manager; every failure goes to the
// connection's AddError and the call answers false; nothing throws across
// the interface.
#include <memory>
#include <string>

#include "addin/interfaces.h"
#include "bindings/native/native_api.h"

namespace pcsc1c::native {

class NativeEvents;

class CNativeComponent final : public IComponentBase {
 public:
  // Takes over the frame component's one reference.
  CNativeComponent(std::u16string name, const Guid& iid, IUnknownLike* core);
  ~CNativeComponent();
  CNativeComponent(const CNativeComponent&) = delete;
  CNativeComponent& operator=(const CNativeComponent&) = delete;

  // IInitDoneBase
  bool PCSC1C_ADDIN_API Init(void* disp) override;
  bool PCSC1C_ADDIN_API setMemManager(void* mem) override;
  long PCSC1C_ADDIN_API GetInfo() override;
  void PCSC1C_ADDIN_API Done() override;

  // ILanguageExtenderBase
  bool PCSC1C_ADDIN_API RegisterExtensionAs(WCHAR_T** wsExtensionName) override;
  long PCSC1C_ADDIN_API GetNProps() override;
  long PCSC1C_ADDIN_API FindProp(const WCHAR_T* wsPropName) override;
  const WCHAR_T* PCSC1C_ADDIN_API GetPropName(long lPropNum, long lPropAlias) override;
  bool PCSC1C_ADDIN_API GetPropVal(const long lPropNum, tVariant* pvarPropVal) override;
  bool PCSC1C_ADDIN_API SetPropVal(const long lPropNum, tVariant* varPropVal) override;
  bool PCSC1C_ADDIN_API IsPropReadable(const long lPropNum) override;
  bool PCSC1C_ADDIN_API IsPropWritable(const long lPropNum) override;
  long PCSC1C_ADDIN_API GetNMethods() override;
  long PCSC1C_ADDIN_API FindMethod(const WCHAR_T* wsMethodName) override;
  const WCHAR_T* PCSC1C_ADDIN_API GetMethodName(const long lMethodNum,
                                                const long lMethodAlias) override;
  long PCSC1C_ADDIN_API GetNParams(const long lMethodNum) override;
  bool PCSC1C_ADDIN_API GetParamDefValue(const long lMethodNum, const long lParamNum,
                                         tVariant* pvarParamDefValue) override;
  bool PCSC1C_ADDIN_API HasRetVal(const long lMethodNum) override;
  bool PCSC1C_ADDIN_API CallAsProc(const long lMethodNum, tVariant* paParams,
                                   const long lSizeArray) override;
  bool PCSC1C_ADDIN_API CallAsFunc(const long lMethodNum, tVariant* pvarRetValue,
                                   tVariant* paParams, const long lSizeArray) override;

  // LocaleBase, UserLanguageBase
  void PCSC1C_ADDIN_API SetLocale(const WCHAR_T* loc) override;
  void PCSC1C_ADDIN_API SetUserInterfaceLanguageCode(const WCHAR_T* lang) override;

 private:
  class CallScope;

  bool Call(long method, tVariant* result, tVariant* params, long count);
  // Hands what the frame published for the failed call to AddError; false,
  // for the caller to answer with.
  bool Fail(CallScope& scope, HRESULT code);
  const WCHAR_T* Name(HRESULT hr, const std::u16string& text);

  const std::u16string name_;  // the component's, also the source of refusals
  const Guid& iid_;
  IUnknownLike* core_;
  pcsc1c::IInitDone* init_ = nullptr;
  pcsc1c::ILanguageExtender* extender_ = nullptr;
  IMemoryManager* memory_ = nullptr;
  IAddInDefBase* connection_ = nullptr;
  std::unique_ptr<NativeEvents> events_;
  std::string locale_;  // POSIX form; empty until the platform sets one
  std::u16string userLanguage_;
};

}  // namespace pcsc1c::native
