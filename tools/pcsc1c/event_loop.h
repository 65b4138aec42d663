#pragma once
// The host thread's event loop. Components report through the connection
// object; once the module queues its notifications for the host thread,
// PumpEvents is where they get dispatched, and the interpreter calls it
// with a zero timeout after every call into a component. Nothing else in
// the host needs to change for that.
#include <chrono>

namespace pcsc1c::script {

// Handles whatever is pending, waiting up to `timeout` for something to
// arrive; a zero timeout only looks. For now nothing is queued, so it only
// waits.
void PumpEvents(std::chrono::milliseconds timeout);

// Wait(ms): keeps pumping until the deadline passes.
void PumpEventsFor(std::chrono::milliseconds duration);

}  // namespace pcsc1c::script
