// The Windows module: a COM in-process server, registered beforehand
// (regsvr32). Components are created by ProgID with CoCreateInstance on a
// single-threaded apartment, as 1C:Enterprise creates them, and their events
// arrive through the thread's message loop.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <oleauto.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "com_objects_win.h"
#include "com_values_win.h"
#include "common/utf.h"
#include "event_loop.h"
#include "module_loader.h"
#include "script_failure.h"
#include "value_print.h"

namespace pcsc1c::script {

struct Module::Platform {
  bool comStarted = false;
  // The server's file, from the registration of the first class created;
  // DllCanUnloadNow is asked there.
  std::wstring serverPath;
};

namespace {

using CanUnloadNowFn = ::HRESULT(STDAPICALLTYPE*)();

// The thread's message loop: what the components' notification windows
// were sent is dispatched here (their external events come out of it).
int PumpMessages(std::uint32_t timeoutMs) {
  int dispatched = 0;
  MSG message;
  if (!PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) && timeoutMs != 0) {
    MsgWaitForMultipleObjectsEx(0, nullptr, timeoutMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
    ++dispatched;
  }
  return dispatched;
}

// The host follows the environment as the Linux host's setlocale does:
// LC_ALL, then LC_MESSAGES, then LANG; Russian for "ru…", English for any
// other name. Without any of them the thread keeps the user's locale.
void SetThreadLocaleFromEnvironment() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  if (name == nullptr) return;
  const LANGID language = std::strncmp(name, "ru", 2) == 0
                              ? MAKELANGID(LANG_RUSSIAN, SUBLANG_RUSSIAN_RUSSIA)
                              : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  SetThreadLocale(MAKELCID(language, SORT_DEFAULT));
}

std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring RegisteredServer(const CLSID& clsid) {
  LPOLESTR text = nullptr;
  if (FAILED(StringFromCLSID(clsid, &text))) return {};
  const std::wstring key = std::wstring(L"CLSID\\") + text + L"\\InprocServer32";
  CoTaskMemFree(text);
  wchar_t path[MAX_PATH * 2];
  DWORD size = sizeof path;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path, &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  return path;
}

std::string Hex(::HRESULT hr) { return HResultName(static_cast<pcsc1c::HRESULT>(hr)); }

}  // namespace

std::string DefaultModulePath() { return {}; }

// The COM server is found by ProgID, not loaded by path; its reference is
// the generated docs installed beside it.
std::optional<std::string> DescribeComponent(const std::string&, const std::u16string&,
                                             const Tracer&) {
  throw ScriptFailure(kProcNotFound, u"--describe needs the Linux module");
}

Module::Module(const std::string& path, const Tracer& tracer)
    : tracer_(tracer), path_(path), platform_(std::make_unique<Platform>()) {
  // The script's output goes out byte for byte, as on Linux.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetThreadLocaleFromEnvironment();
  if (!path_.empty()) {
    throw ScriptFailure(kModuleNotFound,
                        u"Cannot load module: on Windows the components are found by their "
                        u"registration (regsvr32), not by a path");
  }
  const ::HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  tracer_.Line("CoInitializeEx(COINIT_APARTMENTTHREADED) -> " + Hex(hr));
  if (FAILED(hr)) throw ScriptFailure(hr, u"Cannot start COM");
  platform_->comStarted = true;
  SetMessagePump(PumpMessages);
}

// The Windows host drives the COM server only; the Native API host is the
// Linux one.
Module::Module(const std::string&, const Tracer& tracer, NativeHost)
    : tracer_(tracer), platform_(std::make_unique<Platform>()) {
  throw ScriptFailure(kModuleNotFound, u"--native is available in the Linux host only");
}

Module::~Module() { Unload(); }

bool Module::NamesClass(const std::u16string&) const { return false; }

HRESULT Module::CreateObject(const std::u16string& progId, const Guid& iid, void** out) {
  *out = nullptr;
  if (!(iid == kIID_IInitDone)) return kNoInterface;
  CLSID clsid;
  ::HRESULT hr = CLSIDFromProgID(Wide(progId).c_str(), &clsid);
  tracer_.Line("CLSIDFromProgID(" + Quote(progId) + ") -> " + Hex(hr));
  if (FAILED(hr)) return hr;
  void* raw = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, com::kIID_IInitDone, &raw);
  tracer_.Line("CoCreateInstance(" + Quote(progId) + ", " + IidName(iid) + ") -> " + Hex(hr));
  if (FAILED(hr)) return hr;
  if (platform_->serverPath.empty()) platform_->serverPath = RegisteredServer(clsid);
  pcsc1c::IInitDone* component = com::WrapComponent(static_cast<com::IInitDone*>(raw));
  if (component == nullptr) return kOutOfMemory;
  *out = component;
  return kOk;
}

std::optional<HostErrorRecord> Module::TakeErrorInfo() {
  IErrorInfo* info = nullptr;
  const ::HRESULT hr = GetErrorInfo(0, &info);
  if (hr != S_OK || info == nullptr) {
    tracer_.Line("GetErrorInfo() -> " + Hex(hr));
    return std::nullopt;
  }
  HostErrorRecord record;
  BSTR text = nullptr;
  if (SUCCEEDED(info->GetDescription(&text))) record.description = com::FromBstr(text);
  SysFreeString(text);
  text = nullptr;
  if (SUCCEEDED(info->GetSource(&text))) record.source = com::FromBstr(text);
  SysFreeString(text);
  GUID guid{};
  if (SUCCEEDED(info->GetGUID(&guid))) {
    record.iid.data1 = static_cast<std::uint32_t>(guid.Data1);
    record.iid.data2 = guid.Data2;
    record.iid.data3 = guid.Data3;
    for (std::size_t i = 0; i < 8; ++i) record.iid.data4[i] = guid.Data4[i];
  }
  info->Release();
  if (tracer_.enabled()) {
    tracer_.Line("GetErrorInfo() -> {" + Quote(record.description) + ", " + Quote(record.source) +
                 ", " + IidName(record.iid) + "}, S_OK");
  }
  return record;
}

HRESULT Module::CanUnloadNow() {
  HMODULE server =
      platform_->serverPath.empty() ? nullptr : GetModuleHandleW(platform_->serverPath.c_str());
  const auto canUnload = server == nullptr
                             ? nullptr
                             : reinterpret_cast<CanUnloadNowFn>(reinterpret_cast<void (*)()>(
                                   GetProcAddress(server, "DllCanUnloadNow")));
  if (canUnload == nullptr) {
    tracer_.Line("DllCanUnloadNow: the server is not loaded");
    return kOk;
  }
  const ::HRESULT hr = canUnload();
  const char* answer = hr == S_OK ? " (can unload)" : hr == S_FALSE ? " (still in use)" : "";
  tracer_.Line("DllCanUnloadNow() -> " + Hex(hr) + answer);
  return hr;
}

void Module::Unload() {
  if (platform_ == nullptr || !platform_->comStarted) return;
  SetMessagePump(nullptr);
  CoFreeUnusedLibraries();
  CoUninitialize();
  platform_->comStarted = false;
  tracer_.Line("CoUninitialize()");
}

}  // namespace pcsc1c::script
