#pragma once
// The two sides of the COM boundary the Windows host keeps: the connection
// object it hands to Init (a COM object over the host's own connection), and
// a component seen through the host-neutral interfaces (over the component's
// COM interfaces), so the interpreter drives both platforms alike.
#include <windows.h>

#include "addin/interfaces.h"
#include "addin_com_win.h"

namespace pcsc1c::script::com {

// Null when out of memory. The new object holds one reference.
IDispatch* NewConnection(IUnknownLike* connection);

// Takes over the one reference in `init`.
pcsc1c::IInitDone* WrapComponent(IInitDone* init);

}  // namespace pcsc1c::script::com
