#include "bindings/script/entry.h"

#include <algorithm>
#include <cstring>

#include "addin/host_error.h"
#include "catalogue/class_factory.h"
#include "catalogue/reference.h"
#include "monitor/notify_window.h"

#define PCSC1C_EXPORT extern "C" __attribute__((visibility("default")))

using namespace pcsc1c;

PCSC1C_EXPORT HRESULT DllGetClassObject(const Guid* clsid, const Guid* iid, void** out) {
  if (clsid == nullptr || iid == nullptr) return kPointer;
  return GetClassObject(*clsid, *iid, out);
}

PCSC1C_EXPORT HRESULT DllCanUnloadNow() { return CanUnloadNow(); }

PCSC1C_EXPORT HRESULT PCSC1C_CreateObject(const char16_t* progId, const Guid* iid, void** out) {
  if (progId == nullptr || iid == nullptr) return kPointer;
  return CreateComponent(progId, *iid, out);
}

PCSC1C_EXPORT HRESULT PCSC1C_GetErrorInfo(HostErrorRecord* out) {
  if (out == nullptr) return kPointer;
  auto record = TakeHostErrorInfo();
  if (!record) return kFalse;
  *out = std::move(*record);
  return kOk;
}

PCSC1C_EXPORT int PCSC1C_PumpMessages(std::uint32_t timeoutMs) {
  try {
    return PumpThreadMessages(timeoutMs);
  } catch (...) {
    // An event handler that failed must not take the host's loop with it.
    return -1;
  }
}

PCSC1C_EXPORT long PCSC1C_Describe(const char16_t* progId, char* out, unsigned long room) {
  try {
    const bool list = progId == nullptr || *progId == 0;
    const std::string text = list ? ComponentListMarkdown() : ComponentReferenceMarkdown(progId);
    if (text.empty()) return -1;
    if (out != nullptr && room > 0) {
      const std::size_t n = std::min<std::size_t>(text.size(), room - 1);
      std::memcpy(out, text.data(), n);
      out[n] = 0;
    }
    return static_cast<long>(text.size());
  } catch (...) {
    return -1;
  }
}
