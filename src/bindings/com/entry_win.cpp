// The in-process server's four entry points. They are exported by the
// module definition file under their plain names, whatever the calling
// convention decorates them with.
#include <windows.h>

#include <string>

#include "bindings/com/com_component_win.h"
#include "bindings/com/registry_win.h"
#include "catalogue/class_factory.h"

namespace {

std::u16string ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(pcsc1c::ThisModuleHandle(), path.data(),
                                       static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return std::u16string(reinterpret_cast<const char16_t*>(path.data()), path.size());
}

}  // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
  return pcsc1c::GetComClassObject(clsid, iid, out);
}

STDAPI DllCanUnloadNow() { return pcsc1c::CanUnloadNow(); }

STDAPI DllRegisterServer() {
  try {
    const std::u16string path = ModulePath();
    if (path.empty()) return HRESULT_FROM_WIN32(GetLastError());
    pcsc1c::SystemRegistry registry;
    return pcsc1c::RegisterServer(registry, path);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

STDAPI DllUnregisterServer() {
  try {
    pcsc1c::SystemRegistry registry;
    return pcsc1c::UnregisterServer(registry);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
