#pragma once
// The component server: factories by class, creation by ProgID and the
// module's unload answer.
#include <string_view>

#include "addin/interfaces.h"

namespace pcsc1c {

// The factory of a class, made once on first request and kept.
HRESULT GetClassObject(const Guid& clsid, const Guid& iid, void** out);
// Creates a component by either form of its ProgID; on failure the host
// error information of the calling thread describes it.
HRESULT CreateComponent(std::u16string_view progId, const Guid& iid, void** out);
// 0 (yes) when no component object or server lock remains, 1 (no) otherwise.
HRESULT CanUnloadNow();

}  // namespace pcsc1c
