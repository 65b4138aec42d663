#pragma once
// Host-neutral mirrors of the add-in interfaces the host drives components
// through. A binding layer maps them onto the host's real interfaces where
// the host exists; here the script host calls them directly.
#include <cstdint>
#include <span>
#include <string>

#include "addin/guid.h"
#include "addin/value.h"
#include "errors/hresult.h"

namespace pcsc1c {

// The host's argument array for one call: elements may be replaced, the
// count never changes.
using ParamArray = std::span<HostValue>;

inline constexpr Guid kIID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid kIID_IInitDone{
    0xAB634001, 0xF13D, 0x11D0, {0xA4, 0x59, 0x00, 0x40, 0x95, 0xE1, 0xDA, 0xEA}};
inline constexpr Guid kIID_ILanguageExtender{
    0xAB634003, 0xF13D, 0x11D0, {0xA4, 0x59, 0x00, 0x40, 0x95, 0xE1, 0xDA, 0xEA}};
inline constexpr Guid kIID_IAsyncEvent{
    0xAB634004, 0xF13D, 0x11D0, {0xA4, 0x59, 0x00, 0x40, 0x95, 0xE1, 0xDA, 0xEA}};
inline constexpr Guid kIID_IClassFactory{
    0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IUnknownLike {
 public:
  virtual HRESULT QueryInterface(const Guid& iid, void** out) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

 protected:
  ~IUnknownLike() = default;
};

class IInitDone : public IUnknownLike {
 public:
  virtual HRESULT Init(IUnknownLike* connection) = 0;
  virtual HRESULT Done() = 0;
  virtual HRESULT GetInfo(ParamArray info) = 0;

 protected:
  ~IInitDone() = default;
};

class ILanguageExtender : public IUnknownLike {
 public:
  virtual HRESULT RegisterExtensionAs(std::u16string* extensionName) = 0;
  virtual HRESULT GetNProps(std::int32_t* count) = 0;
  virtual HRESULT FindProp(const std::u16string& name, std::int32_t* number) = 0;
  virtual HRESULT GetPropName(std::int32_t number, std::int32_t alias, std::u16string* name) = 0;
  virtual HRESULT GetPropVal(std::int32_t number, HostValue* value) = 0;
  virtual HRESULT SetPropVal(std::int32_t number, const HostValue& value) = 0;
  virtual HRESULT IsPropReadable(std::int32_t number, std::int32_t* readable) = 0;
  virtual HRESULT IsPropWritable(std::int32_t number, std::int32_t* writable) = 0;
  virtual HRESULT GetNMethods(std::int32_t* count) = 0;
  virtual HRESULT FindMethod(const std::u16string& name, std::int32_t* number) = 0;
  virtual HRESULT GetMethodName(std::int32_t number, std::int32_t alias, std::u16string* name) = 0;
  virtual HRESULT GetNParams(std::int32_t method, std::int32_t* count) = 0;
  virtual HRESULT GetParamDefValue(std::int32_t method, std::int32_t param, HostValue* value) = 0;
  virtual HRESULT HasRetVal(std::int32_t method, std::int32_t* hasRetVal) = 0;
  virtual HRESULT CallAsProc(std::int32_t method, ParamArray params) = 0;
  virtual HRESULT CallAsFunc(std::int32_t method, HostValue* result, ParamArray params) = 0;

 protected:
  ~ILanguageExtender() = default;
};

// Offered by the host's connection object; events go to the host's buffer.
class IAsyncEvent : public IUnknownLike {
 public:
  virtual HRESULT SetEventBufferDepth(std::int32_t depth) = 0;
  virtual HRESULT GetEventBufferDepth(std::int32_t* depth) = 0;
  virtual HRESULT ExternalEvent(const std::u16string& source, const std::u16string& message,
                                const std::u16string& data) = 0;
  virtual HRESULT CleanBuffer() = 0;

 protected:
  ~IAsyncEvent() = default;
};

// Answered, beside IAsyncEvent, by a connection whose host pumps no
// messages for the component (the Native API's): its ExternalEvent may be
// called from any thread, so a component raises its events from the
// worker that saw the change, one at a time, and none once it has stopped.
// It adds no operations of its own.
inline constexpr Guid kIID_IEventsFromAnyThread{
    0x5E0A7C21, 0x9B4D, 0x4C3A, {0x8E, 0x61, 0x2F, 0xD0, 0x93, 0x17, 0xA4, 0x5B}};

class IClassFactoryLike : public IUnknownLike {
 public:
  virtual HRESULT CreateInstance(IUnknownLike* outer, const Guid& iid, void** out) = 0;
  virtual HRESULT LockServer(bool lock) = 0;

 protected:
  ~IClassFactoryLike() = default;
};

// Offered beside the host's two interfaces by this library's own
// components, never asked for by the 1C host: which arguments of a method
// carry secrets (keys, access codes), so that a host which logs its calls
// can show their size instead of their value.
inline constexpr Guid kIID_ISecretParams{
    0x7C1E5A42, 0x3D0B, 0x4F6E, {0x9A, 0x21, 0x5B, 0xC8, 0x04, 0xE7, 0x6D, 0x13}};

class ISecretParams : public IUnknownLike {
 public:
  // *secret := 1 when argument `param` of `method`, going in or coming back,
  // is a secret, else 0. An unknown method answers 0 and false.
  virtual HRESULT IsParamSecret(std::int32_t method, std::int32_t param, std::int32_t* secret) = 0;

 protected:
  ~ISecretParams() = default;
};

// The calling thread's error information, as the host reads it after a failed call.
struct HostErrorRecord {
  std::u16string description;
  std::u16string source;
  Guid iid{};
};

}  // namespace pcsc1c
