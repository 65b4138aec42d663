/*
 * Keeps the module's locks in one atomic counter, so they can be taken and dropped from different
 * threads without a mutex.
 */
#include "addin/module_lock.h"

#include <atomic>

namespace pcsc1c {

namespace {
std::atomic<std::int32_t> gLocks{0};
}

void ModuleLock() { gLocks.fetch_add(1, std::memory_order_relaxed); }
void ModuleUnlock() { gLocks.fetch_sub(1, std::memory_order_acq_rel); }
std::int32_t ModuleLockCount() { return gLocks.load(std::memory_order_acquire); }

}  // namespace pcsc1c
