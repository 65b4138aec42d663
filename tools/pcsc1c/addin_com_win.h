/*
 * Lets a caller drive an add-in through COM vtables and receive its events. The caller hands an
 * IDispatch to IInitDone::Init, then uses ILanguageExtender to turn a property or method name into
 * a number and passes that number to the later calls. Events travel the other way, through
 * IAsyncEvent. Calls are bound by slot position, so the order and signatures of the methods are
 * the contract, and reordering them still compiles.
 */
#pragma once
// The add-in interfaces as the 1C:Enterprise host declares them for COM:
// the host's own view, kept apart from the module's declarations so that a
// layout mistake on either side shows up as a failing call.
#include <oaidl.h>
#include <windows.h>

namespace pcsc1c::script::com {

inline constexpr IID kIID_IInitDone = {
    0xAB634001, 0xF13D, 0x11D0, {0xA4, 0x59, 0x00, 0x40, 0x95, 0xE1, 0xDA, 0xEA}};
inline constexpr IID kIID_ILanguageExtender = {
    0xAB634003, 0xF13D, 0x11D0, {0xA4, 0x59, 0x00, 0x40, 0x95, 0xE1, 0xDA, 0xEA}};
inline constexpr IID kIID_IAsyncEvent = {
    0xAB634004, 0xF13D, 0x11D0, {0xA4, 0x59, 0x00, 0x40, 0x95, 0xE1, 0xDA, 0xEA}};

// IUnknown fills slots 0 to 2, so Init is slot 3, Done 4 and GetInfo 5. The leading :: selects the
// Windows HRESULT even if pcsc1c declares its own.
struct IInitDone : IUnknown {
  virtual ::HRESULT STDMETHODCALLTYPE Init(IDispatch* connection) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE Done() = 0;
  virtual ::HRESULT STDMETHODCALLTYPE GetInfo(SAFEARRAY** info) = 0;
};

struct ILanguageExtender : IUnknown {
  virtual ::HRESULT STDMETHODCALLTYPE RegisterExtensionAs(BSTR* extensionName) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE GetNProps(long* count) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE FindProp(BSTR name, long* number) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE GetPropName(long number, long alias, BSTR* name) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE GetPropVal(long number, VARIANT* value) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE SetPropVal(long number, VARIANT* value) = 0;
  // BOOL is a four-byte int, unlike the two-byte VARIANT_BOOL, so both sides must agree on the
  // width written through the pointer.
  virtual ::HRESULT STDMETHODCALLTYPE IsPropReadable(long number, BOOL* readable) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE IsPropWritable(long number, BOOL* writable) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE GetNMethods(long* count) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE FindMethod(BSTR name, long* number) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE GetMethodName(long number, long alias, BSTR* name) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE GetNParams(long method, long* count) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE GetParamDefValue(long method, long param, VARIANT* value) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE HasRetVal(long method, BOOL* hasRetVal) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE CallAsProc(long method, SAFEARRAY** params) = 0;
  // The result has its own VARIANT, apart from the params array; CallAsProc has no place for one.
  virtual ::HRESULT STDMETHODCALLTYPE CallAsFunc(long method, VARIANT* result,
                                                 SAFEARRAY** params) = 0;
};

// Implemented by the receiver of events and called by the add-in.
struct IAsyncEvent : IUnknown {
  virtual ::HRESULT STDMETHODCALLTYPE SetEventBufferDepth(long depth) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE GetEventBufferDepth(long* depth) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE ExternalEvent(BSTR source, BSTR message, BSTR data) = 0;
  virtual ::HRESULT STDMETHODCALLTYPE CleanBuffer() = 0;
};

}  // namespace pcsc1c::script::com
