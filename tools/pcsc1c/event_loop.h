#pragma once
// The host thread's event loop. Components queue their notifications for
// the host thread in the module; PumpEvents dispatches them (which is when
// their external events reach the connection object), and the interpreter
// calls it with a zero timeout after every call into a component.
#include <chrono>

#include "bindings/script/entry.h"

namespace pcsc1c::script {

// The module's message loop for this thread; null before the module is
// loaded and after it is unloaded, when pumping only waits.
void SetMessagePump(PumpMessagesFn pump);

// Handles whatever is pending, waiting up to `timeout` for something to
// arrive; a zero timeout only looks.
void PumpEvents(std::chrono::milliseconds timeout);

// Wait(ms): keeps pumping until the deadline passes.
void PumpEventsFor(std::chrono::milliseconds duration);

}  // namespace pcsc1c::script
