#pragma once
// "PCSCMonitor": registered and creatable, but refuses every operation.
#include "addin/class_ids.h"
#include "addin/component_object.h"

namespace pcsc1c {

class CPCSCMonitor_1C final : public CComponentObject {
 public:
  CPCSCMonitor_1C() : CComponentObject(kIID_IPCSCMonitor) {}

  // The connection is ignored, so nothing is kept that Done would have to give back.
  HRESULT Init(IUnknownLike*) override { return kNotImpl; }
  HRESULT Done() override { return kNotImpl; }
  HRESULT GetInfo(ParamArray) override { return kNotImpl; }

  HRESULT RegisterExtensionAs(std::u16string*) override { return kNotImpl; }
  // No zero is stored for the count; the caller's variable keeps whatever it held.
  HRESULT GetNProps(std::int32_t*) override { return kNotImpl; }
  HRESULT FindProp(const std::u16string&, std::int32_t*) override { return kNotImpl; }
  HRESULT GetPropName(std::int32_t, std::int32_t, std::u16string*) override { return kNotImpl; }
  HRESULT GetPropVal(std::int32_t, HostValue*) override { return kNotImpl; }
  HRESULT SetPropVal(std::int32_t, const HostValue&) override { return kNotImpl; }
  HRESULT IsPropReadable(std::int32_t, std::int32_t*) override { return kNotImpl; }
  HRESULT IsPropWritable(std::int32_t, std::int32_t*) override { return kNotImpl; }
  HRESULT GetNMethods(std::int32_t*) override { return kNotImpl; }
  HRESULT FindMethod(const std::u16string&, std::int32_t*) override { return kNotImpl; }
  HRESULT GetMethodName(std::int32_t, std::int32_t, std::u16string*) override { return kNotImpl; }
  HRESULT GetNParams(std::int32_t, std::int32_t*) override { return kNotImpl; }
  HRESULT GetParamDefValue(std::int32_t, std::int32_t, HostValue*) override { return kNotImpl; }
  HRESULT HasRetVal(std::int32_t, std::int32_t*) override { return kNotImpl; }
  // Both call forms fail before looking at the method number or the arguments.
  HRESULT CallAsProc(std::int32_t, ParamArray) override { return kNotImpl; }
  HRESULT CallAsFunc(std::int32_t, HostValue*, ParamArray) override { return kNotImpl; }
};

}  // namespace pcsc1c
