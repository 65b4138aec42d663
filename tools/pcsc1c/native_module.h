#pragma once
// --native: the module loaded as the 1C platform loads a Native API add-in,
// through its five exported functions, with the host's own memory manager
// and connections. Its objects are offered to the rest of the host through
// the same host-neutral interfaces as on the default path.
#include <optional>
#include <string>
#include <vector>

#include "addin/interfaces.h"
#include "bindings/native/native_api.h"
#include "bindings/script/entry.h"
#include "console.h"
#include "host_objects.h"
#include "native_memory.h"
#include "trace.h"

namespace pcsc1c::script {

struct NativeExports {
  native::GetClassObjectFn getClassObject = nullptr;
  native::DestroyObjectFn destroyObject = nullptr;
  native::GetClassNamesFn getClassNames = nullptr;
  native::SetPlatformCapabilitiesFn setPlatformCapabilities = nullptr;
  native::GetAttachTypeFn getAttachType = nullptr;
  // The script entry of the same module, when it has one: asked only, when
  // tracing, which arguments are secrets. Not part of the Native API.
  CreateObjectFn createScriptObject = nullptr;
};

// The platform's names from the process's locale, as it hands them to
// SetLocale and SetUserInterfaceLanguageCode: "ru_RU" and "ru" for
// ru_RU.UTF-8; the C locale as "en_US" and "en".
struct NativeLocale {
  std::u16string locale;
  std::u16string language;
};
NativeLocale NativeLocaleOf(const std::string& localeName);

class NativeModule {
 public:
  // Greets the module as the platform does when it loads it:
  // GetClassNames, SetPlatformCapabilities, GetAttachType.
  NativeModule(const NativeExports& exports, Connection& events, Console& console,
               const Tracer& tracer);
  NativeModule(const NativeModule&) = delete;
  NativeModule& operator=(const NativeModule&) = delete;

  // "AddIn.Class" (or "AddIn.Class.1"): GetClassObject("Class"), then
  // setMemManager; the object answers IInitDone and ILanguageExtender.
  HRESULT CreateObject(const std::u16string& progId, const Guid& iid, void** out);
  // Whether GetClassNames named the class of "AddIn.Class".
  bool NamesClass(const std::u16string& progId) const;
  // The error the last failed call left through AddError.
  std::optional<HostErrorRecord> TakeErrorInfo();

  // Every object is gone: a block left is a leak. Reports each fault not
  // reported yet; false when the run had any.
  bool Finish();

  // For the objects.
  const NativeExports& exports() const { return exports_; }
  NativeMemory& memory() { return memory_; }
  NativeFaults& faults() { return faults_; }
  Connection& events() { return events_; }
  const Tracer& tracer() const { return tracer_; }
  const NativeLocale& locale() const { return locale_; }
  // Ends the call with the faults it brought, if any.
  void Check();

 private:
  NativeExports exports_;
  Connection& events_;
  Console& console_;
  const Tracer& tracer_;
  NativeFaults faults_;
  NativeMemory memory_{faults_};
  NativeLocale locale_;
  std::vector<std::u16string> classNames_;
};

}  // namespace pcsc1c::script
