#pragma once
// The host's connection object, as the components see it at Init: asked
// for IAsyncEvent, it hands out the host's real event interface behind the
// library's own.
#include <oaidl.h>

#include "addin/interfaces.h"

namespace pcsc1c {

// A new connection with one reference over the host's object (which may
// be null: a host that offers nothing). Raises bad_alloc.
IUnknownLike* WrapHostConnection(IDispatch* connection);

}  // namespace pcsc1c
