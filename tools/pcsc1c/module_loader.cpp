#include "module_loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/utf.h"
#include "event_loop.h"
#include "script_failure.h"
#include "value_print.h"

namespace pcsc1c::script {

std::string DefaultModulePath() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path dir = error ? std::filesystem::path(".") : self.parent_path();
  return (dir / "libpcsc1c.so").string();
}

std::string IidName(const Guid& iid) {
  if (iid == kIID_IUnknown) return "IID_IUnknown";
  if (iid == kIID_IInitDone) return "IID_IInitDone";
  if (iid == kIID_ILanguageExtender) return "IID_ILanguageExtender";
  if (iid == kIID_IAsyncEvent) return "IID_IAsyncEvent";
  if (iid == kIID_IClassFactory) return "IID_IClassFactory";
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(iid.data1), iid.data2, iid.data3, iid.data4[0], iid.data4[1],
                iid.data4[2], iid.data4[3], iid.data4[4], iid.data4[5], iid.data4[6], iid.data4[7]);
  return buffer;
}

Module::Module(const std::string& path, const Tracer& tracer) : tracer_(tracer), path_(path) {
  dlerror();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    tracer_.Line("dlopen(\"" + path + "\") -> failed");
    throw ScriptFailure(kModuleNotFound,
                        Utf8ToUtf16("Cannot load module: " + std::string(why ? why : path)));
  }
  tracer_.Line("dlopen(\"" + path + "\") -> loaded");
  try {
    getClassObject_ = reinterpret_cast<DllGetClassObjectFn>(Symbol(entry_names::kGetClassObject));
    canUnloadNow_ = reinterpret_cast<DllCanUnloadNowFn>(Symbol(entry_names::kCanUnloadNow));
    createObject_ = reinterpret_cast<CreateObjectFn>(Symbol(entry_names::kCreateObject));
    getErrorInfo_ = reinterpret_cast<GetErrorInfoFn>(Symbol(entry_names::kGetErrorInfo));
    // A module without a message loop raises no events; it is still usable.
    auto pump = reinterpret_cast<PumpMessagesFn>(dlsym(handle_, entry_names::kPumpMessages));
    tracer_.Line(std::string("dlsym(\"") + entry_names::kPumpMessages + "\") -> " +
                 (pump ? "found" : "missing"));
    SetMessagePump(pump);
  } catch (...) {
    Unload();
    throw;
  }
}

Module::~Module() { Unload(); }

void* Module::Symbol(const char* name) {
  void* address = dlsym(handle_, name);
  tracer_.Line(std::string("dlsym(\"") + name + "\") -> " + (address ? "found" : "missing"));
  if (address == nullptr) {
    throw ScriptFailure(kProcNotFound, Utf8ToUtf16(std::string("Module entry not found: ") + name +
                                                   " in " + path_));
  }
  return address;
}

HRESULT Module::CreateObject(const std::u16string& progId, const Guid& iid, void** out) {
  const HRESULT hr = createObject_(progId.c_str(), &iid, out);
  tracer_.Line(std::string(entry_names::kCreateObject) + "(" + Quote(progId) + ", " + IidName(iid) +
               ") -> " + HResultName(hr));
  return hr;
}

std::optional<HostErrorRecord> Module::TakeErrorInfo() {
  HostErrorRecord record;
  const HRESULT hr = getErrorInfo_(&record);
  if (tracer_.enabled()) {
    std::string line = std::string(entry_names::kGetErrorInfo) + "() -> ";
    if (hr == kOk) {
      line += "{" + Quote(record.description) + ", " + Quote(record.source) + ", " +
              IidName(record.iid) + "}, ";
    }
    tracer_.Line(line + HResultName(hr));
  }
  if (hr != kOk) return std::nullopt;
  return record;
}

HRESULT Module::CanUnloadNow() {
  const HRESULT hr = canUnloadNow_();
  const char* answer = hr == kOk ? " (can unload)" : hr == kFalse ? " (still in use)" : "";
  tracer_.Line(std::string(entry_names::kCanUnloadNow) + "() -> " + HResultName(hr) + answer);
  return hr;
}

void Module::Unload() {
  if (handle_ == nullptr) return;
  SetMessagePump(nullptr);
  const int rc = dlclose(handle_);
  handle_ = nullptr;
  tracer_.Line("dlclose(\"" + path_ + "\") -> " + std::to_string(rc));
}

}  // namespace pcsc1c::script
