/*
 * Runs the host thread's message pump through a replaceable function pointer and sleeps instead
 * when none is set.
 */
#include "event_loop.h"

#include <thread>

namespace pcsc1c::script {

namespace {
PumpMessagesFn gPump = nullptr;
}  // namespace

void SetMessagePump(PumpMessagesFn pump) { gPump = pump; }

void PumpEvents(std::chrono::milliseconds timeout) {
  // A negative timeout counts as zero; cast directly, -1 ms would become 4294967295.
  const auto ms = timeout <= std::chrono::milliseconds::zero()
                      ? std::uint32_t{0}
                      : static_cast<std::uint32_t>(timeout.count());
  if (gPump != nullptr) {
    gPump(ms);
    return;
  }
  if (ms != 0) std::this_thread::sleep_for(timeout);
}

void PumpEventsFor(std::chrono::milliseconds duration) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + duration;
  // A pump may return early, so the clock decides when to stop.
  for (Clock::time_point now = Clock::now(); now < deadline; now = Clock::now()) {
    // Round up so a sub-millisecond remainder is still waited for rather
    // than spun on.
    PumpEvents(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
  }
}

}  // namespace pcsc1c::script
