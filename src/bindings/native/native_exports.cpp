// The module's five Native API exports. The platform creates objects by
// class name and ends them through DestroyObject; only objects this module
// handed out, and not yet ended, are ever deleted.
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>

#include "addin/component_names.h"
#include "addin/host_error.h"
#include "bindings/native/native_api.h"
#include "bindings/native/native_object.h"
#include "catalogue/class_factory.h"
#include "catalogue/class_table.h"

#if defined(_WIN32)
// Exported by name through the module-definition file.
#define PCSC1C_NATIVE_EXPORT extern "C"
#else
#define PCSC1C_NATIVE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using namespace pcsc1c;
using namespace pcsc1c::native;

namespace {

// The classes a script may create: the working components, by the names
// RegisterExtensionAs also gives.
const std::u16string& ClassNames() {
  static const std::u16string names = [] {
    std::u16string joined;
    for (const ComponentNames* component : kAllComponentNames) {
      if (!joined.empty()) joined += u'|';
      joined += component->extensionName;
    }
    return joined;
  }();
  return names;
}

bool IsClassName(std::u16string_view name) {
  for (const ComponentNames* component : kAllComponentNames) {
    if (name == component->extensionName) return true;
  }
  return false;
}

std::mutex gObjectsLock;
std::unordered_set<IComponentBase*>& Objects() {
  static std::unordered_set<IComponentBase*> objects;
  return objects;
}

}  // namespace

PCSC1C_NATIVE_EXPORT const WCHAR_T* GetClassNames() { return ClassNames().c_str(); }

PCSC1C_NATIVE_EXPORT long GetClassObject(const WCHAR_T* clsName, IComponentBase** pIntf) {
  if (clsName == nullptr || pIntf == nullptr || *pIntf != nullptr) return 0;
  try {
    const std::u16string name(clsName);
    if (!IsClassName(name)) return 0;
    const ClassEntry* entry = FindClassByProgId(u"AddIn." + name);
    if (entry == nullptr) return 0;
    // A creation that fails publishes its error; with no connection yet
    // there is nobody to tell, so it stays here.
    ScopedErrorCapture errors;
    void* made = nullptr;
    if (CreateComponent(entry->versionIndependentProgId, kIID_IUnknown, &made) < 0 ||
        made == nullptr) {
      return 0;
    }
    auto* core = static_cast<IUnknownLike*>(made);
    CNativeComponent* object = nullptr;
    try {
      object = new CNativeComponent(name, entry->iid, core);
    } catch (...) {
      core->Release();
      return 0;
    }
    std::lock_guard guard(gObjectsLock);
    try {
      Objects().insert(object);
    } catch (...) {
      delete object;
      return 0;
    }
    *pIntf = object;
    // Only non-zero matters; a pointer cut to a 32-bit long could read 0.
    return 1;
  } catch (...) {
    return 0;
  }
}

PCSC1C_NATIVE_EXPORT long DestroyObject(IComponentBase** pIntf) {
  if (pIntf == nullptr || *pIntf == nullptr) return -1;
  CNativeComponent* object = nullptr;
  {
    std::lock_guard guard(gObjectsLock);
    const auto found = Objects().find(*pIntf);
    if (found == Objects().end()) return -1;
    object = static_cast<CNativeComponent*>(*found);
    Objects().erase(found);
  }
  delete object;
  *pIntf = nullptr;
  return 0;
}

// The module asks the platform for nothing beyond the connection, so any
// level the platform offers will do.
PCSC1C_NATIVE_EXPORT AppCapabilities SetPlatformCapabilities(const AppCapabilities /*offered*/) {
  return eAppCapabilitiesLast;
}

PCSC1C_NATIVE_EXPORT AttachType GetAttachType() { return eCanAttachAny; }
