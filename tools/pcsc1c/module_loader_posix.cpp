// The Linux module: a shared object with the module's exported entries,
// looked up with dlsym.
#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "bindings/script/entry.h"
#include "common/utf.h"
#include "event_loop.h"
#include "module_loader.h"
#include "native_module.h"
#include "script_failure.h"
#include "value_print.h"

namespace pcsc1c::script {

struct Module::Platform {
  void* handle = nullptr;
  // --native: the module as the Native API drives it; the entries below
  // stay unset then.
  std::unique_ptr<NativeModule> native;
  DllGetClassObjectFn getClassObject = nullptr;
  DllCanUnloadNowFn canUnloadNow = nullptr;
  CreateObjectFn createObject = nullptr;
  GetErrorInfoFn getErrorInfo = nullptr;
};

namespace {

// Traces the lookup before throwing, so a missing entry still shows in the trace.
void* Symbol(void* handle, const char* name, const std::string& path, const Tracer& tracer) {
  void* address = dlsym(handle, name);
  tracer.Line(std::string("dlsym(\"") + name + "\") -> " + (address ? "found" : "missing"));
  if (address == nullptr) {
    throw ScriptFailure(
        kProcNotFound, Utf8ToUtf16(std::string("Module entry not found: ") + name + " in " + path));
  }
  return address;
}

void* Load(const std::string& path, const Tracer& tracer) {
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    tracer.Line("dlopen(\"" + path + "\") -> failed");
    throw ScriptFailure(kModuleNotFound,
                        Utf8ToUtf16("Cannot load module: " + std::string(why ? why : path)));
  }
  tracer.Line("dlopen(\"" + path + "\") -> loaded");
  return handle;
}

}  // namespace

std::optional<std::string> DescribeComponent(const std::string& path, const std::u16string& progId,
                                             const Tracer& tracer) {
  void* handle = Load(path, tracer);
  std::optional<std::string> text;
  try {
    auto describe =
        reinterpret_cast<DescribeFn>(Symbol(handle, entry_names::kDescribe, path, tracer));
    const long length = describe(progId.c_str(), nullptr, 0);
    if (length >= 0) {
      std::string out(static_cast<std::size_t>(length) + 1, '\0');
      describe(progId.c_str(), out.data(), static_cast<unsigned long>(out.size()));
      out.resize(static_cast<std::size_t>(length));
      text = std::move(out);
    }
  } catch (...) {
    dlclose(handle);
    throw;
  }
  dlclose(handle);
  return text;
}

std::string DefaultModulePath() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  // If the link cannot be read, the current directory is used. The result still contains a slash,
  // so dlopen takes it as a path and does not search the library directories.
  const std::filesystem::path dir = error ? std::filesystem::path(".") : self.parent_path();
  return (dir / "libpcsc1c.so").string();
}

Module::Module(const std::string& path, const Tracer& tracer)
    : tracer_(tracer),
      path_(path.empty() ? DefaultModulePath() : path),
      platform_(std::make_unique<Platform>()) {
  Platform& p = *platform_;
  p.handle = Load(path_, tracer_);
  try {
    p.getClassObject = reinterpret_cast<DllGetClassObjectFn>(
        Symbol(p.handle, entry_names::kGetClassObject, path_, tracer_));
    p.canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(
        Symbol(p.handle, entry_names::kCanUnloadNow, path_, tracer_));
    p.createObject = reinterpret_cast<CreateObjectFn>(
        Symbol(p.handle, entry_names::kCreateObject, path_, tracer_));
    p.getErrorInfo = reinterpret_cast<GetErrorInfoFn>(
        Symbol(p.handle, entry_names::kGetErrorInfo, path_, tracer_));
    // A module without a message loop raises no events; it is still usable.
    auto pump = reinterpret_cast<PumpMessagesFn>(dlsym(p.handle, entry_names::kPumpMessages));
    tracer_.Line(std::string("dlsym(\"") + entry_names::kPumpMessages + "\") -> " +
                 (pump ? "found" : "missing"));
    SetMessagePump(pump);
  } catch (...) {
    Unload();
    throw;
  }
}

Module::Module(const std::string& path, const Tracer& tracer, NativeHost host)
    : tracer_(tracer),
      path_(path.empty() ? DefaultModulePath() : path),
      platform_(std::make_unique<Platform>()),
      native_(true) {
  Platform& p = *platform_;
  p.handle = Load(path_, tracer_);
  try {
    NativeExports exports;
    exports.getClassNames = reinterpret_cast<native::GetClassNamesFn>(
        Symbol(p.handle, native::export_names::kGetClassNames, path_, tracer_));
    exports.getClassObject = reinterpret_cast<native::GetClassObjectFn>(
        Symbol(p.handle, native::export_names::kGetClassObject, path_, tracer_));
    exports.destroyObject = reinterpret_cast<native::DestroyObjectFn>(
        Symbol(p.handle, native::export_names::kDestroyObject, path_, tracer_));
    exports.setPlatformCapabilities = reinterpret_cast<native::SetPlatformCapabilitiesFn>(
        Symbol(p.handle, native::export_names::kSetPlatformCapabilities, path_, tracer_));
    exports.getAttachType = reinterpret_cast<native::GetAttachTypeFn>(
        Symbol(p.handle, native::export_names::kGetAttachType, path_, tracer_));
    // Only so the trace can keep secrets hidden, as on the default path;
    // without a trace there is nothing to hide.
    if (tracer_.enabled()) {
      exports.createScriptObject =
          reinterpret_cast<CreateObjectFn>(dlsym(p.handle, entry_names::kCreateObject));
    }
    // No message loop: the module raises its events from its own threads.
    SetMessagePump(nullptr);
    p.native = std::make_unique<NativeModule>(exports, host.events, host.console, tracer_);
  } catch (...) {
    Unload();
    throw;
  }
}

Module::~Module() { Unload(); }

HRESULT Module::CreateObject(const std::u16string& progId, const Guid& iid, void** out) {
  if (platform_->native) return platform_->native->CreateObject(progId, iid, out);
  const HRESULT hr = platform_->createObject(progId.c_str(), &iid, out);
  tracer_.Line(std::string(entry_names::kCreateObject) + "(" + Quote(progId) + ", " + IidName(iid) +
               ") -> " + HResultName(hr));
  return hr;
}

bool Module::NamesClass(const std::u16string& progId) const {
  return platform_->native && platform_->native->NamesClass(progId);
}

std::optional<HostErrorRecord> Module::TakeErrorInfo() {
  if (platform_->native) return platform_->native->TakeErrorInfo();
  HostErrorRecord record;
  const HRESULT hr = platform_->getErrorInfo(&record);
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
  // The Native API has no such question: the platform unloads when done.
  if (platform_->native) return kOk;
  const HRESULT hr = platform_->canUnloadNow();
  const char* answer = hr == kOk ? " (can unload)" : hr == kFalse ? " (still in use)" : "";
  tracer_.Line(std::string(entry_names::kCanUnloadNow) + "() -> " + HResultName(hr) + answer);
  return hr;
}

void Module::Unload() {
  if (platform_ == nullptr || platform_->handle == nullptr) return;
  SetMessagePump(nullptr);
  if (platform_->native) {
    clean_ = platform_->native->Finish();
    platform_->native.reset();
  }
  const int rc = dlclose(platform_->handle);
  platform_->handle = nullptr;
  tracer_.Line("dlclose(\"" + path_ + "\") -> " + std::to_string(rc));
}

}  // namespace pcsc1c::script
