#pragma once
// The COM face of the component server: a class factory per class, made
// once and kept, whose objects expose IUnknown, IInitDone,
// ILanguageExtender and the component's own interface over the library's
// host-neutral component.
#include <objbase.h>

#include "catalogue/class_table.h"

namespace pcsc1c {

// The factory of the class `clsid` as interface `iid`; CLASS_E_CLASSNOTAVAILABLE
// for a class the module does not serve.
HRESULT GetComClassObject(const GUID& clsid, const GUID& iid, void** out);

// The module's own file, for registration and its type library.
HMODULE ThisModuleHandle();

}  // namespace pcsc1c
