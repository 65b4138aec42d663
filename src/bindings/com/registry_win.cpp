#include "bindings/com/registry_win.h"

#include <windows.h>

#include <cstring>

#include "addin/class_ids.h"

namespace pcsc1c {

namespace {

const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

HRESULT FromStatus(LSTATUS status) {
  return status == ERROR_SUCCESS ? kOk : HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

}  // namespace

HRESULT SystemRegistry::CreateKey(const std::u16string& key) {
  HKEY handle = nullptr;
  const LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, Wide(key), 0, nullptr, 0, KEY_WRITE,
                                         nullptr, &handle, nullptr);
  if (status == ERROR_SUCCESS) RegCloseKey(handle);
  return FromStatus(status);
}

HRESULT SystemRegistry::SetValue(const std::u16string& key, const std::u16string& name,
                                 const std::u16string& value) {
  HKEY handle = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, Wide(key), 0, nullptr, 0, KEY_WRITE, nullptr,
                                   &handle, nullptr);
  if (status != ERROR_SUCCESS) return FromStatus(status);
  const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(char16_t));
  status = RegSetValueExW(handle, name.empty() ? nullptr : Wide(name), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(value.c_str()), bytes);
  RegCloseKey(handle);
  return FromStatus(status);
}

HRESULT SystemRegistry::DeleteTree(const std::u16string& key) {
  const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, Wide(key));
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return kOk;
  if (status != ERROR_SUCCESS) return FromStatus(status);
  // RegDeleteTreeW empties the key; the key itself goes with a second call.
  const LSTATUS removed = RegDeleteKeyW(HKEY_CLASSES_ROOT, Wide(key));
  return removed == ERROR_FILE_NOT_FOUND ? kOk : FromStatus(removed);
}

HRESULT SystemRegistry::RegisterTypeLibrary(const std::u16string& modulePath) {
  ITypeLib* library = nullptr;
  const HRESULT loaded = LoadTypeLibEx(Wide(modulePath), REGKIND_NONE, &library);
  if (FAILED(loaded)) return loaded;
  std::u16string path = modulePath;
  const HRESULT hr = RegisterTypeLib(library, const_cast<LPOLESTR>(Wide(path)), nullptr);
  library->Release();
  return hr;
}

HRESULT SystemRegistry::UnregisterTypeLibrary() {
  GUID libid;
  static_assert(sizeof libid == sizeof kLIBID_KVOR2_1CLib);
  std::memcpy(&libid, &kLIBID_KVOR2_1CLib, sizeof libid);
  SYSKIND kind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
  const HRESULT hr = UnRegisterTypeLib(libid, 1, 0, LOCALE_NEUTRAL, kind);
  // A library that was never registered is already gone.
  return hr == TYPE_E_REGISTRYACCESS || hr == TYPE_E_CANTLOADLIBRARY ? kOk : hr;
}

}  // namespace pcsc1c
