#pragma once
// --native: the connection each object gets in Init, as the 1C platform
// hands it: errors become the script's exceptions, events go to the
// script's handler through the host's connection, and the platform's
// profile, parameter and status-line services answer that there are none.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "addin/interfaces.h"
#include "bindings/native/native_api.h"
#include "host_objects.h"
#include "native_memory.h"
#include "trace.h"

namespace pcsc1c::script {

// What AddError left for the call that returns false: the exception the
// platform raises for a non-zero scode.
struct NativeError {
  HostErrorRecord record;
  HRESULT code;
};

// The calling thread's error from AddError, taken; none when there is none.
std::optional<NativeError> TakeNativeError();
// Its code, the error left in place.
std::optional<HRESULT> NativeErrorCode();
// Before each call, so that a failure reads only what that call left.
void ClearNativeError();

class NativeConnection final : public native::IAddInDefBase {
 public:
  NativeConnection(Connection& events, NativeFaults& faults, const Tracer& tracer,
                   std::u16string className)
      : events_(events), faults_(faults), tracer_(tracer), className_(std::move(className)) {}

  bool PCSC1C_ADDIN_API AddError(unsigned short wcode, const native::WCHAR_T* source,
                                 const native::WCHAR_T* descr, long scode) override;
  bool PCSC1C_ADDIN_API Read(native::WCHAR_T* wszPropName, native::tVariant* pVal, long* pErrCode,
                             native::WCHAR_T** errDescriptor) override;
  bool PCSC1C_ADDIN_API Write(native::WCHAR_T* wszPropName, native::tVariant* pVar) override;
  bool PCSC1C_ADDIN_API RegisterProfileAs(native::WCHAR_T* wszProfileName) override;
  bool PCSC1C_ADDIN_API SetEventBufferDepth(long lDepth) override;
  long PCSC1C_ADDIN_API GetEventBufferDepth() override;
  bool PCSC1C_ADDIN_API ExternalEvent(native::WCHAR_T* wszSource, native::WCHAR_T* wszMessage,
                                      native::WCHAR_T* wszData) override;
  void PCSC1C_ADDIN_API CleanEventBuffer() override;
  bool PCSC1C_ADDIN_API SetStatusLine(native::WCHAR_T* wszStatusLine) override;
  void PCSC1C_ADDIN_API ResetStatusLine() override;

  // Done has returned: from now on an event is the module's fault.
  void Close() { closed_.store(true); }

 private:
  Connection& events_;
  NativeFaults& faults_;
  const Tracer& tracer_;
  const std::u16string className_;
  // The platform's depth after Init is 1.
  std::atomic<long> depth_{1};
  std::atomic<bool> closed_{false};
};

}  // namespace pcsc1c::script
