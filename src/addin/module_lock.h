#pragma once
// The module's lock count: one per live component object or server lock.
#include <cstdint>

namespace pcsc1c {

void ModuleLock();
void ModuleUnlock();
std::int32_t ModuleLockCount();

// Held by every component object for its whole life.
class ModuleLockHolder {
 public:
  ModuleLockHolder() { ModuleLock(); }
  ~ModuleLockHolder() { ModuleUnlock(); }
  ModuleLockHolder(const ModuleLockHolder&) = delete;
  ModuleLockHolder& operator=(const ModuleLockHolder&) = delete;
};

}  // namespace pcsc1c
